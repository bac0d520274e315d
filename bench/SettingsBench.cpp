#include "language/Language.h"
#include <benchmark/benchmark.h>
#include <string>

// Reading the language choice from, and storing it into, a family settings file at the size cap
// (256 KB) that holds 4,371 keys of another product sharing a 40-character prefix. Both happen
// on the message thread when an editor opens or the language is switched.

namespace
{
constexpr int otherKeys = 4371;

/** The other product's keys written compactly (no value, no indent, no line breaks) and the
    language key last: 261,205 bytes, just under the cap. */
std::string settingsAtTheCap()
{
    const std::string prefix (40, 'p');
    std::string text = "<PROPERTIES>";

    for (int i = 0; i < otherKeys; ++i)
        text += "<VALUE name=\"" + prefix + std::to_string (i) + "\"/>";

    return text + "<VALUE name=\"sprak\" val=\"sv\"/></PROPERTIES>";
}

class SettingsAtTheCap
{
public:
    SettingsAtTheCap() { folder.createDirectory(); restore(); }

    /** Written in JUCE's layout the keys take more room: every store starts from the compact file. */
    void restore() { file.replaceWithData (bytes.data(), bytes.size()); }

    ~SettingsAtTheCap() { folder.deleteRecursively(); }

    const std::string bytes = settingsAtTheCap();
    juce::File folder = juce::File::createTempFile ("settings-bench");
    juce::File file = folder.getChildFile ("ORBENPLAN.settings");
};

void BM_SettingsReadLanguageChoice (benchmark::State& state)
{
    SettingsAtTheCap settings;

    for (auto _ : state)
        benchmark::DoNotOptimize (sprak::FamilySettings (settings.file).getValue ("sprak"));

    state.counters["bytes"] = (double) settings.file.getSize();
}

void BM_SettingsStoreLanguageChoice (benchmark::State& state)
{
    SettingsAtTheCap settings;
    bool english = true;
    bool stored = true;

    for (auto _ : state)
    {
        state.PauseTiming();
        settings.restore();
        state.ResumeTiming();

        sprak::FamilySettings family (settings.file);
        family.setValue ("sprak", english ? "en" : "sv");
        stored = family.saveIfNeeded() && stored;
        english = ! english;
    }

    if (! stored)
        state.SkipWithError ("the choice was not stored");
}
} // namespace

BENCHMARK (BM_SettingsReadLanguageChoice)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SettingsStoreLanguageChoice)->Unit (benchmark::kMillisecond);
