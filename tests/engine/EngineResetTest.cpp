// A host that stops processing resets the engine: what sounded before must not play on into the
// next render, which must sound exactly as from a freshly prepared engine, while what the user
// made (the GULD history, the shared ring file) stays as it was.

#include "tests/engine/EngineTestSupport.h"
#include "tests/support/SharedRingFileReader.h"
#include "tests/support/TestSignals.h"
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

namespace
{
constexpr double fs = 48000.0;
constexpr double bpm = 124.0;

/** Every section open and eager: hits thrown, the room and ring sends up, the freeze drawn. */
EngineSettings everythingOpen()
{
    auto s = defaultEngineSettings();
    s.glimbo = 1.0f;
    s.kast = 1.0f;
    s.isbildning = 1.0f;
    s.rum = 1.0f;
    s.slinga = 1.0f;

    for (auto& thrown : s.throwClass)
        thrown = true;

    return s;
}

/** Noise bursts on every eighth over a quiet tone: hits of every kind for the sections to keep. */
enginetest::Stereo busyLoop (int n, unsigned seed)
{
    const auto eighth = (int) (fs * 60.0 / bpm / 2.0);
    auto left = testsignals::sine (n, 330.0, fs, 0.05f);
    const auto burst = testsignals::noise (n, seed, 0.6f);

    for (int i = 0; i < n; ++i)
    {
        const auto age = i % eighth;
        left[(size_t) i] += burst[(size_t) i] * std::exp (-(float) age / (0.02f * (float) fs));
    }

    auto right = left;
    for (auto& x : right)
        x *= 0.8f;

    return { left, right };
}

} // namespace

TEST (EngineReset, RendersAsAFreshlyPreparedEngine)
{
    const auto settings = everythingOpen();
    auto used = enginetest::preparedEngine (fs);
    enginetest::run (*used, settings, busyLoop ((int) (4.0 * fs), 7), { 512 }, bpm, 0.0);

    used->reset();
    auto fresh = enginetest::preparedEngine (fs);

    // The next render starts elsewhere, with other block sizes, and ends in silence so the
    // tails are heard too.
    auto next = busyLoop ((int) (2.0 * fs), 11);
    next.left.resize ((size_t) (5.0 * fs), 0.0f);
    next.right.resize ((size_t) (5.0 * fs), 0.0f);

    const auto afterReset = enginetest::run (*used, settings, next, { 300, 64 }, bpm, 3.0);
    const auto fromFresh = enginetest::run (*fresh, settings, next, { 300, 64 }, bpm, 3.0);

    ASSERT_GT (testsignals::rms (fromFresh.left, 0, (int) fs), 0.01);
    EXPECT_EQ (afterReset.left, fromFresh.left);
    EXPECT_EQ (afterReset.right, fromFresh.right);
}

TEST (EngineReset, SilenceAfterAResetStaysSilent)
{
    const auto settings = everythingOpen();
    auto engine = enginetest::preparedEngine (fs);
    enginetest::run (*engine, settings, busyLoop ((int) (3.0 * fs), 5), { 512 }, bpm, 0.0);
    engine->reset();

    const auto silence = enginetest::bothChannels (std::vector<float> ((size_t) (2.0 * fs), 0.0f));
    const auto out = enginetest::run (*engine, settings, silence, { 512 }, bpm, 0.0, false);

    EXPECT_EQ (testsignals::peak (out.left), 0.0f);
    EXPECT_EQ (testsignals::peak (out.right), 0.0f);
}

TEST (EngineReset, KeepsTheHistoryAndTheRingFile)
{
    ringreader::MemoryRing ring;
    auto engine = enginetest::preparedEngine (fs);
    engine->attachSharedRing (ring.data());
    enginetest::run (*engine, everythingOpen(), busyLoop ((int) fs, 3), { 512 }, bpm, 0.0);

    const auto written = engine->getHistory().written.load();
    ASSERT_GT (written, 0u);
    const auto framesInRing = ringreader::readHeader (ring.data(), 0).framesWritten;
    ASSERT_GT (framesInRing, 0u);
    const auto ringBefore = ring.words;

    engine->reset();

    EXPECT_EQ (engine->getHistory().written.load(), written);
    EXPECT_TRUE (ring.words == ringBefore);

    // The ring handed over stays the engine's to write into.
    enginetest::run (*engine, everythingOpen(), busyLoop (512, 3), { 512 }, bpm, 0.0);
    EXPECT_EQ (ringreader::readHeader (ring.data(), 0).framesWritten, framesInRing + 512);
}
