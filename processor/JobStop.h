#pragma once

#include <juce_core/juce_core.h>
#include <memory>

/** Pool thread: true once the processor is going away (its token has expired) or the job pool
    asks the running job to stop. Background jobs look between their steps: between files,
    before each copied chunk of a file (1 MB) and each read chunk of its audio, between decoded
    pieces of an Ogg stream and before an analysis. A few steps run to their end once begun:
    the walk of a file's layout, JUCE's opening of a reader (for FLAC a decode of the part of
    the file kept, which holds no more than the loop needs), one analysis of a loop. */
inline bool stopRequested (const std::weak_ptr<int>& alive)
{
    return alive.expired() || juce::Thread::currentThreadShouldExit();
}
