#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

// What ships must find its libraries inside its own folder only: a search path that names a
// folder of the build machine would, on a user's machine, look wherever that path happens to
// lead.
namespace
{
juce::File bundleModule()
{
    return juce::File (GLIMBO_VST3_BUNDLE).getChildFile ("Contents/x86_64-linux/GLIMBO-DEMO.so");
}

juce::File standaloneProgram()
{
    return juce::File (GLIMBO_STANDALONE);
}

/** The entries of every RUNPATH and RPATH in the file's dynamic section, as readelf prints
    them; empty when there are none. Fails the test when readelf cannot read the file. */
juce::StringArray searchPathEntries (const juce::File& file)
{
    juce::ChildProcess readelf;
    juce::StringArray entries;
    if (! readelf.start (juce::StringArray { "readelf", "-d", "-W", file.getFullPathName() }))
    {
        ADD_FAILURE() << "readelf did not start";
        return entries;
    }

    const auto output = readelf.readAllProcessOutput();
    EXPECT_EQ (readelf.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("Dynamic section")) << file.getFullPathName();

    for (const auto& line : juce::StringArray::fromLines (output))
    {
        if (! (line.contains ("(RUNPATH)") || line.contains ("(RPATH)")))
            continue;

        const auto list = line.fromFirstOccurrenceOf ("[", false, false).upToLastOccurrenceOf ("]", false, false);
        entries.addTokens (list, ":", {});
    }
    return entries;
}

/** An entry that stays inside the file's own folder tree: `$ORIGIN` itself or below it. */
bool isRelativeToOrigin (const juce::String& entry)
{
    return entry == "$ORIGIN" || entry.startsWith ("$ORIGIN/") || entry == "${ORIGIN}"
        || entry.startsWith ("${ORIGIN}/");
}
} // namespace

TEST (ShippedFiles, SearchOnlyBesideThemselves)
{
    const juce::File files[] = {
        bundleModule(),
        bundleModule().getSiblingFile ("libglimbo_core.so"),
        standaloneProgram(),
        standaloneProgram().getSiblingFile ("libglimbo_core.so"),
    };

    for (const auto& file : files)
    {
        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
        for (const auto& entry : searchPathEntries (file))
            EXPECT_TRUE (isRelativeToOrigin (entry)) << file.getFullPathName() << " searches " << entry;
    }
}

TEST (ShippedFiles, FindTheirLibraryBesideThemselves)
{
    // Both deliverables carry libglimbo_core.so in their own folder and look there first.
    for (const auto& file : { bundleModule(), standaloneProgram() })
    {
        const auto entries = searchPathEntries (file);
        EXPECT_TRUE (entries.contains ("$ORIGIN")) << file.getFullPathName() << ": " << entries.joinIntoString (":");
    }
}
