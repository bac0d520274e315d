#include "tests/support/TestSignals.h"
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <algorithm>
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

    // The first latency reaches the host through its message thread, which a loaded machine may
    // run late.
    for (int waited = 0; instance.getLatencySamples() == 0 && waited < 5000; waited += 10)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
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

        // The new latency reaches the host through its message thread, which a loaded machine
        // may run late.
        for (int waited = 0; plugin.instance->getLatencySamples() != latency && waited < 5000; waited += 10)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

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

namespace
{
/** Sends one impulse of 0.5 in the first block and returns channel 0 of `blocks` blocks. */
std::vector<float> impulseResponse (juce::AudioPluginInstance& instance, int blocks, int blockSize)
{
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
            out.push_back (buffer.getSample (0, i));
    }
    return out;
}

/** The sample with the largest magnitude. */
int peakIndex (const std::vector<float>& samples)
{
    int index = 0;
    for (int i = 1; i < (int) samples.size(); ++i)
        if (std::abs (samples[(size_t) i]) > std::abs (samples[(size_t) index]))
            index = i;
    return index;
}
} // namespace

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

    const auto out = impulseResponse (instance, 12, 512);
    for (const auto sample : out)
        ASSERT_TRUE (std::isfinite (sample));

    float before = 0.0f, after = 0.0f;
    for (int i = 0; i < (int) out.size(); ++i)
        (i < latency ? before : after) += std::abs (out[(size_t) i]);
    EXPECT_LT (before, 1e-6f);
    EXPECT_GT (after, 0.1f);
}


TEST (Vst3Host, TheBypassedImpulseSitsAtTheReportedLatency)
{
    auto plugin = loadBundle();
    ASSERT_NE (plugin.instance, nullptr);
    auto& instance = *plugin.instance;
    prepare (instance, 48000.0, 512);
    const auto latency = instance.getLatencySamples();
    ASSERT_EQ (latency, 2464);

    // Dry only, so the effect's own path is the input delayed by the latency as well.
    instance.getParameters()[30]->setValueNotifyingHost (0.0f);
    auto* bypass = instance.getBypassParameter();
    ASSERT_NE (bypass, nullptr);

    for (const auto bypassed : { true, false, true })
    {
        bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
        // Settle the switch and flush what the previous pass left in the delay.
        impulseResponse (instance, 1, 512);
        for (int k = 0; k < 8; ++k)
        {
            juce::AudioBuffer<float> silence (2, 512);
            silence.clear();
            juce::MidiBuffer midi;
            instance.processBlock (silence, midi);
        }

        const auto out = impulseResponse (instance, 8, 512);
        EXPECT_EQ (peakIndex (out), latency) << (bypassed ? "bypassed" : "processing");
        EXPECT_GT (std::abs (out[(size_t) latency]), 0.4f) << (bypassed ? "bypassed" : "processing");
        if (bypassed)
        {
            // The bypass is the input itself, only later.
            for (int i = 0; i < (int) out.size(); ++i)
                ASSERT_EQ (out[(size_t) i], i == latency ? 0.5f : 0.0f) << i;
        }
    }
}

TEST (Vst3Host, TheBypassSwitchesWithoutAClick)
{
    auto plugin = loadBundle();
    ASSERT_NE (plugin.instance, nullptr);
    auto& instance = *plugin.instance;
    constexpr double rate = 44100.0;
    constexpr int blockSize = 512;
    prepare (instance, rate, blockSize);
    auto* bypass = instance.getBypassParameter();
    ASSERT_NE (bypass, nullptr);

    // A sine at -12 dBFS with the host's bypass switched every half second, at block edges.
    const auto x = testsignals::sine ((int) (3.0 * rate), 220.0, rate, 0.2512f);
    std::vector<float> out;
    juce::MidiBuffer midi;
    for (int start = 0; start + blockSize <= (int) x.size(); start += blockSize)
    {
        bypass->setValueNotifyingHost ((start / (int) (rate / 2)) % 2 == 1 ? 1.0f : 0.0f);
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int c = 0; c < 2; ++c)
            std::copy (x.begin() + start, x.begin() + start + blockSize, buffer.getWritePointer (c));
        instance.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }

    // After the sine's own start, only the switches could put energy above 4 kHz.
    const auto from = (int) (rate / 2);
    EXPECT_LT (testsignals::energyAboveDb (out, from, (int) out.size() - from, 4000.0, rate), -80.0);
}

TEST (Vst3Host, NamesItsOneProgram)
{
    auto plugin = loadBundle();
    ASSERT_NE (plugin.instance, nullptr);

    // JUCE's host lists programs only through a program-change parameter, which a plug-in of one
    // program has not; the format's validator asks the unit interface, so this test does too.
    struct ComponentOf : juce::ExtensionsVisitor
    {
        Steinberg::Vst::IComponent* component = nullptr;
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    } visitor;
    plugin.instance->getExtensions (visitor);
    auto* component = visitor.component;
    ASSERT_NE (component, nullptr);
    Steinberg::Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IUnitInfo::iid, (void**) &units), Steinberg::kResultOk);
    ASSERT_NE (units, nullptr);

    ASSERT_EQ (units->getProgramListCount(), 1);
    Steinberg::Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultTrue);
    ASSERT_EQ (list.programCount, 1);

    Steinberg::Vst::String128 name {};
    EXPECT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultTrue);
    EXPECT_EQ (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))), "GLIMBO");
    units->release();
}

TEST (Vst3Host, SwitchesAreExactlyOffOrOnAfterARestore)
{
    auto plugin = loadBundle();
    ASSERT_NE (plugin.instance, nullptr);
    auto& instance = *plugin.instance;
    prepare (instance, 48000.0, 512);

    // Switches are the parameters with two steps; set each between its ends, as a host's
    // randomised restore test does, before saving and restoring.
    juce::Array<juce::AudioProcessorParameter*> switches;
    for (auto* parameter : instance.getParameters())
        if (parameter != instance.getBypassParameter() && parameter->getNumSteps() == 2)
            switches.add (parameter);
    ASSERT_EQ (switches.size(), 6);   // the five throw switches and AVFROST

    // {value when saved, value just before the restore}: on the same side of the middle (the
    // restored switch state does not change) and on the other side.
    const std::pair<float, float> cases[] = { { 0.3f, 0.2f }, { 0.7f, 0.8f }, { 0.49f, 0.1f },
                                              { 0.51f, 0.6f }, { 0.3f, 0.8f }, { 0.7f, 0.2f } };
    for (const auto& [saved, before] : cases)
    {
        for (auto* parameter : switches)
            parameter->setValueNotifyingHost (saved);

        juce::MemoryBlock state;
        instance.getStateInformation (state);
        for (auto* parameter : switches)
            parameter->setValueNotifyingHost (before);
        instance.setStateInformation (state.getData(), (int) state.getSize());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);

        for (auto* parameter : switches)
        {
            const auto value = parameter->getValue();
            EXPECT_TRUE (value == 0.0f || value == 1.0f)
                << parameter->getName (100) << " = " << value << " (saved at " << saved << ", " << before << " before)";
        }
    }
}

TEST (Vst3Host, OpensAndClosesTheEditorWhileProcessing)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    auto plugin = loadBundle();
    ASSERT_NE (plugin.instance, nullptr);
    auto& instance = *plugin.instance;
    prepare (instance, 48000.0, 512);
    ASSERT_TRUE (instance.hasEditor());

    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << round;
        // The host's window takes the size of the plug-in's own editor.
        EXPECT_EQ (editor->getWidth(), 900) << round;
        EXPECT_EQ (editor->getHeight(), 680) << round;
        editor->addToDesktop (0);
        editor->setVisible (true);

        // A few of the editor's ticks against audio the effect has processed.
        for (int tick = 0; tick < 6; ++tick)
        {
            const auto out = impulseResponse (instance, 4, 512);
            for (const auto x : out)
                ASSERT_TRUE (std::isfinite (x));
            juce::MessageManager::getInstance()->runDispatchLoopUntil (40);
        }

        instance.editorBeingDeleted (editor.get());
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        EXPECT_EQ (instance.getActiveEditor(), nullptr);
    }
}

TEST (Vst3Host, AResetSilencesEveryTail)
{
    auto plugin = loadBundle();
    ASSERT_NE (plugin.instance, nullptr);
    auto& instance = *plugin.instance;
    prepare (instance, 48000.0, 512);

    // Long tails everywhere: every section open, the room full, echoes fed back hard.
    auto& parameters = instance.getParameters();
    for (const auto* name : { "GLIMBO", "Rum", "Storlek", "Kast", "Återkoppling", "Isbildning" })
    {
        auto* parameter = std::find_if (parameters.begin(), parameters.end(),
                                        [name] (auto* p) { return p->getName (100) == name; });
        ASSERT_NE (parameter, parameters.end()) << name;
        (*parameter)->setValueNotifyingHost (1.0f);
    }

    juce::Random random (42);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 512);

    for (int block = 0; block < 300; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * (i < 256 ? 0.5f : 0.05f));
        instance.processBlock (buffer, midi);
    }

    // The host stops processing and starts again, leaving the plug-in active (JUCE's own
    // reset would also deactivate it, and the new prepare would hide what the stop does).
    struct ComponentOf : juce::ExtensionsVisitor
    {
        Steinberg::Vst::IComponent* component = nullptr;
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    } visitor;
    instance.getExtensions (visitor);
    ASSERT_NE (visitor.component, nullptr);
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    ASSERT_EQ (visitor.component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, (void**) &processor),
               Steinberg::kResultOk);
    ASSERT_NE (processor, nullptr);
    processor->setProcessing (false);
    processor->setProcessing (true);
    processor->release();

    float loudest = 0.0f;
    for (int block = 0; block < 200; ++block)
    {
        buffer.clear();
        instance.processBlock (buffer, midi);
        loudest = std::max (loudest, buffer.getMagnitude (0, 512));
    }

    EXPECT_EQ (loudest, 0.0f);
}
