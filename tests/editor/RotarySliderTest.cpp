#include "EditorTestSupport.h"
#include "editor/Palette.h"
#include "editor/QevLnF.h"
#include <gtest/gtest.h>

using namespace editorTest;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float start = 1.25f * pi, end = 2.75f * pi;

// A 200 x 200 slider: D = 196, line width 17.64, arc radius 89.18, centre (100, 100),
// disc diameter 136.02.
constexpr float centre = 100.0f, arcRadius = 89.18f;
const juce::Colour fillColour = Palette::ember;

struct RenderedSlider
{
    juce::Component parent;
    juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    QevLnF lnf;
    juce::Image image = blankImage (200, 200);

    RenderedSlider (double minimum, double maximum, double value)
    {
        parent.addChildComponent (slider);
        slider.setRange (minimum, maximum);
        slider.setValue (value, juce::dontSendNotification);
        slider.setColour (juce::Slider::rotarySliderFillColourId, fillColour);
    }

    void render (int size = 200)
    {
        image = blankImage (juce::jmax (size, 1), juce::jmax (size, 1));
        juce::Graphics g (image);
        lnf.drawRotarySlider (g, 0, 0, size, size, (float) slider.valueToProportionOfLength (slider.getValue()),
                              start, end, slider);
    }

    /** The colour on a circle about the centre at an angle in turns of pi, clockwise from 12. */
    juce::Colour at (float anglePi, float radius) const
    {
        const auto a = anglePi * pi;
        return pixelAt (image, centre + radius * std::sin (a), centre - radius * std::cos (a));
    }
};

struct ArcCase
{
    double minimum, maximum, value;
    std::vector<float> filled, track;   // angles in turns of pi
};
} // namespace

TEST (RotarySlider, ValueArcRunsFromStartOrFromTwelveOClock)
{
    const ArcCase cases[] =
    {
        { 0.0, 1.0, 0.5, { 1.3f, 1.5f, 1.95f }, { 2.05f, 2.5f, 2.7f } },          // half way: up to 12
        { 0.0, 6.0, 3.0, { 1.3f, 1.95f }, { 2.05f, 2.5f } },                      // no zero inside
        { -24.0, 6.0, 0.0, { 2.05f, 2.4f }, { 1.3f, 1.95f, 2.5f, 2.7f } },        // gain: from 12 to 0 dB
        { -24.0, 6.0, -12.0, { 1.9f, 1.95f }, { 1.3f, 1.8f, 2.05f, 2.5f } },      // below 0: left of 12
        { -1.0, 1.0, 0.0, {}, { 1.3f, 1.95f, 2.05f, 2.7f } },                      // at the origin: no fill
        { 0.0, 1.0, 0.0, {}, { 1.3f, 2.0f, 2.7f } },
        { 0.0, 1.0, 1.0, { 1.3f, 2.0f, 2.7f }, {} },
    };

    for (const auto& c : cases)
    {
        RenderedSlider s (c.minimum, c.maximum, c.value);
        s.render();

        for (const auto angle : c.filled)
            EXPECT_EQ (s.at (angle, arcRadius), fillColour) << c.minimum << ".." << c.maximum << " = " << c.value << " at " << angle;

        for (const auto angle : c.track)
            EXPECT_EQ (s.at (angle, arcRadius), Palette::track) << c.minimum << ".." << c.maximum << " = " << c.value << " at " << angle;

        // The sweep leaves the bottom open.
        EXPECT_EQ (s.at (1.0f, arcRadius).getAlpha(), 0);
    }
}

TEST (RotarySlider, PointerFollowsTheValueOnTheDisc)
{
    struct PointerCase
    {
        double value;
        float anglePi;
    };

    for (const auto& c : { PointerCase { 0.5, 2.0f }, PointerCase { 0.0, 1.25f }, PointerCase { 1.0, 2.75f } })
    {
        RenderedSlider s (0.0, 1.0, c.value);
        s.render();

        // The pointer reaches from 3 px inside the rim (65 px from the centre) to 21.5 px.
        for (const auto radius : { 25.0f, 40.0f, 60.0f })
            EXPECT_TRUE (near (s.at (c.anglePi, radius), Palette::pointer, 2)) << c.value << " r " << radius;

        EXPECT_EQ (s.at (c.anglePi, 15.0f), Palette::body) << c.value;
        EXPECT_EQ (s.at (c.anglePi + 1.0f, 40.0f), Palette::body) << c.value;   // opposite side: bare disc
        EXPECT_EQ (s.at (c.anglePi + 0.5f, 40.0f), Palette::body) << c.value;
    }
}

TEST (RotarySlider, DisabledSliderOrDisabledParentFillsDim)
{
    for (const bool disableParent : { false, true })
    {
        RenderedSlider s (0.0, 1.0, 1.0);
        (disableParent ? static_cast<juce::Component&> (s.parent) : s.slider).setEnabled (false);
        s.render();
        EXPECT_EQ (s.at (1.5f, arcRadius), Palette::textDim) << disableParent;
    }
}

TEST (RotarySlider, TinyAreasDrawNothingVisibleAndDoNotFail)
{
    for (const auto size : { 0, 1, 4 })
    {
        RenderedSlider s (0.0, 1.0, 0.5);
        EXPECT_NO_FATAL_FAILURE (s.render (size));
    }
}

TEST (RotarySlider, KnobSizedSliderKeepsItsGeometry)
{
    // 62 x 38: D = 34, centre (31, 19), line width 3.06, arc radius 15.47, disc 23.596 wide at
    // (19.202, 7.202); the pointer runs from 8.798 to 1.247 above the centre.
    RenderedSlider s (0.0, 1.0, 0.5);
    auto image = blankImage (62, 38);
    {
        juce::Graphics g (image);
        s.lnf.drawRotarySlider (g, 0, 0, 62, 38, 0.5f, start, end, s.slider);
    }

    EXPECT_EQ (image.getPixelAt (31 - 16, 19), fillColour);        // 9 o'clock on the arc
    EXPECT_EQ (image.getPixelAt (31 + 15, 19), Palette::track);    // 3 o'clock
    EXPECT_TRUE (near (image.getPixelAt (31, 19 - 5), Palette::pointer, 2));
    EXPECT_EQ (image.getPixelAt (31, 19 + 6), Palette::body);
    EXPECT_EQ (image.getPixelAt (31, 19 - 19).getAlpha(), 0);     // above the arc: nothing
}
