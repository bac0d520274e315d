/*
 * Clears both focus flags on the component, then recurses into each child, depth first.
 */
#include "editor/KeyboardFocus.h"

void keepOutOfKeyboardFocus (juce::Component& root)
{
    root.setWantsKeyboardFocus (false);
    root.setMouseClickGrabsKeyboardFocus (false);

    for (auto* child : root.getChildren())
        keepOutOfKeyboardFocus (*child);
}
