#include "processor/GlimboProcessor.h"
#include "processor/ParameterLayout.h"
#include <gtest/gtest.h>

TEST (ValueTexts, MatchTheParameterUnits)
{
    EXPECT_EQ (percentText (0.6f, 0), "60 %");
    EXPECT_EQ (percentText (1.2f, 0), "120 %");
    EXPECT_EQ (percentText (0.0f, 0), "0 %");
    EXPECT_EQ (percentText (0.9f, 0), "90 %");
    EXPECT_EQ (channelText (3.0f, 0), "3");
    EXPECT_EQ (decibelText (-24.0f, 0), "-24.0 dB");
    EXPECT_EQ (decibelText (0.0f, 0), "0.0 dB");
    EXPECT_EQ (decibelText (6.0f, 0), "6.0 dB");
}
