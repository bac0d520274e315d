// Every section reports as its latency exactly what it holds back the signal that goes on down the
// chain; the engine's latency is their sum, so a section that reports one sample too many or
// too few makes the sum true only by luck.

#include "engine/EffectEngine.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TestSignals.h"
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{
/** The frame an engine runs on at the rate. */
SectionSetup frameAt (double fs)
{
    EffectEngine engine;
    engine.prepare (fs, 1);
    return { fs, 0, engine.getBaseDelay(), engine.getTapeDelay(), engine.getMaxShift() };
}

/** A section driven alone, one sample at a time, with everything it could add closed. */
struct Held
{
    int reported = 0;
    std::vector<float> out;
};

using Drive = std::function<Held (const SectionSetup&, const std::vector<float>&)>;

/** Runs x through a freshly prepared section of type S, one sample at a time. */
template <typename S, typename Step>
Held drive (const SectionSetup& setup, const std::vector<float>& x, Step step)
{
    auto section = std::make_unique<S>();
    section->prepare (setup);
    Held h { section->latencySamples(), std::vector<float> (x.size()) };

    for (size_t i = 0; i < x.size(); ++i)
        h.out[i] = step (*section, x[i]);

    return h;
}

struct SectionCase
{
    const char* name;
    Drive run;
};

using testSupport::operator<<;

const SectionCase sections[] = {
    { "input split, high band",
      [] (const SectionSetup& s, const std::vector<float>& x)
      { return drive<InputSplit> (s, x, [] (InputSplit& split, float v) { return split.process (v, v).highLeft; }); } },
    { "reswing",
      [] (const SectionSetup& s, const std::vector<float>& x)
      {
          return drive<Reswing> (s, x, [] (Reswing& r, float v)
          {
              float l, rr;
              r.push (v, v);
              r.read (l, rr);
              return l;
          });
      } },
    { "wet alignment",
      [] (const SectionSetup& s, const std::vector<float>& x)
      { return drive<WetAlignment> (s, x, [] (WetAlignment& a, float v) { float l = v, r = v; a.process (l, r); return l; }); } },
    { "tape, macro closed",
      [] (const SectionSetup& s, const std::vector<float>& x)
      { return drive<Tape> (s, x, [] (Tape& t, float v) { float l = v, r = v; t.process (0.0f, 0.0, l, r); return l; }); } },
    { "breath, macro closed",
      [] (const SectionSetup& s, const std::vector<float>& x)
      { return drive<Breath> (s, x, [] (Breath& b, float v) { float l = v, r = v; b.process (0.0f, 0.0, l, r); return l; }); } },
    { "output stage",
      [] (const SectionSetup& s, const std::vector<float>& x)
      {
          return drive<OutputStage> (s, x, [] (OutputStage& o, float v)
          {
              float l, r;
              o.process (v, v, 1.0f, l, r);
              return l;
          });
      } },
};

class SectionLatency : public ::testing::TestWithParam<std::tuple<SectionCase, double>> {};
} // namespace

TEST_P (SectionLatency, AnImpulseLeavesExactlyTheReportedLatencyLate)
{
    const auto& [section, fs] = GetParam();
    const auto setup = frameAt (fs);
    constexpr int at = 100;
    const auto held = section.run (setup, testsignals::impulse (at + 8192, at, 0.5f));

    int first = -1;
    for (size_t i = 0; i < held.out.size() && first < 0; ++i)
        if (held.out[i] != 0.0f)
            first = (int) i;

    EXPECT_EQ (first - at, held.reported) << section.name << " at " << fs << " Hz";
}

INSTANTIATE_TEST_SUITE_P (Chain, SectionLatency,
                          ::testing::Combine (::testing::ValuesIn (sections), ::testing::Values (44100.0, 48000.0, 96000.0)));
