#pragma once

#include "engine/DoubleBufferedRecord.h"
#include "engine/EngineSettings.h"
#include "engine/GrooveTemplates.h"
#include "engine/GuldHistory.h"
#include "engine/SeqLockSnapshot.h"
#include "engine/SharedRing.h"
#include "engine/View.h"
#include "engine/sections/Breath.h"
#include "engine/sections/Freeze.h"
#include "engine/sections/GhostNotes.h"
#include "engine/sections/OutputStage.h"
#include "engine/sections/Reswing.h"
#include "engine/sections/RingWriter.h"
#include "engine/sections/Room.h"
#include "engine/sections/Tape.h"
#include "engine/sections/Throws.h"
#include "engine/dsp/Crossover4.h"
#include "engine/dsp/DelayRing.h"
#include "engine/dsp/Hash3.h"
#include "engine/dsp/OnsetDetector.h"
#include "engine/dsp/Svf.h"
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

/** The per-sample effect: input split at 120 Hz (lows mono and only delayed), hit detection and
    analysis, reswing and ghost notes, tape, breathing filter, freeze, throws, room, ducking,
    dry/wet mix, output split with mono lows, output gain and the look-ahead limiter.

    Threads: constructed and destroyed on the message thread; `prepare` on the host thread while
    no block runs; `process` on the audio thread only, where it neither allocates nor locks.
    Other threads touch only the history, `throwRequest`, the custom-groove double buffer (through
    `publishCustomGroove`) and the snapshot `view`.

    Every path through the engine (dry, low band, unshifted wet high band) comes out exactly
    `latencySamples()` late. */
class EffectEngine
{
public:
    //==============================================================================
    /** What the analysis finds in a hit's window (all 0 for 8 samples or fewer). */
    struct HitFeatures
    {
        float lengthMs = 0.0f;
        float peakTimeMs = 0.0f;
        float rms = 0.0f;
        float peak = 0.0f;
        float zeroCrossingsPerSecond = 0.0f;
        float highRatio = 0.0f;
        float lowRatio = 0.0f;
        float pitchConfidence = 0.0f;
        float pitchHz = 0.0f;
        float roughness = 0.0f;
    };

    /** The one pass of `measureHit`, a sample at a time, so that a long hit can be measured as it
        arrives: the features after n samples are exactly those of `measureHit` over them. */
    struct HitMeasure
    {
        float brightCoefficient = 0.0f, lowCoefficient = 0.0f;
        double total = 0.0, high = 0.0, low = 0.0;
        float lowpassBright = 0.0f, lowpassLow = 0.0f;
        float diff = 0.0f;
        float peak = 0.0f;
        float last = 0.0f;
        int peakIndex = 0;
        int crossings = 0;
        int count = 0;

        /** Empties it and sets its filters for the rate (Hz). */
        void start (float sampleRate) noexcept;
        void add (float v) noexcept;
        HitFeatures features (float sampleRate) const noexcept;
    };

    /** The pitch estimate of `detectPitch`, in steps: the difference function is summed for a
        batch of lags side by side, each lag's sum in the same order as one at a time, so the
        estimate is the same to the bit however the work is cut. It reads only the first
        `samplesRead()` samples, whatever the window's length beyond them. */
    struct PitchSearch
    {
        static constexpr int lagBatch = 8;

        int minLag = 0, maxLag = 0, width = 0;
        int tau = 1;                // the first lag of the batch under way
        int j = 0;                  // where the batch's sums have got to
        float sums[lagBatch] {};
        float cumulative = 0.0f;
        float previous = 1.0f;
        float bestValue = 1.0f;
        int best = 0;
        bool finished = true;

        /** Sets up the search over a window of n samples; finished at once when the window
            allows no estimate. */
        void start (int n, float sampleRate, float minHz, float maxHz) noexcept;

        /** At most `steps` comparison steps (each one sample pair per lag of a batch) over the
            first `available` samples of x; a batch starts only once all it reads is there.
            Returns whether the search has finished. */
        bool advance (const float* x, int available, int steps) noexcept;

        /** Comparison steps per batch, and samples read in all. */
        int stepsPerBatch() const noexcept { return (width + 1) / 2; }
        int samplesRead() const noexcept { return maxLag + width; }

        void result (float sampleRate, float& frequency, float& confidence) const noexcept;
    };

    /** One onset waiting for its analysis (20 ms after it), its grain capture (60 ms) and, when
        the hit still sounds at 20 ms, the second look that settles its class. */
    struct Onset
    {
        std::int64_t sample = 0;    // sampleCounter at detection
        float level = 0.0f;         // the detector's fast envelope at detection
        double beat = 0.0;          // beat position of the detecting sample
        bool handled = false;       // analysed
        int hitClass = (int) glb::HitClass::brus;

        // What the second look needs to know of the hit and of the first look's decisions.
        float powerAtOnset = 0.0f;  // hitPower at detection: what sounded before the hit
        float powerPeak = 0.0f;     // the largest hitPower since detection
        bool settled = false;       // the class is final
        bool grainTaken = false;    // the 60 ms grain decision is made
        bool pitchLooked = false;   // the look at 120 ms, where a pitch rule may settle it, is made
        bool kickGuard = false;
        bool thrown = false;
        std::int64_t throwStart = 0;    // the throw window the first look gave or would have given
        std::int64_t throwEnd = 0;
        int logIndex = 0;           // the hit-log entry the first look wrote

        // The second look follows the hit as it arrives, a bounded step every sample.
        HitMeasure measure;         // the window so far, up to 160 ms
        PitchSearch pitch;          // the pitch of the first samples, searched while they arrive
        int pitchSlot = 0;          // its stretch of `pitchWindows` (owned by the record, reused)
        int pitchFilled = 0;        // samples copied there
        bool looking = false;       // a look is due, waiting for the pitch search to finish
        bool lastLook = false;      // that look settles the class whatever it is
    };

    /** A fixed delay of two samples. */
    struct TwoSampleDelay
    {
        float z1 = 0.0f;
        float z2 = 0.0f;

        float process (float x) noexcept
        {
            const auto y = z2;
            z2 = z1;
            z1 = x;
            return y;
        }
    };

    /** Values fixed for one block, computed in the block prologue and handed to the sections. */
    struct BlockValues
    {
        double bpm = 124.0;
        double beatsPerSample = 0.0;
        double samplesPerSixteenth = 0.0;
        double latencyBeats = 0.0;          // (baseDelay + tapeDelay) in beats
        bool playing = false;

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

    static constexpr int maxPendingOnsets = 32;
    static constexpr std::int64_t noStep = std::numeric_limits<std::int64_t>::min();

    //==============================================================================
    EffectEngine();
    ~EffectEngine();

    EffectEngine (const EffectEngine&) = delete;
    EffectEngine& operator= (const EffectEngine&) = delete;

    /** Host thread, audio stopped: sizes every ring for the rate (Hz) and the GULD history for
        the minutes (5, 10 or 20), and opens the shared ring file. */
    void prepare (double sampleRate, int guldMinutes);

    /** Audio thread: processes the two channels in place. bpm within 40..300; beatPosition is
        the beat (quarter notes) of the first sample; while not playing, the freeze's grid runs
        on from the position of the first stopped block. Non-finite input samples count as 0, the
        rest are held within ±64. Also with numSamples <= 0 the snapshot is published. */
    void process (const EngineSettings& settings, double bpm, double beatPosition, bool playing,
                  float* left, float* right, int numSamples) noexcept;

    /** Samples every path through the engine comes out late, the latency the processor reports:
        the base and tape delays of the frame and the limiter's look-ahead. Valid after prepare. */
    int latencySamples() const noexcept { return baseDelay + tapeDelay + OutputStage::lookahead; }

    //==============================================================================
    // Hits (Hits.cpp). Audio thread.

    /** Runs the onset detector on the mono high band of this sample; an onset is appended to
        `pendingOnsets` (when fewer than 32 wait) with sampleCounter, the detector's strength and
        the sample's beat, and sets lastOnsetSixteenth. */
    void detectOnset (float monoHigh, double beat) noexcept;

    /** Walks the pending onsets: analyses each 20 ms after its onset (`onHit`), follows a hit
        that still sounds then until its class is settled (`followLongHit`), captures the grain
        of KLICK and TICK hits 60 ms after the onset and removes the onset once both are done. */
    void processPendingOnsets (const EngineSettings& settings, const BlockValues& block) noexcept;

    /** Analysis of one hit: class, kick guard, level average, retime and thinning (handed to
        `scheduleRetime`), throw decision with its window and the throw request, hit-log entry. */
    void onHit (const EngineSettings& settings, Onset& onset, const GrooveTemplate& groove,
                double samplesPerSixteenth, float reswingAmount, float mess, float throwChance,
                bool playing) noexcept;

    /** Host thread (prepare): sizes the second look's window for the rate and clears the hit
        power follower. */
    void prepareHitAnalysis();

    /** Audio thread, every sample after the first look until the class is settled: follows the
        hit's power and settles its class once the hit has ended, once a pitch rule holds on its
        first 120 ms, or once 160 ms of it have been read, from what `readLongHit` has gathered. */
    void followLongHit (const EngineSettings& settings, const BlockValues& block, Onset& onset,
                        std::int64_t age) noexcept;

    /** Every sample until the class is settled: measures what has arrived of the hit and takes
        the pitch search one bounded step further, so that no look has more to do than read the
        results. */
    void readLongHit (Onset& onset, std::int64_t age) noexcept;

    /** Makes `hitClass` the hit's final class: the late throw decision for RÖST, TON and BRUS and
        the class of its hit-log entry. */
    void settleHit (const EngineSettings& settings, const BlockValues& block, Onset& onset,
                    glb::HitClass hitClass) noexcept;


    /** Features of the n samples of a hit window at the given rate (Hz). */
    static HitFeatures analyseHit (const float* samples, int n, float sampleRate) noexcept;

    /** analyseHit without the pitch estimate (pitchHz and pitchConfidence stay 0). */
    static HitFeatures measureHit (const float* samples, int n, float sampleRate) noexcept;

    /** The pitch search `analyseHit` makes on a window of n samples (not yet started when n
        allows none: then finished, without an estimate). */
    static PitchSearch hitPitchSearch (int n, float sampleRate) noexcept;

    /** Pitch estimate between minHz and maxHz; frequency and confidence are 0 without one. */
    static void detectPitch (const float* samples, int n, float sampleRate, float minHz, float maxHz,
                             float& frequency, float& confidence) noexcept;

    //==============================================================================
    // Groove templates (CustomGroove.cpp).

    /** Audio thread, block start: a copy of the groove for "dna" (7 = the custom buffer, 0..6 the
        built-in rows, anything else row 0). */
    GrooveTemplate grooveTemplate (int dna) const noexcept;

    /** Any thread but the audio thread: makes the template the custom groove the audio thread
        reads from the next block on. */
    void publishCustomGroove (const GrooveTemplate& groove);


    //==============================================================================
    // Ducking. Audio thread.

    /** Follows the delayed low band and returns the factor (0.35..1) that ducks echoes and room. */
    float duckFactor (float lowDelayed) noexcept;

    //==============================================================================
    // Members, in this order.

    // 1. The GULD history goes first: the timeline is given its address.
    GuldHistory history;

    // 2. Set by the editor's KASTA NU, consumed by the next eligible hit.
    std::atomic<bool> throwRequest { false };

    // 3. Hit log: hits and ghost notes are written at the index, which then advances modulo 48.
    glb::DialEvent hitLog[glb::hitLogSize] {};
    int hitLogIndex = 0;

    // 4. Frame constants and the engine clock.
    float sampleRate = 48000.0f;
    int baseDelay = 1920;
    int tapeDelay = 480;
    int maxShift = 1500;
    std::int64_t sampleCounter = 0;         // samples processed since prepare
    static constexpr std::uint32_t seed = engineSeed;

    // 5. The input split (left, right), and the all-pass that gives the dry path the phase of the
    //    split-and-summed wet path, so that a partial mix sums without a notch at the split.
    Crossover4 inputSplit[2];
    Svf dryAllpass[2];

    // 6. Delay rings, and the two samples that bring the wet high band in line with the dry path.
    DelayRing dryLeft, dryRight, lowRing;
    DelayRing highHistory, lowHistory;
    TwoSampleDelay wetAlignLeft, wetAlignRight;

    // 7. The room.
    Room room;

    // 8.
    OnsetDetector onsetDetector;

    // 9. Peak followers (linear amplitude) and the published meter values.
    float duckEnvelope = 0.0f, duckAttack = 0.0f, duckRelease = 0.0f;
    float inputMeter = 0.0f, inputMeterAttack = 0.0f, inputMeterRelease = 0.0f;
    float inputLevel = 0.0f;
    float hitLevelAverage = 0.01f;
    float hitPower = 0.0f;                  // 3 ms power follower of the mono high band
    float hitPowerCoefficient = 0.0f;

    // 10. Event lists: fixed arrays with a count.
    Onset pendingOnsets[maxPendingOnsets] {};
    int pendingOnsetCount = 0;

    // 11. The reswing delay of the high band.
    Reswing reswing;

    // 12. The sixteenth of the latest onset: a ghost note keeps clear of it.
    double lastOnsetSixteenth = -1000.0;

    // 12b. The second look at long hits, sized at prepare: the samples its pitch search reads for
    //      each onset record, the lengths (samples) of the pitch look and of the longest look.
    std::vector<float> pitchWindows;        // the pitch search's samples, one stretch per onset record
    int pitchReadLength = 5760;
    int longestLook = 7680;
    int pitchSpan = 2240;                   // samples the pitch search reads
    int pitchStepsPerSample = 92;           // its work per sample, enough to keep up with the hit
    HitMeasure hitMeasureStart;             // an empty measurement at this rate
    PitchSearch hitPitchStart;              // the pitch search of a hit window at this rate

    // 13. The ghost notes and the grain they replay.
    GhostNotes ghostNotes;

    // 14. The tape.
    Tape tape;

    // 15. The breathing filter.
    Breath breath;

    // 16. The throws with their echo lines, filters, tone stages and windows.
    Throws throws;

    // 17. The freeze.
    Freeze freeze;

    // The freeze's own beat clock while the host stands: hosts repeat one position block after
    // block then, and the grid would replay the same step. Heard beat of the next sample.
    double freezeClockBeat = 0.0;
    bool freezeClockRunning = false;

    // 18. - 19. The output split, gain, limiter and output meter.
    OutputStage outputStage;

    // 20. The shared ring file writer.
    RingWriter ringWriter;

    // 21. The custom groove, replaced by other threads while the audio thread reads it.
    glb::DoubleBufferedRecord<GrooveTemplate> customGroove;

    // 22. The snapshot for the editor.
    glb::SeqLockSnapshot<glb::View> view;

private:
    void publishView (const BlockValues& block, double endBeat) noexcept;
};
