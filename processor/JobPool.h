#pragma once

#include <juce_core/juce_core.h>
#include <deque>
#include <functional>

/** The processor's background thread ("Pool"): runs jobs one at a time, in the order added.

    It is never killed. `stopAndWait` drops the jobs not yet started, asks the running one to
    stop (a job looks with juce::Thread::currentThreadShouldExit, see stopRequested) and waits
    for it to return, however long it takes: a thread killed by force on Linux unwinds through
    code that cannot be unwound and takes the host down with it.

    addJob, getNumJobs and stopAndWait: message thread (any thread but the pool's own). */
class JobPool final : private juce::Thread
{
public:
    JobPool();
    ~JobPool() override;

    /** Queues a job; it runs after those added before it. Ignored once stopAndWait has run. */
    void addJob (std::function<void()> job);

    /** Jobs waiting and running. */
    int getNumJobs() const;

    /** Drops the waiting jobs, asks the running one to stop and waits for it to end. The pool
        takes no jobs afterwards. */
    void stopAndWait();

private:
    void run() override;

    /** Guards waiting and running. */
    juce::CriticalSection lock;
    std::deque<std::function<void()>> waiting;
    bool running = false;

    JUCE_DECLARE_NON_COPYABLE (JobPool)
};
