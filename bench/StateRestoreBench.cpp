#include "processor/GlimboProcessor.h"
#include "tests/support/StateBlock.h"
#include <benchmark/benchmark.h>
#include <string>

// What a restore costs the host's thread for states near the size the reader accepts (8 MB):
// a feed list of 560,000 lines naming a missing loop, as the program's own writer writes it,
// and blocks filled with parameters or empty elements. The whole setStateInformation call is
// timed, parse included.

namespace
{
using testSupport::stateBlock;

const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

/** Pieces repeated until the text is just under 8 MB. */
std::string filledState (const std::string& open, const std::string& piece, const std::string& close)
{
    constexpr size_t limit = 8 * 1024 * 1024 - 64;
    std::string text = header + open;
    while (text.size() + piece.size() + close.size() < limit)
        text += piece;
    return text + close;
}

juce::MemoryBlock longFeedListState()
{
    GlimboProcessor processor;
    juce::StringArray paths;
    paths.ensureStorageAllocated (560000);
    for (int i = 0; i < 560000; ++i)
        paths.add ("/m/x.wav");
    {
        const juce::ScopedLock lock (processor.feedLock);
        processor.feedFiles = paths;
    }
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restoreRepeatedly (benchmark::State& state, const juce::MemoryBlock& block)
{
    GlimboProcessor processor;
    state.counters["state_bytes"] = (double) block.getSize();

    for (auto _ : state)
        processor.setStateInformation (block.getData(), (int) block.getSize());
}
} // namespace

static void BM_RestoreLongFeedList (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    restoreRepeatedly (state, longFeedListState());
}

static void BM_RestoreFeedListOfUnreadableReferences (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    restoreRepeatedly (state, stateBlock (filledState ("<GLIMBO preset=\"3\" matningsfiler=\"", "/m/x&#65535;.wav&#10;",
                                                       "\"><PARAM id=\"mix\" value=\"0.33\"/></GLIMBO>")));
}

static void BM_RestoreManyParameters (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    restoreRepeatedly (state, stateBlock (filledState ("<GLIMBO preset=\"3\">", "<PARAM id=\"mix\" value=\"0.5\"/>",
                                                       "</GLIMBO>")));
}

static void BM_RestoreManyUnknownElements (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    restoreRepeatedly (state, stateBlock (filledState ("<GLIMBO preset=\"3\">", "<a/>", "</GLIMBO>")));
}

BENCHMARK (BM_RestoreLongFeedList)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RestoreFeedListOfUnreadableReferences)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RestoreManyParameters)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RestoreManyUnknownElements)->Unit (benchmark::kMillisecond);
