/*
 * Checks that JUCE holds bytes that are not well-formed UTF-8 as text in which each bad byte
 * becomes U+FFFD, by every way a String is built from UTF-8 bytes, through joining and splitting a
 * path, and when listing a real folder. Each TextCase pairs raw bytes with the UTF-8 bytes
 * expected to be held. The parameterised test builds three Strings from one heap copy and checks
 * their bytes and their re-encoding. A second test creates files with raw-byte names through POSIX
 * calls, lists them with JUCE, then removes them.
 */
#include <juce_core/juce_core.h>
#include <gtest/gtest.h>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <set>
#include <string>
#include <unistd.h>

namespace
{
/** U+FFFD, what stands in for each byte that is not UTF-8. */
const std::string replaced = "\xef\xbf\xbd";

struct TextCase
{
    const char* description;
    std::string bytes;
    std::string held;
};

// Bad bytes are replaced one by one, never as a sequence: "\xe0\x80\x80" "a" is expected to become
// three U+FFFD then "a". The "U+FFFF stays" case keeps a noncharacter that is still well-formed.
const TextCase textCases[] = {
    { "Latin-1 a grave before a blank", "Voil\xe0 mon disque.wav", "Voil" + replaced + " mon disque.wav" },
    { "lone continuation byte", "\x80" "abc", replaced + "abc" },
    { "two-byte lead before ASCII", "x\xc0" "A", "x" + replaced + "A" },
    { "overlong A", "\xc1\x81", replaced + replaced },
    { "overlong three-byte zero", "\xe0\x80\x80" "a", replaced + replaced + replaced + "a" },
    { "cut three-byte sequence at the end", "abc\xe2\x82", "abc" + replaced + replaced },
    { "surrogate half", "\xed\xa0\x80", replaced + replaced + replaced },
    { "beyond U+10FFFF", "\xf4\x90\x80\x80", replaced + replaced + replaced + replaced },
    { "bytes that never begin UTF-8", "\xf8\xfe\xff", replaced + replaced + replaced },
    { "well-formed text stays as it is", "\xc3\x85sa \xe2\x99\xab \xf0\x9d\x84\x9e.wav", "\xc3\x85sa \xe2\x99\xab \xf0\x9d\x84\x9e.wav" },
    { "U+FFFF stays", "a\xef\xbf\xbf", "a\xef\xbf\xbf" },
    { "empty", "", "" },
};

// Lets gtest name a failing case by its description rather than print its raw bytes.
void PrintTo (const TextCase& c, std::ostream* out)
{
    *out << c.description;
}

std::string heldBytes (const juce::String& text)
{
    return text.toStdString();
}

/** What decodes must re-encode to exactly the bytes held: JUCE sizes its copies by the one
    and copies the other. */
void expectConsistent (const juce::String& text)
{
    // If the counted size and the written bytes differ, copies sized by the count are cut short or
    // overrun.
    EXPECT_EQ (text.getNumBytesAsUTF8(), std::strlen (text.toRawUTF8()));
    EXPECT_EQ (juce::String (text.toUTF32()), text);
}

class TextFromUtf8Bytes : public ::testing::TestWithParam<TextCase> {};
} // namespace

TEST_P (TextFromUtf8Bytes, EveryWayInHoldsWellFormedText)
{
    // Each is given its own allocation of exactly the bytes, so the sanitizers see any read or
    // write beyond them.
    const auto& c = GetParam();
    // One byte more for the terminator, which the pointer and unsized fromUTF8 read up to.
    const std::unique_ptr<char[]> bytes (new char[c.bytes.size() + 1]);
    std::memcpy (bytes.get(), c.bytes.c_str(), c.bytes.size() + 1);

    const juce::String fromPointer (juce::CharPointer_UTF8 (bytes.get()));
    const auto fromUtf8 = juce::String::fromUTF8 (bytes.get());
    // Given the length without the terminator, so this path must stop at the count.
    const auto fromSizedUtf8 = juce::String::fromUTF8 (bytes.get(), (int) c.bytes.size());

    for (const auto* text : { &fromPointer, &fromUtf8, &fromSizedUtf8 })
    {
        EXPECT_EQ (heldBytes (*text), c.held);
        expectConsistent (*text);
    }

    // Joined to other text and taken apart again, as a path is.
    const auto path = "/home/x/" + fromPointer;
    // For the empty case the path ends in a slash, and the expected name is the folder's, "x".
    EXPECT_EQ (heldBytes (juce::File (path).getFileName()), c.held.empty() ? "x" : c.held);
    expectConsistent (path);
}

namespace
{
// Gtest names take only letters, digits and underscores, so "U+FFFF stays" becomes "U_FFFF_stays".
std::string caseTestName (const ::testing::TestParamInfo<TextCase>& info)
{
    std::string name;
    for (const auto* p = info.param.description; *p != 0; ++p)
        name += std::isalnum ((unsigned char) *p) ? *p : '_';
    return name;
}
} // namespace

INSTANTIATE_TEST_SUITE_P (Cases, TextFromUtf8Bytes, ::testing::ValuesIn (textCases), caseTestName);

TEST (TextFromUtf8Bytes, JuceListsAFolderOfLatin1NamesWithReplacementCharacters)
{
    // What JUCE's file browser and the standalone's state chooser list a folder with.
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                            .getNonexistentChildFile ("latin1-names", "", false);
    ASSERT_TRUE (folder.createDirectory().wasOk());

    // These are raw bytes, so they are created with open rather than through juce::File, which
    // would take them as text.
    const std::string names[] = { "Voil\xe0 mon disque.wav", "\x80" "abc.aif", "x\xc0" "A.flac", "Caf\xe9" };
    for (const auto& name : names)
    {
        const auto path = std::string (folder.getFullPathName().toRawUTF8()) + "/" + name;
        const auto descriptor = ::open (path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE (descriptor, 0);
        ::close (descriptor);
    }

    std::set<std::string> listed;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        listed.insert (heldBytes (entry.getFile().getFileName()));
        expectConsistent (entry.getFile().getFullPathName());
    }

    // A set, so the order in which the directory lists its entries does not matter.
    EXPECT_EQ (listed, (std::set<std::string> { "Voil" + replaced + " mon disque.wav", replaced + "abc.aif",
                                                "x" + replaced + "A.flac", "Caf" + replaced }));

    // The listed names hold U+FFFD rather than the bytes on disk, so the files are unlinked by
    // their raw names before the folder is deleted.
    for (const auto& name : names)
        ::unlink ((std::string (folder.getFullPathName().toRawUTF8()) + "/" + name).c_str());
    folder.deleteRecursively();
}
