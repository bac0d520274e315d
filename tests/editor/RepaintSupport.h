#pragma once

#include "EditorTestSupport.h"
#include <juce_gui_basics/juce_gui_basics.h>

namespace editorTest
{
/** Stands in for a window's screen: collects the areas its children ask to have repainted
    instead of passing them on. */
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override               { everything = true; return false; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return false; }
    void releaseResources() override {}

    void clear()                 { areas.clear(); everything = false; }
    bool nothing() const         { return areas.isEmpty() && ! everything; }

    juce::RectangleList<int> areas;
    bool everything = false;
};

/** A parent that holds one component at its own origin, so the recorded areas are in that
    component's coordinates. */
class RecordingParent
{
public:
    explicit RecordingParent (juce::Component& child)
    {
        host.setBounds (child.getLocalBounds());
        host.setCachedComponentImage (recorder);   // the host owns it
        host.setVisible (true);
        child.setTopLeftPosition (0, 0);
        host.addAndMakeVisible (child);
    }

    ~RecordingParent()   { host.removeAllChildren(); }

    juce::Component host;
    RepaintRecorder* recorder = new RepaintRecorder();
};

/** Renders a component as a whole, onto a transparent image. */
inline juce::Image renderWhole (juce::Component& component)
{
    auto image = blankImage (component.getWidth(), component.getHeight());
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

/** What a screen shows after painting only `area` over an earlier picture: the area cleared
    and painted again, everything else left as it was. */
inline juce::Image repaintedOver (const juce::Image& before, juce::Component& component, juce::Rectangle<int> area)
{
    auto image = before.createCopy();
    image.clear (area);
    juce::Graphics g (image);
    g.reduceClipRegion (area);
    component.paintEntireComponent (g, false);
    return image;
}

/** Pixels that differ by more than `tolerance` in any channel, alpha included. A paint
    clipped to an area can differ from a whole paint by a level or two where a shape crosses the
    clip's edge (the rasteriser stops its edges just inside the clip); a region left out of a
    repaint differs by far more. */
inline int differingPixels (const juce::Image& a, const juce::Image& b, int tolerance = 2)
{
    int count = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y);
            const auto q = b.getPixelAt (x, y);
            count += (std::abs (p.getAlpha() - q.getAlpha()) > tolerance || ! near (p, q, tolerance)) ? 1 : 0;
        }

    return count;
}
} // namespace editorTest
