/*
 * Turns the host's play head into one block's Transport. Where the host sends nothing usable, it
 * keeps the defaults or the processor's own beat, and it moves only a host-given beat on by the
 * input offset. The two helpers identify the host: one by a case-insensitive match on its name,
 * the other by asking a VST3 host for its name.
 */
#include "processor/Transport.h"
#include <cmath>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor", "-Wshadow", "-Wunused-parameter", "-Wconversion",
                                     "-Wsign-conversion", "-Wextra-semi", "-Wzero-as-null-pointer-constant",
                                     "-Wdeprecated", "-Wdeprecated-declarations")
#include <pluginterfaces/vst/ivsthostapplication.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

Transport readTransport (juce::AudioPlayHead* playHead, double ownBeatPosition, int inputAhead, double sampleRate)
{
    Transport t;
    // Starting from the running beat means a host without a usable PPQ leaves hostBeat false, so
    // this beat is never shifted below.
    t.beat = ownBeatPosition;
    bool hostBeat = false;

    if (playHead != nullptr)
    {
        if (const auto position = playHead->getPosition())
        {
            bool any = false;
            if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
            {
                t.tempo = *bpm;
                any = true;
            }
            if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
            {
                t.beat = *ppq;
                hostBeat = true;
                any = true;
            }
            // Play state is read only when the host gave a valid tempo or position; otherwise
            // playing keeps its default of true.
            if (any)
                t.playing = position->getIsPlaying();
        }
    }

    // Clamped before the shift, which then uses the held tempo: at 120 BPM, 512 samples ahead at
    // 48000 Hz add 512 * 120 / 60 / 48000 ≈ 0.0213 beats.
    t.tempo = juce::jlimit (40.0, 300.0, t.tempo);

    // The host's position moves at the host's tempo, which the held one is unless the host sends
    // one beyond what the engine plays.
    if (hostBeat && inputAhead != 0 && sampleRate > 0.0)
        t.beat += (double) inputAhead * t.tempo / 60.0 / sampleRate;

    return t;
}

bool hostReportsOutputPosition (const juce::String& hostName)
{
    return hostName.containsIgnoreCase ("Ardour") || hostName.containsIgnoreCase ("Mixbus");
}

juce::String vst3HostName (Steinberg::FUnknown* host)
{
    if (host == nullptr)
        return {};

    Steinberg::Vst::IHostApplication* application = nullptr;

    // A successful queryInterface adds a reference to the interface, which the release below gives
    // back on every path past this point.
    if (host->queryInterface (Steinberg::Vst::IHostApplication_iid, (void**) &application) != Steinberg::kResultOk
        || application == nullptr)
        return {};

    Steinberg::Vst::String128 name {};
    juce::String result;

    if (application->getName (name) == Steinberg::kResultOk)
    {
        // Forcing the last of the 128 UTF-16 units to zero keeps the string terminated even if the
        // host filled the whole buffer.
        name[127] = 0;
        result = juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name)));
    }

    application->release();
    return result;
}
