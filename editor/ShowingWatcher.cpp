/*
 * Tracks whether one component can be seen. Every movement notice and a 500 ms timer run check,
 * which recomputes canBeSeen and calls the callback only when the result differs from the stored
 * state. The starting state is taken at construction, without a callback.
 */
#include "editor/ShowingWatcher.h"

ShowingWatcher::ShowingWatcher (juce::Component& componentToWatch, std::function<void (bool)> onChange)
    : juce::ComponentMovementWatcher (&componentToWatch),
      watched (componentToWatch),
      changed (std::move (onChange)),
      showing (canBeSeen (componentToWatch))
{
    startTimer (slowCheckMs);
}

bool ShowingWatcher::canBeSeen (const juce::Component& component)
{
    // A component with an empty size, or one in a window with an empty size, counts as hidden even
    // when isShowing is true.
    if (! component.isShowing() || component.getLocalBounds().isEmpty())
        return false;

    const auto* window = component.getTopLevelComponent();
    return window != nullptr && ! window->getLocalBounds().isEmpty();
}

void ShowingWatcher::componentMovedOrResized (bool, bool)   { check(); }
void ShowingWatcher::componentPeerChanged()                 { check(); }
void ShowingWatcher::componentVisibilityChanged()           { check(); }
// A restored window is mapped again and brought to the front: no need to wait for the check.
void ShowingWatcher::componentBroughtToFront (juce::Component&) { check(); }
void ShowingWatcher::timerCallback()                        { check(); }

void ShowingWatcher::check()
{
    const auto now = canBeSeen (watched);

    if (now == showing)
        return;

    showing = now;

    if (changed)
        changed (now);
}
