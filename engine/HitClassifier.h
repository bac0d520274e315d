#pragma once

#include "engine/sections/Hits.h"

/** Sorts a hit into one of the five classes from the features of its analysis window (lengths
    and times in ms, frequencies in Hz, ratios 0..1). The first rule that applies decides:
    long pitched hits are voices (RÖST) or tones (TON), short bright ones ticks, short hits with an
    early peak clicks, longer bright ones ticks, and whatever is left noise (BRUS). A window of at
    most 20 ms can only ever give KLICK or TICK. Pure; any thread. */
glb::HitClass classifyHit (const Hits::HitFeatures& features) noexcept;

/** Whether the pitch can change the class of a window with these features: the pitch rules read
    only hits longer than 50 ms, so for a shorter window the class is the same whatever the pitch
    estimate says, or without one. Pure; any thread. */
bool pitchCanDecide (const Hits::HitFeatures& features) noexcept;
