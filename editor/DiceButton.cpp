#include "editor/DiceButton.h"
#include "editor/KeyboardFocus.h"

namespace
{
constexpr float cornerShare = 0.22f;     // corner size as a share of the side
constexpr float pipShare = 0.17f;        // pip diameter as a share of the side
constexpr float hoverAlpha = 0.35f;
constexpr float near = 0.27f, middle = 0.5f, far = 0.73f;

struct Pip
{
    float fx, fy;
};

/** Pip centres as shares of the side: an odd face has the centre pip, 2 and more the falling
    diagonal, 4 and more the rising one, 6 the middle pips left and right. */
juce::Array<Pip> pipsOf (int face)
{
    juce::Array<Pip> pips;

    if (face % 2 == 1)
        pips.add ({ middle, middle });

    if (face >= 2)
        pips.addArray ({ Pip { near, near }, Pip { far, far } });

    if (face >= 4)
        pips.addArray ({ Pip { far, near }, Pip { near, far } });

    if (face == 6)
        pips.addArray ({ Pip { near, middle }, Pip { far, middle } });

    return pips;
}
} // namespace

DiceButton::DiceButton (const juce::String& tooltip)
    : juce::Button ("slump")
{
    setTooltip (tooltip);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    keepOutOfKeyboardFocus (*this);
}

void DiceButton::clicked()
{
    face = juce::Random::getSystemRandom().nextInt (6) + 1;
}

void DiceButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto innerH = (float) juce::jmax (getHeight() - 2, 0);
    const auto innerW = (float) juce::jmax (getWidth() - 2, 0);
    const auto side = juce::jmin (innerW, innerH);
    const auto left = innerW / 2.0f + 1.0f - side / 2.0f;
    const auto top = innerH / 2.0f + 1.0f - side / 2.0f;
    const auto corner = cornerShare * side;

    if (shouldDrawButtonAsDown)
        g.setColour (accent);
    else if (shouldDrawButtonAsHighlighted)
        g.setColour (accent.withAlpha (hoverAlpha));
    else
        g.setColour (Palette::body);

    g.fillRoundedRectangle (left, top, side, side, corner);

    g.setColour (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown ? accent : Palette::edge);
    const auto outlineSide = juce::jmax (side - 1.0f, 0.0f);
    g.drawRoundedRectangle (left + 0.5f, top + 0.5f, outlineSide, outlineSide, corner, 1.0f);

    if (shouldDrawButtonAsDown)
        g.setColour (Palette::ink);
    else if (shouldDrawButtonAsHighlighted)
        g.setColour (Palette::text);
    else
        g.setColour (accent);

    const auto pip = pipShare * side;

    for (const auto& p : pipsOf (face))
        g.fillEllipse (left + p.fx * side - pip / 2.0f, top + p.fy * side - pip / 2.0f, pip, pip);
}
