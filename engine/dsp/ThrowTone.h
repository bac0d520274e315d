#pragma once

#include "engine/dsp/OnePole.h"

/** The coefficients and states of the throw feedback's three one-pole tone stages for one
    channel: two at 3 kHz and one at 15 kHz (each held at most 0.49 fs). How they are wired into
    the feedback belongs to the throws. */
struct ThrowTone
{
    struct Stage
    {
        float state = 0.0f;
        float coefficient = 0.0f;

        /** Moves the state towards x by the coefficient and returns it. */
        float follow (float x) noexcept
        {
            state += (x - state) * coefficient;
            return state;
        }
    };

    Stage stage1, stage2, stage3;

    static constexpr float lowStageHz = 3000.0f;
    static constexpr float highStageHz = 15000.0f;

    /** Clears the three states. */
    void reset() noexcept
    {
        stage1.state = stage2.state = stage3.state = 0.0f;
    }

    /** Sets the three coefficients for the sample rate; the states are not touched. */
    void prepare (float sampleRate) noexcept
    {
        stage1.coefficient = cutoffCoefficient (lowStageHz, sampleRate);
        stage2.coefficient = cutoffCoefficient (lowStageHz, sampleRate);
        stage3.coefficient = cutoffCoefficient (highStageHz, sampleRate);
    }
};
