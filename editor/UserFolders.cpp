#include "editor/UserFolders.h"
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace opl
{
namespace
{
const char* const musicKey = "XDG_MUSIC_DIR";

/** An existing folder named by an absolute path, else an empty File. */
juce::File existingFolder (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return {};

    const juce::File folder (path);
    return folder.isDirectory() ? folder : juce::File();
}

juce::String environmentValue (const char* name)
{
    const auto* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}

juce::File configFolder (const juce::File& home)
{
    const auto configured = environmentValue ("XDG_CONFIG_HOME");

    if (juce::File::isAbsolutePath (configured))
        return juce::File (configured);

    return home == juce::File() ? juce::File() : home.getChildFile (".config");
}
} // namespace

juce::File userHomeFolder()
{
    if (auto home = existingFolder (environmentValue ("HOME")); home != juce::File())
        return home;

    if (const auto* account = getpwuid (getuid()); account != nullptr && account->pw_dir != nullptr)
        return existingFolder (juce::String::fromUTF8 (account->pw_dir));

    return {};
}

juce::File xdgFolderFromUserDirs (const juce::String& userDirsText, const juce::String& key,
                                  const juce::File& home)
{
    juce::StringArray lines;
    lines.addLines (userDirsText);

    for (const auto& rawLine : lines)
    {
        const auto line = rawLine.trim();

        if (! line.startsWith (key + "="))
            continue;

        auto path = line.fromFirstOccurrenceOf ("=", false, false).trim().unquoted();

        if (path.startsWith ("$HOME"))
        {
            if (home == juce::File())
                return {};

            path = home.getFullPathName() + path.substring (5);
        }

        return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    }

    return {};
}

juce::File userMusicFolder()
{
    const auto home = userHomeFolder();

    if (auto fromEnvironment = existingFolder (environmentValue (musicKey)); fromEnvironment != juce::File())
        return fromEnvironment;

    if (const auto config = configFolder (home); config != juce::File())
    {
        const auto userDirs = config.getChildFile ("user-dirs.dirs");

        if (userDirs.existsAsFile())
        {
            const auto named = xdgFolderFromUserDirs (userDirs.loadFileAsString(), musicKey, home);

            if (named.isDirectory())
                return named;
        }
    }

    if (home != juce::File() && home.getChildFile ("Music").isDirectory())
        return home.getChildFile ("Music");

    return home;
}
} // namespace opl
