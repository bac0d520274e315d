/*
 * Lists the regular files directly inside a folder through the POSIX directory calls, so each name
 * comes back as the raw bytes the file system holds. The two public calls differ only in whether
 * names with a leading dot are skipped.
 */
#include "files/FolderListing.h"
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace glb
{
namespace
{
std::vector<std::string> listFileNames (const juce::File& folder, bool withHidden)
{
    std::vector<std::string> names;

    auto* directory = ::opendir (folder.getFullPathName().toRawUTF8());
    // A missing or unreadable folder gives the same empty list as an empty one.
    if (directory == nullptr)
        return names;

    // Names are stat'ed relative to this descriptor, so each is looked up inside the opened
    // directory.
    const auto descriptor = ::dirfd (directory);

    while (const auto* entry = ::readdir (directory))
    {
        // "." and ".." are folders, which the check below leaves out.
        if (! withHidden && entry->d_name[0] == '.')
            continue;

        struct stat info;
        // Flag 0 follows links, so a link counts as what it names; an entry that cannot be stat'ed
        // is left out.
        if (::fstatat (descriptor, entry->d_name, &info, 0) == 0 && S_ISREG (info.st_mode))
            names.emplace_back (entry->d_name);
    }

    ::closedir (directory);
    return names;
}
} // namespace

std::vector<std::string> listVisibleFileNames (const juce::File& folder)
{
    return listFileNames (folder, false);
}

std::vector<std::string> listAllFileNames (const juce::File& folder)
{
    return listFileNames (folder, true);
}
} // namespace glb
