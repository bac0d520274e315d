#include "files/AtomicFileWriter.h"
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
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
int createExclusive (const juce::File& file)
{
    return ::open (file.getFullPathName().toRawUTF8(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}
} // namespace

AtomicFileWriter::AtomicFileWriter (const juce::File& targetFile) : target (targetFile)
{
    auto descriptor = -1;

    // A name nobody else uses: O_EXCL refuses anything already there, a link included.
    for (int attempt = 0; attempt < 8 && descriptor < 0; ++attempt)
    {
        temporary = target.getSiblingFile ("." + target.getFileName() + "."
                                           + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())
                                           + ".part");
        descriptor = createExclusive (temporary);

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

bool AtomicFileWriter::commit()
{
    if (committed || temporary == juce::File() || ! stream->finish())
        return false;

    // rename() replaces whatever is at the target's name, a link included, and never follows it.
    if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return false;

    committed = true;
    return true;
}

bool replaceFileContents (const juce::File& target, const void* data, size_t size)
{
    AtomicFileWriter writer (target);
    return writer.isOpen() && writer.getStream().write (data, size) && writer.commit();
}

} // namespace glb
