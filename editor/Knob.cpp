/*
 * Lays out a rotary slider over a text band and paints that band itself: the translated caption in
 * its top 12 px and the slider's value text below. attach binds the slider to a parameter through
 * a SliderAttachment and sets its double-click default. The slider's value callback repaints, so
 * the value text follows each change. Both texts shrink to fit the knob's width.
 */
#include "editor/Knob.h"
#include "editor/FittedText.h"
#include "language/Fonts.h"
#include "editor/KeyboardFocus.h"
#include "editor/Palette.h"
#include "language/Language.h"

namespace
{
constexpr int bandHeight = 26;        // caption and value under the slider
constexpr int captionHeight = 12;
constexpr float captionFontHeight = 9.5f;
constexpr float valueFontHeight = 11.0f;
// Angles run clockwise from twelve o'clock, so 1.25π to 2.75π is a 270° sweep with the gap at the
// bottom.
constexpr float rotaryStart = 1.25f * juce::MathConstants<float>::pi;   // lower left
constexpr float rotaryEnd = 2.75f * juce::MathConstants<float>::pi;     // lower right
} // namespace

Knob::Knob()
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRotaryParameters (rotaryStart, rotaryEnd, true);
    slider.onValueChange = [this] { repaint(); };
    // An unbound slider has no default to return to, so double-click reset stays off until attach
    // finds one.
    slider.setDoubleClickReturnValue (false, 0.0, juce::ModifierKeys::altModifier);
    addAndMakeVisible (slider);
    keepOutOfKeyboardFocus (*this);
}

void Knob::attach (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId,
                   const juce::String& captionText)
{
    // The old binding is dropped first, so an unknown ID leaves the slider free rather than still
    // tied to the previous parameter.
    attachment.reset();
    caption = captionText;

    // Only a parameter that exists is bound; JUCE would assert on an unknown ID.
    if (auto* parameter = tree.getParameter (parameterId))
    {
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, parameterId, slider);

        const auto& range = parameter->getNormalisableRange();
        // The default is given normalised; converting it back and snapping gives a legal plain
        // value, e.g. 0.5 on a linear 0..10 range becomes 5.
        const auto normalisedDefault = juce::jlimit (0.0f, 1.0f, parameter->getDefaultValue());
        const auto plainDefault = range.snapToLegalValue (range.convertFrom0to1 (normalisedDefault));
        slider.setDoubleClickReturnValue (true, (double) plainDefault, juce::ModifierKeys::altModifier);
    }

    repaint();
}

void Knob::resized()
{
    slider.setBounds (0, 0, getWidth(), juce::jmax (getHeight() - bandHeight, 0));
}

void Knob::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    // A knob shorter than 26 px gives its whole height to the band: at h = 20 the caption takes 12
    // px and the value 8.
    const auto band = juce::jmin (h, bandHeight);
    const auto bandTop = h - band;
    const auto captionRow = juce::jmin (band, captionHeight);

    const auto shownCaption = sprak::translate (caption);
    g.setColour (Palette::textDim);
    g.setFont (captionFont (shownCaption));
    g.drawText (shownCaption, 0, bandTop, w, captionRow, juce::Justification::centred, true);

    const auto value = slider.getTextFromValue (slider.getValue());
    g.setColour (Palette::text);
    g.setFont (valueFont (value));
    g.drawText (value, 0, bandTop + captionRow, w, band - captionRow, juce::Justification::centred, true);
}

juce::Font Knob::captionFont (const juce::String& shownCaption) const
{
    return fontToFit (plainFont (captionFontHeight), shownCaption, (float) getWidth());
}

juce::Font Knob::valueFont (const juce::String& valueText) const
{
    return fontToFit (boldFont (valueFontHeight), valueText, (float) getWidth());
}
