/*
 * Tests the safexml helpers that guard saved text. validUtf8 keeps well-formed UTF-8 sequences,
 * drops every other byte, and stops at the first zero byte. isPlainShallowXml accepts only plainly
 * shaped XML that nests no deeper than a given limit. parse must return an element tree for plain
 * input and null for very deep nesting. Each parameterised suite pairs an input with its expected
 * result, and a PrintTo overload plus the testSupport::caseName generator make gtest label every
 * case by its name field.
 */
#include "common/SafeXml.h"
#include "tests/support/CaseNames.h"
#include <gtest/gtest.h>
#include <ostream>

namespace
{
// One validUtf8 case: bytes is the input and kept is exactly what the function must return for it.
struct Utf8Case
{
    const char* name;
    std::string bytes;
    std::string kept;
};

// Found by gtest through argument-dependent lookup, so a failure prints the case name rather than
// the raw, possibly unprintable bytes.
void PrintTo (const Utf8Case& c, std::ostream* out) { *out << c.name; }

class ValidUtf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P (ValidUtf8, KeepsWellFormedSequencesAndDropsTheRest)
{
    const auto& c = GetParam();
    // The length is passed explicitly, so a zero byte inside bytes reaches the function instead of
    // ending the input early.
    EXPECT_EQ (safexml::validUtf8 (c.bytes.data(), c.bytes.size()), c.kept);
}

// Adjacent literals such as "a\xC0\xAF" "b" keep the 'b' from being read as another hex digit of
// the escape. The last case builds its string with an explicit length of 5 so that the zero byte
// and "cd" are really in the input; the expected "ab" shows that nothing after a zero byte is
// kept.
INSTANTIATE_TEST_SUITE_P (Sequences, ValidUtf8, ::testing::Values (
    Utf8Case { "ascii", "/a\n/b.wav", "/a\n/b.wav" },
    Utf8Case { "lone continuation byte", "/b\x8A.wav", "/b.wav" },
    Utf8Case { "two and three byte letters", "\xC3\x85\xE2\x80\xA6", "\xC3\x85\xE2\x80\xA6" },
    Utf8Case { "four byte letter", "\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5" },
    Utf8Case { "overlong slash", "a\xC0\xAF" "b", "ab" },
    Utf8Case { "overlong three byte", "a\xE0\x80\xAF" "b", "ab" },
    Utf8Case { "surrogate", "a\xED\xA0\x80" "b", "ab" },
    Utf8Case { "past U+10FFFF", "a\xF4\x90\x80\x80" "b", "ab" },
    Utf8Case { "lead byte without its tail", "ab\xC3", "ab" },
    Utf8Case { "lead byte before ascii", "a\xE2" "b", "ab" },
    Utf8Case { "bytes that never lead", "a\xFE\xFF\xF8" "b", "ab" },
    Utf8Case { "zero byte ends the text", std::string ("ab\0cd", 5), "ab" }),
    [] (const auto& testInfo) { return testSupport::caseName (testInfo.param.name, testInfo.index); });

// One isPlainShallowXml case: the text, the deepest nesting allowed, and whether the text must be
// accepted.
struct ShapeCase
{
    const char* name;
    std::string text;
    int depthLimit;
    bool accepted;
};

void PrintTo (const ShapeCase& c, std::ostream* out) { *out << c.name; }

class PlainShallowXml : public ::testing::TestWithParam<ShapeCase> {};

TEST_P (PlainShallowXml, AcceptsWhatJuceWritesWithinTheDepth)
{
    const auto& c = GetParam();
    EXPECT_EQ (safexml::isPlainShallowXml (c.text, c.depthLimit), c.accepted);
}

// Builds levels opening tags followed by as many closing tags. For example, nested (2) is
// "<a><a></a></a>", which nests two deep.
std::string nested (int levels)
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "<a>";
    for (int i = 0; i < levels; ++i)
        text += "</a>";
    return text;
}

// An XML declaration followed by a space, put before the realistic cases so the checker has to
// step over the declaration and the whitespace before the root.
const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

// Traces of the trickier cases: each "</b>" lowers the depth whatever its name, so "<r><a></b>..."
// never goes past 2. Tags inside a comment, CDATA or a processing instruction do not count, so
// limit 1 holds. A "/>" inside a quoted value does not close its element, so the three <a> plus
// <r> reach 4, which exceeds 3. Entity references must be known, end in ';' and name a valid,
// non-zero, non-surrogate character.
INSTANTIATE_TEST_SUITE_P (Shapes, PlainShallowXml, ::testing::Values (
    ShapeCase { "saved state", header + "<GLIMBO preset=\"0\" matningsfiler=\"/a&#10;/b&amp;c.wav\"><PARAM id=\"mix\" value=\"1.0\"/></GLIMBO>", 2, true },
    ShapeCase { "settings file", header + "\n<PROPERTIES>\n  <VALUE name=\"sprak\" val=\"en\"/>\n  <VALUE name=\"x\"><LIST a='1'>text &lt;b&gt;</LIST></VALUE>\n</PROPERTIES>\n", 3, true },
    ShapeCase { "comment, CDATA and instruction inside", "<!-- c --><r><!-- <a><a><a> --><![CDATA[<a><a>]]><?p <a>?></r>", 1, true },
    ShapeCase { "depth at the limit", nested (4), 4, true },
    ShapeCase { "one past the limit", nested (5), 4, false },
    ShapeCase { "closing by the next '>' whatever its name", "<r><a></b><a></b><a></b></r>", 2, true },
    ShapeCase { "empty-tag marker inside a value still opens", "<r><a x=\"/>\"><a x=\"/>\"><a x=\"/>\"></a></a></a></r>", 3, false },
    ShapeCase { "unquoted value", "<r><a x=1></a></r>", 8, false },
    ShapeCase { "less-than inside a value", "<r><a x=\"<b>\"></a></r>", 8, false },
    ShapeCase { "document type", "<!DOCTYPE r [<!ENTITY e \"<a><a>\">]><r>&e;</r>", 8, false },
    ShapeCase { "unknown entity", "<r>&e;</r>", 8, false },
    ShapeCase { "entity without semicolon", "<r a=\"&#x\"><a></a></r>", 8, false },
    ShapeCase { "reference to character zero", "<r a=\"&#0;\"/>", 8, false },
    ShapeCase { "reference to a surrogate", "<r a=\"&#xD800;\"/>", 8, false },
    ShapeCase { "reference past Unicode", "<r a=\"&#1114112;\"/>", 8, false },
    ShapeCase { "gap after the less-than", "< r></r>", 8, false },
    ShapeCase { "unclosed root", "<r><a></a>", 8, false },
    ShapeCase { "unterminated comment", "<r><!-- </r>", 8, false },
    ShapeCase { "nothing", "", 8, false },
    ShapeCase { "text only", "garbage", 8, false }),
    [] (const auto& testInfo) { return testSupport::caseName (testInfo.param.name, testInfo.index); });

TEST (SafeXml, ParsesPlainTextAndRefusesDeepNestingWithoutRecursing)
{
    const auto plain = header + "<GLIMBO preset=\"3\"><PARAM id=\"mix\" value=\"0.5\"/></GLIMBO>";
    const auto xml = safexml::parse (plain.data(), plain.size());
    // The tree must exist before the attribute reads below dereference it.
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("preset"), 3);
    EXPECT_EQ (xml->getChildByName ("PARAM")->getDoubleAttribute ("value"), 0.5);

    // JUCE's parser would recurse once per level and run out of stack long before the end.
    std::string deep;
    // A million opening tags with none closed; parse has to give up and return null rather than
    // build or walk that depth.
    for (int i = 0; i < 1000000; ++i)
        deep += "<a>";
    EXPECT_EQ (safexml::parse (deep.data(), deep.size()), nullptr);
}
} // namespace
