#include "files/AudioFileLayout.h"
#include "files/AudioChunkReads.h"
#include "files/VorbisSetupCheck.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace glb
{
namespace
{
using int64 = juce::int64;
using uint64 = juce::uint64;
using Byte = juce::uint8;

bool isTag (const Byte* p, const char* tag) noexcept  { return std::memcmp (p, tag, 4) == 0; }
juce::uint32 le32 (const Byte* p) noexcept            { return juce::ByteOrder::littleEndianInt (p); }
juce::uint16 le16 (const Byte* p) noexcept            { return juce::ByteOrder::littleEndianShort (p); }
uint64 le64 (const Byte* p) noexcept                  { return juce::ByteOrder::littleEndianInt64 (p); }
juce::uint32 be32 (const Byte* p) noexcept            { return juce::ByteOrder::bigEndianInt (p); }
juce::uint16 be16 (const Byte* p) noexcept            { return juce::ByteOrder::bigEndianShort (p); }
juce::uint32 be24 (const Byte* p) noexcept            { return ((juce::uint32) p[0] << 16) | ((juce::uint32) p[1] << 8) | p[2]; }

bool isSaneFrame (unsigned int channels, unsigned int bits)
{
    if (channels < 1 || channels > mostAudioChannels)
        return false;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    return (int) (channels * bits / 8) <= widestFrameBytes;
}

/** Walks the chunks of a RIFF or RF64 WAV the way JUCE's reader will. No chunk that claims
    more than the file holds reaches the reader (it would spin or allocate without bound on
    one), and a file without exactly one format chunk and one data chunk is refused. A data
    chunk may run past the end: what is missing is counted as absent, never read; an RF64 data
    size (in the ds64 chunk) beyond the file is refused. Its XML chunks become filler in the
    copy, which the reader skips. */
std::optional<AudioFileLayout> walkWav (Byte* p, int64 size)
{
    if (size < 12 || ! isTag (p + 8, "WAVE"))
        return std::nullopt;

    const auto isRf64 = isTag (p, "RF64");
    AudioFileLayout layout;
    layout.kind = AudioFileKind::wav;
    layout.keptBytes = size;

    uint64 end = 0;
    int64 rf64DataBytes = 0;
    int64 pos = 12;

    if (isRf64)
    {
        if (size < 20 || ! isTag (p + 12, "ds64"))
            return std::nullopt;
        const auto length = (int64) le32 (p + 16);
        if (length < 28 || length > size - 20)
            return std::nullopt;
        end = le64 (p + 20) + 8;
        rf64DataBytes = (int64) le64 (p + 28);
        pos = 20 + length + (length & 1);
    }
    else
    {
        end = (uint64) le32 (p + 4) + 8;
    }

    int formatChunks = 0, dataChunks = 0;
    unsigned int channels = 0, bits = 0;

    while ((uint64) pos < end && pos < size)
    {
        if (size - pos < 8)
        {
            layout.keptBytes = pos;
            break;
        }

        const auto* chunk = p + pos;
        auto length = (uint64) le32 (chunk + 4);
        const auto body = pos + 8;

        if (isTag (chunk, "data"))
        {
            ++dataChunks;
            if (isRf64 && rf64DataBytes > 0)
            {
                // The reader adds this size to its position in a signed sum: one near 2^63
                // overflows it. A ds64 size beyond the file is damage, not a cut recording.
                if (rf64DataBytes > size - body)
                    return std::nullopt;
                length = (uint64) rf64DataBytes;
            }

            layout.dataStart = body;
            layout.dataBytes = (int64) std::min ((uint64) (size - body), length);
            if (length >= (uint64) (size - body))
                break;
            pos = body + (int64) length + (int64) (length & 1);
            continue;
        }

        // A chunk that claims more than the file holds ends the file where it starts: the
        // reader never sees it, and a file cut short in its trailing metadata still loads.
        if (length > (uint64) (size - body))
        {
            layout.keptBytes = pos;
            break;
        }

        if (! wavChunkReadsStayInside (chunk, p + body, (int64) length, size - body))
            return std::nullopt;

        // JUCE's reader hands these to its XML parser, which recurses once per level of nesting:
        // a few hundred kilobytes of nested elements overflow the stack. Nothing in them is used,
        // so they become filler. (An empty one stays: the reader stops at an empty unknown chunk.)
        if ((isTag (chunk, "iXML") || isTag (chunk, "axml")) && length > 0)
            std::memcpy (p + pos, "JUNK", 4);

        if (isTag (chunk, "fmt "))
        {
            ++formatChunks;
            if (length < 16)
                return std::nullopt;

            const auto format = le16 (p + body);
            // PCM, float and extensible only; the Ogg-in-WAV tags would hand the bytes to
            // another decoder behind the walk's back.
            if (format != 1 && format != 3 && format != 0xfffe)
                return std::nullopt;
            channels = le16 (p + body + 2);
            bits = le16 (p + body + 14);
        }

        pos = body + (int64) length + (int64) (length & 1);
        if (pos == size + 1)
            layout.padAtEnd = true;
    }

    if (formatChunks != 1 || dataChunks != 1 || ! isSaneFrame (channels, bits))
        return std::nullopt;

    layout.bytesPerFrame = (int) (channels * bits / 8);
    return layout;
}

/** The same for AIFF and AIFC (big-endian, chunks aligned to even offsets). */
std::optional<AudioFileLayout> walkAiff (const Byte* p, int64 size)
{
    if (size < 12 || ! (isTag (p + 8, "AIFF") || isTag (p + 8, "AIFC")))
        return std::nullopt;

    AudioFileLayout layout;
    layout.kind = AudioFileKind::aiff;
    layout.keptBytes = size;

    const auto end = 8 + (int64) (juce::int32) be32 (p + 4);
    int64 pos = 12;
    int commonChunks = 0, soundChunks = 0;
    unsigned int channels = 0, bits = 0;

    while (pos < end && pos < size)
    {
        if (size - pos < 8)
        {
            layout.keptBytes = pos;
            break;
        }

        const auto* chunk = p + pos;
        const auto length = (int64) be32 (chunk + 4);
        const auto body = pos + 8;
        const auto chunkEnd = body + length;

        if (isTag (chunk, "SSND"))
        {
            ++soundChunks;
            if (length < 8 || size - body < 8)
                return std::nullopt;
            const auto offset = (int64) (juce::int32) be32 (p + body);
            const auto dataEnd = std::min (chunkEnd, size);
            layout.dataStart = body + 8 + offset;
            if (offset < 0 || layout.dataStart > dataEnd)
                return std::nullopt;
            layout.dataBytes = dataEnd - layout.dataStart;
            pos = chunkEnd + (chunkEnd & 1);
            continue;
        }

        if (length > size - body)
        {
            layout.keptBytes = pos;
            break;
        }

        if (! aiffChunkReadsStayInside (chunk, p + body, length))
            return std::nullopt;

        if (isTag (chunk, "COMM"))
        {
            ++commonChunks;
            if (length < 18)
                return std::nullopt;
            channels = be16 (p + body);
            bits = be16 (p + body + 6);
        }

        pos = chunkEnd + (chunkEnd & 1);
    }

    if (commonChunks != 1 || soundChunks != 1 || ! isSaneFrame (channels, bits))
        return std::nullopt;

    layout.bytesPerFrame = (int) (channels * bits / 8);
    return layout;
}

/** One FLAC frame header: the first sample it holds and how many. */
struct FlacFrame
{
    uint64 firstSample = 0;
    uint64 samples = 0;
    /** Bytes of the header, its checksum included. */
    int64 headerBytes = 0;
};

/** CRC-8 (x^8 + x^2 + x + 1), the checksum that ends a FLAC frame header. */
Byte flacHeaderCrc (const Byte* p, int64 length) noexcept
{
    Byte crc = 0;
    for (int64 i = 0; i < length; ++i)
    {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (Byte) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

/** The frame header at p (at most `available` bytes), read as the decoder reads it, with its
    checksum; nothing when the bytes are not one, or not one of a stream of `channels` channels
    and the blocking strategy `variable`. A fixed-size frame is numbered by frames of
    `fixedSamples` samples. */
std::optional<FlacFrame> readFlacFrameHeader (const Byte* p, int64 available, unsigned int channels,
                                              bool variable, uint64 fixedSamples) noexcept
{
    if (available < 6 || p[0] != 0xff || p[1] != (variable ? 0xf9 : 0xf8))
        return std::nullopt;

    const int sizeCode = p[2] >> 4, rateCode = p[2] & 0x0f, depthCode = (p[3] >> 1) & 7;
    const auto channelCode = (unsigned int) (p[3] >> 4);
    if (sizeCode == 0 || rateCode == 15 || channelCode > 10 || depthCode == 3 || (p[3] & 1) != 0
        || (channelCode < 8 ? channelCode + 1 : 2u) != channels)
        return std::nullopt;

    // The frame's (or, of a variable stream, the sample's) number, in UTF-8's extended coding.
    int64 pos = 4;
    uint64 number = p[pos];
    int ones = 0;
    while (ones < 8 && (p[pos] & (0x80 >> ones)) != 0)
        ++ones;
    if (ones == 1 || ones > (variable ? 7 : 6))
        return std::nullopt;
    if (ones > 0)
    {
        if (pos + ones > available)
            return std::nullopt;
        number = p[pos] & (0x7fu >> ones);
        for (int i = 1; i < ones; ++i)
        {
            if ((p[pos + i] & 0xc0) != 0x80)
                return std::nullopt;
            number = (number << 6) | (p[pos + i] & 0x3f);
        }
    }
    pos += juce::jmax (1, ones);

    uint64 samples = 0;
    const auto sizeBytes = sizeCode == 6 ? 1 : (sizeCode == 7 ? 2 : 0);
    const auto rateBytes = rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14 ? 2 : 0);
    if (pos + sizeBytes + rateBytes + 1 > available)
        return std::nullopt;

    if (sizeCode == 1)      samples = 192;
    else if (sizeCode <= 5) samples = 576u << (sizeCode - 2);
    else if (sizeCode == 6) samples = (uint64) p[pos] + 1;
    else if (sizeCode == 7) samples = (uint64) be16 (p + pos) + 1;
    else                    samples = 256u << (sizeCode - 8);
    pos += sizeBytes + rateBytes;

    if (flacHeaderCrc (p, pos) != p[pos])
        return std::nullopt;

    FlacFrame frame;
    frame.firstSample = variable ? number : number * (fixedSamples > 0 ? fixedSamples : samples);
    frame.samples = samples;
    frame.headerBytes = pos + 1;
    return frame;
}

/** Where a copy of the frames from `start` on can end and still hold their first `wanted`
    samples: the start of the first frame that begins at or after them. The frames are followed
    in order, each found where the samples of the one before end, so a run of bytes inside a
    frame that happens to look like a header is passed over. -1 when no such frame follows. */
int64 flacFramesEnd (const Byte* p, int64 start, int64 end, unsigned int channels, uint64 wanted) noexcept
{
    if (end - start < 2)
        return -1;

    // The first frame begins right after the metadata and sets the blocking strategy and,
    // for fixed-size frames, the size the frame numbers count in.
    const auto variable = p[start + 1] == 0xf9;
    const auto first = readFlacFrameHeader (p + start, end - start, channels, variable, 0);
    if (! first.has_value())
        return -1;

    const auto fixedSamples = variable ? 0 : first->samples;
    const auto base = first->firstSample;
    auto next = first->firstSample + first->samples;
    auto pos = start + first->headerBytes;

    while (pos < end)
    {
        const auto* hit = static_cast<const Byte*> (std::memchr (p + pos, 0xff, (size_t) (end - pos)));
        if (hit == nullptr)
            return -1;
        pos = hit - p;

        const auto frame = readFlacFrameHeader (hit, end - pos, channels, variable, fixedSamples);
        if (frame.has_value() && frame->firstSample == next)
        {
            if (next - base >= wanted)
                return pos;
            next += frame->samples;
            pos += frame->headerBytes;
            continue;
        }
        ++pos;
    }

    return -1;
}

/** FLAC: the metadata blocks must lie within the file, and only the first may be STREAMINFO
    (one restating it would override what is checked here). The length the header declares is
    noted and then cleared in the copy, so JUCE's reader decodes the copy once, as it opens it,
    to count the frames really there; a file cut short cannot then pass for a whole one. The
    copy keeps no more than the caller needs, so that this count is bounded in audio as well as
    in bytes: it ends at the first frame past what is needed plus one largest frame, and in any
    case after as many bytes as that audio takes stored raw, with a quarter more. (A stream of
    silence stores hours of audio in those bytes.) */
std::optional<AudioFileLayout> walkFlac (Byte* p, int64 size, double secondsNeeded)
{
    constexpr int64 streamInfoBytes = 34;
    if (size < 8 + streamInfoBytes || (p[4] & 0x7f) != 0 || be24 (p + 5) != streamInfoBytes)
        return std::nullopt;

    auto* info = p + 8;
    const auto rate = ((juce::uint32) info[10] << 12) | ((juce::uint32) info[11] << 4) | (info[12] >> 4);
    const auto channels = (unsigned int) ((info[12] >> 1) & 7) + 1;
    const auto bits = (unsigned int) (((info[12] & 1) << 4) | (info[13] >> 4)) + 1;

    AudioFileLayout layout;
    layout.kind = AudioFileKind::flac;
    layout.declaredFrames = ((uint64) (info[13] & 0x0f) << 32) | be32 (info + 14);

    int64 pos = 4;
    for (;;)
    {
        if (size - pos < 4)
            return std::nullopt;
        const auto last = (p[pos] & 0x80) != 0;

        // The stream has one STREAMINFO, the first block. The decoder takes a later one's word
        // over the first's, for the rate, the channels and the length, all checked above.
        if (pos > 4 && (p[pos] & 0x7f) == 0)
            return std::nullopt;

        pos += 4 + (int64) be24 (p + pos + 1);
        if (pos > size)
            return std::nullopt;
        if (last)
            break;
    }

    if (rate == 0 || ! std::isfinite (secondsNeeded) || secondsNeeded < 0.0)
        return std::nullopt;

    // One largest FLAC block beyond what is needed, every sample stored raw, and a quarter more
    // for frame headers and side channels.
    constexpr double largestBlock = 65535.0;
    const auto neededFrames = std::ceil (secondsNeeded * rate) + largestBlock;
    const auto rawBytes = neededFrames * channels * ((bits + 7) / 8);
    const auto keep = (double) pos + 1.25 * rawBytes + 1048576.0;
    layout.keptBytes = keep < (double) size ? (int64) keep : size;

    const auto framesEnd = flacFramesEnd (p, pos, layout.keptBytes, channels, (uint64) neededFrames);
    if (framesEnd > 0)
        layout.keptBytes = framesEnd;

    info[13] &= 0xf0;
    std::fill (info + 14, info + 18, (Byte) 0);
    return layout;
}

juce::uint32 oggCrc (const Byte* page, int64 length)
{
    static const auto table = []
    {
        std::array<juce::uint32, 256> t {};
        for (juce::uint32 i = 0; i < 256; ++i)
        {
            auto r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : (r << 1);
            t[i] = r;
        }
        return t;
    }();

    juce::uint32 crc = 0;
    for (int64 i = 0; i < length; ++i)
    {
        // The checksum field itself counts as zeros.
        const Byte byte = (i >= 22 && i < 26) ? 0 : page[i];
        crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xff];
    }
    return crc;
}

/** Ogg: the file must be whole pages of one stream, each with a correct checksum, so the
    decoder never meets a hole or a cut page (it would fill them with silence), and its Vorbis
    headers must hold nothing the decoder would trip over. */
std::optional<AudioFileLayout> walkOgg (const Byte* p, int64 size)
{
    constexpr int64 pageHeaderBytes = 27;
    int64 pos = 0;
    juce::uint32 serial = 0;

    while (pos < size)
    {
        if (size - pos < pageHeaderBytes || ! isTag (p + pos, "OggS") || p[pos + 4] != 0)
            return std::nullopt;

        const auto segments = (int64) p[pos + 26];
        if (size - pos < pageHeaderBytes + segments)
            return std::nullopt;

        int64 bodyBytes = 0;
        for (int64 s = 0; s < segments; ++s)
            bodyBytes += p[pos + pageHeaderBytes + s];

        const auto pageBytes = pageHeaderBytes + segments + bodyBytes;
        if (pageBytes > size - pos || oggCrc (p + pos, pageBytes) != le32 (p + pos + 22))
            return std::nullopt;

        const auto pageSerial = le32 (p + pos + 14);
        if (pos == 0)
            serial = pageSerial;
        else if (pageSerial != serial)
            return std::nullopt;

        pos += pageBytes;
    }

    // A damaged setup header behind valid checksums can make the system decoder divide by zero.
    if (! checkVorbisHeaders (p, size))
        return std::nullopt;

    AudioFileLayout layout;
    layout.kind = AudioFileKind::ogg;
    layout.keptBytes = size;
    return layout;
}

std::optional<AudioFileLayout> walkAny (juce::MemoryBlock& bytes, double secondsNeeded)
{
    auto* p = static_cast<Byte*> (bytes.getData());
    const auto size = (int64) bytes.getSize();
    if (size < 4)
        return std::nullopt;

    if (isTag (p, "RIFF") || isTag (p, "RF64"))
        return walkWav (p, size);
    if (isTag (p, "FORM"))
        return walkAiff (p, size);
    if (isTag (p, "fLaC"))
        return walkFlac (p, size, secondsNeeded);
    if (isTag (p, "OggS"))
        return walkOgg (p, size);
    return std::nullopt;
}
} // namespace

std::optional<AudioFileLayout> checkAudioFileLayout (juce::MemoryBlock& bytes, double secondsNeeded)
{
    auto layout = walkAny (bytes, secondsNeeded);
    if (! layout.has_value())
        return std::nullopt;

    bytes.setSize ((size_t) layout->keptBytes);
    if (layout->padAtEnd)
        bytes.append ("", 1);
    return layout;
}
} // namespace glb
