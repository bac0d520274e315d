#pragma once

#include <cstddef>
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

/** The document element of outside XML bytes, or nothing when they are not a well-formed
    document of the plain kind or nest deeper than maximumDepth. The bytes are read as UTF-8
    whatever the declaration names; a byte sequence that is not UTF-8 (an overlong '<'
    included) or a zero byte makes the document malformed. */
std::optional<Node> parse (const char* bytes, size_t size, int maximumDepth = maximumNesting);
} // namespace outsidexml
