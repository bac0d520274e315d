#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A text button that switches one bool parameter. Its owner sets the text, the on-colour,
    clicking-toggles-state, the tooltip and the attachment. Message thread only. */
class ParamToggle : public juce::TextButton
{
public:
    ParamToggle();

    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamToggle)
};
