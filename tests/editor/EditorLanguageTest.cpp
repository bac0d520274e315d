/*
 * Tests how the editor picks English or Swedish and switches between them, read through the custom
 * groove button's text. At construction, a stored "sprak" value decides the language, and the
 * system locale decides when no file exists. Clicking the language button writes the new value at
 * once, while the content is rebuilt later by a posted message that runs on the next pump. The
 * suite shares EditorFixture's one processor and its settings helpers.
 */
#include "EditorFixture.h"

using namespace editorTest;

namespace
{
class EditorLanguage : public EditorFixture
{
protected:
    // Returns a placeholder when no content child exists, so a failed comparison prints it instead
    // of dereferencing null.
    static juce::String grooveButtonText (GlimboEditor& editor)
    {
        auto* content = findChild<GlimboContent> (editor);
        return content != nullptr ? content->customGrooveButton.getButtonText() : juce::String ("<no content>");
    }

    static void clickLanguageButton (GlimboEditor& editor)
    {
        // An ASSERT in this void helper only returns from the helper, so the calling test goes on
        // after a failure.
        auto* button = findChild<sprak::Knapp> (editor);
        ASSERT_NE (button, nullptr);
        ASSERT_TRUE (button->onClick != nullptr);
        button->onClick();
    }

    const juce::String swedishGroove = juce::String::fromUTF8 ("EGEN…");
    const juce::String englishGroove = juce::String::fromUTF8 ("CUSTOM…");
};
} // namespace

TEST_F (EditorLanguage, StoredChoiceOrSystemLanguageDecidesAtStart)
{
    struct Case
    {
        const char* stored;   // null: no settings file at all
        const char* locale;
        bool english;
    };

    // Only the exact lowercase "en" chooses English. "sv", "EN" and "x" all give Swedish whatever
    // the locale, and with no file the locale decides.
    const Case cases[] =
    {
        { nullptr, "sv_SE.UTF-8", false }, { nullptr, "en_US.UTF-8", true },
        { "en", "sv_SE.UTF-8", true },     { "en", "en_US.UTF-8", true },
        { "sv", "sv_SE.UTF-8", false },    { "sv", "en_US.UTF-8", false },
        { "EN", "sv_SE.UTF-8", false },    { "EN", "en_US.UTF-8", false },
        { "x", "sv_SE.UTF-8", false },     { "x", "en_US.UTF-8", false },
    };

    for (const auto& c : cases)
    {
        // Sets the locale for this case only.
        ScopedLocale locale (nullptr, nullptr, c.locale, nullptr);
        sprak::familySettingsLocation().deleteFile();

        if (c.stored != nullptr)
            writeSettings (c.stored);

        const auto before = sprak::familySettingsLocation().loadFileAsString();
        // Clears the initialised flag and presets the opposite language, so a passing case proves
        // the new editor made the choice itself.
        sprak::languageInitialised = false;
        sprak::englishSelected() = ! c.english;

        {
            // Kept in its own scope so the editor is gone before the file checks below.
            GlimboEditor editor (*processor);
            const auto label = juce::String (c.stored != nullptr ? c.stored : "<no file>") + " " + c.locale;
            EXPECT_TRUE (sprak::languageInitialised) << label;
            EXPECT_EQ (sprak::englishSelected(), c.english) << label;
            EXPECT_EQ (grooveButtonText (editor), c.english ? englishGroove : swedishGroove) << label;
        }

        // Opening never writes: no file stays no file, a stored value stays as it was.
        EXPECT_EQ (sprak::familySettingsLocation().existsAsFile(), c.stored != nullptr);
        EXPECT_EQ (sprak::familySettingsLocation().loadFileAsString(), before);
    }
}

TEST_F (EditorLanguage, SwitchWritesAtOnceKeepsOtherKeysAndRebuildsInTheOtherLanguage)
{
    writeSettings ("sv");
    GlimboEditor editor (*processor);
    ASSERT_FALSE (sprak::englishSelected());

    // A SafePointer turns null once its component is deleted, which lets the test see exactly when
    // the old content goes away.
    juce::Component::SafePointer<GlimboContent> oldContent (findChild<GlimboContent> (editor));
    clickLanguageButton (editor);

    // On disk before the click returns; the content is replaced only later.
    EXPECT_EQ (storedLanguage(), "en");
    EXPECT_EQ (sprak::familySettingsFile().getValue ("blosk_fonster"), "320 200");
    EXPECT_TRUE (sprak::englishSelected());
    EXPECT_NE (oldContent.getComponent(), nullptr);
    // Still the Swedish text: the rebuild has only been posted.
    EXPECT_EQ (grooveButtonText (editor), swedishGroove);

    pump();
    EXPECT_EQ (oldContent.getComponent(), nullptr);
    EXPECT_EQ (grooveButtonText (editor), englishGroove);

    // The new content is scaled and lies under the language button.
    auto* content = findChild<GlimboContent> (editor);
    auto* button = findChild<sprak::Knapp> (editor);
    // A higher child index draws on top, so the button stays above the new content.
    EXPECT_GT (editor.getIndexOfChildComponent (button), editor.getIndexOfChildComponent (content));
    // The content keeps its 900 x 680 design bounds; only its transform changes with the window.
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 900, 680));

    clickLanguageButton (editor);
    EXPECT_EQ (storedLanguage(), "sv");
    pump();
    EXPECT_EQ (grooveButtonText (editor), swedishGroove);
}

TEST_F (EditorLanguage, RebuiltContentKeepsTheWindowScale)
{
    writeSettings ("sv");
    GlimboEditor editor (*processor);
    // 1350 / 900 gives the 1.5 scale the rebuilt content must take over.
    editor.setSize (1350, 1020);
    clickLanguageButton (editor);
    pump();
    EXPECT_EQ (findChild<GlimboContent> (editor)->getTransform(), juce::AffineTransform::scale (1.5f));
}

TEST_F (EditorLanguage, TwoQuickSwitchesComeBackToTheStart)
{
    for (const char* start : { "sv", "en" })
    {
        writeSettings (start);
        GlimboEditor editor (*processor);
        const auto startedEnglish = sprak::englishSelected();

        // Both clicks post rebuilds before either runs, yet the stored value, the flag and the
        // text must all end where they started.
        clickLanguageButton (editor);
        clickLanguageButton (editor);
        pump();

        EXPECT_EQ (sprak::englishSelected(), startedEnglish) << start;
        EXPECT_EQ (storedLanguage(), start);
        EXPECT_EQ (grooveButtonText (editor), startedEnglish ? englishGroove : swedishGroove) << start;
    }
}

TEST_F (EditorLanguage, ClosingBeforeThePostedRebuildIsSafe)
{
    writeSettings ("sv");
    auto editor = std::make_unique<GlimboEditor> (*processor);
    clickLanguageButton (*editor);
    // The editor is destroyed while its rebuild is still posted, so the pump must not reach the
    // deleted editor.
    editor.reset();
    pump();

    EXPECT_EQ (storedLanguage(), "en");
    EXPECT_TRUE (sprak::englishSelected());

    // A new editor opens in the stored language.
    GlimboEditor reopened (*processor);
    EXPECT_EQ (grooveButtonText (reopened), englishGroove);
}

TEST_F (EditorLanguage, SwitchInOneEditorRebuildsOnlyThatOne)
{
    writeSettings ("sv");
    // Two editors share one processor. The second's content pointer must survive unchanged and
    // keep its Swedish text, because its own button was never clicked.
    GlimboEditor first (*processor), second (*processor);
    juce::Component::SafePointer<GlimboContent> secondContent (findChild<GlimboContent> (second));

    clickLanguageButton (first);
    pump();

    EXPECT_EQ (grooveButtonText (first), englishGroove);
    EXPECT_EQ (secondContent.getComponent(), findChild<GlimboContent> (second));
    EXPECT_EQ (grooveButtonText (second), swedishGroove);
}
