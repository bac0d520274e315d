// The host stops processing from its own thread while the audio thread may still be finishing a
// block; the wrapper runs every block under the processor's callback lock, as done here.

#include "processor/GlimboProcessor.h"
#include "tests/support/TestSignals.h"
#include <gtest/gtest.h>
#include <memory>
#include <atomic>
#include <thread>

TEST (ProcessorReset, FromTheHostThreadWhileBlocksRun)
{
    // On the heap: the processor is too large for a test thread's stack under the sanitizers.
    auto owner = std::make_unique<GlimboProcessor>();
    auto& processor = *owner;
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        const auto noise = testsignals::noise (256, 5, 0.5f);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        while (running.load())
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, noise.data(), 256);

            const juce::ScopedLock lock (processor.getCallbackLock());
            processor.processBlock (buffer, midi);
        }
    });

    for (int i = 0; i < 50; ++i)
    {
        processor.reset();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    running = false;
    audio.join();

    // Stopped for good: nothing of the noise plays on.
    processor.reset();
    juce::AudioBuffer<float> silence (2, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 40; ++block)
    {
        silence.clear();
        processor.processBlock (silence, midi);
        ASSERT_EQ (silence.getMagnitude (0, 256), 0.0f) << block;
    }
}
