#include <gtest/gtest.h>
#if GLIMBO_TESTS_WITH_MESSAGE_MANAGER
 #include <juce_events/juce_events.h>
#else
 #include <juce_core/juce_core.h>
#endif
#include <cstdlib>
#include <unistd.h>

// Every test process gets a HOME of its own, so no test touches real settings, Music or
// ring files, and the message manager exists for the code that needs it (the engine tests,
// built on JUCE's core and audio modules alone, have none).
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
       #if GLIMBO_TESTS_WITH_MESSAGE_MANAGER
        juce::ScopedJuceInitialiser_GUI juce;
       #endif
        result = RUN_ALL_TESTS();
    }

    if (home[0] != 0)
        juce::File (home).deleteRecursively();
    return result;
}
