#pragma once

#include "engine/Loop.h"
#include <atomic>

/** The feed's settings for one block, built by the processor from "matning", "byte",
    "overgang" and "variation". */
struct FeedParams
{
    float mix = 0.0f;
    int changeBars = 32;
    int transitionBars = 8;
    float variation = 0.35f;
};

/** Stand-in feed player: leaves the audio untouched until the real player exists. */
class FeedPlayer
{
public:
    FeedPlayer() = default;

    /** Host thread, audio stopped. */
    void prepare (double sampleRate) noexcept;

    /** Audio thread: mixes the current loop into the two channels in place. */
    void process (const FeedParams& params, double tempo, double beatPosition, bool playing,
                  float* left, float* right, int numSamples) noexcept;

    std::atomic<glb::LoopSet*> set { nullptr };
    std::atomic<bool> nextRequested { false };
    std::atomic<int> shownCurrent { -1 };
    std::atomic<int> shownNext { -1 };
    std::atomic<float> shownProgress { 0.0f };
    std::atomic<float> shownBarsToChange { 0.0f };

    float sampleRate = 48000.0f;
    int current = -1;
    int next = -1;
    bool inTransition = false;
};
