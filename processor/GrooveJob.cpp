#include "processor/GlimboProcessor.h"
#include "processor/JobStop.h"
#include "processor/GrooveExtraction.h"
#include "files/AudioFileGate.h"
#include "engine/dsp/OnsetDetector.h"
#include <cmath>
#include <optional>

// A drum loop chosen or dropped in the editor becomes the custom groove (EGEN): the pool thread
// finds its onsets and turns them into a template, the engine gets it at once, and the message
// thread stores it in the processor and selects it.

namespace
{
constexpr double maxAnalysedSeconds = 60.0;

// The analysis listens to the whole kit, so it uses a fixed ratio rather than the engine's
// sensitivity, and a shorter refractory time than the engine.
constexpr float analysisRefractoryMs = 40.0f;
constexpr float analysisThreshold = 0.0015f;
constexpr float analysisRatio = 1.655f;

constexpr double beatsPerMinuteToBarsPerSecond = 1.0 / 240.0;   // 4 beats per bar, 60 s per minute

// Samples read per chunk; the stop request is looked at between chunks.
constexpr int readChunkSamples = 32768;

struct DrumLoopOnsets
{
    std::vector<int> positions;
    std::vector<float> strengths;
    int count = 0;
    double sampleRate = 0.0;
};

/** Reads at most the first minute of the file in chunks, mixes it to mono and runs the
    analysis onset detector over it. Nothing when the file is refused by the audio file gate,
    when a read falls short or holds a damaged sample, or when the job is asked to stop. */
std::optional<DrumLoopOnsets> findOnsets (const juce::File& file, const std::weak_ptr<int>& alive)
{
    const auto shouldStop = [&alive] { return stopRequested (alive); };
    const auto gate = glb::AudioFileGate::open (file, maxAnalysedSeconds, shouldStop);
    if (gate == nullptr)
        return std::nullopt;

    const auto& reader = gate->getReader();
    const auto sampleRate = reader.sampleRate;

    // At most one minute, all of it really in the file.
    const auto maxSamples = (juce::int64) (sampleRate * maxAnalysedSeconds);
    const auto count = (int) std::min (reader.lengthInSamples, maxSamples);
    if (count > gate->getFramesPresent())
        return std::nullopt;

    juce::AudioBuffer<float> chunk (2, readChunkSamples);

    OnsetDetector detector;
    detector.prepare ((float) sampleRate, analysisRefractoryMs);
    detector.threshold = analysisThreshold;
    detector.ratio = analysisRatio;

    DrumLoopOnsets onsets;
    onsets.count = count;
    onsets.sampleRate = sampleRate;

    for (int start = 0; start < count; start += readChunkSamples)
    {
        if (shouldStop())
            return std::nullopt;

        // A mono file arrives in both channels, so the mix below is its only channel.
        const auto length = std::min (readChunkSamples, count - start);
        if (! gate->readChecked (chunk, 0, start, length))
            return std::nullopt;

        const auto* first = chunk.getReadPointer (0);
        const auto* second = chunk.getReadPointer (1);

        for (int i = 0; i < length; ++i)
        {
            const auto mono = (second[i] + first[i]) * 0.5f;
            if (const auto strength = detector.process (mono); strength > 0.0f)
            {
                onsets.positions.push_back (start + i);
                onsets.strengths.push_back (strength);
            }
        }
    }

    return onsets;
}

/** The host's tempo as the engine last saw it (BPM). */
double engineTempo (const GlimboProcessor& processor)
{
    return processor.engine.getHistory().tempo.load();
}

/** Bars in the analysed section when the loop is taken to be whole 4/4 bars at the host's tempo. */
int barsAtTempo (int count, double sampleRate, double tempo)
{
    const auto bars = std::lround (count / sampleRate * tempo * beatsPerMinuteToBarsPerSecond);
    return (int) std::max (1L, bars);
}

/** The message posted back to the message thread with a finished template. */
struct GroovePublisher
{
    GlimboProcessor* processor;
    std::weak_ptr<int> alive;
    GrooveTemplate groove;
    /** The hand-over count right after the job gave this groove to the engine. */
    int handOver;

    void operator()() const;
};

/** The job on the processor's pool thread: one drum loop to analyse. */
struct GrooveTask
{
    GlimboProcessor* processor;
    std::weak_ptr<int> alive;
    juce::File file;

    void operator()() const;
};

void extractGrooveJob (const GrooveTask& task)
{
    if (task.alive.expired())
        return;

    const auto onsets = findOnsets (task.file, task.alive);
    if (! onsets.has_value() || stopRequested (task.alive))
        return;

    const auto tempo = engineTempo (*task.processor);
    const auto bars = barsAtTempo (onsets->count, onsets->sampleRate, tempo);

    GrooveTemplate groove {};
    if (! extractGroove (onsets->positions, onsets->strengths, onsets->count, bars, groove))
        return;

    int handOver = 0;
    {
        // With "dna" on EGEN the new groove is heard from the next block on.
        const juce::ScopedLock lock (task.processor->customGrooveLock);
        task.processor->engine.publishCustomGroove (groove);
        handOver = ++task.processor->grooveHandOvers;
    }

    juce::MessageManager::callAsync (GroovePublisher { task.processor, task.alive, groove, handOver });
}

void publishGroove (const GroovePublisher& publisher)
{
    if (publisher.alive.expired())
        return;

    auto& processor = *publisher.processor;
    {
        const juce::ScopedLock lock (processor.customGrooveLock);
        processor.customGroove = publisher.groove;
        processor.hasCustomGroove = true;

        // A prepare or a restore handed the engine another groove since the job did: this one
        // is the newest, so the engine gets it again and matches what is stored and saved.
        if (processor.grooveHandOvers != publisher.handOver)
        {
            processor.engine.publishCustomGroove (processor.customGroove);
            ++processor.grooveHandOvers;
        }
    }

    processor.setParameterPlain ("dna", (float) customGrooveIndex);
}

void GroovePublisher::operator()() const { publishGroove (*this); }
void GrooveTask::operator()() const { extractGrooveJob (*this); }
} // namespace

void GlimboProcessor::startGrooveJob (const juce::File& drumLoop)
{
    jobPool.addJob (GrooveTask { this, aliveToken, drumLoop });
}

void GlimboProcessor::republishCustomGroove()
{
    const juce::ScopedLock lock (customGrooveLock);
    if (hasCustomGroove)
    {
        engine.publishCustomGroove (customGroove);
        ++grooveHandOvers;
    }
}
