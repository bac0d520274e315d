#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A combo box listing the choices of one choice parameter (ids 1, 2, 3 …) and kept in step
    with it. The items are the parameter's Swedish texts; the editor translates them after the
    content is built. Message thread only. */
class ParamCombo : public juce::ComboBox
{
public:
    ParamCombo();

    /** Refills the box from the parameter with this ID and binds it, replacing an earlier
        binding. A parameter that is not a choice adds no items; an unknown ID leaves the box
        empty and unbound. */
    void attach (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId);

    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamCombo)
};
