#include "engine/sections/Hits.h"
#include "engine/BeatGrid.h"
#include "engine/HitClassifier.h"
#include "engine/dsp/OnePole.h"
#include <algorithm>
#include <cmath>
#include <initializer_list>

// Every transient of the high band: registered as an onset, analysed 20 ms later (class, kick
// guard, retime and thinning, throw decision, hit log) and, when it is a click or a tick, kept
// as the grain the ghost notes replay.
//
// 20 ms is all the retime can wait for, but too little for the pitch rules (more than 25 ms,
// read over up to 120 ms) and the length rules (50, 60 and 160 ms): a hit seen only then is
// always a click or a tick. So a hit that still sounds at 20 ms is looked at a second time,
// on a longer window, and that look settles its class: when the hit has ended, when a pitch
// rule holds on its first 120 ms, or at the latest after 160 ms (beyond that no rule's outcome
// depends on the length; the 260 ms rule only repeats the one after it). The retime and
// everything else of the first look stay as they were; a hit that settles as RÖST, TON or BRUS
// gets the throw decision of its class then.
//
// Done in one sample, that look would cost up to 5 ms at 192 kHz (the pitch search grows with
// the square of the rate), far more than a block lasts. So the hit is measured as it arrives
// and its pitch searched a bounded batch of lags per sample while its first 46.7 ms come in;
// a look then only reads the results, which are the same to the bit, at the same sample.

namespace
{
constexpr float onsetRefractoryMs = 45.0f;
constexpr float analysisDelayMs = 20.0f;
constexpr float onsetLifetimeSeconds = 0.06f;
constexpr int longestWindow = 2048;

constexpr float kickLowPeak = 0.06f;
constexpr float kickLowOverHigh = 1.3f;
constexpr float levelAverageRate = 0.05f;

constexpr float thinLevelFraction = 0.6f;          // of the level average
constexpr float thinStepProbability = 0.05f;
constexpr float thinChancePerMess = 0.3f;
constexpr std::uint32_t thinningSalt = 255u;
constexpr std::uint32_t throwSalt = 51799u;

constexpr float contrastSeconds = 0.04f;
constexpr int contrastGap = 8;                     // samples left out before the window
constexpr int contrastStride = 4;

constexpr float crossfadeLeadSeconds = 0.016f;     // a retime falls due this long before the hit
constexpr double throwWindowSixteenths = 1.6;

// The second look. A hit has ended when the power of the high band has fallen 20 dB under its
// peak since the onset, or back to within 3 dB of what sounded when it began (a hit over a bed).
constexpr float hitPowerSeconds = 0.003f;
constexpr float endedBelowPeak = 0.01f;
constexpr float endedAboveBefore = 2.0f;
constexpr float pitchReadSeconds = 0.12f;          // the stretch the pitch estimate reads
constexpr float longestLookMs = 160.0f;            // the longest length a rule tests



/** How much of a throw chance a hit gets from its place in the phrase: the last beat of a bar
    weighs more, the more so the longer the phrase it closes (4, 8 or 16 bars). */
float phraseWeight (std::int64_t sixteenth) noexcept
{
    const auto beatInBar = glb::positiveModulo (sixteenth / 4, 4);

    if (beatInBar != 3)
        return 0.15f;

    const auto bar = glb::floorDivide (sixteenth, 16);

    if (bar % 16 == 15)
        return 1.0f;

    if (bar % 8 == 7)
        return 0.8f;

    if (bar % 4 == 3)
        return 0.6f;

    return 0.3f;
}

bool hitHasEnded (float power, const Hits::Onset& onset) noexcept
{
    return power < std::max (endedBelowPeak * onset.powerPeak, endedAboveBefore * onset.powerAtOnset);
}

bool classCanOnlyComeLate (glb::HitClass c) noexcept
{
    return c == glb::HitClass::rost || c == glb::HitClass::ton || c == glb::HitClass::brus;
}
} // namespace

//==============================================================================
static_assert (glb::IsSection<Hits>::value);

void Hits::prepare (const SectionSetup& setup)
{
    sampleRate = (float) setup.sampleRate;
    baseDelay = setup.baseDelay;
    maxShift = setup.maxShift;

    highHistory.allocate ((int) sampleRate);
    lowHistory.allocate ((int) sampleRate);

    onsetDetector.prepare (sampleRate, onsetRefractoryMs);
    prepareHitAnalysis();
    reset();
}

void Hits::reset() noexcept
{
    for (auto* ring : { &highHistory, &lowHistory })
        ring->clear();

    onsetDetector.reset();
    hitLevelAverage = 0.01f;
    hitPower = 0.0f;
    pendingOnsetCount = 0;
    lastOnsetSixteenth = -1000.0;
    std::fill (pitchWindows.begin(), pitchWindows.end(), 0.0f);

    for (int i = 0; i < maxPendingOnsets; ++i)
        pendingOnsets[i].pitchSlot = i;

    decisions = {};
    throwRequestPending = false;
}

void Hits::configure (const Settings& settings) noexcept
{
    block = settings;
    onsetDetector.ratio = 2.6f - 1.35f * std::clamp (settings.kanslighet, 0.0f, 1.0f);
}

const Hits::Decisions& Hits::process (float monoHigh, float low, double beat, std::int64_t now, bool throwRequested) noexcept
{
    decisions.retimeCount = 0;
    decisions.throwCount = 0;
    decisions.grainAge = 0;
    decisions.throwRequestTaken = false;
    throwRequestPending = throwRequested;

    highHistory.push (monoHigh);
    lowHistory.push (low);

    detectOnset (monoHigh, beat, now);
    processPendingOnsets (now);
    return decisions;
}

void Hits::retimeScheduled (int r, float shift) noexcept
{
    const auto& retime = decisions.retimes[r];

    // The send opens when the retimed hit leaves the reswing delay, for 1.6 sixteenths.
    const auto start = retime.onsetSample + baseDelay + (std::int64_t) shift;
    const auto end = start + (std::int64_t) (throwWindowSixteenths * block.samplesPerSixteenth);

    if (auto* onset = findOnset (retime.onsetSample))
    {
        onset->throwStart = start;
        onset->throwEnd = end;
    }

    if (retimeThrow[r] >= 0)
    {
        decisions.throws[retimeThrow[r]].start = start;
        decisions.throws[retimeThrow[r]].end = end;
    }
}

void Hits::lateThrowAnswered (int t, bool taken) noexcept
{
    const auto& late = lateThrowEntries[t];

    if (auto* onset = findOnset (late.onsetSample))
        onset->thrown = taken;

    // Unless the log has come round to the entry's slot since the hit settled.
    if (! taken || late.logIndex < 0)
        return;

    auto& entry = hitLog[late.logIndex];

    if (entry.ghost == 0 && entry.beat == late.beat && entry.amount == late.level)
        entry.thrown = 1;
}

Hits::Onset* Hits::findOnset (std::int64_t sample) noexcept
{
    for (int i = 0; i < pendingOnsetCount; ++i)
        if (pendingOnsets[i].sample == sample)
            return &pendingOnsets[i];

    return nullptr;
}

void Hits::prepareHitAnalysis()
{
    hitPowerCoefficient = timeConstantCoefficient (hitPowerSeconds, sampleRate);
    hitPower = 0.0f;

    // The same count analyseHit gives its pitch estimate, so a pitch read here is the one a
    // longer window would get.
    pitchReadLength = (int) (pitchReadSeconds * sampleRate);

    // The shortest window whose length in ms, as the analysis computes it, reaches 160.
    longestLook = std::max (1, (int) std::ceil (0.001 * longestLookMs * sampleRate) - 1);
    while ((float) longestLook * 1000.0f / sampleRate < longestLookMs)
        ++longestLook;

    hitMeasureStart.start (sampleRate);

    // The pitch search reads the first fs / 60 + 0.03 fs samples (46.7 ms) of any window at
    // least that long, so it can run while they arrive; at a little over one lag per sample it
    // keeps pace with them and is done by then, before the 50 ms the pitch rules need.
    hitPitchStart = hitPitchSearch (pitchReadLength, sampleRate);
    pitchSpan = hitPitchStart.finished ? 0 : hitPitchStart.samplesRead();
    pitchStepsPerSample = hitPitchStart.stepsPerBatch() / PitchSearch::lagBatch + 1;
    pitchWindows.assign ((size_t) std::max (1, maxPendingOnsets * pitchSpan), 0.0f);

    for (int i = 0; i < maxPendingOnsets; ++i)
        pendingOnsets[i].pitchSlot = i;
}

//==============================================================================
void Hits::detectOnset (float monoHigh, double beat, std::int64_t now) noexcept
{
    hitPower += (monoHigh * monoHigh - hitPower) * hitPowerCoefficient;

    const auto strength = onsetDetector.process (monoHigh);

    if (strength <= 0.0f || pendingOnsetCount >= maxPendingOnsets)
        return;

    auto& onset = pendingOnsets[pendingOnsetCount++];
    onset.sample = now;
    onset.level = strength;
    onset.beat = beat;
    onset.handled = false;
    onset.hitClass = (int) glb::HitClass::brus;
    onset.powerAtOnset = onset.powerPeak = hitPower;
    onset.settled = onset.grainTaken = onset.pitchLooked = false;
    onset.kickGuard = onset.thrown = false;
    onset.measure = hitMeasureStart;
    onset.pitch = hitPitchStart;
    onset.pitchFilled = 0;
    onset.looking = onset.lastLook = false;

    lastOnsetSixteenth = 4.0 * beat;
}

void Hits::processPendingOnsets (std::int64_t now) noexcept
{
    const auto analysisAge = (std::int64_t) (sampleRate * analysisDelayMs * 0.001f);
    const auto lifetime = (std::int64_t) (sampleRate * onsetLifetimeSeconds);

    for (int i = 0; i < pendingOnsetCount;)
    {
        auto& onset = pendingOnsets[i];
        const auto age = now - onset.sample;
        onset.powerPeak = std::max (onset.powerPeak, hitPower);

        if (! onset.settled)
            readLongHit (onset, age);

        if (! onset.handled)
        {
            if (age < analysisAge)
            {
                ++i;
                continue;
            }

            onHit (onset, now);
            onset.handled = true;
        }
        else if (! onset.settled)
        {
            followLongHit (onset, age);
        }

        // The grain is taken 60 ms in, by the class known then.
        if (age >= lifetime && ! onset.grainTaken)
        {
            if (onset.hitClass == (int) glb::HitClass::klick || onset.hitClass == (int) glb::HitClass::tick)
                decisions.grainAge = (int) ((std::uint32_t) now - (std::uint32_t) onset.sample);

            onset.grainTaken = true;
        }

        if (! (onset.settled && onset.grainTaken))
        {
            ++i;
            continue;
        }

        // The last record takes this slot and is looked at next; the removed one keeps its
        // stretch of the pitch windows for the next onset.
        std::swap (onset, pendingOnsets[--pendingOnsetCount]);
    }
}

void Hits::readLongHit (Onset& onset, std::int64_t age) noexcept
{
    // While a look waits for the pitch, its window stays as it was when the look fell due.
    if (! onset.looking)
    {
        const auto n = (int) std::min<std::int64_t> (age, longestLook);

        while (onset.measure.count < n)
            onset.measure.add (highHistory.tap ((int) age - onset.measure.count));
    }

    if (onset.pitch.finished)
        return;

    auto* window = pitchWindows.data() + (size_t) onset.pitchSlot * (size_t) pitchSpan;
    const auto arrived = (int) std::min<std::int64_t> (age, pitchSpan);

    for (; onset.pitchFilled < arrived; ++onset.pitchFilled)
        window[onset.pitchFilled] = highHistory.tap ((int) age - onset.pitchFilled);

    onset.pitch.advance (window, onset.pitchFilled, pitchStepsPerSample);
}

void Hits::followLongHit (Onset& onset, std::int64_t age) noexcept
{
    if (! onset.looking)
    {
        const auto lastLook = hitHasEnded (hitPower, onset) || age >= longestLook;
        const auto lookAtPitch = ! onset.pitchLooked && age >= pitchReadLength;

        if (! lastLook && ! lookAtPitch)
            return;

        onset.looking = true;
        onset.lastLook = lastLook;
        onset.pitchLooked = true;
    }

    // The window starts, as the first one did, with the sample after the onset, and ends now
    // (or 160 ms in); the pitch is that of its first 46.7 ms, which any window long enough for
    // a pitch rule shares. The search is done well before such a window ends; should it not be,
    // the look waits for it.
    auto features = onset.measure.features (sampleRate);

    if (pitchCanDecide (features))
    {
        if (! onset.pitch.finished)
            return;

        onset.pitch.result (sampleRate, features.pitchHz, features.pitchConfidence);
    }

    onset.looking = false;
    const auto hitClass = classifyHit (features);

    // At the pitch look only a pitch rule settles a hit that still sounds: the rules after them
    // test lengths up to 160 ms.
    if (onset.lastLook || hitClass == glb::HitClass::rost || hitClass == glb::HitClass::ton)
        settleHit (onset, hitClass);
}

void Hits::settleHit (Onset& onset, glb::HitClass hitClass) noexcept
{
    onset.hitClass = (int) hitClass;
    onset.settled = true;

    const auto thrownByFirstLook = onset.thrown;

    // Only a class the first look cannot see gets a second throw decision, with the weight and
    // the draw the first look had: no hit is thrown twice, and the thrown set is the same from
    // run to run.
    int lateThrow = -1;

    if (classCanOnlyComeLate (hitClass) && block.throwClass[(int) hitClass] && ! onset.kickGuard && ! onset.thrown)
    {
        const auto nearest = glb::floorToInt64 (4.0 * onset.beat + 0.5);
        const auto chance = (0.25f + 0.75f * phraseWeight (nearest)) * block.throwChance;

        // The window is the one the first look would have opened, from the moment the retimed hit
        // left the reswing delay: the throws make up for the send it has missed, so the echo comes
        // back on the beat with its attack. A window whose echo is already past is not thrown:
        // the throws answer that (`lateThrowAnswered`).
        if (chance > rand01 (hash3 (seed, (std::uint32_t) nearest, throwSalt)))
        {
            lateThrow = decisions.throwCount++;
            decisions.throws[lateThrow] = { onset.throwStart, onset.throwEnd, true };
            lateThrowEntries[lateThrow] = { onset.sample, -1, (float) onset.beat, onset.level };
        }
    }

    // The entry the first look wrote, unless the log has come round to its slot since. A hit
    // the first look threw keeps the class it was thrown as.
    auto& entry = hitLog[onset.logIndex];

    if (entry.ghost == 0 && entry.beat == (float) onset.beat && entry.amount == onset.level && ! thrownByFirstLook)
    {
        entry.kind = (std::uint8_t) hitClass;
        entry.thrown = onset.thrown ? 1 : 0;

        if (lateThrow >= 0)
            lateThrowEntries[lateThrow].logIndex = onset.logIndex;
    }
}

//==============================================================================
void Hits::onHit (Onset& onset, std::int64_t now) noexcept
{
    // The window: the samples since the onset, the onset sample itself excluded. The histories
    // were pushed this sample, so the sample just after the onset lies `age` samples back.
    const auto age = (int) ((std::uint32_t) now - (std::uint32_t) onset.sample);
    const auto n = std::clamp (age, 0, longestWindow);

    float window[longestWindow];
    float highPeak = 0.0f, lowPeak = 0.0f;
    readHitWindow (age, n, window, highPeak, lowPeak);

    const auto features = analyseHit (window, n, sampleRate);
    const auto hitClass = classifyHit (features);
    onset.hitClass = (int) hitClass;

    // Kicks and bass notes stay where they are and are never thrown.
    const auto kickGuard = lowPeak > kickLowPeak && lowPeak > kickLowOverHigh * highPeak;

    hitLevelAverage += (onset.level - hitLevelAverage) * levelAverageRate;

    // The nearest sixteenth (halves upward), and how far off it the hit came.
    const auto sixteenths = 4.0 * onset.beat;
    const auto nearest = glb::floorToInt64 (sixteenths + 0.5);
    const auto deviation = (float) (sixteenths - (double) nearest);

    float shift16 = 0.0f;
    float gain = 1.0f;

    if (block.playing && ! kickGuard)
        followGroove (onset, nearest, deviation, shift16, gain);

    weighByContrast (age, highPeak, shift16, gain);

    // The reswing schedules the retime (close behind another hit it may move less); the throw
    // window is placed once it has (`retimeScheduled`).
    const auto r = decisions.retimeCount++;
    decisions.retimes[r] = { onset.sample, askedShift (age, shift16), gain };
    retimeThrow[r] = -1;

    const auto thrown = ! kickGuard && decideThrow (hitClass, nearest);

    if (thrown)
    {
        retimeThrow[r] = decisions.throwCount;
        decisions.throws[decisions.throwCount++] = {};
    }

    // What the second look needs; a hit that has already ended keeps this class.
    onset.kickGuard = kickGuard;
    onset.thrown = thrown;
    onset.logIndex = hitLogIndex;
    onset.settled = hitHasEnded (hitPower, onset);

    logHit (onset, shift16, hitClass, kickGuard, thrown);
}

void Hits::readHitWindow (int age, int n, float* window, float& highPeak, float& lowPeak) const noexcept
{
    for (int j = 0; j < n; ++j)
    {
        window[j] = highHistory.tap (age - j);
        highPeak = std::max (highPeak, std::abs (window[j]));
        lowPeak = std::max (lowPeak, std::abs (lowHistory.tap (age - j)));
    }
}

void Hits::followGroove (const Onset& onset, std::int64_t nearest, float deviation, float& shift16, float& gain) const noexcept
{
    const auto& groove = block.groove;
    const auto step = glb::positiveModulo (nearest, 16);

    // The hit moves the fraction `amount` of the way to where the groove puts it.
    const auto amount = std::clamp (block.reswingAmount, 0.0f, 1.0f);
    shift16 = amount * (groove.offset[step] * block.svang - deviation);
    gain = 1.0f + (0.5f * groove.velocity[step] - 0.45f) * 0.8f * amount;

    const auto quiet = onset.level < thinLevelFraction * hitLevelAverage;
    const auto unlikelyStep = groove.probability[step] < thinStepProbability;

    if (quiet && unlikelyStep && thinChancePerMess * block.mess > rand01 (hash3 (seed, (std::uint32_t) nearest, thinningSalt)))
        gain = 0.0f;
}

void Hits::weighByContrast (int age, float highPeak, float& shift16, float& gain) const noexcept
{
    // A hit that barely stands out of the 40 ms before it is left alone; from six times that
    // level on it follows the groove fully.
    const auto span = (int) (sampleRate * contrastSeconds);
    const auto count = ((span - 1) >> 2) + 1;
    float sum = 0.0f;

    for (int k = 0; k < count; ++k)
    {
        const auto v = highHistory.tap (age + contrastGap + k * contrastStride);
        sum += v * v;
    }

    const auto rmsBefore = std::sqrt (sum / (float) std::max (span / contrastStride, 1));
    const auto contrast = std::clamp ((highPeak / std::max (rmsBefore, 1.0e-5f) - 2.0f) * 0.25f, 0.0f, 1.0f);
    gain = 1.0f + (gain - 1.0f) * contrast;
    shift16 *= contrast;
}

float Hits::askedShift (int age, float shift16) const noexcept
{
    // A hit can be moved early only as far as its crossfade can still start now, 16 ms before the
    // hit leaves the delay; an earlier move would come too late and play it twice or not at all.
    const auto crossfadeLead = (int) (sampleRate * crossfadeLeadSeconds);
    const auto earliest = (float) std::max (-maxShift, std::min (0, age + crossfadeLead - baseDelay));
    return std::clamp ((float) block.samplesPerSixteenth * shift16, earliest, (float) maxShift);
}

bool Hits::decideThrow (glb::HitClass hitClass, std::int64_t nearest) noexcept
{
    const auto weight = phraseWeight (nearest);
    const auto chance = (0.25f + 0.75f * weight) * block.throwChance;
    const auto draw = rand01 (hash3 (seed, (std::uint32_t) nearest, throwSalt));

    if (block.throwClass[(int) hitClass] && chance > draw)
        return true;

    // The first hit that chance passes over takes the request.
    const auto taken = throwRequestPending;
    throwRequestPending = false;
    decisions.throwRequestTaken = decisions.throwRequestTaken || taken;
    return taken;
}

void Hits::logHit (const Onset& onset, float shift16, glb::HitClass hitClass, bool kickGuard, bool thrown) noexcept
{
    auto& entry = hitLog[hitLogIndex];
    entry.beat = (float) onset.beat;
    entry.length = shift16 * 0.25f;
    entry.kind = (std::uint8_t) hitClass;
    entry.accent = kickGuard ? 1 : 0;
    entry.thrown = thrown ? 1 : 0;
    entry.ghost = 0;
    entry.amount = onset.level;
    hitLogIndex = (hitLogIndex + 1) % glb::hitLogSize;
}
