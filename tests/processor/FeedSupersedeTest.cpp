#include "GrooveTestAudio.h"
#include "tests/files/SilentFlacBytes.h"
#include <atomic>
#include <thread>

// A host restores a project on undo, or sets the state more than once while it opens a session:
// only the newest state's loops are wanted, and they must not wait for the loads of the states
// before it, running or queued.

using namespace groovetest;

namespace
{
constexpr double loopRate = 48000.0;
constexpr int restoreGapMs = 300;
/** Alone the newest loop arrives within a fraction of a second; the loads it used to wait for
    take far longer than this. */
constexpr int arrivalBoundMs = 8000;

juce::File writeClicks (const juce::File& file, double seconds, juce::AudioFormat& format)
{
    const auto length = (int) (seconds * loopRate);
    std::vector<Click> clicks;
    for (int p = 0; p < length; p += 6000)
        clicks.push_back ({ p, 0.6f });
    const auto track = clickTrack (length, clicks);

    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), loopRate, 2, 16, {}, 0));
    if (writer == nullptr)
    {
        ADD_FAILURE() << "no writer for " << file.getFileName();
        return file;
    }
    stream.release();
    const float* channels[] = { track.data(), track.data() };
    writer->writeFromFloatArrays (channels, 2, length);
    return file;
}

juce::MemoryBlock stateWithLoops (const juce::StringArray& paths)
{
    GlimboProcessor source;
    {
        const juce::ScopedLock lock (source.feedLock);
        source.feedFiles = paths;
    }
    juce::MemoryBlock block;
    source.getStateInformation (block);
    return block;
}

/** The newest loop is the only one in the feed and the player holds it. */
bool plays (GlimboProcessor& processor, const juce::String& name)
{
    const juce::ScopedLock lock (processor.feedLock);
    return processor.currentLoopSet != nullptr && processor.currentLoopSet->loops.size() == 1
        && processor.currentLoopSet->loops[0]->name == name
        && processor.feedPlayer.set.load() == processor.currentLoopSet.get();
}

/** Blocks at the host's tempo on a thread of their own, as a host plays them. */
struct RunningHost
{
    explicit RunningHost (GlimboProcessor& p) : processor (p)
    {
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (loopRate, blockSize);
        audio = std::thread ([this]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            while (! stop.load())
            {
                buffer.clear();
                processor.processBlock (buffer, midi);
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }

    ~RunningHost()
    {
        stop = true;
        audio.join();
    }

    static constexpr int blockSize = 512;
    GlimboProcessor& processor;
    SteadyTempoPlayHead playHead { 120.0 };
    std::atomic<bool> stop { false };
    std::thread audio;
};
} // namespace

TEST (FeedSupersede, TheNewestOfThreeRestoresPlaysWithoutWaitingForTheOlderLoads)
{
    const auto folder = freshFolder();
    juce::WavAudioFormat wav;
    juce::OggVorbisAudioFormat ogg;

    // Many long WAV loops, then hours of a FLAC, then one short Ogg loop.
    const auto longWav = writeClicks (folder.getChildFile ("long.wav"), 40.0, wav);
    juce::StringArray manyWavs;
    for (int i = 0; i < 128; ++i)
        manyWavs.add (longWav.getFullPathName());

    const auto flac = folder.getChildFile ("hours.flac");
    const auto flacBytes = silentflac::silentFlac (12.0 * 3600.0, (juce::uint32) loopRate);
    ASSERT_TRUE (flac.replaceWithData (flacBytes.getData(), flacBytes.getSize()));

    const auto newest = writeClicks (folder.getChildFile ("newest.ogg"), 3.0, ogg);

    const juce::MemoryBlock states[] = { stateWithLoops (manyWavs), stateWithLoops ({ flac.getFullPathName() }),
                                         stateWithLoops ({ newest.getFullPathName() }) };

    GlimboProcessor processor;
    RunningHost host (processor);

    for (const auto& state : states)
    {
        if (&state != std::begin (states))
            pumpUntil ([] { return false; }, restoreGapMs);
        processor.setStateInformation (state.getData(), (int) state.getSize());
    }

    const auto restored = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (pumpUntil ([&] { return plays (processor, "newest"); }, arrivalBoundMs))
        << "nothing of the newest restore after " << arrivalBoundMs << " ms";
    std::cout << "the newest loop played " << (int) (juce::Time::getMillisecondCounter() - restored)
              << " ms after its restore\n";

    // Nothing older arrives later in its place.
    finishJobs (processor);
    EXPECT_TRUE (plays (processor, "newest"));
    EXPECT_FALSE (processor.feedLoading.load());
}

TEST (FeedSupersede, AUsersNewerLoadStopsTheOlderOne)
{
    const auto folder = freshFolder();
    juce::WavAudioFormat wav;
    const auto longWav = writeClicks (folder.getChildFile ("long.wav"), 40.0, wav);
    const auto chosen = writeClicks (folder.getChildFile ("chosen.wav"), 3.0, wav);

    GlimboProcessor processor;
    RunningHost host (processor);

    juce::Array<juce::File> many;
    for (int i = 0; i < 128; ++i)
        many.add (longWav);

    processor.startFeedLoad (many);
    pumpUntil ([] { return false; }, restoreGapMs);
    processor.startFeedLoad ({ chosen });

    EXPECT_TRUE (pumpUntil ([&] { return plays (processor, "chosen"); }, arrivalBoundMs));
    EXPECT_TRUE (pumpUntil ([&] { return ! processor.feedLoading.load(); }, arrivalBoundMs));
    finishJobs (processor);
    EXPECT_TRUE (plays (processor, "chosen"));
}
