/*
 * Checks how refusedFeedFilesMessage turns refused loop paths into alert text: each path must
 * appear under exactly one of four reason headings, in the active language. One test passes paths
 * straight in. The other creates real files with problem names in a new folder and lets
 * expandFeedFolders split them into accepted files and a refused list. It then compares the whole
 * English message. ScopedLanguage picks the language for each message.
 */
#include "EditorTestSupport.h"
#include "editor/FeedRefusal.h"
#include "processor/FeedJobs.h"
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// The four Swedish headings. Each case names the one that must appear, and the other three must be
// absent.
const auto lineBreakHeading = utf8 ("Looparna nedan laddades inte: deras namn har en radbrytning, som projektet inte kan spara.");
const auto controlHeading = utf8 ("Looparna nedan laddades inte: deras namn har ett styrtecken, som projektet inte kan spara.");
const auto notUtf8Heading = utf8 ("Looparna nedan laddades inte: deras namn är inte UTF-8-text, och projektet kan inte spara dem.");
const auto notXmlHeading = utf8 ("Looparna nedan laddades inte: deras namn har ett tecken som projektet inte kan spara.");
} // namespace

TEST (FeedRefusal, EachRefusedPathIsToldWithItsOwnReason)
{
    // A loop refused for bytes that are not UTF-8 was told to hold a line break.
    struct Case
    {
        const char* shown;
        juce::String heading;
    };

    // Paths are written as raw bytes and turned into juce::String by utf8 before the message is
    // built. Line feed and carriage return share one heading; tab, 0x01 and 0x7f count as control
    // characters.
    const Case cases[] = {
        { "/loops/kick\n.wav", lineBreakHeading },
        { "/loops/kick\r.wav", lineBreakHeading },
        { "/loops/snare\x01.wav", controlHeading },
        { "/loops/tab\there.wav", controlHeading },
        { "/loops/del\x7f.wav", controlHeading },
        { "/loops/Voil\xef\xbf\xbd.wav", notUtf8Heading },
        { "/loops/a\xef\xbf\xbe.wav", notXmlHeading },
        { "/loops/a\xef\xbf\xbf.wav", notXmlHeading },
    };

    const ScopedLanguage swedish (false);
    const juce::StringArray allHeadings { lineBreakHeading, controlHeading, notUtf8Heading, notXmlHeading };

    for (const auto& c : cases)
    {
        const auto path = utf8 (c.shown);
        // The trace swaps the unprintable characters for letters so that a failing case can be
        // read in the test log.
        SCOPED_TRACE (path.replaceCharacters ("\n\r\t\x01\x7f", "nrt17").toStdString());
        const auto message = refusedFeedFilesMessage ({ path });

        // Each heading is checked both ways, present for the case's reason and absent otherwise,
        // so a path listed under two reasons also fails.
        for (const auto& heading : allHeadings)
            EXPECT_EQ (message.contains (heading), heading == c.heading) << heading;
        // The message ends with the path, each line break shown as a space, as the expected "two
        // lines.wav" below also shows.
        EXPECT_TRUE (message.endsWith (path.replaceCharacters ("\n\r", "  ")));
    }
}

TEST (FeedRefusal, AFolderOfNamesThatAreNotUtf8IsToldAsSuch)
{
    // From the folder the user chose to the text the alert shows.
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                            .getNonexistentChildFile ("refused-loops", "", false);
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const std::string folderPath (folder.getFullPathName().toRawUTF8());

    for (const auto* name : { "Voil\xe0.wav", "two\nlines.wav", "good.wav" })
    {
        // The files are created with open() on raw byte paths, so the names on disk keep their
        // bytes exactly as written.
        const auto descriptor = ::open ((folderPath + "/" + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE (descriptor, 0);
        ::close (descriptor);
    }

    juce::StringArray refused;
    const auto files = expandFeedFolders ({ folder }, &refused);
    // Only good.wav is accepted; the other two names go to refused.
    ASSERT_EQ (files.size(), 1);

    const ScopedLanguage english (true);
    const auto message = refusedFeedFilesMessage (refused);
    const auto folderName = folder.getFullPathName();

    // The line-break group comes before the not-UTF-8 group, whatever order the names were created
    // in. Headings and paths are separated by blank lines.
    EXPECT_EQ (message, "The loops below were not loaded: their names hold a line break, which the project cannot save.\n\n"
                            + folderName + "/two lines.wav\n\n"
                        + "The loops below were not loaded: their names are not UTF-8 text, so the project cannot save them.\n\n"
                            + folderName + utf8 ("/Voil\xef\xbf\xbd.wav"));

    // The files are removed through the same raw byte paths they were created with.
    for (const auto* name : { "Voil\xe0.wav", "two\nlines.wav", "good.wav" })
        ::unlink ((folderPath + "/" + name).c_str());
    folder.deleteRecursively();
}
