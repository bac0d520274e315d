#pragma once

#include <juce_core/juce_core.h>
#include <cstddef>
#include <memory>
#include <string>

/*  Reading XML that came from outside the program (a host's saved state, the family settings
    file). JUCE's parser recurses once per nesting level and trusts its input to be UTF-8, so
    such text is cleaned and its shape checked here before the parser sees it. */
namespace safexml
{
/** Deeper than any state or settings file the family writes (they nest two or three levels),
    and shallow enough for the parser's recursion on any thread's stack. */
constexpr int maximumNesting = 32;

/** The well-formed UTF-8 sequences of the bytes, in order; stray, overlong, surrogate and
    out-of-range sequences are dropped. The text ends at the first zero byte, as a
    juce::String made from the bytes would. */
std::string validUtf8 (const char* bytes, size_t size);

/** True when the text is XML of the plain kind JUCE writes (a header, comments, elements with
    quoted attributes, text with the standard entities, CDATA) and its elements nest no deeper
    than maximumDepth. Anything else (a document type, other entities, a '<' inside an
    attribute value) is refused, so that the nesting counted here is never less than the
    nesting JUCE's parser would follow. Only the root element is checked; what follows it is
    never parsed. */
bool isPlainShallowXml (const std::string& text, int maximumDepth = maximumNesting);

/** The document element of untrusted XML bytes: cleaned as UTF-8, refused when it is not plain
    and shallow, then parsed by JUCE. Null when anything fails. */
std::unique_ptr<juce::XmlElement> parse (const char* bytes, size_t size);
} // namespace safexml
