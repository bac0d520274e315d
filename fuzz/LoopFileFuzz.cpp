// Bytes as a loop file: through the same gate, decoder and analysis a loop load takes.
#include "files/LoopLoader.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
constexpr double seedRate = 8000.0;
constexpr int seedFrames = 3400;    // a little over the 0.4 s a loop needs at least

juce::File& scratchFile()
{
    static juce::File file;
    return file;
}

/** A tone with a little noise, so the lossless encoders have something to predict. */
std::vector<float> seedSignal (int channel)
{
    juce::Random random (17 + channel);
    std::vector<float> samples ((size_t) seedFrames);

    for (int i = 0; i < seedFrames; ++i)
        samples[(size_t) i] = 0.4f * std::sin (0.07f * (float) i * (float) (channel + 1))
                            + 0.02f * (random.nextFloat() - 0.5f);
    return samples;
}

juce::MemoryBlock encode (juce::AudioFormat& format, int channels, int bits)
{
    juce::MemoryBlock block;
    auto* stream = new juce::MemoryOutputStream (block, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, seedRate, (unsigned int) channels,
                                                                             bits, {}, 0));
    if (writer == nullptr)
    {
        delete stream;
        return {};
    }

    const auto left = seedSignal (0), right = seedSignal (1);
    const float* data[] = { left.data(), right.data() };
    writer->writeFromFloatArrays (data, channels, seedFrames);
    writer.reset();
    return block;
}

void writeSeeds (const juce::File& folder)
{
    folder.createDirectory();
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    const struct
    {
        const char* name;
        juce::AudioFormat& format;
        int channels, bits;
    } seeds[] = {
        { "mono16.wav", wav, 1, 16 },
        { "stereo8.wav", wav, 2, 8 },
        { "mono24.aiff", aiff, 1, 24 },
        { "mono16.flac", flac, 1, 16 },
        { "stereo16.flac", flac, 2, 16 },
        { "mono.ogg", ogg, 1, 16 },
        { "stereo.ogg", ogg, 2, 16 },
    };

    for (const auto& seed : seeds)
    {
        const auto bytes = encode (seed.format, seed.channels, seed.bits);
        if (bytes.getSize() > 0)
            folder.getChildFile (seed.name).replaceWithData (bytes.getData(), bytes.getSize());
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    scratchFile() = juce::File::createTempFile (".loopfile-fuzz");
    std::atexit ([] { scratchFile().deleteFile(); });

    if (const auto* folder = std::getenv ("GLIMBO_FUZZ_WRITE_SEEDS"))
        writeSeeds (juce::File (juce::String (folder)));

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto& file = scratchFile();
    if (! file.replaceWithData (data, size))
        return 0;

    const auto loop = loadLoop (file, 124.0);

    // What a load hands the feed: two channels of one length within 40 s, nothing that is not
    // a number, and the first sample faded to zero.
    if (loop != nullptr)
    {
        const auto frames = loop->left.size();
        if (frames == 0 || loop->right.size() != frames || (double) frames > 40.0 * loop->sampleRate + 1.0
            || loop->left[0] != 0.0f)
            __builtin_trap();

        for (size_t i = 0; i < frames; ++i)
            if (! std::isfinite (loop->left[i]) || ! std::isfinite (loop->right[i]))
                __builtin_trap();
    }

    return 0;
}
