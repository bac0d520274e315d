// The plug-in's state reader, fed as a host would feed it: any bytes go to
// setStateInformation. Whatever was accepted must leave every parameter in range, and what
// the processor saves then must restore into another instance and save to the same bytes.

#include "processor/GlimboProcessor.h"
#include "tests/support/StateBlock.h"
#include <cstdint>
#include <cstdio>
#include <limits>
#include <cstdlib>
#include <string>

namespace
{
// One instance each for the whole run, as a host keeps its plug-in: made once, never freed.
GlimboProcessor& reader()
{
    static auto* processor = new GlimboProcessor();
    return *processor;
}

// Restores only what reader() saved, so the round trip runs through an instance that never sees
// raw fuzz bytes.
GlimboProcessor& echo()
{
    static auto* processor = new GlimboProcessor();
    return *processor;
}

juce::MemoryBlock saveState (GlimboProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

using testSupport::stateBlock;

// Concatenates count copies of piece; a count of zero or less gives an empty string.
std::string repeated (const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// The first seeds are real saved states: presets 0, 5, 17 and 40, then one with every parameter
// moved away from its default, preset 12, two feed paths (one with non-ASCII UTF-8) and a custom
// groove. The hand-written texts follow and are wrapped by stateBlock.
void writeSeeds (const juce::File& folder)
{
    folder.createDirectory();
    int index = 0;
    const auto write = [&] (const juce::MemoryBlock& block)
    {
        folder.getChildFile ("seed-" + juce::String (index++)).replaceWithData (block.getData(), block.getSize());
    };

    for (const auto preset : { 0, 5, 17, 40 })
    {
        GlimboProcessor processor;
        processor.loadPreset (preset);
        write (saveState (processor));
    }

    {
        GlimboProcessor processor;
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 0.8f : 0.2f);
        processor.currentPreset = 12;
        {
            const juce::ScopedLock lock (processor.feedLock);
            processor.feedFiles = juce::StringArray ("/nonexistent/loops/ett.wav", "/nonexistent/loops/tv\xC3\xA5.flac");
        }
        {
            const juce::ScopedLock lock (processor.customGrooveLock);
            for (int k = 0; k < 16; ++k)
            {
                // Over k = 0..15, k % 7 runs from 0 to 6, so offsets span -0.03 to 0.03; velocity
                // rises from 0.5 at k = 0 to 0.8 at k = 15.
                processor.customGroove.offset[k] = 0.01f * (float) (k % 7) - 0.03f;
                processor.customGroove.velocity[k] = 0.5f + 0.02f * (float) k;
                processor.customGroove.probability[k] = 0.05f;
            }
            processor.hasCustomGroove = true;
        }
        write (saveState (processor));
    }

    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    // These texts cover: a fake element hidden in a comment or processing instruction before a
    // root with 1000 unclosed children, an unfinished character reference, an entity, a value with
    // a huge exponent, preset -1 with a missing value and "nan", stray bytes inside names and
    // numbers, and duplicate parameters with control characters in the feed paths.
    for (const auto& text : {
             "<!--><G/>--><GLIMBO>" + repeated ("<a>", 1000),
             "<?><G/>?><GLIMBO>" + repeated ("<a>", 1000),
             std::string ("<!--><G/>--><GLIMBO>a&#x"),
             std::string ("<GLIMBO><?x?>b</GLIMBO>"),
             std::string ("<!DOCTYPE GLIMBO [<!ENTITY e \"0.5\">]><GLIMBO><PARAM id=\"mix\" value=\"&e;\"/></GLIMBO>"),
             header + "<GLIMBO preset=\"1\"><PARAM id=\"mix\" value=\"0.25e4294967296\"/><PARAM id=\"rum\" value=\"0.75\"/></GLIMBO>",
             header + "<GLIMBO preset=\"-1\"><PARAM id=\"mix\" value=\"0.25\"/><PARAM id=\"ackord\"/><PARAM id=\"rum\" value=\"nan\"/></GLIMBO>",
             header + "<GLIMBO pre\x8Aset=\"1\x8A" "2\"><PARAM id=\"mix\" value=\"0.\xFF" "25\"/><PARAM id=\"kast_ton\" value=\"0.7\"/></GLIMBO>",
             header + "<GLIMBO preset=\"4\" matningsfiler=\"/loops/a&#65535;.wav&#10;/tmp&#10;/b&#xD800;.wav\">"
                      "<PARAM id=\"mix\" value=\"0.33\"/><PARAM id=\"mix\" value=\"0.5\"/><PARAM id=\"rum\" value=\"0.5&#1;\"/></GLIMBO>" })
        write (stateBlock (text));
}

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "state reader: %s\n", what);
    std::abort();
}

// Every parameter must be a RangedAudioParameter, with its normalised value in 0..1 and its raw
// value within its range's start and end. Switches must sit exactly at 0 or 1, and the preset
// index must lie within -1..47.
void checkInRange (GlimboProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            fail ("a parameter is not ranged");

        const auto normalised = ranged->getValue();
        const auto raw = processor.parameters.getRawParameterValue (ranged->paramID)->load();
        const auto& range = ranged->getNormalisableRange();

        // The checks are written as negations, so a NaN also fails, since every comparison with
        // NaN is false.
        if (! (normalised >= 0.0f && normalised <= 1.0f) || ! (raw >= range.start && raw <= range.end))
            fail ("a parameter is out of its range");

        if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr && normalised != 0.0f && normalised != 1.0f)
            fail ("a switch is neither off nor on");
    }

    const auto preset = processor.currentPreset.load();
    if (preset < -1 || preset >= 48)
        fail ("the preset index is out of range");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // This thread is the message thread, as a host's would be.
    juce::MessageManager::getInstance();

    if (const auto* folder = std::getenv ("GLIMBO_FUZZ_WRITE_SEEDS"))
        writeSeeds (juce::File (juce::String::fromUTF8 (folder)));

    // Both instances are built here, so they exist before the first input arrives.
    reader();
    echo();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // setStateInformation takes an int size, so inputs longer than INT_MAX are skipped rather than
    // truncated by the cast.
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    auto& processor = reader();
    processor.setStateInformation (data, (int) size);
    checkInRange (processor);

    const auto saved = saveState (processor);
    auto& other = echo();
    other.setStateInformation (saved.getData(), (int) saved.getSize());
    checkInRange (other);

    // echo() keeps the state of earlier inputs, so identical bytes also require that a restore
    // replaces everything it held before.
    if (saveState (other) != saved)
        fail ("a saved state restored into another instance saves differently");

    return 0;
}
