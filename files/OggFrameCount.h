#pragma once

#include <juce_core/juce_core.h>
#include <functional>

namespace glb
{
/** Decodes an Ogg Vorbis file held in memory and counts the frames that really come out, up to
    `enough` (decoding stops there). Decoding also stops at the first hole or damaged packet: a
    reader would fill the rest with silence. -1 when the stream cannot be opened at all, or
    when shouldStop (asked between decoded pieces of at most 4096 frames) says to stop.

    An Ogg file states its length only in the granule position of its last page, a number the
    decoder believes; this count is what the file holds. Any thread; touches no shared state. */
juce::int64 countDecodedOggFrames (const void* data, size_t size, juce::int64 enough,
                                   const std::function<bool()>& shouldStop = {});
} // namespace glb
