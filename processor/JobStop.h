#pragma once

#include <juce_core/juce_core.h>
#include <memory>

/** Pool thread: true once the processor is going away (its token has expired) or the pool asks
    the running job to stop. Background jobs look between files and between read chunks. */
inline bool stopRequested (const std::weak_ptr<int>& alive)
{
    if (alive.expired())
        return true;
    if (auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob())
        return job->shouldExit();
    return false;
}
