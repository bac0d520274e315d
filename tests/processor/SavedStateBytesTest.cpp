/*
 * Pins the exact bytes getStateInformation writes for every factory preset. Each pinnedStates
 * entry holds the size and the FNV-1a fingerprint of the block saved right after loadPreset. The
 * test then restores that block into a fresh processor and requires a save from it to give the
 * identical bytes. Any change to what is saved, or to its order or formatting, alters these values
 * and fails the test.
 */
#include "processor/GlimboProcessor.h"
#include "processor/FactoryPresets.h"
#include <gtest/gtest.h>

// Hosts keep the saved block in their projects and compare it to tell whether a project
// changed: what a save writes for each factory preset is pinned to the byte.

namespace
{
// Expected save for one preset: its index, the block length in bytes, and the fingerprint computed
// by fingerprintOf.
struct PinnedState
{
    int preset;
    size_t bytes;
    juce::uint64 fingerprint; // 64-bit FNV-1a of the whole block
};

// One entry per factory preset, listed in preset order. Adding or removing a preset, or changing
// what a save writes, requires updating this table.
const PinnedState pinnedStates[] = {
    { 0, 1530, 0x38315441bb8ce4c9ull },
    { 1, 1529, 0xa747a8e518df9388ull },
    { 2, 1530, 0xb6d34916cfa7ad9eull },
    { 3, 1528, 0x8e23568488928388ull },
    { 4, 1530, 0x2332d54558061cc9ull },
    { 5, 1529, 0x11189309234851c1ull },
    { 6, 1530, 0x118cd386ae1e6916ull },
    { 7, 1529, 0x2a353274cf44dc63ull },
    { 8, 1531, 0x1274b4e9161a304cull },
    { 9, 1528, 0xc52e74a489cc5fb9ull },
    { 10, 1530, 0xd6b23c2ea42964c9ull },
    { 11, 1531, 0x55fbb95a4845f204ull },
    { 12, 1532, 0x0e67efb75adb8ab5ull },
    { 13, 1531, 0xfa114b125d9ed390ull },
    { 14, 1530, 0x4ec55fba49b5a7ffull },
    { 15, 1532, 0x9db6b01c21672688ull },
    { 16, 1531, 0x92badbf13f178842ull },
    { 17, 1530, 0x7e16a5c20cf3cabeull },
    { 18, 1529, 0xe7a724c8e52794ebull },
    { 19, 1532, 0xfa26670edf65ff58ull },
    { 20, 1532, 0x0f84c4d7865d3525ull },
    { 21, 1533, 0x4991e7ab8f4005e4ull },
    { 22, 1531, 0x8a24f6aabb7bf4a0ull },
    { 23, 1530, 0xe21d3edf4c562d17ull },
    { 24, 1532, 0x2a2c35f94f887f8aull },
    { 25, 1529, 0xa1490c4158636ec4ull },
    { 26, 1530, 0xbac37ca9d156763full },
    { 27, 1530, 0x0fc89dab8eb78837ull },
    { 28, 1533, 0x8511a0e6b1d002fcull },
    { 29, 1531, 0x0826343809128378ull },
    { 30, 1532, 0x771cfc2dfa3a80cfull },
    { 31, 1530, 0x176b845eda8fd10cull },
    { 32, 1533, 0x1ddcd3b63faa1128ull },
    { 33, 1533, 0x8acfb686662c3f77ull },
    { 34, 1534, 0x3ad4f4f0bdb643dbull },
    { 35, 1536, 0x0adea17444f0c9dbull },
    { 36, 1534, 0xbfd8ccda7800d3dbull },
    { 37, 1534, 0x35f71cf4d417156bull },
    { 38, 1533, 0x69c0c0f8ee9a9b4full },
    { 39, 1534, 0x1ecfa9204eedc5a4ull },
    { 40, 1532, 0x9173a73407fcc70aull },
    { 41, 1531, 0xb5a86a9ba686d960ull },
    { 42, 1532, 0xf5557e67476881d2ull },
    { 43, 1532, 0xd5f335c1c4569c43ull },
    { 44, 1531, 0xb0a9655d1f0cb776ull },
    { 45, 1533, 0x8e3de8ef979458ceull },
    { 46, 1530, 0x05171f7e2882d3d8ull },
    { 47, 1530, 0xd3a2473053e40ea2ull },
};

// FNV-1a over the whole block. The hash starts at the FNV 64-bit offset basis; for each byte it is
// XORed with the byte and then multiplied by the FNV prime, wrapping modulo 2^64. The cast to
// uint8 keeps bytes of 0x80 and above from sign-extending into the upper bits. An empty block
// returns the offset basis unchanged.
juce::uint64 fingerprintOf (const juce::MemoryBlock& block)
{
    juce::uint64 hash = 14695981039346656037ull;
    for (size_t i = 0; i < block.getSize(); ++i)
    {
        hash ^= (juce::uint8) block[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// Returns whatever the processor writes for its current state.
juce::MemoryBlock saveState (GlimboProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}
} // namespace

TEST (SavedStateBytes, EveryFactoryPresetSavesTheSameBlockAsBeforeAndAfterARestore)
{
    // Checked first, so that a preset missing from the table fails outright instead of going
    // untested.
    ASSERT_EQ (std::size (pinnedStates), factoryPresets().size());

    for (const auto& pinned : pinnedStates)
    {
        SCOPED_TRACE ("preset " + std::to_string (pinned.preset));
        // A new processor per preset, so nothing from an earlier preset can leak into this save.
        GlimboProcessor processor;
        processor.loadPreset (pinned.preset);
        const auto saved = saveState (processor);
        EXPECT_EQ (saved.getSize(), pinned.bytes);
        EXPECT_EQ (fingerprintOf (saved), pinned.fingerprint);

        GlimboProcessor restored;
        restored.setStateInformation (saved.getData(), (int) saved.getSize());
        // The round trip must reproduce the bytes exactly, not just the parameter values.
        EXPECT_TRUE (saveState (restored) == saved);
    }
}
