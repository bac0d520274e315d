#pragma once

#include "engine/GrooveTemplates.h"
#include "engine/View.h"
#include "engine/dsp/DelayRing.h"
#include "engine/dsp/Hash3.h"
#include "engine/dsp/OnsetDetector.h"
#include "engine/sections/SectionSetup.h"
#include <cstdint>
#include <vector>

/** The hits: every transient of the high band becomes an onset, analysed 20 ms later (class,
    kick guard, level average, retime and thinning, throw decision, hit-log entry) and, when it
    still sounds then, looked at once more until its class is settled. What they decide for the
    other sections (retimes for the reswing, throw windows for the throws, the grain of clicks
    and ticks for the ghost notes) they return as each sample's `Decisions`, which the engine
    hands on.

    Threads: `prepare` on the host thread while no block runs; everything else on the audio
    thread. Times are samples of the engine clock. */
class Hits
{
public:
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

    static constexpr int maxPendingOnsets = 32;

    /** What the hits need of the block, fixed for its length. */
    struct Settings
    {
        GrooveTemplate groove {};          // a copy: the engine's block values end with its call
        double samplesPerSixteenth = 0.0;
        float reswingAmount = 0.0f;         // swing * mangd
        float mess = 0.0f;                  // swing * stoka
        float throwChance = 0.0f;           // throw * kast
        float svang = 0.0f;
        float kanslighet = 0.0f;            // the onset detector's sensitivity, 0..1
        bool throwClass[glb::numHitClasses] {};     // the classes that may be thrown by chance
        bool playing = false;
    };

    /** What one sample of the hits decided for the other sections, in the order decided. */
    struct Decisions
    {
        /** A change of the reswing delay for the hit of `onsetSample`, as the hit asks for it. */
        struct Retime
        {
            std::int64_t onsetSample = 0;
            float shift = 0.0f;             // samples relative to the base delay
            float gain = 1.0f;
        };

        /** A throw window [start, end) of engine samples; a late one was decided after it began. */
        struct Throw
        {
            std::int64_t start = 0;
            std::int64_t end = 0;
            bool late = false;
        };

        Retime retimes[maxPendingOnsets] {};
        int retimeCount = 0;
        Throw throws[maxPendingOnsets] {};
        int throwCount = 0;
        int grainAge = 0;                   // samples since the onset of the hit whose grain the ghost notes take; 0: none
        bool throwRequestTaken = false;     // a hit took the pending throw request
    };

    /** Host thread, audio stopped: sizes the histories and the second look's windows for the rate,
        takes the reswing's base delay and largest shift from the setup, then `reset`. */
    void prepare (const SectionSetup& setup);

    /** Host thread, audio stopped: empties the histories and forgets every onset and the level
        the hits were heard at, as a fresh prepare does, without allocating. The hit log stays. */
    void reset() noexcept;

    /** The hits only listen; the reswing holds the signal back. */
    int latencySamples() const noexcept { return 0; }

    /** Block start: the settings, and the onset detector's ratio for the sensitivity. */
    void configure (const Settings& settings) noexcept;

    /** This sample of the hits: keeps the mono high band and the low band in the histories the
        analysis reads, detects an onset at the given beat and walks the pending ones. A hit
        eligible for a throw takes a pending throw request (`throwRequested`), at most one hit a
        sample. The decisions stay valid until the next call; the engine hands the retimes on
        first (answering each with `retimeScheduled`), then the throws in order (answering each
        late one with `lateThrowAnswered`), then the grain. */
    const Decisions& process (float monoHigh, float low, double beat, std::int64_t now, bool throwRequested) noexcept;

    /** The reswing scheduled this sample's retime r with `shift` samples (a hit close behind
        another may move less than it asked): the hit's throw window opens when the retimed hit
        leaves the delay. Places it in the decisions, when the hit is thrown, and keeps it for the
        hit's second look. */
    void retimeScheduled (int r, float shift) noexcept;

    /** Whether the throws took this sample's late throw t (its echo may be past hearing): the
        hit-log entry of the hit says so. */
    void lateThrowAnswered (int t, bool taken) noexcept;

    /** The hit-log entry the next hit or ghost note writes, and the step to the one after it. */
    glb::DialEvent& nextLogEntry() noexcept { return hitLog[hitLogIndex]; }
    void advanceLog() noexcept { hitLogIndex = (hitLogIndex + 1) % glb::hitLogSize; }

    const glb::DialEvent (&getLog() const noexcept)[glb::hitLogSize] { return hitLog; }
    int getLogIndex() const noexcept { return hitLogIndex; }

    /** The sixteenth of the latest onset: a ghost note keeps clear of it. */
    double getLastOnsetSixteenth() const noexcept { return lastOnsetSixteenth; }

    /** The onsets still waiting for their analysis, their grain or their final class. */
    int getPendingOnsetCount() const noexcept { return pendingOnsetCount; }
    const Onset& getPendingOnset (int i) const noexcept { return pendingOnsets[i]; }

    /** Samples after its onset at which a hit that still sounds is looked at for its pitch. */
    int getPitchReadLength() const noexcept { return pitchReadLength; }

    const DelayRing& getHighHistory() const noexcept { return highHistory; }
    const DelayRing& getLowHistory() const noexcept { return lowHistory; }
    const OnsetDetector& getOnsetDetector() const noexcept { return onsetDetector; }

    //==============================================================================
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

private:
    /** Runs the onset detector on the mono high band of this sample; an onset is appended to
        `pendingOnsets` (when fewer than 32 wait) with the clock, the detector's strength and
        the sample's beat, and sets lastOnsetSixteenth. */
    void detectOnset (float monoHigh, double beat, std::int64_t now) noexcept;

    /** Walks the pending onsets: analyses each 20 ms after its onset (`onHit`), follows a hit
        that still sounds then until its class is settled (`followLongHit`), captures the grain
        of KLICK and TICK hits 60 ms after the onset and removes the onset once both are done. */
    void processPendingOnsets (std::int64_t now) noexcept;

    /** Analysis of one hit: class, kick guard, level average, retime and thinning (a retime
        decision), throw decision (a throw, its window placed once the retime is scheduled) and
        the throw request, hit-log entry. */
    void onHit (Onset& onset, std::int64_t now) noexcept;

    /** The first look's window of the hit: the samples since its onset, `age` samples back, into
        `window`, and the peaks of the high and the low band over them. */
    void readHitWindow (int age, int n, float* window, float& highPeak, float& lowPeak) const noexcept;

    /** How far (in sixteenths) and at what gain the groove moves the hit of this step, thinning
        quiet hits on unlikely steps by the mess. */
    void followGroove (const Onset& onset, std::int64_t nearest, float deviation, float& shift16, float& gain) const noexcept;

    /** Scales the groove's move and gain by how far the hit stands out of the 40 ms before it. */
    void weighByContrast (int age, float highPeak, float& shift16, float& gain) const noexcept;

    /** The retime the hit asks for, in samples: the groove's move, no earlier than its crossfade
        can still start and no further than the largest shift. */
    float askedShift (int age, float shift16) const noexcept;

    /** Whether a hit that is not a kick is thrown: by chance for its class and place in the
        phrase, or else by taking the pending throw request. */
    bool decideThrow (glb::HitClass hitClass, std::int64_t nearest) noexcept;

    /** Writes the hit's entry into the hit log and steps on. */
    void logHit (const Onset& onset, float shift16, glb::HitClass hitClass, bool kickGuard, bool thrown) noexcept;

    /** Sizes the second look's window for the rate and clears the hit power follower. */
    void prepareHitAnalysis();

    /** Every sample after the first look until the class is settled: follows the hit's power and
        settles its class once the hit has ended, once a pitch rule holds on its first 120 ms, or
        once 160 ms of it have been read, from what `readLongHit` has gathered. */
    void followLongHit (Onset& onset, std::int64_t age) noexcept;

    /** Every sample until the class is settled: measures what has arrived of the hit and takes
        the pitch search one bounded step further, so that no look has more to do than read the
        results. */
    void readLongHit (Onset& onset, std::int64_t age) noexcept;

    /** Makes `hitClass` the hit's final class: the late throw decision for RÖST, TON and BRUS and
        the class of its hit-log entry (a hit the first look threw keeps the class it was thrown
        as there). */
    void settleHit (Onset& onset, glb::HitClass hitClass) noexcept;

    /** The pending onset of the given onset sample, or nullptr when it is gone. */
    Onset* findOnset (std::int64_t sample) noexcept;

    static constexpr std::uint32_t seed = engineSeed;

    Settings block;

    // This sample's decisions, and what the answers to them need: the throw a retime places
    // (-1: the hit is not thrown), and the hit and log entry a late throw is for.
    Decisions decisions;
    int retimeThrow[maxPendingOnsets] {};
    struct LateThrowEntry
    {
        std::int64_t onsetSample = 0;
        int logIndex = -1;              // -1: the entry is not the hit's any more
        float beat = 0.0f;
        float level = 0.0f;
    };
    LateThrowEntry lateThrowEntries[maxPendingOnsets] {};
    bool throwRequestPending = false;

    float sampleRate = 48000.0f;
    int baseDelay = 1920;
    int maxShift = 1500;

    // Hit log: hits and ghost notes are written at the index, which then advances modulo 48.
    glb::DialEvent hitLog[glb::hitLogSize] {};
    int hitLogIndex = 0;

    // The histories the analysis reads (mono high band, low band).
    DelayRing highHistory, lowHistory;

    OnsetDetector onsetDetector;

    float hitLevelAverage = 0.01f;
    float hitPower = 0.0f;                  // 3 ms power follower of the mono high band
    float hitPowerCoefficient = 0.0f;

    Onset pendingOnsets[maxPendingOnsets] {};
    int pendingOnsetCount = 0;

    double lastOnsetSixteenth = -1000.0;

    // The second look at long hits, sized at prepare: the samples its pitch search reads for
    // each onset record, the lengths (samples) of the pitch look and of the longest look.
    std::vector<float> pitchWindows;        // the pitch search's samples, one stretch per onset record
    int pitchReadLength = 5760;
    int longestLook = 7680;
    int pitchSpan = 2240;                   // samples the pitch search reads
    int pitchStepsPerSample = 92;           // its work per sample, enough to keep up with the hit
    HitMeasure hitMeasureStart;             // an empty measurement at this rate
    PitchSearch hitPitchStart;              // the pitch search of a hit window at this rate
};
