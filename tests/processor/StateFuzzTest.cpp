/*
 * A fixed seed drives mutate, which damages the block richState saves, and each damaged copy is
 * restored into one processor that is never reset between rounds, so whatever a bad round leaves
 * behind meets the next one. expectEverythingInRange runs after every restore. The preset is set
 * to 40 first, so a changed preset counts a round in which the reader got past parsing. A final
 * restore of the undamaged block must still give preset 12.
 */
#include "processor/GlimboProcessor.h"
#include <gtest/gtest.h>
#include <cmath>
#include <utility>

// A short seeded fuzz run of the state reader: damaged copies of a real saved state, each
// restored into the same instance. Nothing may crash, and whatever arrives must leave every
// parameter, the preset index and the custom groove in range.

namespace
{
// Fixed so that a failing round repeats with the same bytes on every run.
constexpr juce::int64 fuzzSeed = 0x61696d62;
constexpr int fuzzRounds = 5000;

juce::MemoryBlock saveState (GlimboProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Each parameter goes to normalised 0.8 if its default is below 0.5 and to 0.2 otherwise, so the
// donor differs from a fresh instance everywhere; the groove steps differ too, with k = 6 giving
// offset 0.03 and velocity 0.62.
juce::MemoryBlock richState()
{
    GlimboProcessor donor;
    for (auto* parameter : donor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 0.8f : 0.2f);
    donor.currentPreset = 12;
    {
        const juce::ScopedLock lock (donor.feedLock);
        donor.feedFiles = juce::StringArray ("/nonexistent/loops/ett.wav", "/nonexistent/loops/tv\xC3\xA5.flac");
    }
    {
        const juce::ScopedLock lock (donor.customGrooveLock);
        for (int k = 0; k < 16; ++k)
        {
            donor.customGroove.offset[k] = 0.01f * (float) (k % 7) - 0.03f;
            donor.customGroove.velocity[k] = 0.5f + 0.02f * (float) k;
            donor.customGroove.probability[k] = 0.05f;
        }
        donor.hasCustomGroove = true;
    }
    return saveState (donor);
}

// Returns a damaged copy, one of five kinds picked by nextInt (5); the first eight bytes are the
// four-byte magic and the little-endian length word.
juce::MemoryBlock mutate (const juce::MemoryBlock& original, juce::Random& random)
{
    auto block = original;
    const auto size = (int) block.getSize();
    constexpr int headerBytes = 8;

    switch (random.nextInt (5))
    {
        case 0: // cut short, the length word left as it was
            // nextInt (size + 1) can return size itself, so this case sometimes leaves the block
            // whole.
            block.setSize ((size_t) random.nextInt (size + 1));
            break;

        case 1: // cut short with a length word that agrees
        {
            // Keeps a prefix and makes the length word match it, with a zero after the text: with
            // kept = 20 the block is 21 bytes, the word says 12 and byte 20 is the terminator.
            const auto kept = headerBytes + random.nextInt (size - headerBytes);
            block.setSize ((size_t) kept + 1);
            block[(size_t) kept] = 0;
            const auto length = (juce::uint32) (kept - headerBytes);
            for (int i = 0; i < 4; ++i)
                block[(size_t) (4 + i)] = (char) ((length >> (8 * i)) & 0xff);
            break;
        }

        case 2: // flipped bits anywhere
            // One to eight single-bit flips, which may also land in the magic or the length word.
            for (int n = 1 + random.nextInt (8); --n >= 0;)
                block[(size_t) random.nextInt (size)] ^= (char) (1 << random.nextInt (8));
            break;

        case 3: // bytes that matter to XML and UTF-8, dropped into the text
        {
            static const char specials[] = { '<', '>', '"', '\'', '&', '/', '=', '#', ';', '\n', '\0',
                                             (char) 0x8a, (char) 0xc3, (char) 0xed, (char) 0xf4, (char) 0xff };
            // One to four bytes from the table land anywhere from byte 8 to the last, so the
            // header stays whole but the terminator may be overwritten.
            for (int n = 1 + random.nextInt (4); --n >= 0;)
                block[(size_t) (headerBytes + random.nextInt (size - headerBytes))]
                    = specials[random.nextInt ((int) sizeof (specials))];
            break;
        }

        default: // random bytes, half of them behind a valid header
        {
            juce::MemoryBlock noise ((size_t) random.nextInt (600));
            for (size_t i = 0; i < noise.getSize(); ++i)
                noise[i] = (char) random.nextInt (256);
            // On a coin flip, and only if the noise has room for a header, the original magic and
            // a length word counting every byte after the header go in front of the noise.
            if (random.nextBool() && noise.getSize() >= headerBytes)
            {
                noise.copyFrom (block.getData(), 0, 4);
                const auto length = (juce::uint32) (noise.getSize() - headerBytes);
                for (int i = 0; i < 4; ++i)
                    noise[(size_t) (4 + i)] = (char) ((length >> (8 * i)) & 0xff);
            }
            block = std::move (noise); // JUCE's copy of an empty block hands memcpy a null pointer
            break;
        }
    }

    return block;
}

// Each parameter's normalised value must lie in 0..1, its raw value in its range, and a boolean
// must be exactly 0 or 1. The preset must lie in -1..47, and a present custom groove needs a
// finite offset within ±1 and velocity and probability in 0..1 on all 16 steps.
void expectEverythingInRange (GlimboProcessor& processor, int round)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);

        const auto normalised = ranged->getValue();
        const auto raw = processor.parameters.getRawParameterValue (ranged->paramID)->load();
        const auto& range = ranged->getNormalisableRange();

        ASSERT_TRUE (normalised >= 0.0f && normalised <= 1.0f) << ranged->paramID << " round " << round;
        ASSERT_TRUE (raw >= range.start && raw <= range.end) << ranged->paramID << " round " << round;

        if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
        {
            ASSERT_TRUE (normalised == 0.0f || normalised == 1.0f) << ranged->paramID << " round " << round;
        }
    }

    const auto preset = processor.currentPreset.load();
    ASSERT_TRUE (preset >= -1 && preset < 48) << "round " << round;

    const juce::ScopedLock lock (processor.customGrooveLock);
    if (processor.hasCustomGroove)
    {
        for (int k = 0; k < 16; ++k)
        {
            ASSERT_TRUE (std::isfinite (processor.customGroove.offset[k]) && std::abs (processor.customGroove.offset[k]) <= 1.0f);
            ASSERT_TRUE (processor.customGroove.velocity[k] >= 0.0f && processor.customGroove.velocity[k] <= 1.0f);
            ASSERT_TRUE (processor.customGroove.probability[k] >= 0.0f && processor.customGroove.probability[k] <= 1.0f);
        }
    }
}
} // namespace

TEST (StateFuzz, DamagedStatesNeverCrashAndLeaveEverythingInRange)
{
    const auto original = richState();
    juce::Random random (fuzzSeed);
    GlimboProcessor processor;
    int applied = 0;

    for (int round = 0; round < fuzzRounds; ++round)
    {
        const auto block = mutate (original, random);
        // The rich state holds 12, never 40, so any change here marks a restore that got past
        // parsing.
        processor.currentPreset = 40;
        processor.setStateInformation (block.getData(), (int) block.getSize());
        applied += processor.currentPreset.load() != 40 ? 1 : 0;

        expectEverythingInRange (processor, round);
        // A failed ASSERT in expectEverythingInRange returns only from that helper, so the test
        // checks for it here and stops at the first bad round.
        if (HasFatalFailure())
            return;
    }

    // The run must reach the parts of the reader past the parser, not only its refusals.
    EXPECT_GT (applied, fuzzRounds / 10);

    processor.setStateInformation (original.getData(), (int) original.getSize());
    EXPECT_EQ (processor.currentPreset.load(), 12) << "the undamaged state still restores";
}
