#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

/** Drawing that changes rarely (panels, captions, frames), kept as an image and copied onto the
    screen instead of being laid out and filled again on every repaint. The image is drawn
    again when its key (whatever the drawing depends on, such as translated texts or colours),
    its area or the context's pixel scale changes; at scale 1 it lands 1:1 on the pixels.
    Message thread only. */
class LayerCache
{
public:
    /** Draws the layer that covers `area` (in the component's coordinates); `draw` paints it,
        in those same coordinates, only when the image has to be made again. */
    void paint (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& key,
                const std::function<void (juce::Graphics&)>& draw);

private:
    juce::Image image;
    juce::String imageKey;
    juce::Rectangle<int> imageArea;
    float imageScale = 0.0f;
};
