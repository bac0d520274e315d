#include "tests/host/BeatGrid.h"

// A host like JUCE's own, which tells the plug-in the position of the audio it gives it.
TEST (Vst3BeatGrid, HitsOnTheBeatStayOnTheBeat)
{
    ASSERT_FALSE (juce::File::getSpecialLocation (juce::File::currentApplicationFile)
                      .getFileNameWithoutExtension().containsIgnoreCase ("Ardour"));
    auto instance = beatgrid::loadBundle();
    ASSERT_NE (instance, nullptr);
    beatgrid::expectHitsOnTheBeat (*instance, false);
}
