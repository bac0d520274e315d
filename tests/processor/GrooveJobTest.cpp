#include "GrooveTestAudio.h"
#include <cstring>
#include <sys/stat.h>

using namespace groovetest;

namespace
{
constexpr double rate = 48000.0;
// Two bars at 120 BPM: 4 s, so a sixteenth is 6000 samples.
constexpr int loopLength = 4 * 48000;
constexpr int sixteenth = loopLength / 32;

/** Clicks on every even sixteenth: the quarter notes on time and loud, the eighths between
    them a tenth of a sixteenth late and at half strength. */
std::vector<Click> laidBackEighths (float loud, float soft, int sixteenthSamples = sixteenth, int steps = 32)
{
    std::vector<Click> clicks;
    for (int step = 0; step < steps; step += 2)
    {
        const bool quarter = step % 4 == 0;
        clicks.push_back ({ step * sixteenthSamples + (quarter ? 0 : sixteenthSamples / 10), quarter ? loud : soft });
    }
    return clicks;
}

void expectLaidBackEighths (const GrooveTemplate& groove)
{
    for (int k = 0; k < 16; ++k)
    {
        SCOPED_TRACE (k);
        if (k % 2 == 1)
        {
            EXPECT_NEAR (groove.offset[k], 0.0f, 1.0e-6f);
            EXPECT_FLOAT_EQ (groove.velocity[k], 0.6f);
            EXPECT_FLOAT_EQ (groove.probability[k], 0.02f);
            continue;
        }

        const bool quarter = k % 4 == 0;
        EXPECT_NEAR (groove.offset[k], quarter ? 0.0f : 0.1f, 2.0e-3f);
        EXPECT_NEAR (groove.velocity[k], quarter ? 1.0f : 0.5f, 0.02f);
        EXPECT_FLOAT_EQ (groove.probability[k], 0.08f);
    }
}

GrooveTemplate storedGroove (GlimboProcessor& processor)
{
    const juce::ScopedLock lock (processor.customGrooveLock);
    return processor.customGroove;
}

bool hasGroove (GlimboProcessor& processor)
{
    const juce::ScopedLock lock (processor.customGrooveLock);
    return processor.hasCustomGroove;
}

float dnaIndex (GlimboProcessor& processor)
{
    return plainValue (processor, "dna");
}
} // namespace

TEST (GrooveJob, ClickLoopBecomesTheCustomGrooveEverywhere)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<float>> channels;
    };

    const auto clicks = clickTrack (loopLength, laidBackEighths (0.8f, 0.4f));
    auto quartersOnly = laidBackEighths (0.8f, 0.0f);
    auto eighthsOnly = laidBackEighths (0.0f, 0.4f);

    const Case cases[] = {
        { "mono", { clicks } },
        { "stereo, the same in both", { clicks, clicks } },
        // The analysis listens to the sum: quarters on the left, eighths on the right.
        { "stereo, split between the channels", { clickTrack (loopLength, quartersOnly), clickTrack (loopLength, eighthsOnly) } },
    };

    const auto folder = freshFolder();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile (juce::String (c.name).replaceCharacters (" ,", "__") + ".wav");
        writeWav (file, rate, c.channels);

        GlimboProcessor processor;
        ASSERT_NE (dnaIndex (processor), (float) customGrooveIndex);

        processor.startGrooveJob (file);
        ASSERT_TRUE (pumpUntil ([&] { return hasGroove (processor); }));

        const auto groove = storedGroove (processor);
        expectLaidBackEighths (groove);

        EXPECT_EQ (dnaIndex (processor), (float) customGrooveIndex) << "EGEN is selected";

        const auto heard = processor.engine.grooveTemplate (customGrooveIndex);
        EXPECT_EQ (std::memcmp (&heard, &groove, sizeof (groove)), 0) << "the engine plays it";

        juce::MemoryBlock block;
        processor.getStateInformation (block);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr);
        const auto egen = xml->getStringAttribute ("egen");
        EXPECT_TRUE (egen.startsWith ("192."));
        EXPECT_EQ (egen.length(), 4 + 256);
        EXPECT_EQ (egen, juce::MemoryBlock (&groove, sizeof (groove)).toBase64Encoding()) << "the state carries it";
    }
}

TEST (GrooveJob, TheHostTempoSetsTheBarCount)
{
    const auto folder = freshFolder();
    const auto file = folder.getChildFile ("two bars at 120.wav");
    writeWav (file, rate, { clickTrack (loopLength, laidBackEighths (0.8f, 0.4f)) });

    struct Case
    {
        double hostTempo;
        int bars;
    };

    // 4 s hold 2 bars at 120 and at 130 BPM (2.17 rounds to 2), but only 1 at 60 BPM.
    const Case cases[] = { { 120.0, 2 }, { 130.0, 2 }, { 60.0, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hostTempo);
        GlimboProcessor processor;
        SteadyTempoPlayHead host (c.hostTempo);
        runOneBlock (processor, host);

        processor.startGrooveJob (file);
        ASSERT_TRUE (pumpUntil ([&] { return hasGroove (processor); }));
        const auto groove = storedGroove (processor);

        if (c.bars == 2)
        {
            expectLaidBackEighths (groove);
            continue;
        }

        // One bar over 4 s: the quarters land on the even steps, the late eighths on the odd
        // ones, half as late in these longer sixteenths.
        for (int k = 0; k < 16; ++k)
        {
            SCOPED_TRACE (k);
            EXPECT_NEAR (groove.offset[k], k % 2 == 0 ? 0.0f : 0.05f, 2.0e-3f);
            EXPECT_FLOAT_EQ (groove.probability[k], 0.08f);
        }
    }
}

TEST (GrooveJob, TheNewestGrooveEndsUpInTheEngineWhenAPrepareComesBetween)
{
    const auto folder = freshFolder();
    const auto file = folder.getChildFile ("loop.wav");
    writeWav (file, rate, { clickTrack (loopLength, laidBackEighths (0.8f, 0.4f)) });

    GlimboProcessor processor;
    GrooveTemplate older {};
    older.velocity[0] = 0.5f;
    {
        const juce::ScopedLock lock (processor.customGrooveLock);
        processor.customGroove = older;
        processor.hasCustomGroove = true;
    }

    // The job hands its groove to the engine and posts it; before the post is delivered a
    // prepare hands the engine the older stored groove again.
    processor.startGrooveJob (file);
    ASSERT_TRUE (waitWithoutDelivering ([&] { return processor.jobPool.getNumJobs() == 0; }));
    processor.republishCustomGroove();
    ASSERT_EQ (processor.engine.grooveTemplate (customGrooveIndex).velocity[0], 0.5f);

    ASSERT_TRUE (pumpUntil ([&] { return storedGroove (processor).velocity[0] != 0.5f; }));
    const auto stored = storedGroove (processor);
    const auto heard = processor.engine.grooveTemplate (customGrooveIndex);
    EXPECT_EQ (std::memcmp (&heard, &stored, sizeof (stored)), 0);
    expectLaidBackEighths (heard);
}

TEST (GrooveJob, OnlyTheFirstMinuteIsAnalysed)
{
    // 8 kHz keeps a file of more than a minute small. The clicks sit on a steady grid.
    constexpr double slowRate = 8000.0;
    constexpr int length = 64 * 8000;
    constexpr int spacing = 1000;

    struct Case
    {
        const char* name;
        int firstClick;
        bool makesGroove;
    };

    const Case cases[] = {
        { "clicks from the start", 0, true },
        { "clicks only after a minute", 61 * 8000, false },
    };

    const auto folder = freshFolder();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<Click> clicks;
        for (int p = c.firstClick; p + spacing < length; p += spacing)
            clicks.push_back ({ p, 0.7f });

        const auto file = folder.getChildFile (juce::String (c.firstClick) + ".wav");
        writeWav (file, slowRate, { clickTrack (length, clicks) });

        GlimboProcessor processor;
        const auto dnaBefore = dnaIndex (processor);
        processor.startGrooveJob (file);
        finishJobs (processor);

        EXPECT_EQ (hasGroove (processor), c.makesGroove);
        EXPECT_EQ (dnaIndex (processor) == (float) customGrooveIndex, c.makesGroove);
        if (! c.makesGroove)
        {
            EXPECT_EQ (dnaIndex (processor), dnaBefore);
        }
    }
}

TEST (GrooveJob, UnusableFilesChangeNothingAndNeverBlock)
{
    const auto folder = freshFolder();

    const auto fiveClicks = folder.getChildFile ("five.wav");
    writeWav (fiveClicks, rate, { clickTrack (loopLength, { { 0, 0.8f }, { 12000, 0.8f }, { 24000, 0.8f },
                                                             { 36000, 0.8f }, { 48000, 0.8f } }) });

    const auto text = folder.getChildFile ("text.wav");
    text.replaceWithText ("not a drum loop at all");

    const auto fifo = folder.getChildFile ("pipe.wav");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // One bar of the groove that works at 48 kHz, at rates no drum loop has.
    const auto slow = folder.getChildFile ("slow.wav");
    writeWav (slow, 4000.0, { clickTrack (8000, laidBackEighths (0.8f, 0.4f, 500, 16)) });
    const auto fast = folder.getChildFile ("fast.wav");
    writeWav (fast, 1000000.0, { clickTrack (2000000, laidBackEighths (0.8f, 0.4f, 125000, 16)) });

    const auto subfolder = folder.getChildFile ("a folder.wav");
    subfolder.createDirectory();

    const juce::File cases[] = {
        fiveClicks,                                  // five onsets are too few
        text,                                        // no reader opens it
        fifo,                                        // opening it would wait for a writer
        slow,                                        // rate below 8 kHz
        fast,                                        // rate above 768 kHz
        subfolder,
        folder.getChildFile ("missing.wav"),
    };

    for (const auto& file : cases)
    {
        SCOPED_TRACE (file.getFileName());
        GlimboProcessor processor;
        const auto dnaBefore = dnaIndex (processor);

        processor.startGrooveJob (file);
        finishJobs (processor);

        EXPECT_FALSE (hasGroove (processor));
        EXPECT_EQ (dnaIndex (processor), dnaBefore);
    }
}

TEST (GrooveJob, DestroyingTheProcessorMidwayIsClean)
{
    // A minute of stereo clicks takes the job a while to read.
    const auto folder = freshFolder();
    const auto file = folder.getChildFile ("long.wav");
    constexpr int minute = 60 * 48000;
    std::vector<Click> clicks;
    for (int p = 0; p < minute; p += sixteenth)
        clicks.push_back ({ p, 0.7f });
    const auto track = clickTrack (minute, clicks);
    writeWav (file, rate, { track, track });

    struct Case
    {
        const char* name;
        int waitMs;              // before the processor goes
        bool letJobFinish;       // then only the posted publisher is left
    };

    const Case cases[] = {
        { "queued", 0, false },
        { "reading", 20, false },
        { "published but not delivered", 0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto processor = std::make_unique<GlimboProcessor>();
        processor->startGrooveJob (file);
        processor->startGrooveJob (file);

        if (c.letJobFinish)
        {
            auto& pool = processor->jobPool;
            ASSERT_TRUE (waitWithoutDelivering ([&] { return pool.getNumJobs() == 0; }));
        }
        else
        {
            juce::Thread::sleep (c.waitMs);
        }

        processor.reset();
        // Whatever the jobs posted must find the processor gone and do nothing.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }
}
