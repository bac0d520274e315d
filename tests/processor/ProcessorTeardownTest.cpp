#include "processor/GlimboProcessor.h"
#include "tests/files/SilentFlacBytes.h"
#include "tests/support/WaitUntil.h"
#include <gtest/gtest.h>
#include <atomic>
#include <memory>

// Closing the plug-in while a background job is busy must wait for the job, however slow it is
// to notice: a thread killed by force unwinds through code that cannot be unwound and aborts
// the host.

namespace
{
/** One step of a job longer than every limit a pool with a timed stop gives a running job
    (a large file, a slow disk): 4 s to remove the jobs, 5 s more and 0.5 s to stop the thread. */
constexpr int slowStepMs = 11000;

/** Closing while a load runs returns within a fraction of a second; this leaves room for a
    loaded machine and the sanitizers. */
constexpr double closeBoundMs = 2000.0;

using testSupport::waitUntil;
} // namespace

TEST (ProcessorTeardown, WaitsForAJobThatIsSlowToStopInsteadOfKillingIt)
{
    std::atomic<bool> started { false };
    std::atomic<bool> finished { false };

    auto processor = std::make_unique<GlimboProcessor>();
    processor->jobPool.addJob ([&started, &finished]
    {
        started = true;
        juce::Thread::sleep (slowStepMs);
        finished = true;
    });

    ASSERT_TRUE (waitUntil (started));
    processor.reset();

    // The destructor returned only once the job had ended on its own; the process lives.
    EXPECT_TRUE (finished.load());
}

TEST (ProcessorTeardown, ClosingWhileAFlacOfHoursOfSilenceLoadsReturnsSoon)
{
    // Twelve hours at 96 kHz: its frames of silence take 17 MB, less than the bytes a 40 s loop
    // may take, so counting them all as the reader opened it held the close for seconds.
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("hours.flac");
    const auto bytes = silentflac::silentFlac (12.0 * 3600.0, 96000);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    for (const int loadingMs : { 50, 100, 200 })
    {
        SCOPED_TRACE (loadingMs);
        auto processor = std::make_unique<GlimboProcessor>();
        processor->startFeedLoad ({ file });
        juce::Thread::sleep (loadingMs);

        const auto start = juce::Time::getMillisecondCounterHiRes();
        processor.reset();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, closeBoundMs);
    }
}
