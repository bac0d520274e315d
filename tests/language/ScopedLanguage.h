#pragma once

#include "language/Language.h"

/** Makes one interface language active for the life of a test and puts back the language
    state it found. */
class ScopedLanguage
{
public:
    explicit ScopedLanguage (bool english)
        : savedInitialised (sprak::languageInitialised), savedEnglish (sprak::englishSelected())
    {
        sprak::languageInitialised = true;
        sprak::englishSelected() = english;
    }

    ~ScopedLanguage()
    {
        sprak::languageInitialised = savedInitialised;
        sprak::englishSelected() = savedEnglish;
    }

private:
    bool savedInitialised, savedEnglish;
};

inline juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}
