/*
 * Counts the frames an in-memory Ogg Vorbis stream really decodes to, using libvorbisfile's
 * callback interface. MemorySource is a read cursor over the caller's bytes, which the read, seek
 * and tell callbacks share. countDecodedOggFrames opens the stream on them and pulls float pieces
 * until it has enough frames, stop is asked, or the decoder gives nothing more.
 */
#include "files/OggFrameCount.h"
#include <algorithm>
#include <cstring>
#include <vorbis/vorbisfile.h>

namespace glb
{
namespace
{
struct MemorySource
{
    const char* data;
    size_t size;
    size_t position = 0;
};

size_t readFromMemory (void* destination, size_t size, size_t count, void* source)
{
    auto& s = *static_cast<MemorySource*> (source);

    if (size == 0)
        return 0;

    // Only whole items are copied: with size 4 and 10 bytes left, 2 items (8 bytes) are copied and
    // the last 2 bytes wait.
    const auto items = std::min (count, (s.size - s.position) / size);
    std::memcpy (destination, s.data + s.position, items * size);
    s.position += items * size;
    return items;
}

int seekInMemory (void* source, ogg_int64_t offset, int whence)
{
    auto& s = *static_cast<MemorySource*> (source);
    const auto base = whence == SEEK_CUR ? (ogg_int64_t) s.position
                    : whence == SEEK_END ? (ogg_int64_t) s.size
                                         : (ogg_int64_t) 0;

    // Written as offset > size - base so that base + offset cannot overflow; a target past the end
    // or before the start leaves the position unchanged.
    if (offset > (ogg_int64_t) s.size - base || base + offset < 0)
        return -1;

    s.position = (size_t) (base + offset);
    return 0;
}

long tellInMemory (void* source)
{
    return (long) static_cast<MemorySource*> (source)->position;
}
} // namespace

juce::int64 countDecodedOggFrames (const void* data, size_t size, juce::int64 enough,
                                   const std::function<bool()>& shouldStop)
{
    MemorySource source { static_cast<const char*> (data), size };
    // No close callback is given, because the bytes belong to the caller.
    const ov_callbacks callbacks { &readFromMemory, &seekInMemory, nullptr, &tellInMemory };

    OggVorbis_File file;

    if (ov_open_callbacks (&source, &file, nullptr, 0, callbacks) != 0)
        return -1;

    constexpr int framesPerRead = 4096;
    juce::int64 counted = 0;
    int section = 0;

    while (counted < enough)
    {
        // A cancelled load must not wait for a long stream to decode.
        if (shouldStop && shouldStop())
        {
            counted = -1;
            break;
        }

        float** channels = nullptr;
        // The request never passes `enough`: with enough 5000 and 4096 counted, only 904 frames
        // are asked for.
        const auto got = ov_read_float (&file, &channels, (int) std::min<juce::int64> (framesPerRead, enough - counted), &section);

        // Zero is the stream's end and a negative result a hole or damaged data; either way the
        // frames counted so far are returned.
        if (got <= 0)
            break;

        counted += got;
    }

    ov_clear (&file);
    return counted;
}
} // namespace glb
