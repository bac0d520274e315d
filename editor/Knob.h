#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A rotary slider bound to one parameter, with its caption and the parameter's value text
    in a 26 px band under it. The caption is Swedish and translated when painted. Message
    thread only. */
class Knob : public juce::Component
{
public:
    Knob();

    /** Binds the slider to the parameter with this ID (replacing an earlier binding) and sets
        the caption; a double-click, or a click with Alt, returns it to the parameter's default.
        An ID the tree does not hold leaves the slider unbound. */
    void attach (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId,
                 const juce::String& captionText);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The fonts of the caption (as shown, translated) and of a value text at the knob's width:
        drawn smaller when too wide, down to 70 % of their height. */
    juce::Font captionFont (const juce::String& shownCaption) const;
    juce::Font valueFont (const juce::String& valueText) const;

    juce::Slider slider;
    juce::String caption;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
