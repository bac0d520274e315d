#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

/** Reads the shared ring file the way the sibling program does: from the published layout alone
    (little-endian; 4 slots of 7,680,064 bytes; a 64-byte header, then 960,000 frames of two
    floats), through an ordinary file stream rather than this program's own types. */
namespace ringreader
{
constexpr juce::int64 fileBytes = 30720256;
constexpr juce::int64 slotBytes = 7680064;
constexpr juce::int64 headerBytes = 64;
constexpr juce::int64 framesPerSlot = 960000;

inline juce::File ringFile()
{
    return juce::File (juce::String::fromUTF8 (std::getenv ("HOME"))).getChildFile (".config/Trolvik/Plomsan/plomsan.ring");
}

struct Header
{
    juce::String magic;
    uint32_t version = 0;
    uint64_t framesWritten = 0;
    uint64_t lastWriteMs = 0;
    bool reservedZero = false;
};

/** A header from its 64 bytes. */
inline Header headerFrom (const uint8_t* bytes)
{
    Header h;
    h.magic = juce::String (reinterpret_cast<const char*> (bytes), 4);
    h.version = juce::ByteOrder::littleEndianInt (bytes + 4);
    h.framesWritten = juce::ByteOrder::littleEndianInt64 (bytes + 8);
    h.lastWriteMs = juce::ByteOrder::littleEndianInt64 (bytes + 16);
    h.reservedZero = true;

    for (int i = 24; i < headerBytes; ++i)
        h.reservedZero = h.reservedZero && bytes[i] == 0;

    return h;
}

inline Header readHeader (const juce::File& file, int slot)
{
    juce::FileInputStream in (file);
    uint8_t bytes[headerBytes] {};

    if (in.failedToOpen() || ! in.setPosition (slot * slotBytes) || in.read (bytes, (int) headerBytes) != (int) headerBytes)
        return {};

    return headerFrom (bytes);
}

/** The header of a slot of a ring held in memory (`fileBytes` bytes from `ring`). */
inline Header readHeader (const void* ring, int slot)
{
    return headerFrom (static_cast<const uint8_t*> (ring) + slot * slotBytes);
}

struct Frame
{
    float left = 0.0f;
    float right = 0.0f;
};

inline float floatFrom (const uint8_t* bytes)
{
    const auto bits = juce::ByteOrder::littleEndianInt (bytes);
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

/** `count` frames of a slot from frame index `first` on (indices wrap at 960,000). */
inline std::vector<Frame> readFrames (const juce::File& file, int slot, juce::int64 first, int count)
{
    std::vector<Frame> frames ((size_t) count);
    juce::FileInputStream in (file);

    for (int i = 0; i < count; ++i)
    {
        const auto index = (first + i) % framesPerSlot;
        uint8_t bytes[8] {};
        in.setPosition (slot * slotBytes + headerBytes + index * 8);
        in.read (bytes, 8);
        frames[(size_t) i] = { floatFrom (bytes), floatFrom (bytes + 4) };
    }

    return frames;
}

/** `count` frames of a slot of a ring held in memory, from frame index `first` on. */
inline std::vector<Frame> readFrames (const void* ring, int slot, juce::int64 first, int count)
{
    std::vector<Frame> frames ((size_t) count);
    const auto* const slotFrames = static_cast<const uint8_t*> (ring) + slot * slotBytes + headerBytes;

    for (int i = 0; i < count; ++i)
    {
        const auto* const bytes = slotFrames + ((first + i) % framesPerSlot) * 8;
        frames[(size_t) i] = { floatFrom (bytes), floatFrom (bytes + 4) };
    }

    return frames;
}

/** Memory laid out as the ring file, all zero, for the engine to write into in place of the
    mapped file. */
struct MemoryRing
{
    std::vector<uint64_t> words = std::vector<uint64_t> ((size_t) (fileBytes / 8), 0);

    void* data() noexcept { return words.data(); }
    const void* data() const noexcept { return words.data(); }
};

/** Writes a header into a file of the ring's layout, as another program would have left it. */
inline void writeHeader (juce::MemoryBlock& file, int slot, const char* magic, uint32_t version,
                         uint64_t framesWritten, uint64_t lastWriteMs)
{
    auto* const bytes = static_cast<uint8_t*> (file.getData()) + slot * slotBytes;
    std::memcpy (bytes, magic, 4);
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = (uint8_t) (version >> (8 * i));
    for (int i = 0; i < 8; ++i)
    {
        bytes[8 + i] = (uint8_t) (framesWritten >> (8 * i));
        bytes[16 + i] = (uint8_t) (lastWriteMs >> (8 * i));
    }
}

inline void writeFrame (juce::MemoryBlock& file, int slot, juce::int64 index, float left, float right)
{
    auto* const bytes = static_cast<uint8_t*> (file.getData()) + slot * slotBytes + headerBytes + index * 8;
    uint32_t bits[2];
    std::memcpy (&bits[0], &left, 4);
    std::memcpy (&bits[1], &right, 4);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4; ++i)
            bytes[4 * c + i] = (uint8_t) (bits[c] >> (8 * i));
}
} // namespace ringreader
