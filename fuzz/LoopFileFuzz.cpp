// Bytes as a loop file: through the same gate, decoder and analysis a loop load takes.
#include "files/LoopLoader.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
constexpr double seedRate = 8000.0;
constexpr int seedFrames = 3400;    // a little over the 0.4 s a loop needs at least

juce::File& scratchFile()
{
    static juce::File file;
    return file;
}

/** A tone with a little noise, so the lossless encoders have something to predict. */
std::vector<float> seedSignal (int channel)
{
    juce::Random random (17 + channel);
    std::vector<float> samples ((size_t) seedFrames);

    for (int i = 0; i < seedFrames; ++i)
        samples[(size_t) i] = 0.4f * std::sin (0.07f * (float) i * (float) (channel + 1))
                            + 0.02f * (random.nextFloat() - 0.5f);
    return samples;
}

juce::MemoryBlock encode (juce::AudioFormat& format, int channels, int bits)
{
    juce::MemoryBlock block;
    auto* stream = new juce::MemoryOutputStream (block, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, seedRate, (unsigned int) channels,
                                                                             bits, {}, 0));
    if (writer == nullptr)
    {
        delete stream;
        return {};
    }

    const auto left = seedSignal (0), right = seedSignal (1);
    const float* data[] = { left.data(), right.data() };
    writer->writeFromFloatArrays (data, channels, seedFrames);
    writer.reset();
    return block;
}

//==============================================================================
juce::MemoryBlock bytesOf (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (auto v : values)
        block.append (&v, 1);
    return block;
}

struct Chunk
{
    const char* tag;
    juce::MemoryBlock body;
};

/** Appends a chunk with its length in the file's byte order and its pad byte. */
void appendChunk (juce::MemoryOutputStream& out, const Chunk& chunk, bool bigEndian)
{
    const auto size = (int) chunk.body.getSize();
    out.write (chunk.tag, 4);
    if (bigEndian)
        out.writeIntBigEndian (size);
    else
        out.writeInt (size);
    out << chunk.body;
    if ((size & 1) != 0)
        out.writeByte (0);
}

/** Metadata chunks of every kind JUCE's AIFF reader parses, each as a sample editor or a loop
    library writes it: two markers, a comment on one, an instrument, Apple Loops beat and
    category chunks. */
std::vector<Chunk> aiffMetadata()
{
    juce::MemoryOutputStream markers;
    markers.writeShortBigEndian (2);
    markers.writeShortBigEndian (1);
    markers.writeIntBigEndian (0);
    markers.writeByte (5);
    markers.write ("start", 5);               // odd text: no pad byte
    markers.writeShortBigEndian (2);
    markers.writeIntBigEndian (1700);
    markers.writeByte (4);
    markers.write ("half\0", 5);              // even text and its pad byte

    juce::MemoryOutputStream comments;
    comments.writeShortBigEndian (1);
    comments.writeIntBigEndian (0);
    comments.writeShortBigEndian (2);
    comments.writeShortBigEndian (5);
    comments.write ("kick!\0", 6);

    juce::MemoryOutputStream beat;
    beat.writeIntBigEndian (1);
    beat.writeIntBigEndian (8);
    beat.writeShortBigEndian (48);
    beat.writeShortBigEndian (2);
    beat.writeShortBigEndian (4);
    beat.writeShortBigEndian (4);
    beat.writeShortBigEndian (1);
    beat.writeRepeatedByte (0, 66);

    // Four bytes the reader skips, then tags in slots of 50 bytes, a genre taking 118.
    juce::MemoryBlock categories (4 + 50 + 118 + 50, true);
    auto* tags = static_cast<char*> (categories.getData()) + 4;
    std::memcpy (tags, "Drums", 5);
    std::memcpy (tags + 50, "Electronic/Dance", 16);
    std::memcpy (tags + 168, "Dry", 3);

    return { { "MARK", markers.getMemoryBlock() },
             { "COMT", comments.getMemoryBlock() },
             { "INST", bytesOf ({ 60, 0, 0, 127, 1, 127, 0, 0, 0, 1, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0 }) },
             { "basc", beat.getMemoryBlock() },
             { "cate", categories } };
}

/** Mono 16-bit AIFF or AIFC (with its version chunk and compression name) of the seed signal,
    followed by the metadata chunks. */
juce::MemoryBlock aiffWithMetadata (bool aifc)
{
    juce::MemoryOutputStream common;
    common.writeShortBigEndian (1);
    common.writeIntBigEndian (seedFrames);
    common.writeShortBigEndian (16);
    common << bytesOf ({ 0x40, 0x0b, 0xfa, 0, 0, 0, 0, 0, 0, 0 });   // 8000 Hz, 80-bit extended
    if (aifc)
    {
        common.write ("NONE", 4);
        common.writeByte (14);
        common.write ("not compressed\0", 15);
    }

    juce::MemoryOutputStream sound;
    sound.writeIntBigEndian (0);
    sound.writeIntBigEndian (0);
    for (auto s : seedSignal (0))
        sound.writeShortBigEndian ((short) juce::roundToInt (s * 32767.0f));

    juce::MemoryOutputStream body;
    body.write (aifc ? "AIFC" : "AIFF", 4);
    if (aifc)
        appendChunk (body, { "FVER", bytesOf ({ 0xa2, 0x80, 0x51, 0x40 }) }, true);
    appendChunk (body, { "COMM", common.getMemoryBlock() }, true);
    appendChunk (body, { "SSND", sound.getMemoryBlock() }, true);
    for (const auto& chunk : aiffMetadata())
        appendChunk (body, chunk, true);

    juce::MemoryOutputStream file;
    file.write ("FORM", 4);
    file.writeIntBigEndian ((int) body.getDataSize());
    file << body.getMemoryBlock();
    return file.getMemoryBlock();
}

/** A WAV written by JUCE with metadata chunks of every kind its reader parses after the data:
    sampler loop, instrument, cue points, acid, broadcast, and lists of info and labels. */
juce::MemoryBlock wavWithMetadata()
{
    juce::WavAudioFormat wav;
    auto file = encode (wav, 1, 16);
    if (file.getSize() < 12)
        return {};

    juce::MemoryOutputStream sampler;
    for (int v : { 0, 0, 125000, 60, 0, 0, 0, 1, 0, /* loop */ 1, 0, 100, 3000, 0, 0 })
        sampler.writeInt (v);

    juce::MemoryOutputStream cues;
    cues.writeInt (2);
    for (int id = 1; id <= 2; ++id)
    {
        cues.writeInt (id);
        cues.writeInt (id);
        cues.write ("data", 4);
        cues.writeInt (0);
        cues.writeInt (0);
        cues.writeInt (id * 1000);
    }

    juce::MemoryOutputStream acid;
    for (int v : { 2, 60, 0, 8, 0x00040004 })
        acid.writeInt (v);
    acid.writeFloat (124.0f);

    juce::MemoryOutputStream broadcast;
    broadcast.write ("seed", 4);
    broadcast.writeRepeatedByte (0, 598);
    broadcast.write ("A=PCM,F=8000\r\n", 14);

    juce::MemoryOutputStream info;
    info.write ("INFO", 4);
    info.write ("INAM", 4);
    info.writeInt (5);
    info.write ("loop\0\0", 6);
    info.write ("ISFT", 4);
    info.writeInt (8);
    info.write ("GLIMBO\0\0", 8);

    juce::MemoryOutputStream labels;
    labels.write ("adtl", 4);
    labels.write ("labl", 4);
    labels.writeInt (10);
    labels.writeInt (1);
    labels.write ("intro\0", 6);
    labels.write ("note", 4);
    labels.writeInt (9);
    labels.writeInt (2);
    labels.write ("drop\0\0", 6);
    labels.write ("ltxt", 4);
    labels.writeInt (20);
    for (int v : { 1, 1000, 0x206e6772 /* "rgn " */, 0, 0 })
        labels.writeInt (v);

    const Chunk chunks[] = { { "smpl", sampler.getMemoryBlock() },
                             { "inst", bytesOf ({ 60, 0, 0, 0, 127, 1, 127 }) },
                             { "cue ", cues.getMemoryBlock() },
                             { "acid", acid.getMemoryBlock() },
                             { "bext", broadcast.getMemoryBlock() },
                             { "LIST", info.getMemoryBlock() },
                             { "LIST", labels.getMemoryBlock() } };

    {
        juce::MemoryOutputStream out (file, true);
        for (const auto& chunk : chunks)
            appendChunk (out, chunk, false);
    }

    const auto riffSize = (juce::uint32) file.getSize() - 8;
    for (int i = 0; i < 4; ++i)
        static_cast<juce::uint8*> (file.getData())[4 + i] = (juce::uint8) (riffSize >> (8 * i));
    return file;
}

void writeSeeds (const juce::File& folder)
{
    folder.createDirectory();
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    const struct
    {
        const char* name;
        juce::AudioFormat& format;
        int channels, bits;
    } seeds[] = {
        { "mono16.wav", wav, 1, 16 },
        { "stereo8.wav", wav, 2, 8 },
        { "mono24.aiff", aiff, 1, 24 },
        { "mono16.flac", flac, 1, 16 },
        { "stereo16.flac", flac, 2, 16 },
        { "mono.ogg", ogg, 1, 16 },
        { "stereo.ogg", ogg, 2, 16 },
    };

    for (const auto& seed : seeds)
    {
        const auto bytes = encode (seed.format, seed.channels, seed.bits);
        if (bytes.getSize() > 0)
            folder.getChildFile (seed.name).replaceWithData (bytes.getData(), bytes.getSize());
    }

    const std::pair<const char*, juce::MemoryBlock> withMetadata[] = {
        { "metadata.aiff", aiffWithMetadata (false) },
        { "metadata.aifc", aiffWithMetadata (true) },
        { "metadata.wav", wavWithMetadata() },
    };

    for (const auto& [name, bytes] : withMetadata)
        folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize());
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    scratchFile() = juce::File::createTempFile (".loopfile-fuzz");
    std::atexit ([] { scratchFile().deleteFile(); });

    if (const auto* folder = std::getenv ("GLIMBO_FUZZ_WRITE_SEEDS"))
        writeSeeds (juce::File (juce::String (folder)));

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto& file = scratchFile();
    if (! file.replaceWithData (data, size))
        return 0;

    const auto loop = loadLoop (file, 124.0);

    // What a load hands the feed: two channels of one length within 40 s, nothing that is not
    // a number, and the first sample faded to zero.
    if (loop != nullptr)
    {
        const auto frames = loop->left.size();
        if (frames == 0 || loop->right.size() != frames || (double) frames > 40.0 * loop->sampleRate + 1.0
            || loop->left[0] != 0.0f)
            __builtin_trap();

        for (size_t i = 0; i < frames; ++i)
            if (! std::isfinite (loop->left[i]) || ! std::isfinite (loop->right[i]))
                __builtin_trap();
    }

    return 0;
}
