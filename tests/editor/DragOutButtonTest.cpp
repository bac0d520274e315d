/*
 * Tests a button that writes a file on demand and either hands its path to the system drag or
 * reports it as saved by a click. A drag starts once the pointer has moved at least 6 px from the
 * press, and a release within 5 px over the button counts as a click. RecordedDrags swaps the
 * button's static external drag hook for a recorder for the length of one object and puts the old
 * hook back when it is destroyed. The fixture gives each test a fresh folder and a provider that
 * counts its calls. Further tests cover the file URLs handed to a drag and the timeline's wav
 * button.
 */
#include "GuldTestSupport.h"
#include "editor/DragOutButton.h"
#include "editor/GuldExport.h"

using namespace editorTest;
using namespace guldTest;

namespace
{
/** Replaces the operating system's drag with a recorder for one test. */
class RecordedDrags
{
public:
    // The current hook is kept before it is replaced, so the destructor can put it back and later
    // tests see the hook as they found it.
    RecordedDrags() : saved (opl::DragOutButton::externalDragHook())
    {
        // Reports every drag as started and keeps the finished callback, so a test can end the
        // system's drag itself by calling it.
        opl::DragOutButton::externalDragHook() = [this] (const juce::StringArray& paths, juce::Component&,
                                                         std::function<void()> finished)
        {
            calls.push_back (paths);
            lastFinished = std::move (finished);
            return true;
        };
    }

    ~RecordedDrags() { opl::DragOutButton::externalDragHook() = saved; }

    std::vector<juce::StringArray> calls;
    std::function<void()> lastFinished;

private:
    opl::DragOutButton::ExternalDrag saved;
};

class DragOutButtonTest : public ::testing::Test
{
protected:
    DragOutButtonTest()
    {
        // Anything left from an earlier run is removed first, so file existence checks see only
        // this test's files.
        folder.deleteRecursively();
        folder.createDirectory();
        // The 86 px width matters to the click case that releases at x = 88, which lies beside the
        // button.
        button.setBounds (0, 0, 86, 22);

        // Each call writes a new file named with the running count, so two gestures give two
        // distinct files, numbered 1 and then 2.
        button.fileProvider = [this]
        {
            ++provided;
            auto file = folder.getChildFile ("GLIMBO GULD " + juce::String (provided) + ".wav");
            file.replaceWithText ("audio");
            return file;
        };

        button.onSavedByClick = [this] (const juce::File& file) { saved.add (file); };
    }

    ~DragOutButtonTest() override { folder.deleteRecursively(); }

    // mouseAt gets both the current point and the press point, so the button can measure how far
    // the pointer has gone from the press.
    void press (juce::Point<float> at)                          { asComponent().mouseDown (mouseAt (button, at, at)); }
    void move (juce::Point<float> to, juce::Point<float> from)  { button.mouseDrag (mouseAt (button, to, from)); }
    void release (juce::Point<float> at, juce::Point<float> from) { button.mouseUp (mouseAt (button, at, from)); }

    // The button's press handler is reached the way the framework reaches it.
    juce::Component& asComponent() { return button; }

    // Inside this process's own HOME: test processes run side by side.
    const juce::File folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("guld drag out");
    opl::DragOutButton button { "DRA UT WAV" };
    RecordedDrags drags;
    int provided = 0;
    juce::Array<juce::File> saved;
};
} // namespace

// From (20, 10), the move to (25, 10) is 5 px and starts nothing, while (20, 16) is 6 px and
// writes and drags at once.
TEST_F (DragOutButtonTest, ASixPixelMoveWritesOneFileAndDragsIt)
{
    const juce::Point<float> start (20.0f, 10.0f);
    press (start);
    move ({ 25.0f, 10.0f }, start);            // 5 px: not yet a drag
    EXPECT_EQ (provided, 0);
    EXPECT_FALSE (button.dragging);

    move ({ 20.0f, 16.0f }, start);            // 6 px
    EXPECT_EQ (provided, 1);
    ASSERT_EQ (drags.calls.size(), 1u);
    ASSERT_EQ (drags.calls[0].size(), 1);
    EXPECT_TRUE (juce::File (drags.calls[0][0]).existsAsFile());
    EXPECT_TRUE (button.dragging);

    move ({ 60.0f, 30.0f }, start);
    move ({ 200.0f, -40.0f }, start);
    EXPECT_EQ (provided, 1) << "one gesture writes one file";
    EXPECT_EQ (drags.calls.size(), 1u);

    // The release far off the button after a drag must neither save nor leave the button dragging.
    release ({ 200.0f, -40.0f }, start);
    EXPECT_TRUE (saved.isEmpty()) << "the release of a drag is no click";
    EXPECT_FALSE (button.dragging);

    // The next gesture drags again; the end of the system's drag frees the button too.
    press (start);
    // (30, 10) is 10 px from the press, so this gesture writes the second file and starts a new
    // recorded drag.
    move ({ 30.0f, 10.0f }, start);
    EXPECT_EQ (provided, 2);
    ASSERT_TRUE (drags.lastFinished != nullptr);
    // Ending the system's drag through its callback, with no mouseUp, must also clear dragging.
    drags.lastFinished();
    EXPECT_FALSE (button.dragging);
}

TEST_F (DragOutButtonTest, AReleaseWithinFivePixelsOverTheButtonIsAClick)
{
    struct Case { juce::Point<float> from, to; int files; };

    // From (20, 10) to (23, 14) is sqrt(3² + 4²) = 5 px and still counts as a click. The last case
    // moves only 4 px but ends outside the button, so it writes nothing.
    const Case cases[] =
    {
        { { 20.0f, 10.0f }, { 20.0f, 10.0f }, 1 },
        { { 20.0f, 10.0f }, { 23.0f, 14.0f }, 1 },    // 5 px
        { { 84.0f, 10.0f }, { 88.0f, 10.0f }, 0 },    // released beside the button
    };

    for (const auto& c : cases)
    {
        // Only the counters are reset between cases. drags.calls keeps growing, so the final check
        // proves that no case started a drag.
        provided = 0;
        saved.clear();
        press (c.from);
        release (c.to, c.from);

        EXPECT_EQ (provided, c.files) << c.to.toString();
        EXPECT_EQ (saved.size(), c.files) << c.to.toString();
        EXPECT_TRUE (drags.calls.empty());
        EXPECT_FALSE (button.dragging);
    }

    ASSERT_EQ (drags.calls.size(), 0u);
}

TEST_F (DragOutButtonTest, NothingToHandOutStartsNoDragAndNoConfirmation)
{
    // A provider that returns a default File offers nothing, so neither a drag nor a click may use
    // its result.
    button.fileProvider = [this] { ++provided; return juce::File(); };
    const juce::Point<float> start (20.0f, 10.0f);

    press (start);
    move ({ 40.0f, 10.0f }, start);
    EXPECT_EQ (provided, 1);
    EXPECT_FALSE (button.dragging);
    EXPECT_TRUE (drags.calls.empty());
    release ({ 40.0f, 10.0f }, start);

    press (start);
    release (start, start);
    EXPECT_TRUE (saved.isEmpty());

    // With no provider at all, a full drag gesture and a release must leave no recorded drag and
    // no crash.
    button.fileProvider = nullptr;
    press (start);
    move ({ 40.0f, 10.0f }, start);
    release (start, start);
    EXPECT_TRUE (drags.calls.empty());
}

// Spaces, double quotes and '#' are percent-encoded, non-ASCII letters become their UTF-8 bytes
// percent-encoded, and apostrophes and parentheses stay as they are. Every URL must turn back into
// the same local file.
TEST (DragOutUrl, HandsOverPercentEncodedFileUrls)
{
    struct Case { const char* path; const char* url; };

    const Case cases[] =
    {
        { "/home/a/Music/Trolvik/GLIMBO GULD/GLIMBO GULD 2026-05-01 21.07.33 (2).wav",
          "file:///home/a/Music/Trolvik/GLIMBO%20GULD/GLIMBO%20GULD%202026-05-01%2021.07.33%20(2).wav" },
        { "/tmp/it's \"odd\"#1.wav", "file:///tmp/it's%20%22odd%22%231.wav" },
        { "/tmp/Spår.wav", "file:///tmp/Sp%C3%A5r.wav" },
    };

    for (const auto& c : cases)
    {
        const juce::File file (juce::String::fromUTF8 (c.path));
        const auto url = opl::DragOutButton::fileUrlForDrag (file);
        EXPECT_EQ (url, juce::String (c.url));
        EXPECT_FALSE (url.containsChar (' '));
        EXPECT_EQ (juce::URL (url).getLocalFile(), file) << url;
    }
}

// A 7 px move on the timeline's wav button must export the selection into the source-named folder
// under Music and drag it, with no status message.
TEST (DragOutTimeline, TheWavButtonDragsTheSelectionOutAsANewFile)
{
    RecordedDrags drags;
    const auto music = juce::File (juce::String::fromUTF8 (std::getenv ("HOME"))).getChildFile ("Music");
    music.createDirectory();

    GuldHistory history;
    history.allocate (1000.0, 1);
    recordRamp (history, 5000);

    opl::GuldTimeline timeline (&history, contentColours());
    timeline.sourceName = "GLIMBO";
    timeline.setBounds (0, 0, 876, 100);
    // Called once directly, since no timer runs in the test.
    timeline.timerCallback();

    gesture (timeline.wavButton, { 20.0f, 10.0f }, { { 20.0f, 17.0f }, { 40.0f, 20.0f } });

    ASSERT_EQ (drags.calls.size(), 1u);
    const juce::File dragged (drags.calls[0][0]);
    EXPECT_TRUE (dragged.existsAsFile());
    EXPECT_EQ (dragged.getParentDirectory(), music.getChildFile ("Trolvik/GLIMBO GULD"));
    EXPECT_GT (dragged.getSize(), 5000 * 6);
    EXPECT_TRUE (timeline.statusMessage.isEmpty()) << "a drag shows no confirmation";

    // Removes the exported folder tree, so repeated runs start without old exports.
    music.getChildFile ("Trolvik").deleteRecursively();
}
