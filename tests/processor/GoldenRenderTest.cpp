// Renders a fixed set of signals through the whole processor and compares a hash of every output
// sample with the values recorded here. It pins the sound bit for bit, so that a change meant to
// move code without changing what is heard can prove it. A change that is meant to alter the
// sound records new values: run with GLIMBO_PRINT_GOLDEN=1 and paste the printed table.

#include "processor/GlimboProcessor.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr double bpm = 124.0;   // the processor's tempo when no host tells one
constexpr int bars = 4;

/** A small deterministic generator, so the signals never depend on the library's. */
struct Lcg
{
    // Wraps modulo 2^32 through unsigned overflow on each call, so the same seed gives the same
    // sequence on any platform.
    std::uint32_t state;
    float next()   // in [-1, 1)
    {
        state = state * 1664525u + 1013904223u;
        // state >> 8 keeps the top 24 bits, 0 to 16777215; dividing by 8388608 gives 0 up to just
        // under 2, and subtracting 1 lands in [-1, 1), where a float holds each such value
        // exactly.
        return (float) (state >> 8) / 8388608.0f - 1.0f;
    }
};

// Rounded to whole samples: 48 kHz gives 48000 × 60 / 124 = 23225.8, so 23226; 44.1 kHz gives
// 21339.
int samplesPerBeat (double fs) { return (int) std::lround (fs * 60.0 / bpm); }

// Four bars of four beats, 16 × 23226 = 371616 samples at 48 kHz; every fixture starts from this,
// so all signals at one rate share a length.
std::vector<float> silence (double fs) { return std::vector<float> ((size_t) (samplesPerBeat (fs) * 4 * bars), 0.0f); }

void addBurst (std::vector<float>& x, int at, int length, const std::function<float (int)>& shape)
{
    // Adds onto what is already there, so bursts mix, and drops whatever would run past the end of
    // x.
    for (int i = 0; i < length && at + i < (int) x.size(); ++i)
        x[(size_t) (at + i)] += shape (i);
}

/** Kick on every beat, snare on 2 and 4, hats on the off-eighths, a tonal stab on the "and" of 3
    and a ghost click on some sixteenths: enough to reach every section of the engine. */
std::vector<float> drumLoop (double fs)
{
    auto x = silence (fs);
    const auto beat = samplesPerBeat (fs);
    // Integer division, 23226 / 4 = 5806, so sixteenths fall a little short of the beat in the
    // same way on every run.
    const auto sixteenth = beat / 4;
    const auto ms = [fs] (double t) { return (int) std::lround (t * fs / 1000.0); };
    // One generator feeds both snares and hats, so its draws interleave in loop order; reordering
    // these bursts changes the noise and every recorded drums hash.
    Lcg noise { 12345u };

    for (int b = 0; b < 4 * bars; ++b)
    {
        const auto start = b * beat;
        addBurst (x, start, ms (150), [&] (int i)
        {
            const auto t = i / fs;
            return 0.8f * (float) (std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * t) * std::exp (-t * 25.0));
        });
        // Odd b are the second and fourth beat of each bar.
        if (b % 2 == 1)
            addBurst (x, start, ms (120), [&] (int i) { return 0.5f * noise.next() * (float) std::exp (-i / fs * 30.0); });
        addBurst (x, start + 2 * sixteenth, ms (40), [&] (int i) { return 0.25f * noise.next() * (float) std::exp (-i / fs * 120.0); });
        if (b % 4 == 2)
            addBurst (x, start + 2 * sixteenth, ms (200), [&] (int i)
            {
                const auto t = i / fs;
                return 0.4f * (float) (std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t) * std::exp (-t * 8.0));
            });
        // Picks beats 0, 3, 6, 9, 12 and 15, a cycle of three that crosses the bar lines.
        if (b % 3 == 0)
            addBurst (x, start + 3 * sixteenth, ms (5), [&] (int i) { return 0.3f * (float) std::exp (-i / fs * 800.0); });
    }
    return x;
}

/** 5 ms clicks on every sixteenth at changing levels. */
std::vector<float> clicks (double fs)
{
    auto x = silence (fs);
    const auto sixteenth = samplesPerBeat (fs) / 4;
    for (int s = 0; s * sixteenth < (int) x.size(); ++s)
    {
        // (s × 7) % 5 walks 0, 2, 4, 1, 3, so the levels run 0.2, 0.5, 0.8, 0.35, 0.65 and repeat
        // every five sixteenths.
        const auto level = 0.2f + 0.6f * (float) ((s * 7) % 5) / 4.0f;
        // The cast truncates the length: 240 samples at 48 kHz, 220 at 44.1 kHz.
        addBurst (x, s * sixteenth, (int) (0.005 * fs), [&] (int i) { return level * (float) std::exp (-i / fs * 600.0); });
    }
    return x;
}

std::vector<float> impulse (double fs)
{
    auto x = silence (fs);
    // A single full-scale sample; everything else stays zero.
    x[1000] = 1.0f;
    return x;
}

void setPlain (GlimboProcessor& p, const char* id, float plain)
{
    auto* param = p.parameters.getParameter (id);
    // The plain value is mapped into the parameter's 0 to 1 range before it is set.
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

/** Every section as far open as it goes, the momentary freeze left alone. */
void openEverything (GlimboProcessor& p)
{
    for (const auto* id : { "glimbo", "svang", "mangd", "stoka", "filter", "kast", "aterkoppling", "rum",
                            "storlek", "isbildning", "tid", "band", "tonhojd" })
        setPlain (p, id, p.parameters.getParameterRange (id).end);
    // These five are set to a plain 1.0 rather than to the end of their range.
    for (const auto* id : { "kast_klick", "kast_tick", "kast_rost", "kast_ton", "kast_brus" })
        setPlain (p, id, 1.0f);
}

struct Setting
{
    const char* name;
    std::function<void (GlimboProcessor&)> apply;
};

const std::vector<Setting>& settings()
{
    // Built once on first call; Fixture::settings names are matched against these by strcmp, so
    // each name listed there must appear here.
    static const std::vector<Setting> all {
        { "defaults", [] (GlimboProcessor&) {} },
        { "open", openEverything },
        { "preset8", [] (GlimboProcessor& p) { p.loadPreset (8); } },
        { "preset21", [] (GlimboProcessor& p) { p.loadPreset (21); } },
        { "preset42", [] (GlimboProcessor& p) { p.loadPreset (42); } },
    };
    return all;
}

// One FNV-1a step per byte: xor the byte in, then multiply by the 64-bit FNV prime, wrapping
// modulo 2^64.
std::uint64_t fnv1a (std::uint64_t h, const float* x, int n)
{
    for (int i = 0; i < n; ++i)
    {
        std::uint32_t bits;
        // Copies the float's bit pattern into an integer, so the exact bits are hashed, not the
        // value; 0.0 and -0.0 hash differently.
        std::memcpy (&bits, x + i, sizeof bits);
        for (int k = 0; k < 4; ++k)
        {
            // Bytes are taken from the integer by shifting, low byte first, so the hash does not
            // depend on the machine's byte order.
            h ^= (bits >> (8 * k)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    return h;
}

std::uint64_t render (const std::vector<float>& signal, const Setting& setting, double fs, int blockSize)
{
    // A fresh processor for each render, so no state carries from one render into the next.
    GlimboProcessor processor;
    setting.apply (processor);
    processor.prepareToPlay (fs, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // The 64-bit FNV-1a offset basis.
    std::uint64_t hash = 14695981039346656037ull;

    for (int done = 0; done < (int) signal.size(); done += blockSize)
    {
        const auto n = std::min (blockSize, (int) signal.size() - done);
        // Only the last block differs in size: at 48 kHz, 371616 = 725 × 512 + 416, so the final
        // block is 416 samples, and with 64-sample blocks it is 32.
        buffer.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, signal.data() + done, n, ch == 0 ? 1.0f : 0.9f);
        processor.processBlock (buffer, midi);
        // Left then right for each block: the byte order fed to the hash depends on the block
        // size, so each size has its own recorded value even where the samples agree.
        hash = fnv1a (hash, buffer.getReadPointer (0), n);
        hash = fnv1a (hash, buffer.getReadPointer (1), n);
    }
    return hash;
}

struct Fixture
{
    const char* name;
    // Builds the signal for the given sample rate.
    std::vector<float> (*make) (double);
    // Names looked up in settings().
    std::vector<const char*> settings;
};

const std::vector<Fixture> fixtures {
    { "drums", drumLoop, { "defaults", "open", "preset8", "preset21", "preset42" } },
    { "clicks", clicks, { "defaults", "open" } },
    { "impulse", impulse, { "defaults", "open" } },
};

// Recorded with GLIMBO_PRINT_GOLDEN=1; keyed "fixture/setting/rate/block".
const std::map<std::string, std::uint64_t> recorded {
    { "drums/defaults/44100/64", 0x9a983c162afe2691ull },
    { "drums/defaults/44100/512", 0x929e0b6ef901d3e9ull },
    { "drums/open/44100/64", 0xb0661d798c95daccull },
    { "drums/open/44100/512", 0x7f3e97f16afaf074ull },
    { "drums/preset8/44100/64", 0x0237491dc8bd0316ull },
    { "drums/preset8/44100/512", 0x792fea05e2a61a7aull },
    { "drums/preset21/44100/64", 0xe6b7ad751b691509ull },
    { "drums/preset21/44100/512", 0xcafdb94c314318b9ull },
    { "drums/preset42/44100/64", 0xffd568999d8a599full },
    { "drums/preset42/44100/512", 0xd144af4bea5fba1full },
    { "drums/defaults/48000/64", 0x13ea07c11c96087cull },
    { "drums/defaults/48000/512", 0xfe4c722c3ed641a4ull },
    { "drums/open/48000/64", 0xa85d0ce4889f274cull },
    { "drums/open/48000/512", 0xd8827241cf665964ull },
    { "drums/preset8/48000/64", 0x5b59597e4c4d9291ull },
    { "drums/preset8/48000/512", 0x20ed9d705eb92425ull },
    { "drums/preset21/48000/64", 0xacfbf766a4779fccull },
    { "drums/preset21/48000/512", 0x5bb73410d73a76a0ull },
    { "drums/preset42/48000/64", 0x88af4ab4bc421c42ull },
    { "drums/preset42/48000/512", 0x2aff95d219fbef0eull },
    { "drums/defaults/96000/64", 0x60101f6c5c043931ull },
    { "drums/defaults/96000/512", 0xdbe8c89ba49f123dull },
    { "drums/open/96000/64", 0x73b9919f5b56bf4aull },
    { "drums/open/96000/512", 0x559a56c94dc79bc3ull },
    { "drums/preset8/96000/64", 0x393b54b425657d0cull },
    { "drums/preset8/96000/512", 0x70ecd433d6b20368ull },
    { "drums/preset21/96000/64", 0x76d460675cea712cull },
    { "drums/preset21/96000/512", 0x2f5643bb30fd3d44ull },
    { "drums/preset42/96000/64", 0x085b04e29977ce9eull },
    { "drums/preset42/96000/512", 0xc406741f51acdd1eull },
    { "clicks/defaults/44100/64", 0x3b992ea0d0c2137bull },
    { "clicks/defaults/44100/512", 0x80aaecc1e1e3ad3bull },
    { "clicks/open/44100/64", 0x2aab46b26e46ee71ull },
    { "clicks/open/44100/512", 0x3dce7f6a5357fbadull },
    { "clicks/defaults/48000/64", 0xbb22408dbc865186ull },
    { "clicks/defaults/48000/512", 0x6a2668f5d1ead6b6ull },
    { "clicks/open/48000/64", 0xa8ca9ccfa57831f9ull },
    { "clicks/open/48000/512", 0xb70893ca0d5eaeedull },
    { "clicks/defaults/96000/64", 0xbbece240527db500ull },
    { "clicks/defaults/96000/512", 0xd1a83fc70f7651acull },
    { "clicks/open/96000/64", 0x1ae86f80d9185bd7ull },
    { "clicks/open/96000/512", 0xd8fe80e895beac89ull },
    { "impulse/defaults/44100/64", 0x4c382328683ce939ull },
    { "impulse/defaults/44100/512", 0x5b239bba33c87b69ull },
    { "impulse/open/44100/64", 0x21e06a8311c1c7e7ull },
    { "impulse/open/44100/512", 0x20071f2ea613011full },
    { "impulse/defaults/48000/64", 0x7a5e1c888c1cb7fdull },
    { "impulse/defaults/48000/512", 0xd312e2d5b75e7a61ull },
    { "impulse/open/48000/64", 0xd4dd6afd8f15d270ull },
    { "impulse/open/48000/512", 0x3aac62f0c47d5c2aull },
    { "impulse/defaults/96000/64", 0xf4fa35aef18c8917ull },
    { "impulse/defaults/96000/512", 0x95ec8d12e5c00537ull },
    { "impulse/open/96000/64", 0x63d13b694f68c2ffull },
    { "impulse/open/96000/512", 0x8200bee22e0f40d7ull },
};
} // namespace

TEST (GoldenRender, OutputIsBitIdenticalToTheRecordedRenders)
{
    // In print mode every hash is printed and nothing is compared, so the test passes whatever the
    // output.
    const bool print = std::getenv ("GLIMBO_PRINT_GOLDEN") != nullptr;

    for (const auto& fixture : fixtures)
        for (const double fs : { 44100.0, 48000.0, 96000.0 })
        {
            // Built once per fixture and rate, then reused for each setting and block size.
            const auto signal = fixture.make (fs);
            for (const auto* settingName : fixture.settings)
            {
                // The found element is dereferenced without a check, so each name in a fixture
                // must exist in settings().
                const auto& setting = *std::find_if (settings().begin(), settings().end(),
                                                     [&] (const Setting& s) { return std::strcmp (s.name, settingName) == 0; });
                for (const int block : { 64, 512 })
                {
                    // (int) fs gives "44100", "48000" or "96000", the form used in the recorded
                    // keys; 3 fixtures give 5, 2 and 2 settings over 3 rates and 2 sizes, 54 keys
                    // in all.
                    const auto key = std::string (fixture.name) + "/" + settingName + "/"
                                     + std::to_string ((int) fs) + "/" + std::to_string (block);
                    const auto hash = render (signal, setting, fs, block);
                    if (print)
                        std::printf ("    { \"%s\", 0x%016llxull },\n", key.c_str(), (unsigned long long) hash);
                    else
                    {
                        const auto it = recorded.find (key);
                        // A missing key stops the test at once; a differing hash is only reported,
                        // so every mismatch shows in one run.
                        ASSERT_NE (it, recorded.end()) << key << " has no recorded value";
                        EXPECT_EQ (it->second, hash) << key;
                    }
                }
            }
        }
}
