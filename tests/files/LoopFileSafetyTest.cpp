#include "files/LoopLoader.h"
#include "tests/support/AudioFileBytes.h"
#include "tests/support/TestSignals.h"
#include <gtest/gtest.h>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using filebytes::Bytes;

namespace
{
constexpr double rate = 8000.0;
/** Far beyond anything these loads need once they are bounded; a hang never ends. */
constexpr double hangSeconds = 5.0;

using LoopPointer = std::shared_ptr<glb::Loop>;

class LoopFileSafety : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                     .getNonexistentChildFile ("glimbo-unsafe", "", false);
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File save (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    juce::File writeWith (juce::AudioFormat& format, const juce::String& name,
                          const std::vector<float>& samples, int bits)
    {
        auto file = folder.getChildFile (name);
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), rate, 1, bits, {}, 0));
        EXPECT_NE (writer, nullptr);
        if (writer != nullptr)
        {
            stream.release();
            const float* channels[] = { samples.data() };
            writer->writeFromFloatArrays (channels, 1, (int) samples.size());
        }
        return file;
    }

    /** The load on a thread of its own; fails the test when it has not ended in time. */
    LoopPointer loadBounded (const juce::File& file)
    {
        const auto result = filebytes::finishesWithin<LoopPointer> (hangSeconds, [file] { return loadLoop (file, 124.0); });
        if (! result.has_value())
        {
            ADD_FAILURE() << file.getFileName() << " did not finish loading within " << hangSeconds << " s";
            return nullptr;
        }
        return *result;
    }

    juce::File folder;
};

juce::MemoryBlock firstBytes (const juce::MemoryBlock& block, size_t count)
{
    return juce::MemoryBlock (block.getData(), count);
}
} // namespace

//==============================================================================
TEST_F (LoopFileSafety, AChunkThatRunsPastTheEndIsNeverWalked)
{
    // JUCE's reader walks a label list until it reaches the list's end, which a cut file never
    // reaches: it waited for good. The smallest such file is 24 bytes.
    const juce::uint8 smallest[] = { 'R', 'I', 'F', 'F', 0xff, 0xff, 0xff, 0xff, 'W', 'A', 'V', 'E',
                                     'L', 'I', 'S', 'T', 0xf0, 0xff, 0xff, 0xff, 'a', 'd', 't', 'l' };
    EXPECT_EQ (loadBounded (save ("smallest.wav", juce::MemoryBlock (smallest, sizeof (smallest)))), nullptr);

    // A real file whose labels were cut short still holds all of its audio, which loads as if
    // the labels were not there.
    const auto whole = filebytes::wavWithCueLabels().block;
    const auto intact = loadBounded (save ("whole.wav", whole));
    ASSERT_NE (intact, nullptr);

    for (size_t cut = 11; cut <= 36; ++cut)
    {
        SCOPED_TRACE ("cut by " + juce::String ((int) cut));
        const auto loop = loadBounded (save ("cut.wav", firstBytes (whole, whole.getSize() - cut)));
        ASSERT_NE (loop, nullptr);
        EXPECT_EQ (loop->left, intact->left);
    }
}

TEST_F (LoopFileSafety, AnOddLastChunkWithoutItsPadByteLoads)
{
    // A label list of odd length at the very end, its pad byte missing: JUCE's walk of it
    // waited for that byte.
    auto bytes = filebytes::wavWithCueLabels();
    const auto whole = bytes.block;
    bytes.tag ("LIST").le32 (5).tag ("adtl").raw ("x", 1);
    auto* riffSize = static_cast<juce::uint8*> (bytes.block.getData()) + 4;
    const auto size = (juce::uint32) bytes.block.getSize() - 8;
    for (int i = 0; i < 4; ++i)
        riffSize[i] = (juce::uint8) (size >> (8 * i));

    const auto intact = loadBounded (save ("whole.wav", whole));
    const auto loop = loadBounded (save ("odd.wav", bytes.block));
    ASSERT_NE (intact, nullptr);
    ASSERT_NE (loop, nullptr);
    EXPECT_EQ (loop->left, intact->left);
}

TEST_F (LoopFileSafety, HeadersThatWouldHangOrFloodTheReaderAreRefusedAtOnce)
{
    // 1441 channels of 32 bits make a frame wider than the reader's copy buffer, so it read
    // nothing, over and over. The data is all there (0.4 s), so only the frame stops it.
    Bytes wide;
    constexpr juce::uint32 wideFrames = 3200;
    constexpr juce::uint32 wideFrameBytes = 1441 * 4;
    wide.tag ("RIFF").le32 (36 + wideFrames * wideFrameBytes).tag ("WAVE");
    filebytes::pcmFormat (wide, 1441, (juce::uint32) rate, 32);
    wide.tag ("data").le32 (wideFrames * wideFrameBytes).zeros (wideFrames * wideFrameBytes);

    // A broadcast chunk that declares 2 GB in a 384 KB file: the reader allocated and copied
    // 2 GB before it could refuse.
    Bytes broadcast;
    constexpr size_t broadcastFileBytes = 384 * 1024;
    broadcast.tag ("RIFF").le32 ((juce::uint32) broadcastFileBytes - 8).tag ("WAVE");
    filebytes::pcmFormat (broadcast, 1, (juce::uint32) rate);
    broadcast.tag ("bext").le32 (0x7fffffff);
    broadcast.zeros (broadcastFileBytes - broadcast.block.getSize());

    // Sound-looking MP3 frames (MPEG-1 layer III, 128 kbit/s, 44.1 kHz) with random contents:
    // JUCE's decoder reads outside its tables on such frames. MP3 is not read at all.
    Bytes mp3;
    juce::Random random (15);
    for (int frame = 0; frame < 120; ++frame)
    {
        mp3.raw ("\xff\xfb\x90\x64", 4);
        for (int i = 0; i < 413; ++i)
        {
            const auto byte = (char) random.nextInt (256);
            mp3.raw (&byte, 1);
        }
    }

    const std::pair<const char*, juce::File> cases[] = {
        { "a frame of 1441 x 32 bits", save ("wide.wav", wide.block) },
        { "a 2 GB broadcast chunk", save ("bext.wav", broadcast.block) },
        { "MP3", save ("noise.mp3", mp3.block) },
    };

    for (const auto& [what, file] : cases)
        EXPECT_EQ (loadBounded (file), nullptr) << what;
}

TEST_F (LoopFileSafety, OnlyRegularFilesOfASaneSizeAreOpened)
{
    // Opening a FIFO waits for a writer that never comes.
    const auto fifo = folder.getChildFile ("2.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // 5 GB named like a FLAC file (sparse, so it costs no disk): the decoder ground through it.
    const auto huge = folder.getChildFile ("huge.flac");
    ASSERT_TRUE (huge.replaceWithText ("fLaC"));
    ASSERT_EQ (::truncate (huge.getFullPathName().toRawUTF8(), (off_t) 5 * 1024 * 1024 * 1024), 0);

    EXPECT_EQ (loadBounded (fifo), nullptr) << "FIFO";
    EXPECT_EQ (loadBounded (huge), nullptr) << "5 GB";
}

TEST_F (LoopFileSafety, ACompressedFileCutShortIsRefusedNotFilledWithSilence)
{
    const auto samples = testsignals::noise (4 * (int) rate, 21, 0.3f);
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    const std::pair<const char*, juce::File> whole[] = {
        { "FLAC", writeWith (flac, "whole.flac", samples, 16) },
        { "Ogg", writeWith (ogg, "whole.ogg", samples, 16) },
    };

    for (const auto& [what, file] : whole)
    {
        SCOPED_TRACE (what);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));

        const auto loop = loadBounded (file);
        ASSERT_NE (loop, nullptr);
        EXPECT_EQ (loop->left.size(), samples.size());

        const auto half = save ("half" + file.getFileExtension(), firstBytes (bytes, bytes.getSize() / 2));
        EXPECT_EQ (loadBounded (half), nullptr);
    }
}

TEST_F (LoopFileSafety, ALongFlacFileKeepsItsFirst40Seconds)
{
    // Three minutes: only the part the loop needs is decoded to check that it is all there.
    const auto samples = testsignals::noise (180 * (int) rate, 12, 0.3f);
    juce::FlacAudioFormat flac;
    const auto file = writeWith (flac, "long.flac", samples, 16);
    ASSERT_GT (file.getSize(), 2 * 1024 * 1024);

    const auto loop = loadBounded (file);
    ASSERT_NE (loop, nullptr);
    ASSERT_EQ (loop->left.size(), (size_t) (40 * (int) rate));
    EXPECT_NEAR (testsignals::rms (loop->left, 1000, (int) loop->left.size() - 2000), 0.2, 0.01);
}

TEST_F (LoopFileSafety, SamplesFarOutOfRangeAreDamageNotAudio)
{
    // Float files may go over full scale, by far less than this.
    auto samples = testsignals::noise (2 * (int) rate, 8, 0.3f);
    samples[(size_t) rate] = 1000.0f;
    juce::WavAudioFormat wav;
    EXPECT_EQ (loadBounded (writeWith (wav, "spike.wav", samples, 32)), nullptr);

    samples[(size_t) rate] = 3.0f;
    EXPECT_NE (loadBounded (writeWith (wav, "hot.wav", samples, 32)), nullptr);
}

TEST_F (LoopFileSafety, AnRf64FileWithAllItsDataLoads)
{
    // Written by recorders that may pass 4 GB: the sizes are in a ds64 chunk.
    const auto samples = testsignals::noise ((int) rate, 5, 0.3f);
    const auto dataBytes = (juce::uint64) samples.size() * 2;

    Bytes file;
    file.tag ("RF64").le32 (0xffffffff).tag ("WAVE")
        .tag ("ds64").le32 (28).le64 (4 + 36 + 24 + 8 + dataBytes).le64 (dataBytes).le64 (samples.size()).le32 (0);
    filebytes::pcmFormat (file, 1, (juce::uint32) rate);
    file.tag ("data").le32 (0xffffffff).le16Samples (samples);

    const auto loop = loadBounded (save ("big.wav", file.block));
    ASSERT_NE (loop, nullptr);
    EXPECT_EQ (loop->left.size(), samples.size());
}

TEST_F (LoopFileSafety, AnRf64DataSizeBeyondTheFileIsRefused)
{
    // The reader adds the ds64 size to its position in a signed sum; near 2^63 that overflowed.
    // A size even one byte beyond the file is damage: the recorder wrote the size last.
    const auto samples = testsignals::noise ((int) rate, 5, 0.3f);
    const auto dataBytes = (juce::uint64) samples.size() * 2;

    for (const auto claimed : { dataBytes + 1, (juce::uint64) 1 << 40, ((juce::uint64) 1 << 63) - 1,
                                ((juce::uint64) 1 << 63) - 2, ((juce::uint64) 1 << 63) - dataBytes })
    {
        SCOPED_TRACE (juce::String ((juce::int64) claimed));
        Bytes file;
        file.tag ("RF64").le32 (0xffffffff).tag ("WAVE")
            .tag ("ds64").le32 (28).le64 (4 + 36 + 24 + 8 + dataBytes).le64 (claimed).le64 (samples.size()).le32 (0);
        filebytes::pcmFormat (file, 1, (juce::uint32) rate);
        file.tag ("data").le32 (0xffffffff).le16Samples (samples);

        EXPECT_EQ (loadBounded (save ("claims.wav", file.block)), nullptr);
    }
}

namespace
{
/** Bytes this process has read from files and pipes so far. */
juce::int64 bytesReadByThisProcess()
{
    const auto io = juce::File ("/proc/self/io").loadFileAsString();
    return io.fromFirstOccurrenceOf ("rchar:", false, false).getLargeIntValue();
}
} // namespace

TEST_F (LoopFileSafety, AFileThatIsNoAudioFileIsRefusedBeforeItIsCopied)
{
    // Just below the size limit, so only the header can refuse them: a sparse file of zeros and
    // an MP3 (an ID3 tag, then frames), both copied whole before they were looked at.
    constexpr juce::int64 fileBytes = 255 * 1024 * 1024;
    const char* const headers[] = { "", "ID3\x04\x01\x7f\x7f\x7f\x7f\x7f\xff\xfb" };

    for (const auto* header : headers)
    {
        SCOPED_TRACE (juce::String::toHexString (header, (int) std::strlen (header)));
        const auto file = folder.getChildFile ("sparse.wav");
        ASSERT_TRUE (file.deleteFile() && file.create().wasOk());
        ASSERT_TRUE (file.appendData (header, std::strlen (header)));
        ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), fileBytes), 0);

        const auto before = bytesReadByThisProcess();
        EXPECT_EQ (glb::AudioFileGate::open (file, 40.0), nullptr);
        EXPECT_LT (bytesReadByThisProcess() - before, 64 * 1024) << "the body was copied";
    }
}

TEST_F (LoopFileSafety, TheLoadStopsBetweenReadsWhenAsked)
{
    // The 40 s kept of a minute at 8 kHz take ten reads; the load asks before each.
    const auto samples = testsignals::noise (60 * (int) rate, 6, 0.3f);
    juce::WavAudioFormat wav;
    const auto file = writeWith (wav, "long.wav", samples, 16);

    int asked = 0;
    EXPECT_NE (loadLoop (file, 124.0, [&] { ++asked; return false; }), nullptr);
    const auto askedInAll = asked;
    EXPECT_GT (askedInAll, 10);

    for (const auto stopAt : { 1, 2, askedInAll / 2, askedInAll })
    {
        SCOPED_TRACE (stopAt);
        asked = 0;
        EXPECT_EQ (loadLoop (file, 124.0, [&] { return ++asked >= stopAt; }), nullptr);
        EXPECT_EQ (asked, stopAt);
    }
}

//==============================================================================
namespace
{
/** Half a second of noise at 8 kHz in one verbatim FLAC frame: 4000 frames that really decode. */
const std::vector<float>& flacNoise()
{
    static const auto samples = testsignals::noise (4000, 31, 0.3f);
    return samples;
}

juce::MemoryBlock flacWithStreamInfos (std::initializer_list<std::pair<juce::uint32, juce::uint64>> rateAndLength)
{
    Bytes file;
    file.tag ("fLaC");
    size_t index = 0;

    for (const auto& [streamRate, length] : rateAndLength)
        filebytes::flacStreamInfo (file, ++index == rateAndLength.size(), streamRate, 1, 16, length);

    filebytes::flacVerbatimFrame (file, 0, flacNoise());
    return file.block;
}

/** Sets the granule position (the count of frames decoded by its end) of the last page of an Ogg
    file in memory and gives the page its checksum again. */
void claimOggLength (juce::MemoryBlock& block, juce::uint64 frames)
{
    auto* p = static_cast<juce::uint8*> (block.getData());
    size_t last = 0;

    for (size_t pos = 0; pos + 27 <= block.getSize();)
    {
        last = pos;
        size_t pageBytes = 27 + p[pos + 26];
        for (size_t s = 0; s < p[pos + 26]; ++s)
            pageBytes += p[pos + 27 + s];
        pos += pageBytes;
    }

    for (int i = 0; i < 8; ++i)
        p[last + 6 + (size_t) i] = (juce::uint8) (frames >> (8 * i));

    filebytes::refreshOggChecksums (block);
}
} // namespace

TEST_F (LoopFileSafety, AFlacFileIsAsLongAsWhatDecodes)
{
    // The frames are there and decode; nothing in the header says how many.
    const auto unknown = loadBounded (save ("unknown.flac", flacWithStreamInfos ({ { 8000, 0 } })));
    ASSERT_NE (unknown, nullptr);
    EXPECT_EQ (unknown->left.size(), flacNoise().size());
    EXPECT_EQ (unknown->sampleRate, 8000.0);
}

TEST_F (LoopFileSafety, AClaimedLengthBeyondWhatDecodesIsRefusedNeverAllocated)
{
    // Each file holds a few seconds of audio at most and claims 40 s: a loop of the claimed length
    // would be mostly silence, and the claim alone would decide how much memory it takes
    // (40 s at 768 kHz: 245 MB a channel pair, for a file of 8 KB).
    const auto samples = testsignals::noise (4000, 41, 0.3f);
    constexpr juce::uint32 claimedFrames = 320000;   // 40 s at 8 kHz

    Bytes wav;
    wav.tag ("RIFF").le32 (36 + claimedFrames * 2).tag ("WAVE");
    filebytes::pcmFormat (wav, 1, 8000);
    wav.tag ("data").le32 (claimedFrames * 2).le16Samples (samples);

    // AIFF: 8 kHz is 0x400B FA00000000000000 as an 80-bit extended number.
    const juce::uint8 rate8k[] = { 0x40, 0x0b, 0xfa, 0, 0, 0, 0, 0, 0, 0 };
    Bytes aiff;
    aiff.tag ("FORM").be32 (4 + 26 + 16 + claimedFrames * 2).tag ("AIFF")
        .tag ("COMM").be32 (18).be16 (1).be32 (claimedFrames).be16 (16).raw (rate8k, sizeof (rate8k))
        .tag ("SSND").be32 (8 + claimedFrames * 2).be32 (0).be32 (0);
    for (auto s : samples)
        aiff.be16 ((juce::uint16) (juce::int16) juce::roundToInt (s * 32767.0f));

    // Of a stream of one audio page the decoder trims a claim itself; over several it believes it.
    juce::OggVorbisAudioFormat vorbis;
    juce::MemoryBlock ogg;
    ASSERT_TRUE (writeWith (vorbis, "whole.ogg", testsignals::noise (32000, 42, 0.3f), 16).loadFileAsData (ogg));
    claimOggLength (ogg, claimedFrames);

    const std::pair<const char*, juce::File> cases[] = {
        { "WAV data chunk", save ("long.wav", wav.block) },
        { "AIFF sound chunk and frame count", save ("long.aiff", aiff.block) },
        { "FLAC STREAMINFO", save ("long.flac", flacWithStreamInfos ({ { 8000, claimedFrames } })) },
        // The second STREAMINFO restates the first, which leaves the length open: the reader
        // took the second one's word for it.
        { "FLAC second STREAMINFO, 40 s at 768 kHz",
          save ("second.flac", flacWithStreamInfos ({ { 8000, 0 }, { 768000, 30720000 } })) },
        { "Ogg granule position of the last page", save ("long.ogg", ogg) },
    };

    for (const auto& [what, file] : cases)
    {
        const auto loop = loadBounded (file);
        EXPECT_EQ (loop, nullptr) << what << ": " << (loop != nullptr ? loop->left.size() : 0) << " frames";
    }
}
