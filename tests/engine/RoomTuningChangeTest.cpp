#include "engine/sections/Room.h"
#include "tests/support/TestSignals.h"
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// A preset or the user changes the room's chord and key while it rings: the combs move to the new
// notes without a click. A steady tone through a room retuned every 125 ms keeps its energy
// above 4 kHz far below the tone, as a room held in tune does.

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 512;
constexpr int warmUp = 24000;
constexpr int measured = 1 << 17;
constexpr int retuneSamples = 6000;

/** The room's left output for a steady 220 Hz tone, fully sent, the chord and key stepped to a
    new pair every 125 ms (or held). */
std::vector<float> ringing (bool retuned)
{
    auto room = std::make_unique<Room>();
    room->prepare (SectionSetup { fs });

    const auto total = warmUp + measured;
    const auto tone = testsignals::sine (total, 220.0, fs, 0.25f);
    std::vector<float> out ((size_t) total);

    Room::Settings s;
    s.storlek = 0.6f;
    s.rummorker = 0.5f;
    s.send = 1.0f;
    s.echoSend = 0.0f;

    for (int start = 0; start < total; start += blockSize)
    {
        const auto step = start / retuneSamples;
        s.ackord = retuned ? step % 5 : 1;
        s.tonart = retuned ? (7 * step) % 12 : 9;
        s.numSamples = std::min (blockSize, total - start);
        room->configure (s);

        for (int i = start; i < start + s.numSamples; ++i)
        {
            float right;
            room->process (tone[(size_t) i], tone[(size_t) i], 0.0f, 0.0f, out[(size_t) i], right);
        }
    }

    return out;
}
} // namespace

TEST (RoomTuningChange, NewChordAndKeyComeInWithoutAClick)
{
    const auto held = ringing (false);
    const auto retuned = ringing (true);
    ASSERT_GT (testsignals::rms (retuned, warmUp, measured), 0.01);

    const auto heldDb = testsignals::energyAboveDb (held, warmUp, measured, 4000.0, fs);
    const auto retunedDb = testsignals::energyAboveDb (retuned, warmUp, measured, 4000.0, fs);
    RecordProperty ("heldAbove4kHzDb", std::to_string (heldDb));
    RecordProperty ("retunedAbove4kHzDb", std::to_string (retunedDb));
    EXPECT_LT (retunedDb, -85.0);
}
