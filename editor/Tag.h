#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A one-line grey caption above a control. The text is Swedish and translated when painted.
    It never takes mouse clicks: they reach whatever lies beneath. Message thread only. */
class Tag : public juce::Component
{
public:
    explicit Tag (const juce::String& textToShow);

    void paint (juce::Graphics&) override;

    juce::String text;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Tag)
};
