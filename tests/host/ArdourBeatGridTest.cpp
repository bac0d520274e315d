#include "tests/host/BeatGrid.h"

// Runs in the copy of this program named "Ardour" (see tests/CMakeLists.txt), the name JUCE's
// VST3 hosting gives the plug-in as its host application's. Like Ardour, it tells a latent
// plug-in the position of the audio the plug-in hands back, one latency behind the audio it
// gives it.
TEST (ArdourBeatGrid, HitsOnTheBeatStayOnTheBeat)
{
    if (juce::File::getSpecialLocation (juce::File::currentApplicationFile).getFileNameWithoutExtension() != "Ardour")
        GTEST_SKIP() << "runs as \"Ardour\" only";

    auto instance = beatgrid::loadBundle();
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (instance->getLatencySamples(), 2464);
    beatgrid::expectHitsOnTheBeat (*instance, true);
}
