#pragma once

#include "editor/DragOutButton.h"
#include "editor/LayerCache.h"
#include "editor/ShowingWatcher.h"
#include "engine/GuldHistory.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <cstdint>
#include <functional>
#include <vector>

namespace opl
{
/** An optional frame number of the history, set by the host product. */
struct GuldBookmark
{
    uint64_t position = 0;
    bool valid = false;
};

/** The eight colours a product gives its timeline. */
struct GuldColours
{
    juce::Colour panel;      ///< background; the strip darker by 0.3; button bodies brighter by 0.08
    juce::Colour outline;    ///< the 1-px outline
    juce::Colour wave;       ///< the waveform
    juce::Colour selection;  ///< the selection band (alpha 0.22) and its edge lines
    juce::Colour bookmark;   ///< bookmark triangles and lines
    juce::Colour nowLine;    ///< the now line (alpha 0.6)
    juce::Colour text;       ///< info line, status message, selection length
    juce::Colour accent;     ///< title and the GULD button's body (alpha 0.25)
};

/** "Spår " followed by track + 1 (track 0 is "Spår 1"); not translated. */
juce::String defaultTrackName (int track);

/** The always-on recording strip: the engine's output history drawn as a waveform from its
    peak bytes over the whole capacity, a selection that follows the latest 32 bars of 4/4 until
    the user selects a stretch with the mouse (a double-click returns to following), and the
    buttons GULD and ÅTERKALLA (bookmarks through the host's callbacks), DRA UT WAV and
    DRA UT MIDI (save by click, or drag out as a file).

    Frame numbers count from the history's last sizing; a frame f is held while
    oldest <= f < written, oldest being written - capacity once the history is full.

    Message thread only. The history is written by the audio thread and read here without a
    lock except its sizing lock; it outlives the timeline. */
class GuldTimeline : public juce::Component,
                     public juce::Timer
{
public:
    GuldTimeline (GuldHistory* historyToShow, const GuldColours& coloursToUse);
    ~GuldTimeline() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    /** Keeps the selection on the latest 32 bars while following, then repaints only the parts
        whose drawing changed since the last tick (waveform columns, selection edges, texts,
        bookmarks); nothing when nothing changed. */
    void timerCallback() override;

    /** Runs the timer while the timeline can be seen, stops it while it cannot; on showing
        again the next tick redraws the whole timeline. */
    void showingChanged (bool showing);

    /** The default selection: the latest 32 bars at the history's tempo (at least 40 BPM),
        cut at the oldest frame held. */
    void followLatest();

    /** The frame under x (timeline pixels): the strip spans the whole capacity from the oldest
        frame held; the result is at most the written count. */
    uint64_t xToSample (int x) const;

    /** The x (timeline pixels) of frame f, for a strip spanning `span` frames from `oldest`. */
    double sampleToX (uint64_t f, uint64_t oldest, uint64_t span) const;

    /** Asks the host to play on from the newest bookmark inside the selection, else from the
        newest bookmark of all; nothing without bookmarks or callbacks. */
    void recallBookmark();

    /** Writes the held part of the selection as a 24-bit stereo WAV file into the export
        folder; an empty File when nothing of it is held or the file could not be written
        (GuldExport.cpp). */
    juce::File exportWav();

    /** Writes the notes recorded in the selection as a MIDI file into the export folder; an
        empty File when there are none or the file could not be written (GuldExport.cpp). */
    juce::File exportMidi();

    /** Confirms a saved file for 4000 ms in place of the info line and shows it in the file
        manager (GuldExport.cpp). */
    void showSaved (const juce::File& file);

    /** The text of the info line at millisecond counter `now`: the status message while it is
        younger than 4000 ms, else the length of the history in minutes; translated. */
    juce::String infoLineText (uint32_t now) const;

    /** The selection length text, such as "64.0 s  ·  32.0 takter"; empty for no selection. */
    juce::String selectionLengthText() const;

    /** How long a status message stays, in ms. */
    static constexpr uint32_t statusLifeMs = 4000;
    static constexpr int timerPeriodMs = 66;

    //==============================================================================
    std::function<void()> onBookmark;
    std::function<void (int)> onRecall;
    std::function<GuldBookmark (int)> getBookmark;
    int bookmarkCount = 0;
    /** Names the export folder and files; never translated. */
    juce::String sourceName { "ORBENPLAN" };
    std::function<juce::String (int)> trackName { defaultTrackName };
    int trackCount = 1;
    bool showMidi = true;
    GuldHistory* history = nullptr;
    GuldColours colours;
    juce::TextButton bookmarkButton;
    juce::TextButton recallButton;
    DragOutButton wavButton;
    DragOutButton midiButton;
    juce::Rectangle<int> strip;
    uint64_t selectionStart = 0;
    uint64_t selectionEnd = 0;
    uint64_t anchor = 0;
    bool userSelection = false;
    juce::String statusMessage;
    uint32_t statusTime = 0;

private:
    void addTimelineButton (juce::Button& button);
    void bookmarkClicked();
    void recallClicked();
    juce::File wavFileProvider();
    juce::File midiFileProvider();
    void savedByClick (const juce::File& file);

    /** After the history was sized again (a new prepare), a held selection would name frames of
        the new recording: back to following then. */
    void checkHistoryContinuity();

    /** The first frame still held for a written count. */
    uint64_t oldestFor (uint64_t written) const noexcept;

    /** Largest peak (0..1) of the blocks of [from, to), blocks no longer held counting 0. */
    float peakOver (uint64_t from, uint64_t to) const;

    void paintSelection (juce::Graphics&, uint64_t oldest);
    void paintWaveform (juce::Graphics&);
    void paintBookmarks (juce::Graphics&, uint64_t oldest);
    void paintSelectionLength (juce::Graphics&);

    /** What the tick compares besides the waveform: the texts, the selection band's edges in
        strip pixels and the bookmarks' x. */
    struct Shown
    {
        bool strip = false;                 // the strip's contents are drawn (history readable, not empty)
        juce::String infoLine;
        bool band = false;
        double bandStart = 0.0, bandEnd = 0.0;
        juce::String lengthText;
        std::vector<double> bookmarkX;
    };

    /** The waveform's column values (largest peak 0..1 of each 1-px column of the strip) for
        one state of the history. */
    struct Columns
    {
        std::vector<float> peaks;
        uint64_t oldest = 0, written = 0, capacity = 0;
        bool valid = false;
    };

    /** Brings `columns` to the history's state at (oldest, written), reading again only the
        columns whose peak bytes can have changed since the last update (all of them once the
        oldest frame moves). The caller holds the sizing lock. */
    void updateColumns (uint64_t oldest, uint64_t written);
    Shown readShown (uint64_t oldest, uint32_t now) const;
    std::vector<double> bookmarkPositions (uint64_t oldest) const;
    juce::Rectangle<int> infoLineArea() const;
    juce::Rectangle<int> lengthTextArea (const juce::String& text) const;
    /** Compares with what was last asked to be drawn and repaints the difference. */
    void repaintChanges();

    struct LengthText
    {
        uint64_t frames = 0;
        double tempo = -1.0, rate = -1.0;
        juce::String text;
    };

    struct LengthTextArea
    {
        juce::String text;
        juce::Rectangle<int> box, area;
    };

    struct InfoLine
    {
        int minutes = 0;
        bool english = false;
        juce::String text;
    };

    mutable LengthText lengthCache;
    mutable InfoLine infoCache;
    mutable LengthTextArea lengthAreaCache;

    LayerCache frameLayer;
    Columns columns;
    /** The column values the screen shows or has been asked to show. */
    std::vector<float> shownColumns;
    Shown shown;
    bool shownValid = false;

    // What the history looked like at the last check: a change of size or rate, or a written
    // count that went back, means it was sized again.
    uint64_t seenCapacity = 0;
    double seenSampleRate = 0.0;
    uint64_t seenWritten = 0;

    ShowingWatcher showingWatcher { *this, [this] (bool showing) { showingChanged (showing); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuldTimeline)
};
} // namespace opl
