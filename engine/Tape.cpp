#include "engine/EffectEngine.h"
#include <algorithm>
#include <cmath>

// The tape: a short delay around tapeDelay whose length drifts, wows, flutters and bends once
// per bar. The moving read position is what bends the pitch; everything scales with tapeBreath,
// so with the macro closed the tape is a plain delay of tapeDelay - 1 samples.

namespace
{
constexpr float twoPi = 6.2831853f;
constexpr float pi = 3.14159265f;

constexpr float flutterHz = 7.3f;
constexpr float driftDepthMs = 4.5f;          // times "tonhojd"
constexpr float wowDepthMs = 0.6f;            // times "band"
constexpr float flutterDepthMs = 0.04f;       // times "band"
constexpr float barBendDepthMs = 4.0f;        // times "tid"
constexpr float maximumModulationMs = 8.5f;
constexpr std::uint32_t tapeBendSalt = 125u;
constexpr double beatsPerBar = 4.0;
} // namespace

void EffectEngine::processTape (const EngineSettings& settings, const BlockValues& block, double heardBeat,
                                float& left, float& right) noexcept
{
    tapeLeft.push (left);
    tapeRight.push (right);

    // The bend is drawn once per heard bar from the bar number, so every run and every instance
    // bends a given bar the same way, also after a jump of the transport.
    const auto barPosition = heardBeat / beatsPerBar;
    const auto bar = (std::int64_t) std::floor (barPosition);
    const auto fraction = (float) (barPosition - (double) bar);

    if (bar != lastTapeBar)
    {
        lastTapeBar = bar;
        timeBend = randBipolar (hash3 (seed, (std::uint32_t) (std::uint64_t) bar, tapeBendSalt));
    }

    flutterPhase += flutterHz / sampleRate;

    if (flutterPhase >= 1.0f)
        flutterPhase -= 1.0f;

    const auto wowValue = wow.advance();
    const auto flutter = std::sin (twoPi * flutterPhase);
    const auto bendShape = std::sin (pi * fraction);   // 0 at the bar lines, 1 mid-bar
    const auto driftValue = drift.advance();

    const auto modulationMs = block.tapeBreath
                              * (driftValue * settings.tonhojd * driftDepthMs
                                 + (flutterDepthMs * flutter + wowDepthMs * wowValue) * settings.band
                                 + settings.tid * barBendDepthMs * timeBend * bendShape);

    const auto heldMs = std::clamp (modulationMs, -maximumModulationMs, maximumModulationMs);
    const auto delay = heldMs * sampleRate * 0.001f + (float) tapeDelay;

    left = tapeLeft.fractionalTap (delay);
    right = tapeRight.fractionalTap (delay);
}
