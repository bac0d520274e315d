#include "files/SharedRing.h"
#include "files/AtomicFileWriter.h"
#include "files/FolderListing.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr char slotMagic[4] = { 'S', 'M', 'L', 'P' };
constexpr int zeroBlockBytes = 65536;

/** Two engines of this process may prepare at once; only one of them may build the file. */
std::mutex openLock;

/** Every process that opens the ring takes this file's lock before it looks at the ring, so a
    ring is built once and never renamed away under a process that has just mapped it. */
constexpr const char* lockFileName = "plomsan.ring.lock";

/** Hidden files a ring was built in before it was renamed into place. One that is there while we
    hold the lock was left by a process that died building it. Older builds named them
    ".plomsan_temp…ring"; ours are the atomic writer's ".plomsan.ring.….part". */
struct BuildFileName
{
    std::string_view prefix, suffix;
};

constexpr BuildFileName buildFileNames[] = { { ".plomsan_temp", ".ring" }, { ".plomsan.ring.", ".part" } };

// How often a ring whose lock another process holds is tried again, off the host's thread.
constexpr int lockRetryMs = 10;

constexpr int folderAttempts = 8;

/** An exclusive flock on the folder's lock file, taken without waiting (held by another process,
    it is simply not held here), released with the descriptor on destruction; the system drops it
    too when the holder dies. */
class FolderLock
{
public:
    explicit FolderLock (const juce::File& folder)
    {
        const auto path = folder.getChildFile (lockFileName).getFullPathName();
        descriptor = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);

        if (descriptor < 0)
            return;

        int result = -1;

        do
            result = ::flock (descriptor, LOCK_EX | LOCK_NB);
        while (result != 0 && errno == EINTR);

        held = result == 0;
        heldElsewhere = result != 0 && errno == EWOULDBLOCK;
    }

    ~FolderLock()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }

    bool isHeld() const noexcept { return held; }
    bool isHeldElsewhere() const noexcept { return heldElsewhere; }

private:
    int descriptor = -1;
    bool held = false;
    bool heldElsewhere = false;

    JUCE_DECLARE_NON_COPYABLE (FolderLock)
};

/** Called with the lock held: no other process is building a ring now, so every build file in
    the folder is a leftover of one that was killed (30 MB each, never cleaned otherwise). The
    names are matched and removed as the bytes the folder holds, so one that is not UTF-8 goes
    too, without ever being decoded. */
void removeAbandonedBuildFiles (const juce::File& folder)
{
    const std::string folderPath (folder.getFullPathName().toRawUTF8());

    for (const auto& name : glb::listAllFileNames (folder))
    {
        const std::string_view bytes (name);

        for (const auto& [prefix, suffix] : buildFileNames)
            if (bytes.size() >= prefix.size() + suffix.size() && bytes.substr (0, prefix.size()) == prefix
                && bytes.substr (bytes.size() - suffix.size()) == suffix)
                ::unlink ((folderPath + "/" + name).c_str());
    }
}

/** What stands at the ring's name, looked at without following a link. */
enum class RingPlace { missing, ringSized, otherSize, notAFile };

RingPlace lookAt (const juce::File& file)
{
    struct stat info {};

    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return errno == ENOENT ? RingPlace::missing : RingPlace::notAFile;

    if (! S_ISREG (info.st_mode))
        return RingPlace::notAFile;

    return (juce::int64) info.st_size == SharedRing::fileSize ? RingPlace::ringSized : RingPlace::otherSize;
}

/** Builds a zeroed file of the ring's size beside `target` and renames it into place. The file
    that was there (of the wrong size) is never truncated: a process that still maps it keeps its
    pages, where a truncation would kill it with a bus error. Refused up front when the file-size
    limit would stop the file short (the write would otherwise end the process with SIGXFSZ). */
bool replaceWithBlankRing (const juce::File& target)
{
    if (! glb::fileSizeLimitAllows (SharedRing::fileSize))
        return false;

    glb::AtomicFileWriter blank (target);

    if (! blank.isOpen())
        return false;

    const juce::HeapBlock<char> zeros ((size_t) zeroBlockBytes, true);

    for (juce::int64 done = 0; done < SharedRing::fileSize; done += zeroBlockBytes)
        if (! blank.getStream().write (zeros, (size_t) juce::jmin ((juce::int64) zeroBlockBytes, SharedRing::fileSize - done)))
            return false;

    // The rename replaces the old name in one step; there is no moment without a file.
    return blank.commit();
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

SharedRingOpen tryOpenSharedRing (std::unique_ptr<SharedRingMapping>& ringFile)
{
    if (ringFile != nullptr)
        return SharedRingOpen::mapped;

    const std::lock_guard<std::mutex> lock (openLock);

    const auto folder = sharedRingFolder();

    if (folder == juce::File())
        return SharedRingOpen::failed;

    // createDirectory gives up when another process makes one of the parents at the same
    // moment; each further try gets past that level. A failure shows when the lock is taken.
    for (int attempt = 0; attempt < folderAttempts && ! folder.isDirectory(); ++attempt)
        folder.createDirectory();

    // Held until the ring is mapped: another process then either finds the finished ring or
    // tries again later, and can never rename a second one over the file we map.
    const FolderLock folderLock (folder);

    if (! folderLock.isHeld())
        return folderLock.isHeldElsewhere() ? SharedRingOpen::lockedElsewhere : SharedRingOpen::failed;

    removeAbandonedBuildFiles (folder);

    const auto file = folder.getChildFile (SharedRing::fileName);
    const auto place = lookAt (file);

    if (place == RingPlace::notAFile)
        return SharedRingOpen::failed;

    if (place != RingPlace::ringSized && ! replaceWithBlankRing (file))
        return SharedRingOpen::failed;

    auto mapped = SharedRingMapping::open (file, SharedRing::fileSize);

    if (mapped == nullptr)
        return SharedRingOpen::failed;

    initialiseForeignSlots (mapped->getData());
    ringFile = std::move (mapped);
    return SharedRingOpen::mapped;
}

bool openSharedRing (std::unique_ptr<SharedRingMapping>& ringFile)
{
    return tryOpenSharedRing (ringFile) == SharedRingOpen::mapped;
}

bool openSharedRingWhenFree (std::unique_ptr<SharedRingMapping>& ringFile, const std::function<bool()>& keepTrying)
{
    for (;;)
    {
        const auto result = tryOpenSharedRing (ringFile);

        if (result != SharedRingOpen::lockedElsewhere)
            return result == SharedRingOpen::mapped;

        if (! keepTrying())
            return false;

        juce::Thread::sleep (lockRetryMs);
    }
}

void touchSharedRingSlot (SharedRingMapping& ringFile, int slot) noexcept
{
    if (slot < 0 || slot >= SharedRing::slotCount || (juce::int64) ringFile.getSize() < SharedRing::fileSize)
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
