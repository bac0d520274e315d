/*
 * Sets LC_ALL, LC_MESSAGES, LANG and LANGUAGE for one object's life and then restores them. The
 * constructor records, for each name, whether it was set and its value, then applies the arguments
 * in that order; a null argument unsets the name and an empty string sets it empty. The destructor
 * restores each recorded value or unsets the name.
 */
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace localeTest
{
const char* const localeVariables[] = { "LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE" };

/** Sets the four locale variables for one test and restores them afterwards. */
class ScopedLocale
{
public:
    ScopedLocale (const char* lcAll, const char* lcMessages, const char* lang, const char* language)
    {
        for (const auto* name : localeVariables)
        {
            const auto* value = std::getenv (name);
            // The value is copied, because the setenv calls below can change what getenv pointed
            // to.
            saved.push_back ({ name, value != nullptr, value != nullptr ? value : "" });
        }

        const char* values[] = { lcAll, lcMessages, lang, language };

        for (size_t i = 0; i < saved.size(); ++i)
        {
            if (values[i] != nullptr)
                setenv (localeVariables[i], values[i], 1);
            else
                unsetenv (localeVariables[i]);
        }
    }

    ~ScopedLocale()
    {
        for (const auto& s : saved)
        {
            if (s.wasSet)
                setenv (s.name, s.value.c_str(), 1);
            else
                unsetenv (s.name);
        }
    }

private:
    struct Saved
    {
        const char* name;
        bool wasSet;
        std::string value;
    };

    std::vector<Saved> saved;
};
} // namespace localeTest

using localeTest::ScopedLocale;
