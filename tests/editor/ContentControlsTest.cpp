/*
 * Builds the editor's content on a processor of its own and checks its controls against tables, in
 * Swedish and in English. The tables cover each knob's parameter, caption, fill colour and
 * tooltip, each choice box's items and selection, the throw-class toggles, the buttons and the
 * dice. Further tests follow the freeze button's gestures and its release on close, the preset
 * menu and the timer's reselection, undo after each roll, the throw and next request flags, and
 * clearing the feed while the player may still hold the set. Expected English tooltips are made by
 * translating the Swedish ones.
 */
#include "EditorTestSupport.h"
#include "editor/GlimboContent.h"
#include "editor/Palette.h"
#include "processor/FactoryPresets.h"
#include "processor/GlimboProcessor.h"
#include <gtest/gtest.h>
#include <functional>

using namespace editorTest;

namespace
{
/** A processor of its own for every test, since the controls change its parameters. */
class ContentControls : public ::testing::Test
{
protected:
    // The language holds only while the content is built and its tree translated, so tests that
    // check texts set it again or go through inLanguage.
    std::unique_ptr<GlimboContent> build (bool english)
    {
        ScopedLanguage language (english);
        auto content = std::make_unique<GlimboContent> (processor);
        sprak::translateTree (content.get());
        content->setBounds (0, 0, 900, 680);
        return content;
    }

    // The parameter's normalised value, 0..1 across its range as a host sees it; plain below reads
    // the raw value instead.
    float normalised (const char* id)
    {
        return processor.parameters.getParameter (id)->getValue();
    }

    float plain (const char* id)
    {
        return processor.parameters.getRawParameterValue (id)->load();
    }

    /** Every parameter's normalised value, by ID. */
    std::map<juce::String, float> allValues()
    {
        // Keyed by parameter ID in a std::map, so two snapshots are equal only if every ID and
        // value match; parameters without an ID are left out.
        std::map<juce::String, float> values;

        for (auto* parameter : processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
                values[withId->paramID] = parameter->getValue();

        return values;
    }

    // gtest makes a new fixture for each test, so every test starts from the processor's defaults.
    GlimboProcessor processor;
};

struct KnobRow
{
    const char* id;
    // A pointer to a Knob member of GlimboContent, reached from a built content with .*.
    Knob GlimboContent::* knob;
    const char* swedishCaption;
    const char* englishCaption;
    // The expected ARGB of the knob's rotary fill, compared as a whole 32-bit value.
    juce::uint32 fill;
    const char* tooltip;    // Swedish
};

// One row per knob: parameter ID, the member holding the knob, captions in both languages, fill
// and Swedish tooltip. Two rows share the caption MÖRKER for different parameters, which the ID
// column tells apart.
const KnobRow knobRows[]
{
    { "mix", &GlimboContent::mixKnob, "MIX", "MIX", 0xffd9dcd8, "Torr/våt." },
    { "ut", &GlimboContent::utKnob, "UT", "OUT", 0xffd9dcd8, "Utnivå. Golvgarantin håller toppen under -0,3 dBFS." },
    { "svang", &GlimboContent::svangKnob, "SVÄNG", "GROOVE", 0xff6fd3e8, "Hur mycket av DNA:ts mikrotiming. 120 = lite förbi." },
    { "mangd", &GlimboContent::mangdKnob, "MÄNGD", "AMOUNT", 0xff6fd3e8, "Hur hårt slagen dras mot den nya svängen." },
    { "stoka", &GlimboContent::stokaKnob, "STÖKA", "MESS", 0xff6fd3e8, "Lägger till spökslag på tomma 16-delar och tar ibland bort svaga." },
    { "kanslighet", &GlimboContent::kanslighetKnob, "KÄNSLIGHET", "SENSITIVITY", 0xff8a959a, "Hur lätt ett slag räknas som slag." },
    { "band", &GlimboContent::bandKnob, "BAND", "TAPE", 0xffe8f6fa, "Bandets wow och flutter." },
    { "tonhojd", &GlimboContent::tonhojdKnob, "TONHÖJD", "PITCH", 0xffe8f6fa, "Långsam tonhöjdsdrift, upp till ±15 cent." },
    { "tid", &GlimboContent::tidKnob, "TID", "TIME", 0xffe8f6fa, "Slagen rör sig ±4 ms men landar alltid på ettan." },
    { "filter", &GlimboContent::filterKnob, "FILTER", "FILTER", 0xffe8f6fa, "Filtret andas i takt med fraserna." },
    { "kast", &GlimboContent::kastKnob, "KAST", "ROLL", 0xffe07a3c, "Hur ofta. Oftast på sista slaget i en fras, som vid ett mixerbord." },
    { "aterkoppling", &GlimboContent::aterkopplingKnob, "EKO", "ECHO", 0xffe07a3c, "Hur länge ekot lever. Kan självsvänga försiktigt men begränsas alltid." },
    { "kastmorker", &GlimboContent::kastmorkerKnob, "MÖRKER", "DARKNESS", 0xffe07a3c, "Filtrering i återkopplingen." },
    { "rum", &GlimboContent::rumKnob, "RUM", "ROOM", 0xff6fd3e8, "Hur mycket som går in i rummet." },
    { "storlek", &GlimboContent::storlekKnob, "STORLEK", "SIZE", 0xff6fd3e8, "Rummets storlek och svans." },
    { "rummorker", &GlimboContent::rummorkerKnob, "MÖRKER", "DARKNESS", 0xff6fd3e8, "Dämpning av diskanten i svansen." },
    { "isbildning", &GlimboContent::isbildningKnob, "ISBILDNING", "ICING", 0xffe8f6fa, "Korta automatiska frysningar inför fraser, som mikroredigeringar." },
    { "slinga", &GlimboContent::slingaKnob, "SLINGA", "LOOP", 0xffb0a4d6, "Hur mycket som skickas till BLOSK (spöken)." },
    { "slingakanal", &GlimboContent::slingakanalKnob, "KANAL", "CHANNEL", 0xffb0a4d6, "Kanal 1–4. Välj samma i BLOSK." },
    { "matning", &GlimboContent::matningKnob, "MATNING", "FEED", 0xffb0a4d6, "Hur mycket av mappens ljud som går in i GLIMBO. 0 = bara spåret GLIMBO ligger på." },
    { "variation", &GlimboContent::variationKnob, "VARIATION", "VARIATION", 0xffb0a4d6, "Låg = nästa ljud liknar det som spelas. Hög = större kliv." },
};

struct ComboRow
{
    const char* id;
    // A pointer to the choice box member, as with the knobs.
    ParamCombo GlimboContent::* box;
    const char* tooltip;    // Swedish
};

// One row per choice box; item count and choices come from the parameter itself, so only IDs and
// tooltips are listed.
const ComboRow comboRows[]
{
    { "dna", &GlimboContent::dnaBox, "Groove-DNA som slagen svängs om till." },
    { "tonart", &GlimboContent::tonartBox, "Tonart för RUM-ackordet." },
    { "fras", &GlimboContent::frasBox, "Hur långa fraser filtret andas över." },
    { "kasttid", &GlimboContent::kasttidBox, "Delay-tid i takt." },
    { "ackord", &GlimboContent::ackordBox, "Rummets kamfilter stäms till ett ackord, så svansen blir en ton (dub techno)." },
    { "frostlangd", &GlimboContent::frostlangdBox, "Hur lång bit som fryses." },
    { "byte", &GlimboContent::byteBox, "Hur ofta mixen byter ljud." },
    { "overgang", &GlimboContent::overgangBox, "Hur lång övertoningen är. Basen byts rent i mitten, diskanten tonas över." },
};

// Translates a Swedish text under a language held only for this call, so an expected value can be
// made in either language whatever language is set around it.
juce::String inLanguage (bool english, const char* swedish)
{
    ScopedLanguage language (english);
    return sprak::translate (utf8 (swedish));
}
} // namespace

TEST_F (ContentControls, EveryKnobMovesItsParameterWithItsCaptionColourAndTooltip)
{
    for (const bool english : { false, true })
    {
        auto content = build (english);
        // Set again because build's own ScopedLanguage ended when build returned, and translate
        // below must run in this language.
        ScopedLanguage language (english);

        for (const auto& row : knobRows)
        {
            auto& knob = (*content).*(row.knob);
            const auto label = juce::String (row.id) + (english ? " (English)" : " (Swedish)");

            // The caption is kept untranslated and is passed through translate here, which must
            // yield the table's caption in the language set above.
            EXPECT_EQ (sprak::translate (knob.caption), utf8 (english ? row.englishCaption : row.swedishCaption)) << label;
            EXPECT_EQ (knob.slider.findColour (juce::Slider::rotarySliderFillColourId).getARGB(), row.fill) << label;

            const auto tooltip = knob.slider.getTooltip();
            EXPECT_EQ (tooltip, inLanguage (english, row.tooltip)) << label;
            // In Swedish the tooltip equals its source exactly, and in English it differs, so a
            // tooltip with no English form fails in English.
            EXPECT_EQ (tooltip != utf8 (row.tooltip), english) << label << ": every tooltip has an English form";

            // Synchronous notification makes the slider's listener write the parameter before the
            // next line reads it; reaching 1 and 0 shows the slider covers the parameter's whole
            // range.
            knob.slider.setValue (knob.slider.getMaximum(), juce::sendNotificationSync);
            EXPECT_FLOAT_EQ (normalised (row.id), 1.0f) << label;
            knob.slider.setValue (knob.slider.getMinimum(), juce::sendNotificationSync);
            EXPECT_FLOAT_EQ (normalised (row.id), 0.0f) << label;
        }
    }
}

TEST_F (ContentControls, EveryChoiceBoxListsAndSetsItsParameter)
{
    for (const bool english : { false, true })
    {
        auto content = build (english);

        for (const auto& row : comboRows)
        {
            auto& box = (*content).*(row.box);
            // A failed cast means the ID names no choice parameter; ASSERT ends the test there
            // rather than use a null pointer.
            auto* parameter = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter (row.id));
            ASSERT_NE (parameter, nullptr) << row.id;

            // One box item per choice.
            EXPECT_EQ (box.getNumItems(), parameter->choices.size()) << row.id;
            EXPECT_EQ (box.getTooltip(), inLanguage (english, row.tooltip)) << row.id;

            const auto last = parameter->choices.size();
            // Box item IDs are 1-based and the choice index is 0-based: with 4 choices, ID 4
            // selects index 3, and ID 1 selects index 0.
            box.setSelectedId (last, juce::sendNotificationSync);
            EXPECT_EQ (parameter->getIndex(), last - 1) << row.id;
            box.setSelectedId (1, juce::sendNotificationSync);
            EXPECT_EQ (parameter->getIndex(), 0) << row.id;
        }
    }
}

TEST_F (ContentControls, ThrowTogglesSwitchTheirClassWithTheClassColour)
{
    // Rows are in the order of throwToggles, so row k is checked against toggle k.
    struct Row
    {
        const char* id;
        const char* label;
        const char* englishLabel;
        juce::uint32 onColour;
    };

    const Row rows[]
    {
        { "kast_klick", "KLICK", "CLICK", 0xffe07a3c },
        { "kast_tick", "TICK", "TICK", 0xffe8c25a },
        { "kast_rost", "RÖST", "VOICE", 0xffd77fa1 },
        { "kast_ton", "TON", "TONE", 0xff6fd3e8 },
        { "kast_brus", "BRUS", "NOISE", 0xff8fb59a },
    };

    for (const bool english : { false, true })
    {
        auto content = build (english);

        for (size_t k = 0; k < std::size (rows); ++k)
        {
            auto& toggle = content->throwToggles[k];
            const auto& row = rows[k];

            EXPECT_EQ (toggle.getButtonText(), utf8 (english ? row.englishLabel : row.label)) << row.id;
            EXPECT_EQ (toggle.findColour (juce::TextButton::buttonOnColourId).getARGB(), row.onColour) << row.id;
            // The expected tooltip is assembled around the toggle's label in each language.
            EXPECT_EQ (toggle.getTooltip(), english ? "May " + utf8 (row.englishLabel) + " sounds be thrown?"
                                                    : utf8 ("Får ") + utf8 (row.label) + utf8 ("-ljud kastas iväg?"))
                << row.id;

            // The button shows the parameter's state and a click flips the parameter.
            const auto before = normalised (row.id) > 0.5f;
            EXPECT_EQ (toggle.getToggleState(), before) << row.id;
            // triggerClick posts the click as a message, so the dispatch loop has to run before
            // the parameter changes.
            toggle.triggerClick();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            // A boolean parameter's normalised value is 0 or 1, so > 0.5 reads it as on; the
            // second click must bring it back.
            EXPECT_EQ (normalised (row.id) > 0.5f, ! before) << row.id;
            toggle.triggerClick();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            EXPECT_EQ (normalised (row.id) > 0.5f, before) << row.id;
        }
    }
}

TEST_F (ContentControls, ButtonsCarryTheirTextsColoursAndTooltips)
{
    struct Row
    {
        // A pointer to the TextButton member of GlimboContent.
        juce::TextButton GlimboContent::* button;
        const char* text;
        const char* englishText;
        const char* tooltip;    // Swedish, null for none
        juce::uint32 colour;    // 0 for the look-and-feel's own
    };

    // One row per plain button; CLEAR has no tooltip, and several keep the look-and-feel's colour.
    const Row rows[]
    {
        { &GlimboContent::customGrooveButton, "EGEN…", "CUSTOM…", "Dra in eller välj ett trumloop: GLIMBO plockar ut dess sväng till EGEN.", 0 },
        { &GlimboContent::throwNowButton, "KASTA NU", "THROW NOW", "Nästa slag kastas, oavsett låda.", 0x59e07a3c },
        { &GlimboContent::freezeButton, "AVFROST", "DEFROST", "Håll in: fryser senaste biten exakt på rutnätet. Släpp: den smälter tillbaka med fallande tonhöjd.", 0x2ee8f6fa },
        { &GlimboContent::saveToSiblingButton, "SPARA TILL BLOSK", "SAVE TO BLOSK", "Reserv: sparar de senaste 2 minuterna så BLOSK kan hämta dem med HÄMTA GLIMBO.", 0 },
        { &GlimboContent::randomizeAllButton, "SLUMPA ALLT", "RANDOMIZE ALL", "Slumpa allt i GLIMBO, inom gränser som låter bra. ÅNGRA tar tillbaka.", 0x4c6fd3e8 },
        { &GlimboContent::undoButton, "ÅNGRA", "UNDO", "Tillbaka till hur det var före senaste slumpen eller presetet.", 0 },
        { &GlimboContent::loadFolderButton, "LADDA MAPP…", "LOAD FOLDER…", "Välj en mapp (eller filer). GLIMBO spelar ljuden själv i takt och mixar mellan dem som en DJ. Du kan också dra in en mapp i fönstret.", 0 },
        { &GlimboContent::clearButton, "RENSA", "CLEAR", nullptr, 0 },
        { &GlimboContent::nextButton, "NÄSTA", "NEXT", "Börja mixa över till nästa ljud nu (vid nästa takt).", 0 },
    };

    for (const bool english : { false, true })
    {
        auto content = build (english);

        for (const auto& row : rows)
        {
            auto& button = (*content).*(row.button);
            const auto label = utf8 (row.text);

            EXPECT_EQ (button.getButtonText(), utf8 (english ? row.englishText : row.text)) << label;
            EXPECT_EQ (button.getTooltip(), row.tooltip != nullptr ? inLanguage (english, row.tooltip) : juce::String()) << label;
            // None of these buttons toggles its own state on click, the freeze button included.
            EXPECT_FALSE (button.getClickingTogglesState()) << label;
            // isColourSpecified is true only for a colour set on the button itself, so the zero
            // rows prove that no colour was set.
            EXPECT_EQ (button.isColourSpecified (juce::TextButton::buttonColourId), row.colour != 0) << label;

            if (row.colour != 0)
            {
                EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId).getARGB(), row.colour) << label;
            }
        }
    }
}

TEST_F (ContentControls, DiceCarryTheirSectionColoursAndTooltips)
{
    struct Row
    {
        juce::uint32 accent;
        const char* tooltip;
    };

    // Rows follow the order of dice, index 0..5, each with its section's accent and Swedish
    // tooltip.
    const Row rows[]
    {
        { 0xff6fd3e8, "Slumpa svängen" },
        { 0xffe8f6fa, "Slumpa andningen" },
        { 0xffe07a3c, "Slumpa kasten" },
        { 0xff6fd3e8, "Slumpa rummet" },
        { 0xffe8f6fa, "Slumpa frysningen" },
        { 0xffb0a4d6, "Slumpa mixen: bytestakt, övergång och variation" },
    };

    for (const bool english : { false, true })
    {
        auto content = build (english);

        for (size_t i = 0; i < std::size (rows); ++i)
        {
            EXPECT_EQ (content->dice[i].accent.getARGB(), rows[i].accent) << rows[i].tooltip;
            EXPECT_EQ (content->dice[i].getTooltip(), inLanguage (english, rows[i].tooltip)) << rows[i].tooltip;
        }
    }
}

TEST_F (ContentControls, FreezeHoldWritesOneGesturePerChange)
{
    /** Records begin/end of gestures and the values written, as a host sees them. */
    struct Recorder : juce::AudioProcessorParameter::Listener
    {
        // Values are recorded with one decimal, so the log reads like "begin 1.0 end".
        void parameterValueChanged (int, float value) override   { events.add (juce::String (value, 1)); }
        void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }
        juce::StringArray events;
    };

    auto content = build (false);
    auto* freeze = processor.parameters.getParameter ("avfrost");
    Recorder recorder;
    freeze->addListener (&recorder);

    auto& button = content->freezeButton;
    // Hovering is a state change that must write nothing.
    button.setState (juce::Button::buttonOver);     // hovering writes nothing
    EXPECT_TRUE (recorder.events.isEmpty());

    button.setState (juce::Button::buttonDown);     // press
    // A press writes one whole gesture at once (begin, value, end) rather than keeping a gesture
    // open for the length of the hold.
    EXPECT_EQ (recorder.events.joinIntoString (" "), "begin 1.0 end");
    EXPECT_TRUE (content->freezeHeld);
    EXPECT_FLOAT_EQ (plain ("avfrost"), 1.0f);

    recorder.events.clear();
    // Setting the state the button already has writes nothing.
    button.setState (juce::Button::buttonDown);     // no change, nothing written
    // Leaving the down state by dragging off counts as a release and writes 0 in a gesture of its
    // own.
    button.setState (juce::Button::buttonNormal);   // dragged off the button while held
    EXPECT_EQ (recorder.events.joinIntoString (" "), "begin 0.0 end");
    EXPECT_FLOAT_EQ (plain ("avfrost"), 0.0f);

    recorder.events.clear();
    button.setState (juce::Button::buttonDown);     // back onto it
    // Down then over is a release over the button: press and release each write their own gesture.
    button.setState (juce::Button::buttonOver);     // released over it
    EXPECT_EQ (recorder.events.joinIntoString (" "), "begin 1.0 end begin 0.0 end");
    // freezeHeld follows the button: false once it is released.
    EXPECT_FALSE (content->freezeHeld);

    freeze->removeListener (&recorder);
}

TEST_F (ContentControls, ClosingWhileFreezeIsHeldLetsGoOfIt)
{
    auto content = build (false);
    content->freezeButton.setState (juce::Button::buttonDown);
    ASSERT_FLOAT_EQ (plain ("avfrost"), 1.0f);

    // Destroying the content during a hold writes 0, so the parameter is not left frozen with no
    // button left to release it.
    content.reset();
    EXPECT_FLOAT_EQ (plain ("avfrost"), 0.0f);

    // A content closed without a hold leaves the parameter as the host set it.
    processor.parameters.getParameter ("avfrost")->setValueNotifyingHost (1.0f);
    content = build (false);
    content.reset();
    // The 1.0 set through the host survives a content built and destroyed without a hold.
    EXPECT_FLOAT_EQ (plain ("avfrost"), 1.0f);
}

TEST_F (ContentControls, PresetListHasEveryPresetUnderItsCategoryHeading)
{
    auto content = build (true);
    const auto& presets = factoryPresets();

    juce::StringArray headings;
    juce::Array<int> ids;
    juce::StringArray names;

    // The iterator walks the top level of the root menu: headings are collected apart, and items
    // with ID 0, such as separators, are skipped.
    for (juce::PopupMenu::MenuItemIterator it (*content->presetBox.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSectionHeader)
            headings.add (item.text);
        else if (item.itemID != 0)
        {
            ids.add (item.itemID);
            names.add (item.text);
        }
    }

    ASSERT_EQ (ids.size(), (int) presets.size());

    // IDs run 1..N in the order of factoryPresets, so item ID = preset index + 1.
    for (int i = 0; i < ids.size(); ++i)
        EXPECT_EQ (ids[i], i + 1);

    // Headings stay Swedish in English; a preset name with an English form is shown in English.
    const juce::StringArray expectedHeadings { "SNETT", "DUB", "MIKROHUS", "MINIMAL 2005", "TRUMBUSS", utf8 ("HELA LÅTEN") };
    EXPECT_EQ (headings, expectedHeadings);
    EXPECT_TRUE (names.contains ("Condensation"));
    EXPECT_FALSE (names.contains ("Kondens"));
    // The box's text when nothing is selected stays "PRESET".
    EXPECT_EQ (content->presetBox.getTextWhenNothingSelected(), "PRESET");
}

TEST_F (ContentControls, ChoosingItemNineLoadsPresetEightAndTheTimerLoadsNothing)
{
    auto content = build (false);
    // Item ID 9 stands for preset index 8, by the ID = index + 1 rule above.
    const auto& preset = factoryPresets()[8];

    content->presetBox.setSelectedId (9, juce::sendNotificationSync);
    EXPECT_EQ (processor.currentPreset.load(), 8);
    // One preset load pushes exactly one undo snapshot.
    EXPECT_EQ (processor.undoHistory.size(), 1u);

    for (const auto& value : preset.values)
    {
        auto* parameter = processor.parameters.getParameter (value.id);
        // Preset values are compared after snapping to the parameter's legal values, so a value
        // between the steps of a stepped range is matched to the step it lands on; 1e-4 allows for
        // float rounding.
        const auto expected = parameter->getNormalisableRange().snapToLegalValue (value.value);
        EXPECT_NEAR (processor.parameters.getRawParameterValue (value.id)->load(), expected, 1.0e-4f) << value.id;
    }

    // A preset restored behind the box's back: the timer selects it without loading again.
    processor.currentPreset = 5;
    // Called directly, so the test need not wait for the timer.
    content->timerCallback();
    // Preset 5 shows as item 6; the unchanged undo count and currentPreset show that selecting it
    // did not load it again.
    EXPECT_EQ (content->presetBox.getSelectedId(), 6);
    EXPECT_EQ (processor.undoHistory.size(), 1u);
    EXPECT_EQ (processor.currentPreset.load(), 5);
}

TEST_F (ContentControls, EveryDieAndRandomizeAllCanBeUndone)
{
    struct Row
    {
        const char* name;
        std::function<void (GlimboContent&)> click;
    };

    // Dice 0..5 and RANDOMIZE ALL, each behind a uniform click function so one loop covers all
    // seven.
    const Row rows[]
    {
        { "svang",   [] (GlimboContent& c) { c.dice[0].onClick(); } },
        { "andning", [] (GlimboContent& c) { c.dice[1].onClick(); } },
        { "kast",    [] (GlimboContent& c) { c.dice[2].onClick(); } },
        { "rum",     [] (GlimboContent& c) { c.dice[3].onClick(); } },
        { "frost",   [] (GlimboContent& c) { c.dice[4].onClick(); } },
        { "matning", [] (GlimboContent& c) { c.dice[5].onClick(); } },
        { "allt",    [] (GlimboContent& c) { c.randomizeAllButton.onClick(); } },
    };

    auto content = build (false);
    // timerCallback refreshes the undo button's enabled state; with no snapshots yet, the button
    // starts disabled.
    content->timerCallback();
    EXPECT_FALSE (content->undoButton.isEnabled());

    for (const auto& row : rows)
    {
        const auto before = allValues();
        const auto snapshots = processor.undoHistory.size();

        row.click (*content);
        // Each roll pushes exactly one snapshot, the one that undo below goes back to.
        EXPECT_EQ (processor.undoHistory.size(), snapshots + 1) << row.name;
        // Whole-map comparison: at least one parameter must differ after the roll.
        EXPECT_NE (allValues(), before) << row.name << ": a roll changes something";

        content->timerCallback();
        EXPECT_TRUE (content->undoButton.isEnabled()) << row.name;

        content->undoButton.onClick();
        // Undo must restore every value exactly, since the maps are compared by float equality.
        EXPECT_EQ (allValues(), before) << row.name;

        content->timerCallback();
        // Earlier snapshots may remain after an undo, so the button is only required to track
        // whether any remain.
        EXPECT_EQ (content->undoButton.isEnabled(), ! processor.undoHistory.empty()) << row.name;
    }
}

TEST_F (ContentControls, ThrowNowAndNextEachRaiseOnlyTheirOwnFlag)
{
    struct Row
    {
        const char* name;
        juce::TextButton GlimboContent::* button;
        bool throwFlag, nextFlag;
    };

    const Row rows[]
    {
        { "NÄSTA", &GlimboContent::nextButton, false, true },
        { "KASTA NU", &GlimboContent::throwNowButton, true, false },
    };

    auto content = build (false);

    // Only the audio thread takes back a throw request, so the row that must raise it comes last.
    for (const auto& row : rows)
    {
        ASSERT_FALSE (processor.engine.isThrowRequested()) << row.name;
        // nextRequested is reset by hand each time; the throw flag cannot be, which is why the row
        // order matters.
        processor.feedPlayer.nextRequested = false;

        // Two clicks before the audio thread looks are still one request.
        ((*content).*(row.button)).onClick();
        ((*content).*(row.button)).onClick();
        // Both clicks set a flag, not a count, so they leave one request, and the other flag stays
        // down.
        EXPECT_EQ (processor.engine.isThrowRequested(), row.throwFlag) << row.name;
        EXPECT_EQ (processor.feedPlayer.nextRequested.load(), row.nextFlag) << row.name;
    }
}

TEST_F (ContentControls, ClearEmptiesTheFeedAndKeepsTheSetThePlayerMayStillRead)
{
    // A one-loop set with 1024 samples per channel, enough for feedLoopCount to see one loop.
    auto set = std::make_shared<glb::LoopSet>();
    auto loop = std::make_shared<glb::Loop>();
    loop->left.assign (1024, 0.1f);
    loop->right.assign (1024, 0.1f);
    loop->name = "kick";
    set->loops.push_back (loop);

    {
        // The feed's fields are written under feedLock, as the message thread writes them.
        const juce::ScopedLock lock (processor.feedLock);
        processor.currentLoopSet = set;
        // loopSetKeepAlive holds a second reference, the one that must survive the clear.
        processor.loopSetKeepAlive.push_back (set);
        processor.feedFiles.add ("/loops/kick.wav");
    }

    // The player gets a raw pointer, as it does while a set is playing.
    processor.feedPlayer.set = set.get();

    auto content = build (false);
    ASSERT_EQ (processor.feedLoopCount(), 1);
    content->clearButton.onClick();

    // Clearing takes the set out of the player's pointer and empties the loops and the file list.
    EXPECT_EQ (processor.feedPlayer.set.load(), nullptr);
    EXPECT_EQ (processor.feedLoopCount(), 0);
    EXPECT_TRUE (processor.feedFiles.isEmpty());
    // The set stays alive through loopSetKeepAlive, since a block that read the pointer before the
    // clear may still be playing it.
    EXPECT_EQ (processor.loopSetKeepAlive.size(), 1u);

    // Clearing an empty feed leaves it empty.
    content->clearButton.onClick();
    // A second clear on the empty feed leaves the count at zero.
    EXPECT_EQ (processor.feedLoopCount(), 0);
}
