#include "editor/GlimboContent.h"
#include "editor/QevLnF.h"
#include "processor/GlimboProcessor.h"
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>

// What one frame of the editor costs with the software renderer at scale 1: the whole content
// (every panel, card, knob, the dial with hits and the timeline) and the GULD timeline alone,
// each painted in full into a 900 x 680 image, after half a minute of a loop has been processed
// so the dial shows hits and the timeline a waveform.

namespace
{
class EditorWorld
{
public:
    EditorWorld()
    {
        constexpr double rate = 48000.0;
        constexpr int block = 512;

        processor.setPlayConfigDetails (2, 2, rate, block);
        processor.prepareToPlay (rate, block);

        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        const auto samplesPerBeat = rate * 60.0 / 124.0;
        long long n = 0;

        for (int b = 0; b < (int) (30.0 * rate / block); ++b, n += block)
            for (int i = 0; i < block; ++i)
            {
                // A kick on every beat over a quiet offbeat hat.
                const auto t = std::fmod ((double) (n + i), samplesPerBeat) / rate;
                const auto off = std::fmod ((double) (n + i) + 0.5 * samplesPerBeat, samplesPerBeat) / rate;
                const auto x = (float) (0.8 * std::sin (2.0 * 3.14159265 * 55.0 * t) * std::exp (-t * 9.0)
                                        + 0.2 * std::sin ((double) (n + i) * 1.7) * std::exp (-off * 60.0));

                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);

                if (i == block - 1)
                    processor.processBlock (buffer, midi);
            }

        content = std::make_unique<GlimboContent> (processor);
        content->setLookAndFeel (&lookAndFeel);
        content->setBounds (0, 0, 900, 680);
        content->timerCallback();
        content->timeline.timerCallback();
    }

    ~EditorWorld()
    {
        content->setLookAndFeel (nullptr);
        content.reset();
    }

    GlimboProcessor processor;
    QevLnF lookAndFeel;
    std::unique_ptr<GlimboContent> content;
};

void renderFrames (benchmark::State& state, bool timelineOnly)
{
    juce::ScopedJuceInitialiser_GUI gui;
    EditorWorld world;
    juce::Component& component = timelineOnly ? static_cast<juce::Component&> (world.content->timeline)
                                              : static_cast<juce::Component&> (*world.content);
    juce::Image image (juce::Image::ARGB, 900, 680, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        component.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (450, 200));
    }
}

// One tick of the dial while the audio plays: the content painted through a handful of small
// areas around the ring (the playhead's old and new places, a few hits fading), as the window
// repaints them.
void renderDialTicks (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    EditorWorld world;
    juce::Image image (juce::Image::ARGB, 900, 680, true);

    const auto dial = world.content->dial.getBoundsInParent().toFloat();
    juce::RectangleList<int> areas;

    for (int i = 0; i < 8; ++i)
    {
        const auto angle = 0.3f + 0.7f * (float) i;
        const auto at = dial.getCentre() + juce::Point<float> (std::sin (angle), -std::cos (angle)) * 120.0f;
        areas.add (juce::Rectangle<float> (16.0f, 16.0f).withCentre (at).getSmallestIntegerContainer());
    }

    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.reduceClipRegion (areas);
        world.content->paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (450, 100));
    }
}
} // namespace

static void BM_EditorContentFrame (benchmark::State& state)   { renderFrames (state, false); }
static void BM_EditorTimelineFrame (benchmark::State& state)  { renderFrames (state, true); }
static void BM_EditorDialTick (benchmark::State& state)       { renderDialTicks (state); }

BENCHMARK (BM_EditorContentFrame)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EditorTimelineFrame)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EditorDialTick)->Unit (benchmark::kMicrosecond);
