#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

/** The editor's tooltip window, kept only while the pointer is over the editor.

    A tooltip window polls the pointer several times a second for as long as it exists, and its
    global mouse listener keeps the desktop polling too, even with the pointer far away. Tips
    are only ever shown for the editor's own controls, so the window is built when the pointer
    enters the editor or any of its children and dropped when it has left them all; the framework
    tells us both from the window system's own events, at no cost in between.

    Message thread only; the editor must outlive this. */
class HoverTooltip : private juce::MouseListener
{
public:
    HoverTooltip (juce::Component& editorToWatch, int millisecondsBeforeTip);
    ~HoverTooltip() override;

    /** The tooltip window while the pointer is over the editor, otherwise null. */
    juce::TooltipWindow* getWindow() const noexcept   { return window.get(); }

    /** Builds or drops the window to match where the pointer is now. */
    void update();

private:
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    juce::Component& editor;
    const int delayMs;
    std::unique_ptr<juce::TooltipWindow> window;

    JUCE_DECLARE_NON_COPYABLE (HoverTooltip)
};
