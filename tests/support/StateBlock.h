#pragma once

#include <juce_core/juce_core.h>
#include <string>

namespace testSupport
{
/** The block copyXmlToBinary would write around this text: "VC2!", the text's length as a
    little-endian word, the text and a closing zero. For states built byte for byte. */
inline juce::MemoryBlock stateBlock (const std::string& text)
{
    juce::MemoryBlock block;
    block.append ("VC2!", 4);
    const auto length = (juce::uint32) text.size();
    for (int i = 0; i < 4; ++i)
    {
        const auto byte = (char) ((length >> (8 * i)) & 0xff);
        block.append (&byte, 1);
    }
    block.append (text.data(), text.size());
    block.append ("", 1);
    return block;
}
} // namespace testSupport
