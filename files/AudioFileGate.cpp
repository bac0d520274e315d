#include "files/AudioFileGate.h"
#include "files/OggFrameCount.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace glb
{
namespace
{
using int64 = juce::int64;
using uint64 = juce::uint64;

constexpr size_t copyChunkBytes = 1 << 20;
constexpr int readChunkFrames = 32768;

/** The first bytes of every file the gate takes: the container's tag and, for WAV and AIFF,
    the form's. */
constexpr size_t signatureBytes = 12;

/** True when the file's first bytes are those of a WAV, AIFF, FLAC or Ogg file. */
bool hasAudioSignature (const char* p, size_t size)
{
    const auto is = [p, size] (size_t offset, const char* tag)
    {
        return size >= offset + 4 && std::memcmp (p + offset, tag, 4) == 0;
    };

    return ((is (0, "RIFF") || is (0, "RF64")) && is (8, "WAVE"))
        || (is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC")))
        || is (0, "fLaC") || is (0, "OggS");
}

//==============================================================================
/** The whole file in memory, or nothing when it is not a regular file, is larger than
    largestAudioFileBytes (also when it grows past that while it is read), cannot be read, or
    the caller asks to stop. */
std::optional<juce::MemoryBlock> copyRegularFile (const juce::File& file, const StopCheck& shouldStop)
{
    juce::MemoryBlock block;

   #if JUCE_WINDOWS
    if (! file.existsAsFile() || file.getSize() > largestAudioFileBytes)
        return std::nullopt;

    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return std::nullopt;

    for (;;)
    {
        if (shouldStop && shouldStop())
            return std::nullopt;

        const auto before = block.getSize();
        if (before > (size_t) largestAudioFileBytes)
            return std::nullopt;

        block.setSize (before + copyChunkBytes);
        const auto got = in.read (static_cast<char*> (block.getData()) + before, (int) copyChunkBytes);
        block.setSize (before + (size_t) juce::jmax (0, got));
        if (got <= 0)
            break;
    }
   #else
    // Non-blocking, so a FIFO or a device cannot hold the open; the type is then taken from the
    // descriptor itself, so the file cannot be swapped for something else between look and open.
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;

    struct Closer
    {
        int fd;
        ~Closer() { ::close (fd); }
    } closer { fd };

    struct stat info;
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size < 0
        || info.st_size > largestAudioFileBytes)
        return std::nullopt;

    size_t filled = 0;

    // Reads up to `wanted` more bytes into the block; 0 at the end of the file, -1 on an error.
    const auto readMore = [&] (size_t wanted) -> ssize_t
    {
        for (;;)
        {
            const auto got = ::read (fd, static_cast<char*> (block.getData()) + filled, wanted);
            if (got >= 0 || errno != EINTR)
                return got;
        }
    };

    // The header first: a file that is none of the four kinds (an MP3, a sparse file of zeros
    // named ".wav") is refused before its body is copied.
    block.setSize (signatureBytes);
    while (filled < signatureBytes)
    {
        const auto got = readMore (signatureBytes - filled);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        filled += (size_t) got;
    }

    if (! hasAudioSignature (static_cast<const char*> (block.getData()), filled))
        return std::nullopt;

    // One byte more than the file's size, so a file that grows meanwhile is noticed.
    block.setSize (std::max ((size_t) info.st_size + 1, filled + 1));

    for (;;)
    {
        if (shouldStop && shouldStop())
            return std::nullopt;

        if (filled == block.getSize())
        {
            if (filled > (size_t) largestAudioFileBytes)
                return std::nullopt;
            block.setSize (std::min (filled * 2, (size_t) largestAudioFileBytes + 1));
        }

        const auto got = readMore (std::min (copyChunkBytes, block.getSize() - filled));
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        filled += (size_t) got;
    }

    if (filled > (size_t) largestAudioFileBytes)
        return std::nullopt;
    block.setSize (filled);
   #endif

    return block;
}

std::unique_ptr<juce::AudioFormat> formatFor (AudioFileKind kind)
{
    switch (kind)
    {
        case AudioFileKind::wav:  return std::make_unique<juce::WavAudioFormat>();
        case AudioFileKind::aiff: return std::make_unique<juce::AiffAudioFormat>();
       #if JUCE_USE_FLAC
        case AudioFileKind::flac: return std::make_unique<juce::FlacAudioFormat>();
       #endif
       #if JUCE_USE_OGGVORBIS
        case AudioFileKind::ogg:  return std::make_unique<juce::OggVorbisAudioFormat>();
       #endif
        default: break;
    }
    return nullptr;
}
} // namespace

//==============================================================================
AudioFileGate::~AudioFileGate() = default;

std::unique_ptr<AudioFileGate> AudioFileGate::open (const juce::File& file, double secondsNeeded,
                                                    const StopCheck& shouldStop)
{
    // A copy the machine has no memory for is a refusal, not the end of the pool thread.
    try
    {
        return openCopy (copyRegularFile (file, shouldStop), secondsNeeded, shouldStop);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

std::unique_ptr<AudioFileGate> AudioFileGate::openCopy (std::optional<juce::MemoryBlock> copy, double secondsNeeded,
                                                        const StopCheck& shouldStop)
{
    if (! copy.has_value())
        return nullptr;

    std::unique_ptr<AudioFileGate> gate (new AudioFileGate());
    gate->bytes = std::move (*copy);

    const auto layout = checkAudioFileLayout (gate->bytes, secondsNeeded);
    if (! layout.has_value())
        return nullptr;

    const auto format = formatFor (layout->kind);
    if (format == nullptr)
        return nullptr;

    gate->reader.reset (format->createReaderFor (new juce::MemoryInputStream (gate->bytes, false), true));
    auto* reader = gate->reader.get();
    if (reader == nullptr)
        return nullptr;

    const auto rate = reader->sampleRate;
    if (! (rate >= lowestAudioFileRate && rate <= highestAudioFileRate)
        || reader->numChannels < 1 || reader->numChannels > mostAudioChannels
        || reader->bitsPerSample > 32 || reader->lengthInSamples < 0)
        return nullptr;

    auto present = reader->lengthInSamples;

    switch (layout->kind)
    {
        case AudioFileKind::wav:
        case AudioFileKind::aiff:
            present = std::min (present, layout->dataBytes / layout->bytesPerFrame);
            break;

        case AudioFileKind::flac:
        {
            // The count of the decode pass against the header's word: fewer frames than the
            // header promised, within what the caller needs, means a damaged or cut file.
            const auto needed = (uint64) std::ceil (secondsNeeded * rate);
            if (layout->declaredFrames > 0 && (uint64) present < std::min (layout->declaredFrames, needed))
                return nullptr;
            if (layout->declaredFrames > 0)
                present = std::min (present, (int64) layout->declaredFrames);
            break;
        }

        case AudioFileKind::ogg:
        {
            // The reader's length is the last page's granule position, a claim: the frames that
            // decode must cover it, as far as the caller will read.
            const auto wanted = std::min (present, (int64) std::ceil (secondsNeeded * rate));
            if (countDecodedOggFrames (gate->bytes.getData(), gate->bytes.getSize(), wanted, shouldStop) < wanted)
                return nullptr;
            break;
        }
    }

    gate->framesPresent = present;
    return gate;
}

bool AudioFileGate::readChecked (juce::AudioBuffer<float>& dest, int destStart, int64 fileStart, int count) const
{
    if (count < 0 || fileStart < 0 || destStart < 0 || dest.getNumChannels() < 2
        || destStart + count > dest.getNumSamples() || fileStart + count > framesPresent)
        return false;

    if (count == 0)
        return true;

    if (! reader->read (&dest, destStart, count, fileStart, true, true))
        return false;

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto* samples = dest.getReadPointer (channel, destStart);
        for (int i = 0; i < count; ++i)
            if (! (std::abs (samples[i]) <= largestAudioSample))   // false for NaN too
                return false;
    }

    return true;
}

bool AudioFileGate::readAll (juce::AudioBuffer<float>& dest, int count, const StopCheck& shouldStop) const
{
    for (int start = 0; start < count; start += readChunkFrames)
    {
        if (shouldStop && shouldStop())
            return false;

        if (! readChecked (dest, start, start, std::min (readChunkFrames, count - start)))
            return false;
    }

    return true;
}
} // namespace glb
