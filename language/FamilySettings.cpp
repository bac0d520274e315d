#include "language/Language.h"

namespace sprak
{
namespace
{
constexpr int familySaveDelayMs = 3000;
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

juce::PropertiesFile familySettingsFile()
{
    return juce::PropertiesFile (familySettingsLocation(), makeSettingsOptions());
}
} // namespace sprak
