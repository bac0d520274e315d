#pragma once

#include "engine/View.h"
#include <array>
#include <functional>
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

    /** Takes a copy of the whole snapshot and repaints the parts of the dial whose drawing it
        changes (hits, playhead, wheel tint); nothing when it draws the same as before. */
    void setSnapshot (const glb::View& view);

    /** Makes the next setSnapshot repaint the whole dial (after it was out of sight). */
    void forgetShown() noexcept   { shownValid = false; }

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
    /** How one hit record is drawn; `shown` is false for a record that draws nothing. */
    struct HitMark
    {
        bool shown = false;
        juce::Point<float> played, heard;
        float size = 0.0f;
        juce::Colour colour;
        float fade = 0.0f;
        bool trace = false;
        bool thrown = false;

        bool operator== (const HitMark&) const;
        bool operator!= (const HitMark& other) const   { return ! operator== (other); }
        /** The pixels the mark can touch, antialiasing included. */
        juce::Rectangle<int> area() const;
    };

    struct Geometry
    {
        juce::Point<float> centre;
        float radius = 0.0f;
    };

    Geometry geometry() const;
    static HitMark markFor (const glb::DialEvent&, float now, const Geometry&);
    static juce::Rectangle<int> playheadArea (float now, const Geometry&);
    juce::Colour wheelColour (float freezeLevel) const;

    /** Draws the disc, its outline and the ticks through an image kept for the dial's size and
        the context's pixel scale: they never change. */
    void paintFace (juce::Graphics&, const Geometry&);
    static void drawFace (juce::Graphics&, const Geometry&);
    /** True when the disc of `radius` around `centre` holds the whole of `area`. */
    static bool liesWithin (juce::Rectangle<int> area, juce::Point<float> centre, float radius);

    /** Draws the hub disc, the wheel, the value arc and the texts through an image kept for
        the value, the wheel's colour and the state word. */
    void paintCentre (juce::Graphics&, const Geometry&);
    static void drawCentre (juce::Graphics&, const Geometry&, float value, juce::Colour wheel, const juce::String& word);
    static juce::Rectangle<int> centreArea (const Geometry&);

    /** What a cell of a kept layer holds where it is repainted. */
    enum class CellContent { image, plain, nothing };

    /** Copies a layer drawn at scale 1 with its top left at `origin`, in small cells of the
        repainted area; `classify` tells from the part of a cell being repainted whether it
        holds only the opaque `plain` colour (filled), nothing (skipped) or more (copied). */
    static void drawLayerInCells (juce::Graphics&, const juce::Image& layer, juce::Point<int> origin, juce::Colour plain,
                                  const std::function<CellContent (juce::Rectangle<int>)>& classify);

    /** Copies a layer drawn at `scale` pixels per unit (not 1) with its top left at `origin`. */
    static void drawLayer (juce::Graphics&, const juce::Image& layer, juce::Point<int> origin, float scale);

    juce::Image faceImage;
    float faceScale = 0.0f;
    juce::Rectangle<int> faceBounds;

    juce::Image centreImage;
    float centreScale = 0.0f, centreValue = 0.0f;
    juce::Rectangle<int> centreBounds;
    juce::Colour centreWheel;
    juce::String centreWord;

    // What the last setSnapshot asked to be drawn. Message thread only.
    glb::View shownSnapshot {};
    bool shownValid = false;
    /** How the hits of shownSnapshot are drawn at the size they were worked out for. */
    std::array<HitMark, (size_t) glb::hitLogSize> marks;
    juce::Point<float> marksGeometry;
    float marksRadius = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Dial)
};
