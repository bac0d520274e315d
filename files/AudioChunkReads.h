#pragma once

#include <juce_core/juce_core.h>

namespace glb
{
/** Whether every read JUCE's AIFF reader makes inside a chunk it parses (FVER, COMM, MARK,
    COMT, INST, basc, cate) stays within the chunk's stated length: fixed structures fit, counts
    times entry sizes fit, and the cate tag scan looks at no byte past the chunk. The reader
    trusts all of these, and its cate scan reads past the heap block it copied the chunk into.
    tag: the chunk's four characters; body: its contents, all length bytes of them in memory.
    Other chunks pass. Any thread. */
bool aiffChunkReadsStayInside (const juce::uint8* tag, const juce::uint8* body, juce::int64 length);

/** The same for JUCE's WAV reader (bext, smpl, inst, cue, acid, LIST with INFO
    or adtl; the walk checks the format chunk itself).
    available: the bytes in memory from body on (at least length), since the reader's walk of a
    LIST may read a sub-chunk header across the list's end. Any thread. */
bool wavChunkReadsStayInside (const juce::uint8* tag, const juce::uint8* body, juce::int64 length,
                              juce::int64 available);
} // namespace glb
