/*
 * Draws the GULD panel, a title, an info line and a row of buttons above a strip that shows the
 * history's recent audio as one peak per pixel column, together with the selection band, the
 * bookmarks and a line at the newest frame. A timer checks whether the history was re-sized or
 * restarted, moves the selection to the latest audio unless the user chose one, and repaints only
 * the areas that differ from a saved snapshot of what is on screen (Shown plus shownColumns). The
 * timer and paint only try-lock the history's sizingLock and skip their work when it is busy;
 * mouse handlers lock it fully. A press and drag on the strip fixes the selection, and a double
 * click returns to following.
 */
#include "editor/GuldTimeline.h"
#include "editor/RepaintAreas.h"
#include "language/Fonts.h"
#include "language/Language.h"

namespace opl
{
namespace
{
constexpr int margin = 10;
constexpr int topRow = 8;
constexpr int maxRowHeight = 22;
constexpr int buttonSlot = 90;
constexpr int buttonGap = 4;
// The block is right-aligned. Three slots of 90 fill 270 of its 280, leaving 10 pixels after the
// last button; with MIDI, four slots fill all 360.
constexpr int buttonBlock = 280;
constexpr int buttonBlockWithMidi = 360;

constexpr float panelCorner = 6.0f;
constexpr float stripCorner = 4.0f;
constexpr int titleWidth = 48;
constexpr float titleFontHeight = 14.0f;
constexpr float infoFontHeight = 10.5f;
constexpr float lengthFontHeight = 9.5f;

constexpr float buttonBrightening = 0.08f;
constexpr float stripDarkening = 0.3f;
constexpr juce::uint8 bookmarkButtonAlpha = 0x40;  // 0.25
constexpr float selectionBandAlpha = 0.22f;
constexpr float nowLineAlpha = 0.6f;
constexpr float waveHalfHeight = 0.45f;            // of the strip's height
constexpr float bookmarkHalfWidth = 5.0f;
constexpr float bookmarkDepth = 8.0f;
constexpr int edgeMargin = 2;                      // pixels an antialiased edge may touch beyond its x
constexpr int textMargin = 2;
constexpr int maxRepaintAreas = 4;

// 32 bars of 4 beats at 60 s a minute: the followed length in frames is this / BPM * rate.
constexpr double followedBeatSeconds = 32.0 * 4.0 * 60.0;
// Slower tempi are treated as 40 BPM, so the followed length never exceeds 7680 / 40 = 192 s.
constexpr double slowestFollowedTempo = 40.0;
constexpr double beatsPerBarSeconds = 240.0;        // bars = BPM * seconds / 240
} // namespace

// This name is used when no track namer is set. Track 0 gives "Spår 1".
juce::String defaultTrackName (int track)
{
    return juce::String::fromUTF8 ("Spår ") + juce::String (track + 1);
}

GuldTimeline::GuldTimeline (GuldHistory* historyToShow, const GuldColours& coloursToUse)
    : history (historyToShow),
      colours (coloursToUse),
      bookmarkButton ("GULD"),
      recallButton (sprak::translate (juce::String::fromUTF8 ("ÅTERKALLA"))),
      wavButton (sprak::translate ("DRA UT WAV")),
      midiButton ("DRA UT MIDI")
{
    // Each button gets the brightened panel colour first, so the bookmark colour set next
    // overrides it for that one button.
    for (auto* button : std::initializer_list<juce::Button*> { &bookmarkButton, &wavButton, &midiButton, &recallButton })
        addTimelineButton (*button);

    bookmarkButton.setColour (juce::TextButton::buttonColourId, colours.accent.withAlpha (bookmarkButtonAlpha));

    bookmarkButton.onClick = [this] { bookmarkClicked(); };
    recallButton.onClick = [this] { recallClicked(); };
    // The drag buttons ask for their file only when dragged or clicked, so an export is made only
    // then.
    wavButton.fileProvider = [this] { return wavFileProvider(); };
    midiButton.fileProvider = [this] { return midiFileProvider(); };
    wavButton.onSavedByClick = [this] (const juce::File& file) { savedByClick (file); };
    midiButton.onSavedByClick = [this] (const juce::File& file) { savedByClick (file); };

    bookmarkButton.setTooltip (sprak::translate (juce::String::fromUTF8 ("Sätt ett bokmärke här och nu. Mönstret sparas också.")));
    recallButton.setTooltip (sprak::translate (juce::String::fromUTF8 ("Spela vidare från bokmärket i markeringen.")));
    wavButton.setTooltip (sprak::translate ("Dra ut markeringen till Bitwig som wav. Klick = spara i Musik/Trolvik."));
    midiButton.setTooltip (sprak::translate (juce::String::fromUTF8 ("Dra ut markeringen som MIDI, ett spår per BLOSK-spår.")));

    // Seeding the seen values from the current history keeps the first continuity check from
    // treating the starting state as a re-size.
    if (history != nullptr)
    {
        const juce::ScopedLock sl (history->sizingLock);
        seenCapacity = history->capacity;
        seenSampleRate = history->sampleRate;
        seenWritten = history->written.load();
    }

    startTimer (timerPeriodMs);
}

GuldTimeline::~GuldTimeline()
{
    // Stops the ticks before the members they read are destroyed.
    stopTimer();
}

void GuldTimeline::addTimelineButton (juce::Button& button)
{
    addAndMakeVisible (button);
    button.setColour (juce::TextButton::buttonColourId, colours.panel.brighter (buttonBrightening));
}

//==============================================================================
void GuldTimeline::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto innerWidth = juce::jmax (w - 2 * margin, 0);
    // 16 pixels of vertical padding. For a height of 120 the row is 22 pixels and the strip runs
    // from y 36 for 76 pixels, leaving 8 below.
    const auto innerHeight = juce::jmax (h - 16, 0);
    const auto rowHeight = juce::jmin (innerHeight, maxRowHeight);

    // When the panel is narrower than the block, the block shrinks to the inner width and the
    // later buttons get narrow or zero-width slots.
    const auto block = juce::jmin (showMidi ? buttonBlockWithMidi : buttonBlock, innerWidth);
    auto x = margin + innerWidth - block;
    auto remaining = block;

    std::vector<juce::Button*> row { &bookmarkButton, &recallButton, &wavButton };

    if (showMidi)
        row.push_back (&midiButton);

    for (auto* button : row)
    {
        const auto slot = juce::jmin (remaining, buttonSlot);
        button->setBounds (x + buttonGap / 2, topRow, juce::jmax (slot - buttonGap, 0), rowHeight);
        x += slot;
        remaining -= slot;
    }

    // When MIDI is off, the MIDI button keeps its old bounds but is hidden.
    midiButton.setVisible (showMidi);
    strip = { margin, rowHeight + 14, innerWidth, juce::jmax (innerHeight - rowHeight - 6, 0) };
}

void GuldTimeline::timerCallback()
{
    // The order matters. A re-size first drops the user's selection, then following sets a fresh
    // one, and only then is the result compared and repainted.
    checkHistoryContinuity();

    if (! userSelection)
        followLatest();

    repaintChanges();
}

void GuldTimeline::showingChanged (bool showing)
{
    // No ticks run while the panel is hidden.
    if (! showing)
    {
        stopTimer();
        return;
    }

    // Whatever happened while out of sight is drawn by the next tick.
    shownValid = false;
    startTimer (timerPeriodMs);
}

juce::Rectangle<int> GuldTimeline::infoLineArea() const
{
    // This must match the geometry the info line is drawn with in paint, or a changed line would
    // be repainted in the wrong place.
    const auto rowHeight = juce::jmin (juce::jmax (getHeight() - 16, 0), maxRowHeight);
    const auto textWidth = juce::jmax (getWidth() - 24, 0);
    const auto title = juce::jmin (textWidth, titleWidth);
    return { 12 + title, topRow, textWidth - title, rowHeight };
}

juce::Rectangle<int> GuldTimeline::lengthTextArea (const juce::String& text) const
{
    // An empty text has an empty area, so nothing is dirtied for it.
    if (text.isEmpty())
        return {};

    const juce::Rectangle<int> box (strip.getX() + 6, strip.getY() + 3, juce::jmax (strip.getWidth() - 12, 0),
                                    juce::jmax (strip.getHeight() - 6, 0));

    // Measuring glyphs is costly, so the area is reused until the text or the strip's inner box
    // changes.
    if (text != lengthAreaCache.text || box != lengthAreaCache.box)
    {
        const auto font = plainFont (lengthFontHeight);
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0.0f, 0.0f);
        const auto width = (int) std::ceil (glyphs.getBoundingBox (0, -1, true).getRight());
        const auto height = (int) std::ceil (font.getHeight());

        // A margin for glyphs that reach past their advance and for the antialiased edges.
        lengthAreaCache.text = text;
        lengthAreaCache.box = box;
        // The measured text size sits at the box's top left, grows by textMargin, and is clipped
        // to the box grown by the same margin.
        lengthAreaCache.area = box.withSize (width, height).expanded (textMargin).getIntersection (box.expanded (textMargin));
    }

    return lengthAreaCache.area;
}

std::vector<double> GuldTimeline::bookmarkPositions (uint64_t oldest) const
{
    std::vector<double> positions;

    if (! getBookmark || history == nullptr || history->capacity == 0)
        return positions;

    for (int i = 0; i < bookmarkCount; ++i)
    {
        const auto mark = getBookmark (i);

        // Bookmarks older than the oldest kept frame have scrolled off the strip and are skipped.
        // The x formula matches paintBookmarks, so the dirty areas fall where the marks are drawn.
        if (mark.valid && mark.position >= oldest)
            positions.push_back (strip.getX() + (double) (mark.position - oldest) / (double) history->capacity * strip.getWidth());
    }

    return positions;
}

// Takes a snapshot of everything paint draws except the waveform, for the tick to compare with.
// Without history, or with zero capacity, only the info line is filled in.
GuldTimeline::Shown GuldTimeline::readShown (uint64_t oldest, uint32_t now) const
{
    Shown next;
    next.infoLine = infoLineText (now);
    next.strip = history != nullptr && history->capacity > 0;

    if (! next.strip)
        return next;

    next.band = selectionEnd > selectionStart;

    if (next.band)
    {
        next.bandStart = sampleToX (selectionStart, oldest, history->capacity);
        next.bandEnd = sampleToX (selectionEnd, oldest, history->capacity);
    }

    next.lengthText = selectionLengthText();
    next.bookmarkX = bookmarkPositions (oldest);
    return next;
}

void GuldTimeline::updateColumns (uint64_t oldest, uint64_t written)
{
    // Column i covers frames from oldest + i / width × capacity up to the next column. With 800
    // columns and a capacity of 4,800,000 frames, each column covers 6000 frames.
    const auto width = juce::jmax (strip.getWidth(), 0);
    const auto capacity = history->capacity;
    auto first = 0, last = width;

    // All columns are recomputed when the width, capacity or oldest frame changes, or when written
    // goes backwards. Once the history is full, oldest advances with every write, so the partial
    // path below applies only while the history is still filling.
    const auto moved = ! columns.valid || columns.peaks.size() != (size_t) width || columns.capacity != capacity
                    || columns.oldest != oldest || written < columns.written;

    if (! moved)
    {
        // Nothing new was written, so the columns stay as they are.
        if (written == columns.written)
            return;

        // With the oldest frame in place only blocks from the one that held the previous end
        // onward can have new peak bytes; a column samples its blocks from any frame, so one
        // block and one column more on either side.
        const auto columnOf = [&] (uint64_t f)
        {
            return (int) std::floor ((double) (f - oldest) / (double) capacity * (double) width);
        };

        const auto changedFrom = (columns.written / GuldHistory::framesPerPeak) * GuldHistory::framesPerPeak;
        first = juce::jlimit (0, width, columnOf (changedFrom > GuldHistory::framesPerPeak ? changedFrom - GuldHistory::framesPerPeak : 0) - 1);
        last = juce::jlimit (0, width, columnOf (written) + 2);
    }

    // On the partial path the columns outside first to last keep their peaks; newly added columns
    // start at 0.
    columns.peaks.resize ((size_t) width, 0.0f);

    for (int i = first; i < last; ++i)
    {
        const auto from = oldest + (uint64_t) ((double) i / (double) width * (double) capacity);
        const auto to = oldest + (uint64_t) ((double) (i + 1) / (double) width * (double) capacity);
        // When the capacity is smaller than the width, some columns span no frames and get a peak
        // of 0.
        columns.peaks[(size_t) i] = from < to ? peakOver (from, to) : 0.0f;
    }

    columns.oldest = oldest;
    columns.written = written;
    columns.capacity = capacity;
    columns.valid = true;
}

void GuldTimeline::repaintChanges()
{
    const auto now = juce::Time::getMillisecondCounter();

    if (history == nullptr)
    {
        // Without a history only the info line can change.
        const auto next = readShown (0, now);

        if (! shownValid || next.infoLine != shown.infoLine)
            repaint();

        shown = next;
        shownValid = true;
        return;
    }

    // During a re-sizing of the history nothing is compared; the next tick does it.
    const juce::ScopedTryLock sl (history->sizingLock);

    if (! sl.isLocked())
        return;

    // written is read once, so the oldest frame, the snapshot and the columns all describe the
    // same moment.
    const auto written = history->written.load();
    const auto oldest = oldestFor (written);
    auto next = readShown (oldest, now);

    if (next.strip)
        updateColumns (oldest, written);

    // The first tick, or the strip appearing or vanishing, repaints everything and takes the
    // snapshot whole.
    if (! shownValid || next.strip != shown.strip)
    {
        repaint();
        shown = std::move (next);
        shownColumns = columns.peaks;
        shownValid = true;
        return;
    }

    juce::RectangleList<int> dirty;

    // A strip-high band of pixels around x positions a and b.
    const auto between = [this] (double a, double b)
    {
        // edgeMargin pixels are added on each side for the antialiased edges, and the result is
        // clipped to the strip.
        const auto left = (int) std::floor (juce::jmin (a, b)) - edgeMargin;
        const auto right = (int) std::ceil (juce::jmax (a, b)) + edgeMargin;
        return juce::Rectangle<int> (left, strip.getY(), right - left, strip.getHeight()).getIntersection (strip);
    };

    if (next.infoLine != shown.infoLine)
        dirty.add (infoLineArea());

    if (next.band != shown.band)
    {
        // When the band appears or vanishes, its whole old or new span is dirtied.
        if (shown.band)
            dirty.add (between (shown.bandStart, shown.bandEnd));

        if (next.band)
            dirty.add (between (next.bandStart, next.bandEnd));
    }
    else if (next.band && (next.bandStart != shown.bandStart || next.bandEnd != shown.bandEnd))
    {
        // The band's inside looks the same wherever it lies: only its edges move.
        dirty.add (between (shown.bandStart, next.bandStart));
        dirty.add (between (shown.bandEnd, next.bandEnd));
    }

    if (next.lengthText != shown.lengthText)
    {
        // Both the old and the new text areas are dirtied, so the old text is erased where the new
        // one is shorter.
        dirty.add (lengthTextArea (shown.lengthText));
        dirty.add (lengthTextArea (next.lengthText));
    }

    // When any bookmark differs, every old and new mark is dirtied.
    if (next.bookmarkX != shown.bookmarkX)
        for (const auto* marks : { &shown.bookmarkX, &next.bookmarkX })
            for (const auto x : *marks)
                dirty.add (between (x - bookmarkHalfWidth, x + bookmarkHalfWidth));

    if (next.strip)
    {
        // New entries start at -1, so a column just added never equals a stored peak of zero and
        // is repainted.
        shownColumns.resize (columns.peaks.size(), -1.0f);

        for (size_t i = 0; i < columns.peaks.size();)
        {
            if (columns.peaks[i] == shownColumns[i])
            {
                ++i;
                continue;
            }

            // Consecutive changed columns merge into one rectangle. If columns 5, 6 and 7 changed,
            // one area of width 3 starts at strip x + 5.
            const auto runStart = i;

            while (i < columns.peaks.size() && columns.peaks[i] != shownColumns[i])
            {
                shownColumns[i] = columns.peaks[i];
                ++i;
            }

            dirty.add ({ strip.getX() + (int) runStart, strip.getY(), (int) (i - runStart), strip.getHeight() });
        }
    }

    // shownColumns was already brought up to date column by column in the loop above.
    shown = std::move (next);

    // While following, the two edges of the selection and the newest columns: a few narrow
    // areas.
    repaintAreas (*this, dirty, maxRepaintAreas);
}

void GuldTimeline::checkHistoryContinuity()
{
    if (history == nullptr)
        return;

    const juce::ScopedTryLock sl (history->sizingLock);

    if (! sl.isLocked())
        return;

    const auto capacity = history->capacity;
    const auto rate = history->sampleRate;
    const auto written = history->written.load();

    // The history was re-sized or restarted if its capacity or rate changed, or if written went
    // backwards.
    const bool sizedAgain = capacity != seenCapacity || rate != seenSampleRate || written < seenWritten;

    seenCapacity = capacity;
    seenSampleRate = rate;
    seenWritten = written;

    // Frame numbers picked on the old history point at other audio after a re-size, so the user's
    // selection gives way to following.
    if (sizedAgain && userSelection)
    {
        userSelection = false;
        followLatest();
    }
}

uint64_t GuldTimeline::oldestFor (uint64_t written) const noexcept
{
    // Frames before written − capacity have been overwritten. With a capacity of 1000, a written
    // count of 1500 gives 500, and 800 gives 0.
    const auto capacity = history != nullptr ? history->capacity : 0;
    return written > capacity ? written - capacity : 0;
}

void GuldTimeline::followLatest()
{
    if (history == nullptr)
    {
        selectionStart = selectionEnd = 0;
        return;
    }

    const juce::ScopedTryLock sl (history->sizingLock);

    // When the history is busy the selection stays as it is until the next tick.
    if (! sl.isLocked())
        return;

    const auto end = history->written.load();
    const auto tempo = juce::jmax (slowestFollowedTempo, history->tempo.load());
    const auto length = (uint64_t) (followedBeatSeconds / tempo * history->sampleRate);

    auto start = end > length ? end - length : (uint64_t) 0;
    // The start of the selection never reaches before the oldest frame still held.
    start = std::max (start, oldestFor (history->written.load()));

    selectionStart = start;
    selectionEnd = end;
}

uint64_t GuldTimeline::xToSample (int x) const
{
    if (history == nullptr)
        return 0;

    // A full lock here, unlike the timer's try-lock: a press needs an answer now.
    const juce::ScopedLock sl (history->sizingLock);

    const auto written = history->written.load();
    const auto oldest = oldestFor (written);
    // The position is clamped to 0–1 across the strip; the width is at least 1, so a zero-width
    // strip never divides by zero.
    const auto t = juce::jlimit (0.0, 1.0, (double) (x - strip.getX()) / (double) juce::jmax (strip.getWidth(), 1));
    const auto f = oldest + (uint64_t) ((double) history->capacity * t);

    // While the history fills, the right part of the strip holds no frames. With a capacity of
    // 1000 and 400 written, a click at the middle gives 500, which is cut to 400.
    return std::min (f, written);
}

double GuldTimeline::sampleToX (uint64_t f, uint64_t oldest, uint64_t span) const
{
    if (span == 0)
        return (double) strip.getX();

    // Frames before the oldest are pinned to the strip's left edge.
    const auto offset = f > oldest ? f - oldest : (uint64_t) 0;
    return strip.getX() + (double) offset / (double) span * strip.getWidth();
}

//==============================================================================
void GuldTimeline::mouseDown (const juce::MouseEvent& e)
{
    if (! strip.contains (e.getPosition()))
        return;

    const auto f = xToSample (e.getPosition().x);
    // The anchor keeps the pressed frame, so a drag can extend the selection to either side of it.
    anchor = selectionStart = selectionEnd = f;
    userSelection = true;
}

void GuldTimeline::mouseDrag (const juce::MouseEvent& e)
{
    if (! userSelection)
        return;

    const auto f = xToSample (e.getPosition().x);
    selectionStart = std::min (f, anchor);
    selectionEnd = std::max (f, anchor);
    repaint();
}

void GuldTimeline::mouseDoubleClick (const juce::MouseEvent&)
{
    // A double click returns the selection to following the latest audio.
    userSelection = false;
    followLatest();
    repaint();
}

//==============================================================================
void GuldTimeline::bookmarkClicked()
{
    if (onBookmark)
        onBookmark();
}

void GuldTimeline::recallClicked()
{
    recallBookmark();
}

void GuldTimeline::recallBookmark()
{
    // Recall needs the bookmark getter, the recall callback and at least one bookmark slot.
    if (! getBookmark || ! onRecall || bookmarkCount <= 0)
        return;

    const auto newestWhere = [this] (auto accepts)
    {
        int chosen = -1;
        uint64_t chosenPosition = 0;

        for (int i = 0; i < bookmarkCount; ++i)
        {
            const auto mark = getBookmark (i);

            // Strictly greater: on equal positions the lower index stays.
            if (mark.valid && accepts (mark.position) && (chosen < 0 || mark.position > chosenPosition))
            {
                chosen = i;
                chosenPosition = mark.position;
            }
        }

        return chosen;
    };

    // The newest bookmark inside the selection is chosen first, and otherwise the newest anywhere.
    // With valid marks at 100 and 300 and a selection from 50 to 200, the mark at 100 is chosen.
    auto chosen = newestWhere ([this] (uint64_t p) { return selectionStart <= p && p <= selectionEnd; });

    if (chosen < 0)
        chosen = newestWhere ([] (uint64_t) { return true; });

    if (chosen < 0)
        return;

    onRecall (chosen);
    statusMessage = sprak::translate (juce::String::fromUTF8 ("Återkallat bokmärke"));
    statusTime = juce::Time::getMillisecondCounter();
}

//==============================================================================
juce::String GuldTimeline::infoLineText (uint32_t now) const
{
    const auto english = sprak::englishActive();

    // A status message replaces the normal line until statusLifeMs have passed since it was set.
    if (statusMessage.isNotEmpty() && now - statusTime < statusLifeMs)
        return sprak::translate (statusMessage);

    uint64_t capacity = 0;
    double rate = 0.0;

    if (history != nullptr)
    {
        const juce::ScopedLock sl (history->sizingLock);
        capacity = history->capacity;
        rate = history->sampleRate;
    }

    // The minutes are the capacity in frames over the rate, rounded. 14,400,000 frames at 48 kHz
    // is 300 s, shown as 5.
    const auto minutes = rate > 0.0 ? juce::roundToInt ((double) capacity / rate / 60.0) : 0;

    // The timer asks on every tick; the line changes only with the minutes and the language.
    if (infoCache.text.isEmpty() || minutes != infoCache.minutes || english != infoCache.english)
    {
        const auto line = sprak::translate (juce::String::fromUTF8 ("alltid på · senaste "))
                        + juce::String (minutes)
                        + sprak::translate (juce::String::fromUTF8 (" min · markera och dra ut"));

        infoCache.minutes = minutes;
        infoCache.english = english;
        infoCache.text = sprak::translate (line);
    }

    return infoCache.text;
}

juce::String GuldTimeline::selectionLengthText() const
{
    // Nothing is shown without a history or for a selection that covers no frames.
    if (history == nullptr || selectionEnd <= selectionStart)
        return {};

    double rate = 0.0;
    {
        const juce::ScopedLock sl (history->sizingLock);
        rate = history->sampleRate;
    }

    if (! (rate > 0.0))
        return {};

    // Formatting doubles is slow and the timer asks every tick; the length rarely changes.
    const auto frames = selectionEnd - selectionStart;
    const auto tempo = history->tempo.load();

    if (frames != lengthCache.frames || tempo != lengthCache.tempo || rate != lengthCache.rate)
    {
        const auto seconds = (double) frames / rate;
        // With 96000 frames at 48 kHz and 120 BPM this is 2.0 s and 120 × 2 / 240 = 1.0 bars,
        // shown as "2.0 s  ·  1.0 takter".
        const auto bars = tempo * seconds / beatsPerBarSeconds;

        lengthCache.frames = frames;
        lengthCache.tempo = tempo;
        lengthCache.rate = rate;
        lengthCache.text = juce::String (seconds, 1) + juce::String::fromUTF8 (" s  ·  ") + juce::String (bars, 1) + " takter";
    }

    return lengthCache.text;
}

float GuldTimeline::peakOver (uint64_t from, uint64_t to) const
{
    // The history knows which of its peak bytes the writer may be changing right now.
    return history->peakOver (from, to);
}

void GuldTimeline::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    const auto rowHeight = juce::jmin (juce::jmax (h - 16, 0), maxRowHeight);
    const auto textWidth = juce::jmax (w - 24, 0);
    const auto title = juce::jmin (textWidth, titleWidth);
    const auto titleText = sprak::translate ("GULD");

    // The frame, the title and the strip's background change only with the size, the colours
    // and the language: drawn once, then copied. The info line lies between the title row and
    // the strip and is drawn over it.
    const auto frameKey = titleText + "|" + colours.panel.toString() + colours.outline.toString() + colours.accent.toString()
                        + "|" + strip.toString();

    // frameKey covers every input of this drawing, so a change of size, colour or language redraws
    // the cached layer.
    frameLayer.paint (g, getLocalBounds(), frameKey, [&] (juce::Graphics& lg)
    {
        lg.setColour (colours.panel);
        lg.fillRoundedRectangle (juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h), panelCorner);

        lg.setColour (colours.outline);
        lg.drawRoundedRectangle (juce::Rectangle<float> (0.5f, 0.5f, (float) juce::jmax (w - 1, 0), (float) juce::jmax (h - 1, 0)),
                                 panelCorner, 1.0f);

        lg.setColour (colours.accent);
        lg.setFont (boldFont (titleFontHeight));
        lg.drawText (titleText, 12, topRow, title, rowHeight, juce::Justification::centredLeft, true);

        lg.setColour (colours.panel.darker (stripDarkening));
        lg.fillRoundedRectangle (strip.toFloat(), stripCorner);
    });

    // During a re-sizing of the history only the frame of the timeline is drawn; the next tick
    // draws the rest.
    std::unique_ptr<juce::ScopedTryLock> lock;

    if (history != nullptr)
        lock = std::make_unique<juce::ScopedTryLock> (history->sizingLock);

    // historyReadable is true only with a history whose lock was taken, so the history is not null
    // past the return below.
    const bool historyReadable = lock != nullptr && lock->isLocked();

    // Without a history the info line still shows its status or its 0-minute text.
    if ((history == nullptr || historyReadable) && g.clipRegionIntersects (infoLineArea()))
    {
        g.setColour (colours.text);
        g.setFont (plainFont (infoFontHeight));
        g.drawText (infoLineText (juce::Time::getMillisecondCounter()), 12 + title, topRow, textWidth - title, rowHeight,
                    juce::Justification::centredLeft, true);
    }

    if (! historyReadable || history->capacity == 0)
        return;

    // A paint of the whole strip reads the history afresh; a paint of parts of it (the tick's
    // repaints) draws the state the tick compared, so every part agrees with what the tick
    // believes is on screen.
    if (! columns.valid || g.getClipBounds().contains (strip))
    {
        const auto written = history->written.load();
        updateColumns (oldestFor (written), written);
        shownColumns = columns.peaks;
        shown = readShown (columns.oldest, juce::Time::getMillisecondCounter());
        shownValid = true;
    }

    const auto oldest = columns.oldest;

    // The band is drawn under the waveform, and the bookmarks, the line at the newest frame and
    // the length text are drawn over it.
    paintSelection (g, oldest);
    paintWaveform (g);
    paintBookmarks (g, oldest);

    g.setColour (colours.nowLine.withAlpha (nowLineAlpha));
    // The strip's right edge stands for the newest frame.
    g.fillRect (strip.getRight() - 1, strip.getY(), 1, strip.getHeight());

    paintSelectionLength (g);
}

void GuldTimeline::paintSelection (juce::Graphics& g, uint64_t oldest)
{
    if (selectionEnd <= selectionStart)
        return;

    const auto x1 = sampleToX (selectionStart, oldest, history->capacity);
    const auto x2 = sampleToX (selectionEnd, oldest, history->capacity);

    g.setColour (colours.selection.withAlpha (selectionBandAlpha));
    // The band is at least one pixel wide, so a very short selection stays visible.
    g.fillRect (juce::Rectangle<double> (x1, strip.getY(), juce::jmax (x2 - x1, 1.0), strip.getHeight()).toFloat());

    g.setColour (colours.selection);
    g.fillRect ((int) x1, strip.getY(), 1, strip.getHeight());
    g.fillRect ((int) x2, strip.getY(), 1, strip.getHeight());
}

void GuldTimeline::paintWaveform (juce::Graphics& g)
{
    g.setColour (colours.wave);

    const auto centre = strip.getY() + strip.getHeight() / 2;
    const auto scale = waveHalfHeight * (float) strip.getHeight();
    const auto clip = g.getClipBounds();
    const auto count = (int) columns.peaks.size();
    // Only the columns inside the clip are drawn, which are the narrow areas the tick dirtied.
    const auto first = juce::jlimit (0, count, clip.getX() - strip.getX());
    const auto last = juce::jlimit (0, count, clip.getRight() - strip.getX());

    for (int i = first; i < last; ++i)
    {
        // A peak gives a bar centred on the strip. On a 76-pixel strip the scale is 34.2, so a
        // peak of 0.5 draws a bar 34.2 pixels tall.
        const auto half = columns.peaks[(size_t) i] * scale;

        if (half > 0.0f)
            g.fillRect (juce::Rectangle<float> ((float) (strip.getX() + i), (float) centre - half, 1.0f, 2.0f * half));
    }
}

void GuldTimeline::paintBookmarks (juce::Graphics& g, uint64_t oldest)
{
    if (! getBookmark)
        return;

    for (int i = 0; i < bookmarkCount; ++i)
    {
        const auto mark = getBookmark (i);

        if (! mark.valid || mark.position < oldest)
            continue;

        // This is the same position bookmarkPositions computes, so the marks land inside the areas
        // the tick dirtied.
        const auto x = (float) (strip.getX() + (double) (mark.position - oldest) / (double) history->capacity * strip.getWidth());
        const auto top = (float) strip.getY();

        g.setColour (colours.bookmark);

        juce::Path triangle;
        // A triangle hangs from the strip's top, with a one-pixel line below it down the full
        // height.
        triangle.addTriangle (x - bookmarkHalfWidth, top, x + bookmarkHalfWidth, top, x, top + bookmarkDepth);
        g.fillPath (triangle);
        g.fillRect ((int) x, strip.getY(), 1, strip.getHeight());
    }
}

void GuldTimeline::paintSelectionLength (juce::Graphics& g)
{
    const auto text = selectionLengthText();

    // When the clip misses the text's area, this paint is for other parts and the text is skipped.
    if (text.isEmpty() || ! g.clipRegionIntersects (lengthTextArea (text)))
        return;

    g.setColour (colours.text);
    g.setFont (plainFont (lengthFontHeight));
    // This box must match the one lengthTextArea measures in, or the repainted area would miss the
    // text.
    g.drawText (text, strip.getX() + 6, strip.getY() + 3, juce::jmax (strip.getWidth() - 12, 0),
                juce::jmax (strip.getHeight() - 6, 0), juce::Justification::topLeft, true);
}
} // namespace opl
