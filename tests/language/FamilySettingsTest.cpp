/*
 * Checks how sprak reads and rewrites the settings file it shares with sibling products. Each test
 * writes raw bytes to the path familySettingsLocation gives and calls storedLanguageChoice,
 * storeLanguageChoice and familySettingsFile. It then compares the values read, the bytes on disk,
 * the file mode or the kind of entry left at that path. The SharedSettings fixture deletes the
 * file before each test; afterwards it stores the Swedish choice into a fresh file and deletes it,
 * so neither a file nor an in-memory choice carries into the next test. Damaged files run as
 * parameterised cases that must read as empty, never be rewritten, and still let the choice change
 * for the process.
 */
#include "language/Language.h"
#include "tests/support/CaseNames.h"
#include <gtest/gtest.h>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/resource.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The family settings file is shared with the maker's other products: a file this program
// cannot read as a settings file is never rewritten, and reading it never blocks or crashes.

namespace
{
// Hand-written files use this header with LF line breaks, unlike the CR LF layout of juceForm, so
// a byte comparison after a save tells the two apart.
const char* const xmlHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n";

juce::File settingsFile()
{
    return sprak::familySettingsLocation();
}

void writeBytes (const std::string& bytes)
{
    // The folder may not exist yet; on failure the fatal assertion below ends only this helper,
    // and the calling test goes on with whatever is at the path.
    settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (settingsFile().replaceWithData (bytes.data(), bytes.size()));
}

std::string readBytes()
{
    juce::MemoryBlock block;
    // The block starts empty, so a missing or unreadable file gives an empty string.
    settingsFile().loadFileAsData (block);
    // Built from pointer and size, so embedded NUL bytes, such as those in the garbage case,
    // survive the comparison.
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

class SharedSettings : public ::testing::Test
{
protected:
    void SetUp() override    { settingsFile().deleteFile(); }

    void TearDown() override
    {
        // A successful write also forgets a choice kept in memory by the test.
        ::unlink (settingsFile().getFullPathName().toRawUTF8());
        // unlink removes whatever entry a test left at the path, a FIFO or link included, so this
        // Swedish store writes a new regular file and succeeds.
        sprak::storeLanguageChoice (false);
        // The file that store created is removed so the next test starts with nothing at the path.
        settingsFile().deleteFile();
    }
};

// Wraps value lines in the LF header and PROPERTIES root; callers supply each line's indent and
// line break, e.g. settingsWith("") is a root with no entries.
std::string settingsWith (const std::string& values)
{
    return std::string (xmlHeader) + "<PROPERTIES>\n" + values + "</PROPERTIES>\n";
}

// One damaged-file case: name becomes the test's suffix through caseName, and bytes are written to
// the path as they stand.
struct DamagedCase
{
    const char* name;
    std::string bytes;
};

using testSupport::operator<<;

class DamagedFamilySettings : public SharedSettings,
                              public ::testing::WithParamInterface<DamagedCase> {};

// Builds a well-formed file of count entries blosk_i with value i, e.g. count 2 gives blosk_0 = 0
// and blosk_1 = 1; at 200,000 entries it is one of the damaged cases.
std::string manyEntries (int count)
{
    std::string values;
    for (int i = 0; i < count; ++i)
        values += "  <VALUE name=\"blosk_" + std::to_string (i) + "\" val=\"" + std::to_string (i) + "\"/>\n";
    return settingsWith (values);
}

std::string repeated (const std::string& piece, int count)
{
    std::string text;
    // Reserving piece size times count up front keeps the 63,000-fold repeat below from regrowing
    // the string.
    text.reserve (piece.size() * (size_t) count);
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// Opens count elements of three bytes each and closes none, so 1,000,000 gives 3,000,000 bytes of
// nesting that never ends.
std::string nestedElements (int count)
{
    std::string text;
    text.reserve ((size_t) count * 3);
    for (int i = 0; i < count; ++i)
        text += "<a>";
    return text;
}
} // namespace

TEST_F (SharedSettings, SwitchKeepsTheOtherProductsKeys)
{
    // The sibling key sits before the language key; both must survive the switch, with only the
    // language changed.
    writeBytes (settingsWith ("  <VALUE name=\"blosk_fonster\" val=\"320 200\"/>\n  <VALUE name=\"sprak\" val=\"sv\"/>\n"));
    EXPECT_EQ (sprak::storedLanguageChoice(), "sv");

    EXPECT_TRUE (sprak::storeLanguageChoice (true));
    EXPECT_EQ (sprak::storedLanguageChoice(), "en");
    EXPECT_EQ (sprak::familySettingsFile().getValue ("blosk_fonster"), "320 200");
    EXPECT_EQ (sprak::familySettingsFile().getValue ("sprak"), "en");
}

TEST_F (SharedSettings, AnotherProductsElementValueIsWrittenBackAsItCame)
{
    // This value is an element rather than a val attribute; getValue returns it as one line of
    // XML, with its entity still escaped.
    writeBytes (settingsWith ("  <VALUE name=\"blosk_layout\">\n    <LAYOUT w=\"3\" name=\"a &amp; b\"><PANE/>text</LAYOUT>\n  </VALUE>\n"
                              "  <VALUE name=\"sprak\" val=\"sv\"/>\n"));
    const juce::String layout ("<LAYOUT w=\"3\" name=\"a &amp; b\"><PANE/>text</LAYOUT>");
    EXPECT_EQ (sprak::familySettingsFile().getValue ("blosk_layout"), layout);

    EXPECT_TRUE (sprak::storeLanguageChoice (true));
    // JUCE's own writer, as a properties file always was written.
    EXPECT_EQ (readBytes(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n"
                            "  <VALUE name=\"blosk_layout\">\r\n    <LAYOUT w=\"3\" name=\"a &amp; b\">\r\n      <PANE/>text</LAYOUT>\r\n  </VALUE>\r\n"
                            "  <VALUE name=\"sprak\" val=\"en\"/>\r\n</PROPERTIES>\r\n");
    // The save reformats the nested element into JUCE's layout, putting PANE on its own line at a
    // six-blank indent, yet the value read afterwards is the same; it is the value that is kept,
    // not its bytes.
    EXPECT_EQ (sprak::familySettingsFile().getValue ("blosk_layout"), layout);
}

namespace
{
/** A settings file as JUCE's writer lays it out (CR LF line breaks, two-blank indents). */
std::string juceForm (const std::string& valueLines)
{
    // E.g. juceForm("") gives the header, a blank line and an empty PROPERTIES root, all with CR
    // LF.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n" + valueLines + "</PROPERTIES>\r\n";
}

std::string languageLine (const char* choice)
{
    // E.g. languageLine("sv") gives the sprak entry with val="sv", two blanks before it and CR LF
    // after it.
    return std::string ("  <VALUE name=\"sprak\" val=\"") + choice + "\"/>\r\n";
}
} // namespace

// The file is in the layout JUCE writes, so a switch must change the language line and nothing
// else: every other byte belongs to the sibling product.
TEST_F (SharedSettings, EveryOtherValueKeepsEveryByte)
{
    // The references to tab, LF and CR in element text, in attributes and in a key name, and the
    // trailing blanks, are decoded when read; the rewrite must put the same references back.
    const std::string others =
        "  <VALUE name=\"blosk_cr\">\r\n    <X>a&#13;b</X>\r\n  </VALUE>\r\n"
        "  <VALUE name=\"blosk_text\">\r\n    <X t=\"&#9;x&#10;y&#13;z\">&#9;lead &#13;\nline\nend&#9; </X>\r\n  </VALUE>\r\n"
        "  <VALUE name=\"blosk_attribute\" val=\"a&#9;b&#10;c&#13;d  e \"/>\r\n"
        "  <VALUE name=\"blosk_w&#229;rds\" val=\"f&#229;r &amp; &lt;&gt; &quot;&#8364;&#128512;\"/>\r\n";
    writeBytes (juceForm (others + languageLine ("sv")));

    // The last key is given as UTF-8 and must match the name the file spells with a character
    // reference.
    const char* const keys[] = { "blosk_cr", "blosk_text", "blosk_attribute", "blosk_w\xc3\xa5rds" };
    std::vector<juce::String> before;
    for (const auto* key : keys)
        before.push_back (sprak::familySettingsFile().getValue (juce::String::fromUTF8 (key)));

    // In memory the references are decoded: the element text holds a raw CR, and the attribute
    // holds its tab, LF and CR and keeps its trailing blanks.
    EXPECT_EQ (before[0], juce::String ("<X>a\rb</X>"));
    EXPECT_EQ (before[2], juce::String ("a\tb\nc\rd  e "));

    // The test stops if the save fails, so the byte comparison runs only on a rewritten file.
    ASSERT_TRUE (sprak::storeLanguageChoice (true));
    EXPECT_EQ (readBytes(), juceForm (others + languageLine ("en")));

    // Values read after the save must equal those read before, key by key.
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ (sprak::familySettingsFile().getValue (juce::String::fromUTF8 (keys[i])), before[i]) << keys[i];
}

// The sibling product writes the file with JUCE's writer: long keys, wrapped attributes, nested
// elements, text between them and characters beyond ASCII come back exactly as JUCE lays them out.
TEST_F (SharedSettings, TheFileComesBackInJucesOwnLayout)
{
    // Builds the same tree for a given choice and serialises it with JUCE's own toString, so the
    // expected bytes after the switch are exactly JUCE's output for the tree holding "en".
    const auto document = [] (const char* choice)
    {
        juce::XmlElement root ("PROPERTIES");

        auto* longKey = root.createNewChildElement ("VALUE");
        // Four repeats of an 18-character piece give a 72-character key.
        longKey->setAttribute ("name", juce::String::repeatedString ("blosk_lang_nyckel_", 4));
        longKey->setAttribute ("val", juce::String::fromUTF8 ("v\xc3\xa4rde med \"citat\" & <tecken>"));

        auto* layout = root.createNewChildElement ("VALUE");
        layout->setAttribute ("name", "blosk_layout");
        // Created with new and owned by layout once addChildElement takes it below; its eight long
        // attributes make JUCE wrap the tag across lines.
        auto* panes = new juce::XmlElement ("LAYOUT");
        for (const auto* attribute : { "bredd", "hojd", "vanster", "hoger", "topp", "botten", "skala", "tema" })
            panes->setAttribute (attribute, juce::String (attribute) + " 12345");
        panes->createNewChildElement ("PANE")->setAttribute ("id", 1);
        // Text between the two PANE elements, one of them nested further.
        panes->addTextElement (juce::String::fromUTF8 ("mellan \xe2\x82\xac"));
        auto* nested = panes->createNewChildElement ("PANE");
        nested->setAttribute ("id", 2);
        nested->createNewChildElement ("SPLIT")->setAttribute ("at", "0.5");
        layout->addChildElement (panes);

        auto* language = root.createNewChildElement ("VALUE");
        language->setAttribute ("name", "sprak");
        language->setAttribute ("val", choice);
        return root.toString().toStdString();
    };

    writeBytes (document ("sv"));
    ASSERT_TRUE (sprak::storeLanguageChoice (true));
    EXPECT_EQ (readBytes(), document ("en"));
}

// Thousands of keys with one long prefix, as a sibling product may keep: read and written back
// unchanged (the speed of this is measured in the benchmark).
TEST_F (SharedSettings, ManyKeysWithALongCommonPrefixComeBackUnchanged)
{
    // Keys are 40 'k' characters followed by i, with value 7 times i, so key 2999 holds 20993, as
    // checked below.
    const std::string prefix (40, 'k');
    std::string others;
    for (int i = 0; i < 3000; ++i)
        others += "  <VALUE name=\"" + prefix + std::to_string (i) + "\" val=\"" + std::to_string (i * 7) + "\"/>\r\n";

    // A key read twice keeps its first place and takes its last value.
    writeBytes (juceForm (others + languageLine ("sv") + "  <VALUE name=\"" + prefix + "0\" val=\"last\"/>\r\n"));
    EXPECT_EQ (sprak::storedLanguageChoice(), "sv");
    EXPECT_EQ (sprak::familySettingsFile().getValue (juce::String (prefix) + "2999"), "20993");

    ASSERT_TRUE (sprak::storeLanguageChoice (true));
    // The expected file keeps key 0 in its first place with the duplicate's value and has no
    // trailing duplicate line; val="0" first occurs at key 0, and 7 is its length.
    others.replace (others.find ("val=\"0\""), 7, "val=\"last\"");
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing both strings, each about
    // two hundred kilobytes.
    EXPECT_TRUE (readBytes() == juceForm (others + languageLine ("en")));
}

TEST_F (SharedSettings, AnElementValueWithTextBeforeANestedElementReadsAsOneLine)
{
    // JUCE's one-line writer handed strlen a null line break for this shape.
    writeBytes ("<PROPERTIES><VALUE name=\"x\"><L>t<P a=\"1&#10;&lt;\"><Q/></P></L></VALUE></PROPERTIES>");
    // Read as one line, with the attribute's references escaped again as &#10; and &lt;.
    EXPECT_EQ (sprak::familySettingsFile().getValue ("x"), "<L>t<P a=\"1&#10;&lt;\"><Q/></P></L>");

    // After a save the same value comes back, with the language entry written beside it.
    EXPECT_TRUE (sprak::storeLanguageChoice (true));
    EXPECT_EQ (sprak::familySettingsFile().getValue ("x"), "<L>t<P a=\"1&#10;&lt;\"><Q/></P></L>");
    EXPECT_EQ (sprak::familySettingsFile().getValue ("sprak"), "en");
}

TEST_F (SharedSettings, AReadOnlyFileIsLeftAndTheChoiceKeptInMemory)
{
    const auto bytes = settingsWith ("  <VALUE name=\"blosk_fonster\" val=\"320 200\"/>\n  <VALUE name=\"sprak\" val=\"sv\"/>\n");
    writeBytes (bytes);
    const auto path = settingsFile().getFullPathName().toStdString();
    // Mode 0444 leaves the file readable but not writable.
    ASSERT_EQ (::chmod (path.c_str(), 0444), 0);

    EXPECT_EQ (sprak::storedLanguageChoice(), "sv") << "a read-only file is still read";
    // The save fails, yet the choice changes in memory; storing Swedish afterwards reports success
    // without writing anything.
    EXPECT_FALSE (sprak::storeLanguageChoice (true));
    EXPECT_EQ (sprak::storedLanguageChoice(), "en");
    EXPECT_TRUE (sprak::storeLanguageChoice (false)) << "the file already holds sv";

    struct stat info;
    ASSERT_EQ (::stat (path.c_str(), &info), 0);
    // Neither call changed the mode or the bytes.
    EXPECT_EQ (info.st_mode & 0777, 0444u);
    EXPECT_EQ (readBytes(), bytes);
}

TEST_F (SharedSettings, AFileThatWouldGrowPastWhatIsReadIsLeftAndTheChoiceKeptInMemory)
{
    // Written compactly just under the size that is read; JUCE's layout indents every line.
    std::string values;
    // Entries are added with no indent or line break until they pass 250 KiB, leaving room for the
    // language entry and the root under the 256 KiB checked below.
    for (int i = 0; values.size() < 250 * 1024; ++i)
        values += "<VALUE name=\"blosk_" + std::to_string (i) + "\" val=\"" + std::to_string (i) + "\"/>";
    const auto bytes = settingsWith (values + "<VALUE name=\"sprak\" val=\"sv\"/>\n");
    ASSERT_LT (bytes.size(), 256u * 1024u);
    writeBytes (bytes);

    EXPECT_EQ (sprak::storedLanguageChoice(), "sv");
    // The save is refused because its output would no longer be read; the choice still changes in
    // memory.
    EXPECT_FALSE (sprak::storeLanguageChoice (true));
    EXPECT_EQ (sprak::storedLanguageChoice(), "en");
    EXPECT_EQ (readBytes(), bytes);
    EXPECT_EQ (sprak::familySettingsFile().getValue ("blosk_7"), "7") << "the file is still read";
}

TEST_F (SharedSettings, AFileTheUserMadePrivateStaysPrivate)
{
    writeBytes (settingsWith ("  <VALUE name=\"blosk_fonster\" val=\"320 200\"/>\n"));
    const auto path = settingsFile().getFullPathName().toStdString();
    // Mode 0600 limits the file to its owner; the replacing file must keep that mode.
    ASSERT_EQ (::chmod (path.c_str(), 0600), 0);

    EXPECT_TRUE (sprak::storeLanguageChoice (true));

    struct stat info;
    ASSERT_EQ (::stat (path.c_str(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    EXPECT_EQ (sprak::familySettingsFile().getValue ("sprak"), "en");
}

TEST_F (SharedSettings, ALinkInItsPlaceIsReplacedNotWrittenThrough)
{
    const auto target = settingsFile().getSiblingFile ("elsewhere.settings");
    const auto bytes = settingsWith ("  <VALUE name=\"blosk_fonster\" val=\"320 200\"/>\n");
    settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (target.replaceWithData (bytes.data(), bytes.size()));
    const auto path = settingsFile().getFullPathName().toStdString();
    // The settings path becomes a symbolic link to a sibling file that holds a sibling key.
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), path.c_str()), 0);

    EXPECT_TRUE (sprak::storeLanguageChoice (true));

    struct stat info;
    // lstat examines the path itself, not the link's target.
    ASSERT_EQ (::lstat (path.c_str(), &info), 0);
    EXPECT_TRUE (S_ISREG (info.st_mode)) << "the link itself was replaced";
    EXPECT_EQ (target.loadFileAsString().toStdString(), bytes) << "nothing was written through the link";
    // The sibling key was carried from the link's target into the new file.
    EXPECT_EQ (sprak::familySettingsFile().getValue ("blosk_fonster"), "320 200");
    EXPECT_EQ (sprak::familySettingsFile().getValue ("sprak"), "en");
    // TearDown removes only the settings path, so the target is deleted here.
    target.deleteFile();
}

TEST_F (SharedSettings, ASaveBeyondTheFileSizeLimitIsRefusedWithoutASignal)
{
    const auto bytes = settingsWith ("  <VALUE name=\"blosk_fonster\" val=\"320 200\"/>\n  <VALUE name=\"sprak\" val=\"sv\"/>\n");
    writeBytes (bytes);

    rlimit saved {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // A 64-byte file size limit is smaller than any rewrite of this file; writing past it would,
    // by default, end the process with SIGXFSZ.
    small.rlim_cur = 64;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);

    const auto written = sprak::storeLanguageChoice (true);
    ::setrlimit (RLIMIT_FSIZE, &saved);

    // The limit was put back before any check, so nothing after the save, TearDown included, runs
    // under it.
    EXPECT_FALSE (written);
    EXPECT_EQ (sprak::storedLanguageChoice(), "en");
    EXPECT_EQ (readBytes(), bytes);
    // Only the settings file may remain in the folder; the first count skips hidden entries and
    // the second includes them, so a leftover temporary file of either kind fails one of them.
    EXPECT_EQ (settingsFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories
                                                                         | juce::File::ignoreHiddenFiles, "*"), 1)
        << "a temporary file was left behind";
    EXPECT_EQ (settingsFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1)
        << "a hidden temporary file was left behind";
}

TEST_F (SharedSettings, MissingOrEmptyFileIsCreatedAtTheFirstSwitch)
{
    // With no file, the choice reads as empty and the first switch creates the file.
    EXPECT_EQ (sprak::storedLanguageChoice(), "");
    EXPECT_TRUE (sprak::storeLanguageChoice (true));
    EXPECT_EQ (sprak::familySettingsFile().getValue ("sprak"), "en");

    // An empty file counts as missing, not damaged, so it is written too.
    writeBytes ("");
    EXPECT_EQ (sprak::storedLanguageChoice(), "");
    EXPECT_TRUE (sprak::storeLanguageChoice (false));
    EXPECT_EQ (sprak::familySettingsFile().getValue ("sprak"), "sv");
}

TEST_P (DamagedFamilySettings, IsLeftAsItIsAndTheChoiceIsKeptInMemory)
{
    const auto& c = GetParam();
    writeBytes (c.bytes);

    // Damaged contents give no language value by either path.
    EXPECT_EQ (sprak::familySettingsFile().getValue ("sprak"), "") << "reads as empty";
    EXPECT_EQ (sprak::storedLanguageChoice(), "");

    // Both switches fail and leave the bytes untouched, while each one changes the choice held in
    // memory.
    EXPECT_FALSE (sprak::storeLanguageChoice (true));
    EXPECT_TRUE (readBytes() == c.bytes) << "the file was rewritten";
    EXPECT_EQ (sprak::storedLanguageChoice(), "en") << "the choice holds for the rest of the process";

    EXPECT_FALSE (sprak::storeLanguageChoice (false));
    EXPECT_EQ (sprak::storedLanguageChoice(), "sv");
    EXPECT_TRUE (readBytes() == c.bytes);
}

// The garbage case's length is given as 18 so that its NUL byte and the bytes after it are kept.
// The other cases are cut XML, another root, oversized or deeply nested files, and documents with
// an instruction, a document type or bytes that are not valid UTF-8.
INSTANTIATE_TEST_SUITE_P (Files, DamagedFamilySettings, ::testing::Values (
    DamagedCase { "garbage", std::string ("\x01\xff\x8a garbage \0 more", 18) },
    DamagedCase { "truncated", std::string (xmlHeader) + "<PROPERTIES>\n  <VALUE name=\"blosk_fonster\" val=\"320 200\"/>\n  <VALUE na" },
    DamagedCase { "another root", std::string (xmlHeader) + "<SETTINGS><VALUE name=\"blosk_fonster\" val=\"320 200\"/></SETTINGS>" },
    DamagedCase { "a million nested elements", std::string (xmlHeader) + "<PROPERTIES>" + nestedElements (1000000) },
    DamagedCase { "200,000 entries", manyEntries (200000) },
    DamagedCase { "instruction inside the root", "<PROPERTIES><?x?>b</PROPERTIES>" },
    DamagedCase { "overlong less-thans that would nest", "<PROPERTIES>" + repeated ("\xC0\xBC" "a>", 63000) + "</PROPERTIES>" },
    DamagedCase { "overlong less-than before a cut reference", "<PROPERTIES>\xC0\xBC&#x" },
    DamagedCase { "another product's value in Latin-1", settingsWith ("  <VALUE name=\"blosk\" val=\"f\xE5r\"/>\n") },
    DamagedCase { "document type with an entity",
                  "<!DOCTYPE PROPERTIES [<!ENTITY e \"sv\">]><PROPERTIES><VALUE name=\"sprak\" val=\"&e;\"/></PROPERTIES>" }),
    [] (const auto& testInfo) { return testSupport::caseName (testInfo.param.name, testInfo.index); });

TEST_F (SharedSettings, AFifoInItsPlaceNeverBlocks)
{
    settingsFile().getParentDirectory().createDirectory();
    const auto path = settingsFile().getFullPathName().toStdString();
    // A FIFO takes the settings file's place; opening it for reading would wait for a writer.
    ASSERT_EQ (::mkfifo (path.c_str(), 0600), 0);

    // The calls run on their own thread, so a blocked open cannot stall the test thread.
    auto reading = std::async (std::launch::async, []
    {
        const auto stored = sprak::storedLanguageChoice();
        const auto written = sprak::storeLanguageChoice (true);
        return std::make_pair (stored, written);
    });

    // This three-second wait decides pass or fail; the loop below only releases the thread.
    const auto finished = reading.wait_for (std::chrono::seconds (3)) == std::future_status::ready;

    // Let every blocked open go, so that the test fails instead of hanging.
    while (reading.wait_for (std::chrono::milliseconds (10)) != std::future_status::ready)
    {
        // A non-blocking open for writing succeeds only while a reader waits, and that releases
        // the reader's open; otherwise it fails at once and the loop tries again.
        const auto writer = ::open (path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close (writer);
    }

    EXPECT_TRUE (finished) << "opening the settings waited for a writer";
    const auto [stored, written] = reading.get();
    // Nothing could be read or written, and the FIFO must still be the entry at the path.
    EXPECT_EQ (stored, "");
    EXPECT_FALSE (written);

    struct stat info;
    ASSERT_EQ (::stat (path.c_str(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode)) << "the FIFO was replaced";
}
