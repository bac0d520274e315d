/*
 * Runs the first DUB preset over an eight-bar loop of kicks and off-beat stabs with a playing
 * host, reading the engine's hit log after each block. The block loop copies new entries from the
 * ring log and then rereads the newest entries, because the engine still settles them after
 * writing. The collected hits are then sorted by their position in the bar: only off-beat stabs
 * may be thrown, every stab must be classed TON, and at least three must be thrown. PlayingHead
 * supplies the position that follows the input, and firstPresetOf finds the preset.
 */
#include "processor/FactoryPresets.h"
#include "processor/GlimboProcessor.h"
#include "tests/engine/HitsTestRig.h"
#include <gtest/gtest.h>
#include <optional>

namespace
{
// A play head that reports playback at the rig's tempo from a position the test sets before each
// block.
struct PlayingHead : juce::AudioPlayHead
{
    double ppq = 0.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (hitsrig::bpm);
        info.setPpqPosition (ppq);
        info.setIsPlaying (true);
        return info;
    }
};

// Index of the first preset whose category equals the given name, or -1 when none does.
int firstPresetOf (const char* category)
{
    const auto& presets = factoryPresets();
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].category == category)
            return (int) i;
    return -1;
}
} // namespace

TEST (PresetThrows, ADubPresetThrowsTheTonalStabsOfALoop)
{
    // The first DUB preset (throw switches RÖST, TON and BRUS) over eight bars at 124 BPM: a kick
    // on every beat and a 200 ms stab at 220 Hz on every off-beat eighth. The stabs are TON hits,
    // and some of them are thrown; the kicks never are.
    using namespace hitsrig;
    const auto dub = firstPresetOf ("DUB");
    ASSERT_GE (dub, 0);

    constexpr int bars = 8;
    // Eight bars of 16 sixteenths plus four more as a tail after the last stab.
    std::vector<float> input ((size_t) sampleOfSixteenth (16 * bars + 4), 0.0f);
    // A 9600-sample 50 Hz sine decaying with a time constant of 2400 samples, with a click added
    // at its start.
    std::vector<float> kick ((size_t) 9600);
    for (size_t k = 0; k < kick.size(); ++k)
        kick[k] = 0.7f * (float) std::sin (6.283185307179586 * 50.0 * (double) k / sampleRate)
                  * (float) std::exp (-(double) k / 2400.0);
    addAt (kick, 0, clickShape (0.05f));

    const auto stab = toneShape (220.0, 1, 0.0, 200.0, 0.3f);
    for (int beat = 0; beat < 4 * bars; ++beat)
    {
        // Sixteenth 4 * beat is on the beat; 4 * beat + 2 is the off-beat eighth.
        addAt (input, sampleOfSixteenth (4 * beat), kick);
        addAt (input, sampleOfSixteenth (4 * beat + 2), stab);
    }

    GlimboProcessor processor;
    processor.loadPreset (dub);
    PlayingHead head;
    processor.setPlayHead (&head);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<glb::DialEvent> log;
    auto& engine = processor.engine;

    // Only whole blocks are processed; a tail shorter than a block is left out.
    for (size_t done = 0; done + blockSize <= input.size(); done += blockSize)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input.data() + done, blockSize);

        // The host position follows the samples already fed in, so beats in the log line up with
        // the input.
        head.ppq = (double) done * beatsPerSample;
        const auto indexBefore = engine.getHits().getLogIndex();
        processor.processBlock (buffer, midi);

        // Copies the ring entries written during this block, wrapping modulo hitLogSize.
        for (auto i = indexBefore; i != engine.getHits().getLogIndex(); i = (i + 1) % glb::hitLogSize)
            log.push_back (engine.getHits().getLog()[i]);

        // Entries are settled up to 160 ms after they are written: read the newest 48 again.
        const auto kept = std::min (log.size(), (size_t) glb::hitLogSize);
        // The k-th newest collected entry is overwritten with the k-th newest ring slot, picking
        // up any values settled since it was first copied.
        for (size_t k = 0; k < kept; ++k)
            log[log.size() - 1 - k] = engine.getHits().getLog()[(engine.getHits().getLogIndex() + glb::hitLogSize - 1 - (int) k) % glb::hitLogSize];
    }

    int stabs = 0, tonalStabs = 0, thrown = 0;

    for (const auto& e : hitsOnly (log))
    {
        // e.beat times 4 gives sixteenths; a hit is off-beat within 0.1 of 2 modulo 4: beat 2.5
        // gives sixteenth 10, 10 - 2 - 8 = 0, while beat 3 gives 12 - 2 - 12 = -2.
        const auto sixteenth = 4.0 * e.beat;
        const auto onOffBeat = std::abs (sixteenth - 2.0 - 4.0 * std::floor (sixteenth / 4.0)) < 0.1;

        if (e.thrown != 0)
        {
            ++thrown;
            EXPECT_TRUE (onOffBeat) << "only stabs are thrown, not at sixteenth " << sixteenth;
            EXPECT_EQ (e.kind, (int) glb::HitClass::ton) << "sixteenth " << sixteenth;
            EXPECT_EQ (e.accent, 0);
        }

        if (onOffBeat)
        {
            ++stabs;
            tonalStabs += e.kind == (int) glb::HitClass::ton ? 1 : 0;
        }
    }

    // Exactly one detected hit per stab, 32 in all.
    EXPECT_EQ (stabs, 4 * bars);
    EXPECT_EQ (tonalStabs, stabs);
    EXPECT_GE (thrown, 3) << "of " << stabs << " stabs";
    // head dies before processor at the end of the test, so the pointer is cleared first.
    processor.setPlayHead (nullptr);
}
