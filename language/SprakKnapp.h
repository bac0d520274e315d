#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace sprak
{
/** The SV | EN language button. It draws both language names and shows the active one in its
    active colour, following the language state at every repaint; what a click does is set by
    its owner through onClick. Message thread only. */
class Knapp : public juce::Button
{
public:
    Knapp();

    /** Colour of the selected language and of the hover outline. */
    juce::Colour active { 0xffff8a1f };
    /** Colour of the language that is not selected. */
    juce::Colour inactive { 0xff8b8e91 };
    /** Outline while the mouse is not over the button. */
    juce::Colour border { 0xff34383b };

protected:
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                      bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knapp)
};
} // namespace sprak
