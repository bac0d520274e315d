#pragma once

#include "common/OutsideXml.h"
#include <string>

namespace sprak
{
/** The text of a properties file as JUCE's XML writer lays it out (declaration, CR LF line
    breaks, two-blank indents, attributes wrapped after 60 bytes, everything outside a small
    set of ASCII characters written as a character reference), so that a file another product
    wrote with JUCE comes back byte for byte. Unlike JUCE's writer it also writes a CR in text as
    a reference: written raw, XML would read it back as a line feed.

    Each call appends in time linear in what it writes. */
class PropertiesXmlWriter
{
public:
    PropertiesXmlWriter();

    /** A key with its value in the "val" attribute. Both are UTF-8. */
    void addValue (const std::string& name, const std::string& value);

    /** A key whose value is an element, written as a child of the key's element. */
    void addElementValue (const std::string& name, const outsidexml::Node& element);

    /** The finished document. Call once, after the last value. */
    std::string finish();

private:
    void openRoot();

    std::string text;
    bool anyValue = false;
};
} // namespace sprak
