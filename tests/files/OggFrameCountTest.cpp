/*
 * Tests glb::countDecodedOggFrames on ten seconds of mono Ogg Vorbis noise built once in memory.
 * The function decodes the stream and asks a stop callback along the way. Without a stop it must
 * count all 80000 frames and ask more than once. When the callback first says stop, it must return
 * -1 and ask no more.
 */
#include "files/OggFrameCount.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TestSignals.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

// Counting an Ogg stream decodes it, which is the slow part of opening one; a load that has
// been cancelled must not sit through it.

namespace
{
// 10 seconds at 8 kHz, 80000 frames.
constexpr int oggFrames = 10 * 8000;

/** Ten seconds of mono noise at 8 kHz. */
const juce::MemoryBlock& tenSecondOgg()
{
    // The static block is encoded once and shared by every test here.
    static const auto block = []
    {
        juce::OggVorbisAudioFormat format;
        juce::MemoryBlock bytes;
        // The writer takes ownership of the stream only if it is created, so the failure path
        // deletes it by hand.
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, 8000.0, 1, 16, {}, 0));
        if (writer == nullptr)
        {
            delete stream;
            return bytes;
        }

        const auto samples = testsignals::noise (oggFrames, 5, 0.3f);
        const float* channels[] = { samples.data() };
        writer->writeFromFloatArrays (channels, 1, oggFrames);
        // Destroying the writer flushes the last Ogg pages into bytes before they are returned.
        writer.reset();
        return bytes;
    }();
    return block;
}

struct StopCase
{
    const char* name;
    int stopAtAsk;   // the ask that first answers "stop"
};

using testSupport::operator<<;

class OggCountStop : public ::testing::TestWithParam<StopCase> {};
} // namespace

TEST (OggFrameCount, CountsEveryFrameWhenNotStopped)
{
    const auto& ogg = tenSecondOgg();
    ASSERT_GT (ogg.getSize(), 0u);

    auto asks = 0;
    EXPECT_EQ (glb::countDecodedOggFrames (ogg.getData(), ogg.getSize(), oggFrames, [&asks] { ++asks; return false; }),
               oggFrames);
    EXPECT_GT (asks, 1) << "the stop request is looked at while the stream decodes";
}

TEST_P (OggCountStop, EndsAtTheFirstStopWithTheCancelOutcome)
{
    const auto& ogg = tenSecondOgg();
    ASSERT_GT (ogg.getSize(), 0u);

    auto asks = 0;
    const auto stopAt = GetParam().stopAtAsk;
    const auto counted = glb::countDecodedOggFrames (ogg.getData(), ogg.getSize(), oggFrames,
                                                     [&] { return ++asks >= stopAt; });

    EXPECT_EQ (counted, -1);
    // Equality shows the callback was not asked again once it had answered stop.
    EXPECT_EQ (asks, stopAt) << "decoding went on after the stop";
}

// The third value, 6, stops partway through the stream after several asks, not only at the start.
INSTANTIATE_TEST_SUITE_P (Files, OggCountStop, ::testing::Values (
    StopCase { "beforeTheFirstFrame", 1 },
    StopCase { "afterOnePiece", 2 },
    StopCase { "midway", 6 }),
    [] (const auto& testCase) { return testSupport::caseName (testCase.param.name, testCase.index); });
