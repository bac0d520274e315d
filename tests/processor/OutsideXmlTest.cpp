/*
 * Tests for the outsidexml reader, each suite pairing an input with the result it must give.
 * validUtf8 drops ill-formed sequences, and parse accepts only plain, well-formed XML whose
 * element nesting stays within a limit; a keep predicate can prune the tree it builds. isXmlText
 * says whether a string is well-formed UTF-8 made only of characters XML carries, and
 * replaceUnusableCharacterReferences swaps references XML cannot carry for a replacement
 * character. parse refuses such references, so they must be replaced before the text is parsed.
 */
#include "common/OutsideXml.h"
#include "tests/support/CaseNames.h"
#include <gtest/gtest.h>
#include <ostream>

namespace
{
// kept is the input with each ill-formed sequence removed and every byte around it left in place.
struct Utf8Case
{
    const char* name;
    std::string bytes;
    std::string kept;
};

using testSupport::operator<<;

class ValidUtf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P (ValidUtf8, KeepsWellFormedSequencesAndDropsTheRest)
{
    const auto& c = GetParam();
    // The size is passed with the data, so a zero byte inside the input reaches the function; the
    // last case expects the text to stop there, so a five-byte input whose third byte is zero
    // keeps only the first two.
    EXPECT_EQ (outsidexml::validUtf8 (c.bytes.data(), c.bytes.size()), c.kept);
}

// Each refused case puts one bad sequence between good bytes and expects only the good bytes back,
// so nothing next to a bad sequence is dropped with it.
INSTANTIATE_TEST_SUITE_P (Sequences, ValidUtf8, ::testing::Values (
    Utf8Case { "ascii", "/a\n/b.wav", "/a\n/b.wav" },
    Utf8Case { "lone continuation byte", "/b\x8A.wav", "/b.wav" },
    Utf8Case { "two and three byte letters", "\xC3\x85\xE2\x80\xA6", "\xC3\x85\xE2\x80\xA6" },
    Utf8Case { "four byte letter", "\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5" },
    Utf8Case { "overlong slash", "a\xC0\xAF" "b", "ab" },
    Utf8Case { "overlong less-than", "a\xC0\xBC" "b", "ab" },
    Utf8Case { "overlong three byte", "a\xE0\x80\xAF" "b", "ab" },
    Utf8Case { "surrogate", "a\xED\xA0\x80" "b", "ab" },
    Utf8Case { "past U+10FFFF", "a\xF4\x90\x80\x80" "b", "ab" },
    Utf8Case { "lead byte without its tail", "ab\xC3", "ab" },
    Utf8Case { "lead byte before ascii", "a\xE2" "b", "ab" },
    Utf8Case { "bytes that never lead", "a\xFE\xFF\xF8" "b", "ab" },
    Utf8Case { "zero byte ends the text", std::string ("ab\0cd", 5), "ab" }),
    [] (const auto& testInfo) { return testSupport::caseName (testInfo.param.name, testInfo.index); });

// depthLimit is the deepest element nesting parse may accept; accepted says whether a document is
// expected back at all.
struct DocumentCase
{
    const char* name;
    std::string text;
    int depthLimit;
    bool accepted;
};

class OutsideXmlDocument : public ::testing::TestWithParam<DocumentCase> {};

// Depth counts open elements, with the root as one, and an empty element counts too. In the
// empty-tag-marker case, r, a, a and a reach four, one past the limit of three, because a />
// inside a quoted value does not close its tag. The saved state reaches two and the settings file
// three, while tags inside a comment or CDATA section count for nothing.
TEST_P (OutsideXmlDocument, AcceptsOnlyPlainWellFormedXmlWithinTheDepth)
{
    const auto& c = GetParam();
    EXPECT_EQ (outsidexml::parse (c.text.data(), c.text.size(), c.depthLimit).has_value(), c.accepted);
}

// Joins count copies of piece, reserving the full size first because the cases build texts of up
// to a million pieces; repeated ("<a>", 3) gives "<a><a><a>", and a count of zero gives an empty
// string.
std::string repeated (const std::string& piece, int count)
{
    std::string text;
    text.reserve (piece.size() * (size_t) count);
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

std::string nested (int levels)
{
    return repeated ("<a>", levels) + repeated ("</a>", levels);
}

// An XML declaration with a trailing space, put in front of the saved state and settings file
// cases, so a declaration followed by white space before the root must be accepted.
const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

// The cases that seem to close at once turn on where a comment or instruction ends: the --> inside
// <!--> must not end it. If it did, <G/> would be the document element, and since nothing after
// the document element is read, the text would be accepted. Refusing it shows that the comment
// runs to the later -->, after which GLIMBO and a hundred thousand open elements go past
// maximumNesting.
INSTANTIATE_TEST_SUITE_P (Documents, OutsideXmlDocument, ::testing::Values (
    DocumentCase { "saved state", header + "<GLIMBO preset=\"0\" matningsfiler=\"/a&#10;/b&amp;c.wav\"><PARAM id=\"mix\" value=\"1.0\"/></GLIMBO>", 2, true },
    DocumentCase { "settings file", header + "\n<PROPERTIES>\n  <VALUE name=\"sprak\" val=\"en\"/>\n  <VALUE name=\"x\"><LIST a='1'>text &lt;b&gt;</LIST></VALUE>\n</PROPERTIES>\n", 3, true },
    DocumentCase { "comment and CDATA inside", "<!-- c --><r><!-- <a><a><a> --><![CDATA[<a><a>]]></r>", 1, true },
    DocumentCase { "anything after the document element is never read", "<r/><a><a> junk &e; <?x?>", 1, true },
    DocumentCase { "depth at the limit", nested (4), 4, true },
    DocumentCase { "one past the limit", nested (5), 4, false },
    DocumentCase { "empty element one past the limit", "<a><a><a><a><a/></a></a></a></a>", 4, false },
    DocumentCase { "a million levels", repeated ("<a>", 1000000), outsidexml::maximumNesting, false },
    DocumentCase { "instruction inside an element", "<GLIMBO><?x?>b</GLIMBO>", 8, false },
    DocumentCase { "instruction before the root", "<?x?><r/>", 8, false },
    DocumentCase { "comment that seems to close at once, then nesting", "<!--><G/>--><GLIMBO>" + repeated ("<a>", 100000), outsidexml::maximumNesting, false },
    DocumentCase { "instruction that seems to close at once, then nesting", "<?><G/>?><GLIMBO>" + repeated ("<a>", 100000), outsidexml::maximumNesting, false },
    DocumentCase { "character reference cut at the end", "<!--><G/>--><GLIMBO>a&#x", 8, false },
    DocumentCase { "closing tag of another name", "<r><a></b></r>", 8, false },
    DocumentCase { "empty-tag marker inside a value still opens", "<r><a x=\"/>\"><a x=\"/>\"><a x=\"/>\"></a></a></a></r>", 3, false },
    DocumentCase { "unquoted value", "<r><a x=1></a></r>", 8, false },
    DocumentCase { "less-than inside a value", "<r><a x=\"<b>\"></a></r>", 8, false },
    DocumentCase { "document type", "<!DOCTYPE r [<!ENTITY e \"<a><a>\">]><r>&e;</r>", 8, false },
    DocumentCase { "document type without entities", "<!DOCTYPE r><r/>", 8, false },
    DocumentCase { "external entity", "<!DOCTYPE r [<!ENTITY e SYSTEM \"/etc/passwd\">]><r>&e;</r>", 8, false },
    DocumentCase { "unknown entity", "<r>&e;</r>", 8, false },
    DocumentCase { "entity without semicolon", "<r a=\"&#x\"><a></a></r>", 8, false },
    DocumentCase { "reference to character zero", "<r a=\"&#0;\"/>", 8, false },
    DocumentCase { "reference to a surrogate", "<r a=\"&#xD800;\"/>", 8, false },
    DocumentCase { "reference past Unicode", "<r a=\"&#1114112;\"/>", 8, false },
    DocumentCase { "gap after the less-than", "< r></r>", 8, false },
    DocumentCase { "unclosed root", "<r><a></a>", 8, false },
    DocumentCase { "unterminated comment", "<r><!-- </r>", 8, false },
    DocumentCase { "overlong less-than", "<r>\xC0\xBC" "a></r>", 8, false },
    DocumentCase { "overlong less-than in a value", "<r a=\"\xC0\xBC\"/>", 8, false },
    DocumentCase { "lone continuation byte", "<r>\x8A</r>", 8, false },
    DocumentCase { "encoded surrogate", "<r>\xED\xA0\x80</r>", 8, false },
    DocumentCase { "past U+10FFFF", "<r>\xF4\x90\x80\x80</r>", 8, false },
    DocumentCase { "Latin-1 letter", "<r a=\"\xE5\"/>", 8, false },
    DocumentCase { "zero byte", std::string ("<r>\0</r>", 8), 8, false },
    DocumentCase { "letters of every length", "<r a=\"\xC3\xA5\xE2\x80\xA6\xF0\x9F\x8E\xB5\"/>", 8, true },
    DocumentCase { "declared in another encoding, read as UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r a=\"\xC3\xA5\"/>", 8, true },
    DocumentCase { "nothing", "", 8, false },
    DocumentCase { "text only", "garbage", 8, false }),
    [] (const auto& testInfo) { return testSupport::caseName (testInfo.param.name, testInfo.index); });

TEST (OutsideXml, BuildsElementsAttributesAndTextAsWritten)
{
    const auto text = header + "<PROPERTIES>\n  <VALUE name=\"sprak\" val=\"en\"/>\n"
                               "  <VALUE name=\"x\"><LIST a='1&amp;&#x41;'>text &lt;b&gt;<![CDATA[<c>]]><I/></LIST></VALUE>\n"
                               "</PROPERTIES>\n";
    // No depth limit is passed, so parse applies its default; this document is three elements
    // deep.
    const auto document = outsidexml::parse (text.data(), text.size());
    ASSERT_TRUE (document.has_value());
    EXPECT_EQ (document->name, "PROPERTIES");
    ASSERT_EQ (document->children.size(), 2u) << "white space between elements is no text";

    const auto& first = document->children[0];
    EXPECT_EQ (first.name, "VALUE");
    ASSERT_NE (first.attribute ("val"), nullptr);
    EXPECT_EQ (*first.attribute ("val"), "en");
    EXPECT_EQ (first.attribute ("missing"), nullptr);

    const auto& list = document->children[1].children.at (0);
    EXPECT_EQ (list.name, "LIST");
    // In a single-quoted value, &amp; and the hexadecimal reference &#x41; are both decoded, which
    // gives "1&A".
    EXPECT_EQ (*list.attribute ("a"), "1&A");
    ASSERT_EQ (list.children.size(), 2u);
    EXPECT_TRUE (list.children[0].isText());
    EXPECT_EQ (list.children[0].text, "text <b><c>");
    EXPECT_EQ (list.children[1].name, "I");
}

struct XmlTextCase
{
    const char* name;
    std::string bytes;
    bool carried;
};

class XmlText : public ::testing::TestWithParam<XmlTextCase> {};

TEST_P (XmlText, IsWellFormedUtf8OfCharactersXmlCarries)
{
    const auto& c = GetParam();
    // The whole std::string is passed, so a zero byte in the middle is checked instead of ending
    // the text, and the zero byte case expects false.
    EXPECT_EQ (outsidexml::isXmlText (c.bytes), c.carried);
}

// An empty string is accepted. Of the control characters, only tab, line feed and carriage return
// pass; the edges case puts the boundary characters of the allowed ranges side by side, and each
// refused case sits just outside one of them.
INSTANTIATE_TEST_SUITE_P (Texts, XmlText, ::testing::Values (
    XmlTextCase { "nothing", "", true },
    XmlTextCase { "path with tab, line feed and carriage return", "/a\t\n\r.wav", true },
    XmlTextCase { "letters of every length", "\xC3\x85\xE2\x80\xA6\xF0\x9F\x8E\xB5", true },
    XmlTextCase { "edges of the ranges", "\x20\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true },
    XmlTextCase { "control character", "a\x01", false },
    XmlTextCase { "zero byte", std::string ("a\0b", 3), false },
    XmlTextCase { "U+FFFE", "a\xEF\xBF\xBE", false },
    XmlTextCase { "U+FFFF", "a\xEF\xBF\xBF", false },
    XmlTextCase { "surrogate", "a\xED\xA0\x80", false },
    XmlTextCase { "past U+10FFFF", "a\xF4\x90\x80\x80", false },
    XmlTextCase { "overlong", "a\xC0\xAF", false },
    XmlTextCase { "lone continuation byte", "a\x8A", false },
    XmlTextCase { "lead byte without its tail", "a\xE2\x82", false },
    XmlTextCase { "Latin-1 letter", "caf\xE9", false }),
    [] (const auto& testInfo) { return testSupport::caseName (testInfo.param.name, testInfo.index); });

struct ReferenceCase
{
    const char* name;
    std::string text;
    std::string mended;
};

class UnusableReferences : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P (UnusableReferences, BecomeTheReplacementCharacter)
{
    const auto& c = GetParam();
    auto text = c.text;
    outsidexml::replaceUnusableCharacterReferences (text);
    EXPECT_EQ (text, c.mended);
}

const std::string replacementCharacter = "\xEF\xBF\xBD";

// Only references shaped as &# with decimal digits, or &#x with hexadecimal digits, followed by ;
// are looked at; an uppercase X, a sign, a space, a stray letter or a missing semicolon leaves the
// text untouched. A decimal reference with more digits than any integer holds is replaced, while a
// hexadecimal one made long by leading zeros is kept, so the value decides and the digit count
// does not.
INSTANTIATE_TEST_SUITE_P (Texts, UnusableReferences, ::testing::Values (
    ReferenceCase { "U+FFFF", "a&#65535;b", "a" + replacementCharacter + "b" },
    ReferenceCase { "U+FFFE in hex, either case", "&#xFFFE;&#xfffe;", replacementCharacter + replacementCharacter },
    ReferenceCase { "surrogates", "&#55296;&#xDFFF;", replacementCharacter + replacementCharacter },
    ReferenceCase { "control characters and zero", "&#1;&#31;&#0;&#x0;", replacementCharacter + replacementCharacter
                                                                          + replacementCharacter + replacementCharacter },
    ReferenceCase { "past U+10FFFF", "&#1114112;&#x110000;", replacementCharacter + replacementCharacter },
    ReferenceCase { "more digits than any integer holds", "&#99999999999999999999999;&#x0000000000000000000000041;",
                    replacementCharacter + "&#x0000000000000000000000041;" },
    ReferenceCase { "between kept references", "/a&#10;/b&#65535;.wav&#10;/c", "/a&#10;/b" + replacementCharacter + ".wav&#10;/c" },
    ReferenceCase { "after an ampersand", "&&#1;", "&" + replacementCharacter },
    ReferenceCase { "characters XML carries are kept", "&#9;&#10;&#13;&#32;&#xD7FF;&#xE000;&#65533;&#x10000;&#x10FFFF;&#xE5;&amp;",
                    "&#9;&#10;&#13;&#32;&#xD7FF;&#xE000;&#65533;&#x10000;&#x10FFFF;&#xE5;&amp;" },
    ReferenceCase { "anything not shaped as a reference is kept", "&#;&#x;&#65535&#X1;&#-1;&# 1;&#x1g;&#",
                    "&#;&#x;&#65535&#X1;&#-1;&# 1;&#x1g;&#" }),
    [] (const auto& testInfo) { return testSupport::caseName (testInfo.param.name, testInfo.index); });

// A single unusable reference makes parse refuse the whole document; mending first lets every
// other value through.
TEST (OutsideXml, MendedTextOfUnusableReferencesParses)
{
    std::string text = "<r a=\"/x&#65535;.wav&#10;/y.wav\" b=\"&#1;\"/>";
    ASSERT_FALSE (outsidexml::parse (text.data(), text.size()).has_value());

    outsidexml::replaceUnusableCharacterReferences (text);
    const auto document = outsidexml::parse (text.data(), text.size());
    ASSERT_TRUE (document.has_value());
    EXPECT_EQ (*document->attribute ("a"), "/x" + replacementCharacter + ".wav\n/y.wav");
    EXPECT_EQ (*document->attribute ("b"), replacementCharacter);
}

TEST (OutsideXml, BuildsOnlyTheNodesItIsToldToKeep)
{
    // The root, elements named k, and text directly inside an element at the first level.
    const outsidexml::KeepNode keep = [] (int depth, const outsidexml::Node& node)
    {
        // The root is depth 0 and its children depth 1, so text at depth 2 sits directly inside a
        // first-level element. t inside the first k is kept, the loose text under r is at depth 1
        // and is dropped, and u is dropped along with s, which holds it.
        return depth == 0 || node.name == "k" || (node.isText() && depth == 2);
    };

    const std::string text = "<r><k a=\"1\"><x/>t</k><s><k/>u</s>loose<k b=\"2\"/></r>";
    const auto document = outsidexml::parse (text.data(), text.size(), outsidexml::maximumNesting, keep);
    ASSERT_TRUE (document.has_value());
    // Leaving out s also leaves out the k inside it, even though that k matches, so a dropped node
    // takes its whole subtree with it.
    ASSERT_EQ (document->children.size(), 2u) << "s and everything in it, and the loose text, are left out";

    const auto& first = document->children[0];
    EXPECT_EQ (*first.attribute ("a"), "1");
    ASSERT_EQ (first.children.size(), 1u);
    EXPECT_EQ (first.children[0].text, "t");
    EXPECT_EQ (*document->children[1].attribute ("b"), "2");

    // What is left out is still parsed, checked and counted for the depth.
    const auto rootOnly = [] (int depth, const outsidexml::Node&) { return depth == 0; };
    // Each text is refused for a fault inside a part that is not kept: a closing tag with another
    // name, an unknown entity, an instruction inside an element, and nesting of five under a limit
    // of four.
    for (const std::string& refused : { std::string ("<r><s><a></b></s></r>"), std::string ("<r><s>&e;</s></r>"),
                                        std::string ("<r><s><?x?></s></r>"), nested (5) })
    {
        SCOPED_TRACE (refused);
        EXPECT_FALSE (outsidexml::parse (refused.data(), refused.size(), 4, rootOnly).has_value());
    }
    const auto deepest = nested (4);
    EXPECT_TRUE (outsidexml::parse (deepest.data(), deepest.size(), 4, rootOnly).has_value());
}
} // namespace
