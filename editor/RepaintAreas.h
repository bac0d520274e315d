#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Repaints the changed areas of a component: each one apart while, once neighbours are
    merged, there are at most `mostAreas`; past that their bounds as one area. A few small areas
    cost far less to paint than the whole component, but the renderer pays for every rectangle
    of a clip region on each shape it fills, so past a few the bounds are cheaper. Message
    thread. */
inline void repaintAreas (juce::Component& component, juce::RectangleList<int>& dirty, int mostAreas)
{
    dirty.consolidate();

    if (dirty.getNumRectangles() > mostAreas)
    {
        component.repaint (dirty.getBounds());
        return;
    }

    for (const auto& area : dirty)
        component.repaint (area);
}
