#include "engine/EngineSettings.h"
#include "engine/sections/Throws.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TestSignals.h"
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// The feedback and the darkness of the echoes, automated one value per block over their whole
// range, must not buzz at the block rate in the echoes: a steady tone thrown into the lines comes
// back with no more energy above 4 kHz than when the value is held.

namespace
{
constexpr double fs = 48000.0;
constexpr double bpm = 124.0;
constexpr double toneHz = 220.0;
constexpr int warmUp = 24000;
constexpr int measured = 1 << 17;

enum class Control
{
    feedback,
    darkness
};

struct GlideCase
{
    const char* name;
    Control control;
    int blockSize;
};

using testSupport::operator<<;

/** The echoes of a steady tone thrown throughout, the control swept at 1 Hz from 0 to its top
    and back, one value per block (or held at its middle). */
std::vector<float> echoes (const GlideCase& c, bool swept)
{
    auto throws = std::make_unique<Throws>();
    throws->prepare ({ fs });

    const auto total = warmUp + measured;
    throws->addWindow (0, total);
    const auto tone = testsignals::sine (total, toneHz, fs, 0.25f);
    std::vector<float> out ((size_t) total);

    Throws::Settings settings;
    settings.kasttid = 0;
    settings.aterkoppling = 0.9f;
    settings.kastmorker = 0.5f;
    settings.bpm = bpm;

    for (int start = 0; start < total; start += c.blockSize)
    {
        const auto t = (double) std::max (0, start - warmUp) / fs;
        const auto sweep = swept ? (float) (0.5 - 0.5 * std::cos (2.0 * M_PI * t)) : 0.5f;

        if (c.control == Control::feedback)
            settings.aterkoppling = 0.9f * sweep;
        else
            settings.kastmorker = sweep;

        settings.numSamples = std::min (c.blockSize, total - start);
        throws->configure (settings);

        for (int i = start; i < start + settings.numSamples; ++i)
        {
            float right;
            throws->process (i, tone[(size_t) i], tone[(size_t) i], out[(size_t) i], right);
        }
    }

    return out;
}

class ThrowControlGlide : public ::testing::TestWithParam<GlideCase> {};
} // namespace

TEST_P (ThrowControlGlide, LeavesNoBuzzInTheEchoes)
{
    const auto held = echoes (GetParam(), false);
    const auto swept = echoes (GetParam(), true);
    ASSERT_GT (testsignals::rms (held, warmUp, measured), 0.05);

    const auto heldDb = testsignals::energyAboveDb (held, warmUp, measured, 4000.0, fs);
    const auto sweptDb = testsignals::energyAboveDb (swept, warmUp, measured, 4000.0, fs);
    RecordProperty ("heldAbove4kHzDb", std::to_string (heldDb));
    RecordProperty ("sweptAbove4kHzDb", std::to_string (sweptDb));
    EXPECT_LT (sweptDb, heldDb + 6.0);
}

INSTANTIATE_TEST_SUITE_P (
    OneValuePerBlock, ThrowControlGlide,
    ::testing::Values (GlideCase { "feedback", Control::feedback, 512 }, GlideCase { "feedback", Control::feedback, 2048 },
                       GlideCase { "darkness", Control::darkness, 512 }, GlideCase { "darkness", Control::darkness, 2048 }),
    [] (const ::testing::TestParamInfo<GlideCase>& c)
    { return testSupport::caseName (std::string (c.param.name) + " " + std::to_string (c.param.blockSize), c.index); });
