/*
 * Checks that the processor's parameters are built from parameterTable and that this table matches
 * a documented copy written out here. The copy covers IDs, names, kinds, ranges, steps, defaults,
 * value texts and the EngineSettings field, if any, that each value reaches. The tests also pin
 * the orders that saved projects depend on: the host lists parameters in table order, the saved
 * state stores them sorted by ID, and choice lists keep their index order. The stepping test
 * checks that a value a host asks for lands on the nearest step of its range.
 */
#include "processor/GlimboProcessor.h"
#include "processor/ParameterLayout.h"
#include <gtest/gtest.h>
#include <iterator>
#include <utility>

TEST (ValueTexts, MatchTheParameterUnits)
{
    // percentText shows a fraction as a whole percentage, so 0.6 gives "60 %" and 1.2, the top of
    // the svang range, gives "120 %"; decibelText keeps one decimal place and channelText none.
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
// Reads each text as UTF-8 and adds it in the given order, producing a list that can be compared
// with a choice parameter's choices.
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
    // Every choice parameter the processor has must appear in the list above: comparing this count
    // with the number of entries catches a choice parameter added without its list being pinned.
    for (auto* parameter : processor.getParameters())
        choiceParameters += dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr ? 1 : 0;
    EXPECT_EQ (choiceParameters, (int) std::size (choices));

    for (const auto& [id, expected] : choices)
    {
        SCOPED_TRACE (id);
        // Null either when no parameter has this ID or when it is not a choice parameter; both
        // fail the case.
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
    // The out level runs from -24 to 6 dB in steps of 0.1 and the channel from 1 to 4 in steps of
    // 1, each with skew 1, so both ranges are linear.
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
    // Asking for -3.04 dB lands on -3.0, the nearest step of 0.1; the tolerance allows for steps
    // of 0.1 not being exact in float.
    ut->setValueNotifyingHost (ut->convertTo0to1 (-3.04f));
    EXPECT_NEAR (processor.parameters.getRawParameterValue ("ut")->load(), -3.0f, 1e-4f);

    // Channel values snap to the nearest whole step: 2.4 lands on 2, 2.6 on 3 and 3.9 on 4.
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
    // getParameters gives the order the host sees; only ranged parameters carry a paramID, and the
    // comparison below expects all 37 of them.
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
    // The state is held in JUCE's binary XML form, so getXmlFromBinary reads it back; null means
    // the block was not in that form.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);

    juce::StringArray ids;
    // Each child of the root is expected to be a PARAM element, so the order of their id
    // attributes is the order in which the state stores the parameters.
    for (const auto* child : xml->getChildIterator())
    {
        EXPECT_TRUE (child->hasTagName ("PARAM"));
        ids.add (child->getStringAttribute ("id"));
    }
    EXPECT_EQ (ids, savedOrder);
}

namespace
{
using S = EngineSettings;

/** A row of the documented parameter table, with where the engine finds the value. */
struct DocumentedRow
{
    // id is the paramID and name the name the host gets, compared as UTF-8 text because several
    // names hold non-ASCII letters.
    const char* id;
    const char* name;
    ParameterKind kind;
    // start, end and step give the range: a step of 0 marks a continuous real parameter, and 1
    // marks choices, toggles and the channel. defaultValue is in range units, so a choice's
    // default is its index.
    float start, end, step, defaultValue;
    ValueText text;
    // How the engine turns the value into its field; rows marked notRead reach no EngineSettings
    // field and set no pointer.
    ToEngine conversion;
    // Pointers to the EngineSettings field the value lands in, chosen as real, whole or flag by
    // type. Each row sets at most one, and the five throw toggles set none, naming their hitClass
    // from 0 to 4 instead.
    float S::*real = nullptr;
    int S::*whole = nullptr;
    bool S::*flag = nullptr;
    // Left at -1 on every row except the throw toggles.
    int hitClass = -1;
};

// Short names, so each row of the table below fits on one line.
constexpr auto real = ParameterKind::real;
constexpr auto choice = ParameterKind::choice;
constexpr auto toggle = ParameterKind::toggle;
constexpr auto pct = ValueText::percent;
constexpr auto none = ValueText::none;

// clang-format off
const DocumentedRow documentedRows[] {
    { "glimbo",       "GLIMBO",       real,   0, 1,   0,   0.6f,  pct,  ToEngine::asIs,      &S::glimbo },
    { "dna",          "Groove-DNA",   choice, 0, 7,   1,   3,     none, ToEngine::truncated, nullptr, &S::dna },
    { "svang",        "Sväng",        real,   0, 1.2f, 0,  0.8f,  pct,  ToEngine::asIs,      &S::svang },
    { "mangd",        "Mängd",        real,   0, 1,   0,   0.6f,  pct,  ToEngine::asIs,      &S::mangd },
    { "stoka",        "Stöka",        real,   0, 1,   0,   0.3f,  pct,  ToEngine::asIs,      &S::stoka },
    { "kanslighet",   "Känslighet",   real,   0, 1,   0,   0.6f,  pct,  ToEngine::asIs,      &S::kanslighet },
    { "band",         "Band",         real,   0, 1,   0,   0.3f,  pct,  ToEngine::asIs,      &S::band },
    { "tonhojd",      "Tonhöjd",      real,   0, 1,   0,   0.3f,  pct,  ToEngine::asIs,      &S::tonhojd },
    { "tid",          "Tid",          real,   0, 1,   0,   0.3f,  pct,  ToEngine::asIs,      &S::tid },
    { "filter",       "Filter",       real,   0, 1,   0,   0.25f, pct,  ToEngine::asIs,      &S::filter },
    { "fras",         "Fras",         choice, 0, 2,   1,   1,     none, ToEngine::barCount,  nullptr, &S::frasBars },
    { "kast",         "Kast",         real,   0, 1,   0,   0.35f, pct,  ToEngine::asIs,      &S::kast },
    { "kasttid",      "Kast-tid",     choice, 0, 4,   1,   0,     none, ToEngine::truncated, nullptr, &S::kasttid },
    { "aterkoppling", "Återkoppling", real,   0, 0.9f, 0,  0.55f, pct,  ToEngine::asIs,      &S::aterkoppling },
    { "kastmorker",   "Kast-mörker",  real,   0, 1,   0,   0.5f,  pct,  ToEngine::asIs,      &S::kastmorker },
    { "kast_klick",   "Kasta KLICK",  toggle, 0, 1,   1,   0,     none, ToEngine::throwClassOn, nullptr, nullptr, nullptr, 0 },
    { "kast_tick",    "Kasta TICK",   toggle, 0, 1,   1,   0,     none, ToEngine::throwClassOn, nullptr, nullptr, nullptr, 1 },
    { "kast_rost",    "Kasta RÖST",   toggle, 0, 1,   1,   1,     none, ToEngine::throwClassOn, nullptr, nullptr, nullptr, 2 },
    { "kast_ton",     "Kasta TON",    toggle, 0, 1,   1,   1,     none, ToEngine::throwClassOn, nullptr, nullptr, nullptr, 3 },
    { "kast_brus",    "Kasta BRUS",   toggle, 0, 1,   1,   0,     none, ToEngine::throwClassOn, nullptr, nullptr, nullptr, 4 },
    { "rum",          "Rum",          real,   0, 1,   0,   0.25f, pct,  ToEngine::asIs,      &S::rum },
    { "storlek",      "Storlek",      real,   0, 1,   0,   0.6f,  pct,  ToEngine::asIs,      &S::storlek },
    { "rummorker",    "Rum-mörker",   real,   0, 1,   0,   0.5f,  pct,  ToEngine::asIs,      &S::rummorker },
    { "ackord",       "Ackord",       choice, 0, 4,   1,   1,     none, ToEngine::truncated, nullptr, &S::ackord },
    { "tonart",       "Tonart",       choice, 0, 11,  1,   9,     none, ToEngine::truncated, nullptr, &S::tonart },
    { "avfrost",      "Avfrost",      toggle, 0, 1,   1,   0,     none, ToEngine::switchOn,  nullptr, nullptr, &S::avfrost },
    { "frostlangd",   "Frostlängd",   choice, 0, 2,   1,   1,     none, ToEngine::truncated, nullptr, &S::frostlangd },
    { "isbildning",   "Isbildning",   real,   0, 1,   0,   0.15f, pct,  ToEngine::asIs,      &S::isbildning },
    { "slinga",       "Slinga",       real,   0, 1,   0,   0.5f,  pct,  ToEngine::asIs,      &S::slinga },
    { "slingakanal",  "Slinga-kanal", real,   1, 4,   1,   1,     ValueText::channel, ToEngine::ringSlot, nullptr, &S::ringSlot },
    { "mix",          "Mix",          real,   0, 1,   0,   1,     pct,  ToEngine::asIs,      &S::mix },
    { "ut",           "Ut",           real,   -24, 6, 0.1f, 0,    ValueText::decibel, ToEngine::decibelGain, &S::outGain },
    { "guldmin",      "GULD-minuter", choice, 0, 2,   1,   1,     none, ToEngine::notRead },
    { "matning",      "Matning",      real,   0, 1,   0,   0,     pct,  ToEngine::notRead },
    { "byte",         "Byte",         choice, 0, 3,   1,   1,     none, ToEngine::notRead },
    { "overgang",     "Övergång",     choice, 0, 2,   1,   1,     none, ToEngine::notRead },
    { "variation",    "Variation",    real,   0, 1,   0,   0.35f, pct,  ToEngine::notRead },
};
// clang-format on
} // namespace

TEST (ParameterTable, HoldsTheDocumentedRowsInCreationOrder)
{
    // A row added to or removed from either table fails here, before the rows are compared
    // pairwise by index.
    ASSERT_EQ (parameterTable.size(), std::size (documentedRows));

    for (size_t i = 0; i < parameterTable.size(); ++i)
    {
        const auto& row = parameterTable[i];
        const auto& expected = documentedRows[i];
        SCOPED_TRACE (expected.id);

        EXPECT_STREQ (row.id, expected.id);
        EXPECT_EQ (juce::String::fromUTF8 (row.name), juce::String::fromUTF8 (expected.name));
        EXPECT_EQ (row.kind, expected.kind);
        EXPECT_EQ (row.start, expected.start);
        EXPECT_EQ (row.end, expected.end);
        EXPECT_EQ (row.step, expected.step);
        EXPECT_EQ (row.defaultValue, expected.defaultValue);
        EXPECT_EQ (row.text, expected.text);
        EXPECT_EQ (row.engine.conversion, expected.conversion);
        // Member pointers are compared for identity: both null, or both naming the same field.
        EXPECT_TRUE (row.engine.real == expected.real);
        EXPECT_TRUE (row.engine.whole == expected.whole);
        EXPECT_TRUE (row.engine.flag == expected.flag);
        EXPECT_EQ (row.engine.hitClass, expected.hitClass);
    }

    // The engine reads the leading rows, in the order of the fields of EngineSettings.
    for (size_t i = 0; i < engineParameterIds.size(); ++i)
        EXPECT_STREQ (engineParameterIds[i], documentedRows[i].id);
}

TEST (ParameterTable, TheLayoutIsBuiltFromTheTable)
{
    GlimboProcessor processor;
    const auto& hostParameters = processor.getParameters();
    // The host's list may hold more parameters than the table has rows, but never fewer.
    ASSERT_GE (hostParameters.size(), (int) parameterTable.size());

    // Walked through the handles, so what the editor and the presets read by handle is what the
    // host sees at the handle's place.
    for (const auto& handle : Parameters::all)
    {
        const auto& row = handle.row();
        SCOPED_TRACE (row.id);
        // handle.index() is the handle's place in the host's list; the cast fails for a parameter
        // without a range.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (hostParameters[(int) handle.index()]);
        ASSERT_NE (parameter, nullptr);
        // Looking up the handle's ID must return the very same object found at that place.
        EXPECT_EQ (processor.parameters.getParameter (handle.id()), parameter);
        EXPECT_EQ (parameter->paramID, row.id);
        EXPECT_EQ (parameter->getName (100), juce::String::fromUTF8 (row.name));
        // Every parameter is expected to carry version hint 1.
        EXPECT_EQ (parameter->getVersionHint(), 1);
        // The default is stored normalised, so it is converted back to range units before it is
        // compared with the table's value.
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getDefaultValue()), handle.defaultValue());

        const auto& range = parameter->getNormalisableRange();
        EXPECT_EQ (range.start, handle.start());
        EXPECT_EQ (range.end, handle.end());
        EXPECT_FLOAT_EQ (range.interval, handle.step());
        EXPECT_EQ (range.skew, 1.0f);

        // The kind a handle is typed with is the class the host gets.
        switch (row.kind)
        {
            case ParameterKind::real:
                EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (parameter), nullptr);
                break;

            case ParameterKind::choice:
            {
                auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter);
                ASSERT_NE (choice, nullptr);
                // A choice parameter must have as many texts as its row's choices list.
                EXPECT_EQ (choice->choices.size(), row.choices.size);
                break;
            }

            case ParameterKind::toggle:
                EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (parameter), nullptr);
                break;
        }
    }
}
