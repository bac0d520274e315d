#include "files/AudioChunkReads.h"
#include <algorithm>
#include <array>
#include <cstring>

namespace glb
{
namespace
{
using int64 = juce::int64;
using uint32 = juce::uint32;
using Byte = juce::uint8;

bool isTag (const Byte* p, const char* tag) noexcept  { return std::memcmp (p, tag, 4) == 0; }

/** Bytes in memory from a chunk's contents on, read the way JUCE's MemoryInputStream reads
    them: a read past the end gets what there is, a number without all its bytes reads as 0. */
struct StreamView
{
    const Byte* data;
    int64 size;
    int64 pos;

    /** The next four bytes (zeros when fewer are left), in file order. */
    std::array<Byte, 4> readTag()
    {
        std::array<Byte, 4> tag {};
        if (size - pos >= 4)
            std::memcpy (tag.data(), data + pos, 4);
        pos = std::min (pos + 4, size);
        return tag;
    }

    uint32 readLe32()
    {
        const auto bytes = readTag();
        return juce::ByteOrder::littleEndianInt (bytes.data());
    }

    void setPosition (int64 newPos)    { pos = juce::jlimit ((int64) 0, size, newPos); }
};

//==============================================================================
// AIFF

/** Marker and comment texts: the reader reads a text and, to keep the next entry aligned, a
    pad byte. The text must lie in the chunk; the pad byte it throws away may be the chunk's
    own pad. */
bool entryFits (int64 textEnd, int64 padEnd, int64 length)
{
    return textEnd <= length && padEnd <= length + (length & 1);
}

bool markersFit (const Byte* body, int64 length)
{
    if (length < 2)
        return false;

    const auto count = juce::ByteOrder::bigEndianShort (body);
    int64 pos = 2;

    for (int i = 0; i < count; ++i)
    {
        // Identifier, position, then a pascal string padded to an even size with its count byte.
        if (pos + 7 > length)
            return false;
        const auto textBytes = (int64) body[pos + 6];
        const auto textEnd = pos + 7 + textBytes;
        pos = textEnd + ((textBytes & 1) == 0 ? 1 : 0);
        if (! entryFits (textEnd, pos, length))
            return false;
    }
    return true;
}

bool commentsFit (const Byte* body, int64 length)
{
    if (length < 2)
        return false;

    const auto count = juce::ByteOrder::bigEndianShort (body);
    int64 pos = 2;

    for (int i = 0; i < count; ++i)
    {
        // Time stamp, marker, text length, then the text and its pad byte in one read.
        if (pos + 8 > length)
            return false;
        const auto textBytes = (int64) juce::ByteOrder::bigEndianShort (body + pos + 6);
        const auto textEnd = pos + 8 + textBytes;
        pos = textEnd + (textBytes & 1);
        if (! entryFits (textEnd, pos, length))
            return false;
    }
    return true;
}

bool isUpper (Byte c) noexcept { return c >= 'A' && c <= 'Z'; }
bool isLower (Byte c) noexcept { return c >= 'a' && c <= 'z'; }

bool isAppleGenre (const Byte* text, int64 available)
{
    static const char* const genres[] = { "Rock/Blues", "Electronic/Dance", "Jazz", "Urban", "World/Ethnic",
                                          "Cinematic/New Age", "Orchestral", "Country/Folk", "Experimental",
                                          "Other Genre" };

    const auto* end = std::find (text, text + available, (Byte) 0);
    const auto length = (size_t) (end - text);

    for (const auto* genre : genres)
        if (std::strlen (genre) == length && std::memcmp (genre, text, length) == 0)
            return true;
    return false;
}

/** The reader's scan of a category chunk (its contents after the first four bytes), step for
    step. A tag starts with an upper-case letter and two lower-case ones; the reader looks at
    each of those only after the one before passed, with nothing to stop it at the end of its
    copy of the chunk. False when one of those looks would fall past the end. */
bool categoryScanFits (const Byte* tags, int64 size)
{
    enum class Look { noTag, tag, pastEnd };

    const auto lookAt = [tags, size] (int64 i)
    {
        if (! isUpper (tags[i]))
            return Look::noTag;
        if (i + 1 >= size)
            return Look::pastEnd;
        if (! isLower (tags[i + 1]))
            return Look::noTag;
        if (i + 2 >= size)
            return Look::pastEnd;
        return isLower (tags[i + 2]) ? Look::tag : Look::noTag;
    };

    for (int64 i = 0; i < size;)
    {
        const auto look = lookAt (i);
        if (look == Look::pastEnd)
            return false;

        i += (look == Look::tag && isAppleGenre (tags + i, size - i)) ? 118 : 50;

        // The reader keeps these looks inside the copy itself.
        if (i < size && tags[i] == 0)
        {
            if (i + 52 < size && lookAt (i + 50) == Look::tag)        i += 50;
            else if (i + 120 < size && lookAt (i + 118) == Look::tag) i += 118;
            else if (i + 170 < size && lookAt (i + 168) == Look::tag) i += 168;
        }
    }
    return true;
}

//==============================================================================
// WAV

/** The INFO item types the reader copies (compared ignoring case); any other item it skips
    without reading its contents. */
bool isInfoType (const std::array<Byte, 4>& type)
{
    static const char* const types =
        "IARL" "IART" "IBSU" "ICNM" "CMNT" "ICMT" "COMM" "ICMS" "ICOP" "ICDS" "ICNT" "ICRP" "ICRD"
        "IDIT" "ICAS" "IDIM" "DIRC" "IDST" "IDPI" "IEDT" "IAS8" "CODE" "TCDO" "IENG" "IAS5" "IAS1"
        "IAS4" "GENR" "IKEY" "LANG" "TLEN" "ILGT" "LOCA" "ILIU" "ILGU" "IMED" "IMBI" "IMBU" "IMIT"
        "IMIU" "IMUS" "IAS9" "PRT2" "TORG" "PRT1" "IPRO" "IPRD" "IPDS" "ISDT" "RATE" "AGES" "IRTD"
        "IRIP" "ISGN" "IAS2" "IAS7" "ISHP" "IAS6" "ISFT" "DISP" "ISRC" "ISRF" "ISTR" "STAR" "TCOD"
        "STAT" "ISBJ" "TAPE" "ITCH" "IAS3" "ISMP" "INAM" "IPRT" "TRCK" "TURL" "VMAJ" "VMIN" "TVER"
        "IWMU" "IWRI" "YEAR";

    const auto upper = [] (Byte c) { return isLower (c) ? (Byte) (c - 'a' + 'A') : c; };

    for (const auto* t = types; *t != 0; t += 4)
        if (std::equal (type.begin(), type.end(), t, [&] (Byte c, char name) { return upper (c) == (Byte) name; }))
            return true;
    return false;
}

/** The reader's walk of an INFO list, which takes no pad bytes into account: after an item of
    odd length it reads the following bytes as item headers of their own. Items it does not
    know it steps over by their header alone, so such a walk is harmless; an item it copies
    must lie within the list (the reader lets it run four bytes past the list's end). */
bool infoItemsFit (const Byte* body, int64 length, int64 available)
{
    const auto walkEnd = length + (length & 1);
    StreamView in { body, available, 4 };

    while (in.pos < walkEnd && in.pos < in.size)
    {
        const auto type = in.readTag();
        const auto left = walkEnd - in.pos;
        if (left <= 0)
            continue;

        const auto itemBytes = std::min (left, (int64) (juce::int32) in.readLe32());
        if (itemBytes <= 0)
            return true;

        if (isInfoType (type))
        {
            if (in.pos + itemBytes > length)
                return false;
            in.setPosition (in.pos + itemBytes);
        }
    }
    return true;
}

/** The reader's walk of a list of labels, notes and labelled regions: every sub-chunk must lie
    within the list and be long enough for what the reader takes from it (a shorter one made it
    copy the rest of the file, over and over). A tail too short for a sub-chunk header is read
    as one across the list's end, which is harmless unless its type is one the reader reads. */
bool cueTextsFit (const Byte* body, int64 length, int64 available)
{
    const auto walkEnd = length + (length & 1);
    StreamView in { body, available, 4 };

    while (in.pos < walkEnd && in.pos < in.size)
    {
        const auto start = in.pos;
        const auto type = in.readTag();
        const auto subLength = in.readLe32();
        const auto* t = reinterpret_cast<const char*> (type.data());
        const auto isText = std::memcmp (t, "labl", 4) == 0 || std::memcmp (t, "note", 4) == 0;
        const auto isRegion = std::memcmp (t, "ltxt", 4) == 0;

        if (start + 8 > length)
        {
            if (isText || isRegion)
                return false;
        }
        else if (in.pos + (int64) subLength > length
                 || (isText && subLength < 4) || (isRegion && subLength < 20))
        {
            return false;
        }

        in.setPosition (in.pos + (int64) (uint32) (subLength + (subLength & 1)));
    }
    return true;
}
} // namespace

//==============================================================================
bool aiffChunkReadsStayInside (const Byte* tag, const Byte* body, int64 length)
{
    if (isTag (tag, "FVER"))
        return length >= 4;
    if (isTag (tag, "COMM"))   // a compression type follows the 18 bytes when the chunk is longer
        return length == 18 || length >= 22;
    if (isTag (tag, "MARK"))
        return markersFit (body, length);
    if (isTag (tag, "COMT"))
        return commentsFit (body, length);
    if (isTag (tag, "INST"))
        return length >= 20;
    if (isTag (tag, "basc"))
        return length >= 84;
    if (isTag (tag, "cate"))   // the reader skips four bytes and scans the rest
        return length >= 4 && categoryScanFits (body + 4, length - 4);
    return true;
}

bool wavChunkReadsStayInside (const Byte* tag, const Byte* body, int64 length, int64 available)
{
    const auto le32At = [body] (int64 offset) { return (int64) juce::ByteOrder::littleEndianInt (body + offset); };

    if (isTag (tag, "bext"))   // every field up to the coding history
        return length >= 602;
    if (isTag (tag, "smpl"))   // nine numbers, then the loops they count
        return length >= 36 && 36 + 24 * le32At (28) <= length;
    if (isTag (tag, "inst") || isTag (tag, "INST"))
        return length >= 7;
    if (isTag (tag, "cue "))
        return length >= 4 && 4 + 24 * le32At (0) <= length;
    if (isTag (tag, "acid"))
        return length >= 24;
    if (isTag (tag, "LIST"))
    {
        if (length < 4)
            return false;
        if (isTag (body, "INFO") || isTag (body, "info"))
            return infoItemsFit (body, length, available);
        if (isTag (body, "adtl"))
            return cueTextsFit (body, length, available);
    }
    return true;
}
} // namespace glb
