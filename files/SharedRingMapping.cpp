#include "files/SharedRingMapping.h"
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<SharedRingMapping> SharedRingMapping::open (const juce::File& file, juce::int64 expectedSize)
{
    // O_NOFOLLOW: a link at the name fails the open, so what it points at is never mapped. The
    // type and size are then read from the descriptor itself, which cannot be swapped.
    const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);

    if (descriptor < 0)
        return nullptr;

    struct stat info {};
    void* address = MAP_FAILED;

    if (::fstat (descriptor, &info) == 0 && S_ISREG (info.st_mode) && (juce::int64) info.st_size == expectedSize)
        address = ::mmap (nullptr, (size_t) expectedSize, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);

    // The mapping keeps the file; the descriptor is not needed beyond this.
    ::close (descriptor);

    if (address == MAP_FAILED)
        return nullptr;

    return std::unique_ptr<SharedRingMapping> (new SharedRingMapping (address, (size_t) expectedSize));
}

SharedRingMapping::~SharedRingMapping()
{
    ::munmap (address, size);
}
