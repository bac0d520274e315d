#pragma once

#include <juce_core/juce_core.h>

namespace opl
{
/** The user's home folder: HOME, else the account's home from the password database. An empty
    File when neither names an existing folder by an absolute path. Any thread. */
juce::File userHomeFolder();

/** The user's Music folder, as the desktop's XDG user folders name it: the XDG_MUSIC_DIR
    environment variable, else its line in user-dirs.dirs (in XDG_CONFIG_HOME, else ~/.config;
    read only when it is a regular file, not a link, of at most 64 KB), else ~/Music; each only
    when it is an existing folder given by an absolute path. Without one
    of these the home folder stands in, and without a home folder the result is an empty File,
    on which nothing must be built. Any thread. */
juce::File userMusicFolder();

/** The folder a line of user-dirs.dirs names for `key` (such as XDG_MUSIC_DIR="$HOME/Music"),
    with $HOME replaced by `home`; an empty File when the line is absent or does not give an
    absolute path. Exposed for tests. */
juce::File xdgFolderFromUserDirs (const juce::String& userDirsText, const juce::String& key,
                                  const juce::File& home);
} // namespace opl
