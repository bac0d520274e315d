#pragma once

#include "editor/ParamCombo.h"
#include <juce_gui_basics/juce_gui_basics.h>

class GlimboProcessor;

/** The whole editor surface in its 900 x 680 design space; the editor scales it to the
    window. For now it holds the groove controls that take a dropped drum loop. Built on the
    message thread in the language active at that moment. */
class GlimboContent : public juce::Component
{
public:
    explicit GlimboContent (GlimboProcessor& processorToUse);

    void paint (juce::Graphics&) override;
    void resized() override;

    GlimboProcessor& processor;
    ParamCombo dnaBox;
    juce::TextButton customGrooveButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlimboContent)
};
