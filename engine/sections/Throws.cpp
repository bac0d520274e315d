#include "engine/sections/Throws.h"
#include <algorithm>
#include <cmath>
#include <initializer_list>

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
constexpr float wobblePointsPerSecond = 0.2f;
constexpr std::uint32_t wobbleSeed = 13u;
constexpr int lineEndReserve = 5;
constexpr float maximumFeedback = 0.9f;

// Tone stages: a pre-emphasis before the clip, a little de-emphasis after it.
constexpr float drive = 2.0f;
constexpr float emphasis = 0.2f;
constexpr float maximumDrive = 4.5f;
constexpr float clipNormalisation = 1.48f;
constexpr float deEmphasis = 0.132f;           // 0.33 * 0.4
constexpr float topSmoothing = 0.2f;

// Feedback and darkness glide to a new block's value over the block, but over no less than this;
// the feedback low-pass follows the darkness every few samples on the way.
constexpr float shortestGlideSeconds = 0.003f;
constexpr int darknessUpdateSamples = 16;

// A new echo time fades in from the old one over this long: a jump of the read positions would
// click, a glide of them would bend the pitch of everything in the lines.
constexpr float echoTimeFadeSeconds = 0.03f;

constexpr float keptShare = 0.65f;
constexpr float crossedShare = 0.35f;

// A window decided late is made up for from a history of the send this long, a bounded stretch
// of past samples with every sample processed (8 written into the lines, or 64 whose echo is
// already due): more than the send of the longest late decision and the time taken to make up
// for it. A place in an echo line that is read within dueMargin samples is left alone, and the
// corrections fade in over the places read within the next fadeSamples.
constexpr float lateReachSeconds = 0.25f;
constexpr int catchUpWork = 64;
constexpr int writtenSampleWork = 8;
constexpr float dueMargin = 4.0f;
constexpr float fadeSamples = 64.0f;

// Far below anything audible (-300 dB): what the throws may drop when they go idle.
constexpr float inaudibleLevel = 1.0e-15f;

bool isInaudible (float x) noexcept
{
    return std::abs (x) < inaudibleLevel;
}

/** A cubic soft clip, nearly linear at small levels and flat at |y| = 3. */
float softClip (float y) noexcept
{
    const auto y2 = y * y;
    return y * (27.0f + y2) / (27.0f + 9.0f * y2) / clipNormalisation;
}

/** One side's tone path: emphasis, drive and clip, then the two smoothing stages. */
float shapeRepeat (ThrowTone& stages, float feedback) noexcept
{
    const auto smoothed = stages.stage1.follow (feedback);
    const auto driven = std::clamp (drive * (feedback + emphasis * (feedback - smoothed)), -maximumDrive, maximumDrive);
    const auto clipped = softClip (driven);
    const auto softened = clipped - deEmphasis * (clipped - stages.stage2.follow (clipped));
    return softened + topSmoothing * (stages.stage3.follow (softened) - softened);
}
} // namespace

static_assert (glb::IsSection<Throws>::value);

void Throws::prepare (const SectionSetup& setup)
{
    sampleRate = (float) setup.sampleRate;
    lineLeft.allocate ((int) (3.2f * sampleRate));
    lineRight.allocate ((int) (3.2f * sampleRate));
    wobble.rate = wobblePointsPerSecond / sampleRate;

    for (auto& stages : tone)
        stages.prepare (sampleRate);

    fadeLength = std::max (1, (int) std::lround (echoTimeFadeSeconds * sampleRate));

    // The feedback high-pass never moves: its coefficients depend on the rate alone.
    for (auto& filter : highpass)
        filter.setCutoffAndDamping (highpassHz, filterDamping, sampleRate);

    std::int64_t historySize = 1;
    while (historySize < (std::int64_t) (lateReachSeconds * sampleRate))
        historySize <<= 1;

    sendHistory.assign ((size_t) historySize, SendFrame {});
    sendHistoryMask = historySize - 1;

    reset();
}

void Throws::reset() noexcept
{
    lineLeft.clear();
    lineRight.clear();
    idle = false;      // idle again only after a whole quiet line
    quietSamples = 0;
    wobble.seed (wobbleSeed);

    for (auto& stages : tone)
        stages.reset();

    for (auto* filters : { lowpass, highpass })
    {
        filters[0].reset();
        filters[1].reset();
    }

    send = 0.0f;
    windowCount = 0;

    std::fill (sendHistory.begin(), sendHistory.end(), SendFrame {});
    lateWindowCount = 0;
    catchUpPosition = 0;
    catchUpSend = 0.0f;
    lastWobble = 1.0f;

    // The next block's controls and echo times are taken at once.
    const auto shortestGlide = (int) std::lround (shortestGlideSeconds * sampleRate);
    feedbackGlide.reset (shortestGlide);
    darknessGlide.reset (shortestGlide);
    controlsGliding = false;
    darknessCountdown = 0;
    fadeRemaining = 0;
    echoTimesSet = false;
}

bool Throws::addLateWindow (std::int64_t start, std::int64_t end, std::int64_t now) noexcept
{
    if (start >= now || sendHistory.empty())
    {
        addWindow (start, end);
        return true;
    }

    // The send closes over some hundreds of samples after the window's end; once the place of
    // the end has been read on both lines, nothing of the echo is left to hear.
    const auto longerDelay = std::max (delayLeft, delayRight) + lastWobble;
    if ((float) (end - now) + longerDelay <= dueMargin)
        return false;

    if (end > now)
        addWindow (start, end);

    if (lateWindowCount >= maxWindows)
        return true;

    // Only as far back as the history reaches, with room for the time the rewriting takes.
    start = std::max (start, now - sendHistoryMask + 1);

    if (lateWindowCount == 0 || start < catchUpPosition)
    {
        catchUpPosition = start;
        catchUpSend = frameAt (start - 1).send;
    }

    lateWindows[lateWindowCount++] = { start, end };
    wake();
    return true;
}

void Throws::catchUp (std::int64_t now) noexcept
{
    // A rewritten sample whose echo is already due on both lines costs a fraction of one that
    // is written into the lines, so a late window gets past what can no longer be heard quickly.
    for (int work = 0; catchUpPosition < now && work < catchUpWork; ++catchUpPosition)
    {
        auto& frame = frameAt (catchUpPosition);
        auto target = frame.target;

        for (int w = 0; w < lateWindowCount; ++w)
            if (lateWindows[w].start <= catchUpPosition && catchUpPosition < lateWindows[w].end)
                target = 1.0f;

        // The send as it would have moved then, by the very steps `process` takes.
        catchUpSend += (target - catchUpSend) * (target > catchUpSend ? sendOpening : sendClosing);
        const auto change = catchUpSend - frame.send;
        frame.send = catchUpSend;
        frame.target = target;

        if (change == 0.0f)
        {
            ++work;
            continue;
        }

        const auto wroteLeft = correctLine (lineLeft, delayLeft, catchUpPosition, now, change * frame.left);
        const auto wroteRight = correctLine (lineRight, delayRight, catchUpPosition, now, change * frame.right);
        work += wroteLeft || wroteRight ? writtenSampleWork : 1;
    }

    // The past is rewritten: the send goes on from there.
    if (catchUpPosition >= now)
    {
        lateWindowCount = 0;
        send = frameAt (now - 1).send;
    }
}

bool Throws::correctLine (DelayRing& line, float delay, std::int64_t at, std::int64_t now, float value) noexcept
{
    // Read with the wobble of now: it moves far less than the margin within the reach.
    const auto samplesAhead = (float) (at - now) + std::min (delay + lastWobble, (float) (line.size() - lineEndReserve));

    if (samplesAhead <= dueMargin)
        return false;

    const auto fade = std::min (1.0f, (samplesAhead - dueMargin) / fadeSamples);
    line.data[(size_t) ((std::int64_t) line.index - (now - at)) & (size_t) line.mask] += fade * value;
    return true;
}

void Throws::wake() noexcept
{
    idle = false;
    quietSamples = 0;
}

void Throws::configure (const Settings& settings) noexcept
{
    feedbackGlide.setTarget (settings.aterkoppling, settings.numSamples);
    darknessGlide.setTarget (settings.kastmorker, settings.numSamples);
    controlsGliding = feedbackGlide.isMoving() || darknessGlide.isMoving();
    darknessCountdown = 0;

    if (! darknessGlide.isMoving())
        setDarkness (darknessGlide.getTarget());

    if (! feedbackGlide.isMoving())
        feedbackGain = std::min (feedbackGlide.getTarget(), maximumFeedback);

    const auto& times = echoTable[std::clamp (settings.kasttid, 0, numEchoTimes - 1)];
    const auto samplesPerBeat = 60.0 / settings.bpm * (double) sampleRate;
    nextDelayLeft = (float) (times.left * samplesPerBeat);
    nextDelayRight = (float) (times.right * samplesPerBeat + rightOffsetSeconds * (double) sampleRate);

    if (! echoTimesSet)
    {
        delayLeft = nextDelayLeft;
        delayRight = nextDelayRight;
        echoTimesSet = true;
    }
    else if (fadeRemaining == 0)
    {
        startEchoTimeFade();
    }
}

void Throws::setDarkness (float kastmorker) noexcept
{
    const auto openness = 1.0f - kastmorker;
    const auto lowpassHz = openness * openness * lowpassRangeHz + darkestLowpassHz;

    for (auto& filter : lowpass)
        filter.setCutoffAndDamping (lowpassHz, filterDamping, sampleRate);
}

void Throws::glideControls() noexcept
{
    feedbackGain = std::min (feedbackGlide.next(), maximumFeedback);

    if (darknessGlide.isMoving())
    {
        const auto darkness = darknessGlide.next();

        if (--darknessCountdown <= 0 || ! darknessGlide.isMoving())
        {
            setDarkness (darkness);
            darknessCountdown = darknessUpdateSamples;
        }
    }

    controlsGliding = feedbackGlide.isMoving() || darknessGlide.isMoving();
}

void Throws::startEchoTimeFade() noexcept
{
    if (nextDelayLeft == delayLeft && nextDelayRight == delayRight)
        return;

    fadeFromLeft = delayLeft;
    fadeFromRight = delayRight;
    delayLeft = nextDelayLeft;
    delayRight = nextDelayRight;
    fadeRemaining = fadeLength;
}

void Throws::finishEchoTimeFade() noexcept
{
    delayLeft = nextDelayLeft;
    delayRight = nextDelayRight;
    fadeRemaining = 0;
}

void Throws::process (std::int64_t now, float left, float right, float& echoLeft, float& echoRight) noexcept
{
    if (controlsGliding)
        glideControls();

    const auto open = dropEndedWindowsAndCheckOpen (now);

    if (lateWindowCount > 0)
        catchUp (now);

    if (idle)
    {
        if (! open)
        {
            passIdleSample (now, left, right, echoLeft, echoRight);
            return;
        }

        idle = false;
        quietSamples = 0;
    }

    const auto target = open ? 1.0f : 0.0f;
    send += (target - send) * (target > send ? sendOpening : sendClosing);

    const auto sendLeft = left * send;
    const auto sendRight = right * send;
    frameAt (now) = { left, right, send, target };

    readEchoes (echoLeft, echoRight);

    float intoLeft, intoRight;
    feedBack (sendLeft, sendRight, echoLeft, echoRight, intoLeft, intoRight);
    lineLeft.push (intoLeft);
    lineRight.push (intoRight);

    goIdleWhenQuiet (open, intoLeft, intoRight);
}

bool Throws::dropEndedWindowsAndCheckOpen (std::int64_t now) noexcept
{
    // The last window moves into the gap of a dropped one and is looked at next.
    bool open = false;

    for (int w = 0; w < windowCount;)
    {
        if (windows[w].end <= now)
        {
            windows[w] = windows[--windowCount];
            continue;
        }

        if (windows[w].start <= now)
            open = true;

        ++w;
    }

    return open;
}

void Throws::passIdleSample (std::int64_t now, float left, float right, float& echoLeft, float& echoRight) noexcept
{
    frameAt (now) = { left, right, send, 0.0f };

    if (fadeRemaining > 0)
        finishEchoTimeFade();

    lastWobble = 1.0f + wobble.advance() * sampleRate * wobbleSeconds;
    lineLeft.push (0.0f);
    lineRight.push (0.0f);
    echoLeft = 0.0f;
    echoRight = 0.0f;
}

void Throws::readEchoes (float& echoLeft, float& echoRight) noexcept
{
    // The echoes are read before this sample goes in, so a distance d reaches d samples back.
    const auto wobbleSamples = 1.0f + wobble.advance() * sampleRate * wobbleSeconds;
    lastWobble = wobbleSamples;
    const auto lastLeft = (float) (lineLeft.size() - lineEndReserve);
    const auto lastRight = (float) (lineRight.size() - lineEndReserve);
    echoLeft = lineLeft.fractionalTap (std::min (delayLeft + wobbleSamples, lastLeft));
    echoRight = lineRight.fractionalTap (std::min (delayRight + wobbleSamples, lastRight));

    if (fadeRemaining > 0)
        fadeFromOldEchoes (wobbleSamples, echoLeft, echoRight);
}

void Throws::fadeFromOldEchoes (float wobbleSamples, float& echoLeft, float& echoRight) noexcept
{
    // Raised cosine from the old positions (0) to the new ones (1).
    constexpr float pi = 3.14159265f;
    const auto faded = (float) (fadeLength - fadeRemaining + 1) / (float) fadeLength;
    const auto share = 0.5f - 0.5f * std::cos (pi * faded);
    const auto oldLeft = lineLeft.fractionalTap (std::min (fadeFromLeft + wobbleSamples, (float) (lineLeft.size() - lineEndReserve)));
    const auto oldRight = lineRight.fractionalTap (std::min (fadeFromRight + wobbleSamples, (float) (lineRight.size() - lineEndReserve)));
    echoLeft = oldLeft + (echoLeft - oldLeft) * share;
    echoRight = oldRight + (echoRight - oldRight) * share;

    if (--fadeRemaining == 0)
        startEchoTimeFade();   // a newer echo time that waited
}

void Throws::feedBack (float sendLeft, float sendRight, float echoLeft, float echoRight,
                       float& intoLeft, float& intoRight) noexcept
{
    const auto feedbackLeft = highpass[0].processHighpass (lowpass[0].processLowpass (echoLeft)) * feedbackGain;
    const auto feedbackRight = highpass[1].processHighpass (lowpass[1].processLowpass (echoRight)) * feedbackGain;

    const auto toneLeft = shapeRepeat (tone[0], feedbackLeft);
    const auto toneRight = shapeRepeat (tone[1], feedbackRight);

    intoLeft = sendLeft + keptShare * toneLeft + crossedShare * toneRight;
    intoRight = sendRight + keptShare * toneRight + crossedShare * toneLeft;
}

void Throws::goIdleWhenQuiet (bool open, float intoLeft, float intoRight) noexcept
{
    // Once nothing has gone into either line for their whole length but what lies far below
    // hearing, and the filters and tone stages have come to rest there too, the throws go idle.
    // The send's smoothing and flush-to-zero leave tails that never reach exact zero; they are
    // dropped at that point, some 300 dB down.
    if (open || lateWindowCount > 0 || ! isInaudible (send) || ! isInaudible (intoLeft) || ! isInaudible (intoRight))
    {
        quietSamples = 0;
        return;
    }

    const auto wholeLines = std::max (lineLeft.size(), lineRight.size());
    quietSamples = std::min (quietSamples + 1, wholeLines);

    if (quietSamples >= wholeLines && statesAreInaudible())
    {
        idle = true;
        send = 0.0f;

        for (auto* filters : { lowpass, highpass })
            for (int side = 0; side < 2; ++side)
                filters[side].reset();

        for (auto& stages : tone)
            stages.stage1.state = stages.stage2.state = stages.stage3.state = 0.0f;
    }
}

bool Throws::statesAreInaudible() const noexcept
{
    for (const auto* filters : { lowpass, highpass })
        for (int side = 0; side < 2; ++side)
            if (! isInaudible (filters[side].ic1eq) || ! isInaudible (filters[side].ic2eq))
                return false;

    for (const auto& stages : tone)
        if (! isInaudible (stages.stage1.state) || ! isInaudible (stages.stage2.state) || ! isInaudible (stages.stage3.state))
            return false;

    return true;
}
