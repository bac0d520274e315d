#include "files/FolderListing.h"
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace glb
{
std::vector<std::string> listVisibleFileNames (const juce::File& folder)
{
    std::vector<std::string> names;

    auto* directory = ::opendir (folder.getFullPathName().toRawUTF8());
    if (directory == nullptr)
        return names;

    const auto descriptor = ::dirfd (directory);

    while (const auto* entry = ::readdir (directory))
    {
        if (entry->d_name[0] == '.')
            continue;

        struct stat info;
        if (::fstatat (descriptor, entry->d_name, &info, 0) == 0 && S_ISREG (info.st_mode))
            names.emplace_back (entry->d_name);
    }

    ::closedir (directory);
    return names;
}
} // namespace glb
