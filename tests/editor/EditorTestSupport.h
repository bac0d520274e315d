#pragma once

#include "engine/View.h"

#include "../language/ScopedLanguage.h"
#include "../language/ScopedLocale.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <cmath>

namespace editorTest
{
/** Same colour within a tolerance per channel (alpha not compared). */
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance
        && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** Pixels of a colour inside an area that are clearly covered (alpha above 0x80). */
inline int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 10)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);

            if (pixel.getAlpha() > 0x80 && near (pixel, colour, tolerance))
                ++count;
        }

    return count;
}

/** Pixels inside an area that differ from a background colour. */
inline int countPixelsOtherThan (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y) != background)
                ++count;

    return count;
}

/** The pixel under a point given in floats (the pixel whose square holds it). */
inline juce::Colour pixelAt (const juce::Image& image, float x, float y)
{
    return image.getPixelAt ((int) std::floor (x), (int) std::floor (y));
}

inline juce::Image blankImage (int width, int height)
{
    return juce::Image (juce::Image::ARGB, width, height, true);
}
/** A hit record for the dial at a beat, of a hit class, with its level and length. */
inline glb::DialEvent hit (float beat, int kind, float amount = 0.5f, float length = 0.0f)
{
    glb::DialEvent event;
    event.beat = beat;
    event.kind = (std::uint8_t) kind;
    event.amount = amount;
    event.length = length;
    return event;
}
} // namespace editorTest
