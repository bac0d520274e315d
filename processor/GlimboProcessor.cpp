#include "processor/GlimboProcessor.h"
#include "processor/ParameterLayout.h"
#include "processor/CleanInput.h"
#include "processor/FeedJobs.h"
#include "processor/Transport.h"
#include <cmath>

namespace
{
constexpr int monoChunk = 2048;
/** Long enough that a bypass switch never clicks, short enough to feel immediate. */
constexpr double bypassFadeSeconds = 0.010;

int guldMinutesFromChoice (float raw) noexcept
{
    static constexpr int minutes[] = { 5, 10, 20 };
    return minutes[juce::jlimit (0, 2, (int) raw)];
}

} // namespace

GlimboProcessor::GlimboProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "GLIMBO", createParameterLayout()),
      settings (defaultEngineSettings())
{
    for (const auto* id : engineParameterIds)
    {
        auto* value = parameters.getRawParameterValue (id);
        jassert (value != nullptr);
        rawParameterValues.push_back (value);
    }

    loadPreset (0);
    undoHistory.clear();
}

GlimboProcessor::~GlimboProcessor()
{
    aliveToken.reset();
    // Waits for the running job to reach its next step, which keeps the close short (a thread
    // killed by force instead would take the host down).
    jobPool.stopAndWait();
}

const juce::String GlimboProcessor::getName() const
{
    return "GLIMBO DEMO";
}

void GlimboProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    prepared = false;

    // No usable rate, no timing: the processor stays unprepared and passes audio through, so it
    // reports no latency either.
    if (! (sampleRate > 0.0 && std::isfinite (sampleRate)))
    {
        setLatencySamples (0);
        return;
    }

    const auto minutes = guldMinutesFromChoice (parameters.getRawParameterValue ("guldmin")->load());
    engine.prepare (sampleRate, minutes, maximumExpectedSamplesPerBlock);
    ringConnection.connect();
    feedPlayer.prepare (sampleRate);

    republishCustomGroove();

    const auto latency = engine.latencySamples();
    // Beyond the latency the effect reads back as far as a hit retimed late and the tape bent.
    bypassDelay.prepare (latency, (int) std::lround (bypassFadeSeconds * sampleRate),
                         engine.getMaxShift() + engine.getTapeDelay());
    setLatencySamples (latency);
    prepared = true;
}

void GlimboProcessor::releaseResources()
{
}

void GlimboProcessor::reset()
{
    // Hosts may stop processing from another thread than the one that runs the blocks; the
    // wrapper runs each block under the callback lock, so holding it keeps a block out.
    const juce::ScopedLock blockLock (getCallbackLock());

    if (! prepared.load())
        return;

    engine.reset();
    bypassDelay.reset();
}

FeedParams GlimboProcessor::readFeedParams() const noexcept
{
    static constexpr int changeChoices[] = { 16, 32, 64, 0 };
    static constexpr int transitionChoices[] = { 4, 8, 16 };

    FeedParams p;
    p.mix = parameters.getRawParameterValue ("matning")->load();
    p.changeBars = changeChoices[juce::jlimit (0, 3, (int) parameters.getRawParameterValue ("byte")->load())];
    p.transitionBars = transitionChoices[juce::jlimit (0, 2, (int) parameters.getRawParameterValue ("overgang")->load())];
    if (p.changeBars > 0)
        p.transitionBars = std::min (p.transitionBars, p.changeBars / 2);
    p.variation = parameters.getRawParameterValue ("variation")->load();
    return p;
}

bool GlimboProcessor::readyToProcess (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    midi.clear();

    if (buffer.getNumSamples() <= 0 || buffer.getNumChannels() <= 0)
        return false;

    // Before a usable prepare nothing is sized: the audio passes through, made safe.
    if (! prepared.load())
    {
        cleanBlock (buffer);
        return false;
    }

    return true;
}

void GlimboProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    if (! readyToProcess (buffer, midi))
        return;

    const auto n = buffer.getNumSamples();
    const auto transport = readHostTransport();

    readSettings (rawParameterValues, settings);
    const auto fading = bypassDelay.fadeAhead (true, n);
    bypassDelay.record (buffer, n, fading);
    runEffect (buffer, n, transport, fading);
    bypassDelay.crossfade (buffer, fading);

    ownBeatPosition = transport.beat + n * transport.tempo / 60.0 / processingRate();
}

void GlimboProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    if (! readyToProcess (buffer, midi))
        return;

    const auto n = buffer.getNumSamples();
    const auto transport = readHostTransport();

    // The effect plays on until it has faded out, so that the fade leaves a real sound, and
    // then until its input has faded to silence.
    const auto fading = bypassDelay.fadeAhead (false, n);
    if (fading > 0)
    {
        readSettings (rawParameterValues, settings);
        bypassDelay.record (buffer, fading, fading);
        runEffect (buffer, fading, transport, fading);
        bypassDelay.crossfade (buffer, fading);
    }
    bypassDelay.process (buffer, fading);

    // Time runs on while bypassed, so the own beat grid is where it would have been.
    ownBeatPosition = transport.beat + n * transport.tempo / 60.0 / processingRate();
}

void GlimboProcessor::runEffect (juce::AudioBuffer<float>& buffer, int n, const Transport& transport, int fading) noexcept
{
    const auto fs = processingRate();
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;

    const auto feed = readFeedParams();
    feedPlayer.process (feed, transport.tempo, transport.beat, transport.playing,
                        left, right != nullptr ? right : left, n);
    bypassDelay.fadeEffectInput (buffer, fading);

    if (right != nullptr)
    {
        engine.process (settings, transport.tempo, transport.beat, transport.playing, left, right, n);
    }
    else
    {
        // Mono: the engine runs on a pair of identical channels and the output is their mean.
        float scratch[monoChunk];
        forEachChunk (n, monoChunk, [&] (int offset, int m)
        {
            auto* channel = left + offset;
            std::copy (channel, channel + m, scratch);
            const auto beat = transport.beat + offset * transport.tempo / 60.0 / fs;
            engine.process (settings, transport.tempo, beat, transport.playing, channel, scratch, m);
            for (int i = 0; i < m; ++i)
                channel[i] = (scratch[i] + channel[i]) * 0.5f;
        });
    }
}

Transport GlimboProcessor::readHostTransport() const noexcept
{
    const auto ahead = positionLagsInput.load (std::memory_order_relaxed) ? getLatencySamples() : 0;
    return readTransport (getPlayHead(), ownBeatPosition, ahead, processingRate());
}

void GlimboProcessor::setIHostApplication (Steinberg::FUnknown* host)
{
    positionLagsInput = hostReportsOutputPosition (vst3HostName (host));
}

double GlimboProcessor::processingRate() const noexcept
{
    return getSampleRate() > 0.0 ? getSampleRate() : (double) engine.getSampleRate();
}

double GlimboProcessor::getTailLengthSeconds() const { return 6.0; }
bool GlimboProcessor::acceptsMidi() const { return false; }
bool GlimboProcessor::producesMidi() const { return false; }
bool GlimboProcessor::hasEditor() const { return true; }
int GlimboProcessor::getNumPrograms() { return 1; }
int GlimboProcessor::getCurrentProgram() { return 0; }
void GlimboProcessor::setCurrentProgram (int) {}
// The format wants every program named; the one program is the effect itself.
const juce::String GlimboProcessor::getProgramName (int) { return "GLIMBO"; }
void GlimboProcessor::changeProgramName (int, const juce::String&) {}

bool GlimboProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

// One flag each: more clicks before the audio thread takes it still make one request.
void GlimboProcessor::requestThrow() noexcept
{
    engine.requestThrow();
}

void GlimboProcessor::requestNextLoop() noexcept
{
    feedPlayer.nextRequested.exchange (true);
}

bool GlimboProcessor::hasUndo() const noexcept
{
    return ! undoHistory.empty();
}

GlimboProcessor::FeedPosition GlimboProcessor::feedPosition() const noexcept
{
    FeedPosition position;
    position.current = feedPlayer.shownCurrent.load();
    position.next = feedPlayer.shownNext.load();
    position.progress = feedPlayer.shownProgress.load();
    position.barsToChange = feedPlayer.shownBarsToChange.load();
    return position;
}
