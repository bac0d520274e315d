#include "processor/GlimboProcessor.h"
#include "processor/ParameterLayout.h"
#include <gtest/gtest.h>
#include <iterator>
#include <utility>

TEST (ValueTexts, MatchTheParameterUnits)
{
    EXPECT_EQ (percentText (0.6f, 0), "60 %");
    EXPECT_EQ (percentText (1.2f, 0), "120 %");
    EXPECT_EQ (percentText (0.0f, 0), "0 %");
    EXPECT_EQ (percentText (0.9f, 0), "90 %");
    EXPECT_EQ (channelText (3.0f, 0), "3");
    EXPECT_EQ (decibelText (-24.0f, 0), "-24.0 dB");
    EXPECT_EQ (decibelText (0.0f, 0), "0.0 dB");
    EXPECT_EQ (decibelText (6.0f, 0), "6.0 dB");
}

namespace
{
juce::StringArray utf8List (std::initializer_list<const char*> texts)
{
    juce::StringArray list;
    for (const auto* text : texts)
        list.add (juce::String::fromUTF8 (text));
    return list;
}

/** The 37 IDs in creation order: the order the host lists them and the state stores them. */
const juce::StringArray layoutOrder {
    "glimbo", "dna", "svang", "mangd", "stoka", "kanslighet", "band", "tonhojd", "tid", "filter",
    "fras", "kast", "kasttid", "aterkoppling", "kastmorker", "kast_klick", "kast_tick", "kast_rost",
    "kast_ton", "kast_brus", "rum", "storlek", "rummorker", "ackord", "tonart", "avfrost",
    "frostlangd", "isbildning", "slinga", "slingakanal", "mix", "ut", "guldmin", "matning", "byte",
    "overgang", "variation"
};
} // namespace

TEST (ParameterLayout, ChoiceListsInTheirOrder)
{
    // Saved states, presets and host automation store choice indices: a reordered list would
    // silently change every saved project.
    const std::pair<const char*, juce::StringArray> choices[] = {
        { "dna", utf8List ({ "909 RAK", "909 SHUFFLE", "SLAPP SAMPLER", "BERUSAD GUNG", "MIKROHUS", "ROMINIMAL", "DETROIT", "EGEN" }) },
        { "fras", utf8List ({ "4 TAKTER", "8 TAKTER", "16 TAKTER" }) },
        { "kasttid", utf8List ({ "1/8 PUNKT", "3/16", "1/4", "3/8", "1/8" }) },
        { "ackord", utf8List ({ "MOLL", "MOLL7", "SUS", "KVINT", "OKTAV" }) },
        { "tonart", utf8List ({ "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }) },
        { "frostlangd", utf8List ({ "1/16", "1/8", "1/4" }) },
        { "guldmin", utf8List ({ "5 MIN", "10 MIN", "20 MIN" }) },
        { "byte", utf8List ({ "16 TAKTER", "32 TAKTER", "64 TAKTER", "AV" }) },
        { "overgang", utf8List ({ "4 TAKTER", "8 TAKTER", "16 TAKTER" }) },
    };

    GlimboProcessor processor;
    int choiceParameters = 0;
    for (auto* parameter : processor.getParameters())
        choiceParameters += dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr ? 1 : 0;
    EXPECT_EQ (choiceParameters, (int) std::size (choices));

    for (const auto& [id, expected] : choices)
    {
        SCOPED_TRACE (id);
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter (id));
        ASSERT_NE (choice, nullptr);
        EXPECT_EQ (choice->choices, expected);
    }
}

TEST (ParameterLayout, OutMovesInTenthsOfADecibelAndTheChannelInWholeSteps)
{
    GlimboProcessor processor;
    struct Case
    {
        const char* id;
        float start, end, interval;
    };
    const Case cases[] = { { "ut", -24.0f, 6.0f, 0.1f }, { "slingakanal", 1.0f, 4.0f, 1.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* parameter = processor.parameters.getParameter (c.id);
        ASSERT_NE (parameter, nullptr);
        const auto& range = parameter->getNormalisableRange();
        EXPECT_EQ (range.start, c.start);
        EXPECT_EQ (range.end, c.end);
        EXPECT_FLOAT_EQ (range.interval, c.interval);
        EXPECT_EQ (range.skew, 1.0f);
    }

    // What a host or a restored state asks for lands on a step.
    auto* ut = processor.parameters.getParameter ("ut");
    ut->setValueNotifyingHost (ut->convertTo0to1 (-3.04f));
    EXPECT_NEAR (processor.parameters.getRawParameterValue ("ut")->load(), -3.0f, 1e-4f);

    const std::pair<float, float> channels[] = { { 2.4f, 2.0f }, { 2.6f, 3.0f }, { 3.9f, 4.0f } };
    for (const auto& [asked, landed] : channels)
    {
        auto* channel = processor.parameters.getParameter ("slingakanal");
        channel->setValueNotifyingHost (channel->convertTo0to1 (asked));
        EXPECT_EQ (processor.parameters.getRawParameterValue ("slingakanal")->load(), landed) << asked;
    }
}

TEST (ParameterLayout, HostSeesTheTableOrderAndTheStateStoresTheTreeOrder)
{
    GlimboProcessor processor;

    juce::StringArray hostOrder;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            hostOrder.add (ranged->paramID);
    EXPECT_EQ (hostOrder, layoutOrder);

    // The parameter tree creates its children sorted by ID; saved projects carry that order.
    const juce::StringArray savedOrder {
        "ackord", "aterkoppling", "avfrost", "band", "byte", "dna", "filter", "fras", "frostlangd",
        "glimbo", "guldmin", "isbildning", "kanslighet", "kast", "kast_brus", "kast_klick",
        "kast_rost", "kast_tick", "kast_ton", "kastmorker", "kasttid", "mangd", "matning", "mix",
        "overgang", "rum", "rummorker", "slinga", "slingakanal", "stoka", "storlek", "svang", "tid",
        "tonart", "tonhojd", "ut", "variation"
    };

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);

    juce::StringArray ids;
    for (const auto* child : xml->getChildIterator())
    {
        EXPECT_TRUE (child->hasTagName ("PARAM"));
        ids.add (child->getStringAttribute ("id"));
    }
    EXPECT_EQ (ids, savedOrder);
}
