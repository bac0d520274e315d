#pragma once

#include "engine/EngineSettings.h"
#include "engine/GrooveTemplates.h"
#include <array>
#include <cstddef>

/** How a parameter appears to the host. */
enum class ParameterKind
{
    real,     // juce::AudioParameterFloat
    choice,   // juce::AudioParameterChoice, raw value = choice index
    toggle    // juce::AudioParameterBool, raw value 0 or 1
};

/** The value text of a float parameter; choices and switches use JUCE's own texts. */
enum class ValueText
{
    none,
    percent,   // percentText
    channel,   // channelText
    decibel    // decibelText
};

/** How readSettings turns a raw value into its EngineSettings field. */
enum class ToEngine
{
    notRead,       // read by ID where it is used, not part of EngineSettings
    asIs,          // float field, copied
    truncated,     // int field, truncated toward zero, not clamped
    barCount,      // int field, {4, 8, 16}[truncated index clamped to 0..2]
    switchOn,      // bool field, raw > 0.5
    throwClassOn,  // throwClass[hit class], raw > 0.5
    ringSlot,      // int field, lroundf (raw) - 1 clamped to 0..3
    decibelGain    // float field, 10^(raw * 0.05) above -100 dB, else 0
};

/** The choice texts of a choice parameter (UTF-8), or the names of the groove table. */
struct ChoiceList
{
    const char* const* texts = nullptr;
    int size = 0;
    bool fromGrooveTable = false;   // "dna": the row names of builtInGrooves, read at layout time

    constexpr ChoiceList() = default;

    template <std::size_t N>
    constexpr ChoiceList (const char* const (&list)[N]) : texts (list), size ((int) N) {}

    static constexpr ChoiceList grooveNames()
    {
        ChoiceList list;
        list.size = numGrooves;
        list.fromGrooveTable = true;
        return list;
    }
};

/** Where a parameter's raw value lands in EngineSettings; one of the field pointers is set,
    according to the conversion. */
struct EngineField
{
    ToEngine conversion = ToEngine::notRead;
    float EngineSettings::*real = nullptr;
    int EngineSettings::*whole = nullptr;
    bool EngineSettings::*flag = nullptr;
    int hitClass = -1;
};

/** One parameter, declared once: everything the layout, the engine settings, the dice and the
    editor need to know about it. Ranges and defaults are plain values in the parameter's own
    units (choice index, 0 or 1 for switches). */
struct ParameterRow
{
    const char* id;
    const char* name;   // UTF-8, what the host shows
    ParameterKind kind;
    float start, end, step;   // floats: linear range, step 0 = continuous
    float defaultValue;
    ChoiceList choices;
    ValueText text;
    EngineField engine;

    // The die that may randomize the parameter (nullptr: never randomized) and the bounds the
    // draw keeps to: a plain range for floats, an index range for choices, and for switches
    // the chance of coming up on in dieHi.
    const char* die = nullptr;
    float dieLo = 0.0f;
    float dieHi = 0.0f;

    constexpr ParameterRow randomizedBy (const char* section, float lo, float hi) const
    {
        auto row = *this;
        row.die = section;
        row.dieLo = lo;
        row.dieHi = hi;
        return row;
    }
};

namespace parameterRows
{
struct Range
{
    float start, end, step;
};

constexpr Range unit { 0.0f, 1.0f, 0.0f };

constexpr ParameterRow real (const char* id, const char* name, Range range, float defaultValue,
                             ValueText text, EngineField engine)
{
    return { id, name, ParameterKind::real, range.start, range.end, range.step, defaultValue, {}, text, engine };
}

constexpr ParameterRow percent (const char* id, const char* name, float defaultValue, EngineField engine)
{
    return real (id, name, unit, defaultValue, ValueText::percent, engine);
}

constexpr ParameterRow choice (const char* id, const char* name, ChoiceList choices, int defaultIndex,
                               EngineField engine)
{
    return { id, name, ParameterKind::choice, 0.0f, (float) (choices.size - 1), 1.0f,
             (float) defaultIndex, choices, ValueText::none, engine };
}

constexpr ParameterRow toggle (const char* id, const char* name, bool defaultOn, EngineField engine)
{
    return { id, name, ParameterKind::toggle, 0.0f, 1.0f, 1.0f, defaultOn ? 1.0f : 0.0f, {},
             ValueText::none, engine };
}

constexpr EngineField notRead() { return {}; }
constexpr EngineField asIs (float EngineSettings::*f) { return { ToEngine::asIs, f, nullptr, nullptr }; }
constexpr EngineField truncated (int EngineSettings::*f) { return { ToEngine::truncated, nullptr, f, nullptr }; }
constexpr EngineField barCount (int EngineSettings::*f) { return { ToEngine::barCount, nullptr, f, nullptr }; }
constexpr EngineField ringSlot (int EngineSettings::*f) { return { ToEngine::ringSlot, nullptr, f, nullptr }; }
constexpr EngineField switchOn (bool EngineSettings::*f) { return { ToEngine::switchOn, nullptr, nullptr, f }; }
constexpr EngineField decibelGain (float EngineSettings::*f) { return { ToEngine::decibelGain, f, nullptr, nullptr }; }
constexpr EngineField throwClassOn (int hitClass) { return { ToEngine::throwClassOn, nullptr, nullptr, nullptr, hitClass }; }

inline constexpr const char* barChoices[] { "4 TAKTER", "8 TAKTER", "16 TAKTER" };
inline constexpr const char* echoTimes[] { "1/8 PUNKT", "3/16", "1/4", "3/8", "1/8" };
inline constexpr const char* chords[] { "MOLL", "MOLL7", "SUS", "KVINT", "OKTAV" };
inline constexpr const char* keys[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
inline constexpr const char* freezeLengths[] { "1/16", "1/8", "1/4" };
inline constexpr const char* recordingMinutes[] { "5 MIN", "10 MIN", "20 MIN" };
inline constexpr const char* changeBars[] { "16 TAKTER", "32 TAKTER", "64 TAKTER", "AV" };

using S = EngineSettings;
} // namespace parameterRows

/** The 37 parameters in creation order, the order the host sees and the presets name them.
    The engine's parameters come first, in the order of the fields of EngineSettings.

    The dice keep to ranges that sound good rather than the full ranges: echo feedback stays well
    below self-oscillation, the room stays moderate in size and level, the automatic freeze stays
    rare, and swing stops short of the exaggerated top of its range. "avfrost" (a held button),
    "glimbo", "dna", "tonart", "slinga", "slingakanal" (another slot of the shared ring file),
    "mix", "ut", "guldmin" (a change empties the recording at the next prepare) and "matning" are
    left to the user. */
// clang-format off
inline constexpr std::array<ParameterRow, 37> parameterTable { [] {
    using namespace parameterRows;
    return std::array<ParameterRow, 37> { {
        percent ("glimbo",       "GLIMBO",           0.6f,  asIs (&S::glimbo)),
        choice  ("dna",          "Groove-DNA",       ChoiceList::grooveNames(), 3, truncated (&S::dna)),
        real    ("svang",        "Sväng",     { 0.0f, 1.2f, 0.0f }, 0.8f, ValueText::percent, asIs (&S::svang))
            .randomizedBy ("svang", 0.4f, 1.0f),
        percent ("mangd",        "Mängd",     0.6f,  asIs (&S::mangd))             .randomizedBy ("svang", 0.3f, 0.85f),
        percent ("stoka",        "Stöka",     0.3f,  asIs (&S::stoka))             .randomizedBy ("svang", 0.1f, 0.6f),
        percent ("kanslighet",   "Känslighet", 0.6f, asIs (&S::kanslighet))        .randomizedBy ("svang", 0.35f, 0.8f),
        percent ("band",         "Band",             0.3f,  asIs (&S::band))              .randomizedBy ("andning", 0.1f, 0.5f),
        percent ("tonhojd",      "Tonhöjd",   0.3f,  asIs (&S::tonhojd))           .randomizedBy ("andning", 0.05f, 0.45f),
        percent ("tid",          "Tid",              0.3f,  asIs (&S::tid))               .randomizedBy ("andning", 0.1f, 0.5f),
        percent ("filter",       "Filter",           0.25f, asIs (&S::filter))            .randomizedBy ("andning", 0.1f, 0.55f),
        choice  ("fras",         "Fras",             barChoices, 1, barCount (&S::frasBars)).randomizedBy ("andning", 0.0f, 2.0f),
        percent ("kast",         "Kast",             0.35f, asIs (&S::kast))              .randomizedBy ("kast", 0.1f, 0.55f),
        choice  ("kasttid",      "Kast-tid",         echoTimes, 0, truncated (&S::kasttid)) .randomizedBy ("kast", 0.0f, 4.0f),
        real    ("aterkoppling", "Återkoppling", { 0.0f, 0.9f, 0.0f }, 0.55f, ValueText::percent, asIs (&S::aterkoppling))
            .randomizedBy ("kast", 0.25f, 0.7f),
        percent ("kastmorker",   "Kast-mörker", 0.5f, asIs (&S::kastmorker))       .randomizedBy ("kast", 0.3f, 0.8f),
        toggle  ("kast_klick",   "Kasta KLICK",      false, throwClassOn (0))             .randomizedBy ("kast", 0.0f, 0.25f),
        toggle  ("kast_tick",    "Kasta TICK",       false, throwClassOn (1))             .randomizedBy ("kast", 0.0f, 0.5f),
        toggle  ("kast_rost",    "Kasta RÖST", true, throwClassOn (2))             .randomizedBy ("kast", 0.0f, 0.6f),
        toggle  ("kast_ton",     "Kasta TON",        true,  throwClassOn (3))             .randomizedBy ("kast", 0.0f, 0.6f),
        toggle  ("kast_brus",    "Kasta BRUS",       false, throwClassOn (4))             .randomizedBy ("kast", 0.0f, 0.3f),
        percent ("rum",          "Rum",              0.25f, asIs (&S::rum))               .randomizedBy ("rum", 0.05f, 0.4f),
        percent ("storlek",      "Storlek",          0.6f,  asIs (&S::storlek))           .randomizedBy ("rum", 0.2f, 0.7f),
        percent ("rummorker",    "Rum-mörker", 0.5f, asIs (&S::rummorker))         .randomizedBy ("rum", 0.3f, 0.8f),
        choice  ("ackord",       "Ackord",           chords, 1, truncated (&S::ackord))   .randomizedBy ("rum", 0.0f, 4.0f),
        choice  ("tonart",       "Tonart",           keys, 9, truncated (&S::tonart)),
        toggle  ("avfrost",      "Avfrost",          false, switchOn (&S::avfrost)),
        choice  ("frostlangd",   "Frostlängd", freezeLengths, 1, truncated (&S::frostlangd)).randomizedBy ("frost", 0.0f, 2.0f),
        percent ("isbildning",   "Isbildning",       0.15f, asIs (&S::isbildning))        .randomizedBy ("frost", 0.0f, 0.3f),
        percent ("slinga",       "Slinga",           0.5f,  asIs (&S::slinga)),
        real    ("slingakanal",  "Slinga-kanal",     { 1.0f, 4.0f, 1.0f }, 1.0f, ValueText::channel, ringSlot (&S::ringSlot)),
        percent ("mix",          "Mix",              1.0f,  asIs (&S::mix)),
        real    ("ut",           "Ut",               { -24.0f, 6.0f, 0.1f }, 0.0f, ValueText::decibel, decibelGain (&S::outGain)),
        choice  ("guldmin",      "GULD-minuter",     recordingMinutes, 1, notRead()),
        percent ("matning",      "Matning",          0.0f,  notRead()),
        // Never off by a die: 16, 32 or 64 bars.
        choice  ("byte",         "Byte",             changeBars, 1, notRead())            .randomizedBy ("matning", 0.0f, 2.0f),
        choice  ("overgang",     "Övergång", barChoices, 1, notRead())      .randomizedBy ("matning", 0.0f, 2.0f),
        percent ("variation",    "Variation",        0.35f, notRead())                    .randomizedBy ("matning", 0.1f, 0.7f),
    } };
}() };
// clang-format on

/** How many parameters the engine reads every block (the leading rows of the table). */
constexpr std::size_t numEngineParameters = []
{
    std::size_t n = 0;
    while (n < parameterTable.size() && parameterTable[n].engine.conversion != ToEngine::notRead)
        ++n;
    return n;
}();

static_assert (numEngineParameters == 32, "EngineSettings is filled from 32 parameters");

/** The IDs the engine reads every block, in the order of the fields of EngineSettings. */
inline constexpr std::array<const char*, numEngineParameters> engineParameterIds = []
{
    std::array<const char*, numEngineParameters> ids {};
    for (std::size_t i = 0; i < ids.size(); ++i)
        ids[i] = parameterTable[i].id;
    return ids;
}();

//==============================================================================
/** Names one row of parameterTable: its ID, range, steps and default are read from the row, so
    code that names a parameter by handle cannot drift from the table. */
class ParameterHandle
{
public:
    constexpr std::size_t index() const noexcept { return position; }
    constexpr const ParameterRow& row() const noexcept { return parameterTable[position]; }

    constexpr const char* id() const noexcept { return row().id; }
    constexpr float start() const noexcept { return row().start; }
    constexpr float end() const noexcept { return row().end; }
    constexpr float step() const noexcept { return row().step; }
    constexpr float defaultValue() const noexcept { return row().defaultValue; }

protected:
    explicit constexpr ParameterHandle (std::size_t rowIndex) noexcept : position (rowIndex) {}

private:
    std::size_t position;
};

namespace parameterRows
{
constexpr bool sameId (const char* a, const char* b) noexcept
{
    while (*a != 0 && *a == *b)
    {
        ++a;
        ++b;
    }

    return *a == *b;
}

// Deliberately not constexpr: reaching either while a handle is made stops the compile there.
inline void noRowHasThisId() noexcept {}
inline void theRowIsOfAnotherKind() noexcept {}

constexpr std::size_t rowIndexOf (const char* id, ParameterKind kind) noexcept
{
    for (std::size_t i = 0; i < parameterTable.size(); ++i)
    {
        if (sameId (parameterTable[i].id, id))
        {
            if (parameterTable[i].kind != kind)
                theRowIsOfAnotherKind();

            return i;
        }
    }

    noRowHasThisId();
    return 0;
}
} // namespace parameterRows

struct Parameters;

/** A handle that also knows the kind of its parameter, so a knob cannot be bound to a choice.
    Only Parameters makes them, at compile time: a misspelt ID does not compile. */
template <ParameterKind kind>
class TypedParameterHandle : public ParameterHandle
{
public:
    /** The number of choices (choice parameters). */
    constexpr int numChoices() const noexcept { return row().choices.size; }

private:
    friend struct Parameters;

    explicit constexpr TypedParameterHandle (const char* id) noexcept
        : ParameterHandle (parameterRows::rowIndexOf (id, kind))
    {
    }
};

using RealParameter = TypedParameterHandle<ParameterKind::real>;
using ChoiceParameter = TypedParameterHandle<ParameterKind::choice>;
using ToggleParameter = TypedParameterHandle<ParameterKind::toggle>;

/** One handle per row of parameterTable. */
struct Parameters
{
    static constexpr RealParameter   glimbo       { "glimbo" };
    static constexpr ChoiceParameter dna          { "dna" };
    static constexpr RealParameter   svang        { "svang" };
    static constexpr RealParameter   mangd        { "mangd" };
    static constexpr RealParameter   stoka        { "stoka" };
    static constexpr RealParameter   kanslighet   { "kanslighet" };
    static constexpr RealParameter   band         { "band" };
    static constexpr RealParameter   tonhojd      { "tonhojd" };
    static constexpr RealParameter   tid          { "tid" };
    static constexpr RealParameter   filter       { "filter" };
    static constexpr ChoiceParameter fras         { "fras" };
    static constexpr RealParameter   kast         { "kast" };
    static constexpr ChoiceParameter kasttid      { "kasttid" };
    static constexpr RealParameter   aterkoppling { "aterkoppling" };
    static constexpr RealParameter   kastmorker   { "kastmorker" };
    static constexpr ToggleParameter kastKlick    { "kast_klick" };
    static constexpr ToggleParameter kastTick     { "kast_tick" };
    static constexpr ToggleParameter kastRost     { "kast_rost" };
    static constexpr ToggleParameter kastTon      { "kast_ton" };
    static constexpr ToggleParameter kastBrus     { "kast_brus" };
    static constexpr RealParameter   rum          { "rum" };
    static constexpr RealParameter   storlek      { "storlek" };
    static constexpr RealParameter   rummorker    { "rummorker" };
    static constexpr ChoiceParameter ackord       { "ackord" };
    static constexpr ChoiceParameter tonart       { "tonart" };
    static constexpr ToggleParameter avfrost      { "avfrost" };
    static constexpr ChoiceParameter frostlangd   { "frostlangd" };
    static constexpr RealParameter   isbildning   { "isbildning" };
    static constexpr RealParameter   slinga       { "slinga" };
    static constexpr RealParameter   slingakanal  { "slingakanal" };
    static constexpr RealParameter   mix          { "mix" };
    static constexpr RealParameter   ut           { "ut" };
    static constexpr ChoiceParameter guldmin      { "guldmin" };
    static constexpr RealParameter   matning      { "matning" };
    static constexpr ChoiceParameter byte         { "byte" };
    static constexpr ChoiceParameter overgang     { "overgang" };
    static constexpr RealParameter   variation    { "variation" };

    /** Every handle, in the order of the table. */
    static constexpr std::array<ParameterHandle, parameterTable.size()> all {
        glimbo, dna, svang, mangd, stoka, kanslighet, band, tonhojd, tid, filter, fras, kast, kasttid,
        aterkoppling, kastmorker, kastKlick, kastTick, kastRost, kastTon, kastBrus, rum, storlek,
        rummorker, ackord, tonart, avfrost, frostlangd, isbildning, slinga, slingakanal, mix, ut,
        guldmin, matning, byte, overgang, variation
    };
};

static_assert ([]
{
    for (std::size_t i = 0; i < Parameters::all.size(); ++i)
        if (Parameters::all[i].index() != i)
            return false;

    return true;
}(), "Parameters::all names each row once, in table order");
