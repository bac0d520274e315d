#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <memory>

namespace glb
{

/** True when the process's file-size limit (ulimit -f) lets a file grow to `bytes`. A write past
    the limit raises SIGXFSZ, which ends the host, so every large write asks first. */
bool fileSizeLimitAllows (juce::int64 bytes) noexcept;

/** Names for a new file, tried in order (0, 1, 2, …) until one is free; an empty File ends them. */
using NameSequence = std::function<juce::File (int index)>;

/** Writes a file without ever writing through whatever stands at its place.

    The bytes go into a new hidden file beside the target, with a random name (getrandom), created
    exclusively and never through a link (O_CREAT | O_EXCL | O_NOFOLLOW). Only a commit puts it in
    place, once every byte is written and synced, so a failed write leaves the old file as it was.
    commit() renames it over the target: a link, a dangling link or an old file at the target is
    replaced, never followed, and a regular file it replaces passes on its mode and, where the
    process may set it, its owner. commitAsNew() never replaces anything. Writes that would take
    the file past the process's file-size limit fail instead of raising SIGXFSZ.

    Destroying the writer without a successful commit removes the hidden file. */
class AtomicFileWriter
{
public:
    /** The hidden file is made in the target's folder. */
    explicit AtomicFileWriter (const juce::File& target);
    ~AtomicFileWriter();

    /** False when the hidden file could not be created; the stream then refuses every write. */
    bool isOpen() const noexcept;

    /** Where the bytes go. Seeking is allowed (a WAV writer rewrites its header at the end). */
    juce::OutputStream& getStream() noexcept;

    /** Flushes, syncs and renames the hidden file over the target, which keeps the mode (and
        owner) of the regular file it replaces. False, leaving the target untouched, when the file
        never opened, any write failed or the rename failed. */
    bool commit();

    /** Flushes, syncs and places the hidden file as a new file at the first of `names` that
        nothing (not even a dangling link) occupies at that moment; the check and the placing are
        one step, so a file that appeared at a name meanwhile is kept. Returns the name taken, or
        an empty File (and places nothing) when the write failed or no name was free. */
    juce::File commitAsNew (const NameSequence& names);

    const juce::File& getTarget() const noexcept { return target; }

private:
    class DescriptorStream;

    bool finishWriting (bool takeOverTheTargetsMode);

    juce::File target;
    juce::File temporary;
    std::unique_ptr<DescriptorStream> stream;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (AtomicFileWriter)
};

/** Writes `size` bytes to `target` through an AtomicFileWriter. */
bool replaceFileContents (const juce::File& target, const void* data, size_t size);

} // namespace glb
