#include "editor/UserFolders.h"
#include "tests/support/CaseNames.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The desktop's user-dirs.dirs is read on the message thread each time the export folder or a
// file chooser's start is needed. Whatever stands at its name, the editor must not wait on it,
// read without end, or take a folder from anything but a small regular file of its own.

namespace
{
juce::File home()         { return juce::File (juce::String::fromUTF8 (std::getenv ("HOME"))); }
juce::File musicFolder()  { return home().getChildFile ("Music"); }
juce::File elsewhere()    { return home().getChildFile ("Elsewhere"); }
juce::File userDirs()     { return home().getChildFile (".config/user-dirs.dirs"); }

const std::string elsewhereLine = "XDG_MUSIC_DIR=\"$HOME/Elsewhere\"\n";

void writeFile (const juce::File& file, const std::string& bytes)
{
    std::ofstream (file.getFullPathName().toStdString(), std::ios::binary) << bytes;
}

bool makeLink (const juce::File& to)
{
    return ::symlink (to.getFullPathName().toRawUTF8(), userDirs().getFullPathName().toRawUTF8()) == 0;
}

struct UserDirsCase
{
    const char* name;
    std::function<bool()> place;   // puts something at user-dirs.dirs' name
};

using testSupport::operator<<;

class UnsafeUserDirs : public ::testing::TestWithParam<UserDirsCase>
{
protected:
    void SetUp() override
    {
        musicFolder().createDirectory();
        elsewhere().createDirectory();
        userDirs().getParentDirectory().createDirectory();
        ::unlink (userDirs().getFullPathName().toRawUTF8());
    }

    void TearDown() override
    {
        ::unlink (userDirs().getFullPathName().toRawUTF8());
        home().getChildFile ("linked-dirs").deleteFile();
        elsewhere().deleteRecursively();
    }
};

/** Runs userMusicFolder() in a child process that an alarm ends after 3 s and whose memory may
    grow by 256 MB at most, so that a read that blocks or never ends fails the test instead of
    hanging it or filling the machine. The child's exit code tells what it found. */
::testing::AssertionResult fallsBackToMusicPromptly()
{
    const auto expected = musicFolder().getFullPathName().toStdString();
    const auto child = ::fork();

    if (child < 0)
        return ::testing::AssertionFailure() << "fork failed";

    if (child == 0)
    {
        ::alarm (3);

        long pages = 0;
        if (std::ifstream statm ("/proc/self/statm"); statm >> pages)
        {
            const auto bytes = (rlim_t) pages * (rlim_t) ::sysconf (_SC_PAGESIZE) + ((rlim_t) 256 << 20);
            const rlimit limit { bytes, bytes };
            ::setrlimit (RLIMIT_AS, &limit);
        }

        // Whatever happens, the child never returns into the test runner.
        int code = 2;
        try
        {
            code = opl::userMusicFolder().getFullPathName().toStdString() == expected ? 0 : 1;
        }
        catch (...) {}

        ::_exit (code);
    }

    int status = 0;
    while (::waitpid (child, &status, 0) < 0) {}

    if (WIFSIGNALED (status))
        return ::testing::AssertionFailure() << "ended by signal " << WTERMSIG (status)
                                             << (WTERMSIG (status) == SIGALRM ? " (the read did not end in 3 s)" : "");

    if (WEXITSTATUS (status) == 2)
        return ::testing::AssertionFailure() << "the read ran out of memory";

    if (WEXITSTATUS (status) != 0)
        return ::testing::AssertionFailure() << "a folder other than ~/Music was taken";

    return ::testing::AssertionSuccess();
}
} // namespace

TEST_P (UnsafeUserDirs, IsIgnoredAndMusicIsUsedAtOnce)
{
    ASSERT_TRUE (GetParam().place());
    EXPECT_TRUE (fallsBackToMusicPromptly());
}

INSTANTIATE_TEST_SUITE_P (Files, UnsafeUserDirs, ::testing::Values (
    UserDirsCase { "FIFO", [] { return ::mkfifo (userDirs().getFullPathName().toRawUTF8(), 0600) == 0; } },
    UserDirsCase { "link to /dev/zero", [] { return makeLink (juce::File ("/dev/zero")); } },
    UserDirsCase { "link to a file naming a folder", []
    {
        writeFile (home().getChildFile ("linked-dirs"), elsewhereLine);
        return makeLink (home().getChildFile ("linked-dirs"));
    } },
    UserDirsCase { "64 KB and one byte naming a folder", []
    {
        writeFile (userDirs(), elsewhereLine + std::string (64 * 1024 + 1 - elsewhereLine.size(), '#'));
        return userDirs().getSize() == 64 * 1024 + 1;
    } },
    UserDirsCase { "2 GB sparse file naming a folder", []
    {
        writeFile (userDirs(), elsewhereLine);
        return ::truncate (userDirs().getFullPathName().toRawUTF8(), (off_t) 2 << 30) == 0;
    } }),
    [] (const auto& testInfo) { return testSupport::caseName (testInfo.param.name, testInfo.index); });

TEST_F (UnsafeUserDirs, ARegularFileAtTheLimitIsRead)
{
    writeFile (userDirs(), elsewhereLine + std::string (64 * 1024 - elsewhereLine.size(), '#'));
    EXPECT_EQ (opl::userMusicFolder(), elsewhere());
}
