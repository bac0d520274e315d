#include "engine/SharedRing.h"
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace
{
constexpr char slotMagic[4] = { 'S', 'M', 'L', 'P' };
constexpr int zeroBlockBytes = 65536;
constexpr int streamBufferBytes = 16384;

/** Two engines of this process may prepare at once; only one of them may build the file. */
std::mutex openLock;

bool hasRingSize (const juce::File& file)
{
    return file.existsAsFile() && file.getSize() == SharedRing::fileSize;
}

/** Builds a zeroed file of the ring's size beside `target` and renames it into place. The file
    that was there (of the wrong size) is never truncated: a process that still maps it keeps its
    pages, where a truncation would kill it with a bus error. */
bool replaceWithBlankRing (const juce::File& target)
{
    juce::TemporaryFile blank (target, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (blank.getFile(), (size_t) streamBufferBytes);

        if (out.failedToOpen())
            return false;

        const juce::HeapBlock<char> zeros ((size_t) zeroBlockBytes, true);

        for (juce::int64 done = 0; done < SharedRing::fileSize; done += zeroBlockBytes)
            if (! out.write (zeros, (size_t) juce::jmin ((juce::int64) zeroBlockBytes, SharedRing::fileSize - done)))
                return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    if (! hasRingSize (blank.getFile()))
        return false;

    // rename() replaces the old name in one step; there is no moment without a file.
    return std::rename (blank.getFile().getFullPathName().toRawUTF8(),
                        target.getFullPathName().toRawUTF8()) == 0;
}

void initialiseForeignSlots (void* base)
{
    for (int slot = 0; slot < SharedRing::slotCount; ++slot)
    {
        auto& head = SharedRing::header (base, slot);

        if (std::memcmp (head.magic, slotMagic, sizeof (slotMagic)) == 0)
            continue;

        __atomic_exchange_n (&head.framesWritten, (uint64_t) 0, __ATOMIC_SEQ_CST);
        __atomic_exchange_n (&head.lastWriteMs, (uint64_t) 0, __ATOMIC_SEQ_CST);
        head.version = SharedRing::version;
        std::memcpy (head.magic, slotMagic, sizeof (slotMagic));
    }
}
} // namespace

juce::File sharedRingFolder()
{
    // The application-data folder hangs off the home folder; without a usable home it would
    // resolve to a folder at the root of the file system.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();

    if (home.isEmpty() || ! juce::File::isAbsolutePath (home))
        return {};

    const auto applicationData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    if (applicationData.getFullPathName().isEmpty())
        return {};

    return applicationData.getChildFile ("Trolvik").getChildFile ("Plomsan");
}

bool openSharedRing (std::unique_ptr<juce::MemoryMappedFile>& ringFile)
{
    if (ringFile != nullptr)
        return true;

    const std::lock_guard<std::mutex> lock (openLock);

    const auto folder = sharedRingFolder();

    if (folder == juce::File())
        return false;

    folder.createDirectory();
    const auto file = folder.getChildFile (SharedRing::fileName);

    if (! hasRingSize (file) && ! replaceWithBlankRing (file))
        return false;

    auto mapped = std::make_unique<juce::MemoryMappedFile> (file, juce::MemoryMappedFile::readWrite, false);

    if (mapped->getData() == nullptr || (juce::int64) mapped->getSize() < SharedRing::fileSize)
        return false;

    initialiseForeignSlots (mapped->getData());
    ringFile = std::move (mapped);
    return true;
}

void touchSharedRingSlot (juce::MemoryMappedFile& ringFile, int slot) noexcept
{
    if (ringFile.getData() == nullptr || slot < 0 || slot >= SharedRing::slotCount
        || (juce::int64) ringFile.getSize() < SharedRing::fileSize)
        return;

    const auto pageSize = juce::jmax ((juce::int64) sysconf (_SC_PAGESIZE), (juce::int64) 4096);
    auto* const base = static_cast<char*> (ringFile.getData());
    const auto begin = slot * SharedRing::slotSize;
    const auto end = begin + SharedRing::slotSize;

    // An atomic add of zero makes each page present and writable without changing a byte, even
    // while another process writes into the same slot.
    for (auto offset = begin; offset < end; offset = (offset / pageSize + 1) * pageSize)
        __atomic_fetch_add (reinterpret_cast<uint32_t*> (base + offset), 0u, __ATOMIC_RELAXED);
}
