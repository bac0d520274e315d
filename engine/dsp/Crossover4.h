#pragma once

#include "engine/dsp/Svf.h"

/** A 4th-order Linkwitz-Riley band split: two Butterworth low-pass sections in series for the
    low band, two high-pass sections for the high band. Each band is -6 dB at the cutoff and
    the two sum to a flat magnitude. Cutoff in Hz; per sample on the audio thread. */
struct Crossover4
{
    // The first low-pass and high-pass sections would share cutoff, input and state for good,
    // so one section gives both outputs.
    Svf first, lowpass2, highpass2;

    static constexpr float butterworthQ = 0.70710677f;

    /** Sets every section to the cutoff; the filter states are left alone. */
    void setCutoff (float cutoff, float sampleRate) noexcept
    {
        first.setCutoff (cutoff, butterworthQ, sampleRate);
        lowpass2.setCutoff (cutoff, butterworthQ, sampleRate);
        highpass2.setCutoff (cutoff, butterworthQ, sampleRate);
    }

    /** Clears the states of every section. */
    void reset() noexcept
    {
        first.reset();
        lowpass2.reset();
        highpass2.reset();
    }

    /** One sample: writes the low and the high band. */
    void process (float x, float& low, float& high) noexcept
    {
        float firstLow, firstHigh;
        first.process (x, firstLow, firstHigh);
        low = lowpass2.processLowpass (firstLow);
        high = highpass2.processHighpass (firstHigh);
    }
};
