/*
 * Checks the three Vorbis header packets at the start of an Ogg byte image before a decoder is
 * given them. firstPackets rebuilds the packets from the pages' lacing values. readIdentification
 * takes the channel count from the first packet, the second is checked only for its signature, and
 * the third, the setup, is walked field by field through a BitReader. readCodebook, readFloor,
 * readResidue and readMapping refuse the values that would make a decoder divide by zero or size
 * its tables wrongly. When a fields vector is passed, each named setup field's bit position and
 * width is recorded along the way.
 */
#include "files/VorbisSetupCheck.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace glb
{
namespace
{
using int64 = juce::int64;
using uint64 = juce::uint64;
using uint32 = juce::uint32;
using Byte = juce::uint8;

/** Encoders write setup headers of a few kilobytes; this bounds the walk's time, which no
    caller can stop, far above any of them. */
constexpr size_t largestSetupBytes = 4 << 20;

/** The first packets of the stream, put back together from the pages' lacing values. Of a
    packet longer than largestSetupBytes only so much is kept, and one byte more to show it. */
std::vector<std::vector<Byte>> firstPackets (const Byte* p, int64 size, size_t wanted)
{
    // One open packet is filled from the lacing values; a value below 255 closes it and opens the
    // next, so a packet may run on across pages. The open one left at the end is dropped.
    std::vector<std::vector<Byte>> packets (1);
    int64 pos = 0;

    // A page has 27 fixed header bytes, the segment count in byte 26, then that many lacing
    // values. The walk goes on until `wanted` packets are closed: for 3, it stops at 4 entries,
    // the last one still open.
    while (pos + 27 <= size && packets.size() <= wanted)
    {
        const int64 segments = p[pos + 26];
        if (pos + 27 + segments > size)
            break;

        auto body = pos + 27 + segments;
        for (int64 s = 0; s < segments && packets.size() <= wanted; ++s)
        {
            const int64 lacing = p[pos + 27 + s];
            // Bytes the lacing promises but the data lacks give an empty result, which the caller
            // takes as too few packets.
            if (body + lacing > size)
                return {};

            auto& packet = packets.back();
            // Once a packet holds largestSetupBytes + 1 bytes, room is 0 and nothing more is
            // appended, yet body still advances by the full lacing value.
            const auto room = (int64) (largestSetupBytes + 1) - (int64) packet.size();
            packet.insert (packet.end(), p + body, p + body + std::min (lacing, std::max ((int64) 0, room)));
            body += lacing;
            if (lacing < 255)
                packets.emplace_back();
        }
        pos = body;
    }

    packets.pop_back();   // the one still open
    if (packets.size() > wanted)
        packets.resize (wanted);
    return packets;
}

/** Vorbis packs its fields least significant bit first. Reading past the end fails the walk
    instead of yielding the -1 or zeros that a decoder would go on with. */
class BitReader
{
public:
    BitReader (const std::vector<Byte>& packet, std::vector<VorbisSetupField>* fieldsToNote)
        : data (packet), fields (fieldsToNote) {}

    // Fields are at most 32 bits. Bits are taken least significant first: reading 2 bits from a
    // byte 0b110 at position 0 gives bit 0 (0) and bit 1 (1), so 2.
    uint32 read (int bits)
    {
        // Failure is sticky: every later read returns 0 and ok() stays false.
        if (failed || bitsLeft() < bits)
        {
            failed = true;
            return 0;
        }

        uint32 value = 0;
        for (int i = 0; i < bits; ++i, ++position)
            value |= (uint32) ((data[(size_t) (position >> 3)] >> (position & 7)) & 1) << i;
        return value;
    }

    /** A field worth damaging in a test: noted, then read. */
    uint32 field (const char* name, int bits)
    {
        // The position is noted before the read, so each entry marks the field's first bit in the
        // packet.
        if (fields != nullptr && ! failed)
            fields->push_back ({ name, position, bits });
        return read (bits);
    }

    // Counts are 64-bit because a value table's size (values times value bits) can pass 2^32.
    void skip (uint64 bits)
    {
        if (failed || (uint64) bitsLeft() < bits)
            failed = true;
        else
            position += (int64) bits;
    }

    int64 bitsLeft() const noexcept { return (int64) data.size() * 8 - position; }
    bool ok() const noexcept { return ! failed; }

private:
    const std::vector<Byte>& data;
    std::vector<VorbisSetupField>* fields;
    int64 position = 0;
    bool failed = false;
};

// The number of bits needed to hold x: ilog(0) is 0, ilog(1) is 1, ilog(4) is 3.
int ilog (uint32 x) noexcept
{
    int bits = 0;
    for (; x > 0; x >>= 1)
        ++bits;
    return bits;
}

/** The greatest r with r^dimensions <= entries (dimensions >= 1). */
uint64 lookup1Values (uint64 entries, uint32 dimensions)
{
    const auto powerAtMost = [&] (uint64 r)
    {
        uint64 acc = 1;
        for (uint32 i = 0; i < dimensions; ++i)
        {
            // Refuses r before multiplying when acc * r would exceed entries, so acc never
            // overflows.
            if (r != 0 && acc > entries / r)
                return false;
            acc *= r;
        }
        return acc <= entries;
    };

    // The floating-point root may be off by one in either direction, so it is corrected both ways.
    // For entries 8 and dimensions 3, an estimate of 1 is raised to 2, since 2^3 = 8 fits and 3^3
    // = 27 does not.
    auto r = (uint64) std::floor (std::pow ((double) entries, 1.0 / dimensions));
    while (r > 0 && ! powerAtMost (r))
        --r;
    while (powerAtMost (r + 1))
        ++r;
    return r;
}

struct Codebook
{
    uint32 dimensions = 0;
    uint32 entries = 0;
    uint32 lookupType = 0;
};

bool readCodebook (BitReader& bits, Codebook& book)
{
    if (bits.field ("codebook sync", 24) != 0x564342)
        return false;

    book.dimensions = bits.field ("codebook dimensions", 16);
    book.entries = bits.field ("codebook entries", 24);

    // A book without dimension makes the residue decode divide by it, and its value count
    // search never ends.
    if (book.dimensions == 0)
        return false;

    // Kraft's sum of the code lengths in units of 2^-32: beyond one, no prefix code exists.
    constexpr uint64 wholeTree = (uint64) 1 << 32;
    uint64 kraft = 0;
    uint64 used = 0;
    const auto addLength = [&] (uint32 length, uint64 count)
    {
        // Lengths run from 1 to 32, so a one-bit code adds 2^31, half the tree. Each term stays
        // below 2^55, and the check stops the walk once the sum passes 2^32, so the sum cannot
        // overflow.
        kraft += count << (32 - length);
        used += count;
        return kraft <= wholeTree;
    };

    if (bits.field ("codebook ordered", 1) == 0)
    {
        // In a sparse book, a flag before each entry says whether it has a length; entries without
        // one add nothing.
        const auto sparse = bits.field ("codebook sparse", 1) != 0;
        for (uint32 e = 0; e < book.entries && bits.ok(); ++e)
            if (! sparse || bits.read (1) != 0)
                if (! addLength (bits.read (5) + 1, 1))
                    return false;
    }
    else
    {
        uint32 current = 0;
        // Ordered lengths rise by one per step, and each step reads how many entries have that
        // length in ilog(remaining) bits. With 8 entries and a first length of 3, the count takes
        // 4 bits; a count of 8 fills the tree exactly, 8 × 2^29 = 2^32.
        for (uint32 length = bits.field ("codebook first length", 5) + 1; current < book.entries && bits.ok(); ++length)
        {
            // addLength shifts by 32 - length, which a longer code would make negative.
            if (length > 32)
                return false;

            const auto number = bits.read (ilog (book.entries - current));
            // ilog(remaining) bits can hold more than remain: with 5 left, 3 bits can say 7, which
            // is refused.
            if (number > book.entries - current || ! addLength (length, number))
                return false;
            current += number;
        }
    }

    // The decoder builds no tables for a code that leaves part of its tree empty (save one
    // entry of one bit, or none at all), yet decodes on, and its residue decode then divides
    // by zero. So the code must fill its tree exactly.
    const auto oneEntryOfOneBit = used == 1 && kraft == wholeTree / 2;
    // A book in which no entry has a length (used 0) passes.
    if (used != 0 && kraft != wholeTree && ! oneEntryOfOneBit)
        return false;

    book.lookupType = bits.field ("codebook lookup type", 4);
    if (book.lookupType > 2)
        return false;

    if (book.lookupType != 0)
    {
        bits.field ("codebook minimum", 32);
        bits.field ("codebook delta", 32);
        const auto valueBits = bits.field ("codebook value bits", 4) + 1;
        bits.field ("codebook sequence", 1);

        // Type 1 stores r values with r^dimensions ≤ entries; type 2 stores one value per entry
        // and dimension. For 100 entries in 2 dimensions, that is 10 values for type 1 and 200 for
        // type 2.
        const auto values = book.lookupType == 1 ? lookup1Values (book.entries, book.dimensions)
                                                 : (uint64) book.entries * book.dimensions;
        // Happens for a book of 0 entries: lookup1Values(0, d) is 0.
        if (values == 0)
            return false;
        // The values themselves are not read; it is only checked that the packet holds them.
        bits.skip (values * valueBits);
    }

    return bits.ok();
}

bool readFloor (BitReader& bits, const std::vector<Codebook>& books)
{
    const auto type = bits.field ("floor type", 16);
    const auto bookExists = [&] (uint32 b) { return b < books.size(); };

    if (type == 0)
    {
        const auto order = bits.field ("floor0 order", 8);
        const auto rate = bits.field ("floor0 rate", 16);
        const auto barkMapSize = bits.field ("floor0 bark map size", 16);
        bits.field ("floor0 amplitude bits", 6);
        bits.field ("floor0 amplitude offset", 8);
        const auto bookCount = bits.field ("floor0 book count", 4) + 1;
        // Only floor types 0 and 1 get past the reads that follow.
        if (order == 0 || rate == 0 || barkMapSize == 0)
            return false;

        // Floor 0 reads vectors, so its books need values.
        for (uint32 i = 0; i < bookCount; ++i)
        {
            const auto b = bits.field ("floor0 book", 8);
            if (! bits.ok() || ! bookExists (b) || books[b].lookupType == 0)
                return false;
        }
        return bits.ok();
    }

    if (type != 1)
        return false;

    // classCount is one more than the highest class named: partitions of classes {0, 2} make 3
    // class entries to read.
    const auto partitions = bits.field ("floor1 partitions", 5);
    std::vector<uint32> partitionClass (partitions);
    uint32 classCount = 0;
    for (auto& c : partitionClass)
    {
        c = bits.field ("floor1 partition class", 4);
        classCount = std::max (classCount, c + 1);
    }

    std::vector<uint32> classDimensions (classCount);
    for (uint32 c = 0; c < classCount; ++c)
    {
        classDimensions[c] = bits.field ("floor1 class dimensions", 3) + 1;
        const auto subclasses = bits.field ("floor1 class subclasses", 2);
        // The masterbook index is read only when the class has subclasses.
        if (subclasses != 0 && ! bookExists (bits.field ("floor1 class masterbook", 8)))
            return false;

        // There are 1 << subclasses entries, each a book index plus one; 0 means no book, and 3
        // names book 2.
        for (uint32 s = 0; s < (1u << subclasses); ++s)
        {
            const auto b = bits.field ("floor1 subclass book", 8);
            if (b != 0 && ! bookExists (b - 1))
                return false;
        }
    }

    bits.field ("floor1 multiplier", 2);
    const auto rangeBits = (int) bits.field ("floor1 range bits", 4);

    // Two neighbouring posts at the same position make the line drawing divide by their distance.
    std::vector<uint32> posts { 0, 1u << rangeBits };
    for (auto c : partitionClass)
        for (uint32 d = 0; d < classDimensions[c]; ++d)
        {
            posts.push_back (bits.field ("floor1 x", rangeBits));
            // 65 posts at most: the two ends and up to 63 read.
            if (posts.size() > 65)
                return false;
        }

    // Sorting puts equal posts side by side: {0, 16, 8, 8} becomes {0, 8, 8, 16} and is refused.
    // With range bits 0, every post read is 0 and clashes with the end at 0.
    std::sort (posts.begin(), posts.end());
    return bits.ok() && std::adjacent_find (posts.begin(), posts.end()) == posts.end();
}

bool readResidue (BitReader& bits, const std::vector<Codebook>& books)
{
    // Residue types 0 to 2 pass.
    if (bits.field ("residue type", 16) > 2)
        return false;

    bits.field ("residue begin", 24);
    bits.field ("residue end", 24);
    bits.field ("residue partition size", 24);
    const auto classifications = bits.field ("residue classifications", 6) + 1;
    const auto classbook = bits.field ("residue classbook", 8);
    if (! bits.ok() || classbook >= books.size())
        return false;

    // Every classification word the classbook can give must split into valid classifications;
    // the decoder sizes its tables by classifications^dimensions.
    uint64 words = 1;
    // words grows as classifications^dimensions and is refused once it passes the classbook's
    // entries. For example, 4 classifications in 2 dimensions against 10 entries gives 4, then 16
    // > 10. Each step multiplies by at most 64 from below 2^24, so it cannot overflow.
    for (uint32 d = 0; d < books[classbook].dimensions; ++d)
    {
        words *= classifications;
        if (words > books[classbook].entries)
            return false;
    }

    std::vector<uint32> cascade (classifications);
    // Each classification's cascade is an 8-stage bitmap: 3 low bits, then, if flagged, 5 high
    // bits above them.
    for (auto& c : cascade)
    {
        c = bits.field ("residue cascade low", 3);
        if (bits.field ("residue cascade flag", 1) != 0)
            c |= bits.field ("residue cascade high", 5) << 3;
    }

    // Residue stages add codebook vectors, so each book must have values.
    for (auto c : cascade)
        for (int stage = 0; stage < 8; ++stage)
            if ((c >> stage) & 1)
            {
                // Each set stage bit reads one book index.
                const auto b = bits.field ("residue book", 8);
                if (! bits.ok() || b >= books.size() || books[b].lookupType == 0)
                    return false;
            }

    return bits.ok();
}

bool readMapping (BitReader& bits, uint32 channels, size_t floors, size_t residues)
{
    if (bits.field ("mapping type", 16) != 0)
        return false;

    const auto submaps = bits.field ("mapping submaps flag", 1) != 0 ? bits.field ("mapping submaps", 4) + 1 : 1u;

    if (bits.field ("mapping coupling flag", 1) != 0)
    {
        const auto steps = bits.field ("mapping coupling steps", 8) + 1;
        // A coupling index takes ilog(channels - 1) bits: 1 bit for stereo, 3 for six channels.
        // For mono the width is 0, so magnitude and angle both read 0 and coupling is refused.
        const auto width = ilog (channels - 1);
        for (uint32 s = 0; s < steps; ++s)
        {
            const auto magnitude = bits.field ("mapping magnitude", width);
            const auto angle = bits.field ("mapping angle", width);
            if (magnitude == angle || magnitude >= channels || angle >= channels)
                return false;
        }
    }

    if (bits.field ("mapping reserved", 2) != 0)
        return false;

    // Channels per submap are counted from the mux values; with a single submap every channel
    // belongs to it.
    std::vector<uint32> channelsInSubmap (submaps, 0);
    if (submaps > 1)
    {
        for (uint32 c = 0; c < channels; ++c)
        {
            const auto mux = bits.field ("mapping mux", 4);
            if (mux >= submaps)
                return false;
            ++channelsInSubmap[mux];
        }
    }
    else
    {
        channelsInSubmap[0] = channels;
    }

    for (uint32 s = 0; s < submaps; ++s)
    {
        bits.field ("mapping submap time", 8);
        const auto floor = bits.field ("mapping submap floor", 8);
        const auto residue = bits.field ("mapping submap residue", 8);
        // A submap of no channel hands the residue decode a channel count of zero to divide by.
        if (floor >= floors || residue >= residues || channelsInSubmap[s] == 0)
            return false;
    }

    return bits.ok();
}

bool readSetup (BitReader& bits, uint32 channels)
{
    // The packet type 5 and the signature are read through the bit reader, so later field
    // positions count from the packet's start.
    for (const char c : { '\x05', 'v', 'o', 'r', 'b', 'i', 's' })
        if (bits.read (8) != (Byte) c)
            return false;

    // The stored count is one less than the real count: from 1 to 256 books.
    std::vector<Codebook> books (bits.field ("codebook count", 8) + 1);
    for (auto& book : books)
        if (! readCodebook (bits, book))
            return false;

    // Every time-domain entry must be of type 0.
    const auto times = bits.field ("time count", 6) + 1;
    for (uint32 i = 0; i < times; ++i)
        if (bits.field ("time type", 16) != 0)
            return false;

    const auto floors = (size_t) bits.field ("floor count", 6) + 1;
    for (size_t i = 0; i < floors; ++i)
        if (! readFloor (bits, books))
            return false;

    const auto residues = (size_t) bits.field ("residue count", 6) + 1;
    for (size_t i = 0; i < residues; ++i)
        if (! readResidue (bits, books))
            return false;

    const auto mappings = bits.field ("mapping count", 6) + 1;
    for (uint32 i = 0; i < mappings; ++i)
        if (! readMapping (bits, channels, floors, residues))
            return false;

    const auto modes = bits.field ("mode count", 6) + 1;
    for (uint32 i = 0; i < modes; ++i)
    {
        bits.field ("mode block flag", 1);
        const auto window = bits.field ("mode window type", 16);
        const auto transform = bits.field ("mode transform type", 16);
        const auto mapping = bits.field ("mode mapping", 8);
        if (window != 0 || transform != 0 || mapping >= mappings)
            return false;
    }

    // The setup must end with a framing bit of 1, and nothing may have been read past the packet's
    // end.
    return bits.field ("setup framing", 1) == 1 && bits.ok();
}

/** The identification header; the channel count, or 0 when the header is not valid. */
uint32 readIdentification (const std::vector<Byte>& packet)
{
    // Thirty bytes hold the signature (7), version (4), channels (1), rate (4), three bitrates
    // (12), block sizes (1) and the framing byte (1).
    if (packet.size() < 30 || packet[0] != 1 || std::memcmp (packet.data() + 1, "vorbis", 6) != 0)
        return 0;

    BitReader bits (packet, nullptr);
    bits.skip (7 * 8);
    const auto version = bits.read (32);
    const auto channels = bits.read (8);
    const auto rate = bits.read (32);
    bits.skip (3 * 32);
    // The block sizes are powers of two stored as exponents: a short block of at least 2^6 = 64
    // and a long block of at most 2^13 = 8192 samples, short no larger than long.
    const auto shortBlock = bits.read (4);
    const auto longBlock = bits.read (4);
    const auto framing = bits.read (1);

    const auto valid = bits.ok() && version == 0 && channels > 0 && rate > 0 && shortBlock >= 6
                       && shortBlock <= longBlock && longBlock <= 13 && framing == 1;
    return valid ? channels : 0;
}
} // namespace

bool checkVorbisHeaders (const Byte* ogg, int64 size, std::vector<VorbisSetupField>* fields)
{
    // Only the first three packets are rebuilt; audio packets are never reached.
    const auto packets = firstPackets (ogg, size, 3);
    if (packets.size() < 3)
        return false;

    const auto channels = readIdentification (packets[0]);
    if (channels == 0)
        return false;

    const auto& comment = packets[1];
    // The comment header is checked only for its type and signature; its contents are not read.
    if (comment.size() < 7 || comment[0] != 3 || std::memcmp (comment.data() + 1, "vorbis", 6) != 0)
        return false;

    // firstPackets keeps one byte beyond the bound, so a size above it means the setup was cut
    // short.
    if (packets[2].size() > largestSetupBytes)
        return false;

    // Only the setup walk records fields; the identification reader passes null.
    BitReader bits (packets[2], fields);
    return readSetup (bits, channels);
}
} // namespace glb
