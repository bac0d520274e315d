#include "processor/GlimboProcessor.h"
#include "engine/LoopAnalysis.h"
#include <new>
#include <cmath>
#include <cstring>
#include <optional>
#include <sys/stat.h>

// The saved state: JUCE's XML block with the root "GLIMBO", the root attributes "preset",
// "matningsfiler" and (while a custom groove exists) "egen", and one "PARAM" child per parameter.
// The reader treats every byte as untrusted: a project file may be damaged or hand-edited.

namespace
{
const juce::Identifier stateType ("GLIMBO");
const juce::Identifier presetKey ("preset");
const juce::Identifier feedFilesKey ("matningsfiler");
const juce::Identifier customGrooveKey ("egen");
const juce::Identifier parameterType ("PARAM");
const juce::Identifier parameterIdKey ("id");
const juce::Identifier parameterValueKey ("value");

constexpr int noPreset = -1;
constexpr int factoryPresetCount = 48;
constexpr int maxFeedFiles = 128;

// The newest published loop sets stay alive, so a set the audio thread may still be playing is
// never freed under it.
constexpr size_t keptLoopSets = 4;

// How often a restore that waits for the host's first block looks again.
constexpr int firstBlockPollMs = 20;

constexpr auto grooveBytes = (int) sizeof (GrooveTemplate);

// The text form of a memory block: its byte count, a full stop, then six bits per character.
const juce::String grooveTextPrefix = juce::String (grooveBytes) + ".";
constexpr int grooveTextCharacters = (grooveBytes * 8 + 5) / 6;
constexpr const char* base64Alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

// Audio files the feed can play.
constexpr const char* feedFileExtensions = "wav;aif;aiff;flac;mp3;ogg";

juce::String encodeGroove (const GrooveTemplate& groove)
{
    return juce::MemoryBlock (&groove, sizeof (groove)).toBase64Encoding();
}

bool isEncodedGroove (const juce::String& text)
{
    // JUCE's decoder allocates whatever size the text before the dot names, so the shape is
    // checked first: exactly one template's byte count and exactly its characters.
    if (! text.startsWith (grooveTextPrefix)
        || text.length() != grooveTextPrefix.length() + grooveTextCharacters)
        return false;

    return text.substring (grooveTextPrefix.length()).containsOnly (base64Alphabet);
}

bool isPlausibleGroove (const GrooveTemplate& groove)
{
    // Offsets are sixteenths and reach the engine's delay arithmetic; levels and chances are
    // fractions. Anything else is damage, not a groove.
    for (int k = 0; k < 16; ++k)
    {
        if (! std::isfinite (groove.offset[k]) || std::abs (groove.offset[k]) > 1.0f)
            return false;
        if (! (groove.velocity[k] >= 0.0f && groove.velocity[k] <= 1.0f))
            return false;
        if (! (groove.probability[k] >= 0.0f && groove.probability[k] <= 1.0f))
            return false;
    }
    return true;
}

std::optional<GrooveTemplate> decodeGroove (const juce::String& text)
{
    if (! isEncodedGroove (text))
        return std::nullopt;

    juce::MemoryBlock bytes;
    if (! bytes.fromBase64Encoding (text) || bytes.getSize() != (size_t) grooveBytes)
        return std::nullopt;

    GrooveTemplate groove;
    std::memcpy (&groove, bytes.getData(), sizeof (groove));

    if (! isPlausibleGroove (groove))
        return std::nullopt;
    return groove;
}

int decodePresetIndex (const juce::XmlElement& root)
{
    if (! root.hasAttribute (presetKey.toString()))
        return noPreset;

    const auto text = root.getStringAttribute (presetKey.toString()).trim();
    const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;
    if (digits.isEmpty() || digits.length() > 3 || ! digits.containsOnly ("0123456789"))
        return noPreset;

    const auto index = text.getIntValue();
    return juce::isPositiveAndBelow (index, factoryPresetCount) ? index : noPreset;
}

bool isRegularFile (const juce::String& path)
{
    // Only a plain stat: opening a FIFO or a device to look at it could block for good.
    struct stat info;
    return ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

juce::Array<juce::File> usableFeedFiles (const juce::String& joinedPaths)
{
    juce::Array<juce::File> files;

    for (const auto& path : juce::StringArray::fromTokens (joinedPaths, "\n", ""))
    {
        if (files.size() >= maxFeedFiles)
            break;

        if (! juce::File::isAbsolutePath (path))
            continue;

        const juce::File file (path);
        if (file.hasFileExtension (feedFileExtensions) && isRegularFile (path))
            files.add (file);
    }

    return files;
}

bool isFiniteNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789+-.eE"))
        return false;
    return std::isfinite (trimmed.getDoubleValue());
}

/** The saved parameter values as a fresh tree: one "PARAM" child per known parameter whose
    value is a finite number, the first of duplicates winning. Root attributes and anything
    else in the block are left behind, so a later save writes only what is true. Parameters
    missing here keep their current values. */
juce::ValueTree parameterTreeFrom (const juce::XmlElement& root,
                                   juce::AudioProcessorValueTreeState& parameters)
{
    juce::ValueTree tree (stateType);
    juce::StringArray seen;

    for (const auto* child : root.getChildWithTagNameIterator (parameterType.toString()))
    {
        const auto id = child->getStringAttribute (parameterIdKey.toString());
        if (parameters.getParameter (id) == nullptr || seen.contains (id))
            continue;

        const auto value = child->getStringAttribute (parameterValueKey.toString());
        if (! isFiniteNumber (value))
            continue;

        seen.add (id);
        juce::ValueTree parameter (parameterType);
        parameter.setProperty (parameterIdKey, id, nullptr);
        parameter.setProperty (parameterValueKey, value.trim().getDoubleValue(), nullptr);
        tree.appendChild (parameter, nullptr);
    }

    return tree;
}

/** The engine publishes a snapshot after every block it processes; until the first one, the
    tempo it reports is only the start-up value. */
bool blockHasRun (const GlimboProcessor& processor)
{
    return processor.engine.viewSequence.load() != 0;
}

double currentTempo (const GlimboProcessor& processor)
{
    return processor.engine.history.tempo.load();
}

/** Carries a restored project's loop set to the message thread. It is published like a set
    the user loads, except that "matning" is left alone: the saved value stands. A newer
    restore makes it stale. */
struct RestoredLoopSetPublisher
{
    GlimboProcessor* processor;
    std::weak_ptr<int> alive;
    int generation;
    std::shared_ptr<glb::LoopSet> set;
    juce::StringArray paths;

    void operator()() const
    {
        if (alive.expired() || processor->restoreGeneration.load() != generation)
            return;

        auto& p = *processor;
        {
            const juce::ScopedLock lock (p.feedLock);
            p.restoredFeedFiles.clear();
            p.loopSetKeepAlive.push_back (set);
            if (p.loopSetKeepAlive.size() > keptLoopSets)
                p.loopSetKeepAlive.erase (p.loopSetKeepAlive.begin());
            p.currentLoopSet = set;
            p.feedFiles = paths;
        }

        // The set is owned above before the audio thread can see its address.
        p.feedPlayer.set.exchange (set->loops.empty() ? nullptr : set.get());
        p.feedPlayer.requestReset();
    }
};

bool stopRequested (const std::weak_ptr<int>& alive)
{
    if (alive.expired())
        return true;
    if (auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob())
        return job->shouldExit();
    return false;
}

/** The pool-thread job that loads a restored project's loop files, one after the other. */
struct RestoredFeedTask
{
    GlimboProcessor* processor;
    std::weak_ptr<int> alive;
    int generation;
    juce::Array<juce::File> files;
    double tempo;

    void operator()() const
    {
        auto set = std::make_shared<glb::LoopSet>();
        juce::StringArray paths;

        for (const auto& file : files)
        {
            if (stopRequested (alive))
                return;

            std::shared_ptr<glb::Loop> loop;
            try
            {
                loop = loadLoop (file, tempo);
            }
            catch (const std::bad_alloc&)
            {
                loop = nullptr;
            }

            if (loop != nullptr && ! loop->left.empty() && loop->left.size() == loop->right.size())
            {
                set->loops.push_back (std::move (loop));
                paths.add (file.getFullPathName());
            }
        }

        if (stopRequested (alive))
            return;

        juce::MessageManager::callAsync (RestoredLoopSetPublisher { processor, alive, generation, std::move (set), std::move (paths) });
    }
};

void startFeedRestore (GlimboProcessor& processor, int generation, const juce::Array<juce::File>& files, double tempo)
{
    processor.jobPool.addJob (RestoredFeedTask { &processor, processor.aliveToken, generation, files, tempo });
}

/** Message thread: waits for the host's first block, then loads the loops of a restored
    project against the tempo that block reported. Gives way to a newer restore. */
void startRestoredFeedWhenTempoKnown (GlimboProcessor* processor, std::weak_ptr<int> alive, int generation)
{
    if (alive.expired() || processor->restoreGeneration.load() != generation)
        return;

    if (! blockHasRun (*processor))
    {
        juce::Timer::callAfterDelay (firstBlockPollMs, [processor, alive, generation]
        {
            startRestoredFeedWhenTempoKnown (processor, alive, generation);
        });
        return;
    }

    juce::Array<juce::File> files;
    {
        const juce::ScopedLock lock (processor->feedLock);
        for (const auto& path : processor->restoredFeedFiles)
            files.add (juce::File (path));
    }

    if (! files.isEmpty())
        startFeedRestore (*processor, generation, files, currentTempo (*processor));
}
} // namespace

void GlimboProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();

    state.setProperty (presetKey, currentPreset.load(), nullptr);

    {
        const juce::ScopedLock lock (feedLock);
        // A restored project whose loops are not in place yet saves the loops it will load.
        const auto& files = restoredFeedFiles.isEmpty() ? feedFiles : restoredFeedFiles;
        state.setProperty (feedFilesKey, files.joinIntoString ("\n"), nullptr);
    }

    {
        const juce::ScopedLock lock (customGrooveLock);
        if (hasCustomGroove)
            state.setProperty (customGrooveKey, encodeGroove (customGroove), nullptr);
    }

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void GlimboProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (stateType.toString()))
        return;

    parameters.replaceState (parameterTreeFrom (*xml, parameters));
    currentPreset.exchange (decodePresetIndex (*xml));

    if (const auto groove = decodeGroove (xml->getStringAttribute (customGrooveKey.toString())))
    {
        const juce::ScopedLock lock (customGrooveLock);
        customGroove = *groove;
        hasCustomGroove = true;
        engine.publishCustomGroove (customGroove);
        ++grooveHandOvers;
    }

    const auto generation = ++restoreGeneration;
    const auto files = usableFeedFiles (xml->getStringAttribute (feedFilesKey.toString()));
    {
        const juce::ScopedLock lock (feedLock);
        restoredFeedFiles.clear();
        for (const auto& file : files)
            restoredFeedFiles.add (file.getFullPathName());
    }

    // The loops' bar counts are guessed against the host's tempo, so they are loaded once a
    // block has told it; the restore never raises "matning" (the saved value stands).
    if (! files.isEmpty())
    {
        std::weak_ptr<int> alive = aliveToken;
        juce::MessageManager::callAsync ([this, alive, generation]
        {
            startRestoredFeedWhenTempoKnown (this, alive, generation);
        });
    }

    // A restored project starts without undo steps: ÅNGRA must not step back into the
    // previous project.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        undoHistory.clear();
    }
    else
    {
        std::weak_ptr<int> alive = aliveToken;
        juce::MessageManager::callAsync ([this, alive]
        {
            if (! alive.expired())
                undoHistory.clear();
        });
    }
}
