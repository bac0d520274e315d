/*
 * Checks translationPairs as data and against the texts the editor uses. Keys must be unique, and
 * no English value may come back as a key. Both sides must use the ellipsis character and composed
 * letters, because lookup compares exact bytes. Two hand-typed lists sort editor texts into those
 * that must change and those that must not, and every choice of the processor's parameters must
 * appear in one of them. The first five rows are the about texts in a fixed order, and the
 * assembled story must fit a height limit in both languages.
 */
#include "ScopedLanguage.h"
#include "language/Fonts.h"
#include "language/AboutTexts.h"
#include "language/TranslationTable.h"
#include "processor/GlimboProcessor.h"
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace
{
// True when any code point lies in U+0300–U+036F, the combining diacritical marks. For example,
// "O\xcc\x88" holds U+0308 and returns true, while the composed "Ö" returns false. An empty text
// returns false.
bool hasCombiningMark (const juce::String& text)
{
    // The CharPointer steps by whole code points, so multi-byte UTF-8 sequences are compared as
    // single values.
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p >= 0x300 && *p <= 0x36f)
            return true;

    return false;
}

// Every Swedish text that the editor hands to sprak::translate (or that its translateTree pass
// translates) and that must have an English form. Typed independently of the table, so a key
// with "..." for the ellipsis, a missing blank or decomposed letters shows up here.
const char* const editorTexts[] =
{
    // Knob captions and tooltips.
    "UT", "SVÄNG", "MÄNGD", "STÖKA", "KÄNSLIGHET", "BAND", "TONHÖJD", "TID", "KAST", "EKO",
    "MÖRKER", "RUM", "STORLEK", "ISBILDNING", "SLINGA", "KANAL", "MATNING",
    "Torr/våt.",
    "Utnivå. Golvgarantin håller toppen under -0,3 dBFS.",
    "Hur mycket av DNA:ts mikrotiming. 120 = lite förbi.",
    "Hur hårt slagen dras mot den nya svängen.",
    "Lägger till spökslag på tomma 16-delar och tar ibland bort svaga.",
    "Hur lätt ett slag räknas som slag.",
    "Bandets wow och flutter.",
    "Långsam tonhöjdsdrift, upp till ±15 cent.",
    "Slagen rör sig ±4 ms men landar alltid på ettan.",
    "Filtret andas i takt med fraserna.",
    "Hur ofta. Oftast på sista slaget i en fras, som vid ett mixerbord.",
    "Hur länge ekot lever. Kan självsvänga försiktigt men begränsas alltid.",
    "Filtrering i återkopplingen.",
    "Hur mycket som går in i rummet.",
    "Rummets storlek och svans.",
    "Dämpning av diskanten i svansen.",
    "Korta automatiska frysningar inför fraser, som mikroredigeringar.",
    "Hur mycket som skickas till BLOSK (spöken).",
    "Kanal 1–4. Välj samma i BLOSK.",
    "Hur mycket av mappens ljud som går in i GLIMBO. 0 = bara spåret GLIMBO ligger på.",
    "Låg = nästa ljud liknar det som spelas. Hög = större kliv.",
    // Choice boxes.
    "Groove-DNA som slagen svängs om till.",
    "Tonart för RUM-ackordet.",
    "Hur långa fraser filtret andas över.",
    "Delay-tid i takt.",
    "Rummets kamfilter stäms till ett ackord, så svansen blir en ton (dub techno).",
    "Hur lång bit som fryses.",
    "Hur ofta mixen byter ljud.",
    "Hur lång övertoningen är. Basen byts rent i mitten, diskanten tonas över.",
    // Throw toggles and their composed tooltip.
    "KLICK", "RÖST", "TON", "BRUS", "Får ", "-ljud kastas iväg?",
    // Buttons, dice, cards and tags.
    "EGEN…", "KASTA NU", "AVFROST", "SPARA TILL BLOSK", "SLUMPA ALLT", "ÅNGRA", "LADDA MAPP…",
    "RENSA", "NÄSTA", "ANDNING", "BYTE", "ÖVERGÅNG",
    "Dra in eller välj ett trumloop: GLIMBO plockar ut dess sväng till EGEN.",
    "Nästa slag kastas, oavsett låda.",
    "Håll in: fryser senaste biten exakt på rutnätet. Släpp: den smälter tillbaka med fallande tonhöjd.",
    "Reserv: sparar de senaste 2 minuterna så BLOSK kan hämta dem med HÄMTA GLIMBO.",
    "Slumpa allt i GLIMBO, inom gränser som låter bra. ÅNGRA tar tillbaka.",
    "Tillbaka till hur det var före senaste slumpen eller presetet.",
    "Välj en mapp (eller filer). GLIMBO spelar ljuden själv i takt och mixar mellan dem som en DJ. Du kan också dra in en mapp i fönstret.",
    "Börja mixa över till nästa ljud nu (vid nästa takt).",
    "Slumpa svängen", "Slumpa andningen", "Slumpa kasten", "Slumpa rummet", "Slumpa frysningen",
    "Slumpa mixen: bytestakt, övergång och variation",
    "expansionsglimboen i Orbenplan",
    // Content painting, choosers and status lines.
    "MAKRO", "SÅ FUNKAR DEN", "FRAS", "ACKORD",
    "Lägg GLIMBO på ett spår, eller ladda en mapp nedan. Allt som går in svängs om, andas, kastas och fryses. Kick och sub rörs aldrig.",
    "Välj en mapp med ljud", "Välj ett trumloop", "Sparat till BLOSK", "Inget att spara än",
    "Kunde inte spara",
    "Looparna nedan laddades inte: deras namn har en radbrytning, som projektet inte kan spara.",
    "Looparna nedan laddades inte: deras namn har ett styrtecken, som projektet inte kan spara.",
    "Looparna nedan laddades inte: deras namn är inte UTF-8-text, och projektet kan inte spara dem.",
    "Looparna nedan laddades inte: deras namn har ett tecken som projektet inte kan spara.",
    // Dial.
    "GLIMBO: stängd = rakt igenom. Halvöppen = svängen och andningen kommer in. Öppen = kast, rum och slinga fullt igång.",
    "STÄNGD", "HALVÖPPEN", "ÖPPEN", "VIDÖPPEN",
    // Feed status.
    "laddar och analyserar…",
    "Ingen mapp. Ladda en mapp med loopar, så mixar GLIMBO dem snyggt i takt.",
    "väntar på play", " ljud  ·  nästa byte om ", " takter",
    // GULD timeline and export.
    "GULD", "ÅTERKALLA", "DRA UT WAV", "DRA UT MIDI",
    "Sätt ett bokmärke här och nu. Mönstret sparas också.",
    "Spela vidare från bokmärket i markeringen.",
    "Dra ut markeringen till Bitwig som wav. Klick = spara i Musik/Trolvik.",
    "Dra ut markeringen som MIDI, ett spår per BLOSK-spår.",
    "alltid på · senaste ", " min · markera och dra ut", "Återkallat bokmärke", "Sparad: ",
    // Choice items that have an English form.
    "909 RAK", "SLAPP SAMPLER", "BERUSAD GUNG", "MIKROHUS", "EGEN", "4 TAKTER", "8 TAKTER",
    "16 TAKTER", "32 TAKTER", "64 TAKTER", "AV", "1/8 PUNKT", "MOLL", "MOLL7", "KVINT", "OKTAV",
    // A preset name with an English form.
    "Kondens",
};

// Texts the editor shows in both languages alike.
const char* const untranslatedTexts[] =
{
    "MIX", "FILTER", "VARIATION", "TICK", "PRESET", "GLIMBO", "ORBENPLAN", "TROLVIK AUDIO",
    "DEMO · ORBENPLAN · Trolvik AUDIO", "  ·  ", "  →  ", "→ BLOSK", "SV | EN", "Svenska / English",
    "909 SHUFFLE", "ROMINIMAL", "DETROIT", "SUS", "3/16", "1/4", "3/8", "1/8", "1/16",
    "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B", "5 MIN", "10 MIN", "20 MIN",
};
} // namespace

TEST (TranslationTable, EveryKeyGivesItsValueAndNoValueIsAKey)
{
    ScopedLanguage english (true);
    // Holds the Swedish keys as raw bytes, so keys that differ only in their bytes count as
    // distinct.
    std::set<std::string> keys;

    for (const auto& pair : translationPairs)
    {
        // insert reports false for a key that is already in the set, so a repeated key fails here
        // with its text.
        EXPECT_TRUE (keys.insert (pair.swedish).second) << "twice: " << pair.swedish;
        EXPECT_EQ (sprak::translate (utf8 (pair.swedish)), utf8 (pair.english)) << pair.swedish;
    }

    for (const auto& pair : translationPairs)
    {
        const auto value = utf8 (pair.english);
        // A value that is itself a key would be translated again on a second pass over the tree.
        EXPECT_EQ (keys.count (pair.english), 0u) << pair.english;
        // Lookup also matches once outer blanks are trimmed, as "alltid på · senaste " in the
        // translate tests shows, so the trimmed value must not be a key either.
        EXPECT_EQ (keys.count (value.trim().toStdString()), 0u) << pair.english;
        // Translating any English value must leave it unchanged, which makes translation
        // idempotent.
        EXPECT_EQ (sprak::translate (value), value) << pair.english;
    }
}

// Runs in whatever language is active: it only reads the table.
TEST (TranslationTable, TextsAreComposedAndUseTheEllipsisCharacter)
{
    for (const auto& pair : translationPairs)
    {
        for (const auto* text : { pair.swedish, pair.english })
        {
            const auto s = utf8 (text);
            EXPECT_TRUE (s.isNotEmpty());
            // Three dots would never match an editor text that uses the ellipsis character, so
            // that row could not be reached.
            EXPECT_FALSE (s.contains ("...")) << text;
            // A decomposed letter looks like the composed one but differs in bytes, so that key
            // would never match.
            EXPECT_FALSE (hasCombiningMark (s)) << text;
        }
    }
}

TEST (TranslationTable, EveryEditorTextHasARowAndTheOthersStaySwedish)
{
    ScopedLanguage english (true);

    for (const auto* text : editorTexts)
    {
        const auto source = utf8 (text);
        const auto translated = sprak::translate (source);
        // The text must change. A row whose English equals its key would therefore also fail, so
        // this list holds only texts that differ between the languages.
        EXPECT_NE (translated, source) << "no row for: " << text;

        // Outer blanks of a piece survive, so composed lines keep their spacing.
        if (source.startsWith (" "))
        {
            EXPECT_TRUE (translated.startsWith (" ")) << text;
        }
        if (source.endsWith (" "))
        {
            EXPECT_TRUE (translated.endsWith (" ")) << text;
        }
    }

    // These texts must have no row, or they would change in English.
    for (const auto* text : untranslatedTexts)
        EXPECT_EQ (sprak::translate (utf8 (text)), utf8 (text)) << text;
}

TEST (TranslationTable, EveryChoiceWithARowIsKnownToTheEditor)
{
    // Catches a choice text of the parameter layout that drifts away from its key.
    ScopedLanguage english (true);
    // Constructed only to read its parameter layout; nothing is prepared or played.
    GlimboProcessor processor;
    std::set<std::string> expected;

    // The set joins both lists. A choice therefore passes as long as it is known, whether or not
    // it has a row.
    for (const auto* text : editorTexts)
        expected.insert (text);

    for (const auto* text : untranslatedTexts)
        expected.insert (text);

    // dynamic_cast skips every parameter that is not a choice.
    for (auto* parameter : processor.getParameters())
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        {
            for (const auto& item : choice->choices)
                EXPECT_EQ (expected.count (item.toStdString()), 1u) << item;
        }
}

TEST (TranslationTable, AboutRowsComeFirstAndTheStoryFitsInBothLanguages)
{
    // Stops the test before indexing rows that do not exist.
    ASSERT_GE (std::size (translationPairs), 5u);
    EXPECT_STREQ (translationPairs[0].swedish, sprak::about::heading);
    EXPECT_STREQ (translationPairs[1].swedish, sprak::about::storyOpening);
    EXPECT_STREQ (translationPairs[2].swedish, sprak::about::storyMiddle);
    // The key skips the closing run's first character. The check at the end of the loop shows that
    // character is a blank, which translation restores around the trimmed key.
    EXPECT_STREQ (translationPairs[3].swedish, sprak::about::storyClosing + 1);
    EXPECT_STREQ (translationPairs[4].swedish, sprak::about::closeHint);
    EXPECT_EQ (juce::String (translationPairs[4].english), "Click to close");

    // Builds the story from five runs. The three plain runs go through translateLiteral, while the
    // club and product names are bold and pass only through utf8, so they read the same in both
    // languages.
    for (const bool english : { false, true })
    {
        ScopedLanguage language (english);
        juce::AttributedString story;
        story.setLineSpacing (5.0f);
        story.setJustification (juce::Justification::left);
        story.setWordWrap (juce::AttributedString::byWord);

        const auto plain = plainFont (14.5f);
        const auto bold = boldFont (14.5f);
        story.append (sprak::translateLiteral (sprak::about::storyOpening), plain, juce::Colours::white);
        story.append (utf8 (sprak::about::clubName), bold, juce::Colours::white);
        story.append (sprak::translateLiteral (sprak::about::storyMiddle), plain, juce::Colours::white);
        story.append (utf8 (sprak::about::productName), bold, juce::Colours::white);
        story.append (sprak::translateLiteral (sprak::about::storyClosing), plain, juce::Colours::white);

        juce::TextLayout layout;
        // The height of 10000000 sets no practical limit, so the layout's height is the text's own
        // height at a width of 592.
        layout.createLayout (story, 592.0f, 10000000.0f);
        // The lower bound catches a story that came out empty or nearly empty.
        EXPECT_GT (layout.getHeight(), 100.0f);
        EXPECT_LE (layout.getHeight(), 318.0f) << (english ? "English" : "Swedish");

        // The closing run keeps its blank after the product name in both languages.
        EXPECT_TRUE (sprak::translateLiteral (sprak::about::storyClosing).startsWith (" "));
        // The opening run must end with a blank, or it would run straight into the bold club name.
        EXPECT_TRUE (sprak::translateLiteral (sprak::about::storyOpening).endsWith (" "));
    }
}
