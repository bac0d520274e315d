#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

/** Keeps a component's drawing as an image, as the framework's buffered painting does, and
    copies it onto the screen only in the small cells of the repainted area that hold pixels.

    The framework copies the whole image, cut by every rectangle of the clip region, whenever any
    of its area is repainted; for a round drawing in a square component, repainted many times a
    second in small areas around it (the dial's slider under the hits and the playhead), most of
    that is transparent corners. At scale 1 each cell of the image lands 1:1 on the screen and a
    cell with no pixel is skipped, so the result is the same as copying the whole image; at
    other scales the whole image is drawn transformed. Message thread only. */
class CellCachedImage : public juce::CachedComponentImage
{
public:
    explicit CellCachedImage (juce::Component& ownerToCache);

    void paint (juce::Graphics&) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

    static constexpr int cellSize = 16;

private:
    void render (float scale);
    void findInkedCells();

    juce::Component& owner;
    juce::Image image;
    float imageScale = 0.0f;
    bool valid = false;
    int cellColumns = 0;
    std::vector<bool> inked;

    JUCE_DECLARE_NON_COPYABLE (CellCachedImage)
};
