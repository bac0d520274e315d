/*
 * Checks systemPrefersSwedish against a table of locale variable settings, each applied through
 * ScopedLocale for one call. It also checks that the family settings live at a fixed path with
 * fixed PropertiesFile options. Finally it saves through familySettingsFile twice and parses the
 * result as plain XML, to see that a key the program does not use is kept beside the language.
 */
#include "ScopedLanguage.h"
#include "ScopedLocale.h"
#include <gtest/gtest.h>

namespace
{
// Fields follow the order ScopedLocale takes, null meaning unset; swedish is the expected result.
struct LocaleCase
{
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* language;
    bool swedish;
};

// The cases bear out that a non-empty LC_ALL, LC_MESSAGES or LANGUAGE's first entry each beat
// LANG, that sv matches in any case, and that C with nothing else means English.
const LocaleCase localeCases[] =
{
    { nullptr, nullptr, "sv_SE.UTF-8", nullptr, true },
    { nullptr, nullptr, "en_US.UTF-8", nullptr, false },
    { nullptr, nullptr, "SV_SE", nullptr, true },                 // capitals
    { nullptr, nullptr, "sv", nullptr, true },
    { "en_US.UTF-8", nullptr, "sv_SE.UTF-8", nullptr, false },    // LC_ALL wins
    { "", "sv_FI.UTF-8", "en_US.UTF-8", nullptr, true },          // empty counts as unset
    { nullptr, "en_GB.UTF-8", "sv_SE.UTF-8", nullptr, false },    // LC_MESSAGES before LANG
    { nullptr, nullptr, "en_US.UTF-8", "sv_FI:en", true },        // display language
    { nullptr, nullptr, "en_US.UTF-8", "en_US:sv", false },       // only its first entry counts
    { nullptr, nullptr, nullptr, nullptr, false },                // nothing set: English
    { nullptr, nullptr, "C", nullptr, false },
    { nullptr, nullptr, "C.UTF-8", "SV", true },
};
} // namespace

TEST (SystemLanguage, SwedishWhenLocaleOrDisplayLanguageStartsWithSv)
{
    for (const auto& c : localeCases)
    {
        ScopedLocale locale (c.lcAll, c.lcMessages, c.lang, c.language);
        EXPECT_EQ (sprak::systemPrefersSwedish(), c.swedish)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
            << (c.lang ? c.lang : "-") << " " << (c.language ? c.language : "-");
    }
}

TEST (FamilySettings, LivesInTheApplicationDataFolderAndKeepsForeignKeys)
{
    const auto file = sprak::familySettingsLocation();
    EXPECT_EQ (file, juce::File ("~/.config/Trolvik/ORBENPLAN.settings"));
    file.deleteFile();

    const auto options = sprak::makeSettingsOptions();
    EXPECT_EQ (options.applicationName, "ORBENPLAN");
    EXPECT_EQ (options.filenameSuffix, ".settings");
    EXPECT_EQ (options.folderName, "Trolvik");
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_FALSE (options.ignoreCaseOfKeyNames);

    {
        // Each block's settings object is gone before the next one opens the file, so the second
        // object reads what the first saved.
        auto settings = sprak::familySettingsFile();
        EXPECT_EQ (settings.getValue ("sprak"), juce::String());
        settings.setValue ("blosk", "kept");
        settings.setValue ("sprak", "en");
        EXPECT_TRUE (settings.saveIfNeeded());
    }

    {
        auto settings = sprak::familySettingsFile();
        settings.setValue ("sprak", "sv");
        EXPECT_TRUE (settings.saveIfNeeded());
    }

    // Parsed directly, apart from PropertiesFile, to inspect the saved VALUE entries themselves.
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
    juce::StringPairArray values;
    for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        values.set (value->getStringAttribute ("name"), value->getStringAttribute ("val"));
    EXPECT_EQ (values["sprak"], "sv");
    EXPECT_EQ (values["blosk"], "kept");
    file.deleteFile();
}
