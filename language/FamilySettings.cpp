#include "language/Language.h"
#include "common/SafeXml.h"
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

// The family's settings hold a few keys per product, a few kilobytes at most. A larger file is
// not read: parsing one of hundreds of thousands of keys takes many seconds.
constexpr off_t maximumSettingsBytes = 256 * 1024;

enum class FileCondition
{
    absent,     // nothing to read; writing creates it
    readable,   // a settings file: it may be read and rewritten with its other keys
    unreadable  // anything else: left exactly as it is
};

/** Looks at the settings file without ever blocking: the open does not wait for a writer (a
    FIFO in its place), and only a regular file of bounded size is read and parsed. */
FileCondition conditionOf (const juce::File& file)
{
    const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return errno == ENOENT ? FileCondition::absent : FileCondition::unreadable;

    std::vector<char> bytes;
    auto condition = FileCondition::unreadable;
    struct stat info;

    if (::fstat (descriptor, &info) == 0 && S_ISREG (info.st_mode) && info.st_size <= maximumSettingsBytes)
    {
        bytes.resize ((size_t) info.st_size);
        size_t filled = 0;

        while (filled < bytes.size())
        {
            const auto got = ::read (descriptor, bytes.data() + filled, bytes.size() - filled);
            if (got <= 0)
                break;
            filled += (size_t) got;
        }

        bytes.resize (filled);

        // An empty file holds nothing to keep.
        if (bytes.empty())
            condition = FileCondition::absent;
        else if (const auto xml = safexml::parse (bytes.data(), bytes.size()))
            condition = xml->hasTagName (settingsRootTag) ? FileCondition::readable : FileCondition::unreadable;
    }

    ::close (descriptor);
    return condition;
}

/** A choice that could not be written, kept for the rest of the process. */
juce::String& unwrittenChoice()
{
    static juce::String choice;
    return choice;
}
} // namespace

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

juce::PropertiesFile familySettingsFile()
{
    const auto location = familySettingsLocation();

    // Bound to no file, the set reads as empty and every save fails, so a damaged file, one
    // of another kind or a FIFO in its place is never rewritten and never opened by JUCE.
    if (conditionOf (location) == FileCondition::unreadable)
        return juce::PropertiesFile (juce::File(), makeSettingsOptions());

    return juce::PropertiesFile (location, makeSettingsOptions());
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
