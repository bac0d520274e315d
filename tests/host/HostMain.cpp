#include "../support/WindowManagerAtoms.h"
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <cstdlib>
#include <unistd.h>

// The host test process: a temporary HOME (the plug-in writes its ring and settings files
// there) and JUCE's message manager on the main thread, as in a JUCE-based host.
int main (int argc, char** argv)
{
    char home[] = "/tmp/glimbo-host-home-XXXXXX";
    if (mkdtemp (home) != nullptr)
    {
        setenv ("HOME", home, 1);
        unsetenv ("XDG_CONFIG_HOME");
        unsetenv ("XDG_MUSIC_DIR");
    }

    testsupport::nameWindowManagerAtoms();
    ::testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    juce::File (home).deleteRecursively();
    return result;
}
