/*
 * Splits each channel at 120 Hz, averages the two low outputs into a mono band, and holds the dry
 * channels and that low band in rings for the frame's base plus tape delay. `prepare` sets the
 * filters, sizes the rings and clears them; `process` pushes each input before tapping it.
 */
#include "engine/sections/InputSplit.h"
#include <initializer_list>

namespace
{
constexpr float splitHz = 120.0f;
constexpr float butterworthDamping = 1.4142135f;   // k = 1/Q at Q 0.7071
} // namespace

static_assert (glb::IsSection<InputSplit>::value);

void InputSplit::prepare (const SectionSetup& setup)
{
    const auto sampleRate = (float) setup.sampleRate;

    for (auto& s : split)
        s.setCutoff (splitHz, sampleRate);

    for (auto& allpass : dryAllpass)
        allpass.setCutoffAndDamping (splitHz, butterworthDamping, sampleRate);

    pathDelay = setup.baseDelay + setup.tapeDelay;

    for (auto* ring : { &dryLeft, &dryRight, &lowRing })
        ring->allocate (pathDelay + 16);

    reset();
}

void InputSplit::reset() noexcept
{
    for (auto& s : split)
        s.reset();

    for (auto& allpass : dryAllpass)
        allpass.reset();

    for (auto* ring : { &dryLeft, &dryRight, &lowRing })
        ring->clear();
}

InputSplit::Bands InputSplit::process (float left, float right) noexcept
{
    // The taps follow their pushes, so they read one sample further back.
    const auto tap = pathDelay + 1;

    Bands b;
    dryLeft.push (left);
    dryRight.push (right);
    b.dryLeft = dryAllpass[0].processAllpass (dryLeft.tap (tap));
    b.dryRight = dryAllpass[1].processAllpass (dryRight.tap (tap));

    float lowLeft, lowRight;
    split[0].process (left, lowLeft, b.highLeft);
    split[1].process (right, lowRight, b.highRight);

    // Example: lowLeft 0.4 and lowRight 0.2 give a mono low of 0.3; the high band is averaged the
    // same way, while its per-channel values are also returned.
    b.low = 0.5f * (lowLeft + lowRight);
    lowRing.push (b.low);
    b.lowDelayed = lowRing.tap (tap);
    b.high = 0.5f * (b.highLeft + b.highRight);
    return b;
}
