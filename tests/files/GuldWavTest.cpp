/*
 * Tests the WAV export: writeWavFile with plain left and right vectors, and writeHistoryWavFile
 * with a frame range of a GuldHistory ring. Each test gets its own empty folder under the home
 * directory, writes there, then decodes the result with JUCE's WAV reader to check channels, bit
 * depth, rate and samples. Failure cases cover empty or uneven input, an unwritable folder and a
 * file-size limit, and check that they return false and leave no new file and no changed old one.
 * Two tests lower RLIMIT_FSIZE and must put it back before anything can end the test.
 */
#include "files/GuldWav.h"
#include "tests/support/TestSignals.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
// Fixture whose folder is named after the running test, so tests never share files.
class GuldWav : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Parameterized test names end in "/0", "/1" and so on; replacing '/' keeps the name a
        // single path component rather than a subfolder.
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                     .getChildFile ("wav-" + juce::String (::testing::UnitTest::GetInstance()->current_test_info()->name())
                                        .replaceCharacter ('/', '-'));
        // Clears anything left by an earlier run that ended before TearDown, so createDirectory
        // starts from nothing.
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
};

struct Decoded
{
    int channels = 0;
    int bits = 0;
    double rate = 0.0;
    juce::AudioBuffer<float> audio;
};

// When the file is no readable WAV, the result keeps zero channels, bits and rate and an empty
// buffer, so the callers' checks fail instead of dereferencing a null reader.
Decoded decode (const juce::File& file)
{
    Decoded result;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));

    if (reader == nullptr)
        return result;

    result.channels = (int) reader->numChannels;
    result.bits = (int) reader->bitsPerSample;
    result.rate = reader->sampleRate;
    result.audio.setSize (result.channels, (int) reader->lengthInSamples);
    reader->read (&result.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return result;
}

// One 16-bit step, about 3.05e-5, is a looser bound than 24-bit rounding, so it passes when 24-bit
// rounding is the only error.
constexpr float sixteenBitStep = 1.0f / 32767.0f;
} // namespace

class GuldWavRoundTrip : public GuldWav, public ::testing::WithParamInterface<double> {};

TEST_P (GuldWavRoundTrip, HistoryFramesComeBackAsTwentyFourBitStereoAtTheHistoryRate)
{
    const auto rate = GetParam();
    const int length = 70001;   // spans several of the writer's chunks
    const auto sine = testsignals::sine (length, 441.0, rate, 0.8f);
    const auto noise = testsignals::noise (length, 7, 1.3f);   // partly beyond full scale

    GuldHistory history;
    history.allocate (rate, 1);

    for (int i = 0; i < length; ++i)
        history.write (sine[(size_t) i], noise[(size_t) i], true);

    std::vector<float> left, right;
    // Reading from frame 0 up to the written count must return every frame, since 70001 is far
    // below any of the rates' ring sizes tested here.
    ASSERT_EQ (history.read (0, history.written.load(), left, right), (uint64_t) length);

    const auto file = folder.getChildFile ("guld.wav");
    ASSERT_TRUE (writeWavFile (file, left, right, history.sampleRate));

    const auto decoded = decode (file);
    EXPECT_EQ (decoded.channels, 2);
    EXPECT_EQ (decoded.bits, 24);
    EXPECT_EQ (decoded.rate, rate);
    ASSERT_EQ (decoded.audio.getNumSamples(), length);

    float worstLeft = 0.0f, worstRight = 0.0f;

    for (int i = 0; i < length; ++i)
    {
        worstLeft = std::max (worstLeft, std::abs (decoded.audio.getSample (0, i) - sine[(size_t) i]));
        // The noise peaks at 1.3, so the file can only hold it clipped: a sample of 1.3 is
        // expected back as 1.0, and -1.3 as -1.0.
        worstRight = std::max (worstRight, std::abs (decoded.audio.getSample (1, i) - juce::jlimit (-1.0f, 1.0f, noise[(size_t) i])));
    }

    EXPECT_LE (worstLeft, sixteenBitStep);
    EXPECT_LE (worstRight, sixteenBitStep);
}

INSTANTIATE_TEST_SUITE_P (Rates, GuldWavRoundTrip, ::testing::Values (44100.0, 48000.0, 96000.0));

TEST_F (GuldWav, OneSecondReplacesAnExistingFile)
{
    const auto file = folder.getChildFile ("take.wav");
    // Three megabytes of zeros, ten times the new file's size, so any leftover tail of the old
    // data would show in the size check below.
    juce::MemoryBlock junk (3'000'000, true);
    ASSERT_TRUE (file.replaceWithData (junk.getData(), junk.getSize()));

    const std::vector<float> left (48000, 0.25f), right (48000, -0.25f);
    ASSERT_TRUE (writeWavFile (file, left, right, 48000.0));

    const auto decoded = decode (file);
    ASSERT_EQ (decoded.audio.getNumSamples(), 48000);
    EXPECT_NEAR (decoded.audio.getSample (0, 47999), 0.25f, 1.0e-6f);
    EXPECT_NEAR (decoded.audio.getSample (1, 0), -0.25f, 1.0e-6f);
    // 24-bit stereo is 6 bytes a frame: 48000 frames make 288000 bytes, and 200 more leave room
    // for the header only.
    EXPECT_LT (file.getSize(), 48000 * 6 + 200) << "nothing of the old file is left";
}

TEST_F (GuldWav, EmptyInputReturnsFalseAndTouchesNothing)
{
    const auto file = folder.getChildFile ("none.wav");
    // Both channels empty: nothing is written, whether or not a file already has the name.
    EXPECT_FALSE (writeWavFile (file, {}, {}, 48000.0));
    EXPECT_FALSE (file.exists());

    const auto existing = folder.getChildFile ("kept.wav");
    ASSERT_TRUE (existing.replaceWithText ("keep me"));
    EXPECT_FALSE (writeWavFile (existing, {}, {}, 48000.0));
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
}

TEST_F (GuldWav, ChannelsOfDifferentLengthAreRefused)
{
    const auto file = folder.getChildFile ("uneven.wav");
    EXPECT_FALSE (writeWavFile (file, std::vector<float> (100, 0.1f), std::vector<float> (50, 0.1f), 48000.0));
    EXPECT_FALSE (file.exists());
}

TEST_F (GuldWav, AnUnwritableFolderReturnsFalse)
{
    // A plain file where the folder should be: nothing can be created below it, whoever runs.
    const auto notAFolder = folder.getChildFile ("plain");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));

    const std::vector<float> samples (1000, 0.1f);
    EXPECT_FALSE (writeWavFile (notAFolder.getChildFile ("out.wav"), samples, samples, 48000.0));
}

TEST_F (GuldWav, AFileThatCannotBeCompletedIsReportedAndRemoved)
{
    // A file-size limit stands in for a full disk: writes past it fail as they would there.
    rlimit original {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &original), 0);
    // With SIGXFSZ ignored, a write past the limit fails with an error the writer can report
    // instead of ending the process.
    auto* const previousHandler = std::signal (SIGXFSZ, SIG_IGN);

    rlimit limited = original;
    // 100000 bytes is about a third of the 288 kB file, so the write must fail partway.
    limited.rlim_cur = 100'000;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);

    const auto file = folder.getChildFile ("cut.wav");
    const std::vector<float> samples (48000, 0.1f);   // about 288 kB
    const auto result = writeWavFile (file, samples, samples, 48000.0);

    // The limit and the handler are restored before any expectation, so the rest of the run is
    // never bound by them.
    setrlimit (RLIMIT_FSIZE, &original);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (result);
    EXPECT_FALSE (file.exists());
}

TEST_F (GuldWav, AHistorySelectionIsStreamedInChunksWithTheOldestHeldFrameFirst)
{
    // Eight kilohertz for one minute holds 479,232 frames; 600,000 written wraps the ring, so
    // the selection from 0 starts at the oldest frame still held.
    GuldHistory history;
    history.allocate (8000.0, 1);
    ASSERT_GT (history.capacity, 0u);

    constexpr uint64_t total = 600000;
    // A ramp of period 2001 from -1.0 to 1.0 in steps of 0.001: n = 0 gives -1.0, n = 1000 gives
    // 0.0, n = 2000 gives 1.0. A frame taken from the wrong place in the ring decodes to a
    // different value.
    const auto valueAt = [] (uint64_t n) { return (float) ((int) (n % 2001) - 1000) / 1000.0f; };
    for (uint64_t n = 0; n < total; ++n)
        history.write (valueAt (n), -valueAt (n), true);

    const auto file = folder.getChildFile ("selection.wav");
    // The end lies 5000 frames past what was written, so the selection must be clipped to the held
    // frames: its length equals the capacity.
    ASSERT_TRUE (writeHistoryWavFile (file, history, 0, total + 5000));

    const auto decoded = decode (file);
    EXPECT_EQ (decoded.channels, 2);
    EXPECT_EQ (decoded.bits, 24);
    EXPECT_EQ (decoded.rate, 8000.0);
    ASSERT_EQ ((uint64_t) decoded.audio.getNumSamples(), history.capacity);

    // 600000 - 479232 = 120768 is the first frame still held after the wrap.
    const auto oldest = total - history.capacity;
    // Every 997th frame is checked, not all 479232.
    for (int i = 0; i < decoded.audio.getNumSamples(); i += 997)
    {
        EXPECT_NEAR (decoded.audio.getSample (0, i), valueAt (oldest + (uint64_t) i), sixteenBitStep) << i;
        EXPECT_NEAR (decoded.audio.getSample (1, i), -valueAt (oldest + (uint64_t) i), sixteenBitStep) << i;
    }

    // A part in the middle, and a range that is no longer held.
    ASSERT_TRUE (writeHistoryWavFile (file, history, 200000, 270000));
    const auto middle = decode (file);
    // The range is half-open: 270000 - 200000 = 70000 frames, the last being frame 269999.
    ASSERT_EQ (middle.audio.getNumSamples(), 70000);
    EXPECT_NEAR (middle.audio.getSample (0, 0), valueAt (200000), sixteenBitStep);
    EXPECT_NEAR (middle.audio.getSample (0, 69999), valueAt (269999), sixteenBitStep);

    const auto gone = folder.getChildFile ("gone.wav");
    // Every frame below oldest has been overwritten, so this range holds nothing and must fail
    // without creating a file.
    EXPECT_FALSE (writeHistoryWavFile (gone, history, 0, oldest));
    EXPECT_FALSE (gone.exists());
}

//==============================================================================
namespace
{
/** Every name in the folder, hidden ones included. */
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    // Sorting keeps the comparison with an expected list independent of the directory's order.
    names.sort (false);
    return names;
}
} // namespace

TEST_F (GuldWav, ADanglingLinkAtTheNameIsReplacedNeverFollowed)
{
    // The file a dangling link names does not exist, so nothing looks in the way; writing
    // through the link would create it wherever it points.
    const auto elsewhere = folder.getSiblingFile (folder.getFileName() + "-elsewhere");
    const auto victim = elsewhere.getChildFile ("victim.wav");
    ASSERT_TRUE (elsewhere.createDirectory());

    const auto file = folder.getChildFile ("out.wav");
    // The link points at a file that does not exist yet, in a folder outside the test folder.
    ASSERT_EQ (::symlink (victim.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);

    const std::vector<float> samples (4800, 0.25f);
    EXPECT_TRUE (writeWavFile (file, samples, samples, 48000.0));

    EXPECT_FALSE (victim.exists());
    EXPECT_FALSE (file.isSymbolicLink());
    EXPECT_EQ (decode (file).audio.getNumSamples(), 4800);
    // Only out.wav is left in the folder: no temporary file is left beside it.
    EXPECT_EQ (namesIn (folder), juce::StringArray ("out.wav"));
    // The sibling folder lies outside the fixture's folder, so TearDown would not remove it.
    elsewhere.deleteRecursively();
}

// SIGXFSZ keeps its default action here, so if the writer wrote past the limit the process would
// end; the test passing shows the writer stopped before writing the file.
TEST_F (GuldWav, AFileTheSizeLimitWouldCutShortIsNeverBegun)
{
    // With the signal's default action, as in a host: a write past the limit ends the process.
    rlimit original {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &original), 0);
    rlimit limited = original;
    limited.rlim_cur = 100'000;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);

    const auto file = folder.getChildFile ("kept.wav");
    // The result is checked only after the limit is restored, so a failing assert cannot return
    // while the limit still holds.
    const auto kept = file.replaceWithText ("old");
    const std::vector<float> samples (48000, 0.1f);   // about 288 kB
    const auto result = writeWavFile (file, samples, samples, 48000.0);

    setrlimit (RLIMIT_FSIZE, &original);

    ASSERT_TRUE (kept);
    EXPECT_FALSE (result);
    EXPECT_EQ (file.loadFileAsString(), "old");
    EXPECT_EQ (namesIn (folder), juce::StringArray ("kept.wav")) << "no partial file is left";
}
