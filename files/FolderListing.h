#pragma once

#include <juce_core/juce_core.h>
#include <string>
#include <vector>

namespace glb
{
/** The names, as the bytes the file system holds, of the regular files directly inside a
    folder (a link counts as what it names), hidden ones (a leading dot) left out; in no
    particular order, empty when the folder cannot be read.

    The system's own listing rather than JUCE's: a name that is not UTF-8 (a Latin-1 "À"
    before ASCII, a stray 0x80) would not come back from JUCE as the file's name. Names are
    handed out undecoded, so that the caller can refuse such a name before it ever becomes a
    juce::String. */
std::vector<std::string> listVisibleFileNames (const juce::File& folder);

/** The same with the hidden files too. */
std::vector<std::string> listAllFileNames (const juce::File& folder);
} // namespace glb
