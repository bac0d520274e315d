#include "engine/EffectEngine.h"
#include <algorithm>
#include <cmath>

// The dub throws: while a throw window runs, the wet pair is sent into two tempo-synced echo
// lines. Each repeat after the first passes a band-pass, the feedback gain, a tone stage with a
// soft clip, and 35 % of it crosses to the other side. The echoes (and the room) are ducked by
// the delayed low band, so they sit back while kick and bass play.

namespace
{
/** Echo time of each side in beats, by "kasttid". */
struct EchoTimes
{
    double left, right;
};

constexpr EchoTimes echoTable[] = {
    { 0.75, 0.75 },   // "1/8 PUNKT"
    { 0.75, 0.5 },    // "3/16"
    { 1.0, 1.0 },     // "1/4"
    { 1.5, 1.5 },     // "3/8"
    { 0.5, 0.5 },     // "1/8"
};

constexpr int numEchoTimes = (int) (sizeof (echoTable) / sizeof (echoTable[0]));
constexpr double rightOffsetSeconds = 0.011;   // the right line is always a little later

constexpr float darkestLowpassHz = 300.0f;
constexpr float lowpassRangeHz = 9000.0f;      // added at "kastmorker" 0
constexpr float highpassHz = 160.0f;
constexpr float filterDamping = 1.0f / 0.7f;   // Q 0.7

// The send opens with a time constant of about 50 samples and closes with about 250.
constexpr float sendOpening = 0.02f;
constexpr float sendClosing = 0.004f;

constexpr float wobbleSeconds = 0.0006f;
constexpr int lineEndReserve = 5;
constexpr float maximumFeedback = 0.9f;

// Tone stages: a pre-emphasis before the clip, a little de-emphasis after it.
constexpr float drive = 2.0f;
constexpr float emphasis = 0.2f;
constexpr float maximumDrive = 4.5f;
constexpr float clipNormalisation = 1.48f;
constexpr float deEmphasis = 0.132f;           // 0.33 * 0.4
constexpr float topSmoothing = 0.2f;

constexpr float keptShare = 0.65f;
constexpr float crossedShare = 0.35f;

// Far below anything audible (-300 dB): what the throws may drop when they go idle.
constexpr float inaudibleLevel = 1.0e-15f;

bool isInaudible (float x) noexcept
{
    return std::abs (x) < inaudibleLevel;
}

constexpr float duckDepth = 0.65f;
constexpr float duckSensitivity = 3.0f;        // full ducking from an envelope of 1/3 on

/** A cubic soft clip, nearly linear at small levels and flat at |y| = 3. */
float softClip (float y) noexcept
{
    const auto y2 = y * y;
    return y * (27.0f + y2) / (27.0f + 9.0f * y2) / clipNormalisation;
}

/** One side's tone path: emphasis, drive and clip, then the two smoothing stages. */
float shapeRepeat (ThrowTone& tone, float feedback) noexcept
{
    const auto smoothed = tone.stage1.follow (feedback);
    const auto driven = std::clamp (drive * (feedback + emphasis * (feedback - smoothed)), -maximumDrive, maximumDrive);
    const auto clipped = softClip (driven);
    const auto softened = clipped - deEmphasis * (clipped - tone.stage2.follow (clipped));
    return softened + topSmoothing * (tone.stage3.follow (softened) - softened);
}
} // namespace

void EffectEngine::configureThrows (const EngineSettings& settings, const BlockValues& block) noexcept
{
    const auto openness = 1.0f - settings.kastmorker;
    const auto lowpassHz = openness * openness * lowpassRangeHz + darkestLowpassHz;

    for (int side = 0; side < 2; ++side)
    {
        throwLowpass[side].setCutoffAndDamping (lowpassHz, filterDamping, sampleRate);
        throwHighpass[side].setCutoffAndDamping (highpassHz, filterDamping, sampleRate);
    }

    const auto& times = echoTable[std::clamp (settings.kasttid, 0, numEchoTimes - 1)];
    const auto samplesPerBeat = 60.0 / block.bpm * (double) sampleRate;
    throwDelayLeft = (float) (times.left * samplesPerBeat);
    throwDelayRight = (float) (times.right * samplesPerBeat + rightOffsetSeconds * (double) sampleRate);
}

void EffectEngine::processThrows (const EngineSettings& settings, const BlockValues&, float left, float right,
                                  float& echoLeft, float& echoRight) noexcept
{
    // Windows that have ended are dropped (the last one moves into the gap and is looked at
    // next); any window that has begun holds the send open.
    bool open = false;

    for (int w = 0; w < throwWindowCount;)
    {
        if (throwWindows[w].end <= sampleCounter)
        {
            throwWindows[w] = throwWindows[--throwWindowCount];
            continue;
        }

        if (throwWindows[w].start <= sampleCounter)
            open = true;

        ++w;
    }

    // Idle: nothing is sent and the echo lines hold nothing audible, so the lines are only moved
    // on and the wobble drawn, exactly as processing silence would.
    if (throwsIdle)
    {
        if (! open)
        {
            throwWobble.advance();
            throwLeft.push (0.0f);
            throwRight.push (0.0f);
            echoLeft = 0.0f;
            echoRight = 0.0f;
            return;
        }

        throwsIdle = false;
        throwQuietSamples = 0;
    }

    const auto target = open ? 1.0f : 0.0f;
    throwSend += (target - throwSend) * (target > throwSend ? sendOpening : sendClosing);

    const auto sendLeft = left * throwSend;
    const auto sendRight = right * throwSend;

    // The echoes are read before this sample goes in, so a distance d reaches d samples back.
    const auto wobble = 1.0f + throwWobble.advance() * sampleRate * wobbleSeconds;
    const auto lastLeft = (float) (throwLeft.size() - lineEndReserve);
    const auto lastRight = (float) (throwRight.size() - lineEndReserve);
    echoLeft = throwLeft.fractionalTap (std::min (throwDelayLeft + wobble, lastLeft));
    echoRight = throwRight.fractionalTap (std::min (throwDelayRight + wobble, lastRight));

    const auto feedbackGain = std::min (settings.aterkoppling, maximumFeedback);
    const auto feedbackLeft = throwHighpass[0].processHighpass (throwLowpass[0].processLowpass (echoLeft)) * feedbackGain;
    const auto feedbackRight = throwHighpass[1].processHighpass (throwLowpass[1].processLowpass (echoRight)) * feedbackGain;

    const auto toneLeft = shapeRepeat (throwTone[0], feedbackLeft);
    const auto toneRight = shapeRepeat (throwTone[1], feedbackRight);

    const auto intoLeft = sendLeft + keptShare * toneLeft + crossedShare * toneRight;
    const auto intoRight = sendRight + keptShare * toneRight + crossedShare * toneLeft;
    throwLeft.push (intoLeft);
    throwRight.push (intoRight);

    // Once nothing has gone into either line for their whole length but what lies far below
    // hearing, and the filters and tone stages have come to rest there too, the throws go idle.
    // The send's smoothing and flush-to-zero leave tails that never reach exact zero; they are
    // dropped at that point, some 300 dB down.
    if (open || ! isInaudible (throwSend) || ! isInaudible (intoLeft) || ! isInaudible (intoRight))
    {
        throwQuietSamples = 0;
    }
    else
    {
        const auto wholeLines = std::max (throwLeft.size(), throwRight.size());
        throwQuietSamples = std::min (throwQuietSamples + 1, wholeLines);

        if (throwQuietSamples >= wholeLines && throwStatesAreInaudible())
        {
            throwsIdle = true;
            throwSend = 0.0f;

            for (auto* filters : { throwLowpass, throwHighpass })
                for (int side = 0; side < 2; ++side)
                    filters[side].reset();

            for (auto& tone : throwTone)
                tone.stage1.state = tone.stage2.state = tone.stage3.state = 0.0f;
        }
    }
}

bool EffectEngine::throwStatesAreInaudible() const noexcept
{
    for (const auto* filters : { throwLowpass, throwHighpass })
        for (int side = 0; side < 2; ++side)
            if (! isInaudible (filters[side].ic1eq) || ! isInaudible (filters[side].ic2eq))
                return false;

    for (const auto& tone : throwTone)
        if (! isInaudible (tone.stage1.state) || ! isInaudible (tone.stage2.state) || ! isInaudible (tone.stage3.state))
            return false;

    return true;
}

float EffectEngine::duckFactor (float lowDelayed) noexcept
{
    const auto level = std::abs (lowDelayed);
    duckEnvelope += (level - duckEnvelope) * (level > duckEnvelope ? duckAttack : duckRelease);
    return 1.0f - duckDepth * std::clamp (duckSensitivity * duckEnvelope, 0.0f, 1.0f);
}
