#include "files/AtomicFileWriter.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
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

// A save must not open up a file the user closed, nor hand it to another owner.
TEST (AtomicFileWriter, AReplacedFileKeepsItsModeAndOwner)
{
    for (const mode_t mode : { 0600u, 0640u, 0664u, 0444u, 0604u })
    {
        SCOPED_TRACE (std::to_string (mode));
        ScratchFolder scratch;
        const auto target = scratch.folder.getChildFile ("out.txt");
        const auto path = target.getFullPathName().toStdString();
        ASSERT_TRUE (target.replaceWithText ("old"));
        ASSERT_EQ (::chmod (path.c_str(), mode), 0);

        // Only root may give a file away; for anyone else the owner is theirs anyway.
        const auto root = ::geteuid() == 0;
        if (root)
        {
            ASSERT_EQ (::chown (path.c_str(), 4321, 4322), 0);
        }

        ASSERT_TRUE (glb::replaceFileContents (target, "new", 3));

        struct stat info;
        ASSERT_EQ (::stat (path.c_str(), &info), 0);
        EXPECT_EQ (info.st_mode & 07777, mode);
        EXPECT_EQ (readAll (target), "new");

        if (root)
        {
            EXPECT_EQ (info.st_uid, 4321u);
            EXPECT_EQ (info.st_gid, 4322u);
        }
    }
}

namespace
{
/** The random part of the one hidden file a writer for out.txt has made, as a number. */
std::optional<uint64_t> hiddenNameNumber (const juce::File& folder, const juce::StringArray& known)
{
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, ".out.txt.*.part"))
    {
        const auto name = file.getFileName();
        if (known.contains (name))
            continue;

        const auto hex = name.fromFirstOccurrenceOf (".out.txt.", false, false).upToLastOccurrenceOf (".part", false, false);
        if (hex.isEmpty() || hex.length() > 16 || ! hex.containsOnly ("0123456789abcdef"))
            return std::nullopt;

        return (uint64_t) std::stoull (hex.toStdString(), nullptr, 16);
    }

    return std::nullopt;
}

/** What JUCE's Random (a 48-bit linear congruential generator whose nextInt64 is two nextInt
    calls) gives next, if `previous` came from it: the generator's state is found from the 32 bits
    of the first call and the 16 it hides, checked against the second. */
std::optional<uint64_t> nextFromJuceRandom (uint64_t previous)
{
    constexpr uint64_t multiplier = 0x5deece66dULL, increment = 11, mask = (1ULL << 48) - 1;
    const auto step = [&] (uint64_t seed) { return (seed * multiplier + increment) & mask; };
    const uint64_t high = previous >> 32, low = previous & 0xffffffffULL;

    for (uint64_t hidden = 0; hidden < 65536; ++hidden)
    {
        const auto first = (high << 16) | hidden;
        const auto second = step (first);

        if ((second >> 16) != low)
            continue;

        const auto third = step (second);
        const auto fourth = step (third);
        return ((third >> 16) << 32) | (fourth >> 16);
    }

    return std::nullopt;
}
} // namespace

// The hidden names come from the kernel's generator: seeing one gives another process nothing
// with which to take the next writer's name before it (and so make its save fail).
TEST (AtomicFileWriter, OneHiddenNameDoesNotTellTheNext)
{
    ScratchFolder scratch;
    const auto target = scratch.folder.getChildFile ("out.txt");
    juce::StringArray seen;
    std::optional<uint64_t> previous;

    for (int i = 0; i < 4; ++i)
    {
        glb::AtomicFileWriter writer (target);
        ASSERT_TRUE (writer.isOpen());

        const auto number = hiddenNameNumber (scratch.folder, seen);
        ASSERT_TRUE (number.has_value()) << "a hidden name with a hex number of at most 64 bits";

        if (previous.has_value())
        {
            EXPECT_NE (*number, *previous);
            EXPECT_NE (nextFromJuceRandom (*previous), number) << "the name was predictable from the one before";
        }

        previous = number;
        seen.clear();
        for (const auto& file : scratch.folder.findChildFiles (juce::File::findFiles, false, ".out.txt.*.part"))
            seen.add (file.getFileName());
    }
}

// A new file (an export) takes the first name that is free when it is placed: a file or a link
// at a name, even one that appeared while the new file was being written, stays as it is.
TEST (AtomicFileWriter, ANewFileTakesTheFirstFreeNameAndReplacesNothing)
{
    ScratchFolder scratch, elsewhere;
    const auto names = [&] (int index)
    {
        return index < 4 ? scratch.folder.getChildFile ("take " + juce::String (index) + ".txt") : juce::File();
    };

    ASSERT_TRUE (names (0).replaceWithText ("first"));
    ASSERT_TRUE (makeLink (names (1), elsewhere.folder.getChildFile ("dangling.txt")));

    glb::AtomicFileWriter writer (names (0));
    ASSERT_TRUE (writer.isOpen());
    writer.getStream() << "new";

    // Another writer placed this one while ours was being written.
    ASSERT_TRUE (names (2).replaceWithText ("appeared meanwhile"));

    EXPECT_EQ (writer.commitAsNew (names), names (3));
    EXPECT_EQ (readAll (names (0)), "first");
    EXPECT_TRUE (names (1).isSymbolicLink());
    EXPECT_FALSE (elsewhere.folder.getChildFile ("dangling.txt").exists());
    EXPECT_EQ (readAll (names (2)), "appeared meanwhile");
    EXPECT_EQ (readAll (names (3)), "new");
    EXPECT_EQ (filesIn (scratch.folder), 4);
}

TEST (AtomicFileWriter, WithoutAFreeNameNothingIsPlacedAndNothingLeftBehind)
{
    ScratchFolder scratch;
    const auto only = scratch.folder.getChildFile ("only.txt");
    ASSERT_TRUE (only.replaceWithText ("kept"));

    {
        glb::AtomicFileWriter writer (only);
        writer.getStream() << "new";
        EXPECT_EQ (writer.commitAsNew ([&] (int index) { return index == 0 ? only : juce::File(); }), juce::File());
    }

    EXPECT_EQ (readAll (only), "kept");
    EXPECT_EQ (filesIn (scratch.folder), 1);
}
