#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <cmath>

// Loads the built GLIMBO-DEMO.vst3 bundle through JUCE's VST3 hosting, as a host would.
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
    const auto bundle = juce::File (GLIMBO_VST3_BUNDLE);
    format.findAllTypesForFile (types, bundle.getFullPathName());

    LoadedPlugin result;
    if (types.isEmpty())
        return result;

    result.description = *types[0];
    juce::String error;
    result.instance = format.createInstanceFromDescription (result.description, sampleRate, blockSize, error);
    return result;
}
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
}
