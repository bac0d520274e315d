#include "files/AudioFileGate.h"
#include "SilentFlacBytes.h"
#include "tests/support/CaseNames.h"
#include <gtest/gtest.h>

// A FLAC file's length is counted by decoding it as the reader opens it, so the part of the file
// kept for the reader must be bounded in audio: hours of silence fit in a few megabytes, and
// decoding them all held the load (and anyone waiting for it) for seconds.

namespace
{
constexpr juce::uint32 rate = 48000;
constexpr double loopSeconds = 40.0;
constexpr double twelveHours = 12.0 * 3600.0;

/** What a loop needs, one largest FLAC frame and one of the test's frames beyond it. */
constexpr juce::int64 neededFrames = (juce::int64) (loopSeconds * rate) + 65535 + silentflac::frameSamples;

struct Case
{
    const char* name;
    bool variable;
    /** A lookalike header in the second frame, for the frame that begins here. */
    juce::uint64 lookalikeAt;
};

void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

class FlacKeptAudio : public ::testing::TestWithParam<Case> {};

const Case cases[] = {
    { "frames numbered", false, 0 },
    { "samples numbered", true, 0 },
    { "frames numbered, a lookalike of a later frame in the samples", false, 600 * silentflac::frameSamples },
    { "samples numbered, a lookalike of a later frame in the samples", true, 600 * silentflac::frameSamples },
};
} // namespace

TEST_P (FlacKeptAudio, HoursOfSilenceKeepOnlyWhatALoopNeeds)
{
    const auto& c = GetParam();
    const auto whole = silentflac::silentFlac (twelveHours, rate, c.variable, c.lookalikeAt);

    auto copy = whole;
    const auto layout = glb::checkAudioFileLayout (copy, loopSeconds);
    ASSERT_TRUE (layout.has_value());

    // A constant frame takes at most 20 bytes here; a verbatim one 8 kB more.
    const auto mostKept = (juce::int64) (42 + 8200 + 20 * (neededFrames / silentflac::frameSamples + 2));
    EXPECT_LT (layout->keptBytes, mostKept) << "of " << whole.getSize() << " bytes";
    EXPECT_EQ ((juce::int64) copy.getSize(), layout->keptBytes);

    // What is kept decodes to all the loop needs: a header lookalike inside a frame's samples
    // does not end the copy early.
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("silence.flac");
    ASSERT_TRUE (file.replaceWithData (whole.getData(), whole.getSize()));
    const auto gate = glb::AudioFileGate::open (file, loopSeconds);
    ASSERT_NE (gate, nullptr);
    EXPECT_GE (gate->getFramesPresent(), (juce::int64) (loopSeconds * rate));
    EXPECT_LE (gate->getFramesPresent(), neededFrames + silentflac::frameSamples);
}

INSTANTIATE_TEST_SUITE_P (Cases, FlacKeptAudio, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<Case>& param) { return testSupport::caseName (param.param.name, param.index); });
