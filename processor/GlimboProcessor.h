#pragma once

#include "engine/EffectEngine.h"
#include "engine/EngineSettings.h"
#include "engine/FeedPlayer.h"
#include "engine/GrooveTemplates.h"
#include "engine/Loop.h"
#include "files/SharedRingConnection.h"
#include "processor/BypassDelay.h"
#include "processor/JobPool.h"
#include "processor/RetiredLoopSets.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

struct Transport;

/** The effect's juce::AudioProcessor. Owns the parameter tree, the effect engine, the feed
    player and loop library, the custom groove, the undo snapshots and the background pool.
    The processor outlives its editor. */
class GlimboProcessor : public juce::AudioProcessor,
                        public juce::VST3ClientExtensions
{
public:
    GlimboProcessor();
    ~GlimboProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    /** The host stopped processing (the VST3 wrapper calls this on setProcessing (false)):
        every tail is silenced, so the next block starts as after a fresh prepare. Host thread;
        held off from processBlock by the callback lock the wrapper takes around each block. */
    void reset() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    /** The host's bypass: the input delayed by the reported latency, reached through a short
        crossfade from the effect, which runs on until it has faded out and its input has
        faded to silence (audio thread). */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The VST3 wrapper hands over the host's IHostApplication (on the host's thread, before
        processing): a host known to report the position of the plug-in's output is noted. */
    void setIHostApplication (Steinberg::FUnknown* host) override;
   #if JUCE_MAJOR_VERSION >= 8
    juce::VST3ClientExtensions* getVST3ClientExtensions() override     { return this; }
   #endif

    //==============================================================================
    // Presets and undo (message thread).
    void loadPreset (int index);
    void setParameterPlain (const juce::String& id, float plainValue);
    void pushUndoSnapshot();
    void undoLastChange();
    void randomizeSection (const juce::String& sectionKey);

    //==============================================================================
    // Feed (message thread).
    /** Starts loading the given files and folders into the feed at the current tempo. */
    void startFeedLoad (const juce::Array<juce::File>& filesAndFolders);
    int feedLoopCount();
    juce::String feedLoopName (int index);
    void clearFeed();

    /** Starts the analysis of a drum loop into the custom groove (message thread). */
    void startGrooveJob (const juce::File& drumLoop);

    /** Message thread: the editor's questions and requests, so it need not know the engine,
        the feed player or the undo list. */
    void requestThrow() noexcept;
    void requestNextLoop() noexcept;
    bool hasUndo() const noexcept;
    const GuldHistory& recentHistory() const noexcept     { return engine.getHistory(); }

    /** What the feed player last showed; each value read atomically on its own. */
    struct FeedPosition
    {
        int current = -1, next = -1;
        float progress = 0.0f, barsToChange = 0.0f;
    };

    FeedPosition feedPosition() const noexcept;

    /** Message thread: hands the engine's latest whole view to `receive`; false if none was
        had this time. */
    template <typename Receiver>
    bool readView (Receiver&& receive) const
    {
        return engine.getView().tryRead (std::forward<Receiver> (receive));
    }

    /** Host thread (prepare): hands the stored custom groove, if any, to the engine again. */
    void republishCustomGroove();

    /** State thread: loads a restored project's loop files (absolute paths of existing regular
        files) once the host's first block has told the tempo, without raising "matning". */
    void startFeedRestore (const juce::StringArray& paths);

    /** The feed settings of one block, from "matning", "byte", "overgang" and "variation". */
    FeedParams readFeedParams() const noexcept;

    //==============================================================================
    /** True while loops for the feed are being loaded. Written only by beginFeedLoad and
        endFeedLoad: on the message thread, and on the host's thread that restores a state (a
        restore starts a load and gives up an earlier one); the editor reads it. */
    std::atomic<bool> feedLoading { false };
    /** Feed loads started and not yet published; feedLoading ends when it drops to 0. Changed
        only under feedLoadCountLock, together with feedLoading. */
    std::atomic<int> runningFeedLoads { 0 };
    /** Makes each change of runningFeedLoads and feedLoading one step, so that a load ending on
        one thread never wipes a load starting on another. Never held on the audio thread. */
    juce::CriticalSection feedLoadCountLock;
    /** Audio thread; its loop-set pointer is published by the message thread. */
    FeedPlayer feedPlayer;
    juce::AudioProcessorValueTreeState parameters;
    EffectEngine engine;
    /** Maps the shared ring file and hands it to the engine (prepareToPlay on the host's thread, or
        the connection's own thread while another process holds the ring). Declared after the
        engine so that it goes first: its retry has ended before the engine is destroyed. */
    SharedRingConnection ringConnection { [this] (void* ring) { engine.attachSharedRing (ring); } };
    /** Index of the last applied factory preset, -1 for none; message thread writes. */
    std::atomic<int> currentPreset { -1 };
    /** Message thread only. */
    std::vector<juce::ValueTree> undoHistory;
    /** Guarded by feedLock, never touched by the audio thread. */
    std::vector<std::shared_ptr<glb::LoopSet>> loopSetKeepAlive;
    /** Sets that left loopSetKeepAlive, until no block of the player can hold them; guarded
        by feedLock. */
    RetiredLoopSets retiredLoopSets;
    std::shared_ptr<glb::LoopSet> currentLoopSet;
    juce::StringArray feedFiles;
    juce::CriticalSection feedLock;
    /** Cached at construction, in engineParameterIds order; read by the audio thread. */
    std::vector<std::atomic<float>*> rawParameterValues;
    /** Audio thread only. */
    EngineSettings settings;
    /** Audio thread only: the running beat position when the host gives none. */
    double ownBeatPosition = 0.0;
    /** Guarded by customGrooveLock. */
    GrooveTemplate customGroove {};
    bool hasCustomGroove = false;
    /** Guards customGroove, hasCustomGroove and grooveHandOvers, and orders every hand-over of
        the custom groove to the engine; never taken on the audio thread. */
    juce::CriticalSection customGrooveLock;
    /** Counts the hand-overs of a custom groove to the engine; guarded by customGrooveLock. */
    int grooveHandOvers = 0;
    /** Loop files of a restored project until its loop set is published (the load waits for
        the host's first block, which tells the tempo); guarded by feedLock. */
    juce::StringArray restoredFeedFiles;
    /** Counts restores, the user's feed loads and clearings, so that a restore still waiting
        for its loops gives way to a newer restore, to loops the user chose since or to RENSA.
        Changed only under feedLock, together with restoredFeedFiles. */
    std::atomic<int> restoreGeneration { 0 };
    /** True while a restore's loops are on their way and hold one count of runningFeedLoads;
        guarded by feedLock. */
    bool restorePending = false;
    /** Handed to every feed load when it starts. A newer load, a restore or RENSA sets it,
        cancelling every load started before, and puts a fresh one here for the loads that
        follow (cancelEarlierFeedLoads). Guarded by feedLock; the jobs read the flag. */
    std::shared_ptr<std::atomic<bool>> feedLoadCancel = std::make_shared<std::atomic<bool>> (false);

    /** Message thread: told the paths of chosen loops that a feed load leaves out because a
        line break in the path would split it in the saved state. Set by whoever tells the user
        (the editor, while it is open); empty, the refusal goes untold. */
    std::function<void (const juce::StringArray& refusedPaths)> refusedFeedFiles;

    /** A feed load starts: feedLoading goes up (any thread). */
    void beginFeedLoad() noexcept;
    /** A feed load has arrived or been given up: feedLoading drops with the last one. */
    void endFeedLoad() noexcept;
    /** With feedLock held: a restore whose loops have not arrived is given up, so that its set
        is never published and its paths are never saved. */
    void cancelPendingRestore() noexcept;
    /** With feedLock held: every feed load started so far stops at its next step and is never
        published, queued ones before they open a file; a restore still waiting is given up. */
    void cancelEarlierFeedLoads();
    /** The background thread of the feed loads and the groove job; stopped and joined, never
        killed, in the destructor. */
    JobPool jobPool;
    /** Expired first in the destructor; background jobs hold weak pointers to it. */
    std::shared_ptr<int> aliveToken = std::make_shared<int> (0);

private:
    /** The rate blocks run at: the host's, or the engine's own before the host has named one. */
    double processingRate() const noexcept;
    /** Audio thread: the feed player and the engine over the first n samples of the block, the
        engine's input shaped by the bypass fade over the first `fading` of them. */
    void runEffect (juce::AudioBuffer<float>& buffer, int n, const Transport& transport, int fading) noexcept;
    /** Audio thread: clears the MIDI and says whether the block is for the engine; a block
        with no samples or channels is left alone, one before a usable prepare is cleaned. */
    bool readyToProcess (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;

    /** Host thread: set once prepareToPlay has sized the engine at a usable rate. Until then
        blocks pass through, cleaned. */
    std::atomic<bool> prepared { false };
    /** Sized in prepareToPlay; audio thread only afterwards. */
    BypassDelay bypassDelay;
    /** Set from the host's name (see hostReportsOutputPosition): its position lags the input by
        the reported latency. Written on the host's thread, read by the audio thread. */
    std::atomic<bool> positionLagsInput { false };
    /** Audio thread: the block's transport, as of the audio the block brings. */
    Transport readHostTransport() const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlimboProcessor)
};
