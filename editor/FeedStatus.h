#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class GlimboProcessor;

/** The two-line status panel of the loop feed: loading, no folder, or the current loop (and
    the next during a change), the loop count and the bars to the next change, and a bar that
    fills while a change runs. It keeps no state: every paint reads the processor afresh (the
    loop count under the feed lock, the player's published values as atomics). It never takes
    mouse clicks. Message thread only. */
class FeedStatus : public juce::Component
{
public:
    explicit FeedStatus (GlimboProcessor& processorToUse);

    void paint (juce::Graphics&) override;

    /** Reads the processor and repaints the panel only when what it shows has changed since
        the last refresh; the content calls it on every snapshot it takes. */
    void refresh();

    /** Makes the next refresh repaint, whatever it finds (after the panel was out of sight). */
    void forgetShown() noexcept   { shownValid = false; }

    /** The second line for a loop count and the player's bars to the next change, translated
        piece by piece. A negative or non-finite bar count (automatic changes off) shows no
        count. */
    static juce::String secondLineText (int loopCount, float barsToChange);

private:
    /** Everything the panel draws, as read from the processor at one moment. */
    struct Shown
    {
        enum class Mode { loading, noLoops, loops };

        Mode mode = Mode::noLoops;
        juce::String line1, line2;
        int fillWidth = 0;

        bool operator== (const Shown& other) const
        {
            return mode == other.mode && line1 == other.line1 && line2 == other.line2 && fillWidth == other.fillWidth;
        }

        bool operator!= (const Shown& other) const   { return ! operator== (other); }
    };

    Shown read() const;

    GlimboProcessor& processor;
    Shown shown;
    bool shownValid = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedStatus)
};
