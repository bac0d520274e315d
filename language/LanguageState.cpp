#include "language/Language.h"
#include <cstdlib>

namespace sprak
{
bool languageInitialised = false;

bool& englishSelected()
{
    static bool english = ! systemPrefersSwedish();
    return english;
}

bool englishActive() noexcept
{
    return languageInitialised && englishSelected();
}

namespace
{
juce::String environmentValue (const char* name)
{
    if (const auto* value = std::getenv (name))
        return juce::String::fromUTF8 (value);

    return {};
}

/** The ISO-639 part of the POSIX user locale, "en" when no locale is set. */
juce::String userLocaleLanguage()
{
    for (const auto* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        const auto locale = environmentValue (name);

        if (locale.isNotEmpty())
            return locale.upToFirstOccurrenceOf ("_", false, false)
                         .upToFirstOccurrenceOf (".", false, false)
                         .upToFirstOccurrenceOf ("@", false, false);
    }

    return "en";
}

/** The first language of the LANGUAGE priority list, which desktops use for the display
    language. */
juce::String displayLanguage()
{
    return environmentValue ("LANGUAGE").upToFirstOccurrenceOf (":", false, false).trim();
}
} // namespace

bool systemPrefersSwedish()
{
    if (userLocaleLanguage().startsWithIgnoreCase ("sv"))
        return true;

    return displayLanguage().startsWithIgnoreCase ("sv");
}
} // namespace sprak
