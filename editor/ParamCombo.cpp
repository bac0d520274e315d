#include "editor/ParamCombo.h"
#include "editor/KeyboardFocus.h"

ParamCombo::ParamCombo()
    : juce::ComboBox (juce::String())
{
    // A focused box would turn the host's arrow keys into choice changes.
    keepOutOfKeyboardFocus (*this);
}

void ParamCombo::attach (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId)
{
    attachment.reset();
    clear (juce::dontSendNotification);

    auto* parameter = tree.getParameter (parameterId);

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        addItemList (choice->choices, 1);

    // The attachment selects the parameter's current choice at once.
    if (parameter != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (tree, parameterId, *this);
}
