#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace glb
{
/** Every sample rate, channel count and frame width a file may declare is checked against
    these before JUCE's readers see the file (see AudioFileGate). */
constexpr unsigned int mostAudioChannels = 64;

/** JUCE's WAV and AIFF readers copy through a 5760-byte buffer and make no progress on a wider
    frame. */
constexpr int widestFrameBytes = 5760;

enum class AudioFileKind { wav, aiff, flac, ogg };

/** What the walk of a file found: where its sample data lies, how wide a frame is, and how the
    copy must be trimmed or padded before a reader sees it. */
struct AudioFileLayout
{
    AudioFileKind kind = AudioFileKind::wav;
    juce::int64 dataStart = 0;
    /** Bytes of sample data the file really holds (WAV, AIFF). */
    juce::int64 dataBytes = 0;
    int bytesPerFrame = 0;
    /** Bytes of the copy the reader gets; trailing bytes too few for a chunk header are cut. */
    juce::int64 keptBytes = 0;
    /** A last chunk of odd length whose pad byte is missing gets one, so JUCE's walk of its
        contents stops at the chunk's end rather than waiting for a byte that never comes. */
    bool padAtEnd = false;
    /** FLAC: the length its header declares (0 when unknown). */
    juce::uint64 declaredFrames = 0;
};

/** Checks the container of an audio file held in memory, the way a reader would walk it,
    before any reader sees it; trims or pads the copy as the layout says. WAV (RIFF and RF64)
    and AIFF: no chunk that claims more than the file holds is left for the reader, every chunk
    the reader parses keeps its reads inside itself (see AudioChunkReads), exactly one format
    and one data chunk, 1..64 channels of 8, 16, 24 or 32 bits; a WAV's XML chunks (iXML, axml)
    become filler, so JUCE's recursive XML parser never sees them. FLAC: the metadata lies
    within the file and holds one STREAMINFO; the declared length is noted and cleared, so the reader counts what is
    really there, over no more of the file than secondsNeeded (s) need. Ogg: whole pages of one stream with
    correct checksums, and Vorbis headers that pass checkVorbisHeaders. Anything else, MP3
    included, is refused. Any thread. */
std::optional<AudioFileLayout> checkAudioFileLayout (juce::MemoryBlock& bytes, double secondsNeeded);
} // namespace glb
