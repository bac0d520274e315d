#include "engine/FeedPlayer.h"
#include "engine/BeatGrid.h"
#include "engine/dsp/Hash3.h"
#include <algorithm>
#include <cmath>

namespace
{
constexpr float halfPi = 3.1415927f * 0.5f;

// Similarity weights of the next-loop choice.
constexpr float bassWeight = 1.3f;
constexpr float brightnessWeight = 1.0f;
constexpr float loudnessWeight = 0.8f;
constexpr float recentPenalty = 0.8f;
constexpr float variationWeight = 1.2f;
constexpr float baseRandomWeight = 0.1f;

// Beat positions far beyond any session still give a bar number that fits, so the
// conversion to an integer is always defined.
constexpr double furthestBar = 4.0e18;

std::int64_t barOf (double barPosition) noexcept
{
    const auto bar = std::floor (barPosition);
    if (! (bar > -furthestBar))
        return (std::int64_t) -furthestBar;
    if (! (bar < furthestBar))
        return (std::int64_t) furthestBar;
    return (std::int64_t) bar;
}

struct StereoSample
{
    float left = 0.0f, right = 0.0f;
};

/** The loop at a beat position: it restarts on every multiple of its bars × 4 beats and is
    stretched over that span by linear interpolation, whatever its own length and rate. */
StereoSample readLoopAt (const glb::Loop& loop, double beat) noexcept
{
    const auto length = std::min (loop.left.size(), loop.right.size());
    if (length == 0)
        return {};

    const auto loopBeats = std::max (loop.bars, 1) * glb::beatsPerBar;
    auto f = std::fmod (beat, loopBeats) / loopBeats;
    if (f < 0.0)
        f += 1.0;

    // A slightly negative beat can wrap to exactly 1, which is the loop's start again.
    auto pos = (double) length * f;
    if (! (pos >= 0.0 && pos < (double) length))
        pos = 0.0;

    const auto i0 = (size_t) pos;
    const auto i1 = i0 + 1 < length ? i0 + 1 : 0;
    const auto t = (float) (pos - (double) i0);

    return { loop.left[i0] + (loop.left[i1] - loop.left[i0]) * t,
             loop.right[i0] + (loop.right[i1] - loop.right[i0]) * t };
}
/** The feed amount takes at least this long to reach a new block's value. */
constexpr double shortestMixGlideSeconds = 0.003;
} // namespace

void FeedPlayer::prepare (double fs) noexcept
{
    sampleRate = (float) fs;

    for (auto& crossover : crossovers)
    {
        crossover.setCutoff (crossoverFrequency, sampleRate);
        crossover.reset();
    }

    current = -1;
    next = -1;
    inTransition = false;
    mixGlide.reset ((int) std::lround (shortestMixGlideSeconds * fs));
}

void FeedPlayer::handOver (glb::LoopSet* newSet) noexcept
{
    resetTarget.store (newSet, std::memory_order_release);
    resetRequests.fetch_add (1, std::memory_order_acq_rel);
    // Ordered before any later look at `blocks`, so a set taken out here is seen in use by
    // every block that can still hold it.
    set.exchange (newSet);
}

void FeedPlayer::requestReset() noexcept
{
    resetTarget.store (set.load (std::memory_order_acquire), std::memory_order_release);
    resetRequests.fetch_add (1, std::memory_order_acq_rel);
}

void FeedPlayer::takeResetRequest (const glb::LoopSet* loopSet) noexcept
{
    // The set is read before the request, and the message thread writes them the other way
    // round: a block that plays a handed-over set always sees its request.
    const auto requests = resetRequests.load (std::memory_order_acquire);
    const auto* target = resetTarget.load (std::memory_order_acquire);
    const auto setChanged = loopSet != lastPlayedSet;
    lastPlayedSet = loopSet;

    if (requests == resetsDone)
        return;

    if (loopSet == target)
        resetsDone = requests;      // the set asked for is here
    else if (! setChanged)
        return;                     // its hand-over is under way: the old set plays on as it was

    // A new set (the one asked for, or one handed over just before it) starts afresh.
    current = -1;
    next = -1;
    inTransition = false;
}

std::uint32_t FeedPlayer::nextRandom() noexcept
{
    const auto r = lowbias32 (randomState);
    ++randomState;
    return r;
}

float FeedPlayer::randomFraction() noexcept
{
    return rand01 (nextRandom());
}

int FeedPlayer::randomIndex (int count) noexcept
{
    return (int) (nextRandom() % (std::uint32_t) count);
}

int FeedPlayer::chooseNextLoop (const glb::LoopSet& loopSet, int currentIndex, const FeedParams& params) noexcept
{
    const auto count = (int) loopSet.loops.size();
    if (count == 0)
        return -1;

    if (currentIndex < 0 || currentIndex >= count)
        return randomIndex (count);

    const auto& ref = *loopSet.loops[(size_t) currentIndex];
    const auto randomWeight = params.variation * variationWeight + baseRandomWeight;

    auto best = -1;
    auto bestScore = 0.0f;
    auto scored = 0;

    for (int index = 0; index < count && scored < maxScoredLoops; ++index)
    {
        if (index == currentIndex)
            continue;

        const auto& loop = *loopSet.loops[(size_t) index];
        auto score = std::abs (loop.bass - ref.bass) * bassWeight
                     + std::abs (loop.brightness - ref.brightness) * brightnessWeight
                     + std::abs (loop.loudness - ref.loudness) * loudnessWeight;

        for (auto recent : history)
            if (recent == index)
                score += recentPenalty;

        score += randomFraction() * randomWeight;
        ++scored;

        if (best < 0 || score < bestScore)
        {
            best = index;
            bestScore = score;
        }
    }

    return best < 0 ? currentIndex : best;
}

void FeedPlayer::beginBar (std::int64_t bar, const glb::LoopSet& loopSet, const FeedParams& params) noexcept
{
    const auto count = (int) loopSet.loops.size();
    lastBar = bar;

    if (inTransition && bar >= transitionStartBar + params.transitionBars)
    {
        // A next loop that is not in this set (the set changed under the transition) is
        // dropped and the current one plays on.
        if (next >= 0 && next < count)
        {
            current = next;
            history[historyIndex] = current;
            historyIndex = (historyIndex + 1) % 4;
        }

        next = -1;
        inTransition = false;
    }

    const auto requested = nextRequested.exchange (false);
    const auto automaticChange = params.changeBars > 0
                                 && bar % params.changeBars == params.changeBars - params.transitionBars;

    if (! inTransition && count >= 2 && (requested || automaticChange))
    {
        const auto candidate = chooseNextLoop (loopSet, current, params);
        next = candidate;

        if (candidate >= 0 && candidate != current)
        {
            inTransition = true;
            transitionStartBar = bar;
        }
    }
}

void FeedPlayer::process (const FeedParams& params, double tempo, double blockBeat, bool playing,
                          float* left, float* right, int numSamples) noexcept
{
    // The set read here stays alive until this block has left.
    const BlockEpoch::ScopedBlock inBlock (blocks);

    // A reset the loop library asked for takes effect here, between blocks.
    const auto* loopSet = set.load();
    takeResetRequest (loopSet);
    mixGlide.setTarget (params.mix, numSamples);

    // A feed turned down plays on until its amount has glided out.
    const auto fadedOut = params.mix <= idleMix && ! mixGlide.isMoving();

    if (loopSet == nullptr || loopSet->loops.empty() || fadedOut || left == nullptr)
    {
        shownCurrent.exchange (-1);
        shownNext.exchange (-1);
        return;
    }

    const auto count = (int) loopSet->loops.size();
    if (current < 0 || current >= count)
    {
        current = randomIndex (count);
        next = -1;
        inTransition = false;
    }

    const auto mono = right == nullptr || right == left;
    const auto beatsPerSample = tempo / 60.0 / (double) sampleRate;
    const auto transitionSpan = (double) std::max (params.transitionBars, 1);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto mix = mixGlide.next();
        const auto beat = i * beatsPerSample + blockBeat;
        const auto barPos = beat * 0.25;
        const auto bar = barOf (barPos);

        if (bar != lastBar)
            beginBar (bar, *loopSet, params);

        if (! playing)
            continue;

        auto out = readLoopAt (*loopSet->loops[(size_t) current], beat);

        if (inTransition && next >= 0 && next < count)
        {
            const auto incoming = readLoopAt (*loopSet->loops[(size_t) next], beat);

            const auto p = juce::jlimit (0.0, 1.0, (barPos - (double) transitionStartBar) / transitionSpan);
            const auto angle = (float) p * halfPi;
            const auto gCur = std::cos (angle);
            const auto gNext = std::sin (angle);

            float curLowL, curHighL, curLowR, curHighR, nxtLowL, nxtHighL, nxtLowR, nxtHighR;
            crossovers[0].process (out.left, curLowL, curHighL);
            crossovers[1].process (out.right, curLowR, curHighR);
            crossovers[2].process (incoming.left, nxtLowL, nxtHighL);
            crossovers[3].process (incoming.right, nxtLowR, nxtHighR);

            const auto lowsFromNext = barPos >= (double) (transitionStartBar + params.transitionBars / 2);

            out.left = gNext * nxtHighL + gCur * curHighL + (lowsFromNext ? nxtLowL : curLowL);
            out.right = gNext * nxtHighR + gCur * curHighR + (lowsFromNext ? nxtLowR : curLowR);
        }

        if (mono)
        {
            // One channel carries the mid of the loop, blended once.
            left[i] = (1.0f - mix) * left[i] + mix * ((out.left + out.right) * 0.5f);
        }
        else
        {
            left[i] = (1.0f - mix) * left[i] + mix * out.left;
            right[i] = (1.0f - mix) * right[i] + mix * out.right;
        }
    }

    publish (params, blockBeat);
}

void FeedPlayer::publish (const FeedParams& params, double blockBeat) noexcept
{
    const auto blockBar = blockBeat * 0.25;

    shownCurrent.exchange (current);
    shownNext.exchange (inTransition ? next : -1);

    const auto progress = inTransition
                              ? juce::jlimit (0.0, 1.0, (blockBar - (double) transitionStartBar)
                                                            / (double) std::max (params.transitionBars, 1))
                              : 0.0;
    shownProgress.exchange ((float) progress);

    // Without automatic changes no change is scheduled: -1 rather than a division by zero.
    const auto barsToChange = params.changeBars > 0
                                  ? (std::floor (blockBar / params.changeBars) + 1.0) * params.changeBars - blockBar
                                  : -1.0;
    shownBarsToChange.exchange ((float) barsToChange);
}
