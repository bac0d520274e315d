#include "ScopedLanguage.h"
#include <gtest/gtest.h>

namespace
{
struct TranslateCase
{
    const char* source;
    const char* expected;
};

// English active. Sources and results are the exact UTF-8 bytes.
const TranslateCase englishCases[] =
{
    { "KLICK", "CLICK" },                                         // exact key
    { "klick", "klick" },                                         // case matters
    { "TICK", "TICK" },                                           // no row
    { "MIX", "MIX" },
    { "", "" },
    { "   ", "   " },                                             // only blanks
    { "alltid på · senaste ", "always on · last " },              // trailing blank put back
    { "Sparad: ", "Saved: " },
    { "Får ", "May " },
    { " min · markera och dra ut", " min · select and drag out" }, // the key has the blank itself
    { " takter", " bars" },
    { "  SVÄNG\t", "  GROOVE\t" },                                // tabs and several blanks
    { "\nRUM\n", "\nROOM\n" },
    { " ljud  ·  nästa byte om ", " sounds  ·  next change in " },
    { "-ljud kastas iväg?", " sounds be thrown?" },
    { "SLUMPA  ALLT", "SLUMPA  ALLT" },                           // differs inside: not found
    { "CLICK", "CLICK" },                                         // translating twice changes nothing
    { "EGEN...", "EGEN..." },                                     // three dots are not the ellipsis
    { "EGEN…", "CUSTOM…" },
};
} // namespace

TEST (Translate, EnglishFollowsTheTable)
{
    ScopedLanguage english (true);

    for (const auto& c : englishCases)
        EXPECT_EQ (sprak::translate (utf8 (c.source)), utf8 (c.expected)) << c.source;
}

TEST (Translate, SwedishOrUndecidedLeavesEveryTextUnchanged)
{
    struct State
    {
        bool initialised, english;
    };

    // English needs both flags: before the editor has decided, the flag alone does nothing.
    for (const auto state : { State { true, false }, State { false, true }, State { false, false } })
    {
        ScopedLanguage restore (false);
        sprak::languageInitialised = state.initialised;
        sprak::englishSelected() = state.english;

        for (const auto& c : englishCases)
            EXPECT_EQ (sprak::translate (utf8 (c.source)), utf8 (c.source)) << c.source;

        EXPECT_EQ (sprak::translate (utf8 ("KLICK")), utf8 ("KLICK"));
    }
}

TEST (Translate, LiteralMatchesTranslateAndTakesNull)
{
    ScopedLanguage english (true);
    EXPECT_EQ (sprak::translateLiteral ("RUM"), utf8 ("ROOM"));
    EXPECT_EQ (sprak::translateLiteral ("ÖVERGÅNG"), utf8 ("TRANSITION"));
    EXPECT_EQ (sprak::translateLiteral (nullptr), juce::String());
}

TEST (Translate, DecomposedLettersAreNotKeys)
{
    ScopedLanguage english (true);
    // "RÖST" with O followed by a combining diaeresis: looks the same, is not the same text.
    const auto decomposed = utf8 ("R" "O\xcc\x88" "ST");
    EXPECT_EQ (sprak::translate (decomposed), decomposed);
    EXPECT_EQ (sprak::translate (utf8 ("RÖST")), utf8 ("VOICE"));
}
