#include "editor/HoverTooltip.h"

HoverTooltip::HoverTooltip (juce::Component& editorToWatch, int millisecondsBeforeTip)
    : editor (editorToWatch),
      delayMs (millisecondsBeforeTip)
{
    editor.addMouseListener (this, true);
    update();
}

HoverTooltip::~HoverTooltip()
{
    editor.removeMouseListener (this);
}

void HoverTooltip::update()
{
    // While a button is held the pointer may wander off in a drag; the window stays until the
    // pointer is neither over the editor nor dragging from it.
    const auto wanted = editor.isMouseOverOrDragging (true);

    if (wanted && window == nullptr)
        window = std::make_unique<juce::TooltipWindow> (&editor, delayMs);
    else if (! wanted && window != nullptr)
        window.reset();
}

// The framework moves the pointer's component before it sends the exit, so a move from one
// child to another finds the pointer still over the editor and keeps the window.
void HoverTooltip::mouseEnter (const juce::MouseEvent&)   { update(); }
void HoverTooltip::mouseExit (const juce::MouseEvent&)    { update(); }
