#pragma once

#include <juce_core/juce_core.h>
#include <atomic>

namespace testSupport
{
/** Waits, without a message loop, until another thread raises the flag; false when it is not
    raised in time. */
inline bool waitUntil (const std::atomic<bool>& flag, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! flag.load())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}
} // namespace testSupport
