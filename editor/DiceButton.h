#pragma once

#include "editor/Palette.h"
#include <juce_gui_basics/juce_gui_basics.h>

/** A small button drawn as a die; every click rolls a new face (uniform over 1..6) before
    the owner's onClick runs. Message thread only. */
class DiceButton : public juce::Button
{
public:
    explicit DiceButton (const juce::String& tooltip);

    /** Colour of the pressed die, its hover tint and outline, and its pips at rest. */
    juce::Colour accent = Palette::accent;
    /** The face shown, 1..6. */
    int face = 5;

protected:
    using juce::Button::clicked;
    void clicked() override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DiceButton)
};
