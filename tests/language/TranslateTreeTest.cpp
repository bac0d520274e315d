/*
 * Builds a small component tree whose children are all hidden and checks what sprak::translateTree
 * does to it. In English, button and label texts, tooltips, combo box items and the empty-list
 * text are looked up, while section headings, texts without a row, item IDs and the selection stay
 * as they were. In Swedish nothing changes, and a second English pass changes nothing further.
 */
#include "ScopedLanguage.h"
#include <gtest/gtest.h>

namespace
{
/** A small tree like a content: a panel holding a button, a label, a slider with a tooltip and
    a choice box with a heading. */
struct Fixture
{
    juce::Component root;
    juce::Component panel;
    juce::TextButton button { utf8 ("ÅNGRA") };
    juce::Label label { {}, utf8 ("MATNING") };
    juce::Slider slider;
    juce::ComboBox box;
    // Counts onChange calls. The count must stay zero, so retexting items may never look like a
    // user choosing one.
    int changes = 0;

    Fixture()
    {
        button.setTooltip (utf8 ("Tillbaka till hur det var före senaste slumpen eller presetet."));
        slider.setTooltip (utf8 ("Torr/våt."));
        box.setTooltip (utf8 ("Hur ofta mixen byter ljud."));
        box.addSectionHeading (utf8 ("TRUMBUSS"));
        box.addItem (utf8 ("16 TAKTER"), 1);
        box.addItem (utf8 ("32 TAKTER"), 2);
        box.addItem (utf8 ("Kondens"), 3);
        box.addItem ("TICK", 4);
        box.setTextWhenNothingSelected ("PRESET");
        box.setTextWhenNoChoicesAvailable (utf8 ("AV"));
        // The item is selected before onChange is set and without notification, so the fixture
        // itself adds nothing to the count.
        box.setSelectedId (2, juce::dontSendNotification);
        box.onChange = [this] { ++changes; };

        // addChildComponent leaves every child invisible, and the button, label and slider sit one
        // level below root, so the expected results show translateTree reaching hidden and nested
        // components alike.
        panel.addChildComponent (button);
        panel.addChildComponent (label);
        panel.addChildComponent (slider);
        root.addChildComponent (panel);
        root.addChildComponent (box);
    }
};
} // namespace

TEST (TranslateTree, EnglishChangesItemsTextsAndTooltipsButKeepsHeadingsAndSelection)
{
    ScopedLanguage english (true);
    Fixture f;
    sprak::translateTree (&f.root);

    EXPECT_EQ (f.button.getButtonText(), "UNDO");
    EXPECT_EQ (f.button.getTooltip(), "Back to how it was before the last randomize or preset.");
    EXPECT_EQ (f.label.getText(), "FEED");
    EXPECT_EQ (f.slider.getTooltip(), "Dry/wet.");
    EXPECT_EQ (f.box.getTooltip(), "How often the mix changes sound.");

    EXPECT_EQ (f.box.getNumItems(), 4);
    EXPECT_EQ (f.box.getItemText (0), "16 BARS");
    EXPECT_EQ (f.box.getItemText (1), "32 BARS");
    EXPECT_EQ (f.box.getItemText (2), "Condensation");
    EXPECT_EQ (f.box.getItemText (3), "TICK");
    // Item 2 still carries ID 3: items get new text in place and are not renumbered.
    EXPECT_EQ (f.box.getItemId (2), 3);
    EXPECT_EQ (f.box.getTextWhenNothingSelected(), "PRESET");
    EXPECT_EQ (f.box.getTextWhenNoChoicesAvailable(), "OFF");

    EXPECT_EQ (f.box.getSelectedId(), 2);
    EXPECT_EQ (f.box.getText(), "32 BARS");

    // Lets any change message that was posted asynchronously be delivered before the count is
    // read, so zero means none was posted.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (f.changes, 0);

    // The heading is not an item and keeps its Swedish text.
    bool headingFound = false;
    // With true the iterator also descends into submenus. headingFound keeps the result for the
    // last heading met, and this box has only one.
    for (juce::PopupMenu::MenuItemIterator it (*f.box.getRootMenu(), true); it.next();)
        if (it.getItem().isSectionHeader)
            headingFound = (it.getItem().text == utf8 ("TRUMBUSS"));
    EXPECT_TRUE (headingFound);
}

TEST (TranslateTree, SwedishChangesNothingAndASecondPassChangesNothing)
{
    {
        ScopedLanguage swedish (false);
        Fixture f;
        sprak::translateTree (&f.root);
        EXPECT_EQ (f.button.getButtonText(), utf8 ("ÅNGRA"));
        EXPECT_EQ (f.label.getText(), "MATNING");
        EXPECT_EQ (f.box.getItemText (0), "16 TAKTER");
        EXPECT_EQ (f.slider.getTooltip(), utf8 ("Torr/våt."));
    }

    ScopedLanguage english (true);
    Fixture f;
    sprak::translateTree (&f.root);
    // The second pass sees only English texts, which no table key equals, so the texts and the
    // selection hold.
    sprak::translateTree (&f.root);
    EXPECT_EQ (f.button.getButtonText(), "UNDO");
    EXPECT_EQ (f.box.getText(), "32 BARS");
    EXPECT_EQ (f.box.getSelectedId(), 2);
    // A null root must be accepted and change nothing.
    sprak::translateTree (nullptr);
}
