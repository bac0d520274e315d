#include "editor/UserFolders.h"
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace opl
{
namespace
{
const char* const musicKey = "XDG_MUSIC_DIR";

// A few hundred bytes in practice; anything much larger is not a user-dirs file.
constexpr size_t largestUserDirsBytes = 64 * 1024;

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

/** The text of user-dirs.dirs, or nothing unless it is a regular file of at most 64 KB. It is read
    on the message thread, so nothing may make that wait: the open neither waits for a writer (a
    FIFO in its place) nor follows a link (to /dev/zero, say), and the type and size are checked
    on the opened descriptor. */
std::optional<juce::String> readUserDirs (const juce::File& file)
{
    const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);

    if (descriptor < 0)
        return {};

    std::optional<juce::String> text;
    struct stat info;

    if (::fstat (descriptor, &info) == 0 && S_ISREG (info.st_mode) && info.st_size <= (off_t) largestUserDirsBytes)
    {
        // One byte more than allowed: a file that grew since fstat is refused too.
        std::vector<char> bytes (largestUserDirsBytes + 1);
        size_t filled = 0;

        while (filled < bytes.size())
        {
            const auto got = ::read (descriptor, bytes.data() + filled, bytes.size() - filled);

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
                break;

            filled += (size_t) got;
        }

        if (filled <= largestUserDirsBytes)
            text = juce::String::fromUTF8 (bytes.data(), (int) filled);
    }

    ::close (descriptor);
    return text;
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
        if (const auto userDirs = readUserDirs (config.getChildFile ("user-dirs.dirs")))
        {
            const auto named = xdgFolderFromUserDirs (*userDirs, musicKey, home);

            if (named.isDirectory())
                return named;
        }
    }

    if (home != juce::File() && home.getChildFile ("Music").isDirectory())
        return home.getChildFile ("Music");

    return home;
}
} // namespace opl
