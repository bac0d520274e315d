#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_data_structures/juce_data_structures.h>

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

/** Opens the shared settings file for one read or write; it is closed again (and written if a
    value changed) when the returned object goes out of scope. The language is stored under
    the key "sprak" as "sv" or "en"; keys of other products stay in the file. A file that
    cannot be read safely as a settings file reads as empty and is never written. */
juce::PropertiesFile familySettingsFile();

/** The stored language choice under "sprak" ("sv", "en", or empty for no choice). A choice that
    this process made but could not write wins over the file for the rest of the process. */
juce::String storedLanguageChoice();

/** Writes the language choice under "sprak" at once, keeping the other keys. A settings file
    that exists but cannot be read as one (damaged, too large, not a regular file) is left as
    it is and the choice is kept in memory instead. Returns whether the file was written. */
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
