/*
 * Checks that stopping a JobPool asks its running job to stop through stopRequested, drops the
 * waiting jobs without running them, returns only once the running job has returned, and then
 * refuses new jobs.
 */
#include "processor/JobPool.h"
#include "processor/JobStop.h"
#include "tests/support/WaitUntil.h"
#include <gtest/gtest.h>
#include <atomic>
#include <memory>

using testSupport::waitUntil;

TEST (JobPool, StoppingAsksTheRunningJobToStopDropsTheWaitingOnesAndJoins)
{
    JobPool pool;
    // The token stays alive for the whole test, so stopRequested can turn true only because the
    // pool is stopping.
    const auto token = std::make_shared<int> (0);
    const std::weak_ptr<int> alive = token;

    std::atomic<bool> started { false }, sawStop { false }, returned { false }, laterRan { false };

    // The owner is still alive: only the pool's own request can end this job.
    pool.addJob ([&]
    {
        started = true;
        while (! stopRequested (alive))
            juce::Thread::sleep (1);
        sawStop = true;
        juce::Thread::sleep (50);
        returned = true;
    });
    pool.addJob ([&] { laterRan = true; });

    ASSERT_TRUE (waitUntil (started));
    // Both jobs count here: the running one and the one still waiting behind it.
    EXPECT_EQ (pool.getNumJobs(), 2);

    pool.stopAndWait();

    EXPECT_TRUE (sawStop.load());
    EXPECT_TRUE (returned.load()) << "stopping returned before the running job had ended";
    EXPECT_FALSE (laterRan.load());
    EXPECT_EQ (pool.getNumJobs(), 0);

    pool.addJob ([&] { laterRan = true; });
    EXPECT_EQ (pool.getNumJobs(), 0) << "a stopped pool takes no jobs";
}
