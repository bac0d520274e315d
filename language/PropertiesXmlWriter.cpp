#include "language/PropertiesXmlWriter.h"
#include <cstdint>

namespace sprak
{
namespace
{
constexpr const char* declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr const char* lineBreak = "\r\n";
constexpr const char* rootTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";
constexpr int indentStep = 2;
constexpr int attributeWrapBytes = 60;

/** The characters JUCE's writer passes through as they are. */
bool isWrittenPlain (uint32_t c) noexcept
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;

    switch (c)
    {
        case ' ': case '.': case ',': case ';': case ':': case '-': case '(': case ')':
        case '_': case '+': case '=': case '?': case '!': case '$': case '#': case '@':
        case '[': case ']': case '/': case '|': case '*': case '%': case '~': case '{':
        case '}': case '\'': case '\\':
            return true;
        default:
            return false;
    }
}

/** The code point that starts at text[i], advancing i past it. The text is well-formed UTF-8
    (it came from the XML reader or from a juce::String). */
uint32_t nextCodePoint (const std::string& text, size_t& i) noexcept
{
    const auto lead = (unsigned char) text[i++];

    if (lead < 0x80)
        return lead;

    const auto length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
    uint32_t c = lead & (0x3fu >> (length - 1));

    for (int k = 1; k < length && i < text.size(); ++k)
        c = (c << 6) | ((unsigned char) text[i++] & 0x3fu);

    return c;
}

/** Attribute values turn every tab and line break into a blank when read (attribute-value
    normalisation), so there they are written as references; in text only the CR is. */
void appendEscaped (std::string& out, const std::string& text, bool inAttribute)
{
    for (size_t i = 0; i < text.size();)
    {
        const auto c = nextCodePoint (text, i);

        if (isWrittenPlain (c))
        {
            out += (char) c;
            continue;
        }

        switch (c)
        {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '>': out += "&gt;"; break;
            case '<': out += "&lt;"; break;
            case '\n':
                if (! inAttribute)
                {
                    out += '\n';
                    break;
                }
                [[fallthrough]];
            default:
                out += "&#";
                out += std::to_string (c);
                out += ';';
                break;
        }
    }
}

size_t codePointsIn (const std::string& text) noexcept
{
    size_t count = 0;
    for (const auto byte : text)
        if (((unsigned char) byte & 0xc0) != 0x80)
            ++count;
    return count;
}

void appendIndent (std::string& out, size_t blanks)
{
    out.append (blanks, ' ');
}

/** Opens a tag with its attributes, wrapping them as JUCE does: once the attributes written on
    a line pass 60 bytes, the next one starts a new line under the first. */
template <typename Attributes>
void appendOpening (std::string& out, const std::string& tag, const Attributes& attributes, size_t indentation)
{
    appendIndent (out, indentation);
    out += '<';
    out += tag;

    const auto attributeIndent = indentation + codePointsIn (tag) + 1;
    size_t lineBytes = 0;

    for (const auto& [name, value] : attributes)
    {
        if (lineBytes > (size_t) attributeWrapBytes)
        {
            out += lineBreak;
            appendIndent (out, attributeIndent);
            lineBytes = 0;
        }

        const auto start = out.size();
        out += ' ';
        out += name;
        out += "=\"";
        appendEscaped (out, value, true);
        out += '"';
        lineBytes += out.size() - start;
    }
}

/** An element and its children. The tree is no deeper than the reader's nesting limit. An
    element that follows text starts on the text's line at no indent, as in JUCE's layout. */
void appendElement (std::string& out, const outsidexml::Node& node, size_t indentation)
{
    appendOpening (out, node.name, node.attributes, indentation);

    if (node.children.empty())
    {
        out += "/>";
        return;
    }

    out += '>';
    bool lastWasText = false;

    for (const auto& child : node.children)
    {
        if (child.isText())
        {
            appendEscaped (out, child.text, false);
            lastWasText = true;
            continue;
        }

        if (! lastWasText)
            out += lineBreak;

        appendElement (out, child, lastWasText ? 0 : indentation + indentStep);
        lastWasText = false;
    }

    if (! lastWasText)
    {
        out += lineBreak;
        appendIndent (out, indentation);
    }

    out += "</";
    out += node.name;
    out += '>';
}

using AttributeList = std::initializer_list<std::pair<const char*, const std::string&>>;
} // namespace

PropertiesXmlWriter::PropertiesXmlWriter()
{
    text += declaration;
    text += lineBreak;
    text += lineBreak;
    text += '<';
    text += rootTag;
}

void PropertiesXmlWriter::openRoot()
{
    if (! anyValue)
        text += '>';

    text += lineBreak;
    anyValue = true;
}

void PropertiesXmlWriter::addValue (const std::string& name, const std::string& value)
{
    openRoot();
    appendOpening (text, valueTag, AttributeList { { nameAttribute, name }, { valueAttribute, value } }, indentStep);
    text += "/>";
}

void PropertiesXmlWriter::addElementValue (const std::string& name, const outsidexml::Node& element)
{
    openRoot();
    appendOpening (text, valueTag, AttributeList { { nameAttribute, name } }, indentStep);
    text += '>';
    text += lineBreak;
    appendElement (text, element, 2 * indentStep);
    text += lineBreak;
    appendIndent (text, indentStep);
    text += "</";
    text += valueTag;
    text += '>';
}

std::string PropertiesXmlWriter::finish()
{
    if (anyValue)
    {
        text += lineBreak;
        text += "</";
        text += rootTag;
        text += '>';
    }
    else
    {
        text += "/>";
    }

    text += lineBreak;
    return std::move (text);
}
} // namespace sprak
