#include "files/LoopLoader.h"
#include "files/VorbisSetupCheck.h"
#include "tests/support/AudioFileBytes.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TestSignals.h"
#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>

// Small valid files of every format the loader reads, damaged from a fixed seed: bits flipped,
// header bytes and length fields overwritten, the file cut anywhere. No load may hang or
// crash, and whatever loads must be finite and in range. Ogg files are also damaged inside
// their Vorbis headers with the page checksums made right again, so the damage gets past the
// page check to the header walk and the decoder.

namespace
{
constexpr double rate = 8000.0;
constexpr int frames = 4800;             // 0.6 s, so many damaged files still load
constexpr int mutationsPerFile = 250;
constexpr int oggHeaderMutations = 400;
constexpr double wholeRunSeconds = 60.0; // a hang, not a slow run, would pass this

/** What a loaded loop may hold at most: the loudest sample the loader lets in, times the most
    it raises a quiet loop. */
constexpr float loudestLoopSample = glb::largestAudioSample * 4.0f;

juce::MemoryBlock writeWithJuce (juce::AudioFormat& format, int channels, int bits)
{
    juce::MemoryBlock block;
    auto* stream = new juce::MemoryOutputStream (block, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, rate, (unsigned int) channels, bits, {}, 0));
    if (writer == nullptr)
    {
        delete stream;
        ADD_FAILURE() << "no writer for " << format.getFormatName();
        return {};
    }

    std::vector<std::vector<float>> samples;
    std::vector<const float*> pointers;
    for (int c = 0; c < channels; ++c)
        samples.push_back (testsignals::noise (frames, (unsigned) (40 + c), 0.3f));
    for (const auto& channel : samples)
        pointers.push_back (channel.data());
    writer->writeFromFloatArrays (pointers.data(), channels, frames);
    writer.reset();
    return block;
}

/** Where the chunk length words of a RIFF or AIFF file lie, and in which byte order. */
struct LengthField
{
    int offset;
    bool bigEndian;
};

std::vector<LengthField> chunkLengthFields (const juce::MemoryBlock& block)
{
    const auto* p = static_cast<const juce::uint8*> (block.getData());
    const auto size = (int) block.getSize();
    const auto riff = size >= 12 && std::memcmp (p, "RIFF", 4) == 0;
    const auto form = size >= 12 && std::memcmp (p, "FORM", 4) == 0;

    std::vector<LengthField> fields;
    if (! riff && ! form)
        return fields;

    fields.push_back ({ 4, form });
    for (int pos = 12; pos + 8 <= size;)
    {
        fields.push_back ({ pos + 4, form });
        const auto length = (int) (form ? juce::ByteOrder::bigEndianInt (p + pos + 4)
                                        : juce::ByteOrder::littleEndianInt (p + pos + 4));
        pos += 8 + length + (length & 1);
    }
    return fields;
}

juce::MemoryBlock mutate (const juce::MemoryBlock& original, const std::vector<LengthField>& lengthFields,
                          juce::Random& random)
{
    juce::MemoryBlock block (original);
    auto* p = static_cast<juce::uint8*> (block.getData());
    const auto size = (int) block.getSize();
    const auto headerBytes = juce::jmin (size, 160);

    static const juce::uint32 lengths[] = { 0xffffffffu, 0x7fffffffu, 0x80000000u, 0xfffffff0u, 0, 1, 5761 };

    switch (random.nextInt (6))
    {
        case 0:   // a few bits anywhere
            for (int n = 1 + random.nextInt (4); --n >= 0;)
                p[random.nextInt (size)] ^= (juce::uint8) (1 << random.nextInt (8));
            break;

        case 1:   // a few header bytes anything
            for (int n = 1 + random.nextInt (4); --n >= 0;)
                p[random.nextInt (headerBytes)] = (juce::uint8) random.nextInt (256);
            break;

        case 2:   // cut anywhere
            block.setSize ((size_t) random.nextInt (size));
            break;

        case 3:   // cut in the trailing metadata
            block.setSize ((size_t) (size - 1 - random.nextInt (juce::jmin (size - 1, 64))));
            break;

        case 4:   // a length-like word in a chunk's length field, or where a header's fields lie
        {
            auto field = LengthField { random.nextInt (juce::jmax (1, headerBytes - 4)), random.nextBool() };
            if (! lengthFields.empty() && random.nextInt (4) != 0)
                field = lengthFields[(size_t) random.nextInt ((int) lengthFields.size())];

            const auto value = random.nextBool() ? lengths[random.nextInt (juce::numElementsInArray (lengths))]
                                                 : (juce::uint32) random.nextInt();
            for (int i = 0; i < 4; ++i)
                p[field.offset + i] = (juce::uint8) (value >> (field.bigEndian ? 24 - 8 * i : 8 * i));
            break;
        }

        default:  // bits flipped and the end cut off
            p[random.nextInt (size)] ^= (juce::uint8) (1 << random.nextInt (8));
            block.setSize ((size_t) (size - random.nextInt (juce::jmax (1, size / 4))));
            break;
    }

    return block;
}

/** Damage inside the Vorbis headers of an Ogg file, in place, the page checksums made right
    again afterwards. */
juce::MemoryBlock mutateVorbisHeaders (const juce::MemoryBlock& original, const std::vector<glb::VorbisSetupField>& fields,
                                       const std::vector<size_t>& identification, const std::vector<size_t>& setup,
                                       juce::Random& random)
{
    juce::MemoryBlock block (original);
    auto* p = static_cast<juce::uint8*> (block.getData());

    switch (random.nextInt (4))
    {
        case 0:   // a few setup fields anything, often an extreme
            for (int n = 1 + random.nextInt (3); --n >= 0;)
            {
                const auto& field = fields[(size_t) random.nextInt ((int) fields.size())];
                const auto all = field.bits >= 32 ? 0xffffffffu : (1u << field.bits) - 1;
                const juce::uint32 picks[] = { 0, 1, all, all - 1, (juce::uint32) random.nextInt() };
                filebytes::writePacketBits (block, setup, field.bitOffset, field.bits, picks[random.nextInt (5)] & all);
            }
            break;

        case 1:   // a few bits of the setup header; most of it is code lengths
            for (int n = 1 + random.nextInt (4); --n >= 0;)
                p[setup[(size_t) random.nextInt ((int) setup.size())]] ^= (juce::uint8) (1 << random.nextInt (8));
            break;

        case 2:   // a run of setup bytes anything
        {
            const auto start = random.nextInt ((int) setup.size());
            for (int i = start; i < juce::jmin ((int) setup.size(), start + 1 + random.nextInt (8)); ++i)
                p[setup[(size_t) i]] = (juce::uint8) random.nextInt (256);
            break;
        }

        default:  // the identification header: channels, rate, block sizes
            p[identification[(size_t) (11 + random.nextInt ((int) identification.size() - 11))]] ^= (juce::uint8) (1 << random.nextInt (8));
            break;
    }

    filebytes::refreshOggChecksums (block);
    return block;
}

struct Sample
{
    const char* name;
    const char* extension;
    std::function<juce::MemoryBlock()> make;
};

/** Loads `count` damaged copies, each written to `file` in turn, on a thread of its own: fails
    when the whole run does not end in time (a hang) or a loaded loop is empty, uneven or out
    of range. */
void expectDamagedLoadsStayInRange (const juce::File& file, int count,
                                    const std::function<juce::MemoryBlock (juce::Random&)>& damage,
                                    juce::int64 seed)
{
    struct Outcome
    {
        int loaded = 0;
        int badLoops = 0;
        juce::String firstBad;
    };

    auto progress = std::make_shared<std::atomic<int>> (0);
    const auto outcome = filebytes::finishesWithin<Outcome> (wholeRunSeconds, [=]
    {
        Outcome o;
        juce::Random random (seed);

        for (int i = 0; i < count; ++i)
        {
            *progress = i;
            const auto damaged = damage (random);
            file.replaceWithData (damaged.getData(), damaged.getSize());

            const auto loop = loadLoop (file, 124.0);
            if (loop == nullptr)
                continue;

            ++o.loaded;
            auto good = ! loop->left.empty() && loop->left.size() == loop->right.size();
            for (size_t k = 0; good && k < loop->left.size(); ++k)
                good = std::abs (loop->left[k]) <= loudestLoopSample && std::abs (loop->right[k]) <= loudestLoopSample;

            if (! good && o.badLoops++ == 0)
                o.firstBad = "damage " + juce::String (i);
        }
        return o;
    });

    ASSERT_TRUE (outcome.has_value()) << "hung at damage " << progress->load();
    EXPECT_EQ (outcome->badLoops, 0) << outcome->firstBad;
}

using testSupport::operator<<;

class LoopLoaderFuzz : public ::testing::TestWithParam<Sample> {};
} // namespace

TEST_P (LoopLoaderFuzz, DamagedFilesNeverHangCrashOrLoadOutOfRange)
{
    const auto& sample = GetParam();
    const auto original = sample.make();
    ASSERT_GT (original.getSize(), 0u);

    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                            .getNonexistentChildFile ("glimbo-fuzz", "", false);
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto file = folder.getChildFile (juce::String ("loop") + sample.extension);

    // The undamaged file loads, so the damage is what the loader meets.
    ASSERT_TRUE (file.replaceWithData (original.getData(), original.getSize()));
    ASSERT_NE (loadLoop (file, 124.0), nullptr);

    const auto lengthFields = chunkLengthFields (original);
    expectDamagedLoadsStayInRange (file, mutationsPerFile,
                                   [=] (juce::Random& random) { return mutate (original, lengthFields, random); },
                                   juce::String (sample.name).hashCode64());
    folder.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (Formats, LoopLoaderFuzz, ::testing::Values (
    Sample { "wav16Mono", ".wav", [] { juce::WavAudioFormat f; return writeWithJuce (f, 1, 16); } },
    Sample { "wav32FloatStereo", ".wav", [] { juce::WavAudioFormat f; return writeWithJuce (f, 2, 32); } },
    Sample { "wavWithCueLabels", ".wav", [] { return filebytes::wavWithCueLabels (frames).block; } },
    Sample { "aiff24Stereo", ".aiff", [] { juce::AiffAudioFormat f; return writeWithJuce (f, 2, 24); } },
    Sample { "flac16Stereo", ".flac", [] { juce::FlacAudioFormat f; return writeWithJuce (f, 2, 16); } },
    Sample { "oggStereo", ".ogg", [] { juce::OggVorbisAudioFormat f; return writeWithJuce (f, 2, 16); } }),
    [] (const auto& testInfo) { return testSupport::caseName (testInfo.param.name, testInfo.index); });

TEST (LoopLoaderOggFuzz, HeaderDamageBehindValidChecksumsNeverCrashesOrHangs)
{
    juce::OggVorbisAudioFormat format;
    const auto original = writeWithJuce (format, 2, 16);

    std::vector<glb::VorbisSetupField> fields;
    ASSERT_TRUE (glb::checkVorbisHeaders (static_cast<const juce::uint8*> (original.getData()),
                                          (juce::int64) original.getSize(), &fields));
    const auto identification = filebytes::oggPacketByteOffsets (original, 0);
    const auto setup = filebytes::oggPacketByteOffsets (original, 2);
    ASSERT_EQ (identification.size(), 30u);
    ASSERT_FALSE (fields.empty());

    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                            .getNonexistentChildFile ("glimbo-ogg-fuzz", "", false);
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto file = folder.getChildFile ("loop.ogg");

    expectDamagedLoadsStayInRange (file, oggHeaderMutations,
                                   [=] (juce::Random& random)
                                   { return mutateVorbisHeaders (original, fields, identification, setup, random); },
                                   20261214);
    folder.deleteRecursively();
}
