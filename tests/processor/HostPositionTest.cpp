/*
 * Checks which host names count as reporting the output's position rather than the input's. It
 * also checks that readTransport moves a reported beat forward by the latency, while a missing
 * position leaves the processor's own running beat as it is. FixedPosition hands back whatever
 * position a test stores in it.
 */
#include "processor/Transport.h"
#include <gtest/gtest.h>

namespace
{
struct FixedPosition : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }
};
} // namespace

TEST (HostPosition, ArdourAndItsOffspringReportTheOutputsPosition)
{
    // Each pair is a host name and whether it should count as reporting the output position; the
    // empty name counts as not.
    const std::pair<const char*, bool> hosts[] = {
        { "Ardour", true }, { "Ardour 8.12", true }, { "ardour7-lua", true }, { "Mixbus", true },
        { "Mixbus32C", true }, { "Harrison Mixbus", true },
        { "", false }, { "REAPER", false }, { "Bitwig Studio", false }, { "Carla", false },
        { "Qtractor", false }, { "glimbo_host_tests", false }, { "AudioPluginHost", false },
    };

    for (const auto& [name, output] : hosts)
        EXPECT_EQ (hostReportsOutputPosition (name), output) << name;
}

TEST (HostPosition, TheInputLiesTheLatencyAfterAReportedOutputPosition)
{
    FixedPosition head;
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (124.0);
    info.setPpqPosition (10.0);
    info.setIsPlaying (true);
    head.position = info;

    // 2464 samples at 48 kHz are 0.0513 s, and at 124 BPM that is about 0.106 beats, so the beat
    // comes out near 10.106.
    const auto moved = readTransport (&head, 3.0, 2464, 48000.0);
    EXPECT_DOUBLE_EQ (moved.beat, 10.0 + 2464.0 * 124.0 / 60.0 / 48000.0);
    EXPECT_EQ (moved.tempo, 124.0);
    EXPECT_TRUE (moved.playing);

    // The processor's own running beat, used when the host tells no position, is never moved.
    info.setPpqPosition ({});
    head.position = info;
    EXPECT_EQ (readTransport (&head, 3.0, 2464, 48000.0).beat, 3.0);
    EXPECT_EQ (readTransport (nullptr, 3.0, 2464, 48000.0).beat, 3.0);
}
