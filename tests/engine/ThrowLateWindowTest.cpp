#include "engine/EngineSettings.h"
#include "engine/sections/Throws.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TestSignals.h"
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <vector>

// A throw window decided after it began: the throws make up for the send it missed, so that
// its echoes are those of the same window added in time.

namespace
{
constexpr double fs = 48000.0;
constexpr double bpm = 120.0;       // "1/4": 24000 samples, "1/8": 12000

struct LateWindow
{
    std::int64_t start, end;
    std::int64_t decidedAt;         // the sample before which it is added
};

/** One throw section driven sample by sample over a stereo noise, its windows added at their
    decisions, either late or all before the first sample. */
struct Echoes
{
    std::vector<float> left, right;
    std::vector<bool> accepted;     // what addLateWindow said of each late window
};

Echoes runThrows (const std::vector<LateWindow>& windows, int kasttid, float feedback, bool inTime, int length)
{
    auto throws = std::make_unique<Throws>();
    throws->prepare ({ fs });

    Throws::Settings settings;
    settings.kasttid = kasttid;
    settings.aterkoppling = feedback;
    settings.kastmorker = defaultEngineSettings().kastmorker;
    settings.bpm = bpm;
    throws->configure (settings);

    const auto left = testsignals::noise (length, 41, 0.5f);
    const auto right = testsignals::noise (length, 43, 0.5f);
    Echoes e;
    e.left.resize ((size_t) length);
    e.right.resize ((size_t) length);

    if (inTime)
        for (const auto& w : windows)
            throws->addWindow (w.start, w.end);

    for (int n = 0; n < length; ++n)
    {
        for (const auto& w : windows)
            if (! inTime && w.decidedAt == n)
                e.accepted.push_back (throws->addLateWindow (w.start, w.end, n));

        throws->process (n, left[(size_t) n], right[(size_t) n], e.left[(size_t) n], e.right[(size_t) n]);
    }

    return e;
}

struct LateCase
{
    const char* name;
    std::vector<LateWindow> windows;
    float feedback;
};

using testSupport::operator<<;

class ThrowsLateWindow : public ::testing::TestWithParam<LateCase>
{
};

TEST_P (ThrowsLateWindow, EchoesAsIfItHadBeenAddedInTime)
{
    // Quarter-note echoes (24000 samples) of windows decided up to 9000 samples late: every echo
    // sample and every repeat is that of the same windows added before the first sample, to
    // float rounding.
    const auto& c = GetParam();
    constexpr int length = 100000;
    const auto late = runThrows (c.windows, 2, c.feedback, false, length);
    const auto inTime = runThrows (c.windows, 2, c.feedback, true, length);

    for (const auto accepted : late.accepted)
        EXPECT_TRUE (accepted);

    float largest = 0.0f, largestDifference = 0.0f;
    for (size_t n = 0; n < late.left.size(); ++n)
    {
        largest = std::max ({ largest, std::abs (inTime.left[n]), std::abs (inTime.right[n]) });
        largestDifference = std::max ({ largestDifference, std::abs (late.left[n] - inTime.left[n]),
                                        std::abs (late.right[n] - inTime.right[n]) });
    }

    EXPECT_GT (largest, 0.2f);
    EXPECT_LT (largestDifference, 1.0e-5f);
}

INSTANTIATE_TEST_SUITE_P (
    Windows, ThrowsLateWindow,
    ::testing::Values (LateCase { "alone", { { 2000, 8000, 7000 } }, 0.0f },
                       LateCase { "aloneWithRepeats", { { 2000, 8000, 7000 } }, 0.6f },
                       LateCase { "overAnOpenWindow", { { 1000, 3000, 0 }, { 2500, 9000, 8000 } }, 0.5f },
                       LateCase { "twoDecidedOutOfOrder", { { 4000, 9000, 9500 }, { 1500, 5000, 9600 } }, 0.3f },
                       LateCase { "overBeforeItsDecision", { { 1000, 3000, 9000 } }, 0.0f },
                       LateCase { "stillAhead", { { 6000, 9000, 5000 } }, 0.4f }),
    [] (const auto& testInfo) { return testSupport::caseName (testInfo.param.name, testInfo.index); });

TEST (ThrowsLateWindow, LeavesOutWhatIsAlreadyDueAndPlaysNothingLate)
{
    // Eighth-note echoes (12000 samples) of a window [1000, 9000) decided at 15000: the echo of
    // its first 2000 samples was due before the decision. That part is left out, never played
    // late; the rest fades in within a few dozen samples and is then the echo of the window
    // added in time. A window whose echo is wholly past is not taken at all.
    constexpr int length = 30000;
    constexpr std::int64_t decision = 15000;
    const std::vector<LateWindow> windows { { 1000, 9000, decision } };
    const auto late = runThrows (windows, 4, 0.0f, false, length);
    const auto inTime = runThrows (windows, 4, 0.0f, true, length);

    ASSERT_EQ (late.accepted.size(), 1u);
    EXPECT_TRUE (late.accepted[0]);

    double fadingLate = 0.0, fadingInTime = 0.0;

    for (int n = 0; n < length; ++n)
    {
        const auto l = late.left[(size_t) n], r = late.right[(size_t) n];
        const auto refL = inTime.left[(size_t) n], refR = inTime.right[(size_t) n];

        if (n < decision)
        {
            ASSERT_EQ (l, 0.0f) << n;
            ASSERT_EQ (r, 0.0f) << n;
        }
        else if (n < decision + 200)
        {
            fadingLate += (double) l * l + (double) r * r;
            fadingInTime += (double) refL * refL + (double) refR * refR;
        }
        else
        {
            ASSERT_NEAR (l, refL, 1.0e-6f) << n;
            ASSERT_NEAR (r, refR, 1.0e-6f) << n;
        }
    }

    // Fading in: less than the echo in time there, but already something of it.
    EXPECT_LT (fadingLate, fadingInTime);
    EXPECT_GT (fadingLate, 0.1 * fadingInTime);

    float heard = 0.0f;
    for (int n = (int) decision + 200; n < length; ++n)
        heard = std::max (heard, std::abs (late.left[(size_t) n]));
    EXPECT_GT (heard, 0.2f) << "the rest of the echo is there";

    const auto past = runThrows ({ { 1000, 2000, decision } }, 4, 0.0f, false, length);
    ASSERT_EQ (past.accepted.size(), 1u);
    EXPECT_FALSE (past.accepted[0]);
    EXPECT_EQ (testsignals::peak (past.left) + testsignals::peak (past.right), 0.0f);
}
} // namespace
