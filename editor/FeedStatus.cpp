/*
 * Shows the loop feed in a panel: a loading line, a hint when there are no loops, or the current
 * and next loop names, the loop count with the bars to the next change and a progress bar. read
 * gathers all of it from the processor into a Shown value; refresh repaints only when that value
 * changes, while paint reads afresh and draws what it gets.
 */
#include "editor/FeedStatus.h"
#include "editor/Caption.h"
#include "editor/Palette.h"
#include "language/Language.h"
#include "processor/GlimboProcessor.h"
#include <cmath>

namespace
{
constexpr int insetX = 8;
constexpr float panelCorner = 4.0f;
constexpr float barCorner = 3.0f;

constexpr int line1Top = 6;
constexpr int line1Height = 16;
constexpr int line2Top = 24;
constexpr int line2Height = 14;
constexpr int barTop = 42;
constexpr int barHeight = 8;

constexpr float mainFontHeight = 10.5f;
constexpr float hintFontHeight = 10.0f;
constexpr float countFontHeight = 9.5f;

constexpr int bottomMargin = 6;

/** A row of the panel, its height clamped to what the component leaves above the bottom margin. */
juce::Rectangle<int> row (int top, int height, int usableWidth, int componentHeight)
{
    // The height shrinks to what is left above the margin: in a component 50 px high the bar at 42
    // gets 50 − 42 − 6 = 2 px instead of 8, and a row starting lower gets 0.
    return { insetX, top, usableWidth, juce::jmin (juce::jmax (componentHeight - top - bottomMargin, 0), height) };
}

// The Swedish texts are the keys handed to sprak::translate; the separator also marks where the
// count piece is cut.
juce::String countPieceSwedish()   { return juce::String::fromUTF8 (" ljud  ·  nästa byte om "); }
juce::String separatorSwedish()    { return juce::String::fromUTF8 ("  ·  "); }
} // namespace

FeedStatus::FeedStatus (GlimboProcessor& processorToUse)
    : processor (processorToUse)
{
    // Neither the panel nor its children take mouse clicks.
    setInterceptsMouseClicks (false, false);
}

juce::String FeedStatus::secondLineText (int loopCount, float barsToChange)
{
    // The cut below searches this translated piece for the untranslated separator, so a
    // translation without that separator keeps its whole text.
    const auto countPiece = sprak::translate (countPieceSwedish());

    // With automatic changes off there is no next change to count down to: show the loop
    // count alone rather than "0 bars".
    if (! std::isfinite (barsToChange) || barsToChange < 0.0f)
        return juce::String (loopCount) + countPiece.upToFirstOccurrenceOf (separatorSwedish(), false, false);

    // The bars are rounded to whole ones: 12 loops and 3.6 bars give "12 ljud  ·  nästa byte om 4
    // takter" untranslated.
    return juce::String (loopCount) + countPiece + juce::String (juce::roundToInt (barsToChange))
         + sprak::translate (" takter");
}

FeedStatus::Shown FeedStatus::read() const
{
    Shown now;

    // Loading wins over every other state and leaves the other fields at their defaults.
    if (processor.feedLoading.load())
    {
        now.mode = Shown::Mode::loading;
        now.line1 = juce::String::fromUTF8 ("laddar och analyserar…");
        return now;
    }

    const auto loopCount = processor.feedLoopCount();

    if (loopCount == 0)
    {
        now.mode = Shown::Mode::noLoops;
        now.line1 = juce::String::fromUTF8 ("Ingen mapp. Ladda en mapp med loopar, så mixar GLIMBO dem snyggt i takt.");
        return now;
    }

    const auto position = processor.feedPosition();
    const auto current = position.current;
    const auto next = position.next;
    const auto progress = position.progress;

    // A negative index means no loop: no next part, and a waiting text in place of the current
    // name.
    const auto nextPart = next >= 0 ? sprak::translate (juce::String::fromUTF8 ("  →  ")) + processor.feedLoopName (next)
                                    : juce::String();
    const auto currentPart = current >= 0 ? processor.feedLoopName (current)
                                          : sprak::translate (juce::String::fromUTF8 ("väntar på play"));

    now.mode = Shown::Mode::loops;
    now.line1 = currentPart + nextPart;
    now.line2 = secondLineText (loopCount, position.barsToChange);

    const auto usableWidth = juce::jmax (getWidth() - 2 * insetX, 0);
    // The bar fills only while a next loop is coming: at 216 px wide the usable 200 px with
    // progress 0.25 fills 50 px.
    const auto share = next >= 0 ? progress : 0.0f;
    now.fillWidth = juce::jmax ((int) (share * (float) usableWidth), 0);
    return now;
}

void FeedStatus::refresh()
{
    auto now = read();

    // The first call always repaints, since nothing was shown yet.
    if (shownValid && now == shown)
        return;

    shown = std::move (now);
    shownValid = true;
    repaint();
}

void FeedStatus::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto usableWidth = juce::jmax (w - 2 * insetX, 0);

    g.setColour (Palette::ink);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), panelCorner);

    const auto line1 = row (line1Top, line1Height, usableWidth, h);
    const auto line2 = row (line2Top, line2Height, usableWidth, h);
    const auto bar = row (barTop, barHeight, usableWidth, h);
    // Paint reads the processor afresh rather than using shown, so it draws the state at paint
    // time.
    const auto now = read();

    if (now.mode == Shown::Mode::loading)
    {
        drawCaption (g, line1, now.line1, Palette::accent, mainFontHeight, juce::Justification::centredLeft);
        return;
    }

    if (now.mode == Shown::Mode::noLoops)
    {
        drawCaption (g, line1, now.line1, Palette::textDim, hintFontHeight, juce::Justification::centredLeft);
        return;
    }

    drawCaption (g, line1, now.line1, Palette::text, mainFontHeight, juce::Justification::centredLeft);
    drawCaption (g, line2, now.line2, Palette::textDim, countFontHeight, juce::Justification::centredLeft);

    g.setColour (Palette::body);
    g.fillRoundedRectangle (bar.toFloat(), barCorner);

    g.setColour (Palette::violet);
    // The fill starts at the bar's left edge and takes the bar's clamped height.
    g.fillRoundedRectangle (juce::Rectangle<int> (insetX, barTop, now.fillWidth, bar.getHeight()).toFloat(), barCorner);
}
