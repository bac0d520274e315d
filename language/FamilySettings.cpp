#include "language/Language.h"
#include "common/OutsideXml.h"
#include "language/PropertiesXmlWriter.h"
#include "files/AtomicFileWriter.h"
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sprak
{
namespace
{
constexpr int familySaveDelayMs = 3000;
constexpr const char* languageKey = "sprak";
constexpr const char* settingsRootTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";

// The family's settings hold a few keys per product, a few kilobytes at most. A larger file is
// not read: it is not one of ours.
constexpr off_t maximumSettingsBytes = 256 * 1024;

juce::String stringOf (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

void appendEscaped (std::string& out, const std::string& text, bool inAttribute)
{
    for (const auto c : text)
    {
        switch (c)
        {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += inAttribute ? "&quot;" : "\""; break;
            case '\n': out += inAttribute ? "&#10;" : "\n"; break;
            case '\r': out += inAttribute ? "&#13;" : "\r"; break;
            case '\t': out += inAttribute ? "&#9;" : "\t"; break;
            default: out += c; break;
        }
    }
}

/** A node as one line of XML, as JUCE's properties file reports an element value. Written
    here: JUCE's one-line writer passes a null line break to strlen for an element with
    children that follows text. */
void appendSingleLine (std::string& out, const outsidexml::Node& node)
{
    if (node.isText())
        return appendEscaped (out, node.text, false);

    out += '<';
    out += node.name;

    for (const auto& [name, value] : node.attributes)
    {
        out += ' ';
        out += name;
        out += "=\"";
        appendEscaped (out, value, true);
        out += '"';
    }

    if (node.children.empty())
    {
        out += "/>";
        return;
    }

    out += '>';
    for (const auto& child : node.children)
        appendSingleLine (out, child);

    out += "</";
    out += node.name;
    out += '>';
}

/** The uid's class of the file's permission bits grants writing. Checked on the bits rather
    than with access(), which lets root write anything: a file the user made read-only stays so. */
bool grantsUsWriting (const struct stat& info) noexcept
{
    if (info.st_uid == ::geteuid())
        return (info.st_mode & S_IWUSR) != 0;

    if (info.st_gid == ::getegid())
        return (info.st_mode & S_IWGRP) != 0;

    return (info.st_mode & S_IWOTH) != 0;
}

/** The whole file, read without ever blocking: the open does not wait for a writer (a FIFO in
    its place), and only a regular file of bounded size is read. */
struct FileContent
{
    enum class Kind
    {
        absent,     // nothing to read; writing creates it
        regular,    // a regular file of bounded size, read into bytes
        unreadable  // anything else: left exactly as it is
    };

    Kind kind = Kind::unreadable;
    bool writable = false;
    std::vector<char> bytes;
};

FileContent readWithoutBlocking (const juce::File& file)
{
    FileContent content;
    const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (descriptor < 0)
    {
        if (errno == ENOENT)
        {
            content.kind = FileContent::Kind::absent;
            content.writable = true;
        }

        return content;
    }

    struct stat info;

    if (::fstat (descriptor, &info) == 0 && S_ISREG (info.st_mode) && info.st_size <= maximumSettingsBytes)
    {
        content.bytes.resize ((size_t) info.st_size);
        size_t filled = 0;

        while (filled < content.bytes.size())
        {
            const auto got = ::read (descriptor, content.bytes.data() + filled, content.bytes.size() - filled);
            if (got <= 0)
                break;
            filled += (size_t) got;
        }

        content.bytes.resize (filled);
        content.kind = FileContent::Kind::regular;
        content.writable = grantsUsWriting (info);
    }

    ::close (descriptor);
    return content;
}

/** A choice that could not be written, kept for the rest of the process. */
juce::String& unwrittenChoice()
{
    static juce::String choice;
    return choice;
}
} // namespace

FamilySettings::FamilySettings (const juce::File& location)
{
    auto content = readWithoutBlocking (location);

    switch (content.kind)
    {
        case FileContent::Kind::absent:
            break;

        case FileContent::Kind::unreadable:
            return;

        case FileContent::Kind::regular:
            // An empty file holds nothing to keep.
            if (! content.bytes.empty() && ! readEntries (content.bytes.data(), content.bytes.size()))
                return;
            break;
    }

    if (content.writable)
        file = location;
}

FamilySettings::~FamilySettings()
{
    saveIfNeeded();
}

bool FamilySettings::readEntries (const char* bytes, size_t size)
{
    const auto document = outsidexml::parse (bytes, size);
    if (! document.has_value() || document->name != settingsRootTag)
        return false;

    entries.reserve (document->children.size());
    indexOf.reserve (document->children.size());

    for (const auto& child : document->children)
    {
        if (child.name != valueTag)
            continue;

        const auto* name = child.attribute (nameAttribute);
        if (name == nullptr || name->empty())
            continue;

        Entry entry;
        entry.name = *name;

        // A product may store an element as a value; it reads as the element's one-line text and
        // is written back as the element it was.
        if (! child.children.empty())
        {
            const auto& first = child.children.front();
            appendSingleLine (entry.value, first);

            if (! first.isText())
                entry.element = first;
        }
        else if (const auto* value = child.attribute (valueAttribute))
        {
            entry.value = *value;
        }

        set (std::move (entry));
    }

    return true;
}

/** A key read twice keeps its first place and takes its last value, as JUCE's reader does. */
void FamilySettings::set (Entry entry)
{
    if (const auto known = indexOf.find (entry.name); known != indexOf.end())
    {
        entries[known->second] = std::move (entry);
        return;
    }

    indexOf.emplace (entry.name, entries.size());
    entries.push_back (std::move (entry));
}

const FamilySettings::Entry* FamilySettings::find (const std::string& name) const
{
    const auto known = indexOf.find (name);
    return known != indexOf.end() ? &entries[known->second] : nullptr;
}

juce::String FamilySettings::getValue (const juce::String& key, const juce::String& defaultValue) const
{
    if (const auto* entry = find (key.toStdString()))
        return stringOf (entry->value);

    return defaultValue;
}

void FamilySettings::setValue (const juce::String& key, const juce::String& value)
{
    if (key.isEmpty())
        return;

    auto name = key.toStdString();
    auto text = value.toStdString();

    if (const auto* entry = find (name); entry != nullptr && entry->value == text)
        return;

    set ({ std::move (name), std::move (text), std::nullopt });
    needsWriting = true;
}

bool FamilySettings::saveIfNeeded()
{
    if (! needsWriting)
        return true;

    if (file == juce::File() || ! file.getParentDirectory().createDirectory())
        return false;

    // JUCE's own form of a properties file, written beside the old one and renamed over it.
    PropertiesXmlWriter writer;

    for (const auto& entry : entries)
    {
        if (entry.element.has_value())
            writer.addElementValue (entry.name, *entry.element);
        else
            writer.addValue (entry.name, entry.value);
    }

    const auto text = writer.finish();

    // A compact file near the size this program reads can grow in JUCE's layout; written out, it
    // would no longer be read, and every choice in it would be lost to the next start.
    if (text.size() > (size_t) maximumSettingsBytes)
        return false;

    if (! glb::replaceFileContents (file, text.data(), text.size()))
        return false;

    needsWriting = false;
    return true;
}

juce::PropertiesFile::Options makeSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "ORBENPLAN";
    options.filenameSuffix = ".settings";
    options.folderName = "Trolvik";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = familySaveDelayMs;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::File familySettingsLocation()
{
    // JUCE would put a Linux properties file straight into the home folder; the family file
    // belongs with the other application data.
    const auto options = makeSettingsOptions();
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (options.folderName)
        .getChildFile (options.applicationName + options.filenameSuffix);
}

FamilySettings familySettingsFile()
{
    return FamilySettings (familySettingsLocation());
}

juce::String storedLanguageChoice()
{
    if (unwrittenChoice().isNotEmpty())
        return unwrittenChoice();

    return familySettingsFile().getValue (languageKey, {});
}

bool storeLanguageChoice (bool english)
{
    const juce::String choice (english ? "en" : "sv");

    auto settings = familySettingsFile();
    settings.setValue (languageKey, choice);
    const auto written = settings.saveIfNeeded();

    unwrittenChoice() = written ? juce::String() : choice;
    return written;
}
} // namespace sprak
