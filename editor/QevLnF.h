#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's look-and-feel: JUCE's colour ids set to the palette, and its own drawing of
    rotary sliders, text-button backgrounds and combo boxes, with the fonts of text buttons,
    combo boxes, labels and popup menus. Everything else is LookAndFeel_V4's. The text of a
    button or a label (a combo box's text included) that is too wide for it is drawn smaller,
    down to 70 % of its height, before the framework squeezes or shortens it. Message thread
    only; it must outlive every component that uses it. */
class QevLnF : public juce::LookAndFeel_V4
{
public:
    QevLnF();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    juce::Font getLabelFont (juce::Label&) override;

    juce::Font getPopupMenuFont() override;

    /** Angles in radians, clockwise from 12 o'clock; sliderPos is the proportion 0..1. */
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QevLnF)
};
