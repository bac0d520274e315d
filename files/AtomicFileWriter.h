#pragma once

#include <juce_core/juce_core.h>
#include <memory>

namespace glb
{

/** True when the process's file-size limit (ulimit -f) lets a file grow to `bytes`. A write past
    the limit raises SIGXFSZ, which ends the host, so every large write asks first. */
bool fileSizeLimitAllows (juce::int64 bytes) noexcept;

/** Writes a file without ever writing through whatever stands at its place.

    The bytes go into a new hidden file beside the target, created exclusively and never through
    a link (O_CREAT | O_EXCL | O_NOFOLLOW). Only commit() renames it over the target, once every
    byte is written and synced, so a link, a dangling link or an old file at the target is
    replaced, never followed, and a failed write leaves the old file as it was. Writes that would
    take the file past the process's file-size limit fail instead of raising SIGXFSZ.

    Destroying the writer without a successful commit() removes the hidden file. */
class AtomicFileWriter
{
public:
    explicit AtomicFileWriter (const juce::File& target);
    ~AtomicFileWriter();

    /** False when the hidden file could not be created; the stream then refuses every write. */
    bool isOpen() const noexcept;

    /** Where the bytes go. Seeking is allowed (a WAV writer rewrites its header at the end). */
    juce::OutputStream& getStream() noexcept;

    /** Flushes, syncs and renames the hidden file over the target. False, leaving the target
        untouched, when the file never opened, any write failed or the rename failed. */
    bool commit();

    const juce::File& getTarget() const noexcept { return target; }

private:
    class DescriptorStream;

    juce::File target;
    juce::File temporary;
    std::unique_ptr<DescriptorStream> stream;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (AtomicFileWriter)
};

/** Writes `size` bytes to `target` through an AtomicFileWriter. */
bool replaceFileContents (const juce::File& target, const void* data, size_t size);

} // namespace glb
