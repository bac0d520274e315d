#include "engine/EffectEngine.h"
#include "engine/sections/Room.h"
#include "tests/support/TestSignals.h"
#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{
constexpr double fs = 48000.0;

std::unique_ptr<Room> preparedRoom()
{
    auto room = std::make_unique<Room>();
    room->prepare (SectionSetup { fs });
    return room;
}

/** Settings that send the wet pair at full level and no echoes: the room's input is the mean of
    the pair, exactly. */
Room::Settings fullSend (int ackord, int tonart, float storlek, float rummorker)
{
    Room::Settings s;
    s.ackord = ackord;
    s.tonart = tonart;
    s.storlek = storlek;
    s.rummorker = rummorker;
    s.send = 1.0f;
    s.echoSend = 0.0f;
    s.numSamples = 512;
    return s;
}

/** One mono sample through the room, sent as a centred wet pair. */
void processMono (Room& room, float x, float& left, float& right)
{
    room.process (x, x, 0.0f, 0.0f, left, right);
}

/** The room driven on its own with mono input; returns the left output. */
std::vector<float> runRoom (Room& room, const std::vector<float>& x, std::vector<float>* rightOut = nullptr)
{
    std::vector<float> y (x.size());

    if (rightOut != nullptr)
        rightOut->resize (x.size());

    for (size_t n = 0; n < x.size(); ++n)
    {
        float r;
        processMono (room, x[n], y[n], r);

        if (rightOut != nullptr)
            (*rightOut)[n] = r;
    }

    return y;
}


std::vector<double> hannWindow (int length)
{
    std::vector<double> w ((size_t) length);
    for (int i = 0; i < length; ++i)
        w[(size_t) i] = 0.5 - 0.5 * std::cos (2.0 * M_PI * i / (length - 1));
    return w;
}

double noteHz (int midiNote)
{
    return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
}

double rmsOf (const std::vector<float>& x, double fromSeconds, double toSeconds)
{
    const auto from = (int) (fromSeconds * fs);
    return testsignals::rms (x, from, (int) (toSeconds * fs) - from);
}
} // namespace

//==============================================================================
TEST (Room, ImpulseTailRingsAtTheChordNotes)
{
    const int chords[][5] = {
        { 0, 3, 7, 12, 15 },    // MOLL
        { 0, 3, 7, 10, 14 },    // MOLL7
        { 0, 5, 7, 12, 17 },    // SUS
        { 0, 7, 12, 19, 24 },   // KVINT
        { 0, 12, 24, 12, 0 },   // OKTAV
    };

    // One second of tail after 50 ms, Hann-windowed and zero-padded: 0.37 Hz per bin.
    constexpr int from = 2400;
    constexpr int length = 48000;
    constexpr int fftSize = 131072;
    const auto window = hannWindow (length);
    const auto binHz = fs / fftSize;
    auto room = preparedRoom();

    for (int ackord = 0; ackord < 5; ++ackord)
    {
        for (int tonart = 0; tonart < 12; ++tonart)
        {
            room->reset();
            room->configure (fullSend (ackord, tonart, 1.0f, 0.0f));

            const auto tail = runRoom (*room, testsignals::impulse (from + length, 0));
            std::vector<std::complex<double>> bins ((size_t) fftSize);
            for (int i = 0; i < length; ++i)
                bins[(size_t) i] = window[(size_t) i] * tail[(size_t) (from + i)];
            testsignals::fft (bins);

            const auto level = [&bins, binHz] (double hz) { return std::abs (bins[(size_t) std::lround (hz / binHz)]); };

            for (auto interval : chords[ackord])
            {
                // The strongest bin within a quarter tone either side is the note itself, and it
                // stands well above the quarter tones beside it (a semitone away the combs'
                // overtones may ring, as the octave of the third next to MOLL7's ninth). The comb
                // rings at the note; the network's own modes (about 4 Hz apart at the largest
                // size) pull the peak by at most half their spacing, just over 1 % for the lowest
                // notes.
                const auto hz = noteHz (48 + tonart + interval);
                const auto lowest = (int) std::ceil (hz * std::pow (2.0, -0.5 / 12.0) / binHz);
                const auto highest = (int) std::floor (hz * std::pow (2.0, 0.5 / 12.0) / binHz);
                int best = lowest;

                for (int k = lowest; k <= highest; ++k)
                    if (std::abs (bins[(size_t) k]) > std::abs (bins[(size_t) best]))
                        best = k;

                const auto where = "chord " + std::to_string (ackord) + ", key " + std::to_string (tonart)
                                   + ", interval " + std::to_string (interval);
                EXPECT_NEAR (best * binHz / hz, 1.0, 0.0125) << where;
                EXPECT_GT (std::abs (bins[(size_t) best]), 2.5 * level (hz * std::pow (2.0, 0.5 / 12.0))) << where;
                EXPECT_GT (std::abs (bins[(size_t) best]), 2.5 * level (hz * std::pow (2.0, -0.5 / 12.0))) << where;
            }
        }
    }
}

TEST (Room, LargestRoomStaysBoundedUnderLongNoiseAndDecays)
{
    // A minute of full-scale white noise through the whole engine with the room at its largest
    // and fully open: every sample finite and under the ceiling; after the noise stops the room
    // dies away.
    EffectEngine engine;
    engine.prepare (fs, 1);

    auto s = defaultEngineSettings();
    s.glimbo = 1.0f;
    s.rum = 1.0f;
    s.storlek = 1.0f;
    s.rummorker = 0.0f;
    s.kast = 0.0f;
    s.isbildning = 0.0f;
    s.slinga = 0.0f;

    const auto ceiling = std::pow (10.0f, -0.015f);
    constexpr int block = 1024;
    const auto noiseSeconds = 60;
    const auto totalSeconds = noiseSeconds + 12;
    std::uint32_t state = 37u;
    auto white = [&state]
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) (state >> 8) / 8388608.0f - 1.0f;
    };

    std::vector<float> left (block), right (block), heard;
    heard.reserve ((size_t) (12 * fs) + block);
    double noiseEnergy = 0.0;
    int noiseSamples = 0;

    for (int done = 0; done < totalSeconds * (int) fs; done += block)
    {
        const bool noisy = done < noiseSeconds * (int) fs;

        for (int i = 0; i < block; ++i)
        {
            left[(size_t) i] = noisy ? white() : 0.0f;
            right[(size_t) i] = noisy ? white() : 0.0f;
        }

        engine.process (s, 124.0, done / fs * 124.0 / 60.0, false, left.data(), right.data(), block);

        for (int i = 0; i < block; ++i)
        {
            ASSERT_TRUE (std::isfinite (left[(size_t) i]) && std::isfinite (right[(size_t) i])) << done + i;
            ASSERT_LE (std::abs (left[(size_t) i]), ceiling) << done + i;
            ASSERT_LE (std::abs (right[(size_t) i]), ceiling) << done + i;

            if (noisy && done > (noiseSeconds - 5) * (int) fs)
            {
                noiseEnergy += (double) left[(size_t) i] * left[(size_t) i];
                ++noiseSamples;
            }
            else if (! noisy)
            {
                heard.push_back (left[(size_t) i]);
            }
        }
    }

    // The tail falls steadily, and once the input has been silent for six seconds the gate shuts
    // the room (what remains is the output filters settling far below hearing).
    const auto duringNoise = std::sqrt (noiseEnergy / noiseSamples);
    const auto early = rmsOf (heard, 0.5, 1.5);
    const auto later = rmsOf (heard, 4.0, 5.0);
    EXPECT_LT (early, 0.5 * duringNoise);
    EXPECT_LT (later, 0.1 * early);
    EXPECT_GT (later, 0.0);
    EXPECT_LT (rmsOf (heard, 7.0, 11.0), 1.0e-30);
}

TEST (Room, SilenceGateGivesExactZerosAfterSixSeconds)
{
    auto room = preparedRoom();
    const auto defaults = defaultEngineSettings();
    room->configure (fullSend (defaults.ackord, defaults.tonart, 1.0f, 0.0f));

    const auto gateAfter = (int) (6 * fs) + 1;   // silent samples counted before the gate closes
    auto input = testsignals::noise ((int) fs, 41, 0.5f);
    input.resize (input.size() + (size_t) gateAfter + 4800, 0.0f);

    // A whisper below 1e-9 in the silence neither counts as sound nor opens the gate again.
    for (size_t n = (size_t) fs + (size_t) gateAfter + 100; n < input.size(); n += 3)
        input[n] = 5.0e-10f;

    std::vector<float> right;
    const auto left = runRoom (*room, input, &right);
    const auto silenceStarts = (size_t) fs;

    EXPECT_NE (left[silenceStarts + (size_t) gateAfter - 1], 0.0f);   // the tail still rings until then

    for (auto n = silenceStarts + (size_t) gateAfter; n < input.size(); ++n)
    {
        ASSERT_EQ (left[n], 0.0f) << n - silenceStarts;
        ASSERT_EQ (right[n], 0.0f) << n - silenceStarts;
    }

    // Sound at or above 1e-9 brings the room back with what it still held.
    float l, r;
    processMono (*room, 1.0e-9f, l, r);
    EXPECT_NE (l, 0.0f);
    EXPECT_NE (r, 0.0f);
}
