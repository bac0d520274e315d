#pragma once

#include "engine/dsp/Svf.h"

/** A 4th-order Linkwitz-Riley band split: two Butterworth low-pass sections in series for the
    low band, two high-pass sections for the high band. Each band is -6 dB at the cutoff and
    the two sum to a flat magnitude. Cutoff in Hz; per sample on the audio thread. */
struct Crossover4
{
    Svf lowpass1, lowpass2, highpass1, highpass2;

    static constexpr float butterworthQ = 0.70710677f;

    /** Sets all four sections to the cutoff; the filter states are left alone. */
    void setCutoff (float cutoff, float sampleRate) noexcept
    {
        lowpass1.setCutoff (cutoff, butterworthQ, sampleRate);
        lowpass2.setCutoff (cutoff, butterworthQ, sampleRate);
        highpass1.setCutoff (cutoff, butterworthQ, sampleRate);
        highpass2.setCutoff (cutoff, butterworthQ, sampleRate);
    }

    /** Clears the states of all four sections. */
    void reset() noexcept
    {
        lowpass1.reset();
        lowpass2.reset();
        highpass1.reset();
        highpass2.reset();
    }

    /** One sample: writes the low and the high band. */
    void process (float x, float& low, float& high) noexcept
    {
        low = lowpass2.processLowpass (lowpass1.processLowpass (x));
        high = highpass2.processHighpass (highpass1.processHighpass (x));
    }
};
