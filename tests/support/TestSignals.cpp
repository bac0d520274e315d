/*
 * Builds test signals as float vectors (an impulse, a sine, seeded xorshift noise) and measures
 * them: single-frequency magnitude, peak, RMS, energy, centroid and a windowed FFT energy ratio.
 * Within this file, only energyAboveDb calls fft, and it zero-pads its range to a power of two
 * first. Only impulse and energy clip their indices to the buffer; the other functions index the
 * range they are given.
 */
#include "tests/support/TestSignals.h"
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

namespace testsignals
{
void fft (std::vector<std::complex<double>>& x)
{
    const auto n = x.size();

    // Bit-reversal permutation: j is kept as i with its bits reversed by adding one from the top
    // bit down, and i < j swaps each pair once. For n = 8 and i = 1, j becomes 4.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (x[i], x[j]);
    }

    // Butterfly stages for lengths 2, 4, ... n, each joining two half-blocks with twiddle
    // e^(-2πik/length), so n must be a power of two.
    for (size_t length = 2; length <= n; length <<= 1)
    {
        const auto angle = -2.0 * M_PI / (double) length;
        for (size_t start = 0; start < n; start += length)
        {
            for (size_t k = 0; k < length / 2; ++k)
            {
                // Each twiddle computed afresh: a running product drifts at these sizes.
                const std::complex<double> w (std::cos (angle * (double) k), std::sin (angle * (double) k));
                const auto a = x[start + k];
                const auto b = x[start + k + length / 2] * w;
                x[start + k] = a + b;
                x[start + k + length / 2] = a - b;
            }
        }
    }
}

std::vector<float> impulse (int n, int at, float value)
{
    std::vector<float> x ((size_t) n, 0.0f);
    if (at >= 0 && at < n)
        x[(size_t) at] = value;
    return x;
}

std::vector<float> sine (int n, double frequency, double sampleRate, float amplitude)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (2.0 * M_PI * frequency * i / sampleRate);
    return x;
}

std::vector<float> noise (int n, unsigned seed, float amplitude)
{
    std::vector<float> x ((size_t) n);
    // A zero xorshift state would stay zero forever, so seed 0 runs as seed 1.
    uint32_t state = seed == 0 ? 1u : seed;
    for (auto& v : x)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The top 24 bits times 2^-23 lie in [0, 2), and subtracting one gives [-1, 1).
        v = amplitude * ((float) (state >> 8) * (1.0f / 8388608.0f) - 1.0f);
    }
    return x;
}

double magnitudeAt (const std::vector<float>& x, double frequency, double sampleRate, int from, int length)
{
    double re = 0.0, im = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const auto phase = 2.0 * M_PI * frequency * i / sampleRate;
        re += x[(size_t) (from + i)] * std::cos (phase);
        im -= x[(size_t) (from + i)] * std::sin (phase);
    }
    // Over whole cycles a sine of amplitude A sums to A·length/2, so scaling by 2/length gives
    // back A.
    return 2.0 * std::sqrt (re * re + im * im) / length;
}

int peakIndex (const std::vector<float>& x)
{
    // Ties keep the earlier index, and an empty buffer gives 0.
    int best = 0;
    for (int i = 1; i < (int) x.size(); ++i)
        if (std::abs (x[(size_t) i]) > std::abs (x[(size_t) best]))
            best = i;
    return best;
}

float peak (const std::vector<float>& x)
{
    float p = 0.0f;
    for (auto v : x)
        p = std::max (p, std::abs (v));
    return p;
}

double rms (const std::vector<float>& x, int from, int length)
{
    double sum = 0.0;
    for (int i = 0; i < length; ++i)
        sum += (double) x[(size_t) (from + i)] * x[(size_t) (from + i)];
    return length > 0 ? std::sqrt (sum / length) : 0.0;
}

double energy (const std::vector<float>& x, std::int64_t from, std::int64_t to)
{
    double sum = 0.0;
    // The range is clipped to [0, size), so parts outside the buffer count as zero.
    const auto end = std::min<std::int64_t> (to, (std::int64_t) x.size());

    for (auto i = std::max<std::int64_t> (from, 0); i < end; ++i)
        sum += (double) x[(size_t) i] * x[(size_t) i];

    return sum;
}

double centroid (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0, weighted = 0.0;

    for (int n = from; n < to; ++n)
    {
        sum += std::abs (x[(size_t) n]);
        weighted += n * (double) std::abs (x[(size_t) n]);
    }

    return sum > 0.0 ? weighted / sum : -1.0;
}
} // namespace testsignals

namespace testsignals
{
double energyAboveDb (const std::vector<float>& x, int from, int length, double cutoff, double sampleRate)
{
    size_t size = 1;
    // The smallest power of two not below length, for example 1000 gives 1024.
    while (size < (size_t) length)
        size <<= 1;

    std::vector<std::complex<double>> bins (size);
    for (int i = 0; i < length; ++i)
    {
        const auto window = 0.5 - 0.5 * std::cos (2.0 * M_PI * (i + 0.5) / length);
        bins[(size_t) i] = x[(size_t) (from + i)] * window;
    }
    fft (bins);

    double above = 0.0, whole = 0.0;
    // Only bins 0 to size/2 are counted, since real input mirrors the rest. Bin k sits at
    // k·sampleRate/size, so 1024 points at 48000 Hz gives 46.875 Hz per bin.
    for (size_t k = 0; k <= size / 2; ++k)
    {
        const auto e = std::norm (bins[k]);
        whole += e;
        if ((double) k * sampleRate / (double) size > cutoff)
            above += e;
    }

    if (whole <= 0.0)
        return -400.0;
    // The floor keeps the logarithm finite when no energy lies above the cutoff.
    return 10.0 * std::log10 (std::max (above, 1.0e-300) / whole);
}
} // namespace testsignals
