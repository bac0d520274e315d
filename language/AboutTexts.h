#pragma once

/** The About page's own texts, as UTF-8 literals in Swedish. The heading and the plain runs of
    the story are keys of the translation table; the club's name and the product name are shown
    the same in both languages. The story is written to fit the About page's story area
    (592 px wide, at most 318 px high at 14.5 px) in Swedish and in English. */
namespace sprak::about
{
inline constexpr const char* heading = "Ljud från Trolvik";

/** Run 1: leads up to the club's name and ends with one blank. */
inline constexpr const char* storyOpening =
    "Trolvik AUDIO började i en fuktig källare under klubben ";

/** Run 2, shown bold and never translated. */
inline constexpr const char* clubName = "Ventilhallen";

/** Run 3: a full stop, two paragraphs on how the music should feel, and two line breaks. */
inline constexpr const char* storyMiddle =
    ".\n\nVi vill att musik ska gunga lite snett, andas med fraserna och aldrig stå helt still.\n\n"
    "Ekon ska kastas för hand, som vid ett mixerbord klockan fyra på morgonen.\n\n";

/** Run 4, shown bold and never translated. */
inline constexpr const char* productName = "GLIMBO";

/** Run 5 as the About page passes it, with its leading blank; the table's key is without it. */
inline constexpr const char* storyClosing =
    " svänger om, andas, kastar och fryser det du spelar, medan kick och sub får vara i fred.";

inline constexpr const char* closeHint = "Klicka för att stänga";
} // namespace sprak::about
