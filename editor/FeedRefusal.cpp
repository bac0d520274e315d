#include "editor/FeedRefusal.h"
#include "language/Language.h"
#include <juce_gui_basics/juce_gui_basics.h>

void showRefusedFeedFiles (const juce::StringArray& refusedPaths)
{
    juce::StringArray names;
    for (const auto& path : refusedPaths)
        names.add (path.replaceCharacter ('\n', ' '));

    const auto message = sprak::translate (juce::String::fromUTF8 (
                             "Looparna nedan laddades inte: deras namn har en radbrytning, som projektet inte kan spara."))
                         + "\n\n" + names.joinIntoString ("\n");

    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle ("GLIMBO")
                                      .withMessage (message)
                                      .withButton ("OK"),
                                  nullptr);
}
