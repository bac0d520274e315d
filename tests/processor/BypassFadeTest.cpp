#include "processor/GlimboProcessor.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TestSignals.h"
#include <gtest/gtest.h>
#include <cmath>
#include <optional>

namespace
{
constexpr float sineAmplitude = 0.2512f;   // -12 dBFS
constexpr double sineHz = 220.0;

struct FixedPlayHead : juce::AudioPlayHead
{
    double sampleRate = 48000.0;
    std::int64_t sample = 0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (124.0);
        info.setPpqPosition ((double) sample * 124.0 / 60.0 / sampleRate);
        info.setIsPlaying (true);
        return info;
    }
};

/** Plays x on both channels through blocks of `blockSize`, bypassed as `bypassedAt` says
    for each block's first sample, and returns channel 0. */
template <typename Pattern>
std::vector<float> play (GlimboProcessor& p, const std::vector<float>& x, int blockSize, Pattern bypassedAt,
                         FixedPlayHead* head = nullptr, int from = 0)
{
    std::vector<float> out;
    juce::MidiBuffer midi;
    for (int start = from; start < (int) x.size(); start += blockSize)
    {
        const auto n = std::min (blockSize, (int) x.size() - start);
        juce::AudioBuffer<float> buffer (2, n);
        for (int c = 0; c < 2; ++c)
            std::copy (x.begin() + start, x.begin() + start + n, buffer.getWritePointer (c));

        if (head != nullptr)
            head->sample = start;

        if (bypassedAt (start))
            p.processBlockBypassed (buffer, midi);
        else
            p.processBlock (buffer, midi);

        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
    }
    return out;
}

struct ToggleCase
{
    const char* what;
    double rate;
    int blockSize;
    int processingSamples;   // each state lasts this many samples, up to the next block
    int bypassedSamples;
    double ceilingDb;        // at most this much of the output's energy lies above 4 kHz
};

using testSupport::operator<<;

const ToggleCase toggleCases[] = {
    { "toggled twice a second", 44100.0, 512, 22050, 22050, -80.0 },
    { "toggled twice a second", 48000.0, 512, 24000, 24000, -80.0 },
    { "toggled twice a second", 96000.0, 512, 48000, 48000, -80.0 },
    { "toggled twice a second in short blocks", 44100.0, 64, 22050, 22050, -80.0 },
    { "toggled twice a second in odd blocks", 48000.0, 333, 24000, 24000, -80.0 },
    // Processing only a little longer than the latency (2464): the fade in is turned back part
    // way, where the gain's slope turns at once, or before it began.
    { "turned back during the fade in", 48000.0, 64, 2688, 9600, -70.0 },
    { "turned back before the fade in", 48000.0, 64, 1280, 9600, -80.0 },
    // After a stop the effect waits longer before it is heard again (4960 samples here): the
    // latency, the rise of its input and the reach of its taps beyond the latency.
    { "turned back during the fade in after a stop", 48000.0, 64, 5184, 9600, -70.0 },
    // Bypassed only a little longer than the fade (480): back while the effect's input is
    // still fading to silence.
    { "turned back while the effect's input fades", 48000.0, 64, 9600, 704, -80.0 },
};

class BypassToggle : public ::testing::TestWithParam<ToggleCase> {};
} // namespace

TEST_P (BypassToggle, SwitchesWithoutAClick)
{
    const auto& c = GetParam();
    GlimboProcessor p;
    p.prepareToPlay (c.rate, c.blockSize);
    const auto latency = p.getLatencySamples();
    const auto fade = (int) std::lround (0.010 * c.rate);

    const auto x = testsignals::sine ((int) (3.0 * c.rate), sineHz, c.rate, sineAmplitude);
    std::vector<int> switches;
    const auto out = play (p, x, c.blockSize, [&, last = false] (int start) mutable
    {
        const auto bypassed = start % (c.processingSamples + c.bypassedSamples) >= c.processingSamples;
        if (bypassed != last)
            switches.push_back (start);
        last = bypassed;
        return bypassed;
    });

    // The first half second holds the sine's own start; after it only the switches could click.
    const auto from = (int) (0.5 * c.rate);
    const auto above = testsignals::energyAboveDb (out, from, (int) out.size() - from, 4000.0, c.rate);
    EXPECT_LT (above, c.ceilingDb) << "dB of the output above 4 kHz";

    // Once faded out, the bypass is the input itself, the latency late.
    for (size_t s = 0; s < switches.size(); s += 2)
    {
        const auto end = s + 1 < switches.size() ? switches[s + 1] : (int) out.size();
        for (int i = switches[s] + fade; i < end; ++i)
            ASSERT_EQ (out[(size_t) i], i >= latency ? x[(size_t) (i - latency)] : 0.0f) << "at " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Processor, BypassToggle, ::testing::ValuesIn (toggleCases),
                          [] (const auto& testInfo) { return testSupport::caseName (testInfo.param.what, testInfo.index); });

TEST (Processor, AfterTheFadeInTheOutputIsTheEffectsOwn)
{
    // A processor bypassed from its first block never ran its effect, so once it is switched on
    // and its fade is done it must sound exactly like a fresh processor started at that moment.
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    const auto x = testsignals::noise ((int) rate * 2, 7, 0.25f);
    const auto switchAt = 40 * blockSize;

    GlimboProcessor switched;
    FixedPlayHead switchedHead;
    switchedHead.sampleRate = rate;
    switched.setPlayHead (&switchedHead);
    switched.prepareToPlay (rate, blockSize);
    const auto out = play (switched, x, blockSize, [&] (int start) { return start < switchAt; }, &switchedHead);

    GlimboProcessor fresh;
    FixedPlayHead freshHead;
    freshHead.sampleRate = rate;
    fresh.setPlayHead (&freshHead);
    fresh.prepareToPlay (rate, blockSize);
    const auto reference = play (fresh, x, blockSize, [] (int) { return false; }, &freshHead, switchAt);

    const auto settledAt = switchAt + fresh.getLatencySamples() + (int) std::lround (0.010 * rate);
    for (int i = switchAt; i < settledAt; ++i)
        ASSERT_TRUE (std::isfinite (out[(size_t) i]));
    for (int i = settledAt; i < (int) x.size(); ++i)
        ASSERT_EQ (out[(size_t) i], reference[(size_t) (i - switchAt)]) << "at " << i;
}
