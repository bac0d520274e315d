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

/** The heard beat of the block's first sample. */
double firstHeardBeat (const EffectEngine::BlockValues& block) noexcept
{
    return block.beat.start - block.lag.start;
}

Tape::Settings tapeSettings (const EngineSettings& s, const EffectEngine::BlockValues& block, int numSamples) noexcept
{
    Tape::Settings tape;
    tape.band = s.band;
    tape.tonhojd = s.tonhojd;
    tape.tid = s.tid;
    tape.numSamples = numSamples;
    tape.playing = block.playing;
    tape.heardBeat = firstHeardBeat (block);
    tape.beatsPerSample = block.beat.step;
    return tape;
}

Breath::Settings breathSettings (const EngineSettings& s, const EffectEngine::BlockValues& block, int numSamples) noexcept
{
    Breath::Settings breath;
    breath.filter = s.filter;
    breath.frasBars = s.frasBars;
    breath.numSamples = numSamples;
    breath.playing = block.playing;
    breath.heardBeat = firstHeardBeat (block);
    breath.beatsPerSample = block.beat.step;
    return breath;
}

Freeze::Settings freezeSettings (const EngineSettings& s, const EffectEngine::BlockValues& block) noexcept
{
    Freeze::Settings freeze;
    freeze.avfrost = s.avfrost;
    freeze.frostlangd = s.frostlangd;
    freeze.iceChance = block.iceChance;
    freeze.samplesPerSixteenth = block.samplesPerSixteenth;
    freeze.playing = block.playing;
    freeze.heardBeat = firstHeardBeat (block);
    freeze.beatsPerSample = block.beat.step;
    return freeze;
}

Room::Settings roomSettings (const EngineSettings& s, const EffectEngine::BlockValues& block, int numSamples) noexcept
{
    Room::Settings room;
    room.ackord = s.ackord;
    room.tonart = s.tonart;
    room.storlek = s.storlek;
    room.rummorker = s.rummorker;
    room.send = block.roomSend;
    room.echoSend = block.room;
    room.numSamples = numSamples;
    return room;
}

RingWriter::Settings ringSettings (const EngineSettings& s, const EffectEngine::BlockValues& block, int numSamples) noexcept
{
    RingWriter::Settings ring;
    ring.slot = s.ringSlot;
    ring.send = block.ringSend;
    ring.numSamples = numSamples;
    return ring;
}

Throws::Settings throwSettings (const EngineSettings& settings, const EffectEngine::BlockValues& block,
                                int numSamples) noexcept
{
    Throws::Settings s;
    s.kasttid = settings.kasttid;
    s.aterkoppling = settings.aterkoppling;
    s.kastmorker = settings.kastmorker;
    s.bpm = block.bpm;
    s.numSamples = numSamples;
    return s;
}

Hits::Settings hitSettings (const EngineSettings& settings, const EffectEngine::BlockValues& block) noexcept
{
    Hits::Settings s;
    s.groove = block.groove;
    s.samplesPerSixteenth = block.samplesPerSixteenth;
    s.reswingAmount = block.reswingAmount;
    s.mess = block.mess;
    s.throwChance = block.throwChance;
    s.svang = settings.svang;
    s.kanslighet = settings.kanslighet;
    std::copy (std::begin (settings.throwClass), std::end (settings.throwClass), std::begin (s.throwClass));
    s.playing = block.playing;
    return s;
}

GhostNotes::Settings ghostSettings (const EngineSettings& settings, const EffectEngine::BlockValues& block) noexcept
{
    GhostNotes::Settings s;
    s.groove = block.groove;
    s.samplesPerSixteenth = block.samplesPerSixteenth;
    s.mess = block.mess;
    s.svang = settings.svang;
    return s;
}

/** Hands what the hits decided this sample on to the sections it concerns: the retimes to the
    reswing first (a throw window opens when its retimed hit leaves the delay), then the throws
    in the order decided, then the grain. */
void handOnHitDecisions (Hits& hits, const Hits::Decisions& decided, Reswing& reswing, Throws& throws,
                         GhostNotes& ghostNotes, std::int64_t now) noexcept
{
    for (int r = 0; r < decided.retimeCount; ++r)
    {
        const auto& retime = decided.retimes[r];
        hits.retimeScheduled (r, reswing.scheduleRetime (retime.onsetSample, retime.shift, retime.gain, now));
    }

    for (int t = 0; t < decided.throwCount; ++t)
    {
        const auto& window = decided.throws[t];

        if (window.late)
            hits.lateThrowAnswered (t, throws.addLateWindow (window.start, window.end, now));
        else
            throws.addWindow (window.start, window.end);
    }

    if (decided.grainAge > 0)
        ghostNotes.captureGrain (hits.getHighHistory(), decided.grainAge);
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

    const SectionSetup setup { fs, maximumBlockSize, baseDelay, tapeDelay, maxShift };

    // Every filter, envelope and follower state starts from zero: a state left over from before
    // (in the worst case overflowed by an input no real signal comes near) would otherwise
    // outlive the prepare.
    forEachSection (*this, [&setup] (auto& section) { section.prepare (setup); });

    sampleCounter = 0;
    resetGlides();

    // The history is sized last: it does not touch the chain above.
    history.allocate (fs, guldMinutes);
}

void EffectEngine::reset() noexcept
{
    forEachSection (*this, [] (auto& section) { section.reset(); });

    sampleCounter = 0;
    resetGlides();
}

void EffectEngine::resetGlides() noexcept
{
    const auto shortest = (int) std::lround (shortestGlideSeconds * sampleRate);

    for (auto* glide : { &tapeBreathGlide, &outGainGlide })
        glide->reset (shortest);

    beatLine.forget();
    heardLag.forget();
}

//==============================================================================
EffectEngine::BlockValues EffectEngine::startBlock (const EngineSettings& settings, double bpm, double beatPosition,
                                                    bool playing, int numSamples) noexcept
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
    block.beat = beatLine.startBlock (playing, beatPosition, block.beatsPerSample, numSamples);
    block.lag = heardLag.startBlock (block.beat.carriesOn, block.latencyBeats, numSamples, baseDelay + tapeDelay);

    block.reswingAmount = block.swing * settings.mangd;
    block.mess = block.swing * settings.stoka;
    block.throwChance = block.throwCurve * settings.kast;
    block.roomSend = block.room * settings.rum;
    block.iceChance = block.ice * settings.isbildning;
    block.ringSend = block.ring * settings.slinga;

    tapeBreathGlide.setTarget (block.tapeBreath, numSamples);
    dryWetMix.configure ({ settings.mix }, numSamples);
    outGainGlide.setTarget (settings.outGain, numSamples);

    history.tempo.exchange (bpm);
    ringWriter.configure (ringSettings (settings, block, numSamples));
    throws.configure (throwSettings (settings, block, numSamples));
    room.configure (roomSettings (settings, block, numSamples));
    tape.configure (tapeSettings (settings, block, numSamples));
    breath.configure (breathSettings (settings, block, numSamples));
    freeze.configure (freezeSettings (settings, block));

    ghostNotes.configure (ghostSettings (settings, block));
    hits.configure (hitSettings (settings, block));
    return block;
}

void EffectEngine::process (const EngineSettings& settings, double bpm, double beatPosition, bool playing,
                            float* left, float* right, int numSamples) noexcept
{
    const auto block = startBlock (settings, bpm, beatPosition, playing, numSamples);
    const bool prepared = inputSplit.isPrepared();

    for (int i = 0; prepared && i < numSamples; ++i)
    {
        const auto beat = block.beat.start + (double) i * block.beat.step;
        const auto heardBeat = beat - (block.lag.start + (double) i * block.lag.step);

        const auto xL = boundedInput (left[i]);
        const auto xR = boundedInput (right[i]);

        inputMeter.process (xL, xR);

        const auto [dryL, dryR, highL, highR, monoHigh, low, lowDelayed] = inputSplit.process (xL, xR);

        reswing.push (highL, highR);

        // The request is only ever cleared here, so one seen set stays set until a hit takes it.
        const auto& decided = hits.process (monoHigh, low, beat, sampleCounter, throwRequest.load());

        if (decided.throwRequestTaken)
            throwRequest.store (false);

        handOnHitDecisions (hits, decided, reswing, throws, ghostNotes, sampleCounter);

        if (playing && ghostNotes.trigger (beat, sampleCounter, hits.getLastOnsetSixteenth(), hits.nextLogEntry()))
            hits.advanceLog();

        reswing.applyDueRetimes (sampleCounter);

        float wetL, wetR;
        reswing.read (wetL, wetR);
        ghostNotes.addVoices (sampleCounter, wetL, wetR);

        wetAlignment.process (wetL, wetR);

        const auto tapeBreath = tapeBreathGlide.next();
        tape.process (tapeBreath, heardBeat, wetL, wetR);
        breath.process (tapeBreath, heardBeat, wetL, wetR);
        freeze.process (heardBeat, wetL, wetR);

        float echoL, echoR;
        throws.process (sampleCounter, wetL, wetR, echoL, echoR);

        float roomL, roomR;
        room.process (wetL, wetR, echoL, echoR, roomL, roomR);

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

    const auto processed = (double) std::max (numSamples, 0);
    publishView (block, block.beat.start + processed * block.beat.step - (block.lag.start + processed * block.lag.step));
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
