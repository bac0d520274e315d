#pragma once

#include <juce_graphics/juce_graphics.h>

/** A font of the default typeface at a height in pixels, with juce::Font::plain or
    juce::Font::bold. The one place that knows how the framework version builds fonts. */
inline juce::Font makeFont (float height, int styleFlags = juce::Font::plain)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height, styleFlags));
   #else
    return juce::Font (height, styleFlags);
   #endif
}

inline juce::Font boldFont (float height)   { return makeFont (height, juce::Font::bold); }
inline juce::Font plainFont (float height)  { return makeFont (height, juce::Font::plain); }
