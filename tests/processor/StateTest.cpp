/*
 * Covers the writer's byte layout and XML, then the reader: round trips, clearing the undo history
 * and leaving the live tree untouched, a missing preset, a table of damaged blocks, bad parameter
 * values, and a restore from a thread other than the message thread. The preset, feed paths and
 * custom groove must appear only in the saved XML, never as properties of the live parameter tree.
 * The helpers convert between blocks and XML with JUCE's binary XML functions, so each saved block
 * must parse with them. A damaged case passes if the save is byte-identical to before, or if the
 * donor's raw parameter values arrive intact.
 */
#include "processor/GlimboProcessor.h"
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

namespace
{
juce::MemoryBlock saveState (GlimboProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

juce::MemoryBlock blockOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

void restore (GlimboProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// The cast to uint8 keeps a signed char from filling the high bits with ones. Bytes 0x10, 0x02, 0,
// 0 give 0x0210 = 528.
juce::uint32 littleEndianWord (const juce::MemoryBlock& block, size_t offset)
{
    juce::uint32 word = 0;
    for (size_t i = 0; i < 4; ++i)
        word |= (juce::uint32) (juce::uint8) block[offset + i] << (8 * i);
    return word;
}

// Every step is distinct: k = 4 gives offset 0.05, velocity 0.46 and probability 0.08, and k = 15
// gives -0.03, 0.9 and 0.02.
GrooveTemplate recognisableGroove()
{
    GrooveTemplate groove;
    for (int k = 0; k < 16; ++k)
    {
        groove.offset[k] = 0.02f * (float) (k % 5) - 0.03f;
        groove.velocity[k] = 0.3f + 0.04f * (float) k;
        groove.probability[k] = k % 2 == 0 ? 0.08f : 0.02f;
    }
    return groove;
}

// The groove and its flag are set together under one lock hold, so no reader sees the flag without
// the groove.
void giveCustomGroove (GlimboProcessor& processor, const GrooveTemplate& groove)
{
    const juce::ScopedLock lock (processor.customGrooveLock);
    processor.customGroove = groove;
    processor.hasCustomGroove = true;
}

// Compares raw bytes, so values must match bit for bit, with no tolerance.
bool sameGroove (const GrooveTemplate& a, const GrooveTemplate& b)
{
    return std::memcmp (&a, &b, sizeof (GrooveTemplate)) == 0;
}

/** Moves every parameter well away from its default: low defaults go high, high ones go low. */
void moveEveryParameterOffDefault (GlimboProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ranged->setValueNotifyingHost (ranged->getDefaultValue() < 0.5f ? 0.8f : 0.2f);
}

// Keyed by id, so two instances compare as maps regardless of parameter order.
std::map<juce::String, float> plainValues (GlimboProcessor& processor)
{
    std::map<juce::String, float> values;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values[ranged->paramID] = processor.parameters.getRawParameterValue (ranged->paramID)->load();
    return values;
}
} // namespace

TEST (StateWriter, FreshInstanceBlockHasTheExpectedLayout)
{
    GlimboProcessor processor;
    const auto block = saveState (processor);

    // Eight header bytes and a trailing zero mean any block carrying text is longer than nine
    // bytes.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (block.getData(), "VC2!", 4), 0);
    // The length word counts the text without its terminator, so size = 8 + length + 1.
    EXPECT_EQ (littleEndianWord (block, 4), (juce::uint32) (block.getSize() - 9));
    EXPECT_EQ (block[block.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 (static_cast<const char*> (block.getData()) + 8),
                             block.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <GLIMBO "));
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = xmlOf (block);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("GLIMBO"));
    // Attribute order is part of the layout: preset first, matningsfiler second. A fresh instance
    // writes preset 0, an empty feed list and no egen.
    ASSERT_GE (xml->getNumAttributes(), 2);
    EXPECT_EQ (xml->getAttributeName (0), "preset");
    EXPECT_EQ (xml->getAttributeValue (0), "0");
    EXPECT_EQ (xml->getAttributeName (1), "matningsfiler");
    EXPECT_EQ (xml->getAttributeValue (1), "");
    EXPECT_FALSE (xml->hasAttribute ("egen"));

    juce::StringArray ids;
    for (const auto* child : xml->getChildIterator())
    {
        EXPECT_TRUE (child->hasTagName ("PARAM"));
        ids.add (child->getStringAttribute ("id"));
    }
    // One child per parameter, in the order the parameter tree keeps them.
    juce::StringArray layoutIds;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            layoutIds.add (ranged->paramID);
    ASSERT_EQ (layoutIds.size(), 37);
    // Both lists are sorted case-sensitively, so the check asks only that the two hold the same
    // ids.
    ids.sort (false);
    layoutIds.sort (false);
    EXPECT_EQ (ids, layoutIds);
}

TEST (StateWriter, CarriesPresetFeedFilesAndCustomGrooveWithoutTouchingTheLiveTree)
{
    GlimboProcessor processor;
    processor.currentPreset = -1;
    {
        const juce::ScopedLock lock (processor.feedLock);
        processor.feedFiles = juce::StringArray ("/loops/a.wav", "/loops/b b.flac", "/loops/c.mp3");
    }
    giveCustomGroove (processor, recognisableGroove());

    const auto block = saveState (processor);
    const auto xml = xmlOf (block);
    ASSERT_NE (xml, nullptr);

    EXPECT_EQ (xml->getStringAttribute ("preset"), "-1");
    // Paths are joined with newlines, and the space inside a path is kept.
    EXPECT_EQ (xml->getStringAttribute ("matningsfiler"), "/loops/a.wav\n/loops/b b.flac\n/loops/c.mp3");
    EXPECT_EQ (xml->getAttributeName (2), "egen");

    const auto egen = xml->getStringAttribute ("egen");
    // JUCE's base64 form is the byte count, a dot, then the characters: 192 bytes need 192 × 8 / 6
    // = 256 of them.
    EXPECT_TRUE (egen.startsWith ("192."));
    EXPECT_EQ (egen.length(), 4 + 256);

    juce::MemoryBlock decoded;
    ASSERT_TRUE (decoded.fromBase64Encoding (egen));
    ASSERT_EQ (decoded.getSize(), sizeof (GrooveTemplate));
    // Offsets first, each a little-endian float.
    float firstOffset = 0.0f;
    std::memcpy (&firstOffset, decoded.getData(), sizeof (float));
    EXPECT_EQ (firstOffset, recognisableGroove().offset[0]);

    // The extra attributes appear only in the saved XML, never in the live parameter tree.
    const auto& live = processor.parameters.state;
    EXPECT_FALSE (live.hasProperty ("preset"));
    EXPECT_FALSE (live.hasProperty ("matningsfiler"));
    EXPECT_FALSE (live.hasProperty ("egen"));

    EXPECT_EQ (saveState (processor), block) << "saving twice gives the same bytes";
}

TEST (StateReader, RoundTripRestoresParametersPresetAndCustomGroove)
{
    GlimboProcessor source;
    moveEveryParameterOffDefault (source);
    source.currentPreset = 17;
    giveCustomGroove (source, recognisableGroove());
    const auto saved = saveState (source);

    GlimboProcessor restored;
    // Taken before the restore so the loop below can prove the test moved every parameter.
    const auto before = plainValues (restored);
    restore (restored, saved);

    const auto expected = plainValues (source);
    const auto actual = plainValues (restored);
    // 37 is the parameter count the layout test pins.
    ASSERT_EQ (actual.size(), 37u);
    for (const auto& [id, value] : expected)
    {
        SCOPED_TRACE (id);
        EXPECT_EQ (actual.at (id), value);
        EXPECT_NE (before.at (id), value) << "the test must move every parameter";
    }

    EXPECT_EQ (restored.currentPreset.load(), 17);
    {
        const juce::ScopedLock lock (restored.customGrooveLock);
        EXPECT_TRUE (restored.hasCustomGroove);
        EXPECT_TRUE (sameGroove (restored.customGroove, recognisableGroove()));
    }
    EXPECT_TRUE (sameGroove (restored.engine.grooveTemplate (customGrooveIndex), recognisableGroove()))
        << "EGEN plays the restored groove at once";

    // The restored instance saves the very bytes it was given.
    EXPECT_EQ (saveState (restored), saved);
}

TEST (StateReader, LeavesNoStaleAttributesAndNoUndoStepBehind)
{
    GlimboProcessor source;
    source.currentPreset = 4;
    giveCustomGroove (source, recognisableGroove());
    const auto saved = saveState (source);

    GlimboProcessor restored;
    // Loading a preset leaves an undo step, so an empty history afterwards shows the restore
    // cleared it.
    restored.loadPreset (9);
    ASSERT_FALSE (restored.undoHistory.empty());

    restore (restored, saved);

    EXPECT_TRUE (restored.undoHistory.empty()) << "undo must not step back into the previous project";
    const auto& live = restored.parameters.state;
    EXPECT_FALSE (live.hasProperty ("preset"));
    EXPECT_FALSE (live.hasProperty ("matningsfiler"));
    EXPECT_FALSE (live.hasProperty ("egen"));
}

TEST (StateReader, MissingPresetMeansNone)
{
    GlimboProcessor source;
    auto xml = xmlOf (saveState (source));
    // Taking one attribute from a valid save isolates the missing preset from every other fault.
    xml->removeAttribute ("preset");

    GlimboProcessor restored;
    restore (restored, blockOf (*xml));
    EXPECT_EQ (restored.currentPreset.load(), -1);
}

TEST (StateReader, CorruptBlocksNeverThrowAndChangeOnlyWhatIsSound)
{
    // The donor's state differs from a fresh instance's everywhere a block can reach.
    GlimboProcessor donor;
    moveEveryParameterOffDefault (donor);
    donor.currentPreset = 12;
    const auto donorBlock = saveState (donor);
    const auto donorValues = plainValues (donor);

    // Each such case differs from the donor's sound state in exactly one place.
    const auto donorXmlWith = [&] (std::function<void (juce::XmlElement&)> change)
    {
        auto xml = xmlOf (donorBlock);
        change (*xml);
        return blockOf (*xml);
    };

    const auto bytes = [] (std::initializer_list<int> values)
    {
        juce::MemoryBlock block;
        for (auto v : values)
            block.append (&v, 1);
        return block;
    };

    // Seeded, so the same 4096 bytes come back every run.
    const auto randomBytes = []
    {
        juce::Random random (1234);
        juce::MemoryBlock block (4096);
        for (size_t i = 0; i < block.getSize(); ++i)
            block[i] = (char) random.nextInt (256);
        return block;
    }();

    // Overwrites one little-endian word in a copy of the donor block.
    const auto withWord = [&] (size_t offset, juce::uint32 word)
    {
        auto block = donorBlock;
        for (size_t i = 0; i < 4; ++i)
            block[offset + i] = (char) ((word >> (8 * i)) & 0xff);
        return block;
    };

    const auto firstParameterWhere = [] (juce::XmlElement& xml, const char* id)
    {
        for (auto* child : xml.getChildIterator())
            if (child->getStringAttribute ("id") == id)
                return child;
        return static_cast<juce::XmlElement*> (nullptr);
    };

    enum class Effect
    {
        nothing,         // the instance is exactly as before
        parameters,      // the donor's parameters arrive; the groove stays as it was
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
        Effect effect;
        int preset;      // expected afterwards
    };

    // A preset is kept only from 0 to 47: 48, 99, -2, abc and 4x all give -1. A damaged egen costs
    // only the groove, and the donor's parameters and preset 12 still arrive. A length word of
    // 0x7fffffff still lets the state apply, while 0xffffffff refuses it.
    const Case cases[] = {
        { "empty", juce::MemoryBlock(), Effect::nothing, 0 },
        { "one byte", bytes ({ 0x56 }), Effect::nothing, 0 },
        { "header only", bytes ({ 0x56, 0x43, 0x32, 0x21, 0, 0, 0, 0 }), Effect::nothing, 0 },
        { "random bytes", randomBytes, Effect::nothing, 0 },
        { "wrong magic", withWord (0, 0x21324357), Effect::nothing, 0 },
        { "negative length", withWord (4, 0xffffffffu), Effect::nothing, 0 },
        { "length beyond the block", withWord (4, 0x7fffffffu), Effect::parameters, 12 },
        { "truncated text", juce::MemoryBlock (donorBlock.getData(), donorBlock.getSize() / 2), Effect::nothing, 0 },
        { "root FOO", donorXmlWith ([] (juce::XmlElement& x) { x.setTagName ("FOO"); }), Effect::nothing, 0 },
        { "egen 191.AAAA", donorXmlWith ([] (juce::XmlElement& x) { x.setAttribute ("egen", "191.AAAA"); }), Effect::parameters, 12 },
        { "egen -1.A", donorXmlWith ([] (juce::XmlElement& x) { x.setAttribute ("egen", "-1.A"); }), Effect::parameters, 12 },
        { "egen 999999999.", donorXmlWith ([] (juce::XmlElement& x) { x.setAttribute ("egen", "999999999."); }), Effect::parameters, 12 },
        { "egen 900000000.", donorXmlWith ([] (juce::XmlElement& x) { x.setAttribute ("egen", "900000000."); }), Effect::parameters, 12 },
        { "egen without a dot", donorXmlWith ([] (juce::XmlElement& x) { x.setAttribute ("egen", juce::String::repeatedString ("A", 260)); }), Effect::parameters, 12 },
        { "egen 192. with a foreign letter", donorXmlWith ([] (juce::XmlElement& x) { x.setAttribute ("egen", "192." + juce::String::repeatedString ("A", 255) + "!"); }), Effect::parameters, 12 },
        { "egen 192. one letter short", donorXmlWith ([] (juce::XmlElement& x) { x.setAttribute ("egen", "192." + juce::String::repeatedString ("A", 255)); }), Effect::parameters, 12 },
        { "egen of NaN offsets", donorXmlWith ([] (juce::XmlElement& x)
          {
              GrooveTemplate bad {};
              bad.offset[3] = std::numeric_limits<float>::quiet_NaN();
              x.setAttribute ("egen", juce::MemoryBlock (&bad, sizeof (bad)).toBase64Encoding());
          }), Effect::parameters, 12 },
        { "preset abc", donorXmlWith ([] (juce::XmlElement& x) { x.setAttribute ("preset", "abc"); }), Effect::parameters, -1 },
        { "preset 99", donorXmlWith ([] (juce::XmlElement& x) { x.setAttribute ("preset", "99"); }), Effect::parameters, -1 },
        { "preset 48", donorXmlWith ([] (juce::XmlElement& x) { x.setAttribute ("preset", "48"); }), Effect::parameters, -1 },
        { "preset -2", donorXmlWith ([] (juce::XmlElement& x) { x.setAttribute ("preset", "-2"); }), Effect::parameters, -1 },
        { "preset 4x", donorXmlWith ([] (juce::XmlElement& x) { x.setAttribute ("preset", "4x"); }), Effect::parameters, -1 },
        { "preset 47", donorXmlWith ([] (juce::XmlElement& x) { x.setAttribute ("preset", "47"); }), Effect::parameters, 47 },
        { "unknown PARAM id", donorXmlWith ([] (juce::XmlElement& x)
          {
              auto* extra = x.createNewChildElement ("PARAM");
              extra->setAttribute ("id", "flux");
              extra->setAttribute ("value", 0.5);
          }), Effect::parameters, 12 },
        { "unknown child element", donorXmlWith ([] (juce::XmlElement& x) { x.createNewChildElement ("EXTRA")->setAttribute ("id", "mix"); }), Effect::parameters, 12 },
        { "matningsfiler of relative, missing and special paths", donorXmlWith ([] (juce::XmlElement& x)
          {
              // Relative, missing and device paths and empty lines: none may reach feedFiles or
              // restoredFeedFiles.
              x.setAttribute ("matningsfiler", "loops/a.wav\n/nonexistent/b.wav\n/dev/zero\n/dev/null\n/etc/passwd\n\n");
          }), Effect::parameters, 12 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GlimboProcessor target;
        const auto before = saveState (target);

        EXPECT_NO_THROW (restore (target, c.block));
        // Runs the message loop for 30 ms, so work queued for the message thread is done before
        // the checks.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);

        {
            const juce::ScopedLock lock (target.customGrooveLock);
            // The donor had no custom groove, so no case may leave one.
            EXPECT_FALSE (target.hasCustomGroove);
        }
        {
            const juce::ScopedLock lock (target.feedLock);
            EXPECT_TRUE (target.feedFiles.isEmpty());
            EXPECT_TRUE (target.restoredFeedFiles.isEmpty());
        }
        EXPECT_EQ (target.currentPreset.load(), c.preset);
        // An unknown id must not be added to the tree as a new child.
        EXPECT_FALSE (target.parameters.state.getChildWithProperty ("id", "flux").isValid());

        if (c.effect == Effect::nothing)
        {
            EXPECT_EQ (saveState (target), before);
        }
        else
        {
            EXPECT_EQ (plainValues (target), donorValues);
        }
    }

    // Bad PARAM values keep the parameter's current value and never reach the audio thread.
    const char* badValues[] = { "nan", "NaN", "inf", "-inf", "1e999", "abc", "0.5abc", "+-", "" };
    for (const auto* bad : badValues)
    {
        SCOPED_TRACE (bad);
        GlimboProcessor target;
        const auto mixBefore = target.parameters.getRawParameterValue ("mix")->load();
        const auto block = donorXmlWith ([&] (juce::XmlElement& x)
        {
            if (auto* mix = firstParameterWhere (x, "mix"))
                mix->setAttribute ("value", bad);
        });

        EXPECT_NO_THROW (restore (target, block));
        const auto mixAfter = target.parameters.getRawParameterValue ("mix")->load();
        EXPECT_EQ (mixAfter, mixBefore);
        // svang still arriving from the donor shows the bad value cost only mix.
        EXPECT_EQ (target.parameters.getRawParameterValue ("svang")->load(), donorValues.at ("svang"));
    }
}

TEST (StateReader, WorksFromAHostThreadOtherThanTheMessageThread)
{
    GlimboProcessor source;
    moveEveryParameterOffDefault (source);
    source.currentPreset = 30;
    giveCustomGroove (source, recognisableGroove());
    const auto saved = saveState (source);

    GlimboProcessor restored;
    restored.loadPreset (2);
    ASSERT_FALSE (restored.undoHistory.empty());

    // The restore runs on a thread of its own, as a host may call it, and that thread is joined
    // before the checks.
    std::thread host ([&] { restore (restored, saved); });
    host.join();

    // The undo list belongs to the message thread: it is emptied there.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (restored.undoHistory.empty());
    EXPECT_EQ (plainValues (restored), plainValues (source));
    EXPECT_EQ (restored.currentPreset.load(), 30);
    EXPECT_EQ (saveState (restored), saved);
}
