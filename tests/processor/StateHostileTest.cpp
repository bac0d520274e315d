/*
 * Each test builds the bytes of a hostile or damaged state with stateBlock and restores it with
 * setStateInformation. A state that must be refused is judged by comparing the saves taken before
 * and after, byte for byte. Otherwise the test checks the parameters, preset and feed paths the
 * reader must still take from what is left. Size asserts pin each block to its text plus nine
 * bytes, so the bytes restored are the bytes written. Three parameterised suites cover switches
 * restored from any number, texts the reader must refuse whole, and references that may cost only
 * the value holding them.
 */
#include "processor/GlimboProcessor.h"
#include "tests/support/CaseNames.h"
#include "tests/support/StateBlock.h"
#include <gtest/gtest.h>
#include <ostream>

// States a project file could hand the reader after damage or on purpose: each is built here
// byte for byte.

namespace
{
juce::MemoryBlock saveState (GlimboProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restore (GlimboProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

using testSupport::stateBlock;

// The declaration the writer puts before the root: 39 characters with its trailing space.
const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

// Returns a copy taken while holding feedLock, not a reference into the processor.
juce::StringArray restoredPaths (GlimboProcessor& processor)
{
    const juce::ScopedLock lock (processor.feedLock);
    return processor.restoredFeedFiles;
}

// Deletes and recreates the folder, so files left by an earlier run cannot make a path exist.
juce::File freshFolder (const char* name)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}
} // namespace

TEST (HostileState, StrayByteInTheLoopPathsIsDroppedNotReadAsALineBreak)
{
    // JUCE reads a lone 0x8A as a line break of its own; its tokenizer then copied a token of
    // negative size and corrupted the heap.
    const auto crafted = stateBlock (header + "<GLIMBO preset=\"0\" matningsfiler=\"/a&#10;/b\x8A.wav\"/>");
    // 39 characters of header and 51 of element, plus nine bytes around the text, give 99, so the
    // stray byte reached the block as written.
    ASSERT_EQ (crafted.getSize(), 99u);

    GlimboProcessor processor;
    // 7 differs from the 0 in the state, so a preset of 0 afterwards shows this block was applied
    // despite the stray byte.
    processor.currentPreset = 7;
    restore (processor, crafted);
    EXPECT_EQ (processor.currentPreset.load(), 0);
    EXPECT_TRUE (restoredPaths (processor).isEmpty()) << "neither path exists";

    // Where the cleaned names exist, they are the loops the restore loads, in order.
    const auto folder = freshFolder ("glimbo-stray-byte");
    const auto a = folder.getChildFile ("a.wav"), b = folder.getChildFile ("b.wav");
    ASSERT_TRUE (a.replaceWithText ("x") && b.replaceWithText ("x"));
    const auto dir = folder.getFullPathName().toStdString();

    // Stray bytes sit before the first name, inside and after the second, and before the third.
    // Once they are dropped the list reads a, b, a, with the duplicate and the order kept.
    restore (processor, stateBlock (header + "<GLIMBO preset=\"0\" matningsfiler=\"\x8A" + dir + "/a.wav&#10;"
                                    + dir + "/b\x8A.wav\x8A&#10;\xC3" + dir + "/a.wav\"/>"));
    EXPECT_EQ (restoredPaths (processor), juce::StringArray (a.getFullPathName(), b.getFullPathName(), a.getFullPathName()));

    folder.deleteRecursively();
}

TEST (HostileState, StrayBytesElsewhereLeaveTheRestOfTheStateIntact)
{
    GlimboProcessor processor;
    // Stray bytes sit inside an attribute name and inside three values; the expected results are
    // preset 12, mix 0.25 and rum 0.75. The PARAM with the odd id carries 0.5, which must not
    // reach mix.
    const auto crafted = stateBlock (header + "<GLIMBO pre\x8Aset=\"1\x8A" "2\"><PARAM id=\"mix\" value=\"0.\xFF" "25\"/>"
                                     "<PARAM id=\"m\xC3\xA9x\" value=\"0.5\"/><PARAM id=\"rum\" value=\"0.75\x8A\"/></GLIMBO>");
    restore (processor, crafted);

    EXPECT_EQ (processor.currentPreset.load(), 12);
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("mix")->load(), 0.25f);
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("rum")->load(), 0.75f);
}

TEST (HostileState, DeepNestingIsRefusedBeforeParsing)
{
    // 100,000 nested elements inside a state that would otherwise apply: the parser recursed
    // once per level and overflowed the stack.
    std::string deep = header + "<GLIMBO preset=\"5\"><PARAM id=\"mix\" value=\"0.25\"/>";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    for (int i = 0; i < 100000; ++i)
        deep += "</a>";
    deep += "</GLIMBO>";

    GlimboProcessor processor;
    // Comparing whole saves checks the parameters, preset, feed paths and groove in one step.
    const auto before = saveState (processor);
    restore (processor, stateBlock (deep));
    EXPECT_EQ (saveState (processor), before);

    // A little nesting inside an unknown child is no reason to refuse the state.
    std::string shallow = header + "<GLIMBO preset=\"5\"><PARAM id=\"mix\" value=\"0.25\"/><X><Y><Z/></Y></X></GLIMBO>";
    restore (processor, stateBlock (shallow));
    EXPECT_EQ (processor.currentPreset.load(), 5);
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("mix")->load(), 0.25f);
}

TEST (HostileState, OversizedBlockIsNotParsed)
{
    GlimboProcessor donor;
    donor.parameters.getParameter ("mix")->setValueNotifyingHost (0.25f);
    const auto saved = saveState (donor);
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    // A 9 MiB attribute on a donor's valid state with mix at 0.25. Had the block been parsed, the
    // save afterwards would differ from the one before.
    xml->setAttribute ("ballast", juce::String::repeatedString ("x", 9 * 1024 * 1024));
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);

    GlimboProcessor processor;
    const auto before = saveState (processor);
    restore (processor, block);
    EXPECT_EQ (saveState (processor), before);
}

namespace
{
struct SwitchCase
{
    // The value each switch holds first, the value the state restores, and the exact value the
    // parameter and the tree must both report.
    float before, restored, reported;
};

using testSupport::operator<<;

class RestoredSwitch : public ::testing::TestWithParam<SwitchCase> {};
} // namespace

TEST_P (RestoredSwitch, ReportsExactlyZeroOrOne)
{
    const auto& c = GetParam();
    GlimboProcessor processor;

    juce::StringArray switches;
    for (auto* parameter : processor.getParameters())
    {
        if (auto* toggle = dynamic_cast<juce::AudioParameterBool*> (parameter))
        {
            switches.add (toggle->paramID);
            // Each case starts the switches somewhere, to show the result does not depend on what
            // they held before.
            toggle->setValueNotifyingHost (c.before);
        }
    }
    // Pinning the count keeps the checks below from passing with no switches at all.
    ASSERT_EQ (switches.size(), 6);

    std::string text = header + "<GLIMBO preset=\"-1\" matningsfiler=\"\">";
    for (const auto& id : switches)
        text += "<PARAM id=\"" + id.toStdString() + "\" value=\"" + juce::String (c.restored).toStdString() + "\"/>";
    text += "</GLIMBO>";
    restore (processor, stateBlock (text));

    for (const auto& id : switches)
    {
        SCOPED_TRACE (id);
        auto* parameter = processor.parameters.getParameter (id);
        EXPECT_EQ (parameter->getValue(), c.reported);
        EXPECT_EQ (processor.parameters.getRawParameterValue (id)->load(), c.reported);
    }
}

// Restored values from 0.5 up report 1 and those below report 0, as 0.5 and 0.49 show; 7 reports 1
// and -3 reports 0. Starting values such as 0.6 or 0.4 have no effect.
INSTANTIATE_TEST_SUITE_P (Values, RestoredSwitch, ::testing::Values (
    SwitchCase { 1.0f, 0.7f, 1.0f }, SwitchCase { 0.0f, 0.7f, 1.0f },
    SwitchCase { 0.0f, 0.3f, 0.0f }, SwitchCase { 1.0f, 0.3f, 0.0f },
    SwitchCase { 0.0f, 0.5f, 1.0f }, SwitchCase { 1.0f, 0.49f, 0.0f },
    SwitchCase { 0.0f, 7.0f, 1.0f }, SwitchCase { 1.0f, -3.0f, 0.0f },
    SwitchCase { 0.6f, 1.0f, 1.0f }, SwitchCase { 0.4f, 0.0f, 0.0f }),
    [] (const auto& testInfo) { return "case" + std::to_string (testInfo.index); });

namespace
{
struct HostileTextCase
{
    const char* name;
    std::string text;
    // The text's length plus nine.
    size_t blockBytes;
};

class HostileStateText : public ::testing::TestWithParam<HostileTextCase> {};

// Joins count copies of piece; here it builds 100,000 open tags with no closing ones.
std::string repeated (const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}
} // namespace

TEST_P (HostileStateText, IsRefusedAndLeavesTheStateAsItWas)
{
    const auto& c = GetParam();
    const auto block = stateBlock (c.text);
    ASSERT_EQ (block.getSize(), c.blockBytes);

    GlimboProcessor processor;
    // Moving mix off its default makes the state differ from a fresh instance's, so a restore that
    // fell back to defaults would also show.
    processor.parameters.getParameter ("mix")->setValueNotifyingHost (0.25f);
    const auto before = saveState (processor);

    restore (processor, block);
    EXPECT_EQ (saveState (processor), before);
}

// Each of these once reached JUCE's parser past the checks in front of it: a comment or an
// instruction that the check ended at once while JUCE read on (then nesting that overflowed
// its recursion, or a reference cut at the end that it read past), and an instruction inside
// the root, on which JUCE's parser never returned.
INSTANTIATE_TEST_SUITE_P (Texts, HostileStateText, ::testing::Values (
    HostileTextCase { "comment that seems to close at once, then nesting",
                      "<!--><G/>--><GLIMBO>" + repeated ("<a>", 100000), 300029 },
    HostileTextCase { "instruction that seems to close at once, then nesting",
                      "<?><G/>?><GLIMBO>" + repeated ("<a>", 100000), 300026 },
    HostileTextCase { "character reference cut at the end", "<!--><G/>--><GLIMBO>a&#x", 33 },
    HostileTextCase { "instruction inside the root", "<GLIMBO><?x?>b</GLIMBO>", 32 },
    HostileTextCase { "document type with an entity",
                      "<!DOCTYPE GLIMBO [<!ENTITY e \"0.5\">]><GLIMBO><PARAM id=\"mix\" value=\"&e;\"/></GLIMBO>", 92 }),
    [] (const auto& testInfo) { return testSupport::caseName (testInfo.param.name, testInfo.index); });

TEST (HostileState, HugeExponentIsRefusedNotReadAsItsMantissa)
{
    GlimboProcessor processor;
    processor.parameters.getParameter ("mix")->setValueNotifyingHost (0.5f);
    // mix must end at its default: neither the mantissa 0.25 nor its earlier 0.5. rum, in the same
    // state, still takes 0.75.
    restore (processor, stateBlock (header + "<GLIMBO preset=\"1\"><PARAM id=\"mix\" value=\"0.25e4294967296\"/>"
                                             "<PARAM id=\"rum\" value=\"0.75\"/></GLIMBO>"));

    auto* mix = processor.parameters.getParameter ("mix");
    EXPECT_EQ (processor.parameters.getRawParameterValue ("mix")->load(), mix->convertFrom0to1 (mix->getDefaultValue()));
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("rum")->load(), 0.75f);
}

TEST (HostileState, PartialStateSetsTheMissingToDefaultsAndSavesEveryValue)
{
    // Half the parameters away from their defaults, half at them.
    GlimboProcessor processor;
    // Even indexes move off their defaults and odd ones stay at them, so both kinds must end at
    // defaults when the state gives no usable value.
    for (auto* parameter : processor.getParameters())
        if (parameter->getParameterIndex() % 2 == 0)
            parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 0.8f : 0.2f);
        else
            parameter->setValueNotifyingHost (parameter->getDefaultValue());

    // A save takes every pending value into the tree, as a host's save would before a restore.
    saveState (processor);
    // Only mix is usable: ackord has no value and rum's is nan, so both end at their defaults like
    // every parameter left out.
    restore (processor, stateBlock (header + "<GLIMBO preset=\"-1\"><PARAM id=\"mix\" value=\"0.25\"/>"
                                             "<PARAM id=\"ackord\"/><PARAM id=\"rum\" value=\"nan\"/></GLIMBO>"));

    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);
        const auto expected = ranged->paramID == "mix" ? 0.25f : ranged->convertFrom0to1 (ranged->getDefaultValue());
        EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (ranged->paramID)->load(), expected) << ranged->paramID;
    }

    // The save must hold one PARAM with a value for each parameter, including the ones the restore
    // set to their defaults.
    const auto saved = saveState (processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), processor.getParameters().size());
    for (const auto* child : xml->getChildIterator())
        EXPECT_TRUE (child->hasAttribute ("value")) << child->getStringAttribute ("id");

    // A fresh instance restoring the save must write it back byte for byte, and so must the
    // instance that produced it.
    GlimboProcessor second;
    restore (second, saved);
    EXPECT_EQ (saveState (second), saved);
    restore (processor, saved);
    EXPECT_EQ (saveState (processor), saved);
}

TEST (HostileState, AValueOffItsRangeSavesAlikeWhateverWasLoadedBefore)
{
    // The parameter holds a value out of its range or between its steps as its nearest legal
    // value; the tree must hold that too, or a later save writes the raw value on an instance
    // whose parameter already held the legal one and the legal one elsewhere.
    const auto hostile = stateBlock (header + "<GLIMBO preset=\"-1\"><PARAM id=\"mix\" value=\"025.\"/>"
                                              "<PARAM id=\"slingakanal\" value=\"2.4\"/></GLIMBO>");
    // "025." reads as 25, beyond mix, which the test expects to report 1.0. Restoring this block
    // first puts both parameters where the hostile one leaves them, so only a tree that kept the
    // raw text would make the two saves differ.
    const auto legalFirst = stateBlock (header + "<GLIMBO preset=\"-1\"><PARAM id=\"mix\" value=\"1\"/>"
                                                 "<PARAM id=\"slingakanal\" value=\"2\"/></GLIMBO>");

    GlimboProcessor fresh, holdingTheLegalValues;
    restore (holdingTheLegalValues, legalFirst);
    // The save takes the legal values into the tree before the hostile restore.
    saveState (holdingTheLegalValues);

    restore (fresh, hostile);
    restore (holdingTheLegalValues, hostile);

    const auto saved = saveState (fresh);
    EXPECT_EQ (saveState (holdingTheLegalValues), saved);
    EXPECT_FLOAT_EQ (fresh.parameters.getRawParameterValue ("mix")->load(), 1.0f);
}

namespace
{
struct UnusableReferenceCase
{
    const char* name;
    std::string text;
    size_t blockBytes;
    // The preset expected afterwards.
    int preset;
};

class UnusableReference : public ::testing::TestWithParam<UnusableReferenceCase> {};

// A usable PARAM placed after the bad reference; mix reaching 0.33 shows the document was not
// refused whole.
const std::string mixParameter = "<PARAM id=\"mix\" value=\"0.33\"/>";
} // namespace

TEST_P (UnusableReference, CostsOnlyTheValueItIsIn)
{
    // JUCE's writer spells a character XML cannot carry as a reference that the parser refuses
    // together with the whole document: every parameter went back to its default.
    const auto& c = GetParam();
    const auto block = stateBlock (header + c.text);
    ASSERT_EQ (block.getSize(), c.blockBytes);

    GlimboProcessor processor;
    // Starting mix elsewhere means 0.33 afterwards can only come from the block.
    processor.parameters.getParameter ("mix")->setValueNotifyingHost (0.9f);
    restore (processor, block);

    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("mix")->load(), 0.33f);
    EXPECT_EQ (processor.currentPreset.load(), c.preset);
    auto* rum = processor.parameters.getParameter ("rum");
    // rum is absent from all but two cases, and in those two its bad value or bad id leaves it at
    // its default all the same.
    EXPECT_EQ (processor.parameters.getRawParameterValue ("rum")->load(), rum->convertFrom0to1 (rum->getDefaultValue()));
    EXPECT_FALSE (processor.hasCustomGroove);
    EXPECT_TRUE (restoredPaths (processor).isEmpty());
}

// Each block is the 39-character header, the text and nine bytes; the "zero" text is 91 characters
// long, giving 139. Only the reference inside the preset changes the preset, to -1.
INSTANTIATE_TEST_SUITE_P (References, UnusableReference, ::testing::Values (
    UnusableReferenceCase { "U+FFFF in a loop path",
                            "<GLIMBO preset=\"4\" matningsfiler=\"/loops/a&#65535;.wav\">" + mixParameter + "</GLIMBO>", 143, 4 },
    UnusableReferenceCase { "U+FFFE in hex",
                            "<GLIMBO preset=\"4\" matningsfiler=\"/loops/a&#xFFFE;.wav\">" + mixParameter + "</GLIMBO>", 143, 4 },
    UnusableReferenceCase { "lone surrogate",
                            "<GLIMBO preset=\"4\" matningsfiler=\"/loops/a&#55296;.wav\">" + mixParameter + "</GLIMBO>", 143, 4 },
    UnusableReferenceCase { "control character",
                            "<GLIMBO preset=\"4\" matningsfiler=\"/loops/a&#1;.wav\">" + mixParameter + "</GLIMBO>", 139, 4 },
    UnusableReferenceCase { "zero",
                            "<GLIMBO preset=\"4\" matningsfiler=\"/loops/a&#0;.wav\">" + mixParameter + "</GLIMBO>", 139, 4 },
    UnusableReferenceCase { "past U+10FFFF",
                            "<GLIMBO preset=\"4\" matningsfiler=\"/loops/a&#1114112;.wav\">" + mixParameter + "</GLIMBO>", 145, 4 },
    UnusableReferenceCase { "more digits than any integer holds",
                            "<GLIMBO preset=\"4\" matningsfiler=\"/loops/a&#99999999999999999999999;.wav\">" + mixParameter + "</GLIMBO>", 161, 4 },
    UnusableReferenceCase { "in the preset",
                            "<GLIMBO preset=\"4&#65535;\" matningsfiler=\"\">" + mixParameter + "</GLIMBO>", 131, -1 },
    UnusableReferenceCase { "in the custom groove",
                            "<GLIMBO preset=\"4\" egen=\"192.&#65535;\">" + mixParameter + "</GLIMBO>", 126, 4 },
    UnusableReferenceCase { "in a parameter's value",
                            "<GLIMBO preset=\"4\"><PARAM id=\"rum\" value=\"0.5&#65535;\"/>" + mixParameter + "</GLIMBO>", 143, 4 },
    UnusableReferenceCase { "in a parameter's id",
                            "<GLIMBO preset=\"4\"><PARAM id=\"rum&#xD800;\" value=\"0.5\"/>" + mixParameter + "</GLIMBO>", 143, 4 },
    UnusableReferenceCase { "in an unknown child",
                            "<GLIMBO preset=\"4\"><X>&#65535;</X>" + mixParameter + "</GLIMBO>", 121, 4 }),
    [] (const auto& testInfo) { return testSupport::caseName (testInfo.param.name, testInfo.index); });

TEST (HostileState, AStateSavedWithAnUnwritableLoopNameIsReadBack)
{
    // A feed path holding U+FFFF, as an earlier run could save it: JUCE writes the character
    // as a reference that XML cannot carry.
    GlimboProcessor source;
    source.parameters.getParameter ("mix")->setValueNotifyingHost (0.33f);
    source.currentPreset = 9;
    {
        const juce::ScopedLock lock (source.feedLock);
        source.feedFiles = juce::StringArray (juce::String (juce::CharPointer_UTF8 ("/loops/a\xEF\xBF\xBF.wav")));
    }
    const auto saved = saveState (source);
    // The saved bytes are searched as text to confirm the writer spelled the character as a
    // numeric reference, the form the reader must then accept.
    const std::string savedText (static_cast<const char*> (saved.getData()), saved.getSize());
    ASSERT_NE (savedText.find ("matningsfiler=\"/loops/a&#65535;.wav\""), std::string::npos);

    GlimboProcessor restored;
    restore (restored, saved);
    EXPECT_FLOAT_EQ (restored.parameters.getRawParameterValue ("mix")->load(),
                     source.parameters.getRawParameterValue ("mix")->load());
    EXPECT_EQ (restored.currentPreset.load(), 9);
}
