#include "processor/GlimboProcessor.h"
#include "common/FiniteNumber.h"
#include "common/OutsideXml.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>

// The saved state: JUCE's XML block with the root "GLIMBO", the root attributes "preset",
// "matningsfiler" and (while a custom groove exists) "egen", and one "PARAM" child per parameter.
// The reader treats every byte as untrusted: a project file may be damaged or hand-edited, so
// the block is read once by the outside-XML reader and never handed to JUCE's XML parser.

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

/** The text of an attribute as a juce::String; an absent attribute reads as empty. */
juce::String attributeText (const outsidexml::Node& element, const juce::Identifier& name)
{
    const auto* value = element.attribute (name.toString().toRawUTF8());
    return value != nullptr ? juce::String::fromUTF8 (value->data(), (int) value->size()) : juce::String();
}

int decodePresetIndex (const outsidexml::Node& root)
{
    if (root.attribute (presetKey.toString().toRawUTF8()) == nullptr)
        return noPreset;

    const auto text = attributeText (root, presetKey).trim();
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

/** The document of a saved state block, with the nodes keep keeps, or nothing when the block
    is not one. */
std::optional<outsidexml::Node> stateDocumentFrom (const void* data, int sizeInBytes, const outsidexml::KeepNode& keep)
{
    if (data == nullptr || sizeInBytes <= stateHeaderBytes || sizeInBytes > maximumStateBytes)
        return std::nullopt;

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
        return std::nullopt;

    // A count past the block's end is read as far as the block goes, as JUCE's reader does.
    const auto textBytes = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (textBytes <= 0)
        return std::nullopt;

    // A stray byte is dropped rather than losing the whole project over it, as JUCE's reader
    // let it pass. JUCE's writer turns a character XML cannot carry (one in a loop's name, say)
    // into a reference the parser refuses together with the whole document; that character
    // becomes U+FFFD instead, and only the name it was in is lost. The parser sees only the
    // cleaned text.
    auto text = outsidexml::validUtf8 (bytes + stateHeaderBytes,
                                       (size_t) juce::jmin (sizeInBytes - stateHeaderBytes, textBytes));
    outsidexml::replaceUnusableCharacterReferences (text);

    return outsidexml::parse (text.data(), text.size(), outsidexml::maximumNesting, keep);
}

bool isUsableFeedPath (const juce::String& path)
{
    return path.isNotEmpty() && juce::File::isAbsolutePath (path)
        && juce::File (path).hasFileExtension (feedFileExtensions)
        && isRegularFile (path);
}

/** The saved loop paths the feed may open, in their order: the absolute paths of existing
    regular files with an audio extension among the text's first lines, as many lines as a feed
    holds loops. The writer never writes more; the lines after them are never looked at, so a
    damaged list costs the host's thread no more than a full feed. */
juce::StringArray usableFeedPaths (const std::string* joinedPaths)
{
    juce::StringArray paths;
    if (joinedPaths == nullptr)
        return paths;

    // The parser hands on well-formed UTF-8 only.
    const auto& text = *joinedPaths;
    size_t start = 0;

    for (int line = 0; line < maxFeedFiles && start <= text.size(); ++line)
    {
        const auto end = std::min (text.find ('\n', start), text.size());
        const auto path = juce::String::fromUTF8 (text.data() + start, (int) (end - start));
        start = end + 1;

        if (isUsableFeedPath (path))
            paths.add (path);
    }

    return paths;
}

/** A switch's value is 0 or 1, decided as the switch itself decides (at or above a half is on);
    any other value is passed on as it is. */
double switchValue (juce::RangedAudioParameter& parameter, double value)
{
    if (dynamic_cast<juce::AudioParameterBool*> (&parameter) == nullptr)
        return value;

    return value >= 0.5 ? 1.0 : 0.0;
}

/** The value as the parameter will hold it: within its range, on its steps, as a float. The
    tree is given exactly that, so what a later save writes does not depend on whether the
    parameter happened to hold that value already (the parameter writes its own value back into
    the tree only when it changes). */
double legalValue (juce::RangedAudioParameter& parameter, double value)
{
    const auto& range = parameter.getNormalisableRange();
    return (double) range.snapToLegalValue (juce::jlimit (range.start, range.end, (float) value));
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

/** The parameters by their IDs as a block spells them, so that each of however many children
    a block holds costs one lookup and no conversion. */
using ParametersById = std::map<std::string, juce::RangedAudioParameter*>;

ParametersById parametersById (juce::AudioProcessorValueTreeState& parameters)
{
    ParametersById known;
    for (const auto& current : parameters.state)
    {
        const auto id = current.getProperty (parameterIdKey).toString();
        if (auto* parameter = parameters.getParameter (id))
            known.emplace (id.toStdString(), parameter);
    }
    return known;
}

/** A "PARAM" child that names a parameter and has a value text. */
struct ParameterChild
{
    const std::string* id;
    juce::RangedAudioParameter* parameter;
    const std::string* valueText;
};

std::optional<ParameterChild> parameterChild (const outsidexml::Node& child, const ParametersById& known)
{
    static const auto elementName = parameterType.toString().toStdString();
    static const auto idName = parameterIdKey.toString().toStdString();
    static const auto valueName = parameterValueKey.toString().toStdString();

    if (child.name != elementName)
        return std::nullopt;

    const auto* id = child.attribute (idName);
    const auto* valueText = child.attribute (valueName);
    if (id == nullptr || valueText == nullptr)
        return std::nullopt;

    const auto parameter = known.find (*id);
    if (parameter == known.end())
        return std::nullopt;

    return ParameterChild { id, parameter->second, valueText };
}

/** The ID of the parameter a "PARAM" child names and the value it gives it, as the parameter
    will hold it; nothing when the child names no parameter or gives it no finite number. */
std::optional<std::pair<std::string, double>> savedValue (const outsidexml::Node& child, const ParametersById& known)
{
    const auto named = parameterChild (child, known);
    if (! named.has_value())
        return std::nullopt;

    const auto value = finiteNumber (*named->valueText);
    if (! value.has_value())
        return std::nullopt;

    auto& parameter = *named->parameter;
    return std::pair (*named->id, legalValue (parameter, switchValue (parameter, *value)));
}

/** Which nodes of a block the reader builds: the root and, of its children, only the first
    "PARAM" to give each parameter a value. The rest is parsed but never built, so a block that
    repeats a parameter or holds anything else costs no more than its parse. */
outsidexml::KeepNode stateNodes (const ParametersById& known)
{
    return [&known, taken = std::set<std::string>()] (int depth, const outsidexml::Node& node) mutable
    {
        if (depth != 1)
            return depth == 0;

        const auto named = parameterChild (node, known);
        return named.has_value() && taken.count (*named->id) == 0
            && finiteNumber (*named->valueText).has_value() && taken.insert (*named->id).second;
    };
}

/** The saved parameter values as a fresh tree with one "PARAM" child per parameter, each with
    its value, in the order of the current tree. A parameter the block names with a finite
    number gets that value (the first of duplicates winning); one the block misses or names
    with anything else gets its default, so a restore gives the same sound whatever was loaded
    before, and the next save writes every parameter with a value. Root attributes and anything
    else in the block are left behind, so a later save writes only what is true. */
juce::ValueTree parameterTreeFrom (const outsidexml::Node& root, const ParametersById& known,
                                   juce::AudioProcessorValueTreeState& parameters)
{
    std::map<std::string, double> saved;
    for (const auto& child : root.children)
        if (auto value = savedValue (child, known))
            saved.emplace (std::move (*value));

    juce::ValueTree tree (stateType);

    for (const auto& current : parameters.state)
    {
        const auto id = current.getProperty (parameterIdKey).toString();
        auto* parameter = parameters.getParameter (id);
        if (parameter == nullptr)
            continue;

        const auto found = saved.find (id.toStdString());
        const auto value = found != saved.end() ? found->second
                                                : (double) parameter->convertFrom0to1 (parameter->getDefaultValue());

        juce::ValueTree child (parameterType);
        child.setProperty (parameterIdKey, id, nullptr);
        child.setProperty (parameterValueKey, value, nullptr);
        tree.appendChild (child, nullptr);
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
    const auto known = parametersById (parameters);
    const auto document = stateDocumentFrom (data, sizeInBytes, stateNodes (known));
    if (! document.has_value() || document->name != stateType.toString().toRawUTF8())
        return;

    parameters.replaceState (parameterTreeFrom (*document, known, parameters));
    makeSwitchesExact (*this);
    currentPreset.exchange (decodePresetIndex (*document));

    if (const auto groove = decodeGroove (attributeText (*document, customGrooveKey)))
    {
        const juce::ScopedLock lock (customGrooveLock);
        customGroove = *groove;
        hasCustomGroove = true;
        engine.publishCustomGroove (customGroove);
        ++grooveHandOvers;
    }

    startFeedRestore (usableFeedPaths (document->attribute (feedFilesKey.toString().toRawUTF8())));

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
