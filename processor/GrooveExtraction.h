#pragma once

#include "engine/GrooveTemplates.h"
#include <vector>

/** Turns the onsets of a drum loop into a groove template.

    positions are onset sample indices (in order, 0..n - 1) and strengths the detector's fast
    envelope at each onset; n is the analysed length in samples and bars the number of 4/4 bars
    it is taken to hold, so one sixteenth is n / (bars x 16) samples. Every onset near a
    sixteenth adds its deviation (in sixteenths, positive = late) and its relative strength to
    that step of the bar.

    Returns true and fills `out` when at least 6 onsets are given and at least 4 of the 16
    steps were hit; otherwise returns false and leaves `out` as it was. Pure; any thread. */
bool extractGroove (const std::vector<int>& positions, const std::vector<float>& strengths,
                    int n, int bars, GrooveTemplate& out);
