#include "common/OutsideXml.h"
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

// Debian's libexpat is built with DTD support; expat.h declares its amplification limits only
// when told so.
#ifndef XML_DTD
 #define XML_DTD 1
#endif
#include <expat.h>

namespace outsidexml
{
namespace
{
bool isContinuation (unsigned char byte) noexcept
{
    return (byte & 0xc0) == 0x80;
}

/** Length of the well-formed sequence that starts at bytes[i], or 0 when there is none. */
size_t sequenceLength (const unsigned char* bytes, size_t i, size_t size) noexcept
{
    const auto lead = bytes[i];
    const auto available = size - i;

    if (lead < 0x80)
        return 1;

    // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
    unsigned char low = 0x80, high = 0xbf;
    size_t length = 0;

    if (lead >= 0xc2 && lead <= 0xdf)       { length = 2; }
    else if (lead == 0xe0)                  { length = 3; low = 0xa0; }
    else if (lead >= 0xe1 && lead <= 0xec)  { length = 3; }
    else if (lead == 0xed)                  { length = 3; high = 0x9f; }
    else if (lead >= 0xee && lead <= 0xef)  { length = 3; }
    else if (lead == 0xf0)                  { length = 4; low = 0x90; }
    else if (lead >= 0xf1 && lead <= 0xf3)  { length = 4; }
    else if (lead == 0xf4)                  { length = 4; high = 0x8f; }
    else                                    { return 0; }

    if (available < length || bytes[i + 1] < low || bytes[i + 1] > high)
        return 0;

    for (size_t k = 2; k < length; ++k)
        if (! isContinuation (bytes[i + k]))
            return 0;

    return length;
}

/** The code point of a well-formed sequence of the given length. */
char32_t codePoint (const unsigned char* sequence, size_t length) noexcept
{
    if (length == 1)
        return sequence[0];

    auto value = (char32_t) (sequence[0] & (0x7f >> length));
    for (size_t k = 1; k < length; ++k)
        value = (value << 6) | (char32_t) (sequence[k] & 0x3f);
    return value;
}

/** XML 1.0's Char production. */
bool isXmlChar (char32_t c) noexcept
{
    return c == 0x9 || c == 0xa || c == 0xd
        || (c >= 0x20 && c <= 0xd7ff)
        || (c >= 0xe000 && c <= 0xfffd)
        || (c >= 0x10000 && c <= 0x10ffff);
}

/** Where a character reference to a character XML cannot carry ends (one past its ';'), when
    text[at] starts one; otherwise 0. */
size_t unusableReferenceEnd (const std::string& text, size_t at) noexcept
{
    const auto size = text.size();
    if (at + 1 >= size || text[at] != '&' || text[at + 1] != '#')
        return 0;

    auto k = at + 2;
    const auto hex = k < size && text[k] == 'x';
    if (hex)
        ++k;

    // Saturated just past the last code point, so any number of digits stays in range.
    constexpr char32_t pastLast = 0x110000;
    char32_t value = 0;
    const auto digitsStart = k;

    for (; k < size; ++k)
    {
        const auto c = text[k];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;

        if (digit < 0)
            break;

        value = std::min (pastLast, (char32_t) (value * (hex ? 16u : 10u) + (char32_t) digit));
    }

    // Anything not shaped as a reference is left for the parser to refuse.
    if (k == digitsStart || k >= size || text[k] != ';' || isXmlChar (value))
        return 0;

    return k + 1;
}

bool isOnlyWhiteSpace (const std::string& text) noexcept
{
    return text.find_first_not_of (" \t\r\n") == std::string::npos;
}

/** Builds the tree from expat's events. Expat keeps its own state on the heap, so nothing here
    recurses; the tree is never deeper than the limit, and the parse stops at the first thing
    the family never writes. */
class TreeBuilder
{
public:
    TreeBuilder (XML_Parser parserToStop, int depthLimit, const KeepNode& keepNode)
        : parser (parserToStop), maximumDepth (depthLimit), keep (keepNode) {}

    std::optional<Node> root;
    bool rootClosed = false;

    static void XMLCALL startElement (void* user, const XML_Char* name, const XML_Char** attributes)
    {
        auto& builder = *static_cast<TreeBuilder*> (user);
        if (builder.stopped)
            return;

        builder.flushText();

        if (builder.depth >= builder.maximumDepth)
            return builder.refuse();

        const auto depth = builder.depth++;
        if (builder.isSkipping())
            return;

        Node element;
        element.name = name;

        size_t attributeCount = 0;
        while (attributes[2 * attributeCount] != nullptr)
            ++attributeCount;

        element.attributes.reserve (attributeCount);
        for (auto** attribute = attributes; *attribute != nullptr; attribute += 2)
            element.attributes.emplace_back (attribute[0], attribute[1]);

        if (builder.keep && ! builder.keep (depth, element))
        {
            builder.skippedFrom = depth;
            return;
        }

        // The parent is always the last child of its own parent, whose vector does not grow
        // while the parent is open, so the pointers on the stack stay valid.
        if (builder.open.empty())
        {
            builder.root = std::move (element);
            builder.open.push_back (&*builder.root);
        }
        else
        {
            auto& siblings = builder.open.back()->children;
            siblings.push_back (std::move (element));
            builder.open.push_back (&siblings.back());
        }
    }

    static void XMLCALL endElement (void* user, const XML_Char*)
    {
        auto& builder = *static_cast<TreeBuilder*> (user);
        if (builder.stopped)
            return;

        builder.flushText();

        if (! builder.isSkipping())
            builder.open.pop_back();
        else if (builder.skippedFrom == builder.depth - 1)
            builder.skippedFrom = notSkipping;

        --builder.depth;

        // What follows the document element is never read, as JUCE's reader never read it.
        if (builder.depth == 0)
        {
            builder.rootClosed = true;
            builder.stop();
        }
    }

    static void XMLCALL characterData (void* user, const XML_Char* text, int length)
    {
        auto& builder = *static_cast<TreeBuilder*> (user);
        if (! builder.stopped && ! builder.open.empty() && ! builder.isSkipping()
            && (! builder.keep || builder.keep (builder.depth, Node())))
            builder.pendingText.append (text, (size_t) length);
    }

    /** Anything the family never writes: a processing instruction, a document type, an entity
        declaration or an entity that cannot be expanded. */
    static void XMLCALL refuseInstruction (void* user, const XML_Char*, const XML_Char*)
    {
        static_cast<TreeBuilder*> (user)->refuse();
    }

    static void XMLCALL refuseDocumentType (void* user, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<TreeBuilder*> (user)->refuse();
    }

    static void XMLCALL refuseEntityDeclaration (void* user, const XML_Char*, int, const XML_Char*, int,
                                                 const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
    {
        static_cast<TreeBuilder*> (user)->refuse();
    }

    static void XMLCALL refuseSkippedEntity (void* user, const XML_Char*, int)
    {
        static_cast<TreeBuilder*> (user)->refuse();
    }

private:
    static constexpr int notSkipping = -1;

    XML_Parser parser;
    const int maximumDepth;
    const KeepNode& keep;

    /** Elements open in the document, kept or not. */
    int depth = 0;
    /** The depth of the outermost open element that is not kept, or notSkipping. */
    int skippedFrom = notSkipping;
    /** The kept elements open, outermost first. */
    std::vector<Node*> open;
    std::string pendingText;

    // Expat may still deliver an event or two after a stop (the end of an empty element).
    bool stopped = false;

    bool isSkipping() const noexcept { return skippedFrom != notSkipping; }

    void stop()
    {
        stopped = true;
        XML_StopParser (parser, XML_FALSE);
    }

    void refuse()
    {
        if (stopped)
            return;

        root.reset();
        open.clear();
        stop();
    }

    void flushText()
    {
        if (! pendingText.empty() && ! open.empty() && ! isOnlyWhiteSpace (pendingText))
        {
            Node text;
            text.text = std::move (pendingText);
            open.back()->children.push_back (std::move (text));
        }

        pendingText.clear();
    }
};

struct ParserDeleter
{
    void operator() (XML_Parser parser) const noexcept { XML_ParserFree (parser); }
};
} // namespace

const std::string* Node::attribute (std::string_view attributeName) const noexcept
{
    for (const auto& [key, value] : attributes)
        if (key == attributeName)
            return &value;

    return nullptr;
}

std::string validUtf8 (const char* bytes, size_t size)
{
    std::string result;
    if (bytes == nullptr)
        return result;

    const auto* data = reinterpret_cast<const unsigned char*> (bytes);
    result.reserve (size);

    // Runs of good sequences are copied whole.
    size_t runStart = 0, i = 0;

    while (i < size && data[i] != 0)
    {
        if (const auto length = sequenceLength (data, i, size))
        {
            i += length;
            continue;
        }

        result.append (bytes + runStart, i - runStart);
        runStart = ++i;
    }

    result.append (bytes + runStart, i - runStart);
    return result;
}

bool isXmlText (std::string_view bytes) noexcept
{
    const auto* data = reinterpret_cast<const unsigned char*> (bytes.data());

    for (size_t i = 0; i < bytes.size();)
    {
        const auto length = sequenceLength (data, i, bytes.size());
        if (length == 0 || ! isXmlChar (codePoint (data + i, length)))
            return false;
        i += length;
    }

    return true;
}

void replaceUnusableCharacterReferences (std::string& text)
{
    // Every reference is at least four bytes and U+FFFD three, so the text is rewritten in
    // place from the front.
    static constexpr char replacement[] = "\xEF\xBF\xBD";
    static_assert (sizeof (replacement) - 1 <= sizeof ("&#0;") - 1);

    const auto size = text.size();
    size_t read = 0, write = 0;

    while (read < size)
    {
        const auto ampersand = std::min (text.find ('&', read), size);
        if (write != read)
            std::memmove (text.data() + write, text.data() + read, ampersand - read);
        write += ampersand - read;
        read = ampersand;

        if (read == size)
            break;

        if (const auto end = unusableReferenceEnd (text, read))
        {
            std::memcpy (text.data() + write, replacement, sizeof (replacement) - 1);
            write += sizeof (replacement) - 1;
            read = end;
        }
        else
        {
            text[write++] = text[read++];
        }
    }

    text.resize (write);
}

std::optional<Node> parse (const char* bytes, size_t size, int maximumDepth, const KeepNode& keep)
{
    if (bytes == nullptr || size == 0 || size > (size_t) std::numeric_limits<int>::max())
        return std::nullopt;

    // Named here, the encoding wins over whatever the declaration says.
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));
    if (parser == nullptr)
        return std::nullopt;

    TreeBuilder builder (parser.get(), maximumDepth, keep);
    XML_SetUserData (parser.get(), &builder);
    XML_SetElementHandler (parser.get(), TreeBuilder::startElement, TreeBuilder::endElement);
    XML_SetCharacterDataHandler (parser.get(), TreeBuilder::characterData);
    XML_SetProcessingInstructionHandler (parser.get(), TreeBuilder::refuseInstruction);
    XML_SetStartDoctypeDeclHandler (parser.get(), TreeBuilder::refuseDocumentType);
    XML_SetEntityDeclHandler (parser.get(), TreeBuilder::refuseEntityDeclaration);
    XML_SetSkippedEntityHandler (parser.get(), TreeBuilder::refuseSkippedEntity);
    XML_SetParamEntityParsing (parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification (parser.get(), 2.0f);
    XML_SetBillionLaughsAttackProtectionActivationThreshold (parser.get(), 1024 * 1024);

    XML_Parse (parser.get(), bytes, (int) size, XML_TRUE);

    // The parse ends well only by reaching the end of the document element; every refusal
    // and every error stops it before.
    if (! builder.rootClosed)
        return std::nullopt;

    return std::move (builder.root);
}
} // namespace outsidexml
