#pragma once

#include "tests/support/TestSignals.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

/** Byte-exact audio files built in the tests, and a bounded wait for loads that could hang. */
namespace filebytes
{
/** Appends tags and little- or big-endian numbers to a block, so a test spells out a file
    header byte by byte. */
struct Bytes
{
    juce::MemoryBlock block;

    Bytes& tag (const char* fourCharacters) { block.append (fourCharacters, 4); return *this; }
    Bytes& raw (const void* data, size_t size) { block.append (data, size); return *this; }
    Bytes& zeros (size_t count) { std::vector<char> z (count, 0); block.append (z.data(), count); return *this; }

    Bytes& le16 (juce::uint16 v) { const juce::uint8 b[] = { (juce::uint8) v, (juce::uint8) (v >> 8) }; return raw (b, 2); }
    Bytes& le32 (juce::uint32 v) { le16 ((juce::uint16) v); return le16 ((juce::uint16) (v >> 16)); }
    Bytes& le64 (juce::uint64 v) { le32 ((juce::uint32) v); return le32 ((juce::uint32) (v >> 32)); }
    Bytes& be16 (juce::uint16 v) { const juce::uint8 b[] = { (juce::uint8) (v >> 8), (juce::uint8) v }; return raw (b, 2); }
    Bytes& be32 (juce::uint32 v) { be16 ((juce::uint16) (v >> 16)); return be16 ((juce::uint16) v); }

    Bytes& le16Samples (const std::vector<float>& samples)
    {
        for (auto s : samples)
            le16 ((juce::uint16) (juce::int16) juce::roundToInt (juce::jlimit (-1.0f, 1.0f, s) * 32767.0f));
        return *this;
    }
};

/** A 16-bit PCM "fmt " chunk. */
inline Bytes& pcmFormat (Bytes& b, juce::uint16 channels, juce::uint32 rate, juce::uint16 bits = 16,
                         juce::uint16 formatTag = 1)
{
    const auto frameBytes = (juce::uint16) (channels * bits / 8);
    return b.tag ("fmt ").le32 (16).le16 (formatTag).le16 (channels).le32 (rate)
            .le32 (rate * frameBytes).le16 (frameBytes).le16 (bits);
}

/** Noise at 8 kHz (one second unless told) as a mono 16-bit WAV, with cue points and their
    labels after the data, as sample editors write them. */
inline Bytes wavWithCueLabels (int frames = 8000)
{
    const auto samples = testsignals::noise (frames, 3, 0.3f);

    Bytes labels;
    labels.tag ("adtl")
          .tag ("labl").le32 (10).le32 (1).raw ("intro", 6)
          .tag ("labl").le32 (10).le32 (2).raw ("break", 6);

    Bytes cues;
    cues.le32 (2);
    for (juce::uint32 id = 1; id <= 2; ++id)
        cues.le32 (id).le32 (id * 1000).tag ("data").le32 (0).le32 (0).le32 (id * 1000);

    Bytes body;
    body.tag ("WAVE");
    filebytes::pcmFormat (body, 1, 8000);
    body.tag ("data").le32 ((juce::uint32) samples.size() * 2).le16Samples (samples);
    body.tag ("cue ").le32 ((juce::uint32) cues.block.getSize()).raw (cues.block.getData(), cues.block.getSize());
    body.tag ("LIST").le32 ((juce::uint32) labels.block.getSize()).raw (labels.block.getData(), labels.block.getSize());

    Bytes file;
    file.tag ("RIFF").le32 ((juce::uint32) body.block.getSize()).raw (body.block.getData(), body.block.getSize());
    return file;
}

/** Runs work on a thread of its own and waits at most seconds for it. Nothing when it has not
    finished by then: the thread is left behind (it is hung), and the test fails. */
template <typename Result, typename Work>
std::optional<Result> finishesWithin (double seconds, Work work)
{
    struct Shared
    {
        std::atomic<bool> done { false };
        Result result {};
    };

    auto shared = std::make_shared<Shared>();
    std::thread ([shared, work]
    {
        shared->result = work();
        shared->done = true;
    }).detach();

    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (! shared->done)
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return std::nullopt;
        juce::Thread::sleep (2);
    }
    return shared->result;
}
} // namespace filebytes
