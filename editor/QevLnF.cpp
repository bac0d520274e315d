/*
 * Sets JUCE's colour ids to the palette and draws text-button backgrounds, combo boxes and rotary
 * sliders as rounded shapes with 1 px outlines placed on half pixels. Each font override passes
 * the width its text will really get to fontToFit. Rotary sliders are drawn as a track arc, then a
 * value arc from the start or the middle of the sweep, then a disc and a rotated pointer bar.
 */
#include "editor/QevLnF.h"
#include "editor/FittedText.h"
#include "language/Fonts.h"
#include "editor/Palette.h"

namespace
{
constexpr float controlCorner = 4.0f;
constexpr float pressedBrighten = 0.15f;
constexpr float hoverBrighten = 0.06f;
constexpr float hoverOutlineAlpha = 0.6f;

constexpr float rotaryMargin = 2.0f;
constexpr float rotaryLineShare = 0.09f;
constexpr float minimumRotaryLine = 2.5f;
constexpr float discInset = 1.7f;          // in line widths, on every side of the disc
constexpr float pointerWidth = 3.0f;
constexpr float pointerInsetFromRim = 3.0f;
constexpr float pointerShare = 0.32f;      // pointer length as a share of the disc diameter
constexpr float pointerCorner = 1.5f;

// Text inside a combo box's label: the framework's 5 px on either side would leave too little
// of a narrow box for its text.
const juce::BorderSize<int> comboTextBorder { 1, 3, 1, 3 };

/** The width the framework's text-button drawing leaves its text: the button less an indent
    on either side that grows with the font and the corner. */
float buttonTextWidth (const juce::TextButton& button, const juce::Font& font)
{
    // Works out the framework's text indent. A 100×24 button with a 13 px font has corner 12 and
    // fontIndent 8, so left = min(8, 2 + 12/2) = 8 and the text gets 84 px.
    const auto corner = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const auto fontIndent = juce::roundToInt (font.getHeight() * 0.6f);
    const auto left = juce::jmin (fontIndent, 2 + corner / (button.isConnectedOnLeft() ? 4 : 2));
    const auto right = juce::jmin (fontIndent, 2 + corner / (button.isConnectedOnRight() ? 4 : 2));
    return (float) (button.getWidth() - left - right);
}
} // namespace

QevLnF::QevLnF()
{
    setColour (juce::ResizableWindow::backgroundColourId, Palette::ink);
    setColour (juce::TextButton::buttonColourId, Palette::body);
    setColour (juce::TextButton::buttonOnColourId, Palette::accent);
    setColour (juce::TextButton::textColourOffId, Palette::text);
    setColour (juce::TextButton::textColourOnId, Palette::ink);
    setColour (juce::ComboBox::backgroundColourId, Palette::body);
    setColour (juce::ComboBox::textColourId, Palette::text);
    setColour (juce::ComboBox::outlineColourId, Palette::edge);
    setColour (juce::ComboBox::arrowColourId, Palette::accent);
    setColour (juce::PopupMenu::backgroundColourId, Palette::well);
    setColour (juce::PopupMenu::textColourId, Palette::text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Palette::accent);
    setColour (juce::PopupMenu::highlightedTextColourId, Palette::ink);
    setColour (juce::PopupMenu::headerTextColourId, Palette::textDim);
    setColour (juce::Slider::rotarySliderFillColourId, Palette::accent);
    setColour (juce::Slider::textBoxTextColourId, Palette::text);
    setColour (juce::Slider::textBoxBackgroundColourId, Palette::body);
    setColour (juce::Slider::textBoxOutlineColourId, Palette::edge);
    setColour (juce::Label::textColourId, Palette::text);
    setColour (juce::ListBox::backgroundColourId, Palette::well);
    setColour (juce::ScrollBar::thumbColourId, Palette::edge);
    setColour (juce::ToggleButton::textColourId, Palette::text);
    setColour (juce::ToggleButton::tickColourId, Palette::accent);
}

//==============================================================================
void QevLnF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Starting at 0.5 and using one pixel less than the size keeps the 1 px outline on whole
    // pixels inside the bounds; jmax keeps a zero-sized button from giving a negative size.
    const auto w = (float) juce::jmax (button.getWidth() - 1, 0);
    const auto h = (float) juce::jmax (button.getHeight() - 1, 0);
    const auto toggledOn = button.getToggleState();

    // A toggled-on button fills with the on-colour whatever the caller passed. Pressing brightens
    // that fill by 0.15, and hovering by 0.06.
    auto fill = toggledOn ? button.findColour (juce::TextButton::buttonOnColourId) : backgroundColour;

    if (shouldDrawButtonAsDown)
        fill = fill.brighter (pressedBrighten);
    else if (shouldDrawButtonAsHighlighted)
        fill = fill.brighter (hoverBrighten);

    g.setColour (fill);
    g.fillRoundedRectangle (0.5f, 0.5f, w, h, controlCorner);

    // An on button's outline matches its fill, so it shows no border.
    if (toggledOn)
        g.setColour (fill);
    else if (shouldDrawButtonAsHighlighted)
        g.setColour (Palette::accent.withAlpha (hoverOutlineAlpha));
    else
        g.setColour (Palette::edge);

    g.drawRoundedRectangle (0.5f, 0.5f, w, h, controlCorner, 1.0f);
}

juce::Font QevLnF::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    // Half the button height, capped at 13: a 20 px button gets 10, a 30 px one 13. fontToFit then
    // sizes this for the width left after the indents.
    const auto font = boldFont (juce::jmin (0.5f * (float) buttonHeight, 13.0f));
    return fontToFit (font, button.getButtonText(), buttonTextWidth (button, font));
}

//==============================================================================
void QevLnF::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto w = (float) juce::jmax (width - 1, 0);
    const auto h = (float) juce::jmax (height - 1, 0);

    g.setColour (Palette::body);
    g.fillRoundedRectangle (0.5f, 0.5f, w, h, controlCorner);

    // The accent outline shows keyboard focus held by the box or by its text label.
    g.setColour (box.hasKeyboardFocus (true) ? Palette::accent : Palette::edge);
    g.drawRoundedRectangle (0.5f, 0.5f, w, h, controlCorner, 1.0f);

    const auto right = (float) width;
    const auto middle = (float) height / 2.0f;
    juce::Path arrow;
    // A downward triangle 8 px wide and 5 px tall, from width - 18 to width - 10. It sits in the
    // 18 px strip that positionComboBoxText leaves right of the label.
    arrow.addTriangle (right - 18.0f, middle - 2.0f, right - 10.0f, middle - 2.0f, right - 14.0f, middle + 3.0f);
    g.setColour (Palette::accent);
    g.fillPath (arrow);
}

juce::Font QevLnF::getComboBoxFont (juce::ComboBox&)
{
    return boldFont (13.0f);
}

void QevLnF::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Leaves 6 px on the left and 18 px on the right; with the 3 px border, text starts at x = 9.
    label.setBounds (6, 1, box.getWidth() - 24, box.getHeight() - 2);
    label.setBorderSize (comboTextBorder);
    label.setFont (getComboBoxFont (box));
}

juce::Font QevLnF::getLabelFont (juce::Label& label)
{
    // Asked afresh at every paint, so a combo box's text fits whichever choice it shows.
    const auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    // For a 120 px combo box, the label is 96 px wide and its text gets 90 px.
    return fontToFit (label.getFont(), label.getText(), (float) area.getWidth());
}

juce::Font QevLnF::getPopupMenuFont()
{
    return plainFont (14.0f);
}

//==============================================================================
void QevLnF::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                               float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // The circle's square is the smaller side less 2 px on each side, centred along the longer
    // side. A 60×80 slider gives d = 56, left = x + 2 and top = y + 12.
    const auto areaW = (float) juce::jmax (width - 4, 0);
    const auto areaH = (float) juce::jmax (height - 4, 0);
    const auto d = juce::jmin (areaW, areaH);
    const auto left = (float) x + rotaryMargin + (areaW - d) / 2.0f;
    const auto top = (float) y + rotaryMargin + (areaH - d) / 2.0f;
    const auto cx = left + d / 2.0f;
    const auto cy = top + d / 2.0f;

    // The line is 9 % of the diameter, at least 2.5 px: d = 56 gives 5.04 px. Halving d less the
    // line keeps the centred stroke inside the square.
    const auto lineWidth = juce::jmax (rotaryLineShare * d, minimumRotaryLine);
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const auto radius = juce::jmax (d - lineWidth, 0.0f) / 2.0f;
    const juce::PathStrokeType stroke (lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::butt);

    juce::Path trackArc;
    trackArc.addCentredArc (cx, cy, radius, radius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (Palette::track);
    g.strokePath (trackArc, stroke);

    // A range through zero (a gain, a bipolar amount) fills from the middle, 12 o'clock on a
    // symmetric sweep, so the arc shows the sign.
    const auto spansZero = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
    // jmin/jmax below put the value and the origin in rising order, so an angle left of the middle
    // still draws.
    const auto origin = spansZero ? (rotaryStartAngle + rotaryEndAngle) / 2.0f : rotaryStartAngle;

    juce::Path valueArc;
    valueArc.addCentredArc (cx, cy, radius, radius, 0.0f, juce::jmin (angle, origin), juce::jmax (angle, origin), true);
    g.setColour (slider.isEnabled() ? slider.findColour (juce::Slider::rotarySliderFillColourId) : Palette::textDim);
    g.strokePath (valueArc, stroke);

    // The disc leaves 1.7 line widths clear on every side: for d = 56 it is 56 - 2 × 1.7 × 5.04 ≈
    // 38.9 px.
    const auto disc = juce::jmax (d - 2.0f * discInset * lineWidth, 0.0f);
    const juce::Rectangle<float> discArea (left + discInset * lineWidth, top + discInset * lineWidth, disc, disc);
    g.setColour (Palette::body);
    g.fillEllipse (discArea);
    g.setColour (Palette::edge);
    g.drawEllipse (discArea, 1.0f);

    juce::Path pointerBar;
    // Built pointing up around the origin, from 3 px inside the rim for 32 % of the diameter. It
    // is then rotated by the angle and moved to the centre.
    pointerBar.addRoundedRectangle (-pointerWidth / 2.0f, pointerInsetFromRim - disc / 2.0f,
                                    pointerWidth, pointerShare * disc, pointerCorner);
    g.setColour (Palette::pointer);
    g.fillPath (pointerBar, juce::AffineTransform::rotation (angle).translated (cx, cy));
}
