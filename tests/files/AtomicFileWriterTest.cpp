#include "files/AtomicFileWriter.h"
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
struct ScratchFolder
{
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File folder = juce::File::createTempFile ("atomic-writer");
};

juce::String readAll (const juce::File& file) { return file.loadFileAsString(); }

bool makeLink (const juce::File& link, const juce::File& to)
{
    return ::symlink (to.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}

int filesIn (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*")
         + folder.getNumberOfChildFiles (juce::File::findFiles, ".*");
}
} // namespace

TEST (AtomicFileWriter, ReplacesAnOldFileOnlyOnCommit)
{
    ScratchFolder scratch;
    const auto target = scratch.folder.getChildFile ("out.txt");
    ASSERT_TRUE (target.replaceWithText ("old"));

    {
        glb::AtomicFileWriter writer (target);
        ASSERT_TRUE (writer.isOpen());
        writer.getStream() << "new";
        EXPECT_EQ (readAll (target), "old");
        ASSERT_TRUE (writer.commit());
    }

    EXPECT_EQ (readAll (target), "new");
    EXPECT_EQ (filesIn (scratch.folder), 1);
}

TEST (AtomicFileWriter, AnUncommittedWriteLeavesNothingBehind)
{
    ScratchFolder scratch;
    const auto target = scratch.folder.getChildFile ("out.txt");
    ASSERT_TRUE (target.replaceWithText ("old"));

    {
        glb::AtomicFileWriter writer (target);
        writer.getStream() << "half";
    }

    EXPECT_EQ (readAll (target), "old");
    EXPECT_EQ (filesIn (scratch.folder), 1);
}

// A link at the target's place, live or dangling, is replaced by the new file; what it points at
// is neither created nor written.
TEST (AtomicFileWriter, NeverWritesThroughALink)
{
    for (const bool dangling : { false, true })
    {
        SCOPED_TRACE (dangling ? "dangling link" : "link to a file");
        ScratchFolder scratch, elsewhere;
        const auto victim = elsewhere.folder.getChildFile ("victim.txt");

        if (! dangling)
        {
            ASSERT_TRUE (victim.replaceWithText ("precious"));
        }

        const auto target = scratch.folder.getChildFile ("out.txt");
        ASSERT_TRUE (makeLink (target, victim));

        ASSERT_TRUE (glb::replaceFileContents (target, "new", 3));

        EXPECT_FALSE (target.isSymbolicLink());
        EXPECT_EQ (readAll (target), "new");
        EXPECT_EQ (victim.existsAsFile(), ! dangling);

        if (! dangling)
        {
            EXPECT_EQ (readAll (victim), "precious");
        }
    }
}

TEST (AtomicFileWriter, AWriteSeeksBackToRewriteAHeader)
{
    ScratchFolder scratch;
    const auto target = scratch.folder.getChildFile ("out.bin");

    glb::AtomicFileWriter writer (target);
    auto& out = writer.getStream();
    out << "....body";
    ASSERT_TRUE (out.setPosition (0));
    out << "HEAD";
    ASSERT_TRUE (writer.commit());

    EXPECT_EQ (readAll (target), "HEADbody");
}

// Past the file-size limit the write fails (the process would otherwise get SIGXFSZ and die)
// and the old file stays.
TEST (AtomicFileWriter, RefusesToGrowPastTheFileSizeLimit)
{
    ScratchFolder scratch;
    const auto target = scratch.folder.getChildFile ("out.bin");
    ASSERT_TRUE (target.replaceWithText ("old"));

    rlimit saved {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);

    const std::vector<char> large (100000, 'x');
    const auto written = glb::replaceFileContents (target, large.data(), large.size());
    const auto allowsSmall = glb::fileSizeLimitAllows (4096);
    const auto allowsLarge = glb::fileSizeLimitAllows (4097);

    ::setrlimit (RLIMIT_FSIZE, &saved);

    EXPECT_FALSE (written);
    EXPECT_TRUE (allowsSmall);
    EXPECT_FALSE (allowsLarge);
    EXPECT_EQ (readAll (target), "old");
    EXPECT_EQ (filesIn (scratch.folder), 1);
}

TEST (AtomicFileWriter, AMissingFolderFailsCleanly)
{
    ScratchFolder scratch;
    glb::AtomicFileWriter writer (scratch.folder.getChildFile ("no/such/out.txt"));
    EXPECT_FALSE (writer.isOpen());
    EXPECT_FALSE (writer.getStream().write ("x", 1));
    EXPECT_FALSE (writer.commit());
}
