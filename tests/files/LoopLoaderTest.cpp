/*
 * Tests loadLoop against audio files written into a fresh folder per test. Each file is made
 * either through JUCE's writer for a format or byte by byte, so a header can claim what it likes.
 * The loader is checked for cutting long files to 40 s, keeping or duplicating channels, naming
 * the loop after its file, and bringing the level to about 0.2 RMS. Every unusable input must give
 * nullptr rather than a crash.
 */
#include "files/LoopLoader.h"
#include "tests/support/TestSignals.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>
#include <cmath>

namespace
{
constexpr double fixtureRate = 8000.0;

/** A folder of its own for each test, removed afterwards. */
class LoopFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // getNonexistentChildFile picks a name not yet taken, so tests never share or overwrite
        // each other's files.
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                     .getNonexistentChildFile ("glimbo-loops", "", false);
        // An ASSERT in SetUp stops the test before its body runs when the folder cannot be made.
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }

    void TearDown() override { folder.deleteRecursively(); }

    /** Writes the channels through JUCE's writer for the format (32-bit float for WAV, so
        the samples come back exactly). */
    juce::File write (const juce::String& name, const std::vector<std::vector<float>>& channels,
                      double rate = fixtureRate, juce::AudioFormat* format = nullptr)
    {
        juce::WavAudioFormat wav;
        if (format == nullptr)
            format = &wav;

        // Only WAV gets 32-bit float, so its samples come back bit for bit; AIFF, FLAC and Ogg are
        // written at 16 bits and come back close but not exact.
        const auto bits = format == &wav ? 32 : 16;
        auto file = folder.getChildFile (name);
        auto stream = file.createOutputStream();
        EXPECT_NE (stream, nullptr);

        // The last argument is the quality index, 0 here for every format.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (stream.get(), rate, (unsigned int) channels.size(), bits, {}, 0));
        EXPECT_NE (writer, nullptr);
        if (writer == nullptr)
            return file;
        // The writer owns the stream once it exists, so the unique_ptr lets go of it here; if the
        // writer failed, the unique_ptr still owns the stream and frees it on return.
        stream.release();

        std::vector<const float*> pointers;
        for (const auto& channel : channels)
            pointers.push_back (channel.data());
        // The frame count is taken from the first channel, so every channel must be as long as the
        // first.
        writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), (int) channels[0].size());
        return file;
    }

    juce::File writeMono (const juce::String& name, const std::vector<float>& samples, double rate = fixtureRate)
    {
        return write (name, { samples }, rate);
    }

    juce::File writeBytes (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    juce::File folder;
};

int framesOf (double seconds, double rate = fixtureRate)
{
    return (int) std::lround (seconds * rate);
}

std::vector<float> constant (int n, float value)
{
    return std::vector<float> ((size_t) n, value);
}

double rmsOf (const std::vector<float>& x, int from, int length)
{
    return testsignals::rms (x, from, length);
}

/** A 16-bit PCM WAV file built by hand, so that its header can say what a damaged or
    hostile file would say. */
juce::MemoryBlock handMadeWav (juce::uint32 rate, juce::uint32 declaredDataBytes, int actualFrames)
{
    juce::MemoryOutputStream out;
    // Mono 16-bit means 2 bytes per frame, so 8000 frames give 16000 data bytes and a RIFF size of
    // 16036.
    const auto actualBytes = (juce::uint32) actualFrames * 2;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + actualBytes));
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (1);    // PCM
    out.writeShort (1);    // mono
    out.writeInt ((int) rate);
    // The byte rate is rate times 2, the bytes per frame of mono 16-bit.
    out.writeInt ((int) (rate * 2));
    out.writeShort (2);    // bytes per frame
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) declaredDataBytes);

    const auto noise = testsignals::noise (actualFrames, 99, 0.5f);
    for (auto v : noise)
        out.writeShort ((short) std::lround (v * 32767.0f));

    return out.getMemoryBlock();
}
} // namespace

//==============================================================================
TEST_F (LoopFiles, KeepsOnlyTheFirstFortySecondsOfALongFile)
{
    auto input = testsignals::noise (framesOf (60.0), 3, 0.2f);
    const auto loop = loadLoop (writeMono ("long.wav", input), 124.0);

    ASSERT_NE (loop, nullptr);
    // 40 s at 8 kHz is 320000 frames, against 480000 in the 60-second input.
    ASSERT_EQ ((int) loop->left.size(), framesOf (40.0));
    ASSERT_EQ (loop->right.size(), loop->left.size());

    // The gain is read from one early sample; finding the same ratio near 39 s shows the kept part
    // is the start of the file at one steady gain, not shifted or faded.
    const auto gain = loop->left[1000] / input[1000];
    const auto i = framesOf (39.0);
    EXPECT_FLOAT_EQ (loop->left[(size_t) i], gain * input[(size_t) i]);
}

TEST_F (LoopFiles, AMonoFileFillsBothChannelsAlike)
{
    const auto loop = loadLoop (writeMono ("mono.wav", testsignals::noise (framesOf (2.0), 11, 0.3f)), 124.0);

    ASSERT_NE (loop, nullptr);
    EXPECT_EQ (loop->left, loop->right);
}

TEST_F (LoopFiles, AStereoFileKeepsItsChannels)
{
    // The mid of 0.1 and 0.3 is 0.2, already the target level: the gain is 1.
    const auto n = framesOf (2.0);
    const auto loop = loadLoop (write ("stereo.wav", { constant (n, 0.1f), constant (n, 0.3f) }), 124.0);

    ASSERT_NE (loop, nullptr);
    // The middle sample is checked, 16000 frames in for the 2-second file.
    EXPECT_NEAR (loop->left[(size_t) n / 2], 0.1f, 1.0e-6f);
    EXPECT_NEAR (loop->right[(size_t) n / 2], 0.3f, 1.0e-6f);
}

TEST_F (LoopFiles, NamesTheLoopAfterItsFileWithoutTheExtension)
{
    const auto samples = testsignals::noise (framesOf (1.0), 5, 0.3f);
    const std::pair<const char*, const char*> cases[] = {
        { "beat.01.wav", "beat.01" },
        { "kick loop.wav", "kick loop" },
        { "LOUD.WAV", "LOUD" },
        { ".wav", ".wav" },
    };

    for (const auto& [fileName, expected] : cases)
    {
        // Each case writes its own file, since the file name is what is under test.
        const auto loop = loadLoop (writeMono (fileName, samples), 124.0);
        ASSERT_NE (loop, nullptr) << fileName;
        // A name that is nothing but an extension, ".wav", is kept whole rather than left empty.
        EXPECT_EQ (loop->name, juce::String (expected)) << fileName;
    }
}

TEST_F (LoopFiles, ReadsAiffFlacAndOggToo)
{
    const auto samples = testsignals::noise (framesOf (4.0), 17, 0.3f);
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    const std::pair<const char*, juce::AudioFormat*> cases[] = {
        { "loop.aiff", &aiff }, { "loop.flac", &flac }, { "loop.ogg", &ogg },
    };

    for (const auto& [fileName, format] : cases)
    {
        const auto loop = loadLoop (write (fileName, { samples }, fixtureRate, format), 124.0);
        ASSERT_NE (loop, nullptr) << fileName;
        // 4 seconds of audio with 124.0 as the second argument must come out as 2 bars in each
        // format.
        EXPECT_EQ (loop->bars, 2) << fileName;
        // Lossy and block-based coding may pad or trim the ends, so the length may differ by up to
        // 2048 frames.
        EXPECT_NEAR ((double) loop->left.size(), (double) samples.size(), 2048.0) << fileName;
        // Noise of amplitude 0.3 must come out near 0.2 RMS, the same level that gives the stereo
        // test a gain of 1; 1000 frames at each end are left out of the measure.
        EXPECT_NEAR (rmsOf (loop->left, 1000, (int) loop->left.size() - 2000), 0.2, 0.01) << fileName;
    }
}

//==============================================================================
TEST_F (LoopFiles, RefusesFilesItCannotUseWithoutCrashing)
{
    const auto noiseOf = [] (double seconds) { return testsignals::noise (framesOf (seconds), 23, 0.3f); };

    auto nanSamples = noiseOf (1.0);
    nanSamples[500] = std::numeric_limits<float>::quiet_NaN();
    auto infiniteSamples = noiseOf (1.0);
    infiniteSamples[500] = std::numeric_limits<float>::infinity();

    juce::MemoryBlock garbage;
    {
        // A fixed seed makes the garbage bytes the same on every run.
        juce::Random random (4);
        for (int i = 0; i < 5000; ++i)
        {
            const auto byte = (char) random.nextInt (256);
            garbage.append (&byte, 1);
        }
    }

    // A directory named like a WAV file checks that the loader refuses it for what it is, not by
    // its extension.
    const auto subFolder = folder.getChildFile ("sub.wav");
    ASSERT_TRUE (subFolder.createDirectory().wasOk());

    // 0.39 s at 8 kHz is 3120 frames; the 1 Hz file holds 100 frames in 200 honest bytes; the
    // "huge" file claims about 2 GB while holding 16000 bytes; the "cut" file claims 3 s of data
    // and holds 1 s.
    const std::pair<const char*, juce::File> refused[] = {
        { "shorter than 0.4 s", writeMono ("short.wav", noiseOf (0.39)) },
        { "digital silence", writeMono ("silence.wav", constant (framesOf (2.0), 0.0f)) },
        { "below the silence floor", writeMono ("quiet.wav", constant (framesOf (2.0), 0.00009f)) },
        { "a folder", subFolder },
        { "a missing file", folder.getChildFile ("missing.wav") },
        { "garbage", writeBytes ("garbage.wav", garbage) },
        { "an empty file", writeBytes ("empty.wav", {}) },
        { "a sample rate of 1 Hz", writeBytes ("rate1.wav", handMadeWav (1, 200, 100)) },
        { "a sample rate of 2 MHz", writeBytes ("rate2m.wav", handMadeWav (2000000, 2000000 * 2, 2000000)) },
        { "an empty data chunk", writeBytes ("nodata.wav", handMadeWav (44100, 0, 0)) },
        { "a huge declared length", writeBytes ("huge.wav", handMadeWav (8000, 0x7ffffff0u, 8000)) },
        { "more data declared than present", writeBytes ("cut.wav", handMadeWav (8000, 8000 * 2 * 3, 8000)) },
        { "a NaN sample", writeMono ("nan.wav", nanSamples) },
        { "an infinite sample", writeMono ("inf.wav", infiniteSamples) },
    };

    for (const auto& [what, file] : refused)
        EXPECT_EQ (loadLoop (file, 124.0), nullptr) << what;
}

TEST_F (LoopFiles, AcceptsAHandMadeFileWhoseDataIsAllThere)
{
    // The same writer as the refused headers above, with an honest length.
    const auto loop = loadLoop (writeBytes ("honest.wav", handMadeWav (8000, 8000 * 2, 8000)), 124.0);

    ASSERT_NE (loop, nullptr);
    // The frame count comes through unchanged at this rate.
    EXPECT_EQ ((int) loop->left.size(), 8000);
}
