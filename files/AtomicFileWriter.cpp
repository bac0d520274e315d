#include "files/AtomicFileWriter.h"
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace glb
{

bool fileSizeLimitAllows (juce::int64 bytes) noexcept
{
    if (bytes < 0)
        return false;

    rlimit limit {};

    if (::getrlimit (RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return true;

    return (rlim_t) bytes <= limit.rlim_cur;
}

/** An unbuffered-to-the-caller stream on a descriptor, with a small buffer of its own. Any failed
    write makes every later one fail too, so commit() can tell. */
class AtomicFileWriter::DescriptorStream final : public juce::OutputStream
{
public:
    explicit DescriptorStream (int fileDescriptor) : descriptor (fileDescriptor)
    {
        buffer.reserve (bufferBytes);
    }

    ~DescriptorStream() override { closeDescriptor(); }

    bool write (const void* data, size_t numBytes) override
    {
        if (! healthy())
            return false;

        if (! fileSizeLimitAllows (position + (juce::int64) numBytes))
        {
            failed = true;
            return false;
        }

        const auto* bytes = static_cast<const char*> (data);

        if (buffer.size() + numBytes > bufferBytes)
        {
            if (! drain())
                return false;

            if (numBytes > bufferBytes)
            {
                if (! writeAll (bytes, numBytes))
                    return false;

                position += (juce::int64) numBytes;
                return true;
            }
        }

        buffer.insert (buffer.end(), bytes, bytes + numBytes);
        position += (juce::int64) numBytes;
        return true;
    }

    void flush() override { drain(); }

    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        if (! drain() || newPosition < 0 || ::lseek (descriptor, (off_t) newPosition, SEEK_SET) < 0)
        {
            failed = true;
            return false;
        }

        position = newPosition;
        return true;
    }

    /** Gives the file the owner (where the process may: otherwise at least the group, where it
        may) and then the mode of `old`; a mode that cannot be set fails the write, so that a
        replacement is never more open than what it replaces. */
    void takeOwnerAndModeOf (const struct stat& old)
    {
        if (! healthy())
            return;

        if (::fchown (descriptor, old.st_uid, old.st_gid) != 0 && errno == EPERM)
            (void) ::fchown (descriptor, (uid_t) -1, old.st_gid);

        if (::fchmod (descriptor, old.st_mode & 07777) != 0)
            failed = true;
    }

    /** Drains, syncs and closes; true only when every byte reached the file. */
    bool finish()
    {
        const auto drained = drain();
        const auto synced = healthy() && ::fsync (descriptor) == 0;
        return closeDescriptor() && drained && synced && ! failed;
    }

    bool healthy() const noexcept { return descriptor >= 0 && ! failed; }

private:
    static constexpr size_t bufferBytes = 65536;

    bool drain()
    {
        if (! healthy())
            return false;

        const auto ok = writeAll (buffer.data(), buffer.size());
        buffer.clear();
        return ok;
    }

    bool writeAll (const char* bytes, size_t numBytes)
    {
        while (numBytes > 0)
        {
            const auto written = ::write (descriptor, bytes, numBytes);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
            {
                failed = true;
                return false;
            }

            bytes += written;
            numBytes -= (size_t) written;
        }

        return true;
    }

    bool closeDescriptor()
    {
        if (descriptor < 0)
            return false;

        const auto closed = ::close (descriptor) == 0;
        descriptor = -1;
        return closed;
    }

    int descriptor;
    bool failed = false;
    juce::int64 position = 0;
    std::vector<char> buffer;
};

namespace
{
constexpr mode_t newFileMode = 0644;
constexpr size_t randomNameBytes = 8;
constexpr int nameAttempts = 8;

/** 64 bits from the kernel's generator, as hex: nothing about one name tells the next. Empty
    when the generator fails. */
juce::String randomNamePart()
{
    uint8_t bytes[randomNameBytes];
    size_t filled = 0;

    while (filled < sizeof (bytes))
    {
        const auto got = ::getrandom (bytes + filled, sizeof (bytes) - filled, 0);

        if (got < 0 && errno == EINTR)
            continue;

        if (got <= 0)
            return {};

        filled += (size_t) got;
    }

    return juce::String::toHexString (bytes, (int) sizeof (bytes), 0);
}

/** The target as it stands, when it is a regular file (not a link, not gone). */
bool regularFileAt (const juce::File& file, struct stat& info)
{
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

int createExclusive (const juce::File& file, mode_t mode)
{
    return ::open (file.getFullPathName().toRawUTF8(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

/** Puts `from` at `to` unless something is there; errno EEXIST when something is. Filesystems
    without RENAME_NOREPLACE get a hard link, which never replaces either, and an unlink. */
bool placeWithoutReplacing (const juce::File& from, const juce::File& to)
{
    const auto* source = from.getFullPathName().toRawUTF8();
    const auto* destination = to.getFullPathName().toRawUTF8();

    if (::renameat2 (AT_FDCWD, source, AT_FDCWD, destination, RENAME_NOREPLACE) == 0)
        return true;

    if (errno != EINVAL && errno != ENOSYS)
        return false;

    if (::link (source, destination) != 0)
        return false;

    ::unlink (source);
    return true;
}
} // namespace

AtomicFileWriter::AtomicFileWriter (const juce::File& targetFile) : target (targetFile)
{
    // Until the commit sets the old file's exact mode, the new one is no more open than it.
    struct stat old;
    const auto mode = regularFileAt (target, old) ? (mode_t) (old.st_mode & newFileMode) : newFileMode;
    auto descriptor = -1;

    // A name nobody else uses: O_EXCL refuses anything already there, a link included, and a
    // random name cannot be taken ahead of us.
    for (int attempt = 0; attempt < nameAttempts && descriptor < 0; ++attempt)
    {
        const auto random = randomNamePart();
        if (random.isEmpty())
            break;

        temporary = target.getSiblingFile ("." + target.getFileName() + "." + random + ".part");
        descriptor = createExclusive (temporary, mode);

        if (descriptor < 0 && errno != EEXIST)
            break;
    }

    if (descriptor < 0)
        temporary = juce::File();

    stream = std::make_unique<DescriptorStream> (descriptor);
}

AtomicFileWriter::~AtomicFileWriter()
{
    stream.reset();

    if (! committed && temporary != juce::File())
        ::unlink (temporary.getFullPathName().toRawUTF8());
}

bool AtomicFileWriter::isOpen() const noexcept { return stream->healthy(); }

juce::OutputStream& AtomicFileWriter::getStream() noexcept { return *stream; }

bool AtomicFileWriter::finishWriting (bool takeOverTheTargetsMode)
{
    if (committed || temporary == juce::File())
        return false;

    if (struct stat old; takeOverTheTargetsMode && regularFileAt (target, old))
        stream->takeOwnerAndModeOf (old);

    return stream->finish();
}

bool AtomicFileWriter::commit()
{
    if (! finishWriting (true))
        return false;

    // rename() replaces whatever is at the target's name, a link included, and never follows it.
    if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return false;

    committed = true;
    return true;
}

juce::File AtomicFileWriter::commitAsNew (const NameSequence& names)
{
    if (! names || ! finishWriting (false))
        return {};

    for (int index = 0;; ++index)
    {
        const auto name = names (index);

        if (name == juce::File())
            return {};

        if (placeWithoutReplacing (temporary, name))
        {
            committed = true;
            return name;
        }

        if (errno != EEXIST)
            return {};
    }
}

bool replaceFileContents (const juce::File& target, const void* data, size_t size)
{
    AtomicFileWriter writer (target);
    return writer.isOpen() && writer.getStream().write (data, size) && writer.commit();
}

} // namespace glb
