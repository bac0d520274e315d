#include "editor/Caption.h"
#include "editor/CardPanel.h"
#include "language/Fonts.h"
#include "editor/GlimboContent.h"
#include "editor/Palette.h"
#include "language/Language.h"
#include "processor/GlimboProcessor.h"

namespace
{
juce::String tr (const char* utf8)   { return sprak::translateLiteral (utf8); }

// MAKRO panel: one bar per section, filled from the bottom by its macro level.
constexpr int makroBars = 5;
constexpr const char* makroLabels[makroBars] { "SVÄNG", "ANDNING", "KAST", "RUM", "SLINGA" };
constexpr int panelInset = 12;          // left and right margin inside a panel
constexpr int panelTitleRow = 22;       // title row and its gap, above the panel's content
constexpr int panelBottomMargin = 16;
constexpr int makroBarLeft = 15;
constexpr int makroBarTopOffset = 30;
constexpr int makroBarGap = 6;
constexpr int makroBarHeightMax = 28;
constexpr int makroLabelHeightMax = 14;
constexpr float makroBarCorner = 3.0f;
constexpr float makroFillAlpha = 0.85f;
constexpr float makroLabelHeight = 8.5f;

// SÅ FUNKAR DEN panel.
constexpr int howItWorksTextTop = 28;
constexpr int howItWorksBottomMargin = 12;
constexpr float howItWorksFontHeight = 10.5f;
constexpr int howItWorksMaxLines = 4;

// Status line above the SLINGA card.
constexpr int statusLineRise = 16;
constexpr int statusLineWidth = 200;
constexpr int statusLineHeight = 14;
constexpr float statusFontHeight = 9.5f;

// Captions of the choice boxes, and the mark shown while audio goes to BLOSK.
constexpr float captionFontHeight = 9.5f;
constexpr float ringMarkFontHeight = 9.0f;

// AVFROST glow: the resting alpha plus a share that grows with the freeze level.
constexpr float glowRestAlpha = 0.18f;
constexpr float glowLevelAlpha = 0.6f;

// What the timer repaints around the SLINGA card: the status line's start and the ring mark.
constexpr int slingaRepaintMargin = 18;
} // namespace

void GlimboContent::paint (juce::Graphics& g)
{
    g.fillAll (Palette::ink);

    // The timer repaints small areas many times a second: skip what lies outside them, the
    // text layout of the panels costs more than the filling.
    if (g.clipRegionIntersects (makroArea))
        paintMakroPanel (g);

    const auto statusLine = shownStatusLine (juce::Time::getMillisecondCounter());
    const juce::Rectangle<int> statusArea { slingaCard.getX(), slingaCard.getY() - statusLineRise, statusLineWidth, statusLineHeight };

    if (statusLine.isNotEmpty() && g.clipRegionIntersects (statusArea))
        drawCaption (g, statusArea, statusLine, Palette::accent, statusFontHeight, juce::Justification::centredLeft);

    if (g.clipRegionIntersects (howItWorksArea))
        paintHowItWorksPanel (g);
}

juce::String GlimboContent::shownStatusLine (std::uint32_t now) const
{
    return statusLineShown (now, statusTime) ? statusMessage : juce::String();
}

void GlimboContent::paintMakroPanel (juce::Graphics& g)
{
    const auto area = makroArea;
    const auto slot = juce::jmax (area.getWidth() - 2 * panelInset, 0) / makroBars;
    const auto barTop = area.getY() + makroBarTopOffset;
    const auto available = juce::jmax (juce::jmax (area.getHeight() - panelBottomMargin, 0) - panelTitleRow, 0);
    const auto barHeight = juce::jmin (makroBarHeightMax, available);
    const auto labelHeight = juce::jmin (available - barHeight, makroLabelHeightMax);
    const auto labelTop = barTop + barHeight;
    const auto fills = makroFills();

    // The panel and the labels (below the bars, never under them) change only with the
    // language; only the bars are drawn on every repaint.
    juce::StringArray labels;

    for (const auto* label : makroLabels)
        labels.add (tr (label));

    const auto title = sprak::translate ("MAKRO");

    makroPanelLayer.paint (g, area, title + "|" + labels.joinIntoString ("|"), [&] (juce::Graphics& lg)
    {
        drawCardPanel (lg, area, title, {});

        for (int i = 0; i < makroBars; ++i)
            drawCaption (lg, { area.getX() + makroBarLeft + i * slot, labelTop, juce::jmax (slot - makroBarGap, 0), labelHeight },
                         labels[i], Palette::textDim, makroLabelHeight, juce::Justification::centred);
    });

    for (int i = 0; i < makroBars; ++i)
    {
        const auto barX = area.getX() + makroBarLeft + i * slot;
        const auto barWidth = juce::jmax (slot - makroBarGap, 0);

        g.setColour (Palette::body);
        g.fillRoundedRectangle ((float) barX, (float) barTop, (float) barWidth, (float) barHeight, makroBarCorner);

        const auto fillHeight = fills[(size_t) i];

        g.setColour (Palette::accent.withAlpha (makroFillAlpha));
        g.fillRoundedRectangle ((float) barX, (float) (barTop + barHeight - fillHeight), (float) barWidth,
                                (float) fillHeight, makroBarCorner);
    }
}

std::array<int, 5> GlimboContent::makroFills() const
{
    const auto available = juce::jmax (juce::jmax (makroArea.getHeight() - panelBottomMargin, 0) - panelTitleRow, 0);
    const auto barHeight = juce::jmin (makroBarHeightMax, available);
    std::array<int, 5> fills {};

    for (size_t i = 0; i < fills.size(); ++i)
    {
        // Truncated toward zero, so a faint level leaves the bar empty; a NaN level fills nothing.
        const auto scaled = (float) barHeight * view.macro[i];
        fills[i] = scaled > 0.0f ? (int) juce::jmin (scaled, (float) barHeight) : 0;
    }

    return fills;
}

void GlimboContent::paintHowItWorksPanel (juce::Graphics& g)
{
    const auto area = howItWorksArea;
    const auto title = tr ("SÅ FUNKAR DEN");
    const auto text = tr ("Lägg GLIMBO på ett spår, eller ladda en mapp nedan. Allt som går in svängs om, andas, "
                          "kastas och fryses. Kick och sub rörs aldrig.");

    // Fitting the text is the dearest part of a full paint, and it changes only with the language.
    howItWorksLayer.paint (g, area, title + "|" + text, [&] (juce::Graphics& lg)
    {
        drawCardPanel (lg, area, title, {});

        lg.setColour (Palette::textDim);
        lg.setFont (plainFont (howItWorksFontHeight));
        lg.drawFittedText (text, area.getX() + panelInset, area.getY() + howItWorksTextTop,
                           juce::jmax (area.getWidth() - 2 * panelInset, 0),
                           juce::jmax (juce::jmax (area.getHeight() - howItWorksBottomMargin, 0) - panelTitleRow, 0),
                           juce::Justification::topLeft, howItWorksMaxLines, 0.0f);
    });
}

void GlimboContent::paintOverChildren (juce::Graphics& g)
{
    // The About overlay covers the whole page: nothing may be drawn over it.
    if (about.isVisible())
        return;

    const auto andning = andningCard.getBounds();
    const auto rum = rumCard.getBounds();
    const auto kast = kastCard.getBounds();
    const auto slinga = slingaCard.getBounds();
    const auto left = juce::Justification::centredLeft;

    const auto caption = [&g, left] (juce::Rectangle<int> area, const char* text)
    {
        if (g.clipRegionIntersects (area))
            drawCaption (g, area, text, Palette::textDim, captionFontHeight, left);
    };

    caption ({ andning.getX() + 12, andning.getBottom() - 38, 46, 24 }, "FRAS");
    caption ({ rum.getX() + 12, rum.getBottom() - 38, 46, 24 }, "ACKORD");
    caption ({ kast.getRight() - 80, kast.getY() + 40, 70, 14 }, "TID");

    const juce::Rectangle<int> markArea { slinga.getX() + 60, slinga.getY() + 8, 52, 14 };

    if (view.ringActive && g.clipRegionIntersects (markArea))
        drawCaption (g, markArea, tr ("→ BLOSK"), Palette::violet, ringMarkFontHeight, juce::Justification::centredRight);
}

//==============================================================================
bool GlimboContent::statusLineShown (std::uint32_t now, std::uint32_t setAt) noexcept
{
    return (std::uint32_t) (now - setAt) < statusLifeMs;
}

juce::Colour GlimboContent::freezeGlow (float freezeLevel)
{
    return Palette::ice.withAlpha (glowRestAlpha + glowLevelAlpha * freezeLevel);
}

void GlimboContent::viewReceived (const glb::View& snapshot)
{
    // As bytes, padding included, so the copy compares equal to what the engine published.
    std::memcpy (static_cast<void*> (&view), static_cast<const void*> (&snapshot), sizeof (glb::View));
}

void GlimboContent::timerCallback()
{
    const auto received = processor.readView ([this] (const glb::View& copy) { viewReceived (copy); });

    if (received)
    {
        dial.setSnapshot (view);

        const auto glow = freezeGlow (view.freezeLevel);

        if (! shownValid || glow != shownGlow)
            freezeButton.setColour (juce::TextButton::buttonColourId, glow);

        const auto fills = makroFills();

        if (! shownValid || fills != shownMakroFills)
            repaint (makroArea);

        feedStatus.refresh();
        undoButton.setEnabled (processor.hasUndo());

        // The strip holds the start of the status line and the ring mark.
        const auto status = shownStatusLine (juce::Time::getMillisecondCounter());

        if (! shownValid || status != shownStatus || view.ringActive != shownRingActive)
            repaint (slingaStrip());

        shownGlow = glow;
        shownMakroFills = fills;
        shownStatus = status;
        shownRingActive = view.ringActive;
        shownValid = true;
    }

    // The list follows the current preset even when the snapshot was busy; selecting without a
    // notification keeps the selection from loading the preset again.
    const auto current = processor.currentPreset.load();

    if (current >= 0 && presetBox.getSelectedId() != current + 1)
        presetBox.setSelectedId (current + 1, juce::dontSendNotification);
}

juce::Rectangle<int> GlimboContent::slingaStrip() const
{
    const auto slinga = slingaCard.getBounds();
    return { slinga.getX(), slinga.getY() - slingaRepaintMargin, juce::jmax (slinga.getWidth(), 0),
             juce::jmax (slinga.getHeight() + 2 * slingaRepaintMargin, 0) };
}

void GlimboContent::forgetShown()
{
    shownValid = false;
    dial.forgetShown();
    feedStatus.forgetShown();
}

void GlimboContent::showingChanged (bool showing)
{
    if (! showing)
    {
        stopTimer();
        return;
    }

    // Whatever changed while out of sight is drawn by the next tick.
    forgetShown();
    startTimer (timerPeriodMs);
}
