/*
 * Tests the editor shell. It checks the 900 x 680 design size, the resize limits and fixed ratio,
 * and the scaling of the content and the language button by transform rather than by bounds. It
 * checks which file drags the editor accepts and where a drum loop drop counts on the groove
 * controls. A drop of one existing file must reach the processor as exactly one groove job, whose
 * result equals a direct analysis of that file. The refused-file alert callback is set on the
 * processor only while an editor exists.
 */
#include "../processor/GrooveTestAudio.h"
#include "EditorFixture.h"
#include "editor/Palette.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <cstring>

using namespace editorTest;

namespace
{
class EditorShell : public EditorFixture
{
};

/** A short silent WAV file, a stand-in for a drum loop. */
juce::File writeDrumLoop (const juce::String& name)
{
    // Writes 4410 silent stereo 16-bit samples at 44100 Hz, a tenth of a second. Any old file is
    // deleted first, and the writer flushes when its unique_ptr is released at return.
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (name);
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file),
                                                                          44100.0, 2, 16, {}, 0));
    juce::AudioBuffer<float> silence (2, 4410);
    silence.clear();
    writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
    return file;
}
} // namespace

TEST_F (EditorShell, OpensAt900x680WithItsLimitsAndRatio)
{
    GlimboEditor editor (*processor);
    EXPECT_EQ (editor.getWidth(), 900);
    EXPECT_EQ (editor.getHeight(), 680);
    EXPECT_TRUE (editor.isResizable());

    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The limits are 0.75 and 1.5 times the design size, and the ratio keeps 900:680.
    EXPECT_EQ (constrainer->getMinimumWidth(), 675);
    EXPECT_EQ (constrainer->getMinimumHeight(), 510);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1350);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1020);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 900.0 / 680.0);

    auto* content = findChild<GlimboContent> (editor);
    auto* button = findChild<sprak::Knapp> (editor);
    ASSERT_NE (content, nullptr);
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 900, 680));
    // The button's place in design coordinates, matching the window at scale 1.
    EXPECT_EQ (button->getBoundsInParent(), juce::Rectangle<int> (164, 22, 38, 14));
    EXPECT_EQ (button->active, Palette::accent);
    EXPECT_GT (editor.getIndexOfChildComponent (button), editor.getIndexOfChildComponent (content));
    EXPECT_EQ (&content->getLookAndFeel(), &editor.getLookAndFeel());
    EXPECT_NE (dynamic_cast<QevLnF*> (&editor.getLookAndFeel()), nullptr);
}

TEST_F (EditorShell, TheProcessorCreatesThisEditor)
{
    EXPECT_TRUE (processor->hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    EXPECT_NE (dynamic_cast<GlimboEditor*> (editor.get()), nullptr);
}

TEST_F (EditorShell, ScalesContentAndButtonByTransform)
{
    struct Case
    {
        int width, height;
        float scale;
        juce::Rectangle<int> buttonOnScreen;
    };

    // Each screen rectangle is the design rectangle (164, 22, 38, 14) scaled. At 1.5 that gives
    // 164·1.5 = 246, 22·1.5 = 33, 38·1.5 = 57 and 14·1.5 = 21.
    const Case cases[] =
    {
        { 1350, 1020, 1.5f, { 246, 33, 57, 21 } },
        { 675, 510, 0.75f, { 123, 16, 29, 11 } },
        { 900, 680, 1.0f, { 164, 22, 38, 14 } },
    };

    GlimboEditor editor (*processor);
    auto* content = findChild<GlimboContent> (editor);
    auto* button = findChild<sprak::Knapp> (editor);

    for (const auto& c : cases)
    {
        editor.setSize (c.width, c.height);
        EXPECT_EQ (content->getTransform(), juce::AffineTransform::scale (c.scale)) << c.width;
        EXPECT_EQ (button->getTransform(), juce::AffineTransform::scale (c.scale)) << c.width;
        EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 900, 680)) << c.width;
        EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (164, 22, 38, 14)) << c.width;
        EXPECT_EQ (button->getBoundsInParent(), c.buttonOnScreen) << c.width;
        // The content keeps design bounds but covers exactly the window once transformed.
        EXPECT_EQ (content->getBoundsInParent(), juce::Rectangle<int> (0, 0, c.width, c.height)) << c.width;
    }
}

TEST_F (EditorShell, RenderedAtDoubleSizeTheContentFillsTheWindow)
{
    GlimboEditor editor (*processor);
    editor.setSize (1350, 1020);
    // Snapshot at scale 1, so pixel coordinates equal window coordinates at 1350 x 1020.
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);

    // The content's background reaches the far corners.
    EXPECT_EQ (image.getPixelAt (1300, 1015), Palette::ink);
    EXPECT_EQ (image.getPixelAt (5, 5), Palette::ink);

    // The language button draws at its scaled place and nowhere else: hiding it changes
    // pixels only inside its scaled bounds.
    auto* button = findChild<sprak::Knapp> (editor);
    ASSERT_NE (button, nullptr);
    button->setVisible (false);
    const auto withoutButton = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);

    // The expected changed area is the button's rectangle at 1.5 scale.
    const juce::Rectangle<int> scaled { 246, 33, 57, 21 };
    int inside = 0, outside = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) != withoutButton.getPixelAt (x, y))
                ++(scaled.expanded (1).contains (x, y) ? inside : outside);

    // More than 40 changed pixels shows the button really drew there, not just that nothing
    // changed elsewhere.
    EXPECT_GT (inside, 40);
    EXPECT_EQ (outside, 0);
}

TEST_F (EditorShell, FileDragInterest)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto folder = home.getChildFile ("loops");
    folder.createDirectory();

    struct Case
    {
        juce::StringArray paths;
        bool interested;
    };

    // Folders count, and the extension match ignores case and needs no existing file. A list is
    // accepted when any path matches, as with a.txt beside b.flac, and an empty list never is.
    const Case cases[] =
    {
        { { folder.getFullPathName() }, true },
        { { home.getChildFile ("notes.txt").getFullPathName() }, false },
        { { home.getChildFile ("missing.OGG").getFullPathName() }, true },   // need not exist; any case
        { { home.getChildFile ("kick.Wav").getFullPathName() }, true },
        { { home.getChildFile ("a.aif").getFullPathName(), home.getChildFile ("b.aiff").getFullPathName() }, true },
        { { home.getChildFile ("a.txt").getFullPathName(), home.getChildFile ("b.flac").getFullPathName() }, true },
        { { home.getChildFile ("a.mp4").getFullPathName(), home.getChildFile ("b.m4a").getFullPathName() }, false },
        { {}, false },
    };

    GlimboEditor editor (*processor);

    for (const auto& c : cases)
        EXPECT_EQ (editor.isInterestedInFileDrag (c.paths), c.interested) << c.paths.joinIntoString (" ");
}

TEST_F (EditorShell, DropHitsTheGrooveControlsOnly)
{
    const auto loop = writeDrumLoop ("groove.wav").getFullPathName();

    struct Case
    {
        int x, y;   // design coordinates at 900 x 680
        bool hit;
    };

    // The existing notes give the margins: the dna choice's edges grown by 4 px, with the bottom
    // at 18 + 26 + 4 = 48 excluded.
    const Case cases[] =
    {
        { 438, 30, true },  { 437, 30, false },   // 4 px left of the dna choice
        { 500, 14, true },  { 500, 13, false },   // 4 px above it
        { 500, 47, true },  { 500, 48, false },   // 4 px below (18 + 26 + 4 = 48)
        { 574, 30, true },  { 577, 30, true },    // where both grown areas overlap
        { 639, 30, true },  { 640, 30, false },   // right end of EGEN… grown by 4
        { 442, 18, true },  { 600, 30, true },
        { 700, 30, false }, { 300, 30, false }, { 500, 300, false },
    };

    GlimboEditor editor (*processor);

    for (const auto& c : cases)
        EXPECT_EQ (editor.isDrumLoopDrop ({ loop }, c.x, c.y), c.hit) << c.x << "," << c.y;

    // Scaled window: (663, 27) at 1.5 is (442, 18) in design space.
    editor.setSize (1350, 1020);
    // 663 / 1.5 = 442 and 27 / 1.5 = 18, a hit in design space. Unscaled y 218 maps to about 145,
    // below the controls.
    EXPECT_TRUE (editor.isDrumLoopDrop ({ loop }, 663, 27));
    EXPECT_FALSE (editor.isDrumLoopDrop ({ loop }, 442, 18 + 200));
    EXPECT_TRUE (editor.isDrumLoopDrop ({ loop }, 657, 21));     // design (438, 14): the margin's corner
    EXPECT_FALSE (editor.isDrumLoopDrop ({ loop }, 656, 30));    // design 437.33 truncates to 437
}

TEST_F (EditorShell, OnlyOneExistingFileCounts)
{
    using namespace groovetest;
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto folder = home.getChildFile ("drums");
    folder.createDirectory();

    // Two drum loops with different grooves, so the groove that arrives names its file: two
    // bars at 120 BPM, quarters on time, the eighths between them late in one and early in
    // the other.
    constexpr double rate = 48000.0;
    // At 48000 Hz and 120 BPM a quarter is 24000 samples and a sixteenth 6000, so 32 sixteenths
    // make two 4/4 bars. The loop steps by eighths, keeping quarters on time at 0.8 and shifting
    // the eighths between them by eighthShift at 0.4.
    constexpr int sixteenth = 6000;
    const auto writeLoop = [&] (const juce::String& name, int eighthShift)
    {
        std::vector<Click> clicks;

        for (int step = 0; step < 32; step += 2)
            clicks.push_back ({ step * sixteenth + (step % 4 == 0 ? 0 : eighthShift), step % 4 == 0 ? 0.8f : 0.4f });

        const auto file = folder.getChildFile (name);
        writeWav (file, rate, { clickTrack (32 * sixteenth, clicks) });
        return file;
    };

    // sixteenth / 5 is 1200 samples, so one loop's eighths sit 25 ms late and the other's 25 ms
    // early.
    const auto loop = writeLoop ("one.wav", sixteenth / 5);
    const auto other = writeLoop ("two.wav", -sixteenth / 5);

    struct Case
    {
        juce::StringArray paths;
        bool hit;
    };

    // Only a list of exactly one existing file counts. Two loops in either order, a folder, a
    // missing file, an empty path and an empty list all miss.
    const Case cases[] =
    {
        { { loop.getFullPathName() }, true },
        { { loop.getFullPathName(), other.getFullPathName() }, false },
        { { other.getFullPathName(), loop.getFullPathName() }, false },
        { { folder.getFullPathName() }, false },
        { { home.getChildFile ("gone.wav").getFullPathName() }, false },
        { { juce::String() }, false },
        { {}, false },
    };

    // The count is read under the groove lock as a baseline, since the shared processor may
    // already have run jobs in earlier tests.
    const auto handOversBefore = [&]
    {
        const juce::ScopedLock lock (processor->customGrooveLock);
        return processor->grooveHandOvers;
    }();

    {
        GlimboEditor editor (*processor);

        for (const auto& c : cases)
        {
            EXPECT_EQ (editor.isDrumLoopDrop (c.paths, 500, 30), c.hit) << c.paths.joinIntoString (" ");
            // filesDropped is called for every case, so the later count proves that the misses
            // started no job.
            editor.filesDropped (c.paths, 500, 30);   // hands a hit to the groove job, ignores the rest
        }
    }

    // Every job that was started has run and been published.
    ASSERT_TRUE (pumpUntil ([&] { return processor->jobPool.getNumJobs() == 0; }));
    // Extra dispatch time for the finished job's result to be published after the pool empties.
    pump (100);

    GrooveTemplate received {};
    {
        const juce::ScopedLock lock (processor->customGrooveLock);
        EXPECT_EQ (processor->grooveHandOvers, handOversBefore + 1) << "exactly one groove job";
        ASSERT_TRUE (processor->hasCustomGroove);
        received = processor->customGroove;
    }

    // The groove is that of the dropped loop: the same analysis run straight on it.
    GlimboProcessor reference;
    // A separate processor analyses the same loop straight away. The bytewise compare then
    // requires an identical template, not a nearly equal one.
    reference.startGrooveJob (loop);
    ASSERT_TRUE (pumpUntil ([&] { const juce::ScopedLock lock (reference.customGrooveLock); return reference.hasCustomGroove; }));

    const juce::ScopedLock lock (reference.customGrooveLock);
    EXPECT_EQ (std::memcmp (&received, &reference.customGroove, sizeof (received)), 0);
    EXPECT_GT (received.offset[2], 0.05f) << "the late eighth of one.wav";
}

TEST_F (EditorShell, TellsRefusedLoopsOnlyWhileOpen)
{
    // Counts the alert windows currently on the desktop.
    const auto alertsShown = []
    {
        int alerts = 0;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)) != nullptr)
                ++alerts;
        return alerts;
    };

    {
        GlimboEditor editor (*processor);
        ASSERT_NE (processor->refusedFeedFiles, nullptr);

        // The path with a newline is refused and must bring up exactly one alert while the editor
        // is open.
        processor->refusedFeedFiles ({ "/loops/kick\n.wav" });
        pump();
        EXPECT_EQ (alertsShown(), 1);

        // Cancelling all modal components closes the alert, so the count goes back to zero.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pump();
        EXPECT_EQ (alertsShown(), 0);
    }

    // With no window open the processor holds no way back into the editor.
    EXPECT_EQ (processor->refusedFeedFiles, nullptr);
}
