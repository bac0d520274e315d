#include "language/Language.h"

namespace sprak
{
namespace
{
void translateComboBox (juce::ComboBox& box)
{
    // Items are changed by id; section headings and separators are not items and keep their
    // texts.
    for (int index = 0; index < box.getNumItems(); ++index)
        box.changeItemText (box.getItemId (index), sprak::translate (box.getItemText (index)));

    box.setTextWhenNothingSelected (sprak::translate (box.getTextWhenNothingSelected()));
    box.setTextWhenNoChoicesAvailable (sprak::translate (box.getTextWhenNoChoicesAvailable()));

    // The items are already translated, so the translated text finds the selected item again.
    box.setText (sprak::translate (box.getText()), juce::dontSendNotification);
}
} // namespace

void translateTree (juce::Component* root)
{
    if (root == nullptr || ! englishActive())
        return;

    if (auto* button = dynamic_cast<juce::Button*> (root))
        button->setButtonText (sprak::translate (button->getButtonText()));

    if (auto* label = dynamic_cast<juce::Label*> (root))
        label->setText (sprak::translate (label->getText()), juce::dontSendNotification);

    if (auto* box = dynamic_cast<juce::ComboBox*> (root))
        translateComboBox (*box);

    if (auto* tooltipClient = dynamic_cast<juce::SettableTooltipClient*> (root))
        tooltipClient->setTooltip (sprak::translate (tooltipClient->getTooltip()));

    for (auto* child : root->getChildren())
        translateTree (child);
}
} // namespace sprak
