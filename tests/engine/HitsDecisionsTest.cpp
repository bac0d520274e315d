#include "HitsTestRig.h"
#include "engine/sections/Hits.h"
#include "tests/support/TestSignals.h"
#include <gtest/gtest.h>

using namespace hitsrig;

// The hits on their own: what each sample decides is all the other sections learn of them.

namespace
{
/** The hits driven as the engine drives them, with the KASTA NU request held here and cleared
    when a hit reports that it took it. */
struct DecisionsRig
{
    std::unique_ptr<Hits> hits = std::make_unique<Hits>();
    GrooveTemplate groove = builtInGrooves[0].groove;
    bool throwRequest = false;

    struct FirstLook
    {
        std::int64_t at = 0;            // the sample of the decision
        std::int64_t onsetSample = 0;
        bool thrown = false;
        bool tookRequest = false;
        Hits::Decisions::Throw window;  // placed once the retime is scheduled
    };

    std::vector<FirstLook> firstLooks;
    int requestsTaken = 0;
    std::int64_t clock = 0;             // the engine clock, on from one run to the next

    DecisionsRig()
    {
        hits->prepare ({ sampleRate, 0, 1920, 480, 1500 });

        Hits::Settings settings;
        settings.groove = groove;
        settings.samplesPerSixteenth = samplesPerSixteenth;
        settings.kanslighet = defaultEngineSettings().kanslighet;
        settings.playing = true;        // no throw chance and no class switched on: only the request throws
        hits->configure (settings);
    }

    /** Runs the two bands through the hits; every retime is scheduled with `scheduledShift`. */
    void run (const std::vector<float>& high, const std::vector<float>& low, float scheduledShift)
    {
        for (size_t i = 0; i < high.size(); ++i, ++clock)
        {
            const auto now = clock;
            const auto& decided = hits->process (high[i], low[i], (double) now * beatsPerSample, now, throwRequest);

            if (decided.throwRequestTaken)
            {
                throwRequest = false;
                ++requestsTaken;
            }

            for (int r = 0; r < decided.retimeCount; ++r)
                hits->retimeScheduled (r, scheduledShift);

            for (int r = 0; r < decided.retimeCount; ++r)
            {
                FirstLook look { now, decided.retimes[r].onsetSample, false, decided.throwRequestTaken, {} };

                for (int t = 0; t < decided.throwCount; ++t)
                    if (! decided.throws[t].late)
                    {
                        look.thrown = true;
                        look.window = decided.throws[t];
                    }

                firstLooks.push_back (look);
            }
        }
    }
};

/** A kick as the split gives it: a 50 Hz swell in the low band, a faint click in the high band. */
void addKick (std::vector<float>& high, std::vector<float>& low, std::int64_t at)
{
    auto swell = testsignals::sine (9600, 50.0, sampleRate, 0.8f);
    for (size_t k = 0; k < swell.size(); ++k)
        swell[k] *= (float) std::exp (-(double) k / (0.05 * sampleRate));

    addAt (low, at, swell);
    addAt (high, at, clickShape (0.05f));
}
} // namespace

TEST (HitsDecisions, TheRequestGoesToTheNextHitThatIsNotAKickAndOnlyToIt)
{
    // A kick, then three clicks; the request waits from the start.
    const auto length = (size_t) sampleOfSixteenth (16);
    std::vector<float> high (length, 0.0f), low (length, 0.0f);
    addKick (high, low, sampleOfSixteenth (2));

    for (int i : { 6, 10, 14 })
        addAt (high, sampleOfSixteenth (i), standardClick());

    DecisionsRig rig;
    rig.throwRequest = true;
    constexpr float scheduledShift = 123.0f;
    rig.run (high, low, scheduledShift);

    ASSERT_EQ (rig.firstLooks.size(), 4u);
    EXPECT_EQ (rig.hits->getLog()[0].accent, 1) << "the first hit is the kick";
    EXPECT_FALSE (rig.firstLooks[0].thrown);
    EXPECT_FALSE (rig.firstLooks[0].tookRequest) << "a kick never takes it";

    EXPECT_TRUE (rig.firstLooks[1].thrown);
    EXPECT_TRUE (rig.firstLooks[1].tookRequest);
    EXPECT_EQ (rig.requestsTaken, 1) << "taken once, by the first click";
    EXPECT_FALSE (rig.throwRequest);

    for (size_t k : { 2u, 3u })
    {
        EXPECT_FALSE (rig.firstLooks[k].thrown) << "click " << k;
        EXPECT_FALSE (rig.firstLooks[k].tookRequest) << "click " << k;
    }

    // The window opens when the hit leaves the reswing delay with the shift it was scheduled
    // with, for 1.6 sixteenths.
    const auto& taken = rig.firstLooks[1];
    EXPECT_EQ (taken.window.start, taken.onsetSample + 1920 + (std::int64_t) scheduledShift);
    EXPECT_EQ (taken.window.end, taken.window.start + (std::int64_t) (1.6 * samplesPerSixteenth));
    EXPECT_NEAR ((double) taken.onsetSample, (double) sampleOfSixteenth (6), 2.0);
}

TEST (HitsDecisions, ARequestMadeWhileNoHitIsDueWaitsForTheNextOne)
{
    // The request comes between the first and the second click: the first is not thrown, the
    // second takes it.
    const auto length = (size_t) sampleOfSixteenth (12);
    std::vector<float> high (length, 0.0f), low (length, 0.0f);
    addAt (high, sampleOfSixteenth (2), standardClick());
    addAt (high, sampleOfSixteenth (8), standardClick());

    DecisionsRig rig;
    const auto half = (size_t) sampleOfSixteenth (5);
    rig.run ({ high.begin(), high.begin() + (std::ptrdiff_t) half }, { low.begin(), low.begin() + (std::ptrdiff_t) half }, 0.0f);
    rig.throwRequest = true;
    rig.run ({ high.begin() + (std::ptrdiff_t) half, high.end() }, { low.begin() + (std::ptrdiff_t) half, low.end() }, 0.0f);

    ASSERT_EQ (rig.firstLooks.size(), 2u);
    EXPECT_FALSE (rig.firstLooks[0].thrown);
    EXPECT_TRUE (rig.firstLooks[1].thrown);
    EXPECT_TRUE (rig.firstLooks[1].tookRequest);
    EXPECT_EQ (rig.requestsTaken, 1);
}

TEST (HitsDecisions, AHitFollowsTheGrooveItsBlockWasConfiguredWith)
{
    // The engine builds each block's groove in a value of its own process call, gone when the
    // call returns: what the hits decide later must not depend on what then lies where it was.
    auto hits = std::make_unique<Hits>();
    hits->prepare ({ sampleRate, 0, 1920, 480, 1500 });

    constexpr float late = 0.25f;       // sixteenths
    auto blockGroove = std::make_unique<GrooveTemplate>();
    std::fill (std::begin (blockGroove->offset), std::end (blockGroove->offset), late);
    std::fill (std::begin (blockGroove->velocity), std::end (blockGroove->velocity), 1.0f);
    std::fill (std::begin (blockGroove->probability), std::end (blockGroove->probability), 1.0f);

    Hits::Settings settings;
    settings.groove = *blockGroove;
    settings.samplesPerSixteenth = samplesPerSixteenth;
    settings.reswingAmount = 1.0f;
    settings.svang = 1.0f;
    settings.kanslighet = defaultEngineSettings().kanslighet;
    settings.playing = true;
    hits->configure (settings);

    *blockGroove = GrooveTemplate {};

    const auto length = (size_t) sampleOfSixteenth (8);
    std::vector<float> high (length, 0.0f), low (length, 0.0f);
    addAt (high, sampleOfSixteenth (4), standardClick());

    std::vector<float> shifts;

    for (size_t i = 0; i < length; ++i)
    {
        const auto& decided = hits->process (high[i], low[i], (double) i * beatsPerSample, (std::int64_t) i, false);

        for (int r = 0; r < decided.retimeCount; ++r)
        {
            shifts.push_back (decided.retimes[r].shift);
            hits->retimeScheduled (r, decided.retimes[r].shift);
        }
    }

    ASSERT_EQ (shifts.size(), 1u);
    EXPECT_NEAR (shifts[0], late * samplesPerSixteenth, 8.0) << "moved as the configured groove says";
}
