#include "engine/SharedRing.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace
{
constexpr char slotMagic[4] = { 'S', 'M', 'L', 'P' };
constexpr int zeroBlockBytes = 65536;
constexpr int streamBufferBytes = 16384;

/** Two engines of this process may prepare at once; only one of them may build the file. */
std::mutex openLock;

/** Every process that opens the ring takes this file's lock before it looks at the ring, so a
    ring is built once and never renamed away under a process that has just mapped it. */
constexpr const char* lockFileName = "plomsan.ring.lock";

/** The hidden file a ring is built in before it is renamed into place. A file of this pattern
    that is there while we hold the lock was left by a process that died building it. */
constexpr const char* buildFilePrefix = ".plomsan_temp";
constexpr const char* buildFilePattern = ".plomsan_temp*.ring";

// flock is held for as long as it takes another process to zero 30 MB; beyond this something
// is wrong with it and the ring stays off until the next prepare.
constexpr int lockWaitMs = 10000;
constexpr int lockPollMs = 5;

constexpr int folderAttempts = 8;

/** An exclusive flock on the folder's lock file, released (with the descriptor) on destruction;
    the system drops it too when the holder dies. */
class FolderLock
{
public:
    explicit FolderLock (const juce::File& folder)
    {
        const auto path = folder.getChildFile (lockFileName).getFullPathName();
        descriptor = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);

        if (descriptor < 0)
            return;

        for (int waited = 0;; waited += lockPollMs)
        {
            if (::flock (descriptor, LOCK_EX | LOCK_NB) == 0)
            {
                held = true;
                return;
            }

            if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= lockWaitMs)
                return;

            juce::Thread::sleep (lockPollMs);
        }
    }

    ~FolderLock()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }

    bool isHeld() const noexcept { return held; }

private:
    int descriptor = -1;
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE (FolderLock)
};

/** Called with the lock held: no other process is building a ring now, so every build file in
    the folder is a leftover of one that was killed (30 MB each, never cleaned otherwise). */
void removeAbandonedBuildFiles (const juce::File& folder)
{
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, buildFilePattern, juce::File::findFiles))
        if (entry.getFile().getFileName().startsWith (buildFilePrefix))
            entry.getFile().deleteFile();
}

bool hasRingSize (const juce::File& file)
{
    return file.existsAsFile() && file.getSize() == SharedRing::fileSize;
}

/** Builds a zeroed file of the ring's size beside `target` and renames it into place. The file
    that was there (of the wrong size) is never truncated: a process that still maps it keeps its
    pages, where a truncation would kill it with a bus error. */
bool replaceWithBlankRing (const juce::File& target)
{
    const auto buildFile = target.getSiblingFile (buildFilePrefix + juce::String ((int) ::getpid()) + ".ring");
    juce::TemporaryFile blank (target, buildFile);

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

    // createDirectory gives up when another process makes one of the parents at the same
    // moment; each further try gets past that level. A failure shows when the lock is taken.
    for (int attempt = 0; attempt < folderAttempts && ! folder.isDirectory(); ++attempt)
        folder.createDirectory();

    // Held until the ring is mapped: another process then either finds the finished ring or
    // waits, and can never rename a second one over the file we map.
    const FolderLock folderLock (folder);

    if (! folderLock.isHeld())
        return false;

    removeAbandonedBuildFiles (folder);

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
