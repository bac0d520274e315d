#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <cmath>

// Loads the built GLIMBO-DEMO.vst3 bundle through JUCE's VST3 hosting and drives it as a host.
namespace
{
struct LoadedPlugin
{
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

LoadedPlugin loadBundle (double sampleRate = 48000.0, int blockSize = 512)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, juce::File (GLIMBO_VST3_BUNDLE).getFullPathName());

    LoadedPlugin result;
    if (types.size() != 1)
        return result;

    result.description = *types[0];
    juce::String error;
    result.instance = format.createInstanceFromDescription (result.description, sampleRate, blockSize, error);
    return result;
}

// The host learns a new latency through the plug-in's restart request, delivered on the
// message thread: let it arrive before asking.
void prepare (juce::AudioPluginInstance& instance, double rate, int blockSize)
{
    instance.prepareToPlay (rate, blockSize);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}

struct ExpectedParameter
{
    const char* name;
    float defaultValue;   // normalised 0..1
};

// The 37 parameters in the order the host sees them, with their normalised defaults.
const ExpectedParameter expectedParameters[] = {
    { "GLIMBO", 0.6f }, { "Groove-DNA", 3.0f / 7.0f }, { "Sväng", 0.8f / 1.2f }, { "Mängd", 0.6f },
    { "Stöka", 0.3f }, { "Känslighet", 0.6f }, { "Band", 0.3f }, { "Tonhöjd", 0.3f }, { "Tid", 0.3f },
    { "Filter", 0.25f }, { "Fras", 0.5f }, { "Kast", 0.35f }, { "Kast-tid", 0.0f },
    { "Återkoppling", 0.55f / 0.9f }, { "Kast-mörker", 0.5f }, { "Kasta KLICK", 0.0f },
    { "Kasta TICK", 0.0f }, { "Kasta RÖST", 1.0f }, { "Kasta TON", 1.0f }, { "Kasta BRUS", 0.0f },
    { "Rum", 0.25f }, { "Storlek", 0.6f }, { "Rum-mörker", 0.5f }, { "Ackord", 0.25f },
    { "Tonart", 9.0f / 11.0f }, { "Avfrost", 0.0f }, { "Frostlängd", 0.5f }, { "Isbildning", 0.15f },
    { "Slinga", 0.5f }, { "Slinga-kanal", 0.0f }, { "Mix", 1.0f }, { "Ut", 24.0f / 30.0f },
    { "GULD-minuter", 0.5f }, { "Matning", 0.0f }, { "Byte", 1.0f / 3.0f }, { "Övergång", 0.5f },
    { "Variation", 0.35f },
};
} // namespace

TEST (Vst3Host, DescribesTheEffect)
{
    auto plugin = loadBundle();
    ASSERT_NE (plugin.instance, nullptr);
    const auto& d = plugin.description;
    EXPECT_EQ (d.name, "GLIMBO-DEMO");
    EXPECT_EQ (d.manufacturerName, "Trolvik AUDIO");
    EXPECT_EQ (d.version, "1.1.0");
    EXPECT_EQ (d.category, "Fx|Delay|Reverb");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_FALSE (plugin.instance->acceptsMidi());
    EXPECT_FALSE (plugin.instance->producesMidi());
    EXPECT_EQ (plugin.instance->getTailLengthSeconds(), 6.0);
}

TEST (Vst3Host, SeesThirtySevenParametersAndTheBypass)
{
    auto plugin = loadBundle();
    ASSERT_NE (plugin.instance, nullptr);
    const auto& params = plugin.instance->getParameters();
    constexpr auto count = (int) std::size (expectedParameters);
    ASSERT_EQ (params.size(), count + 1);

    for (int i = 0; i < count; ++i)
    {
        const auto& expected = expectedParameters[i];
        EXPECT_EQ (params[i]->getName (100), juce::String::fromUTF8 (expected.name)) << i;
        EXPECT_NEAR (params[i]->getDefaultValue(), expected.defaultValue, 1e-4) << expected.name;
    }

    EXPECT_NE (plugin.instance->getBypassParameter(), nullptr);
    EXPECT_EQ (params[count], plugin.instance->getBypassParameter());
}

TEST (Vst3Host, ReportsTheLatencyForEachRate)
{
    auto plugin = loadBundle();
    ASSERT_NE (plugin.instance, nullptr);
    const std::pair<double, int> table[] = {
        { 48000.0, 2464 }, { 44100.0, 2269 }, { 22050.0, 1167 },
        { 88200.0, 4474 }, { 96000.0, 4864 }, { 192000.0, 9664 },
    };
    for (const auto& [rate, latency] : table)
    {
        plugin.instance->releaseResources();
        prepare (*plugin.instance, rate, 512);
        EXPECT_EQ (plugin.instance->getLatencySamples(), latency) << rate;
    }
}

TEST (Vst3Host, AcceptsStereoAndMonoOnly)
{
    auto plugin = loadBundle();
    ASSERT_NE (plugin.instance, nullptr);
    using Set = juce::AudioChannelSet;
    const std::tuple<Set, Set, bool> cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::stereo(), false },
    };
    for (const auto& [in, out, accepted] : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        EXPECT_EQ (plugin.instance->checkBusesLayoutSupported (layout), accepted)
            << in.getDescription() << " -> " << out.getDescription();
    }
}

TEST (Vst3Host, ProcessesAudioAfterItsLatency)
{
    auto plugin = loadBundle();
    ASSERT_NE (plugin.instance, nullptr);
    auto& instance = *plugin.instance;
    prepare (instance, 48000.0, 512);
    const auto latency = instance.getLatencySamples();
    ASSERT_EQ (latency, 2464);

    // Dry only, so what comes out is the input delayed by the reported latency.
    auto* mix = instance.getParameters()[30];
    ASSERT_EQ (mix->getName (100), "Mix");
    mix->setValueNotifyingHost (0.0f);

    constexpr int blocks = 12, blockSize = 512;
    std::vector<float> out;
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        if (b == 0)
        {
            buffer.setSample (0, 0, 0.5f);
            buffer.setSample (1, 0, 0.5f);
        }
        instance.processBlock (buffer, midi);
        for (int i = 0; i < blockSize; ++i)
        {
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
            out.push_back (buffer.getSample (0, i));
        }
    }

    float before = 0.0f, after = 0.0f;
    for (int i = 0; i < (int) out.size(); ++i)
        (i < latency ? before : after) += std::abs (out[(size_t) i]);
    EXPECT_LT (before, 1e-6f);
    EXPECT_GT (after, 0.1f);
}
