#pragma once

#include <juce_core/juce_core.h>
#include <vector>

namespace glb
{
/** One field of a Vorbis setup header: where it lies in the packet (bits from the packet's
    start, least significant bit first) and how wide it is. */
struct VorbisSetupField
{
    const char* name;
    juce::int64 bitOffset;
    int bits;
};

/** Walks the identification and setup headers of an Ogg Vorbis stream held in memory (whole
    pages, already checked) and refuses values that the Vorbis I format forbids or that the
    system decoder cannot safely decode with: book, floor, residue and mapping numbers past
    their counts, codebooks without dimension or whose code lengths do not fill their code
    tree exactly, residue books without values, floor 1 positions that repeat, submaps without
    a channel, channels coupled with themselves, a setup header beyond 4 MB. Every count is
    bounded by the bits the packet holds, so the walk is short whatever it is fed.

    fields, when given, receives every field of the setup header that the walk read (tests
    damage them one by one). Any thread; touches no shared state. */
bool checkVorbisHeaders (const juce::uint8* ogg, juce::int64 size, std::vector<VorbisSetupField>* fields = nullptr);
} // namespace glb
