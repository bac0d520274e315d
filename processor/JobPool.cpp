#include "processor/JobPool.h"

JobPool::JobPool() : juce::Thread ("Pool")
{
    startThread();
}

JobPool::~JobPool()
{
    stopAndWait();
}

void JobPool::addJob (std::function<void()> job)
{
    if (job == nullptr || threadShouldExit())
        return;

    {
        const juce::ScopedLock sl (lock);
        waiting.push_back (std::move (job));
    }

    notify();
}

int JobPool::getNumJobs() const
{
    const juce::ScopedLock sl (lock);
    return (int) waiting.size() + (running ? 1 : 0);
}

void JobPool::stopAndWait()
{
    signalThreadShouldExit();

    // Dropped outside the lock: a job's captures may take a while to destroy.
    std::deque<std::function<void()>> dropped;
    {
        const juce::ScopedLock sl (lock);
        dropped.swap (waiting);
    }

    // No time limit: the running job returns at its next look at the stop request, and the
    // thread is then joined rather than killed.
    stopThread (-1);
}

void JobPool::run()
{
    while (! threadShouldExit())
    {
        std::function<void()> job;
        {
            const juce::ScopedLock sl (lock);
            if (! waiting.empty())
            {
                job = std::move (waiting.front());
                waiting.pop_front();
                running = true;
            }
        }

        if (job == nullptr)
        {
            // addJob notifies after queueing, so a job added since the look above ends the wait.
            wait (-1);
            continue;
        }

        job();
        job = nullptr;

        const juce::ScopedLock sl (lock);
        running = false;
    }
}
