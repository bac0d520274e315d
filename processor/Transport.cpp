#include "processor/Transport.h"
#include <cmath>

Transport readTransport (juce::AudioPlayHead* playHead, double ownBeatPosition)
{
    Transport t;
    t.beat = ownBeatPosition;

    if (playHead != nullptr)
    {
        if (const auto position = playHead->getPosition())
        {
            bool any = false;
            if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
            {
                t.tempo = *bpm;
                any = true;
            }
            if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
            {
                t.beat = *ppq;
                any = true;
            }
            if (any)
                t.playing = position->getIsPlaying();
        }
    }

    t.tempo = juce::jlimit (40.0, 300.0, t.tempo);
    return t;
}
