/*
 * analyseLoop guesses a bar count from the loop's length, then measures the mid signal's energies
 * in one pass. It returns null for a silent or non-finite level, and otherwise writes gain-scaled
 * copies of both channels with linear fades at each end.
 */
#include "engine/LoopAnalysis.h"
#include "engine/BeatGrid.h"
#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr int barCandidates[] = { 1, 2, 4, 8, 16 };
constexpr double slowestLoopTempo = 70.0;
constexpr double fastestLoopTempo = 200.0;

constexpr float bassCutoff = 150.0f;
constexpr float brightnessCutoff = 3000.0f;
constexpr float bassScale = 1.5f;
constexpr float brightnessScale = 3.0f;
constexpr float loudnessScale = 4.0f;

constexpr float silenceRms = 0.0001f;
constexpr float targetRms = 0.2f;
constexpr float largestGain = 4.0f;
constexpr double fadeSeconds = 0.004;

/** Among 1, 2, 4, 8 and 16 bars, the count whose tempo lies in 70..200 BPM and nearest the
    host's; on a tie the smaller count. 1 when no count gives a tempo in that range. */
int guessBars (double seconds, double hostTempo)
{
    auto bars = 1;
    auto bestDistance = std::numeric_limits<double>::infinity();

    for (auto candidate : barCandidates)
    {
        // The tempo is bars × beatsPerBar × 60 / seconds, so doubling the bar count doubles the
        // tempo.
        const auto tempo = candidate * glb::beatsPerBar * 60.0 / seconds;
        if (tempo < slowestLoopTempo || tempo > fastestLoopTempo)
            continue;

        const auto distance = std::abs (tempo - hostTempo);
        // The strict comparison keeps the earlier, smaller count on a tie.
        if (distance < bestDistance)
        {
            bars = candidate;
            bestDistance = distance;
        }
    }

    return bars;
}

float onePoleCoefficient (float cutoff, float fs)
{
    // The cutoff is capped at 0.49 fs for low sample rates. At 48 kHz, 150 Hz gives 1 −
    // exp(−0.0196) ≈ 0.0194.
    return 1.0f - std::exp (-2.0f * juce::MathConstants<float>::pi * std::min (0.49f * fs, cutoff) / fs);
}
} // namespace

namespace glb
{
std::shared_ptr<Loop> analyseLoop (const juce::AudioBuffer<float>& input, double sampleRate, double hostTempo)
{
    const auto frames = input.getNumSamples();

    auto loop = std::make_shared<Loop>();
    loop->sampleRate = sampleRate;
    loop->bars = guessBars (frames / sampleRate, hostTempo);

    // One pass: total energy of the mid signal, and the energies below 150 Hz and above 3 kHz
    // through two one-pole low-passes.
    const auto fs = (float) sampleRate;
    const auto a150 = onePoleCoefficient (bassCutoff, fs);
    const auto a3k = onePoleCoefficient (brightnessCutoff, fs);
    const auto* inL = input.getReadPointer (0);
    // The input must have at least two channels.
    const auto* inR = input.getReadPointer (1);

    double totalEnergy = 0.0, lowEnergy = 0.0, highEnergy = 0.0;
    float lo = 0.0f, mid = 0.0f;

    for (int i = 0; i < frames; ++i)
    {
        const auto m = (inL[i] + inR[i]) * 0.5f;
        totalEnergy += (double) (m * m);
        lo += (m - lo) * a150;
        lowEnergy += (double) (lo * lo);
        mid += (m - mid) * a3k;
        const auto high = m - mid;
        highEnergy += (double) (high * high);
    }

    // With zero frames this is 0/0, which is NaN and rejected. That return comes before any ratio
    // is divided by totalEnergy.
    const auto rms = (float) std::sqrt (totalEnergy / frames);
    if (! std::isfinite (rms) || rms < silenceRms)
        return nullptr;

    // A bass share of 2/3 already reaches 1, as does a high share of 1/3.
    loop->bass = juce::jlimit (0.0f, 1.0f, (float) (lowEnergy / totalEnergy) * bassScale);
    loop->brightness = juce::jlimit (0.0f, 1.0f, (float) (highEnergy / totalEnergy) * brightnessScale);
    loop->loudness = juce::jlimit (0.0f, 1.0f, rms * loudnessScale);

    // An rms of 0.05 gives gain 4, 0.4 gives 0.5, and 0.02 would need 10 but is capped at 4.
    const auto gain = std::min (targetRms / rms, largestGain);
    // At 48 kHz the fade is 192 samples, and never longer than an eighth of the loop.
    const auto fade = std::min ((int) (sampleRate * fadeSeconds), frames / 8);

    loop->left.resize ((size_t) frames);
    loop->right.resize ((size_t) frames);

    for (int i = 0; i < frames; ++i)
    {
        auto weight = 1.0f;
        // The fade-out falls from (fade − 1)/fade to 1/fade at the last sample. With fade 0
        // neither branch can run, so nothing divides by zero.
        if (i < fade)
            weight = (float) i / (float) fade;
        else if (i > frames - fade)
            weight = (float) (frames - i) / (float) fade;

        loop->left[(size_t) i] = gain * inL[i] * weight;
        loop->right[(size_t) i] = gain * inR[i] * weight;
    }

    return loop;
}
} // namespace glb
