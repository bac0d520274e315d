#include "editor/GlimboContent.h"
#include "editor/Palette.h"
#include "language/Language.h"
#include "processor/GlimboProcessor.h"

GlimboContent::GlimboContent (GlimboProcessor& processorToUse)
    : processor (processorToUse)
{
    dnaBox.attach (processor.parameters, "dna");
    addAndMakeVisible (dnaBox);

    customGrooveButton.setButtonText (sprak::translate (juce::String::fromUTF8 ("EGEN…")));
    addAndMakeVisible (customGrooveButton);
}

void GlimboContent::paint (juce::Graphics& g)
{
    g.fillAll (Palette::ink);
}

void GlimboContent::resized()
{
    dnaBox.setBounds (442, 18, 132, 26);
    customGrooveButton.setBounds (578, 18, 58, 26);
}
