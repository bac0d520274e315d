#include "editor/GuldTimeline.h"
#include "editor/Fonts.h"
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

// 32 bars of 4 beats at 60 s a minute: the followed length in frames is this / BPM * rate.
constexpr double followedBeatSeconds = 32.0 * 4.0 * 60.0;
constexpr double slowestFollowedTempo = 40.0;
constexpr double beatsPerBarSeconds = 240.0;        // bars = BPM * seconds / 240
} // namespace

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
    for (auto* button : std::initializer_list<juce::Button*> { &bookmarkButton, &wavButton, &midiButton, &recallButton })
        addTimelineButton (*button);

    bookmarkButton.setColour (juce::TextButton::buttonColourId, colours.accent.withAlpha (bookmarkButtonAlpha));

    bookmarkButton.onClick = [this] { bookmarkClicked(); };
    recallButton.onClick = [this] { recallClicked(); };
    wavButton.fileProvider = [this] { return wavFileProvider(); };
    midiButton.fileProvider = [this] { return midiFileProvider(); };
    wavButton.onSavedByClick = [this] (const juce::File& file) { savedByClick (file); };
    midiButton.onSavedByClick = [this] (const juce::File& file) { savedByClick (file); };

    bookmarkButton.setTooltip (sprak::translate (juce::String::fromUTF8 ("Sätt ett bokmärke här och nu. Mönstret sparas också.")));
    recallButton.setTooltip (sprak::translate (juce::String::fromUTF8 ("Spela vidare från bokmärket i markeringen.")));
    wavButton.setTooltip (sprak::translate ("Dra ut markeringen till Bitwig som wav. Klick = spara i Musik/Trolvik."));
    midiButton.setTooltip (sprak::translate (juce::String::fromUTF8 ("Dra ut markeringen som MIDI, ett spår per BLOSK-spår.")));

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
    const auto innerHeight = juce::jmax (h - 16, 0);
    const auto rowHeight = juce::jmin (innerHeight, maxRowHeight);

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

    midiButton.setVisible (showMidi);
    strip = { margin, rowHeight + 14, innerWidth, juce::jmax (innerHeight - rowHeight - 6, 0) };
}

void GuldTimeline::timerCallback()
{
    checkHistoryContinuity();

    if (! userSelection)
        followLatest();

    repaint();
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

    const bool sizedAgain = capacity != seenCapacity || rate != seenSampleRate || written < seenWritten;

    seenCapacity = capacity;
    seenSampleRate = rate;
    seenWritten = written;

    if (sizedAgain && userSelection)
    {
        userSelection = false;
        followLatest();
    }
}

uint64_t GuldTimeline::oldestFor (uint64_t written) const noexcept
{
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

    if (! sl.isLocked())
        return;

    const auto end = history->written.load();
    const auto tempo = juce::jmax (slowestFollowedTempo, history->tempo.load());
    const auto length = (uint64_t) (followedBeatSeconds / tempo * history->sampleRate);

    auto start = end > length ? end - length : (uint64_t) 0;
    start = std::max (start, oldestFor (history->written.load()));

    selectionStart = start;
    selectionEnd = end;
}

uint64_t GuldTimeline::xToSample (int x) const
{
    if (history == nullptr)
        return 0;

    const juce::ScopedLock sl (history->sizingLock);

    const auto written = history->written.load();
    const auto oldest = oldestFor (written);
    const auto t = juce::jlimit (0.0, 1.0, (double) (x - strip.getX()) / (double) juce::jmax (strip.getWidth(), 1));
    const auto f = oldest + (uint64_t) ((double) history->capacity * t);

    return std::min (f, written);
}

double GuldTimeline::sampleToX (uint64_t f, uint64_t oldest, uint64_t span) const
{
    if (span == 0)
        return (double) strip.getX();

    const auto offset = f > oldest ? f - oldest : (uint64_t) 0;
    return strip.getX() + (double) offset / (double) span * strip.getWidth();
}

//==============================================================================
void GuldTimeline::mouseDown (const juce::MouseEvent& e)
{
    if (! strip.contains (e.getPosition()))
        return;

    const auto f = xToSample (e.getPosition().x);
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
    juce::String line;

    if (statusMessage.isNotEmpty() && now - statusTime < statusLifeMs)
    {
        line = statusMessage;
    }
    else
    {
        uint64_t capacity = 0;
        double rate = 0.0;

        if (history != nullptr)
        {
            const juce::ScopedLock sl (history->sizingLock);
            capacity = history->capacity;
            rate = history->sampleRate;
        }

        const auto minutes = rate > 0.0 ? juce::roundToInt ((double) capacity / rate / 60.0) : 0;

        line = sprak::translate (juce::String::fromUTF8 ("alltid på · senaste "))
             + juce::String (minutes)
             + sprak::translate (juce::String::fromUTF8 (" min · markera och dra ut"));
    }

    return sprak::translate (line);
}

juce::String GuldTimeline::selectionLengthText() const
{
    if (history == nullptr || selectionEnd <= selectionStart)
        return {};

    double rate = 0.0;
    {
        const juce::ScopedLock sl (history->sizingLock);
        rate = history->sampleRate;
    }

    if (! (rate > 0.0))
        return {};

    const auto seconds = (double) (selectionEnd - selectionStart) / rate;
    const auto bars = history->tempo.load() * seconds / beatsPerBarSeconds;

    return juce::String (seconds, 1) + juce::String::fromUTF8 (" s  ·  ") + juce::String (bars, 1) + " takter";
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

    g.setColour (colours.panel);
    g.fillRoundedRectangle (juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h), panelCorner);

    g.setColour (colours.outline);
    g.drawRoundedRectangle (juce::Rectangle<float> (0.5f, 0.5f, (float) juce::jmax (w - 1, 0), (float) juce::jmax (h - 1, 0)),
                            panelCorner, 1.0f);

    const auto rowHeight = juce::jmin (juce::jmax (h - 16, 0), maxRowHeight);
    const auto textWidth = juce::jmax (w - 24, 0);
    const auto title = juce::jmin (textWidth, titleWidth);

    g.setColour (colours.accent);
    g.setFont (boldFont (titleFontHeight));
    g.drawText (sprak::translate ("GULD"), 12, topRow, title, rowHeight, juce::Justification::centredLeft, true);

    // During a re-sizing of the history only the frame of the timeline is drawn; the next tick
    // draws the rest.
    std::unique_ptr<juce::ScopedTryLock> lock;

    if (history != nullptr)
        lock = std::make_unique<juce::ScopedTryLock> (history->sizingLock);

    const bool historyReadable = lock != nullptr && lock->isLocked();

    if (history == nullptr || historyReadable)
    {
        g.setColour (colours.text);
        g.setFont (plainFont (infoFontHeight));
        g.drawText (infoLineText (juce::Time::getMillisecondCounter()), 12 + title, topRow, textWidth - title, rowHeight,
                    juce::Justification::centredLeft, true);
    }

    g.setColour (colours.panel.darker (stripDarkening));
    g.fillRoundedRectangle (strip.toFloat(), stripCorner);

    if (! historyReadable || history->capacity == 0)
        return;

    const auto oldest = oldestFor (history->written.load());

    paintSelection (g, oldest);
    paintWaveform (g, oldest);
    paintBookmarks (g, oldest);

    g.setColour (colours.nowLine.withAlpha (nowLineAlpha));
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
    g.fillRect (juce::Rectangle<double> (x1, strip.getY(), juce::jmax (x2 - x1, 1.0), strip.getHeight()).toFloat());

    g.setColour (colours.selection);
    g.fillRect ((int) x1, strip.getY(), 1, strip.getHeight());
    g.fillRect ((int) x2, strip.getY(), 1, strip.getHeight());
}

void GuldTimeline::paintWaveform (juce::Graphics& g, uint64_t oldest)
{
    g.setColour (colours.wave);

    const auto centre = strip.getY() + strip.getHeight() / 2;
    const auto scale = waveHalfHeight * (float) strip.getHeight();
    const auto width = (double) strip.getWidth();
    const auto capacity = (double) history->capacity;

    for (int i = 0; i < strip.getWidth(); ++i)
    {
        const auto from = oldest + (uint64_t) ((double) i / width * capacity);
        const auto to = oldest + (uint64_t) ((double) (i + 1) / width * capacity);

        if (from >= to)
            continue;

        const auto half = peakOver (from, to) * scale;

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

        const auto x = (float) (strip.getX() + (double) (mark.position - oldest) / (double) history->capacity * strip.getWidth());
        const auto top = (float) strip.getY();

        g.setColour (colours.bookmark);

        juce::Path triangle;
        triangle.addTriangle (x - bookmarkHalfWidth, top, x + bookmarkHalfWidth, top, x, top + bookmarkDepth);
        g.fillPath (triangle);
        g.fillRect ((int) x, strip.getY(), 1, strip.getHeight());
    }
}

void GuldTimeline::paintSelectionLength (juce::Graphics& g)
{
    const auto text = selectionLengthText();

    if (text.isEmpty())
        return;

    g.setColour (colours.text);
    g.setFont (plainFont (lengthFontHeight));
    g.drawText (text, strip.getX() + 6, strip.getY() + 3, juce::jmax (strip.getWidth() - 12, 0),
                juce::jmax (strip.getHeight() - 6, 0), juce::Justification::topLeft, true);
}
} // namespace opl
