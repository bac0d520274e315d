#include "engine/EffectEngine.h"
#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace
{
// The delays in samples are lroundf (fs * ms * 0.001f), in single precision: the reported latency
// is defined by that product, so the delays are kept in milliseconds.
constexpr float baseDelayMilliseconds = 40.0f;
constexpr float tapeDelayMilliseconds = 10.0f;
constexpr float shiftReserveSeconds = 0.008f;


/** A value that scales the signal takes at least this long to reach a new block's value. */
constexpr float shortestGlideSeconds = 0.003f;


/** Where each macro curve of "glimbo" starts and ends rising. */
struct MacroRamp
{
    float start, end;
};

constexpr MacroRamp swingRamp { 0.0f, 0.45f };
constexpr MacroRamp tapeBreathRamp { 0.12f, 0.60f };
constexpr MacroRamp throwRamp { 0.35f, 0.90f };
constexpr MacroRamp roomRamp { 0.45f, 1.00f };
constexpr MacroRamp ringRamp { 0.50f, 1.00f };
constexpr MacroRamp iceRamp { 0.70f, 1.00f };

/** Smoothstep of the position of v between the ramp's ends, 0..1. */
float macroCurve (float v, MacroRamp ramp) noexcept
{
    const auto x = std::clamp ((v - ramp.start) / (ramp.end - ramp.start), 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
}

/** Far above any real signal, yet low enough that nothing inside the chain can overflow. */
constexpr float inputBound = 64.0f;

/** An input sample as the chain may take it: non-finite counts as silence, the rest is held
    within the bound (a single near-maximum sample would otherwise overflow the room and the
    onset detector into states that never recover). */
float boundedInput (float x) noexcept
{
    return std::isfinite (x) ? std::clamp (x, -inputBound, inputBound) : 0.0f;
}

} // namespace

//==============================================================================
EffectEngine::EffectEngine() = default;

EffectEngine::~EffectEngine() = default;

void EffectEngine::prepare (double fs, int guldMinutes, int maximumBlockSize)
{
    sampleRate = (float) fs;

    baseDelay = (int) std::lroundf (sampleRate * baseDelayMilliseconds * 0.001f);
    tapeDelay = (int) std::lroundf (sampleRate * tapeDelayMilliseconds * 0.001f);
    maxShift = baseDelay - (int) (sampleRate * shiftReserveSeconds);

    const SectionSpec spec { fs, maximumBlockSize, baseDelay, tapeDelay, maxShift };

    inputSplit.prepare (spec);
    reswing.prepare (sampleRate, baseDelay);
    tape.prepare (sampleRate, tapeDelay);
    freeze.prepare (sampleRate);
    throws.prepare (sampleRate);
    wetAlignment.prepare (spec);

    // Every filter, envelope and follower state starts from zero: a state left over from before
    // (in the worst case overflowed by an input no real signal comes near) would otherwise
    // outlive the prepare.
    room.prepare (sampleRate);

    dryWetMix.prepare (spec);
    inputMeter.prepare (spec);

    outputStage.prepare (sampleRate);

    breath.prepare (sampleRate);

    hits.prepare (sampleRate, baseDelay, maxShift);


    freezeClockRunning = false;
    sampleCounter = 0;
    ghostNotes.prepare();
    resetGlides();

    // The history is sized and the ring file opened last: neither touches the chain above.
    history.allocate (fs, guldMinutes);
    ringWriter.prepare (fs);
}

void EffectEngine::reset() noexcept
{
    inputSplit.reset();

    wetAlignment.reset();

    room.reset();
    hits.reset();
    dryWetMix.reset();
    inputMeter.reset();
    reswing.reset();
    ghostNotes.reset();
    tape.reset();
    breath.reset();
    throws.reset();
    freeze.reset();
    freeze.forgetGrid();
    outputStage.reset();

    freezeClockRunning = false;
    sampleCounter = 0;
    resetGlides();
}

void EffectEngine::resetGlides() noexcept
{
    const auto shortest = (int) std::lround (shortestGlideSeconds * sampleRate);

    for (auto* glide : { &tapeBreathGlide, &roomSendGlide, &echoIntoRoomGlide, &outGainGlide })
        glide->reset (shortest);
}

//==============================================================================
void EffectEngine::process (const EngineSettings& settings, double bpm, double beatPosition, bool playing,
                            float* left, float* right, int numSamples) noexcept
{
    BlockValues block;
    block.bpm = bpm;
    block.playing = playing;

    const auto v = settings.glimbo;
    block.swing = macroCurve (v, swingRamp);
    block.tapeBreath = macroCurve (v, tapeBreathRamp);
    block.throwCurve = macroCurve (v, throwRamp);
    block.room = macroCurve (v, roomRamp);
    block.ring = macroCurve (v, ringRamp);
    block.ice = macroCurve (v, iceRamp);

    block.groove = grooveTemplate (settings.dna);

    block.beatsPerSample = bpm / 60.0 / (double) sampleRate;
    block.samplesPerSixteenth = (double) sampleRate * 60.0 / bpm * 0.25;
    block.latencyBeats = (double) (baseDelay + tapeDelay) * block.beatsPerSample;

    hits.setSensitivity (settings.kanslighet);

    block.reswingAmount = block.swing * settings.mangd;
    block.mess = block.swing * settings.stoka;
    block.throwChance = block.throwCurve * settings.kast;
    block.roomSend = block.room * settings.rum;
    block.iceChance = block.ice * settings.isbildning;
    block.ringSend = block.ring * settings.slinga;

    tapeBreathGlide.setTarget (block.tapeBreath, numSamples);
    roomSendGlide.setTarget (block.roomSend, numSamples);
    echoIntoRoomGlide.setTarget (block.room, numSamples);
    dryWetMix.configure ({ settings.mix }, numSamples);
    outGainGlide.setTarget (settings.outGain, numSamples);

    history.tempo.exchange (bpm);
    ringWriter.beginBlock (settings.ringSlot, block.ringSend, numSamples);
    throws.configure (settings, bpm);
    room.configure (settings);

    const bool prepared = inputSplit.isPrepared();

    GhostNotes::StepContext ghostContext;
    ghostContext.swing = block.swing;
    ghostContext.groove = &block.groove;
    ghostContext.samplesPerSixteenth = block.samplesPerSixteenth;
    ghostContext.baseDelay = baseDelay;

    Hits::BlockContext hitContext;
    hitContext.groove = &block.groove;
    hitContext.samplesPerSixteenth = block.samplesPerSixteenth;
    hitContext.reswingAmount = block.reswingAmount;
    hitContext.mess = block.mess;
    hitContext.throwChance = block.throwChance;
    hitContext.playing = playing;

    const Hits::Targets hitTargets { reswing, throws, ghostNotes };

    // The freeze's grid follows the host while it plays. While it stands, most hosts report one
    // position block after block, which would replay the same step over and over (a new automatic
    // freeze at every return to idle, and AVFROST never reaching a boundary): the grid then runs
    // on from where the host stopped, as it does on the processor's own count without a host.
    if (playing)
    {
        freezeClockRunning = false;
    }
    else if (! freezeClockRunning)
    {
        freezeClockBeat = beatPosition - block.latencyBeats;
        freezeClockRunning = true;
    }

    for (int i = 0; prepared && i < numSamples; ++i)
    {
        const auto beat = beatPosition + (double) i * block.beatsPerSample;
        const auto heardBeat = beat - block.latencyBeats;

        const auto xL = boundedInput (left[i]);
        const auto xR = boundedInput (right[i]);

        inputMeter.process (xL, xR);

        const auto [dryL, dryR, highL, highR, monoHigh, low, lowDelayed] = inputSplit.process (xL, xR);

        reswing.push (highL, highR);

        hits.process (settings, hitContext, monoHigh, low, beat, sampleCounter, throwRequest, hitTargets);

        ghostContext.lastOnsetSixteenth = hits.getLastOnsetSixteenth();

        if (playing && ghostNotes.trigger (settings, ghostContext, beat, sampleCounter, hits.nextLogEntry()))
            hits.advanceLog();

        reswing.applyDueRetimes (sampleCounter);

        float wetL, wetR;
        reswing.read (wetL, wetR);
        ghostNotes.addVoices (sampleCounter, wetL, wetR);

        wetAlignment.process (wetL, wetR);

        const auto tapeBreath = tapeBreathGlide.next();
        tape.process (settings, tapeBreath, heardBeat, wetL, wetR);
        breath.process (settings, tapeBreath, heardBeat, wetL, wetR);
        const auto freezeBeat = playing ? heardBeat : freezeClockBeat + (double) i * block.beatsPerSample;
        freeze.process (settings, block.iceChance, freezeBeat, block.samplesPerSixteenth, wetL, wetR);

        float echoL, echoR;
        throws.process (settings, sampleCounter, wetL, wetR, echoL, echoR);

        float roomL, roomR;
        room.process (0.5f * (wetL + wetR) * roomSendGlide.next() + 0.15f * (echoL + echoR) * echoIntoRoomGlide.next(),
                      roomL, roomR);

        float outL, outR;
        dryWetMix.process ({ dryL, dryR, wetL, wetR, lowDelayed, echoL, echoR, roomL, roomR }, outL, outR);

        float yL, yR;
        outputStage.process (outL, outR, outGainGlide.next(), yL, yR);
        left[i] = yL;
        right[i] = yR;

        history.write (yL, yR, playing);
        ringWriter.write (yL, yR);

        ++sampleCounter;
    }

    if (! prepared)
    {
        for (int i = 0; i < numSamples; ++i)
            left[i] = right[i] = 0.0f;
    }

    ringWriter.finishBlock();

    const auto processed = std::max (numSamples, 0);

    if (freezeClockRunning)
        freezeClockBeat += (double) processed * block.beatsPerSample;

    publishView (block, beatPosition + (double) processed * block.beatsPerSample - block.latencyBeats);
}

void EffectEngine::publishView (const BlockValues& block, double endBeat) noexcept
{
    // The view is put together here and then stored word by word with relaxed atomic stores,
    // because the editor may be copying it at this moment (and will throw that copy away).
    glb::View next;
    std::copy (std::begin (hits.getLog()), std::end (hits.getLog()), std::begin (next.events));
    next.eventIndex = hits.getLogIndex();
    next.beat = (float) endBeat;
    next.inputLevel = inputMeter.getLevel();
    next.outputLevel = outputStage.getOutputLevel();
    next.freezeLevel = freeze.getLevel();
    next.freezeState = (int) freeze.getState();
    next.macro[0] = block.swing;
    next.macro[1] = block.tapeBreath;
    next.macro[2] = block.throwCurve;
    next.macro[3] = block.room;
    next.macro[4] = block.ring;
    next.macro[5] = block.ice;
    next.playing = block.playing;
    next.ringActive = ringWriter.isActive();

    view.publish (next);
}
