// The family settings file's reader, fed any bytes as the file's content. Nothing may crash or
// hang; a file accepted as a settings file must be rewritten with its keys, in their order, each
// with the value it had, and the new choice.

#include "language/Language.h"
#include <cstdint>
#include <cstdio>
#include <limits>
#include <cstdlib>
#include <string>

namespace
{
const char* const header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n";

std::string settingsWith (const std::string& values)
{
    return std::string (header) + "<PROPERTIES>\n" + values + "</PROPERTIES>\n";
}

// Writes seven seeds named seed-0 to seed-6: two well-formed files under a PROPERTIES root, one
// with a processing instruction in the root's text, two with invalid UTF-8 bytes (one ending in an
// unfinished character reference), one with a DOCTYPE entity used as a value, and one with a
// different root element.
void writeSeeds (const juce::File& folder)
{
    folder.createDirectory();
    int index = 0;

    for (const auto& bytes : {
             settingsWith ("  <VALUE name=\"blosk_fonster\" val=\"320 200\"/>\n  <VALUE name=\"sprak\" val=\"sv\"/>\n"),
             settingsWith ("  <VALUE name=\"blosk_layout\">\n    <LAYOUT w=\"3\" name=\"a &amp; b\"><PANE/>text</LAYOUT>\n  </VALUE>\n"
                           "  <VALUE name=\"sprak\" val=\"en\"/>\n"),
             std::string ("<PROPERTIES><?x?>b</PROPERTIES>"),
             std::string ("<PROPERTIES>\xC0\xBC&#x"),
             "<PROPERTIES>" + std::string ("\xC0\xBC" "a>\xC0\xBC" "a>\xC0\xBC" "a>") + "</PROPERTIES>",
             std::string ("<!DOCTYPE PROPERTIES [<!ENTITY e \"sv\">]><PROPERTIES><VALUE name=\"sprak\" val=\"&e;\"/></PROPERTIES>"),
             std::string ("<SETTINGS><VALUE name=\"blosk_fonster\" val=\"320 200\"/></SETTINGS>") })
    {
        folder.getChildFile ("seed-" + juce::String (index++)).replaceWithData (bytes.data(), bytes.size());
    }
}

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "settings reader: %s\n", what);
    std::abort();
}

// Reads the names straight from the file's bytes with outsidexml::parse, independently of
// FamilySettings. Only VALUE children with a non-empty name attribute count, in document order,
// and a repeated name is kept once at its first place. An unreadable or unparsable file gives an
// empty list.
juce::StringArray keysIn (const juce::File& file)
{
    juce::StringArray keys;
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    if (const auto document = outsidexml::parse (static_cast<const char*> (bytes.getData()), bytes.getSize()))
        for (const auto& child : document->children)
            if (const auto* name = child.attribute ("name"); child.name == "VALUE" && name != nullptr && ! name->empty())
                keys.addIfNotAlreadyThere (juce::String::fromUTF8 (name->data(), (int) name->size()));
    return keys;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    if (const auto* folder = std::getenv ("GLIMBO_FUZZ_WRITE_SEEDS"))
        writeSeeds (juce::File (juce::String::fromUTF8 (folder)));

    // Without the parent directory, replaceWithData fails for every input and each run returns
    // before reaching the reader.
    sprak::familySettingsLocation().getParentDirectory().createDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto location = sprak::familySettingsLocation();
    // The file is written afresh from the input's bytes, so nothing from an earlier run is left in
    // it.
    location.deleteFile();
    if (! location.replaceWithData (data, size))
        return 0;

    // Keys are taken before FamilySettings touches the file, so the checks below compare against
    // what the input really held.
    const auto keysBefore = keysIn (location);
    juce::StringArray valuesBefore;
    bool written = false;
    {
        // The scope closes the settings object before the file is read back. valuesBefore is
        // filled in keysBefore order, so index i pairs value i with key i.
        sprak::FamilySettings settings (location);
        for (const auto& key : keysBefore)
            valuesBefore.add (settings.getValue (key));

        settings.getValue ("sprak");
        settings.setValue ("sprak", "en");
        written = settings.saveIfNeeded();
    }

    // If nothing was saved, the file must still hold exactly the input's bytes.
    if (! written)
    {
        juce::MemoryBlock after;
        location.loadFileAsData (after);
        if (after != juce::MemoryBlock (data, size))
            fail ("a file that was not written changed");
        return 0;
    }

    // A "sprak" key that was already present keeps its place; otherwise it is expected last. For
    // example, keys [a, sprak, b] stay [a, sprak, b], while [a, b] becomes [a, b, sprak].
    auto expected = keysBefore;
    expected.addIfNotAlreadyThere ("sprak");
    if (keysIn (location) != expected)
        fail ("the rewritten file lost or reordered keys");

    const sprak::FamilySettings rewritten (location);
    if (rewritten.getValue ("sprak") != "en")
        fail ("the rewritten file lost the choice");

    // "sprak" is skipped because it was deliberately changed to "en".
    for (int i = 0; i < keysBefore.size(); ++i)
        if (keysBefore[i] != "sprak" && rewritten.getValue (keysBefore[i]) != valuesBefore[i])
            fail ("the rewritten file changed another key's value");

    return 0;
}
