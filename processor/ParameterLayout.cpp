#include "processor/ParameterLayout.h"
#include "engine/GrooveTemplates.h"
#include <cmath>

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

const juce::StringArray barChoices { "4 TAKTER", "8 TAKTER", "16 TAKTER" };
} // namespace

const std::array<const char*, 32> engineParameterIds {
    "glimbo", "dna", "svang", "mangd", "stoka", "kanslighet", "band", "tonhojd", "tid", "filter",
    "fras", "kast", "kasttid", "aterkoppling", "kastmorker", "kast_klick", "kast_tick", "kast_rost",
    "kast_ton", "kast_brus", "rum", "storlek", "rummorker", "ackord", "tonart", "avfrost",
    "frostlangd", "isbildning", "slinga", "slingakanal", "mix", "ut"
};

juce::String percentText (float value, int)
{
    return juce::String (juce::roundToInt (value * 100.0f)) + " %";
}

juce::String channelText (float value, int)
{
    return juce::String (juce::roundToInt (value));
}

juce::String decibelText (float value, int)
{
    return juce::String (value, 1) + " dB";
}

void addFloatParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                        const juce::String& id, const juce::String& name,
                        juce::NormalisableRange<float> range, float defaultValue,
                        std::function<juce::String (float, int)> valueToText)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, name, range, defaultValue,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (std::move (valueToText))));
}

void addChoiceParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                         const juce::String& id, const juce::String& name,
                         const juce::StringArray& choices, int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name,
                                                              choices, defaultIndex));
}

void addBoolParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                       const juce::String& id, const juce::String& name, bool defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name,
                                                            defaultValue));
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    const auto unit = juce::NormalisableRange<float> (0.0f, 1.0f);
    const auto percent = [] (float v, int n) { return percentText (v, n); };

    const auto addUnit = [&] (const char* id, const char* name, float defaultValue)
    {
        addFloatParameter (layout, id, utf8 (name), unit, defaultValue, percent);
    };

    juce::StringArray grooveNames;
    for (const auto& row : builtInGrooves)
        grooveNames.add (utf8 (row.name));

    addUnit ("glimbo", "GLIMBO", 0.6f);
    addChoiceParameter (layout, "dna", "Groove-DNA", grooveNames, 3);
    addFloatParameter (layout, "svang", utf8 ("Sväng"), { 0.0f, 1.2f }, 0.8f, percent);
    addUnit ("mangd", "Mängd", 0.6f);
    addUnit ("stoka", "Stöka", 0.3f);
    addUnit ("kanslighet", "Känslighet", 0.6f);
    addUnit ("band", "Band", 0.3f);
    addUnit ("tonhojd", "Tonhöjd", 0.3f);
    addUnit ("tid", "Tid", 0.3f);
    addUnit ("filter", "Filter", 0.25f);
    addChoiceParameter (layout, "fras", "Fras", barChoices, 1);
    addUnit ("kast", "Kast", 0.35f);
    addChoiceParameter (layout, "kasttid", "Kast-tid", { "1/8 PUNKT", "3/16", "1/4", "3/8", "1/8" }, 0);
    addFloatParameter (layout, "aterkoppling", utf8 ("Återkoppling"), { 0.0f, 0.9f }, 0.55f, percent);
    addUnit ("kastmorker", "Kast-mörker", 0.5f);
    addBoolParameter (layout, "kast_klick", "Kasta KLICK", false);
    addBoolParameter (layout, "kast_tick", "Kasta TICK", false);
    addBoolParameter (layout, "kast_rost", utf8 ("Kasta RÖST"), true);
    addBoolParameter (layout, "kast_ton", "Kasta TON", true);
    addBoolParameter (layout, "kast_brus", "Kasta BRUS", false);
    addUnit ("rum", "Rum", 0.25f);
    addUnit ("storlek", "Storlek", 0.6f);
    addUnit ("rummorker", "Rum-mörker", 0.5f);
    addChoiceParameter (layout, "ackord", "Ackord", { "MOLL", "MOLL7", "SUS", "KVINT", "OKTAV" }, 1);
    addChoiceParameter (layout, "tonart", "Tonart",
                        { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, 9);
    addBoolParameter (layout, "avfrost", "Avfrost", false);
    addChoiceParameter (layout, "frostlangd", utf8 ("Frostlängd"), { "1/16", "1/8", "1/4" }, 1);
    addUnit ("isbildning", "Isbildning", 0.15f);
    addUnit ("slinga", "Slinga", 0.5f);
    addFloatParameter (layout, "slingakanal", "Slinga-kanal", { 1.0f, 4.0f, 1.0f }, 1.0f,
                       [] (float v, int n) { return channelText (v, n); });
    addUnit ("mix", "Mix", 1.0f);
    addFloatParameter (layout, "ut", "Ut", { -24.0f, 6.0f, 0.1f }, 0.0f,
                       [] (float v, int n) { return decibelText (v, n); });
    addChoiceParameter (layout, "guldmin", "GULD-minuter", { "5 MIN", "10 MIN", "20 MIN" }, 1);
    addUnit ("matning", "Matning", 0.0f);
    addChoiceParameter (layout, "byte", "Byte", { "16 TAKTER", "32 TAKTER", "64 TAKTER", "AV" }, 1);
    addChoiceParameter (layout, "overgang", utf8 ("Övergång"), barChoices, 1);
    addUnit ("variation", "Variation", 0.35f);

    return layout;
}

void readSettings (const std::vector<std::atomic<float>*>& raw, EngineSettings& s) noexcept
{
    jassert (raw.size() == engineParameterIds.size());
    size_t k = 0;
    const auto next = [&] { return raw[k++]->load(); };
    const auto nextInt = [&] { return (int) next(); };   // truncation toward zero
    const auto nextSwitch = [&] { return next() > 0.5f; };

    s.glimbo = next();
    s.dna = nextInt();
    s.svang = next();
    s.mangd = next();
    s.stoka = next();
    s.kanslighet = next();
    s.band = next();
    s.tonhojd = next();
    s.tid = next();
    s.filter = next();
    {
        static constexpr int fras[] = { 4, 8, 16 };
        s.frasBars = fras[juce::jlimit (0, 2, nextInt())];
    }
    s.kast = next();
    s.kasttid = nextInt();
    s.aterkoppling = next();
    s.kastmorker = next();
    for (auto& on : s.throwClass)
        on = nextSwitch();
    s.rum = next();
    s.storlek = next();
    s.rummorker = next();
    s.ackord = nextInt();
    s.tonart = nextInt();
    s.avfrost = nextSwitch();
    s.frostlangd = nextInt();
    s.isbildning = next();
    s.slinga = next();
    s.ringSlot = juce::jlimit (0, 3, (int) std::lroundf (next()) - 1);
    s.mix = next();
    {
        const auto db = next();
        s.outGain = db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
    }
}
