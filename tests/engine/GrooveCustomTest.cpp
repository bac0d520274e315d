/*
 * Checks how the engine turns a dna index into a groove template and how a custom groove is
 * published into the EGEN slot. Indices 0 to 6 give the built-in rows, 7 gives the custom
 * template, and any other value falls back to row 0. A template passed to publishCustomGroove is
 * read back through grooveTemplate (7) and must survive prepare. Two publisher threads racing a
 * reader must never hand it a template half from one publication. Published offsets and velocities
 * must move and scale real hits.
 */
#include "HitsTestRig.h"
#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <thread>

using namespace hitsrig;

namespace
{
bool sameTemplate (const GrooveTemplate& a, const GrooveTemplate& b)
{
    // Compares the raw bytes, so two templates match only when every float has the same bit
    // pattern.
    return std::memcmp (&a, &b, sizeof (GrooveTemplate)) == 0;
}

/** A template whose 48 values all equal v. */
GrooveTemplate uniform (float v)
{
    // The template is not value-initialised here; the three fills below set all 48 values, 16 per
    // array.
    GrooveTemplate t;
    std::fill (std::begin (t.offset), std::end (t.offset), v);
    std::fill (std::begin (t.velocity), std::end (t.velocity), v);
    std::fill (std::begin (t.probability), std::end (t.probability), v);
    return t;
}

bool isUniform (const GrooveTemplate& t)
{
    // A template mixing two publications fails this check, because each publication uses one value
    // throughout all three arrays.
    const auto v = t.offset[0];
    for (int i = 0; i < 16; ++i)
        if (t.offset[i] != v || t.velocity[i] != v || t.probability[i] != v)
            return false;
    return true;
}

TEST (GrooveTemplates, TheEightChoicesInOrder)
{
    const char* names[] = { "909 RAK", "909 SHUFFLE", "SLAPP SAMPLER", "BERUSAD GUNG", "MIKROHUS", "ROMINIMAL", "DETROIT", "EGEN" };

    for (int i = 0; i < numGrooves; ++i)
        EXPECT_STREQ (builtInGrooves[i].name, names[i]);

    // The row at customGrooveIndex is the default template, so EGEN moves and scales nothing until
    // a groove is published.
    EXPECT_TRUE (sameTemplate (builtInGrooves[customGrooveIndex].groove, GrooveTemplate {}));
}

TEST (GrooveTemplates, DnaPicksTheRowTheCustomBufferOrRowZero)
{
    EffectEngine engine;

    for (int dna = 0; dna < 7; ++dna)
        EXPECT_TRUE (sameTemplate (engine.grooveTemplate (dna), builtInGrooves[dna].groove)) << dna;

    // Both too large and negative indices fall back to row 0 rather than being clamped to the
    // nearest row.
    for (const int dna : { 8, -1, 1000, -1000 })
        EXPECT_TRUE (sameTemplate (engine.grooveTemplate (dna), builtInGrooves[0].groove)) << dna;

    EXPECT_TRUE (sameTemplate (engine.grooveTemplate (7), GrooveTemplate {})) << "EGEN is empty until a loop is analysed";
}

TEST (GrooveTemplates, EachPublicationReplacesTheCustomGrooveAndPrepareKeepsIt)
{
    EffectEngine engine;
    auto first = builtInGrooves[3].groove;
    first.offset[5] = 0.4f;
    const auto second = uniform (0.25f);

    engine.publishCustomGroove (first);
    EXPECT_TRUE (sameTemplate (engine.grooveTemplate (7), first));

    engine.publishCustomGroove (second);
    EXPECT_TRUE (sameTemplate (engine.grooveTemplate (7), second));

    engine.prepare (sampleRate, 5);
    EXPECT_TRUE (sameTemplate (engine.grooveTemplate (7), second));
}

TEST (GrooveTemplates, ConcurrentPublishersNeverHandTheAudioThreadAMixedTemplate)
{
    // Two publishers (think of the state reader and the groove job) race each other while this
    // thread reads as the audio thread does at every block start.
    EffectEngine engine;
    // Seeded before the threads start, so even the first read sees a whole template.
    engine.publishCustomGroove (uniform (1.0f));
    std::atomic<bool> done { false };

    const auto publisher = [&] (float base)
    {
        // One publisher writes base + i and the other 0.5 + i for each i, so their values never
        // coincide and any mix of the two is non-uniform.
        for (int i = 0; i < 20000; ++i)
            engine.publishCustomGroove (uniform (base + (float) i));
    };

    std::thread a (publisher, 1.0f), b (publisher, 0.5f);
    // Joins both publishers off the main thread so that the loop below keeps reading until they
    // are finished.
    std::thread stop ([&] { a.join(); b.join(); done = true; });

    int reads = 0, mixed = 0;
    // Reads until both publishers are done and at least 1000 reads have been made, even if the
    // publishers finish early.
    while (! done || reads < 1000)
    {
        mixed += isUniform (engine.grooveTemplate (7)) ? 0 : 1;
        ++reads;
    }

    stop.join();
    EXPECT_EQ (mixed, 0) << "of " << reads << " reads";
    EXPECT_TRUE (isUniform (engine.grooveTemplate (7)));
}

TEST (GrooveTemplates, EgenPlaysThePublishedGroove)
{
    // Every odd sixteenth 0.2 late, every velocity 0.5; before publishing EGEN moves nothing and
    // turns every hit down to 1 - 0.36.
    auto custom = GrooveTemplate {};
    for (int k = 0; k < 16; ++k)
    {
        custom.offset[k] = k % 2 != 0 ? 0.2f : 0.0f;
        custom.velocity[k] = 0.5f;
    }

    std::vector<float> input ((size_t) sampleOfSixteenth (12), 0.0f);
    for (int k = 4; k < 10; ++k)
        addAt (input, sampleOfSixteenth (k), standardClick());

    for (const bool published : { false, true })
    {
        auto engine = preparedEngine();
        if (published)
            engine->publishCustomGroove (custom);

        // Six clicks on sixteenths 4 to 9, played with dna 7.
        const auto found = findClicks (run (*engine, transparentSettings (7, 1.0f, 1.0f), input).output, standardTemplate());
        ASSERT_EQ (found.size(), 6u);

        for (int k = 4; k < 10; ++k)
        {
            const auto& hit = found[(size_t) (k - 4)];
            // With the groove published, the odd sixteenths 5, 7 and 9 land 0.2 of a sixteenth
            // late; the even ones stay on the grid.
            const auto late = published && k % 2 != 0 ? 0.2 * samplesPerSixteenth : 0.0;
            EXPECT_NEAR ((double) (hit.inputPosition - sampleOfSixteenth (k)), late, 1.0) << k << (published ? " published" : " empty");
            // With velocity 0.5 published, the expected level is 1 + (0.25 - 0.45) * 0.8 = 0.84;
            // with the empty template it is 0.64.
            EXPECT_NEAR (hit.level, published ? 1.0 + (0.25 - 0.45) * 0.8 : 0.64, 0.02) << k;
        }
    }
}
} // namespace
