#pragma once

#include "files/AudioFileLayout.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <functional>
#include <memory>
#include <optional>

namespace glb
{
/** Asked between reads; true ends the read at once. An empty function never stops. */
using StopCheck = std::function<bool()>;

/** The largest audio file opened at all: far above any loop of 40 s or drum loop of a minute,
    far below what would strain memory when the file is copied in. */
constexpr juce::int64 largestAudioFileBytes = 256 * 1024 * 1024;

/** Sample rates outside this range (Hz) are a damaged header. */
constexpr double lowestAudioFileRate = 8000.0;
constexpr double highestAudioFileRate = 768000.0;

/** A decoded sample beyond this magnitude is damage, not audio. */
constexpr float largestAudioSample = 64.0f;

/** An audio file that a user or a project named, opened so that no decoder can hang, spin,
    over-allocate or read a file that changes under it.

    open() takes only a regular file of at most largestAudioFileBytes whose first bytes are
    those of one of the four kinds below (anything else is refused before its body is read),
    copies it into memory once and decodes from the copy. It accepts WAV, AIFF, FLAC and Ogg Vorbis. WAV and AIFF
    are walked chunk by chunk against the copy's size first (no chunk may claim more than the
    file holds, no metadata chunk the reader parses may make it read past the chunk, one format
    and one data chunk, a sane channel count and frame size); FLAC is
    decoded once to learn how much of it is really there; every Ogg page must be whole and
    pass its checksum, the Vorbis headers must pass checkVorbisHeaders, and the stream must
    decode to the length its last page claims (as far as secondsNeeded reach). No header's
    length is taken on its word: getFramesPresent() is what the bytes hold or what decodes.

    Pool thread; touches no shared state. */
class AudioFileGate
{
public:
    /** Null when the file is refused or shouldStop asked to stop while it was being copied or
        checked.
        secondsNeeded: how much of the file's start the caller will read at most. */
    static std::unique_ptr<AudioFileGate> open (const juce::File& file, double secondsNeeded,
                                                const StopCheck& shouldStop = {});

    ~AudioFileGate();

    juce::AudioFormatReader& getReader() const noexcept { return *reader; }

    /** The frames the file really holds (at most the reader's length); reads must end there. */
    juce::int64 getFramesPresent() const noexcept { return framesPresent; }

    /** Reads count frames from fileStart into both channels of dest from destStart (a mono file
        into both, of more channels the first two). False when the frames are not all present
        in the file or a sample is not finite or beyond largestAudioSample. */
    bool readChecked (juce::AudioBuffer<float>& dest, int destStart, juce::int64 fileStart, int count) const;

    /** Reads the first count frames into dest (2 channels, at least count samples) in chunks,
        asking shouldStop between them. False on a stop or as readChecked. */
    bool readAll (juce::AudioBuffer<float>& dest, int count, const StopCheck& shouldStop = {}) const;

private:
    AudioFileGate() = default;
    static std::unique_ptr<AudioFileGate> openCopy (std::optional<juce::MemoryBlock> copy, double secondsNeeded,
                                                    const StopCheck& shouldStop);

    // Declared before the reader, whose stream reads from it, so it outlives the reader.
    juce::MemoryBlock bytes;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 framesPresent = 0;

    JUCE_DECLARE_NON_COPYABLE (AudioFileGate)
};
} // namespace glb
