// A section that has sounded and is then reset must play on exactly as one freshly prepared:
// nothing it held (rings, filters, envelopes, glides, clocks, trackers) may leak into what comes
// next.

#include "engine/EffectEngine.h"
#include "tests/support/TestSignals.h"
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{
constexpr double fs = 48000.0;
constexpr double bpm = 124.0;
constexpr double beatsPerSample = bpm / 60.0 / fs;
constexpr double samplesPerSixteenth = fs * 60.0 / bpm / 4.0;
constexpr int block = 512;

SectionSetup frameAt48k()
{
    SectionSetup setup;
    setup.sampleRate = fs;
    setup.baseDelay = 1920;
    setup.tapeDelay = 480;
    setup.maxShift = 1536;
    return setup;
}

/** Loud noise bursts on every eighth over a quiet tone, on the left; the right a little softer. */
struct Signal
{
    std::vector<float> left, right;
};

Signal busy (int n, unsigned seed)
{
    const auto eighth = (int) (2.0 * samplesPerSixteenth);
    auto left = testsignals::sine (n, 330.0, fs, 0.05f);
    const auto burst = testsignals::noise (n, seed, 0.8f);

    for (int i = 0; i < n; ++i)
        left[(size_t) i] += burst[(size_t) i] * std::exp (-(float) (i % eighth) / (0.02f * (float) fs));

    auto right = left;
    for (auto& x : right)
        x *= 0.8f;

    return { left, right };
}

/** Renders a signal through a section in blocks from the heard beat on; returns both channels,
    one after the other. */
using Render = std::function<std::vector<float> (const Signal&, double startBeat)>;

/** What a case does with one instance of its section: the section is made and prepared, and each
    returned render drives that same instance; reset resets it. */
struct Rig
{
    Render render;
    std::function<void()> reset;
};

struct SectionCase
{
    const char* name;
    std::function<Rig()> make;
};

void PrintTo (const SectionCase& c, std::ostream* os)
{
    *os << c.name;
}

template <typename Section>
std::shared_ptr<Section> prepared()
{
    auto section = std::make_shared<Section>();
    section->prepare (frameAt48k());
    return section;
}

/** Runs the pair through in blocks: perBlock (first sample, length, first heard beat) then
    perSample (index, heard beat, left, right) for each sample. */
template <typename PerBlock, typename PerSample>
std::vector<float> inBlocks (const Signal& x, double startBeat, PerBlock perBlock, PerSample perSample)
{
    const auto n = (int) x.left.size();
    std::vector<float> out ((size_t) (2 * n));

    for (int from = 0; from < n; from += block)
    {
        const auto length = std::min (block, n - from);
        perBlock (from, length, startBeat + from * beatsPerSample);

        for (int i = from; i < from + length; ++i)
        {
            auto l = x.left[(size_t) i], r = x.right[(size_t) i];
            perSample (i, startBeat + i * beatsPerSample, l, r);
            out[(size_t) i] = l;
            out[(size_t) (n + i)] = r;
        }
    }

    return out;
}

Rig roomRig()
{
    auto room = prepared<Room>();
    return { [room] (const Signal& x, double startBeat)
             {
                 // The echoes are the pair a little later, so both sends carry sound.
                 return inBlocks (x, startBeat,
                                  [&] (int, int length, double)
                                  {
                                      Room::Settings s;
                                      s.ackord = 1;
                                      s.tonart = 9;
                                      // A used room's sends, size and darkness start elsewhere.
                                      const auto used = startBeat < 20.0;
                                      s.storlek = used ? 0.6f : 0.9f;
                                      s.rummorker = used ? 0.5f : 0.2f;
                                      s.send = used ? 0.3f : 1.0f;
                                      s.echoSend = 0.8f;
                                      s.numSamples = length;
                                      room->configure (s);
                                  },
                                  [&] (int i, double, float& l, float& r)
                                  {
                                      const auto echo = i >= 100 ? x.left[(size_t) (i - 100)] : 0.0f;
                                      room->process (l, r, echo, -echo, l, r);
                                  });
             },
             [room] { room->reset(); } };
}

Rig breathRig()
{
    auto breath = prepared<Breath>();
    return { [breath] (const Signal& x, double startBeat)
             {
                 return inBlocks (x, startBeat,
                                  [&] (int, int length, double)
                                  {
                                      // A used filter's depth starts elsewhere.
                                      breath->configure ({ startBeat < 20.0 ? 0.3f : 1.0f, 4, length });
                                  },
                                  [&] (int, double beat, float& l, float& r) { breath->process (0.5f, beat, l, r); });
             },
             [breath] { breath->reset(); } };
}

Rig tapeRig()
{
    auto tape = prepared<Tape>();
    return { [tape] (const Signal& x, double startBeat)
             {
                 return inBlocks (x, startBeat,
                                  [&] (int, int length, double)
                                  {
                                      // A used tape's depths start elsewhere.
                                      const auto used = startBeat < 20.0;
                                      tape->configure ({ used ? 0.2f : 1.0f, used ? 0.4f : 1.0f, used ? 0.6f : 1.0f, length });
                                  },
                                  [&] (int, double beat, float& l, float& r) { tape->process (1.0f, beat, l, r); });
             },
             [tape] { tape->reset(); } };
}

/** The freeze with AVFROST held and ISBILDNING certain, the host standing: its own clock runs. */
Rig freezeRig()
{
    auto freeze = prepared<Freeze>();
    return { [freeze] (const Signal& x, double startBeat)
             {
                 return inBlocks (x, startBeat,
                                  [&] (int from, int, double beat)
                                  {
                                      Freeze::Settings s;
                                      s.avfrost = (from / (48 * block)) % 2 == 0;   // held from the start, let go and held again
                                      s.frostlangd = 1;
                                      s.iceChance = 1.0f;
                                      s.samplesPerSixteenth = samplesPerSixteenth;
                                      s.playing = false;
                                      s.heardBeat = beat;
                                      s.beatsPerSample = beatsPerSample;
                                      freeze->configure (s);
                                  },
                                  [&] (int, double beat, float& l, float& r) { freeze->process (beat, l, r); });
             },
             [freeze] { freeze->reset(); } };
}

/** The reswing with a retime on every eighth, early and late by turns, and hits of every gain. */
Rig reswingRig()
{
    auto reswing = prepared<Reswing>();
    return { [reswing] (const Signal& x, double startBeat)
             {
                 const auto eighth = (int) (2.0 * samplesPerSixteenth);
                 return inBlocks (x, startBeat, [] (int, int, double) {},
                                  [&] (int i, double, float& l, float& r)
                                  {
                                      reswing->push (l, r);

                                      if (i % eighth == 960)
                                          reswing->scheduleRetime (i - 960, (i / eighth) % 2 == 0 ? -150.0f : 900.0f,
                                                                   0.4f + 0.1f * (float) ((i / eighth) % 8), i);

                                      reswing->applyDueRetimes (i);
                                      reswing->read (l, r);
                                  });
             },
             [reswing] { reswing->reset(); } };
}

/** The output stage driven hot, so the limiter and its hold work all the time. */
Rig outputStageRig()
{
    auto stage = prepared<OutputStage>();
    return { [stage] (const Signal& x, double startBeat)
             {
                 return inBlocks (x, startBeat, [] (int, int, double) {},
                                  [&] (int, double, float& l, float& r) { stage->process (l, r, 3.0f, l, r); });
             },
             [stage] { stage->reset(); } };
}

class SectionReset : public ::testing::TestWithParam<SectionCase>
{
};

TEST_P (SectionReset, PlaysOnAsAFreshlyPreparedSection)
{
    const auto n = (int) (3.0 * fs) + 7;   // no whole number of any section's update interval
    const auto first = busy (n, 5u);
    const auto next = busy (n, 9u);

    // Each render crosses sixteenth 14 of a fourth bar (heard beats 15.5 and 31.5).
    auto used = GetParam().make();
    const auto before = used.render (first, 12.3);
    used.reset();
    const auto afterReset = used.render (next, 27.1);

    auto fresh = GetParam().make();
    const auto fromFresh = fresh.render (next, 27.1);

    ASSERT_GT (testsignals::rms (before, 0, n), 0.01) << "the section sounded before its reset";
    ASSERT_GT (testsignals::rms (afterReset, 0, n), 0.01) << "and after it";

    for (size_t i = 0; i < fromFresh.size(); ++i)
        ASSERT_EQ (afterReset[i], fromFresh[i]) << "sample " << i % (size_t) n << (i < (size_t) n ? " left" : " right");
}

INSTANTIATE_TEST_SUITE_P (Sections, SectionReset,
                          ::testing::Values (SectionCase { "Room", roomRig }, SectionCase { "Breath", breathRig },
                                             SectionCase { "Tape", tapeRig }, SectionCase { "Freeze", freezeRig },
                                             SectionCase { "Reswing", reswingRig },
                                             SectionCase { "OutputStage", outputStageRig }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace
