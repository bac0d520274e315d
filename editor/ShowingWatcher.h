#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

/** Tells its owner when a component starts or stops being seen: it counts as showing while it
    and all its parents are visible, its window is on the desktop and not minimised, and neither
    it nor its window has an empty size. Built on the framework's notices (visibility of it or a
    parent, a new window, a move or resize, the window brought to the front), and on a slow
    check twice a second: on X11 the framework sends no notice at all when the window manager
    minimises a window, so only asking finds that out.

    The callback runs only on a change, never at construction; the owner keeps whatever it did
    before the first notice. Message thread only; the component must outlive the watcher. */
class ShowingWatcher : private juce::ComponentMovementWatcher,
                       private juce::Timer
{
public:
    ShowingWatcher (juce::Component& componentToWatch, std::function<void (bool showing)> onChange);

    /** The state last reported (or found at construction). */
    bool isShowingOnScreen() const noexcept   { return showing; }

    /** Whether a component can be seen now, by the rules above. */
    static bool canBeSeen (const juce::Component&);

private:
    void componentMovedOrResized (bool wasMoved, bool wasResized) override;
    void componentPeerChanged() override;
    void componentVisibilityChanged() override;
    void componentBroughtToFront (juce::Component&) override;
    void timerCallback() override;
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    void check();

    static constexpr int slowCheckMs = 500;

    juce::Component& watched;
    std::function<void (bool)> changed;
    bool showing;

    JUCE_DECLARE_NON_COPYABLE (ShowingWatcher)
};
