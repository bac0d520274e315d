#include "files/AudioFileGate.h"
#include "files/LoopLoader.h"
#include "files/VorbisSetupCheck.h"
#include "tests/support/AudioFileBytes.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TestSignals.h"
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

// An Ogg Vorbis file whose setup header is damaged behind valid page checksums must be refused
// before the system decoder sees it: a codebook whose code leaves part of its tree empty makes
// the decoder give up building its tables, decode on with the later books zeroed, and divide
// by a zero dimension in the residue decode (SIGFPE, the host dies).

namespace
{
using Byte = juce::uint8;

juce::MemoryBlock writeOgg (double rate, int channels, int qualityIndex, int frames,
                            const juce::StringPairArray& metadata = {})
{
    juce::OggVorbisAudioFormat format;
    juce::MemoryBlock block;
    auto* stream = new juce::MemoryOutputStream (block, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, rate, (unsigned int) channels, 16, metadata, qualityIndex));
    if (writer == nullptr)
    {
        delete stream;
        ADD_FAILURE() << "no Ogg Vorbis writer";
        return {};
    }

    std::vector<std::vector<float>> samples;
    std::vector<const float*> pointers;
    for (int c = 0; c < channels; ++c)
        samples.push_back (testsignals::noise (frames, (unsigned) (7 + c), 0.3f));
    for (const auto& channel : samples)
        pointers.push_back (channel.data());
    writer->writeFromFloatArrays (pointers.data(), channels, frames);
    writer.reset();
    return block;
}

std::vector<glb::VorbisSetupField> setupFields (const juce::MemoryBlock& block)
{
    std::vector<glb::VorbisSetupField> fields;
    EXPECT_TRUE (glb::checkVorbisHeaders (static_cast<const Byte*> (block.getData()), (juce::int64) block.getSize(), &fields));
    return fields;
}

bool headersPass (const juce::MemoryBlock& block)
{
    return glb::checkVorbisHeaders (static_cast<const Byte*> (block.getData()), (juce::int64) block.getSize());
}

juce::uint32 readPacketBits (const juce::MemoryBlock& block, const std::vector<size_t>& offsets, juce::int64 bitOffset, int bits)
{
    const auto* p = static_cast<const Byte*> (block.getData());
    juce::uint32 value = 0;
    for (int i = 0; i < bits; ++i)
        value |= (juce::uint32) ((p[offsets[(size_t) ((bitOffset + i) >> 3)]] >> ((bitOffset + i) & 7)) & 1) << i;
    return value;
}

/** The file with the first code length of its first plain codebook (neither ordered nor
    sparse, so every entry has its 5-bit length) one bit longer: the code no longer fills its
    tree, and every later field stays where it was. */
juce::MemoryBlock withHoleInFirstCode (const juce::MemoryBlock& original)
{
    const auto fields = setupFields (original);
    const auto offsets = filebytes::oggPacketByteOffsets (original, 2);

    for (size_t i = 0; i + 1 < fields.size(); ++i)
    {
        if (juce::String (fields[i].name) != "codebook ordered" || juce::String (fields[i + 1].name) != "codebook sparse"
            || readPacketBits (original, offsets, fields[i].bitOffset, 1) != 0
            || readPacketBits (original, offsets, fields[i + 1].bitOffset, 1) != 0)
            continue;

        const auto lengthAt = fields[i + 1].bitOffset + 1;
        const auto lengthLessOne = readPacketBits (original, offsets, lengthAt, 5);
        if (lengthLessOne >= 31)
            continue;

        auto damaged = original;
        filebytes::writePacketBits (damaged, offsets, lengthAt, 5, lengthLessOne + 1);
        filebytes::refreshOggChecksums (damaged);
        return damaged;
    }

    ADD_FAILURE() << "no plain codebook";
    return original;
}

/** Decodes the whole file with JUCE's reader alone, in a child process, so a trap kills only
    the child. True when the child decoded to the end and exited normally. */
bool bareDecoderSurvives (const juce::MemoryBlock& block)
{
    const auto child = fork();
    if (child == 0)
    {
        // The child's death is expected; a sanitizer's report of it would only read as a fault.
        const auto devNull = ::open ("/dev/null", O_WRONLY);
        if (devNull >= 0)
            dup2 (devNull, STDERR_FILENO);

        alarm (20);
        juce::OggVorbisAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (block, false), true));
        if (reader != nullptr && reader->lengthInSamples > 0 && reader->lengthInSamples < 10000000)
        {
            juce::AudioBuffer<float> buffer (2, 4096);
            for (juce::int64 start = 0; start < reader->lengthInSamples; start += 4096)
                reader->read (&buffer, 0, 4096, start, true, true);
        }
        _exit (0);
    }

    int status = 0;
    waitpid (child, &status, 0);
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

juce::File writeToHome (const juce::MemoryBlock& block, const char* name)
{
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (name);
    EXPECT_TRUE (file.replaceWithData (block.getData(), block.getSize()));
    return file;
}
} // namespace

TEST (OggVorbisHeader, CodeWithAHoleBehindValidChecksumsIsRefused)
{
    const auto original = writeOgg (44100.0, 2, 0, 26000);
    const auto crafted = withHoleInFirstCode (original);

    // The pages are whole and their checksums right, so only the setup header can refuse it;
    // and the bare decoder really dies on it.
    ASSERT_NE (crafted, original);
    ASSERT_FALSE (bareDecoderSurvives (crafted));

    EXPECT_FALSE (headersPass (crafted));
    EXPECT_EQ (glb::AudioFileGate::open (writeToHome (crafted, "hole.ogg"), 40.0), nullptr);
    EXPECT_EQ (loadLoop (writeToHome (crafted, "hole.ogg"), 124.0), nullptr);
}

namespace
{
struct OggCase
{
    double rate;
    int channels;
    int qualityIndex;
};

using testSupport::operator<<;

class OrdinaryOgg : public ::testing::TestWithParam<OggCase> {};
} // namespace

TEST_P (OrdinaryOgg, PassesTheHeaderCheckAndLoads)
{
    const auto& c = GetParam();
    const auto frames = (int) (c.rate * 1.5);
    const auto block = writeOgg (c.rate, c.channels, c.qualityIndex, frames);

    EXPECT_TRUE (headersPass (block));

    const auto loop = loadLoop (writeToHome (block, "ordinary.ogg"), 124.0);
    ASSERT_NE (loop, nullptr);
    EXPECT_EQ (loop->sampleRate, c.rate);
    EXPECT_GE ((int) loop->left.size(), frames - 64);
}

INSTANTIATE_TEST_SUITE_P (Files, OrdinaryOgg, ::testing::Values (
    OggCase { 44100.0, 1, 0 }, OggCase { 44100.0, 2, 0 }, OggCase { 44100.0, 2, 4 },
    OggCase { 48000.0, 1, 6 }, OggCase { 48000.0, 2, 10 }, OggCase { 96000.0, 2, 2 },
    OggCase { 96000.0, 1, 8 }, OggCase { 22050.0, 2, 3 }));

TEST (OggVorbisHeader, LongCommentHeaderStillLoads)
{
    // Tags may carry cover art of megabytes; only the setup header's size is bounded.
    juce::StringPairArray metadata;
    metadata.set (juce::OggVorbisAudioFormat::id3comment, juce::String::repeatedString ("x", 6 << 20));
    const auto block = writeOgg (44100.0, 2, 4, 66150, metadata);
    ASSERT_GT (block.getSize(), (size_t) (6 << 20));

    EXPECT_TRUE (headersPass (block));
    EXPECT_NE (loadLoop (writeToHome (block, "tagged.ogg"), 124.0), nullptr);
}

// The search that found the trap, kept to be run by hand (--gtest_also_run_disabled_tests;
// about 20 s): every setup field of three ordinary files set to extremes and neighbours of its
// value, and bits flipped in every header and in audio packets, each decoded by the bare
// decoder in a child process. No damage that kills the decoder may pass the header check.
TEST (OggVorbisHeader, DISABLED_NoDamageThatKillsTheDecoderPassesTheCheck)
{
    const std::tuple<double, int, int> files[] = { { 44100.0, 2, 0 }, { 48000.0, 1, 5 }, { 96000.0, 2, 10 } };
    juce::Random random (4711);

    const auto expectCaught = [] (const juce::MemoryBlock& damaged, const juce::String& what)
    {
        if (headersPass (damaged) && ! bareDecoderSurvives (damaged))
            ADD_FAILURE() << what << " kills the decoder but passes the check";
    };

    for (const auto& [rate, channels, quality] : files)
    {
        const auto original = writeOgg (rate, channels, quality, 26000);
        const auto fields = setupFields (original);
        const auto setup = filebytes::oggPacketByteOffsets (original, 2);

        for (const auto& field : fields)
        {
            const auto all = field.bits >= 32 ? 0xffffffffu : (1u << field.bits) - 1;
            const auto current = readPacketBits (original, setup, field.bitOffset, field.bits);
            for (auto value : { 0u, 1u, all, all - 1, current + 1, current - 1, (juce::uint32) random.nextInt() })
            {
                auto damaged = original;
                filebytes::writePacketBits (damaged, setup, field.bitOffset, field.bits, value & all);
                filebytes::refreshOggChecksums (damaged);
                expectCaught (damaged, juce::String (field.name) + " at bit " + juce::String (field.bitOffset)
                                           + " = " + juce::String ((juce::int64) (value & all)));
            }
        }

        for (int packet : { 0, 2, 3, 5 })
        {
            const auto offsets = filebytes::oggPacketByteOffsets (original, packet);
            const auto first = packet == 0 ? 11 : 0;   // past the identification's magic and version
            for (int n = 0; n < 500; ++n)
            {
                auto damaged = original;
                auto* p = static_cast<Byte*> (damaged.getData());
                for (int k = 1 + random.nextInt (3); --k >= 0;)
                    p[offsets[(size_t) (first + random.nextInt ((int) offsets.size() - first))]] ^= (Byte) (1 << random.nextInt (8));
                filebytes::refreshOggChecksums (damaged);
                expectCaught (damaged, "flips in packet " + juce::String (packet) + ", case " + juce::String (n));
            }
        }
    }
}
