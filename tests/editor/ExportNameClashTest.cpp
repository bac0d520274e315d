#include "GuldTestSupport.h"
#include "editor/GuldExport.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

// Two instances of the program that export in the same second choose the same name. Whichever
// places its file second must not replace the other's: the name is taken only at the moment the
// file is placed, in one step with checking that it is free.
//
// To put the other instance's file there at exactly the worst moment, this test executable
// provides the calls that place a file (rename, renameat2, link) itself: the program's library
// resolves them here, where they first write the other instance's file at the destination when
// a clash is armed, and then make the system call.

namespace
{
std::mutex clashLock;
std::string clashFolder;   // armed while not empty; ends with a slash
std::atomic<bool> clashArmed { false };
const char* const otherInstancesBytes = "the other instance's export";

/** Before the first file is placed in the armed folder, the other instance's file of that name
    appears there. */
void otherInstanceExportsTo (const char* destination)
{
    if (! clashArmed.load() || destination == nullptr)
        return;

    const std::lock_guard<std::mutex> lock (clashLock);
    const std::string path (destination);

    if (clashFolder.empty() || path.rfind (clashFolder, 0) != 0 || path.find ('/', clashFolder.size()) != std::string::npos
        || path[clashFolder.size()] == '.')
        return;

    clashFolder.clear();
    clashArmed = false;

    const auto descriptor = ::open (destination, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor >= 0)
    {
        const std::string bytes (otherInstancesBytes);
        [[maybe_unused]] const auto written = ::write (descriptor, bytes.data(), bytes.size());
        ::close (descriptor);
    }
}

void armClash (const juce::File& folder)
{
    const std::lock_guard<std::mutex> lock (clashLock);
    clashFolder = folder.getFullPathName().toStdString() + "/";
    clashArmed = true;
}

bool clashHappened()
{
    const std::lock_guard<std::mutex> lock (clashLock);
    const auto happened = ! clashArmed.load();
    clashFolder.clear();
    clashArmed = false;
    return happened;
}
} // namespace

extern "C" int rename (const char* from, const char* to) noexcept
{
    otherInstanceExportsTo (to);
    return (int) ::syscall (SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0);
}

extern "C" int renameat2 (int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) noexcept
{
    otherInstanceExportsTo (to);
    return (int) ::syscall (SYS_renameat2, fromFolder, from, toFolder, to, flags);
}

extern "C" int link (const char* from, const char* to) noexcept
{
    otherInstanceExportsTo (to);
    return (int) ::syscall (SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0);
}

namespace
{
class ExportNameClash : public guldTest::TimelineFixture
{
protected:
    void SetUp() override
    {
        home().getChildFile ("Music").createDirectory();
        savedReveal = opl::revealHook();
        opl::revealHook() = [] (const juce::File&) {};
    }

    void TearDown() override
    {
        clashHappened();
        opl::revealHook() = savedReveal;
        home().getChildFile ("Music/Trolvik").deleteRecursively();
    }

    static juce::File home() { return juce::File (juce::String::fromUTF8 (std::getenv ("HOME"))); }
    static juce::File exportFolder() { return home().getChildFile ("Music/Trolvik/GLIMBO GULD"); }

    opl::RevealFunction savedReveal;
};
} // namespace

TEST_F (ExportNameClash, AnotherExportThatTookTheNameMeanwhileIsKept)
{
    guldTest::recordRamp (history, 3000);
    timeline.userSelection = true;
    timeline.selectionStart = 0;
    timeline.selectionEnd = 3000;

    ASSERT_TRUE (exportFolder().createDirectory());
    armClash (exportFolder());
    const auto file = timeline.exportWav();
    ASSERT_TRUE (clashHappened()) << "the export placed no file";

    const auto files = exportFolder().findChildFiles (juce::File::findFiles, false, "*");
    ASSERT_EQ (files.size(), 2) << "one export replaced the other";

    for (const auto& found : files)
    {
        if (found != file)
        {
            EXPECT_EQ (found.loadFileAsString(), otherInstancesBytes);
        }
    }

    ASSERT_TRUE (file.existsAsFile());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 3000);
    EXPECT_TRUE (file.getFileName().endsWith (" (2).wav")) << file.getFileName();
}
