#pragma once

#include "engine/View.h"
#include <juce_audio_processors/juce_audio_processors.h>

class GlimboProcessor;

/** The large round control of "glimbo" (0..1) and the display of what the engine just did:
    the hits of the last four beats on a ring of one bar (4 beats per turn, clockwise from
    twelve o'clock) in their class colours with retime traces and throw rings, a playhead, a
    valve wheel that turns with the value and turns icy while the freeze sounds, a value arc,
    the value in percent and a state word.

    It paints from its own copy of the engine's snapshot, handed in by setSnapshot; it never
    reads the engine. Message thread only. */
class Dial : public juce::Component
{
public:
    /** Binds the slider to "glimbo" of the processor's parameter tree (left unbound when the
        tree has no such parameter). */
    explicit Dial (GlimboProcessor& processorToUse);
    ~Dial() override;

    /** Takes a copy of the whole snapshot and repaints the whole dial. */
    void setSnapshot (const glb::View& view);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The slider's value-change callback: the wheel, the arc and the texts follow at once. */
    void dialValueChanged();

    /** The state word for a value 0..1: STÄNGD, HALVÖPPEN, ÖPPEN or VIDÖPPEN (Swedish). */
    static juce::String stateWordFor (float value);

    /** The percent text for a value 0..1, e.g. "45 %". */
    static juce::String percentTextFor (float value);

    juce::Slider slider;
    GlimboProcessor& processor;
    glb::View snapshot {};
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Dial)
};
