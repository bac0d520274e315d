#include "processor/GlimboProcessor.h"

// Stand-ins until the loop library exists.

void GlimboProcessor::startFeedLoad (const juce::Array<juce::File>&)
{
}

int GlimboProcessor::feedLoopCount()
{
    const juce::ScopedLock lock (feedLock);
    return currentLoopSet != nullptr ? (int) currentLoopSet->loops.size() : 0;
}

juce::String GlimboProcessor::feedLoopName (int index)
{
    const juce::ScopedLock lock (feedLock);
    if (currentLoopSet == nullptr || index < 0 || index >= (int) currentLoopSet->loops.size())
        return {};
    return currentLoopSet->loops[(size_t) index]->name;
}

void GlimboProcessor::clearFeed()
{
    feedPlayer.set.exchange (nullptr);
    const juce::ScopedLock lock (feedLock);
    currentLoopSet.reset();
    feedFiles.clear();
}
