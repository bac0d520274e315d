#pragma once

#include "tests/support/TestSignals.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

/** Byte-exact audio files built in the tests, and a bounded wait for loads that could hang. */
namespace filebytes
{
/** Appends tags and little- or big-endian numbers to a block, so a test spells out a file
    header byte by byte. */
struct Bytes
{
    juce::MemoryBlock block;

    Bytes& tag (const char* fourCharacters) { block.append (fourCharacters, 4); return *this; }
    Bytes& raw (const void* data, size_t size) { block.append (data, size); return *this; }
    Bytes& zeros (size_t count) { std::vector<char> z (count, 0); block.append (z.data(), count); return *this; }

    Bytes& le16 (juce::uint16 v) { const juce::uint8 b[] = { (juce::uint8) v, (juce::uint8) (v >> 8) }; return raw (b, 2); }
    Bytes& le32 (juce::uint32 v) { le16 ((juce::uint16) v); return le16 ((juce::uint16) (v >> 16)); }
    Bytes& le64 (juce::uint64 v) { le32 ((juce::uint32) v); return le32 ((juce::uint32) (v >> 32)); }
    Bytes& be16 (juce::uint16 v) { const juce::uint8 b[] = { (juce::uint8) (v >> 8), (juce::uint8) v }; return raw (b, 2); }
    Bytes& be32 (juce::uint32 v) { be16 ((juce::uint16) (v >> 16)); return be16 ((juce::uint16) v); }

    Bytes& le16Samples (const std::vector<float>& samples)
    {
        for (auto s : samples)
            le16 ((juce::uint16) (juce::int16) juce::roundToInt (juce::jlimit (-1.0f, 1.0f, s) * 32767.0f));
        return *this;
    }
};

/** A 16-bit PCM "fmt " chunk. */
inline Bytes& pcmFormat (Bytes& b, juce::uint16 channels, juce::uint32 rate, juce::uint16 bits = 16,
                         juce::uint16 formatTag = 1)
{
    const auto frameBytes = (juce::uint16) (channels * bits / 8);
    return b.tag ("fmt ").le32 (16).le16 (formatTag).le16 (channels).le32 (rate)
            .le32 (rate * frameBytes).le16 (frameBytes).le16 (bits);
}

/** Noise at 8 kHz (one second unless told) as a mono 16-bit WAV, with cue points and their
    labels after the data, as sample editors write them. */
inline Bytes wavWithCueLabels (int frames = 8000)
{
    const auto samples = testsignals::noise (frames, 3, 0.3f);

    Bytes labels;
    labels.tag ("adtl")
          .tag ("labl").le32 (10).le32 (1).raw ("intro", 6)
          .tag ("labl").le32 (10).le32 (2).raw ("break", 6);

    Bytes cues;
    cues.le32 (2);
    for (juce::uint32 id = 1; id <= 2; ++id)
        cues.le32 (id).le32 (id * 1000).tag ("data").le32 (0).le32 (0).le32 (id * 1000);

    Bytes body;
    body.tag ("WAVE");
    filebytes::pcmFormat (body, 1, 8000);
    body.tag ("data").le32 ((juce::uint32) samples.size() * 2).le16Samples (samples);
    body.tag ("cue ").le32 ((juce::uint32) cues.block.getSize()).raw (cues.block.getData(), cues.block.getSize());
    body.tag ("LIST").le32 ((juce::uint32) labels.block.getSize()).raw (labels.block.getData(), labels.block.getSize());

    Bytes file;
    file.tag ("RIFF").le32 ((juce::uint32) body.block.getSize()).raw (body.block.getData(), body.block.getSize());
    return file;
}

/** A FLAC metadata block holding STREAMINFO: block sizes 16..4096, frame sizes unknown, no MD5.
    totalFrames 0 means "unknown". */
inline Bytes& flacStreamInfo (Bytes& b, bool lastBlock, juce::uint32 rate, juce::uint32 channels,
                              juce::uint32 bits, juce::uint64 totalFrames)
{
    const juce::uint8 header[] = { (juce::uint8) ((lastBlock ? 0x80 : 0x00) | 0), 0, 0, 34 };
    b.raw (header, 4).be16 (16).be16 (4096).zeros (6);

    // 20 bits of rate, 3 of channels - 1, 5 of bits - 1, 36 of total frames.
    const auto packed = ((juce::uint64) rate << 44) | ((juce::uint64) (channels - 1) << 41)
                      | ((juce::uint64) (bits - 1) << 36) | (totalFrames & 0xfffffffffull);
    b.be32 ((juce::uint32) (packed >> 32)).be32 ((juce::uint32) packed);
    return b.zeros (16);
}

/** One FLAC frame of mono 16-bit samples stored verbatim (at most 4096 and fewer than 65536),
    its rate taken from STREAMINFO, with both of its checksums. frameNumber below 128. */
inline Bytes& flacVerbatimFrame (Bytes& b, juce::uint8 frameNumber, const std::vector<float>& samples)
{
    Bytes frame;
    const auto blockSize = (juce::uint16) (samples.size() - 1);
    // Sync and fixed block size; 16-bit block size at the end and rate from STREAMINFO; mono, 16 bits.
    const juce::uint8 header[] = { 0xff, 0xf8, 0x70, 0x08, frameNumber,
                                   (juce::uint8) (blockSize >> 8), (juce::uint8) blockSize };
    frame.raw (header, sizeof (header));

    juce::uint8 crc8 = 0;
    for (auto byte : header)
    {
        crc8 ^= byte;
        for (int k = 0; k < 8; ++k)
            crc8 = (juce::uint8) ((crc8 & 0x80) != 0 ? (crc8 << 1) ^ 0x07 : (crc8 << 1));
    }
    frame.raw (&crc8, 1);

    const juce::uint8 verbatim = 0x02;
    frame.raw (&verbatim, 1);
    for (auto s : samples)
        frame.be16 ((juce::uint16) (juce::int16) juce::roundToInt (juce::jlimit (-1.0f, 1.0f, s) * 32767.0f));

    juce::uint16 crc16 = 0;
    const auto* bytes = static_cast<const juce::uint8*> (frame.block.getData());
    for (size_t i = 0; i < frame.block.getSize(); ++i)
    {
        crc16 = (juce::uint16) (crc16 ^ (bytes[i] << 8));
        for (int k = 0; k < 8; ++k)
            crc16 = (juce::uint16) ((crc16 & 0x8000) != 0 ? (crc16 << 1) ^ 0x8005 : (crc16 << 1));
    }
    frame.be16 (crc16);
    return b.raw (frame.block.getData(), frame.block.getSize());
}

/** Ogg page checksum (polynomial 0x04c11db7, no reflection), the checksum field read as zeros. */
inline juce::uint32 oggPageCrc (const juce::uint8* page, size_t length)
{
    juce::uint32 crc = 0;
    for (size_t i = 0; i < length; ++i)
    {
        crc ^= (juce::uint32) (i >= 22 && i < 26 ? 0 : page[i]) << 24;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : (crc << 1);
    }
    return crc;
}

/** Gives every whole page of an Ogg file in memory its correct checksum again, so damage done
    inside packets reaches the decoder instead of being caught as a bad page. */
inline void refreshOggChecksums (juce::MemoryBlock& block)
{
    auto* p = static_cast<juce::uint8*> (block.getData());
    const auto size = block.getSize();

    for (size_t pos = 0; pos + 27 <= size;)
    {
        const size_t segments = p[pos + 26];
        if (pos + 27 + segments > size)
            return;

        size_t pageBytes = 27 + segments;
        for (size_t s = 0; s < segments; ++s)
            pageBytes += p[pos + 27 + s];
        if (pos + pageBytes > size)
            return;

        const auto crc = oggPageCrc (p + pos, pageBytes);
        for (int i = 0; i < 4; ++i)
            p[pos + 22 + (size_t) i] = (juce::uint8) (crc >> (8 * i));
        pos += pageBytes;
    }
}

/** Where each byte of an Ogg stream's packet lies in the file (packet 0 is the first). */
inline std::vector<size_t> oggPacketByteOffsets (const juce::MemoryBlock& block, int packetIndex)
{
    const auto* p = static_cast<const juce::uint8*> (block.getData());
    const auto size = block.getSize();
    std::vector<size_t> offsets;
    int packet = 0;

    for (size_t pos = 0; pos + 27 <= size && packet <= packetIndex;)
    {
        const size_t segments = p[pos + 26];
        auto body = pos + 27 + segments;
        for (size_t s = 0; s < segments && packet <= packetIndex; ++s)
        {
            const size_t lacing = p[pos + 27 + s];
            if (packet == packetIndex)
                for (size_t i = 0; i < lacing; ++i)
                    offsets.push_back (body + i);
            body += lacing;
            if (lacing < 255)
                ++packet;
        }
        pos = body;
    }
    return offsets;
}

/** Overwrites bits (at most 32) of a packet, least significant bit first as Vorbis packs them;
    byteOffsets from oggPacketByteOffsets. The page checksums are left for the caller. */
inline void writePacketBits (juce::MemoryBlock& block, const std::vector<size_t>& byteOffsets,
                             juce::int64 bitOffset, int bits, juce::uint32 value)
{
    auto* p = static_cast<juce::uint8*> (block.getData());
    for (int i = 0; i < bits; ++i)
    {
        const auto bit = bitOffset + i;
        auto& byte = p[byteOffsets[(size_t) (bit >> 3)]];
        const auto mask = (juce::uint8) (1u << (bit & 7));
        byte = (juce::uint8) (((value >> i) & 1) != 0 ? (byte | mask) : (byte & ~mask));
    }
}

/** Runs work on a thread of its own and waits at most seconds for it. Nothing when it has not
    finished by then: the thread is left behind (it is hung), and the test fails. */
template <typename Result, typename Work>
std::optional<Result> finishesWithin (double seconds, Work work)
{
    struct Shared
    {
        std::atomic<bool> done { false };
        Result result {};
    };

    auto shared = std::make_shared<Shared>();
    std::thread ([shared, work]
    {
        shared->result = work();
        shared->done = true;
    }).detach();

    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (! shared->done)
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return std::nullopt;
        juce::Thread::sleep (2);
    }
    return shared->result;
}
} // namespace filebytes
