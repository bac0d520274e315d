/*
 * Sorts loop paths the saved state cannot carry by their reason, builds the grouped, translated
 * warning text from them and shows it in an alert. refusedFeedFilesMessage classifies each path
 * through refusedPathReason once per reason and keeps the groups in enum order.
 */
#include "editor/FeedRefusal.h"
#include "language/Language.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <array>

namespace
{
constexpr juce::juce_wchar replacementCharacter = 0xfffd;

/** The heading of each reason's group, in the order of RefusedPathReason. */
constexpr std::array<const char*, 4> reasonHeadings {
    "Looparna nedan laddades inte: deras namn har en radbrytning, som projektet inte kan spara.",
    "Looparna nedan laddades inte: deras namn har ett styrtecken, som projektet inte kan spara.",
    "Looparna nedan laddades inte: deras namn är inte UTF-8-text, och projektet kan inte spara dem.",
    "Looparna nedan laddades inte: deras namn har ett tecken som projektet inte kan spara."
};
} // namespace

// The checks run in enum order, so a line break wins over any other control character, and a path
// that matches none of the first three is put down to notXmlText.
RefusedPathReason refusedPathReason (const juce::String& shownPath)
{
    if (shownPath.containsAnyOf ("\n\r"))
        return RefusedPathReason::lineBreak;

    for (auto p = shownPath.getCharPointer(); ! p.isEmpty();)
        if (const auto c = p.getAndAdvance(); c < 0x20 || c == 0x7f)
            return RefusedPathReason::controlCharacter;

    // A path that really holds U+FFFD is taken; shown in a refused one, it stands for bytes
    // that are not UTF-8.
    if (shownPath.containsChar (replacementCharacter))
        return RefusedPathReason::notUtf8;

    return RefusedPathReason::notXmlText;
}

juce::String refusedFeedFilesMessage (const juce::StringArray& refusedPaths)
{
    juce::StringArray sections;

    // The index doubles as the RefusedPathReason, so the headings must stay in the enum's order.
    for (size_t reason = 0; reason < reasonHeadings.size(); ++reason)
    {
        juce::StringArray names;
        // Line breaks become blanks so each name stays on one line of the list; a reason with no
        // names gets no heading at all.
        for (const auto& path : refusedPaths)
            if (refusedPathReason (path) == (RefusedPathReason) reason)
                names.add (path.replaceCharacters ("\n\r", "  "));

        if (! names.isEmpty())
            sections.add (sprak::translateLiteral (reasonHeadings[reason]) + "\n\n" + names.joinIntoString ("\n"));
    }

    // No refused paths give an empty text.
    return sections.joinIntoString ("\n\n");
}

void showRefusedFeedFiles (const juce::StringArray& refusedPaths)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle ("GLIMBO")
                                      .withMessage (refusedFeedFilesMessage (refusedPaths))
                                      .withButton ("OK"),
                                  nullptr);
}
