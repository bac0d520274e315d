#include "processor/FeedJobs.h"
#include "processor/GlimboProcessor.h"
#include "tests/support/CaseNames.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <dirent.h>
#include <ostream>
#include <string>
#include <unistd.h>

// A loop is taken into the feed only when the saved state can carry its path back byte for
// byte. Each file is made here with its name's exact bytes and found by a folder scan, as the
// loop chooser's folders are.

namespace
{
struct LoopNameCase
{
    const char* name;
    std::string bytes;
    bool taken;
};

using testSupport::operator<<;

class LoopName : public ::testing::TestWithParam<LoopNameCase>
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                     .getNonexistentChildFile ("glimbo-loop-name", "", false);
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }

    /** By the system's own listing: JUCE's would decode the names made here that are not UTF-8. */
    void TearDown() override
    {
        const auto path = folder.getFullPathName().toStdString();

        if (auto* directory = ::opendir (path.c_str()))
        {
            while (const auto* entry = ::readdir (directory))
            {
                const std::string name (entry->d_name);
                if (name == "." || name == "..")
                    continue;

                const auto child = path + "/" + name;
                if (::unlink (child.c_str()) != 0)
                    ::rmdir (child.c_str());
            }

            ::closedir (directory);
        }

        ::rmdir (path.c_str());
    }

    juce::File folder;
};

/** Creates a file under the folder with exactly these bytes as its name. */
bool createFileNamed (const juce::File& folder, const std::string& name)
{
    const auto path = folder.getFullPathName().toStdString() + "/" + name;
    auto* file = std::fopen (path.c_str(), "wb");
    if (file == nullptr)
        return false;
    std::fputs ("loop", file);
    return std::fclose (file) == 0;
}

juce::StringArray restoredPathsOf (GlimboProcessor& processor)
{
    const juce::ScopedLock lock (processor.feedLock);
    return processor.restoredFeedFiles;
}
} // namespace

TEST_P (LoopName, IsTakenOnlyWhenTheSavedStateCarriesItBack)
{
    const auto& c = GetParam();
    const auto name = "loop " + c.bytes + ".wav";
    ASSERT_TRUE (createFileNamed (folder, name));

    // Chosen, the file comes as a file chooser hands it over; the folder's scan lists it too.
    // JUCE's text holds bytes that are not UTF-8 as U+FFFD, so a chooser cannot hand such a
    // file over as its own bytes: only the scan meets those.
    const auto pathBytes = folder.getFullPathName().toStdString() + "/" + name;
    const juce::File chosen (juce::String (juce::CharPointer_UTF8 (pathBytes.c_str())));
    juce::Array<juce::File> chosenItems { folder };
    if (std::string (chosen.getFullPathName().toRawUTF8()) == pathBytes)
        chosenItems.insert (0, chosen);

    juce::StringArray refused;
    const auto files = expandFeedFolders (chosenItems, &refused);
    EXPECT_EQ (files.isEmpty(), ! c.taken);
    EXPECT_EQ (refused.isEmpty(), c.taken);
    for (const auto& file : files)
        EXPECT_EQ (std::string (file.getFullPathName().toRawUTF8()), pathBytes);

    if (! c.taken)
        return;

    // What was taken is saved and read back as the same bytes, naming the same file.
    const auto path = files.getFirst().getFullPathName();
    GlimboProcessor source;
    {
        const juce::ScopedLock lock (source.feedLock);
        source.feedFiles = juce::StringArray (path);
    }
    juce::MemoryBlock saved;
    source.getStateInformation (saved);

    GlimboProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    const auto paths = restoredPathsOf (restored);
    ASSERT_EQ (paths.size(), 1);
    EXPECT_EQ (std::string (paths[0].toRawUTF8()), pathBytes);
}

INSTANTIATE_TEST_SUITE_P (Names, LoopName, ::testing::Values (
    LoopNameCase { "U+FFFE", "a\xEF\xBF\xBE" "b", false },
    LoopNameCase { "U+FFFF", "a\xEF\xBF\xBF" "b", false },
    LoopNameCase { "lone high surrogate", "a\xED\xA0\x80" "b", false },
    LoopNameCase { "lone low surrogate", "a\xED\xB2\x80" "b", false },
    LoopNameCase { "past U+10FFFF", "a\xF4\x90\x80\x80" "b", false },
    LoopNameCase { "Latin-1 e acute", "caf\xE9", false },
    LoopNameCase { "lone continuation byte", "a\xBF" "b", false },
    LoopNameCase { "lead byte without its tail", "a\xC3" "b", false },
    LoopNameCase { "byte that never leads", "a\xFF" "b", false },
    LoopNameCase { "line feed", "a\nb", false },
    LoopNameCase { "carriage return", "a\rb", false },
    LoopNameCase { "tab", "a\tb", false },
    LoopNameCase { "control character", "a\x01" "b", false },
    LoopNameCase { "unit separator", "a\x1F" "b", false },
    LoopNameCase { "delete", "a\x7F" "b", false },
    LoopNameCase { "Swedish letters", "\xC3\x85 \xC3\x84 \xC3\x96 \xC3\xA5\xC3\xA4\xC3\xB6", true },
    LoopNameCase { "emoji", "\xF0\x9F\x8E\x9B\xF0\x9F\xA5\x81", true },
    LoopNameCase { "Japanese", "\xE3\x83\xAB\xE3\x83\xBC\xE3\x83\x97", true },
    LoopNameCase { "U+0080", "a\xC2\x80" "b", true },
    LoopNameCase { "U+D7FF and U+E000", "\xED\x9F\xBF\xEE\x80\x80", true },
    LoopNameCase { "U+FFFD", "a\xEF\xBF\xBD" "b", true },
    LoopNameCase { "U+10FFFF", "a\xF4\x8F\xBF\xBF" "b", true },
    LoopNameCase { "markup characters", "a&b<c>\"d'", true }),
    [] (const auto& testInfo) { return testSupport::caseName (testInfo.param.name, testInfo.index); });

/** A folder's names are checked as the bytes the file system holds, before anything decodes
    them: JUCE's own listing copies a name like these past the end of the text it allocated
    (seen under AddressSanitizer), before any check could refuse it. */
TEST_F (LoopName, AFolderScanRefusesNamesThatAreNotUtf8WithoutDecodingThem)
{
    for (const auto* name : { "\xC0tmosphere-long-loop-name.wav", "\x80 stray byte before a long loop name.wav",
                              "good loop.WAV", "notes.txt", ".hidden.wav" })
        ASSERT_TRUE (createFileNamed (folder, name));
    ASSERT_TRUE (folder.getChildFile ("sub.wav").createDirectory().wasOk());

    juce::StringArray refused;
    const auto files = expandFeedFolders ({ folder }, &refused);

    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (files[0], folder.getChildFile ("good loop.WAV"));
    ASSERT_EQ (refused.size(), 2);
    for (const auto& path : refused)
        EXPECT_TRUE (path.startsWith (folder.getFullPathName() + "/")) << path;
}
