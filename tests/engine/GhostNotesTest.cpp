#include "HitsTestRig.h"
#include "tests/support/TestSignals.h"
#include <gtest/gtest.h>

using namespace hitsrig;

namespace
{
constexpr std::uint32_t ghostSalt = 25605u;
constexpr int clickSixteenth = 4;
constexpr int runSixteenths = 4 * 16 + 8;
constexpr int dna = 3;              // "BERUSAD GUNG": ghost chances up to 0.16, offsets on most steps
constexpr float svang = 0.8f;

EngineSettings ghostSettings()
{
    auto s = transparentSettings (dna, 0.0f, svang);
    s.stoka = 1.0f;
    return s;
}

/** A hit whose grain is long enough to be heard through a ghost note's 1 ms fade-in. */
const std::vector<float>& grainClick()
{
    static const auto click = noiseClick (0.5f, 300.0);
    return click;
}

const ClickTemplate& grainClickTemplate()
{
    static const auto measured = measureClickTemplate (grainClick());
    return measured;
}

/** One hit (whose grain the ghosts replay) and then four bars of silence. */
std::vector<float> oneClick()
{
    std::vector<float> input ((size_t) sampleOfSixteenth (runSixteenths), 0.0f);
    addAt (input, sampleOfSixteenth (clickSixteenth), grainClick());
    return input;
}

struct PredictedGhost
{
    std::int64_t step;
    std::int64_t voiceStart;    // engine sample at which the grain starts to play
};

/** The ghost decisions worked out from the hash: each step is decided a quarter of a sixteenth
    after its grid time, once the click's grain exists (60 ms after the click) and away from the
    click's own step; the grain then starts at the step's grid time moved by the groove offset,
    40 ms later like every hit. */
std::vector<PredictedGhost> predictGhosts()
{
    const auto& groove = builtInGrooves[dna].groove;
    const auto clickAt = sampleOfSixteenth (clickSixteenth);
    const auto grainReady = clickAt + (std::int64_t) (sampleRate * 0.06);
    const auto baseDelay = (std::int64_t) std::lround (sampleRate * 0.04);

    std::vector<PredictedGhost> ghosts;

    for (std::int64_t step = 0; step < runSixteenths; ++step)
    {
        auto decidedAt = (std::int64_t) std::ceil (((double) step + 0.25) / (4.0 * beatsPerSample)) - 2;
        while (std::floor (4.0 * (double) decidedAt * beatsPerSample - 0.25) < (double) step)
            ++decidedAt;

        if (decidedAt >= sampleOfSixteenth (runSixteenths))
            break;

        const auto k = positiveModulo (step, 16);
        const auto nearClick = std::abs ((double) step - 4.0 * (double) clickAt * beatsPerSample) <= 0.35;
        const auto chance = groove.probability[k] * 2.2f;

        if (decidedAt < grainReady || nearClick || ! (chance > draw (step, ghostSalt)))
            continue;

        const auto early = (std::int64_t) ((double) (0.25f - groove.offset[k] * svang) * samplesPerSixteenth);
        ghosts.push_back ({ step, decidedAt + baseDelay - early });
    }

    return ghosts;
}

TEST (GhostNotes, FallOnTheHashedStepsAtTheGrooveOffset)
{
    const auto predicted = predictGhosts();
    ASSERT_GT (predicted.size(), 5u) << "the stretch is long enough to hold several ghosts";

    auto engine = preparedEngine();
    const auto result = run (*engine, ghostSettings(), oneClick());
    const auto ghosts = ghostsOnly (result.log);

    ASSERT_EQ (ghosts.size(), predicted.size());

    for (size_t i = 0; i < ghosts.size(); ++i)
    {
        const auto step = predicted[i].step;
        const auto k = positiveModulo (step, 16);
        EXPECT_NEAR (4.0 * ghosts[i].beat, (double) step, 0.01) << "step " << step;
        EXPECT_FLOAT_EQ (ghosts[i].length, builtInGrooves[dna].groove.offset[k] * svang * 0.25f);
        EXPECT_EQ (ghosts[i].kind, (int) glb::HitClass::tick);
        EXPECT_FLOAT_EQ (ghosts[i].amount, 0.3f);
    }

    // What is heard: the click itself, then a quarter-level copy of it wherever a ghost plays, and
    // nothing else. A ghost sounds like a click played where the grain starts, 40 ms earlier.
    const auto found = findClicks (result.output, grainClickTemplate(), 0.1);
    ASSERT_EQ (found.size(), predicted.size() + 1);
    EXPECT_NEAR ((double) found[0].inputPosition, (double) sampleOfSixteenth (clickSixteenth), 1.0);

    for (size_t i = 0; i < predicted.size(); ++i)
    {
        const auto heardAs = predicted[i].voiceStart - engine->getBaseDelay();
        EXPECT_NEAR ((double) found[i + 1].inputPosition, (double) heardAs, 2.0) << "step " << predicted[i].step;
        EXPECT_NEAR (found[i + 1].level, 0.25, 0.05) << "step " << predicted[i].step;
    }
}

TEST (GhostNotes, NoneWhileTheHostIsStopped)
{
    auto engine = preparedEngine();
    const auto result = run (*engine, ghostSettings(), oneClick(), 0.0, false);

    EXPECT_TRUE (ghostsOnly (result.log).empty());
    EXPECT_EQ (findClicks (result.output, grainClickTemplate(), 0.1).size(), 1u) << "only the hit itself";
}

TEST (GhostNotes, RepeatRunToRun)
{
    auto first = preparedEngine();
    auto second = preparedEngine();
    const auto a = run (*first, ghostSettings(), oneClick(), 8.0);
    const auto b = run (*second, ghostSettings(), oneClick(), 8.0);

    ASSERT_FALSE (ghostsOnly (a.log).empty());
    EXPECT_EQ (a.output, b.output);
}

TEST (GhostNotes, TheGrainIsTheClickWithAFadedEnd)
{
    // Captured 60 ms after the onset: the 2880 samples after the onset sample, the last 240 of
    // them faded out to 0.
    auto engine = preparedEngine();
    std::vector<float> input ((size_t) sampleOfSixteenth (clickSixteenth + 2), 0.0f);
    addAt (input, sampleOfSixteenth (clickSixteenth), grainClick());
    run (*engine, transparentSettings (0, 0.0f, 1.0f), input);

    ASSERT_EQ (engine->getGhostNotes().getGrainLength(), 2880);
    EXPECT_EQ (engine->getGhostNotes().getGrainSample (2879), 0.0f);

    // The same split the engine makes, run on the input here.
    Crossover4 split;
    split.setCutoff (120.0f, (float) sampleRate);
    std::vector<float> high (input.size());
    for (size_t i = 0; i < input.size(); ++i)
    {
        float low;
        split.process (input[i], low, high[i]);
    }

    const auto onset = (size_t) sampleOfSixteenth (clickSixteenth);
    for (size_t j = 0; j < 2880 - 240; j += 7)
        ASSERT_NEAR (engine->getGhostNotes().getGrainSample (j), high[onset + 1 + j], 1.0e-6f) << "from the sample after the onset, sample " << j;

    for (size_t i = 1; i < 240; i += 13)
        EXPECT_NEAR (engine->getGhostNotes().getGrainSample (2879 - i), high[onset + 2880 - i] * (float) i / 240.0f, 1.0e-6f) << "faded, " << i;
}
} // namespace

TEST (GhostNotes, DecideWithTheGrooveTheirBlockWasConfiguredWith)
{
    // The engine builds each block's groove in a value of its own process call, gone when the
    // call returns: a sixteenth decided later must not read what then lies where it was.
    auto ghosts = std::make_unique<GhostNotes>();
    ghosts->prepare ({ sampleRate, 0, 1920, 480, 1500 });

    DelayRing history;
    history.allocate (4096);
    for (const auto x : grainClick())
        history.push (x);
    ghosts->captureGrain (history, (int) grainClick().size());
    ASSERT_GT (ghosts->getGrainLength(), 0);

    // Every step certain to get a ghost note.
    auto blockGroove = std::make_unique<GrooveTemplate>();
    std::fill (std::begin (blockGroove->offset), std::end (blockGroove->offset), 0.0f);
    std::fill (std::begin (blockGroove->velocity), std::end (blockGroove->velocity), 1.0f);
    std::fill (std::begin (blockGroove->probability), std::end (blockGroove->probability), 1.0f);

    GhostNotes::Settings settings;
    settings.groove = *blockGroove;
    settings.samplesPerSixteenth = samplesPerSixteenth;
    settings.mess = 1.0f;
    settings.svang = 1.0f;
    ghosts->configure (settings);

    *blockGroove = GrooveTemplate {};

    glb::DialEvent entry {};
    EXPECT_TRUE (ghosts->trigger (2.0, 1000, -1000.0, entry));
    EXPECT_EQ (entry.ghost, 1);
}

TEST (GhostNotes, AVoiceKeepsItsGrainWhenANewOneIsTaken)
{
    // A hit's grain is taken 60 ms after its onset, which may fall while a ghost note still plays
    // the grain before it (a ghost decided just before a hit that lies off the grid). The voice
    // must play on in its own grain: switched mid-swing into another waveform it would click.
    auto ghosts = std::make_unique<GhostNotes>();
    ghosts->prepare ({ sampleRate, 0, 1920, 480, 1500 });

    constexpr int grainSamples = 2880;
    auto takeGrain = [&] (double frequency, float level)
    {
        DelayRing history;
        history.allocate (4096);
        for (const auto x : testsignals::sine (grainSamples, frequency, sampleRate, level))
            history.push (x);
        ghosts->captureGrain (history, grainSamples);
    };

    GrooveTemplate certain {};
    std::fill (std::begin (certain.probability), std::end (certain.probability), 1.0f);
    GhostNotes::Settings settings;
    settings.groove = certain;
    settings.samplesPerSixteenth = samplesPerSixteenth;
    settings.mess = 1.0f;
    ghosts->configure (settings);

    // Plays the voices from `now` for n samples, returning what they add.
    std::int64_t now = 0;
    auto play = [&] (int n)
    {
        std::vector<float> out;
        for (int i = 0; i < n; ++i, ++now)
        {
            float l = 0.0f, r = 0.0f;
            ghosts->addVoices (now, l, r);
            out.push_back (l);
        }
        return out;
    };

    takeGrain (500.0, 0.8f);
    glb::DialEvent entry {};
    ASSERT_TRUE (ghosts->trigger (2.0, now, -1000.0, entry));
    auto heard = play (1920);                   // the voice begins within the base delay
    ASSERT_GT (testsignals::rms (heard, 1800, 120), 0.05) << "the voice sounds";

    takeGrain (1300.0, -0.8f);                  // another hit's grain, while the voice sounds
    const auto rest = play (2 * grainSamples);
    heard.insert (heard.end(), rest.begin(), rest.end());

    // The grain played at a quarter level: a 500 Hz sine of 0.2 moves at most 0.013 a sample.
    float largestStep = 0.0f;
    for (size_t n = 1; n < heard.size(); ++n)
        largestStep = std::max (largestStep, std::abs (heard[n] - heard[n - 1]));
    EXPECT_LT (largestStep, 0.02f);

    // The next voice plays the new grain.
    ASSERT_EQ (ghosts->getGrainLength(), grainSamples);
    ASSERT_TRUE (ghosts->trigger (3.0, now, -1000.0, entry));
    const auto next = play (2 * 1920 + grainSamples);
    EXPECT_GT (testsignals::magnitudeAt (next, 1300.0, sampleRate, 0, (int) next.size()),
               10.0 * testsignals::magnitudeAt (next, 500.0, sampleRate, 0, (int) next.size()));
}
