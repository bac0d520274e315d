#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The titled panel behind a section of the content. Title and subtitle are Swedish and
    translated when painted; an empty one is left out. Message thread only. */
class Card : public juce::Component
{
public:
    Card (const juce::String& titleText, const juce::String& subtitleText);

    void paint (juce::Graphics&) override;

    juce::String title;
    juce::String subtitle;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Card)
};
