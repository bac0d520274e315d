#pragma once

#include <juce_core/juce_core.h>
#include <memory>

/** A read-write, shared mapping of the whole ring file. It is opened only when the name is a
    regular file of exactly `expectedSize` bytes, never through a link: a link in the
    ring's place, live or dangling, is left as it is. Unmapped when destroyed; the file stays. */
class SharedRingMapping
{
public:
    /** Null when `file` is not such a file or cannot be mapped. */
    static std::unique_ptr<SharedRingMapping> open (const juce::File& file, juce::int64 expectedSize);

    ~SharedRingMapping();

    void* getData() const noexcept { return address; }
    size_t getSize() const noexcept { return size; }

private:
    SharedRingMapping (void* mappedAddress, size_t mappedSize) noexcept : address (mappedAddress), size (mappedSize) {}

    void* address;
    size_t size;

    JUCE_DECLARE_NON_COPYABLE (SharedRingMapping)
};
