#include "engine/sections/Room.h"
#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
constexpr int notesPerChord = 5;

/** Semitone intervals above the key's root, by "ackord". */
constexpr int chordTable[][notesPerChord] = {
    { 0, 3, 7, 12, 15 },    // "MOLL"
    { 0, 3, 7, 10, 14 },    // "MOLL7"
    { 0, 5, 7, 12, 17 },    // "SUS"
    { 0, 7, 12, 19, 24 },   // "KVINT"
    { 0, 12, 24, 12, 0 },   // "OKTAV"
};

constexpr int numChords = (int) (sizeof (chordTable) / sizeof (chordTable[0]));

constexpr int rootNote = 48;                  // C3; "tonart" 0 = C .. 11 = B
constexpr float concertPitchHz = 440.0f;
constexpr int concertPitchNote = 69;

/** Network line lengths in ms at the middle of the size range's scale. */
constexpr float networkLineMs[] = { 29.7f, 37.1f, 41.3f, 53.9f };

constexpr int ringEndReserve = 4;
constexpr float combMix = 0.2f;               // the mean of the five combs
constexpr float dryIntoNetwork = 0.3f;
constexpr float combIntoOutput = 0.3f;

constexpr float gateThreshold = 1.0e-9f;      // below this, after the silent time, the room rests
constexpr float silenceThreshold = 1.0e-6f;   // below this the silent time counts
constexpr float silentSecondsBeforeGate = 6.0f;

constexpr float wetSendScale = 0.5f;          // the mean of the wet pair
constexpr float echoSendScale = 0.15f;

/** A send, the size or the darkness takes at least this long to reach a new block's value. */
constexpr float shortestGlideSeconds = 0.003f;

/** The combs glide to a new chord or key over at least this long: a jump of their read positions
    would click. */
constexpr float shortestRetuneSeconds = 0.05f;
} // namespace

static_assert (glb::IsSection<Room>::value);

void Room::prepare (const SectionSetup& setup)
{
    sampleRate = (float) setup.sampleRate;

    for (auto& comb : combs)
        comb.allocate (8 + (int) (sampleRate / 40.0f));

    for (auto& line : lines)
        line.allocate ((int) (0.25f * sampleRate));

    std::fill (std::begin (combState), std::end (combState), 0.0f);
    std::fill (std::begin (lineState), std::end (lineState), 0.0f);
    resetGlides();
    resetTuning();
}

void Room::reset() noexcept
{
    for (auto& ring : combs)
        ring.clear();

    for (auto& ring : lines)
        ring.clear();

    std::fill (std::begin (combState), std::end (combState), 0.0f);
    std::fill (std::begin (lineState), std::end (lineState), 0.0f);
    silentSamples = 0;
    resetGlides();
    resetTuning();
}

void Room::resetTuning() noexcept
{
    for (auto& glide : combDelayGlide)
        glide.reset ((int) std::lround (shortestRetuneSeconds * sampleRate));

    retuning = false;
}

void Room::retuneCombs() noexcept
{
    retuning = false;

    for (int i = 0; i < numCombs; ++i)
    {
        combDelay[i] = combDelayGlide[i].next();
        retuning = retuning || combDelayGlide[i].isMoving();
    }
}

void Room::resetGlides() noexcept
{
    const auto shortest = (int) std::lround (shortestGlideSeconds * sampleRate);

    for (auto* glide : { &sendGlide, &echoSendGlide, &sizeGlide, &darknessGlide })
        glide->reset (shortest);
}

void Room::configure (const Settings& settings) noexcept
{
    sendGlide.setTarget (settings.send, settings.numSamples);
    echoSendGlide.setTarget (settings.echoSend, settings.numSamples);
    sizeGlide.setTarget (settings.storlek, settings.numSamples);
    darknessGlide.setTarget (settings.rummorker, settings.numSamples);

    const auto& chord = chordTable[std::clamp (settings.ackord, 0, numChords - 1)];
    const auto combLimit = (float) (combs[0].mask - ringEndReserve);

    for (int i = 0; i < numCombs; ++i)
    {
        const auto note = rootNote + settings.tonart + chord[i];
        const auto hz = concertPitchHz * std::exp2 ((float) (note - concertPitchNote) / 12.0f);
        combDelayGlide[i].setTarget (std::min (sampleRate / hz, combLimit), settings.numSamples);
        retuning = retuning || combDelayGlide[i].isMoving();

        if (! combDelayGlide[i].isMoving())
            combDelay[i] = combDelayGlide[i].getTarget();
    }

    // Where the glides are now; while they move, every sample takes them further.
    shape (sizeGlide.getCurrent(), darknessGlide.getCurrent());
}

void Room::shape (float storlek, float rummorker) noexcept
{
    combFeedback = 0.86f + 0.11f * storlek;
    lineFeedback = 0.6f + 0.33f * storlek;
    damping = 0.15f + 0.75f * rummorker;

    const auto lineLimit = (float) (lines[0].mask - ringEndReserve);
    const auto scale = 0.6f + 1.4f * storlek;

    for (int j = 0; j < numLines; ++j)
        lineDelay[j] = std::min (sampleRate * networkLineMs[j] * 0.001f * scale, lineLimit);
}

void Room::process (float wetLeft, float wetRight, float echoLeft, float echoRight,
                    float& left, float& right) noexcept
{
    if (sizeGlide.isMoving() || darknessGlide.isMoving())
        shape (sizeGlide.next(), darknessGlide.next());

    resonate (wetSendScale * (wetLeft + wetRight) * sendGlide.next()
                  + echoSendScale * (echoLeft + echoRight) * echoSendGlide.next(),
              left, right);
}

void Room::resonate (float input, float& left, float& right) noexcept
{
    if (retuning)
        retuneCombs();

    const auto level = std::abs (input);

    if (level < gateThreshold && (float) silentSamples > silentSecondsBeforeGate * sampleRate)
    {
        left = 0.0f;
        right = 0.0f;
        return;
    }

    silentSamples = level < silenceThreshold ? silentSamples + 1 : 0;

    // Combs: each is read before its push, so a delay d reaches the sample d samples back.
    const auto smoothing = 1.0f - damping;
    float combSum = 0.0f;

    for (int i = 0; i < numCombs; ++i)
    {
        const auto y = combs[i].fractionalTap (combDelay[i]);
        combState[i] += (y - combState[i]) * smoothing;
        combs[i].push (combState[i] * combFeedback + input);
        combSum += y;
    }

    const auto comb = combMix * combSum;

    // Network: all four lines are read before any is written; each feeds back its own output
    // minus the mean of all four (a Householder reflection, which loses no energy by itself).
    float a[numLines];

    for (int j = 0; j < numLines; ++j)
        a[j] = lines[j].fractionalTap (lineDelay[j]);

    const auto reflection = 0.5f * (a[0] + a[1] + a[2] + a[3]);
    const float lineInput[numLines] = { comb, comb, dryIntoNetwork * input, dryIntoNetwork * input };

    for (int j = 0; j < numLines; ++j)
    {
        lineState[j] += ((a[j] - reflection) - lineState[j]) * smoothing;
        lines[j].push (lineState[j] * lineFeedback + lineInput[j]);
    }

    left = 0.5f * (a[0] + a[2]) + combIntoOutput * comb;
    right = 0.5f * (a[1] + a[3]) + combIntoOutput * comb;
}
