#pragma once

#include <algorithm>
#include <cmath>

/** Coefficients of one-pole smoothers and followers, used as y <- y + (x - y) * coefficient.
    Called when preparing or once per block, never per sample. */

/** 1 - exp(-1 / (seconds * fs)): the coefficient of a time constant. */
inline float timeConstantCoefficient (float seconds, float sampleRate) noexcept
{
    return 1.0f - std::exp (-1.0f / (seconds * sampleRate));
}

/** 1 - exp(-2 pi f / fs) with f held at most 0.49 fs: the coefficient of a one-pole low-pass
    at the cutoff f in Hz. */
inline float cutoffCoefficient (float hz, float sampleRate) noexcept
{
    constexpr float twoPi = 6.2831853f;
    return 1.0f - std::exp (-twoPi * std::min (0.49f * sampleRate, hz) / sampleRate);
}
