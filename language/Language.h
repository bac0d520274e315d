#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include "common/OutsideXml.h"
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

/*  The interface language. Every text is written in Swedish in the code and shown in English
    while English is active, where the translation table has an English form for it. All of
    this runs on the message thread.

    Call these functions qualified (sprak::translate): JUCE has a translate of its own, which
    argument-dependent lookup would also find for a juce::String. */
namespace sprak
{

/** Set by the editor when it has decided the language, and by every language switch; never
    reset. English is active only while this and englishSelected() are both true. */
extern bool languageInitialised;

/** The process-wide English flag. Created on first use as the opposite of
    systemPrefersSwedish(); written by the editor at start and on every switch. */
bool& englishSelected();

/** True while English is the active interface language. */
bool englishActive() noexcept;

/** True when the user locale (LC_ALL, then LC_MESSAGES, then LANG) or the display language
    (the first entry of LANGUAGE) is Swedish, that is starts with "sv", ignoring case. */
bool systemPrefersSwedish();

/** Options of the settings file that all of the maker's products share. */
juce::PropertiesFile::Options makeSettingsOptions();

/** Where the shared settings file lives: ORBENPLAN.settings in the folder Trolvik of the
    application-data folder (~/.config on Linux). */
juce::File familySettingsLocation();

/** The keys and values of the shared settings file (JUCE's XML properties format: a root
    "PROPERTIES" with one "VALUE" per key, carrying "name" and "val"), read once when made and
    written, if a value changed, by saveIfNeeded() or when it goes out of scope.

    The file is read by the outside-XML reader, never by JUCE's parser. Keys of other products
    stay in the file when it is rewritten, a value stored as an element is written back as that
    element. The file is written beside the old one and renamed over it, so a link in its place
    is replaced, not followed. A file that cannot be read safely as a settings file (damaged,
    too large, not a regular file) reads as empty and is never written; a file without write
    permission for us is read but never written. Message thread. */
class FamilySettings
{
public:
    explicit FamilySettings (const juce::File& location);
    ~FamilySettings();

    /** The value stored under the key (case-sensitive), or defaultValue when there is none. */
    juce::String getValue (const juce::String& key, const juce::String& defaultValue = {}) const;

    /** Sets the value of the key in memory; an empty key is ignored. */
    void setValue (const juce::String& key, const juce::String& value);

    /** Writes the file when a value changed since it was read. True when nothing needed
        writing or the write succeeded; false when the file may not be written or the write
        failed (also when it would pass the process's file-size limit), leaving the old file. */
    bool saveIfNeeded();

private:
    /** A key and its value as UTF-8 bytes, kept exactly as read. */
    struct Entry
    {
        std::string name;
        std::string value;
        std::optional<outsidexml::Node> element;
    };

    bool readEntries (const char* bytes, size_t size);
    void set (Entry entry);
    const Entry* find (const std::string& name) const;

    juce::File file; // where saves go; none when the file may not be written
    std::vector<Entry> entries;                       // in file order
    std::unordered_map<std::string, size_t> indexOf;  // name -> position in entries
    bool needsWriting = false;

    JUCE_DECLARE_NON_COPYABLE (FamilySettings)
};

/** The shared settings file, read for one read or write (see FamilySettings). */
FamilySettings familySettingsFile();

/** The stored language choice under "sprak" ("sv", "en", or empty for no choice). A choice that
    this process made but could not write wins over the file for the rest of the process. */
juce::String storedLanguageChoice();

/** Writes the language choice under "sprak" at once, keeping the other keys. A settings file
    that exists but cannot be read as one (damaged, too large, not a regular file) or that we
    may not write, and a save that fails (past the file-size limit, a full disk), leave the file
    as it is; the choice is then kept in memory instead. Returns whether the file holds the
    choice. */
bool storeLanguageChoice (bool english);

/** While English is active: the English text for a Swedish text, by exact match or else by
    its trimmed form with the source's outer white space put back. Otherwise, and for a text
    the table lacks, the text itself. */
juce::String translate (const juce::String& text);

/** translate() of a null-terminated UTF-8 literal; a null pointer counts as an empty text. */
juce::String translateLiteral (const char* utf8Text);

/** While English is active, replaces every button text, label text, combo-box item and text,
    and tooltip in the tree below (and including) root by its translation. Section headings
    of combo boxes stay as they are, and a selected item stays selected without a change
    notification. */
void translateTree (juce::Component* root);
} // namespace sprak
