#pragma once

#include <cstdint>
#include <complex>
#include <vector>

namespace testsignals
{
/** A buffer of n samples with a single value at index `at`. */
std::vector<float> impulse (int n, int at, float value = 1.0f);

/** A sine of the given frequency and amplitude. */
std::vector<float> sine (int n, double frequency, double sampleRate, float amplitude = 1.0f);

/** White noise from a fixed seed, in [-amplitude, amplitude). */
std::vector<float> noise (int n, unsigned seed, float amplitude = 1.0f);

/** Magnitude of one frequency in x[from, from + length), as an amplitude (a full-scale sine
    gives 1). */
double magnitudeAt (const std::vector<float>& x, double frequency, double sampleRate, int from, int length);

/** Index of the largest absolute sample. */
int peakIndex (const std::vector<float>& x);

/** Largest absolute sample. */
float peak (const std::vector<float>& x);

/** Root mean square over [from, from + length). */
double rms (const std::vector<float>& x, int from, int length);

/** Sum of squares over [from, to), the part of the range outside the buffer left out. */
double energy (const std::vector<float>& x, std::int64_t from, std::int64_t to);

/** In-place radix-2 FFT (the size a power of two). */
void fft (std::vector<std::complex<double>>& x);

/** Energy above `cutoff` Hz in x[from, from + length), relative to the energy of the whole
    range, in dB (Hann window; the range is zero-padded to a power of two). -400 for silence. */
double energyAboveDb (const std::vector<float>& x, int from, int length, double cutoff, double sampleRate);

/** Centre of gravity of |x| over [from, to), in samples; -1 when the range is silent. */
double centroid (const std::vector<float>& x, int from, int to);
} // namespace testsignals
