/*
 * Caches a drawing as an offscreen image in physical pixels and redraws it only when the display
 * scale, the area or the caller's key changes; otherwise the kept image is drawn back.
 */
#include "editor/LayerCache.h"

void LayerCache::paint (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& key,
                        const std::function<void (juce::Graphics&)>& draw)
{
    if (area.isEmpty())
        return;

    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (image.isNull() || scale != imageScale || area != imageArea || key != imageKey)
    {
        imageScale = scale;
        imageArea = area;
        imageKey = key;
        // At scale 2 a 100 × 20 area gets a cleared 200 × 40 image, never smaller than 1 px a
        // side.
        image = juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) area.getWidth() * scale)),
                             juce::jmax (1, juce::roundToInt ((float) area.getHeight() * scale)), true);

        juce::Graphics imageContext (image);
        imageContext.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY())
                                                         .scaled (scale));
        draw (imageContext);
    }

    // Images are drawn at the opacity of the current colour.
    g.setOpacity (1.0f);

    // Otherwise the image is shrunk by 1/scale so that its physical pixels cover exactly the
    // logical area.
    if (scale == 1.0f)
        g.drawImageAt (image, area.getX(), area.getY());
    else
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale)
                                                 .translated ((float) area.getX(), (float) area.getY()));
}
