#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <cstdlib>
#include <unistd.h>

// Every test process gets a HOME of its own, so no test touches real settings, Music or
// ring files, and the message manager exists for the code that needs it.
int main (int argc, char** argv)
{
    char home[] = "/tmp/glimbo-test-home-XXXXXX";
    if (mkdtemp (home) != nullptr)
    {
        setenv ("HOME", home, 1);
        unsetenv ("XDG_CONFIG_HOME");
        unsetenv ("XDG_MUSIC_DIR");
        unsetenv ("XDG_DATA_HOME");
    }

    ::testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    if (home[0] != 0)
        juce::File (home).deleteRecursively();
    return result;
}
