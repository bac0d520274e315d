#pragma once

#include "engine/BeatLine.h"
#include "engine/DoubleBufferedRecord.h"
#include "engine/EngineSettings.h"
#include "engine/GrooveTemplates.h"
#include "engine/GuldHistory.h"
#include "engine/SeqLockSnapshot.h"
#include "engine/View.h"
#include "engine/sections/Breath.h"
#include "engine/sections/DryWetMix.h"
#include "engine/sections/Freeze.h"
#include "engine/sections/GhostNotes.h"
#include "engine/sections/Hits.h"
#include "engine/sections/InputMeter.h"
#include "engine/sections/InputSplit.h"
#include "engine/sections/OutputStage.h"
#include "engine/sections/Reswing.h"
#include "engine/sections/RingWriter.h"
#include "engine/sections/SectionSetup.h"
#include "engine/sections/Room.h"
#include "engine/sections/Tape.h"
#include "engine/sections/Throws.h"
#include "engine/sections/WetAlignment.h"
#include "engine/dsp/BlockGlide.h"
#include "engine/dsp/Hash3.h"
#include <atomic>
#include <cstdint>
#include <type_traits>

/** The per-sample effect: input split at 120 Hz (lows mono and only delayed), hit detection and
    analysis, reswing and ghost notes, tape, breathing filter, freeze, throws, room, ducking,
    dry/wet mix, output split with mono lows, output gain and the look-ahead limiter.

    Threads: constructed and destroyed on the message thread; `prepare` and `reset` on the host
    thread while no block runs; `process` on the audio thread only, where it neither allocates
    nor locks. Other threads touch only the history, the throw request (which the next eligible
    hit takes), the custom-groove double buffer (through `publishCustomGroove`), the snapshot
    view, and the shared ring, which `attachSharedRing` hands over from whichever thread mapped it
    (the host's in prepare, or the ring connection's own thread that waits out another process).
    The engine opens no file.

    Every path through the engine (dry, low band, unshifted wet high band) comes out exactly
    `latencySamples()` late. */
class EffectEngine
{
public:
    /** Values fixed for one block, computed in the block prologue and handed to the sections. */
    struct BlockValues
    {
        double bpm = 124.0;
        double beatsPerSample = 0.0;
        double samplesPerSixteenth = 0.0;
        double latencyBeats = 0.0;          // (baseDelay + tapeDelay) in beats
        bool playing = false;

        // The input beat of sample i is beat.start + i * beat.step; the heard beat lies
        // lag.start + i * lag.step behind it. At a steady tempo these are the host's position,
        // its tempo and latencyBeats.
        BeatLine::Line beat;
        HeardLag::Line lag;

        // Macro curves of "glimbo", 0..1.
        float swing = 0.0f;
        float tapeBreath = 0.0f;
        float throwCurve = 0.0f;
        float room = 0.0f;
        float ring = 0.0f;
        float ice = 0.0f;

        // Section amounts.
        float reswingAmount = 0.0f;         // swing * mangd
        float mess = 0.0f;                  // swing * stoka
        float throwChance = 0.0f;           // throw * kast
        float roomSend = 0.0f;              // room * rum
        float iceChance = 0.0f;             // ice * isbildning
        float ringSend = 0.0f;              // ring * slinga

        GrooveTemplate groove {};
    };

    //==============================================================================
    EffectEngine();
    ~EffectEngine();

    EffectEngine (const EffectEngine&) = delete;
    EffectEngine& operator= (const EffectEngine&) = delete;

    /** Host thread, audio stopped: sizes every ring for the rate (Hz) and the GULD history for
        the minutes (5, 10 or 20). maximumBlockSize is the largest block the host said it will
        send, 0 when it did not say. */
    void prepare (double sampleRate, int guldMinutes, int maximumBlockSize = 0);

    /** Audio thread: processes the two channels in place. bpm within 40..300; beatPosition is
        the beat (quarter notes) of the first sample; while not playing, the beat that the tape's
        bar bend, the breathing filter and the freeze's grid hear runs on from the position of
        the first stopped block. Non-finite input samples count as 0, the rest are held within
        ±64. Also with numSamples <= 0 the snapshot is published. */
    void process (const EngineSettings& settings, double bpm, double beatPosition, bool playing,
                  float* left, float* right, int numSamples) noexcept;

    /** Host thread, while no block runs (the host stopped processing): silences everything that
        sounds, so the next block plays as after a fresh prepare at the same rate: every delay
        line, echo, room, freeze, reswing and ghost voice, filter, limiter and envelope, the
        engine clock. What the user made stays: the GULD history, the shared ring file, the
        custom groove, the hit log shown in the editor. Allocates nothing. Only after prepare. */
    void reset() noexcept;

    /** Samples every path through the engine comes out late, the latency the processor reports:
        the sum of what the sections of the chain hold (the frame's base and tape delays and the
        limiter's look-ahead). Valid after prepare. */
    int latencySamples() const noexcept
    {
        int sum = 0;
        forEachSection (*this, [&sum] (const auto& section) { sum += section.latencySamples(); });
        return sum;
    }

    /** Any thread: the shared ring to write into from the next block on, the start of a mapping
        of `SharedRing::fileSize` bytes that stays mapped while blocks may run. */
    void attachSharedRing (void* ring) noexcept                 { ringWriter.attach (ring); }

    //==============================================================================
    // Groove templates (CustomGroove.cpp).

    /** Audio thread, block start: a copy of the groove for "dna" (7 = the custom buffer, 0..6 the
        built-in rows, anything else row 0). */
    GrooveTemplate grooveTemplate (int dna) const noexcept;

    /** Any thread but the audio thread: makes the template the custom groove the audio thread
        reads from the next block on. */
    void publishCustomGroove (const GrooveTemplate& groove);


    //==============================================================================
    /** The GULD history the audio thread writes; other threads read it and the timeline keeps
        its address. */
    GuldHistory& getHistory() noexcept                          { return history; }
    const GuldHistory& getHistory() const noexcept              { return history; }

    /** Any thread: asks for a throw on the next eligible hit. Only the audio thread clears the
        request, when a hit takes it, so more requests before then still make one. */
    void requestThrow() noexcept                                { throwRequest.store (true); }
    bool isThrowRequested() const noexcept                      { return throwRequest.load(); }

    /** The snapshot the audio thread publishes at the end of every block; readers copy it out
        with tryRead. Only the audio thread publishes (tests stand in for it). */
    glb::SeqLockSnapshot<glb::View>& getView() noexcept               { return view; }
    const glb::SeqLockSnapshot<glb::View>& getView() const noexcept   { return view; }

    /** The frame, fixed by prepare. */
    float getSampleRate() const noexcept                        { return sampleRate; }
    int getBaseDelay() const noexcept                           { return baseDelay; }
    int getTapeDelay() const noexcept                           { return tapeDelay; }
    int getMaxShift() const noexcept                            { return maxShift; }

    /** Samples processed since prepare; audio thread. */
    std::int64_t getSampleCounter() const noexcept              { return sampleCounter; }

    /** The sections, to look at. */
    const InputSplit& getInputSplit() const noexcept            { return inputSplit; }
    const WetAlignment& getWetAlignment() const noexcept        { return wetAlignment; }
    const Room& getRoom() const noexcept                        { return room; }
    const Hits& getHits() const noexcept                        { return hits; }
    const DryWetMix& getDryWetMix() const noexcept              { return dryWetMix; }
    const InputMeter& getInputMeter() const noexcept            { return inputMeter; }
    const Reswing& getReswing() const noexcept                  { return reswing; }
    const GhostNotes& getGhostNotes() const noexcept            { return ghostNotes; }
    const Tape& getTape() const noexcept                        { return tape; }
    const Breath& getBreath() const noexcept                    { return breath; }
    const Throws& getThrows() const noexcept                    { return throws; }
    const Freeze& getFreeze() const noexcept                    { return freeze; }
    const OutputStage& getOutputStage() const noexcept          { return outputStage; }
    const RingWriter& getRingWriter() const noexcept            { return ringWriter; }

    static constexpr std::uint32_t seed = engineSeed;

private:
    friend struct EffectEngineProbe;    // lets tests drive the sections directly

    //==============================================================================
    // Members, in this order.

    // The GULD history goes first: the timeline is given its address.
    GuldHistory history;

    // Set by the editor's KASTA NU, consumed by the next eligible hit.
    std::atomic<bool> throwRequest { false };

    // Frame constants and the engine clock.
    float sampleRate = 48000.0f;
    int baseDelay = 1920;
    int tapeDelay = 480;
    int maxShift = 1500;
    std::int64_t sampleCounter = 0;         // samples processed since prepare

    // The input split with the dry path and the delayed low band.
    InputSplit inputSplit;

    // The two samples that bring the wet high band in line with the dry path.
    WetAlignment wetAlignment;

    Room room;

    // The hits: onsets, their analysis, the hit log.
    Hits hits;

    DryWetMix dryWetMix;
    InputMeter inputMeter;

    // The reswing delay of the high band.
    Reswing reswing;

    // The ghost notes and the grain they replay.
    GhostNotes ghostNotes;

    Tape tape;

    Breath breath;

    // The throws with their echo lines, filters, tone stages and windows.
    Throws throws;

    Freeze freeze;

    // The output split, gain, limiter and output meter.
    OutputStage outputStage;

    // The values that scale the signal glide from one block's value to the next (audio thread).
    BlockGlide tapeBreathGlide, outGainGlide;

    // The beat the chain follows, without a step at a block edge while the host plays on.
    BeatLine beatLine;
    HeardLag heardLag;

    RingWriter ringWriter;

    // The custom groove, replaced by other threads while the audio thread reads it.
    glb::DoubleBufferedRecord<GrooveTemplate> customGroove;

    // The snapshot for the editor.
    glb::SeqLockSnapshot<glb::View> view;

    /** The sections in the order of the chain. Prepare, reset and the latency go through this one
        list, so a section is never left out of one of them. */
    template <typename Engine, typename Visit>
    static void forEachSection (Engine& e, Visit&& visit)
    {
        const auto each = [&visit] (auto& section)
        {
            static_assert (glb::IsSection<std::remove_const_t<std::remove_reference_t<decltype (section)>>>::value);
            visit (section);
        };

        each (e.inputMeter);
        each (e.inputSplit);
        each (e.hits);
        each (e.reswing);
        each (e.ghostNotes);
        each (e.wetAlignment);
        each (e.tape);
        each (e.breath);
        each (e.freeze);
        each (e.throws);
        each (e.room);
        each (e.dryWetMix);
        each (e.outputStage);
        each (e.ringWriter);
    }

    /** The glides forget their values, and the beat the host's position: the next block's are
        taken at once. */
    void resetGlides() noexcept;

    /** Block prologue: the block's values, and every section and glide configured for them.
        Kept out of line: it runs once per block, and inlined into `process` it would use up the
        growth the optimiser allows there, which the sections' per-sample calls need. */
    [[gnu::noinline]] BlockValues startBlock (const EngineSettings& settings, double bpm, double beatPosition,
                                              bool playing, int numSamples) noexcept;

    void publishView (const BlockValues& block, double endBeat) noexcept;
};
