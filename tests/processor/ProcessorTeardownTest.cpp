#include "processor/GlimboProcessor.h"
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
