#include "files/AudioFileGate.h"
#include "files/LoopLoader.h"
#include "tests/support/AudioFileBytes.h"
#include "tests/support/TestSignals.h"
#include <gtest/gtest.h>
#include <vector>

// Metadata chunks of AIFF and WAV files that JUCE's readers parse with the chunk's own counts
// and lengths taken on their word. Each damaged chunk sits in an otherwise sound file, beside
// the same file with the chunk as it should be, which must still open.

using filebytes::Bytes;

namespace
{
constexpr juce::uint32 rate = 8000;
constexpr int frames = 400;
/** Far beyond what an open of these small files takes; a hang never ends. */
constexpr double hangSeconds = 5.0;

Bytes& appendChunk (Bytes& file, const char* tag, const Bytes& body, bool bigEndian)
{
    const auto size = (juce::uint32) body.block.getSize();
    file.tag (tag);
    if (bigEndian)
        file.be32 (size);
    else
        file.le32 (size);
    file.raw (body.block.getData(), size);
    return (size & 1) != 0 ? file.zeros (1) : file;
}

struct Chunk
{
    const char* tag;
    Bytes body;
};

/** Mono 16-bit noise at 8 kHz: COMM, the chunks beforeSound, SSND, then the given chunks. With
    a compression (the bytes after COMM's first 18), an AIFC file with its version chunk first. */
juce::MemoryBlock aiffWith (const std::vector<Chunk>& chunks, const Bytes& compression = {},
                            const std::vector<Chunk>& beforeSound = {})
{
    const auto aifc = compression.block.getSize() > 0;

    Bytes common;
    // 8000 Hz as an 80-bit extended float.
    common.be16 (1).be32 ((juce::uint32) frames).be16 (16).be16 (0x400b).be32 (0xfa000000).be32 (0);
    common.raw (compression.block.getData(), compression.block.getSize());

    Bytes sound;
    sound.be32 (0).be32 (0);
    for (auto s : testsignals::noise (frames, 7, 0.3f))
        sound.be16 ((juce::uint16) (juce::int16) juce::roundToInt (s * 32767.0f));

    Bytes body;
    body.tag (aifc ? "AIFC" : "AIFF");
    if (aifc)
        appendChunk (body, "FVER", Bytes().be32 (0xa2805140), true);
    appendChunk (body, "COMM", common, true);
    for (const auto& chunk : beforeSound)
        appendChunk (body, chunk.tag, chunk.body, true);
    appendChunk (body, "SSND", sound, true);
    for (const auto& chunk : chunks)
        appendChunk (body, chunk.tag, chunk.body, true);

    Bytes file;
    file.tag ("FORM").be32 ((juce::uint32) body.block.getSize()).raw (body.block.getData(), body.block.getSize());
    return file.block;
}

const auto notCompressed = Bytes().tag ("NONE").raw ("\x0enot compressed\0", 16);

/** The same as a WAV, the given chunks after the data. */
juce::MemoryBlock wavWith (const std::vector<Chunk>& chunks)
{
    Bytes body;
    body.tag ("WAVE");
    filebytes::pcmFormat (body, 1, rate);
    body.tag ("data").le32 ((juce::uint32) frames * 2).le16Samples (testsignals::noise (frames, 7, 0.3f));
    for (const auto& chunk : chunks)
        appendChunk (body, chunk.tag, chunk.body, false);

    Bytes file;
    file.tag ("RIFF").le32 ((juce::uint32) body.block.getSize()).raw (body.block.getData(), body.block.getSize());
    return file.block;
}

Bytes text (const char* characters, size_t count) { return Bytes().raw (characters, count); }

/** A category chunk: four bytes the reader skips, then tags in slots of 50 bytes. */
Bytes categories (std::initializer_list<const char*> tags, size_t slots)
{
    std::vector<char> bytes (4 + slots * 50, 0);
    size_t slot = 0;
    for (const auto* tag : tags)
        std::memcpy (bytes.data() + 4 + 50 * slot++, tag, std::strlen (tag));
    return Bytes().raw (bytes.data(), bytes.size());
}

struct Case
{
    const char* what;
    juce::MemoryBlock bytes;
};

class AudioFileChunks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                     .getNonexistentChildFile ("glimbo-chunks", "", false);
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }

    void TearDown() override { folder.deleteRecursively(); }

    /** Whether the gate lets the file through; fails the test when the open does not end in time. */
    bool opens (const Case& c)
    {
        const auto file = folder.getChildFile ("chunk");
        EXPECT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto opened = filebytes::finishesWithin<bool> (hangSeconds, [file]
                                                             { return glb::AudioFileGate::open (file, 1.0) != nullptr; });
        if (! opened.has_value())
        {
            ADD_FAILURE() << c.what << ": the open did not finish within " << hangSeconds << " s";
            return false;
        }
        return *opened;
    }

    juce::File folder;
};
} // namespace

//==============================================================================
TEST_F (AudioFileChunks, ACategoryTagRunningToTheChunksEndIsRefused)
{
    // The reader copies the 251 bytes after the chunk's first four and scans them for tags of
    // an upper-case letter and two lower-case ones, in slots of 50 bytes. A tag whose first
    // letter is the last byte made it read one byte past its copy, on the heap.
    auto tags = categories ({ "Drums" }, 6).block;
    tags.setSize (4 + 251);
    static_cast<char*> (tags.getData())[4 + 250] = 'L';
    const Chunk category { "cate", Bytes { tags } };

    EXPECT_FALSE (opens ({ "tag at the end", aiffWith ({ category }) }));
    EXPECT_FALSE (opens ({ "tag at the end, AIFC", aiffWith ({ category }, notCompressed) }));

    // Two letters of a tag at the end: the reader looked at the third.
    tags.setSize (4 + 252);
    static_cast<char*> (tags.getData())[4 + 251] = 'o';
    EXPECT_FALSE (opens ({ "two letters at the end", aiffWith ({ { "cate", Bytes { tags } } }) }));

    EXPECT_TRUE (opens ({ "whole tags", aiffWith ({ { "cate", categories ({ "Drums", "Techno", "Electronic/Dance" }, 3) } }) }));
}

TEST_F (AudioFileChunks, AiffChunksWhoseContentsOverrunThemAreRefused)
{
    const auto marker = [] (juce::uint16 id, juce::uint8 textBytes) { return Bytes().be16 (id).be32 (100).raw (&textBytes, 1); };
    const auto comment = [] (juce::uint16 textBytes) { return Bytes().be32 (0).be16 (1).be16 (textBytes); };

    const Case damaged[] = {
        { "a category chunk shorter than the four bytes skipped", aiffWith ({ { "cate", text ("Dr", 2) } }) },
        { "three markers counted, one there", aiffWith ({ { "MARK", Bytes().be16 (3).raw (marker (1, 4).raw ("cue1\0", 5).block.getData(), 12) } }) },
        // Found by fuzzing: the reader read 62513 markers past the chunk's end, and took seconds
        // to file them all away.
        { "62513 markers counted in 170 bytes", aiffWith ({ { "MARK", Bytes().be16 (0xf431).zeros (168) } }) },
        { "a marker name past the chunk", aiffWith ({ { "MARK", Bytes().be16 (1).raw (marker (1, 200).raw ("cue1\0", 5).block.getData(), 12) } }) },
        { "two comments counted, one there", aiffWith ({ { "COMT", Bytes().be16 (2).raw (comment (4).raw ("note", 4).block.getData(), 12) } }) },
        { "a comment text past the chunk", aiffWith ({ { "COMT", Bytes().be16 (1).raw (comment (300).raw ("note", 4).block.getData(), 12) } }) },
        { "an instrument chunk of 6 bytes", aiffWith ({ { "INST", Bytes().zeros (6) } }) },
        { "a beat chunk of 20 bytes", aiffWith ({ { "basc", Bytes().be32 (1).be32 (8).zeros (12) } }) },
        { "a version chunk of 2 bytes", aiffWith ({ { "FVER", Bytes().be16 (0) } }) },
        // COMM of 20 bytes: the reader took the next chunk's name for the rest of its compression type.
        { "a compression type cut short", aiffWith ({}, text ("NO", 2), { { "NEXT", Bytes().zeros (4) } }) },
    };

    for (const auto& c : damaged)
        EXPECT_FALSE (opens (c)) << c.what;

    const Case sound[] = {
        { "one marker", aiffWith ({ { "MARK", Bytes().be16 (1).raw (marker (1, 4).raw ("cue1\0", 5).block.getData(), 12) } }) },
        { "one comment", aiffWith ({ { "COMT", Bytes().be16 (1).raw (comment (4).raw ("note", 4).block.getData(), 12) } }) },
        { "an instrument chunk", aiffWith ({ { "INST", Bytes().zeros (20) } }) },
        { "a beat chunk", aiffWith ({ { "basc", Bytes().be32 (1).be32 (8).zeros (76) } }) },
        { "AIFC", aiffWith ({}, notCompressed) },
    };

    for (const auto& c : sound)
        EXPECT_TRUE (opens (c)) << c.what;
}

TEST_F (AudioFileChunks, WavChunksWhoseContentsOverrunThemAreRefused)
{
    const auto loop = Bytes().le32 (1).le32 (0).le32 (0).le32 (399).le32 (0).le32 (0);
    const auto sampler = [&] (juce::uint32 loopsCounted)
    {
        return Bytes().zeros (28).le32 (loopsCounted).le32 (0).raw (loop.block.getData(), loop.block.getSize());
    };
    const auto cuePoint = Bytes().le32 (1).le32 (0).tag ("data").le32 (0).le32 (0).le32 (100);
    const auto cues = [&] (juce::uint32 counted) { return Bytes().le32 (counted).raw (cuePoint.block.getData(), 24); };

    Bytes endlessLabels;
    endlessLabels.tag ("adtl");
    for (int i = 0; i < 100; ++i)
        endlessLabels.tag ("labl").le32 (0xffffffff);

    const Case damaged[] = {
        { "a sampler chunk counting 3 loops, holding 1", wavWith ({ { "smpl", sampler (3) } }) },
        { "a sampler chunk of 20 bytes", wavWith ({ { "smpl", Bytes().zeros (20) } }) },
        { "a cue chunk counting 2 points, holding 1", wavWith ({ { "cue ", cues (2) } }) },
        { "an instrument chunk of 4 bytes", wavWith ({ { "inst", Bytes().zeros (4) } }) },
        { "an acid chunk of 12 bytes", wavWith ({ { "acid", Bytes().zeros (12) } }) },
        { "a broadcast chunk of 100 bytes", wavWith ({ { "bext", Bytes().zeros (100) } }) },
        { "a list of 2 bytes", wavWith ({ { "LIST", text ("ad", 2) } }) },
        { "a label past its list", wavWith ({ { "LIST", Bytes().tag ("adtl").tag ("labl").le32 (40).le32 (1).raw ("intro", 6) } }) },
        { "a label shorter than its cue number", wavWith ({ { "LIST", Bytes().tag ("adtl").tag ("labl").le32 (2).raw ("ab", 2) } }) },
        { "a region shorter than its fields", wavWith ({ { "LIST", Bytes().tag ("adtl").tag ("ltxt").le32 (8).zeros (8) } }) },
        { "labels that make the reader copy the rest of the file", wavWith ({ { "LIST", endlessLabels } }) },
        { "an info item past its list", wavWith ({ { "LIST", Bytes().tag ("INFO").tag ("INAM").le32 (30).raw ("loop\0\0", 6) } }) },
    };

    for (const auto& c : damaged)
        EXPECT_FALSE (opens (c)) << c.what;

    const Case sound[] = {
        { "a sampler chunk with its loop", wavWith ({ { "smpl", sampler (1) } }) },
        { "a cue chunk", wavWith ({ { "cue ", cues (1) } }) },
        { "an instrument chunk", wavWith ({ { "inst", Bytes().zeros (7) } }) },
        { "an acid chunk", wavWith ({ { "acid", Bytes().zeros (24) } }) },
        { "a broadcast chunk", wavWith ({ { "bext", Bytes().zeros (602).raw ("A=PCM", 5) } }) },
        { "labels and a region", wavWith ({ { "LIST", Bytes().tag ("adtl").tag ("labl").le32 (10).le32 (1).raw ("intro", 6)
                                                          .tag ("ltxt").le32 (20).le32 (1).le32 (100).tag ("rgn ").zeros (8) } }) },
        { "info items of odd length", wavWith ({ { "LIST", Bytes().tag ("INFO").tag ("INAM").le32 (5).raw ("loop\0\0", 6)
                                                              .tag ("ISFT").le32 (7).raw ("GLIMBO\0\0", 8) } }) },
    };

    for (const auto& c : sound)
        EXPECT_TRUE (opens (c)) << c.what;
}

TEST_F (AudioFileChunks, NestedXmlInAWavIsNeverParsed)
{
    // The reader parsed a WAV's iXML and axml chunks with an XML parser that recurses once per
    // level of nesting: 200000 nested elements (600 KB) overflowed the loading thread's stack.
    Bytes nested;
    for (int i = 0; i < 200000; ++i)
        nested.raw ("<a>", 3);

    for (const auto* tag : { "iXML", "axml" })
        EXPECT_TRUE (opens ({ tag, wavWith ({ { tag, nested } }) })) << tag;

    const char document[] = "<BWFXML><NOTE>kick</NOTE></BWFXML>";
    EXPECT_TRUE (opens ({ "a small document", wavWith ({ { "iXML", text (document, sizeof (document) - 1) } }) }));
    EXPECT_TRUE (opens ({ "an empty chunk", wavWith ({ { "iXML", Bytes() } }) }));
}
