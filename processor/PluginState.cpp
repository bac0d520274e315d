#include "processor/GlimboProcessor.h"
#include "common/SafeXml.h"
#include <cmath>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <vector>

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

// The block that copyXmlToBinary writes: this magic number, the text's byte count, the text
// and a zero byte.
constexpr juce::uint32 stateMagic = 0x21324356;
constexpr int stateHeaderBytes = 8;

// A real state is a few kilobytes; even a full feed of the longest paths, every character
// escaped, stays under 3 MB. Anything larger is not ours and is not parsed.
constexpr int maximumStateBytes = 8 * 1024 * 1024;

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

/** The XML of a saved state block, or null when the block is not one. The text is cleaned
    and its shape checked before JUCE parses it (see SafeXml.h). */
std::unique_ptr<juce::XmlElement> stateXmlFrom (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= stateHeaderBytes || sizeInBytes > maximumStateBytes)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
        return nullptr;

    // A count past the block's end is read as far as the block goes, as JUCE's reader does.
    const auto textBytes = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (textBytes <= 0)
        return nullptr;

    return safexml::parse (bytes + stateHeaderBytes,
                           (size_t) juce::jmin (sizeInBytes - stateHeaderBytes, textBytes));
}

/** The newline-separated paths of the text, split by hand on valid UTF-8: JUCE's tokenizer
    reads a stray byte as a line break of its own and can then copy a token of negative size. */
std::vector<juce::String> splitLines (const juce::String& joined)
{
    const auto* raw = joined.toRawUTF8();
    const auto text = safexml::validUtf8 (raw, std::strlen (raw));

    std::vector<juce::String> lines;
    size_t start = 0;

    while (start <= text.size())
    {
        auto end = text.find ('\n', start);
        if (end == std::string::npos)
            end = text.size();

        lines.push_back (juce::String::fromUTF8 (text.data() + start, (int) (end - start)));
        start = end + 1;
    }

    return lines;
}

/** The saved loop paths the feed may open: absolute paths of existing regular files with an
    audio extension, in their order, at most as many as a feed holds. */
juce::StringArray usableFeedPaths (const juce::String& joinedPaths)
{
    juce::StringArray paths;

    for (const auto& path : splitLines (joinedPaths))
    {
        if (paths.size() >= maxFeedFiles)
            break;

        if (path.isNotEmpty() && juce::File::isAbsolutePath (path)
            && juce::File (path).hasFileExtension (feedFileExtensions)
            && isRegularFile (path))
            paths.add (path);
    }

    return paths;
}

/** A parameter value as JUCE writes it: a whole finite number and nothing else. */
std::optional<double> finiteNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    auto position = trimmed.getCharPointer();
    const auto value = juce::CharacterFunctions::readDoubleValue (position);
    if (! position.isEmpty() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

bool isSwitch (juce::RangedAudioParameter* parameter)
{
    return dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr;
}

/** A switch's value is 0 or 1, decided as the switch itself decides (at or above a half is on);
    any other value is passed on as it is. */
double switchValue (juce::AudioProcessorValueTreeState& parameters, const juce::String& id, double value)
{
    if (! isSwitch (parameters.getParameter (id)))
        return value;

    return value >= 0.5 ? 1.0 : 0.0;
}

/** A switch that was handed an in-between value keeps reporting it even though it acts as 0 or
    1; hosts compare the reported value after a restore, so it is made exact. */
void makeSwitchesExact (juce::AudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        if (auto* toggle = dynamic_cast<juce::AudioParameterBool*> (parameter))
        {
            const auto exact = toggle->get() ? 1.0f : 0.0f;
            if (parameter->getValue() != exact)
                toggle->setValueNotifyingHost (exact);
        }
    }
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

        const auto value = finiteNumber (child->getStringAttribute (parameterValueKey.toString()));
        if (! value.has_value())
            continue;

        seen.add (id);
        juce::ValueTree parameter (parameterType);
        parameter.setProperty (parameterIdKey, id, nullptr);
        parameter.setProperty (parameterValueKey, switchValue (parameters, id, *value), nullptr);
        tree.appendChild (parameter, nullptr);
    }

    return tree;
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
    const auto xml = stateXmlFrom (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (stateType.toString()))
        return;

    parameters.replaceState (parameterTreeFrom (*xml, parameters));
    makeSwitchesExact (*this);
    currentPreset.exchange (decodePresetIndex (*xml));

    if (const auto groove = decodeGroove (xml->getStringAttribute (customGrooveKey.toString())))
    {
        const juce::ScopedLock lock (customGrooveLock);
        customGroove = *groove;
        hasCustomGroove = true;
        engine.publishCustomGroove (customGroove);
        ++grooveHandOvers;
    }

    startFeedRestore (usableFeedPaths (xml->getStringAttribute (feedFilesKey.toString())));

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
