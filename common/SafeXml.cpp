/*
 * Cleans outside XML bytes to well-formed UTF-8, checks their shape with a byte-level scanner, and
 * only then hands them to juce::parseXML. validUtf8 keeps each sequence that sequenceLength
 * accepts and drops the rest. PlainXmlScanner keeps one forward-moving position into the text. It
 * walks the prolog, start and end tags, quoted attribute values, entities, comments, CDATA and
 * processing instructions, and counts open elements as it goes. It refuses anything else and
 * refuses running out of text. parse runs these steps in that order, so the JUCE parser sees only
 * text that passed both.
 */
#include "common/SafeXml.h"
#include <cstring>

namespace safexml
{
namespace
{
// A continuation byte has the form 10xxxxxx; any other top two bits fail.
bool isContinuation (unsigned char byte) noexcept
{
    return (byte & 0xc0) == 0x80;
}

/** Length of the well-formed sequence that starts at bytes[i], or 0 when there is none. */
size_t sequenceLength (const unsigned char* bytes, size_t i, size_t size) noexcept
{
    // Callers keep i below size, so available is at least 1 and bytes[i] is readable.
    const auto lead = bytes[i];
    const auto available = size - i;

    if (lead < 0x80)
        return 1;

    // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
    unsigned char low = 0x80, high = 0xbf;
    size_t length = 0;

    // Leads 0x80..0xc1 and 0xf5..0xff fall to the final branch. They are a continuation byte, an
    // overlong two-byte lead, or a code point past U+10FFFF. For example, 0xe0 0x80 0x80 (an
    // overlong U+0000) fails on its second byte being below 0xa0, and 0xed 0xa0 .. (a surrogate)
    // fails on its second byte being above 0x9f.
    if (lead >= 0xc2 && lead <= 0xdf)       { length = 2; }
    else if (lead == 0xe0)                  { length = 3; low = 0xa0; }
    else if (lead >= 0xe1 && lead <= 0xec)  { length = 3; }
    else if (lead == 0xed)                  { length = 3; high = 0x9f; }
    else if (lead >= 0xee && lead <= 0xef)  { length = 3; }
    else if (lead == 0xf0)                  { length = 4; low = 0x90; }
    else if (lead >= 0xf1 && lead <= 0xf3)  { length = 4; }
    else if (lead == 0xf4)                  { length = 4; high = 0x8f; }
    else                                    { return 0; }

    // The length is checked before bytes[i + 1] is read, so a lead cut off at the end, such as a
    // lone 0xc3 as the last byte, gives 0 without reading past size.
    if (available < length || bytes[i + 1] < low || bytes[i + 1] > high)
        return 0;

    // The second byte's range was already checked above, so from the third byte on only the
    // continuation form matters.
    for (size_t k = 2; k < length; ++k)
        if (! isContinuation (bytes[i + k]))
            return 0;

    return length;
}

/** A byte-level walk over the text that follows the structure JUCE's parser would follow. */
class PlainXmlScanner
{
public:
    // Holds a reference to the text, so the scanner must not outlive the string it scans.
    PlainXmlScanner (const std::string& textToScan, int depthLimit)
        : text (textToScan), maximumDepth (depthLimit) {}

    // Succeeds as soon as the root element closes; any bytes after it are never looked at.
    bool scan()
    {
        if (! skipProlog() || ! startsElement())
            return false;

        // Counts open elements: the root's start tag brings it to 1, and an empty element ("/>")
        // leaves it unchanged.
        int depth = 0;

        for (;;)
        {
            if (at ('<') && startsElement())
            {
                bool opens = false;
                if (! readStartTag (opens))
                    return false;

                // With the default limit of 32, the 33rd nested open element refuses the text.
                if (opens && ++depth > maximumDepth)
                    return false;

                // The root closed as it opened: nothing after it is parsed.
                if (depth == 0)
                    return true;
            }
            else if (startsWith ("</"))
            {
                // JUCE closes the innermost element at the next '>', whatever the name says.
                if (! skipPast (">"))
                    return false;

                // End tag names are not checked, so depth falls by one per "</...>" whatever name
                // it carries.
                if (--depth == 0)
                    return true;
            }
            else if (startsWith ("<!--"))
            {
                if (! skipPast ("-->"))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                if (! skipPast ("]]>"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (! skipPast ("?>"))
                    return false;
            }
            else if (at ('<'))
            {
                // Any other '<' refuses the text, for example "<!DOCTYPE", "<!ENTITY" or "< a".
                return false;
            }
            else if (at ('&'))
            {
                // An '&' in text must be one of the accepted entities, or the text is refused.
                if (! readEntity())
                    return false;
            }
            else if (position < text.size())
            {
                // Ordinary text bytes are passed over one at a time.
                ++position;
            }
            else
            {
                // The text ran out while depth was still above 0.
                return false; // elements left open
            }
        }
    }

private:
    const std::string& text;
    const int maximumDepth;
    // Only ever moves forward and never past text.size(), which keeps each compare and find in
    // range.
    size_t position = 0;

    bool at (char c) const noexcept        { return position < text.size() && text[position] == c; }

    bool startsWith (const char* prefix) const noexcept
    {
        // Near the end the compared piece is shorter than the prefix, so the result is simply
        // false.
        return text.compare (position, std::strlen (prefix), prefix) == 0;
    }

    bool skipPast (const char* terminator)
    {
        // Looks for the terminator from the current position onward. A missing terminator (an
        // unclosed comment, CDATA section or tag) refuses the text.
        const auto end = text.find (terminator, position);
        if (end == std::string::npos)
            return false;

        position = end + std::strlen (terminator);
        return true;
    }

    static bool isNameByte (unsigned char c) noexcept
    {
        // Every byte of 0x80 and above counts as a name byte, so any non-ASCII name character
        // passes; the text has already been made valid UTF-8 by this point.
        return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '-' || c == ':' || c == '.';
    }

    static bool isSpace (char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    bool startsElement() const noexcept
    {
        // '<' followed by a name byte is a start tag; "</", "<!" and "<?" are not, which keeps
        // those branches in scan reachable.
        return at ('<') && position + 1 < text.size() && isNameByte ((unsigned char) text[position + 1]);
    }

    void skipSpace() noexcept
    {
        while (position < text.size() && isSpace (text[position]))
            ++position;
    }

    bool skipName() noexcept
    {
        const auto start = position;
        while (position < text.size() && isNameByte ((unsigned char) text[position]))
            ++position;
        return position > start;
    }

    // Accepts any number of declarations or processing instructions and comments, with white space
    // between them. The first other thing is left for startsElement to judge, so a document type
    // there refuses the text.
    bool skipProlog()
    {
        for (;;)
        {
            skipSpace();

            if (startsWith ("<?"))
            {
                if (! skipPast ("?>"))
                    return false;
            }
            else if (startsWith ("<!--"))
            {
                if (! skipPast ("-->"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    /** From '<' of a start tag past its '>': opens is false for an empty element ("/>"). */
    bool readStartTag (bool& opens)
    {
        // scan calls this only when startsElement holds, so at least one name byte follows the
        // '<'.
        ++position;
        skipName();

        for (;;)
        {
            skipSpace();

            if (startsWith ("/>"))
            {
                position += 2;
                opens = false;
                return true;
            }

            if (at ('>'))
            {
                ++position;
                opens = true;
                return true;
            }

            // Every attribute needs a name, '=' and a quoted value, so "<a b>" fails at the
            // missing '='.
            if (! skipName())
                return false;

            skipSpace();
            if (! at ('='))
                return false;

            ++position;
            skipSpace();

            if (! readQuotedValue())
                return false;
        }
    }

    bool readQuotedValue()
    {
        // The value may use either quote; only the same quote ends it, so '"' may appear inside a
        // value in single quotes.
        if (! (at ('"') || at ('\'')))
            return false;

        const auto quote = text[position++];

        while (position < text.size())
        {
            const auto c = text[position];

            if (c == quote)
            {
                ++position;
                return true;
            }

            // A '<' inside a value is refused outright.
            if (c == '<')
                return false;

            // Entities inside values are held to the same rule as entities in text.
            if (c == '&')
            {
                if (! readEntity())
                    return false;
            }
            else
            {
                ++position;
            }
        }

        // The value was never closed before the end of the text.
        return false;
    }

    /** Only the entities that JUCE reads to their semicolon and no further. */
    bool readEntity()
    {
        // Steps over the '&'.
        ++position;

        // Each named entity must include its semicolon, so "&amp" with no ';' after it falls
        // through and is refused.
        for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (startsWith (name))
            {
                position += std::strlen (name);
                return true;
            }
        }

        if (! at ('#'))
            return false;

        ++position;
        const bool hex = at ('x') || at ('X');
        if (hex)
            ++position;

        // The digit caps keep codePoint at no more than 0xFFFFFFFF or 999999999999, well inside
        // long long, so the value cannot overflow. More digits than the cap, leading zeros
        // included, stop the loop short of ';' and refuse the entity.
        const auto maximumDigits = hex ? 8u : 12u;
        const auto start = position;
        long long codePoint = 0;

        while (position < text.size() && position - start < maximumDigits)
        {
            const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[position])
                                   : (text[position] >= '0' && text[position] <= '9' ? text[position] - '0' : -1);
            if (digit < 0)
                break;

            codePoint = codePoint * (hex ? 16 : 10) + digit;
            ++position;
        }

        // Refuses a reference with no digits, such as "&#;" or "&#x;", and one whose digits are
        // not followed by ';'.
        if (position == start || ! at (';'))
            return false;

        ++position;

        // A reference to no character, a surrogate or a code point past Unicode would leave
        // a string that is not UTF-8.
        return codePoint > 0 && codePoint <= 0x10ffff && ! (codePoint >= 0xd800 && codePoint <= 0xdfff);
    }
};
} // namespace

// A null pointer gives an empty string. Worked case: "a\xc3(b" gives "a(b", because 0xc3 needs a
// continuation byte and '(' is not one, so only the 0xc3 is dropped.
std::string validUtf8 (const char* bytes, size_t size)
{
    std::string result;
    if (bytes == nullptr)
        return result;

    const auto* data = reinterpret_cast<const unsigned char*> (bytes);
    // The result is never longer than the input, so one reservation is enough.
    result.reserve (size);

    // Stops at the first zero byte even when size goes further.
    for (size_t i = 0; i < size && data[i] != 0;)
    {
        if (const auto length = sequenceLength (data, i, size))
        {
            result.append (bytes + i, length);
            i += length;
        }
        else
        {
            // Only one byte is dropped before trying again. The continuation bytes of a broken
            // sequence then have no valid lead and are dropped one by one.
            ++i;
        }
    }

    return result;
}

bool isPlainShallowXml (const std::string& text, int maximumDepth)
{
    return PlainXmlScanner (text, maximumDepth).scan();
}

std::unique_ptr<juce::XmlElement> parse (const char* bytes, size_t size)
{
    // Cleaning comes first, so the scanner and the parser both see the same UTF-8 text.
    const auto text = validUtf8 (bytes, size);

    // Uses the default limit, maximumNesting.
    if (! isPlainShallowXml (text))
        return nullptr;

    // The text is valid UTF-8 by now, so fromUTF8 receives exactly the bytes that were checked.
    return juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
}
} // namespace safexml
