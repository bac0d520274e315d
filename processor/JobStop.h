#pragma once

#include <juce_core/juce_core.h>
#include <memory>

/** Pool thread: true once the processor is going away (its token has expired) or the job pool
    asks the running job to stop. Background jobs look between every bounded step: between
    files, copied and read chunks, decoded pieces and before an analysis. */
inline bool stopRequested (const std::weak_ptr<int>& alive)
{
    return alive.expired() || juce::Thread::currentThreadShouldExit();
}
