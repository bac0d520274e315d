#include "engine/FeedPlayer.h"

void FeedPlayer::prepare (double fs) noexcept
{
    sampleRate = (float) fs;
    current = -1;
    next = -1;
    inTransition = false;
}

void FeedPlayer::process (const FeedParams&, double, double, bool, float*, float*, int) noexcept
{
}
