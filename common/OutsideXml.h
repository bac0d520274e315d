#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/*  XML that came from outside the program (a host's saved state, the family settings file),
    read once by libexpat, which neither recurses nor loops on any input. Only the plain XML the
    family writes is accepted: elements, attributes, text, comments, CDATA, the five standard
    entities and character references. A document type, any other entity and any processing
    instruction (the XML declaration is not one) stop the parse. */
namespace outsidexml
{
/** Deeper than anything the family writes (a state nests two levels, the settings file two or
    three, a product's own value a few more), and shallow enough that walking the tree
    recursively is harmless on any thread's stack. */
constexpr int maximumNesting = 16;

/** One element of a parsed document, or a run of text between tags (a node without a name).
    Text that is only white space is dropped, as JUCE's own reader drops it. */
struct Node
{
    std::string name;
    std::string text;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Node> children;

    bool isText() const noexcept { return name.empty(); }

    /** The value of the named attribute, or null when the element has none of that name. */
    const std::string* attribute (std::string_view attributeName) const noexcept;
};

/** The well-formed UTF-8 sequences of the bytes, in order; stray, overlong, surrogate and
    out-of-range sequences are dropped. The text ends at the first zero byte, as a
    juce::String made from the bytes would. For text whose damage is to be dropped rather
    than refused, before it is parsed. */
std::string validUtf8 (const char* bytes, size_t size);

/** True when the bytes are well-formed UTF-8 and every character is one that XML 1.0 can
    carry (tab, line feed, carriage return, U+0020..U+D7FF, U+E000..U+FFFD, U+10000..U+10FFFF),
    so that text written into a document comes back as the same bytes. */
bool isXmlText (std::string_view bytes) noexcept;

/** Replaces, in place, every character reference to a character XML 1.0 cannot carry (a
    control character, a surrogate, U+FFFE, U+FFFF or past U+10FFFF, such as JUCE's writer makes
    of such a character in a name) by U+FFFD. The parser refuses a whole document over one such
    reference; mended, the document costs only that character. References are found by their
    form alone, so one inside a comment or CDATA section is replaced too. Linear. */
void replaceUnusableCharacterReferences (std::string& text);

/** Decides whether a node is kept in the tree, given its depth (0 for the document element)
    and the node as it opens: an element with its name and attributes, or text without a name
    (whose text is not known yet). A node left out takes everything inside it along. */
using KeepNode = std::function<bool (int depth, const Node& node)>;

/** The document element of outside XML bytes, or nothing when they are not a well-formed
    document of the plain kind or nest deeper than maximumDepth. The bytes are read as UTF-8
    whatever the declaration names; a byte sequence that is not UTF-8 (an overlong '<'
    included) or a zero byte makes the document malformed. Nodes that keep (when given) turns
    down are parsed and checked like the rest but not built, so a reader that needs a few
    elements of a large document pays for the parse alone. */
std::optional<Node> parse (const char* bytes, size_t size, int maximumDepth = maximumNesting,
                           const KeepNode& keep = {});
} // namespace outsidexml
