#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

/** The product title and tagline in the top-left corner. Every mouse release that follows a
    press on it counts as a click and calls onClick. Message thread only. */
class Logo : public juce::Component
{
public:
    Logo();

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** Called on every click; empty until the content sets it. */
    std::function<void()> onClick;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Logo)
};
