#pragma once

#include "EditorTestSupport.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <cstdlib>
#include <dlfcn.h>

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

/** A bare X server (the tests' Xvfb) has no window manager, so atoms that JUCE's windows name
    (WM_PROTOCOLS and others) do not exist, and putting a component on the desktop ends the
    process with an X error. Creates them the way a window manager would, once, before the
    framework opens its display; the connection stays open so the server keeps them. Returns
    false where there is no display to use. */
inline bool createWindowManagerAtoms()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return false;

    auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);

    if (x11 == nullptr)
        return false;

    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    using Flush = int (*) (void*);

    const auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    const auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
    const auto flush = reinterpret_cast<Flush> (dlsym (x11, "XFlush"));

    if (openDisplay == nullptr || internAtom == nullptr || flush == nullptr)
        return false;

    static void* display = openDisplay (nullptr);

    if (display == nullptr)
        return false;

    for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                              "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                              "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                              "_NET_WM_STATE_FULLSCREEN", "_NET_WM_ALLOWED_ACTIONS", "_NET_FRAME_EXTENTS",
                              "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_WIN_HINTS", "KWM_WIN_DECORATION",
                              "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE" })
        internAtom (display, name, 0);

    flush (display);
    return true;
}
} // namespace editorTest
