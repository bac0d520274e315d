#pragma once

#include "tests/support/AudioFileBytes.h"
#include <vector>

/** FLAC files of long stretches of silence, spelled byte by byte: every frame holds one
    constant value per channel, so an hour of audio takes a few hundred kilobytes while a
    decoder still produces every one of its samples. */
namespace silentflac
{
constexpr juce::uint32 frameSamples = 4096;

/** The number as FLAC's frame header codes it (UTF-8's extended coding). */
inline void appendCodedNumber (std::vector<juce::uint8>& out, juce::uint64 n)
{
    if (n < 0x80)
    {
        out.push_back ((juce::uint8) n);
        return;
    }

    int extra = 1;
    while (extra < 6 && n >= (1ull << (6 * extra + 6 - extra)))
        ++extra;

    std::vector<juce::uint8> bytes ((size_t) extra + 1);
    for (int i = extra; i > 0; --i)
    {
        bytes[(size_t) i] = (juce::uint8) (0x80 | (n & 0x3f));
        n >>= 6;
    }
    bytes[0] = (juce::uint8) ((0xff00 >> (extra + 1)) | n);
    out.insert (out.end(), bytes.begin(), bytes.end());
}

inline juce::uint8 crc8 (const juce::uint8* p, size_t length)
{
    juce::uint8 crc = 0;
    for (size_t i = 0; i < length; ++i)
    {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (juce::uint8) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : (crc << 1));
    }
    return crc;
}

inline juce::uint16 crc16 (const juce::uint8* p, size_t length)
{
    juce::uint16 crc = 0;
    for (size_t i = 0; i < length; ++i)
    {
        crc = (juce::uint16) (crc ^ (p[i] << 8));
        for (int k = 0; k < 8; ++k)
            crc = (juce::uint16) ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : (crc << 1));
    }
    return crc;
}

/** The header of a frame of frameSamples stereo 16-bit samples. A fixed-size stream numbers
    its frames, a variable-size one the frame's first sample. */
inline void appendFrameHeader (std::vector<juce::uint8>& out, juce::uint64 number, bool variable)
{
    const auto start = out.size();
    // Sync, 4096 samples, rate from STREAMINFO; two independent channels of 16 bits.
    out.insert (out.end(), { 0xff, (juce::uint8) (variable ? 0xf9 : 0xf8), 0xc0, 0x18 });
    appendCodedNumber (out, number);
    out.push_back (crc8 (out.data() + start, out.size() - start));
}

/** One frame, both channels at `value`; `verbatimBytes`, when given, are the start of the
    left channel's samples stored as they are (the rest of them 0) instead. */
inline void appendConstantFrame (std::vector<juce::uint8>& out, juce::uint64 number, bool variable, juce::int16 value,
                                 const std::vector<juce::uint8>& verbatimBytes = {})
{
    const auto start = out.size();
    appendFrameHeader (out, number, variable);

    for (int channel = 0; channel < 2; ++channel)
    {
        if (channel == 0 && ! verbatimBytes.empty())
        {
            out.push_back (0x02);
            std::vector<juce::uint8> samples (frameSamples * 2, 0);
            std::copy (verbatimBytes.begin(), verbatimBytes.end(), samples.begin());
            out.insert (out.end(), samples.begin(), samples.end());
            continue;
        }
        out.insert (out.end(), { 0x00, (juce::uint8) ((juce::uint16) value >> 8), (juce::uint8) value });
    }

    const auto crc = crc16 (out.data() + start, out.size() - start);
    out.insert (out.end(), { (juce::uint8) (crc >> 8), (juce::uint8) crc });
}

/** `seconds` of stereo 16-bit audio at `rate`: a second of a quiet constant level, so that the
    file is not all silence, then silence. Its header declares its whole length. With
    `lookalikeAt`, the samples of its second frame hold bytes that read as the header of the
    frame that begins at that sample. */
inline juce::MemoryBlock silentFlac (double seconds, juce::uint32 rate, bool variable = false,
                                     juce::uint64 lookalikeAt = 0)
{
    const auto frames = (juce::uint64) (seconds * rate) / frameSamples;

    filebytes::Bytes b;
    b.tag ("fLaC");
    const juce::uint8 header[] = { 0x80, 0, 0, 34 };
    b.raw (header, 4).be16 ((juce::uint16) frameSamples).be16 ((juce::uint16) frameSamples).zeros (6);
    const auto total = frames * frameSamples;
    const auto packed = ((juce::uint64) rate << 44) | (1ull << 41) | (15ull << 36) | (total & 0xfffffffffull);
    b.be32 ((juce::uint32) (packed >> 32)).be32 ((juce::uint32) packed).zeros (16);

    std::vector<juce::uint8> audio;
    audio.reserve ((size_t) frames * 20);
    std::vector<juce::uint8> lookalike;
    if (lookalikeAt > 0)
        appendFrameHeader (lookalike, variable ? lookalikeAt : lookalikeAt / frameSamples, variable);

    for (juce::uint64 f = 0; f < frames; ++f)
        appendConstantFrame (audio, variable ? f * frameSamples : f, variable,
                             (juce::int16) (f * frameSamples < rate ? 300 : 0), f == 1 ? lookalike : std::vector<juce::uint8> {});

    b.raw (audio.data(), audio.size());
    return b.block;
}
} // namespace silentflac
