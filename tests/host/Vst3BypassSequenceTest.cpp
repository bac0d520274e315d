#include "tests/host/PreparedBundle.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TestSignals.h"
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <algorithm>
#include <cmath>

// The built bundle in a DAW's song: a transport that plays at 124 BPM, so the groove places
// what the effect hears, the host's block size, and the bypass automated to flip every half
// second, as a DAW plays it back.
namespace
{
constexpr double rate = 48000.0;
constexpr double tempo = 124.0;

std::unique_ptr<juce::AudioPluginInstance> loadBundle (int blockSize)
{
    return loadPreparedBundle (rate, blockSize);
}

/** Plays x through the plug-in in blocks, bypassed where `bypassedAt` says for a block's first
    sample, and returns the left output. */
template <typename Pattern>
std::vector<float> play (juce::AudioPluginInstance& instance, const std::vector<float>& x, int blockSize,
                         Pattern bypassedAt)
{
    SteadyTransport song (rate, tempo);
    instance.setPlayHead (&song);
    auto* bypass = instance.getBypassParameter();

    std::vector<float> out;
    juce::MidiBuffer midi;
    for (int start = 0; start + blockSize <= (int) x.size(); start += blockSize)
    {
        song.sample = start;
        bypass->setValueNotifyingHost (bypassedAt (start) ? 1.0f : 0.0f);
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int c = 0; c < 2; ++c)
            std::copy (x.begin() + start, x.begin() + start + blockSize, buffer.getWritePointer (c));
        instance.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }
    instance.setPlayHead (nullptr);
    return out;
}

float largestStep (const std::vector<float>& x, int from)
{
    float largest = 0.0f;
    for (size_t i = (size_t) from + 1; i < x.size(); ++i)
        largest = std::max (largest, std::abs (x[i] - x[i - 1]));
    return largest;
}

/** The level of the quietest 5 ms from `from` on, in dB of the given RMS. */
double quietestDb (const std::vector<float>& x, int from, double reference)
{
    const auto window = (int) (0.005 * rate);
    auto quietest = reference;
    for (int i = from; i + window <= (int) x.size(); i += window / 4)
        quietest = std::min (quietest, testsignals::rms (x, i, window));
    return 20.0 * std::log10 (quietest / reference);
}

bool setParameter (juce::AudioPluginInstance& instance, const juce::String& name, float normalised)
{
    for (auto* parameter : instance.getParameters())
    {
        if (parameter->getName (100) == name)
        {
            parameter->setValueNotifyingHost (normalised);
            return true;
        }
    }
    return false;
}

struct SongCase
{
    const char* name;
    int blockSize;
    float glimbo;   // normalised
    float rum;
};

using testSupport::operator<<;

const SongCase songCases[] = {
    { "Blocks256", 256, 0.6f, 0.25f },
    { "Blocks2048", 2048, 0.6f, 0.25f },
    // The room's lines ring on for long after a stop: what they hold must end and begin softly.
    { "Blocks256BigRoom", 256, 0.7f, 1.0f },
};

class BypassInASong : public ::testing::TestWithParam<SongCase> {};
} // namespace

TEST_P (BypassInASong, ComesBackWithoutAClick)
{
    const auto& c = GetParam();
    const auto blockSize = c.blockSize;

    // A sine at -12 dBFS that fades in over 10 ms a little before a sixteenth: the groove moves
    // its onset late by the most it may, and the effect's delay stays that long while the sine
    // sounds on, reaching further back than the latency.
    constexpr int songStart = 3500;
    const auto sine = testsignals::sine ((int) (4 * rate), 220.0, rate, 0.2512f);
    std::vector<float> x (sine.size() + songStart, 0.0f);
    constexpr int fadeIn = 480;
    for (size_t i = 0; i < sine.size(); ++i)
        x[i + songStart] = sine[i] * (float) (i < fadeIn ? 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (double) i / fadeIn) : 1.0);

    auto plugin = loadBundle (blockSize);
    ASSERT_NE (plugin, nullptr);
    ASSERT_NE (plugin->getBypassParameter(), nullptr);
    ASSERT_TRUE (setParameter (*plugin, "GLIMBO", c.glimbo));
    ASSERT_TRUE (setParameter (*plugin, "Rum", c.rum));
    const auto still = play (*plugin, x, blockSize, [] (int) { return false; });

    auto flipped = loadBundle (blockSize);
    ASSERT_NE (flipped, nullptr);
    ASSERT_TRUE (setParameter (*flipped, "GLIMBO", c.glimbo));
    ASSERT_TRUE (setParameter (*flipped, "Rum", c.rum));
    const auto halfSecond = (int) (rate / 2);
    const auto out = play (*flipped, x, blockSize, [&] (int start) { return (start / halfSecond) % 2 == 1; });

    // From the first switch on: into bypass at 0.5 s, back at 1 s, and so on.
    const auto from = halfSecond;
    EXPECT_LT (testsignals::energyAboveDb (out, from, (int) out.size() - from, 4000.0, rate), -80.0)
        << "dB of the output above 4 kHz";
    EXPECT_LE (largestStep (out, from), 1.5f * largestStep (still, from)) << "largest sample step";
    // Each switch crossfades between two versions of the sine, which may meet out of phase
    // (some 7 dB down here); the effect coming back must not drop the sound out beyond that.
    EXPECT_GT (quietestDb (out, from, 0.2512 / std::sqrt (2.0)), -12.0) << "dB of the sine's level, quietest 5 ms";
}

INSTANTIATE_TEST_SUITE_P (Vst3Host, BypassInASong, ::testing::ValuesIn (songCases),
                          [] (const auto& info) { return testSupport::caseName (info.param.name, info.index); });
