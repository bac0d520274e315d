#pragma once

#include "EditorTestSupport.h"
#include "editor/GuldTimeline.h"
#include "editor/Palette.h"
#include "engine/GuldHistory.h"
#include <gtest/gtest.h>

namespace guldTest
{
/** The colours the content gives its timeline. */
inline opl::GuldColours contentColours()
{
    return { Palette::well, Palette::track, Palette::accent.withAlpha ((juce::uint8) 0xcc), Palette::ember,
             Palette::ice, Palette::text, Palette::textDim, Palette::accent };
}

/** Records `frames` frames of a constant level as if the host were playing. */
inline void record (GuldHistory& history, uint64_t frames, float level)
{
    for (uint64_t i = 0; i < frames; ++i)
        history.write (level, -level, true);
}

/** Records `frames` frames of a ramp that tells every frame apart: left = ((n mod 2000) - 1000)
    / 1000 for frame n of the history, right = -left / 2. */
inline float rampLeft (uint64_t frame)
{
    return ((float) (frame % 2000) - 1000.0f) / 1000.0f;
}

inline void recordRamp (GuldHistory& history, uint64_t frames)
{
    for (uint64_t i = 0; i < frames; ++i)
    {
        const auto n = history.written.load();
        history.write (rampLeft (n), -0.5f * rampLeft (n), true);
    }
}

inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position,
                                 juce::Point<float> downAt, int clicks = 1,
                                 juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f,
                             0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, downAt, now, clicks, false);
}

/** A press at `from`, moves to each point, and a release at the last one. */
inline void gesture (juce::Component& component, juce::Point<float> from, std::initializer_list<juce::Point<float>> moves)
{
    component.mouseDown (mouseAt (component, from, from));
    auto last = from;

    for (auto point : moves)
    {
        component.mouseDrag (mouseAt (component, point, from));
        last = point;
    }

    component.mouseUp (mouseAt (component, last, from));
}

inline juce::Image render (juce::Component& component)
{
    auto image = editorTest::blankImage (component.getWidth(), component.getHeight());
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

/** A timeline of the content's size and colours over its own history of 1 kHz, 1 minute
    (59392 frames held, 58 peak blocks), MIDI hidden as in the content. */
class TimelineFixture : public ::testing::Test
{
protected:
    TimelineFixture()
    {
        history.allocate (rate, 1);
        history.tempo.store (120.0);
        timeline.sourceName = "GLIMBO";
        timeline.showMidi = false;
        timeline.setBounds (0, 0, 876, 100);
        timeline.timerCallback();   // takes note of the sizing above
    }

    static constexpr double rate = 1000.0;
    static constexpr uint64_t capacity = 59392;

    GuldHistory history;
    opl::GuldTimeline timeline { &history, contentColours() };
};
} // namespace guldTest
