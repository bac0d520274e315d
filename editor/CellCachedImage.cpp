/*
 * Paints the owner once into an ARGB image at the screen's physical scale; findInkedCells then
 * marks each 16 px cell that holds any non-transparent pixel. paint renders again whenever the
 * image was invalidated or released, or no longer matches the owner's size at the current scale.
 * At scale 1 it copies only the inked cells inside the clip, joining neighbours along each row.
 * Every invalidation drops the whole image.
 */
#include "editor/CellCachedImage.h"

CellCachedImage::CellCachedImage (juce::Component& ownerToCache)
    : owner (ownerToCache)
{
}

bool CellCachedImage::invalidateAll()
{
    // Returning true tells the framework the invalidation has been handled here.
    valid = false;
    return true;
}

// The cached drawings are small: any change draws the whole image again.
bool CellCachedImage::invalidate (const juce::Rectangle<int>&)
{
    valid = false;
    return true;
}

void CellCachedImage::releaseResources()
{
    // Frees the pixels; the next paint renders again.
    image = {};
    valid = false;
}

void CellCachedImage::render (float scale)
{
    const auto bounds = owner.getLocalBounds();
    // Never below 1 px, so a zero-size owner still gets an image. For example, a width of 101 at
    // scale 1.5 gives 152.
    const auto width = juce::jmax (1, juce::roundToInt ((float) bounds.getWidth() * scale));
    const auto height = juce::jmax (1, juce::roundToInt ((float) bounds.getHeight() * scale));

    // An image of the same size is reused but cleared, so areas the owner leaves unpainted stay
    // transparent.
    if (image.isNull() || image.getWidth() != width || image.getHeight() != height)
        image = juce::Image (juce::Image::ARGB, width, height, true);
    else
        image.clear (image.getBounds());

    imageScale = scale;

    {
        juce::Graphics imageContext (image);
        imageContext.addTransform (juce::AffineTransform::scale (scale));
        // The owner's alpha is ignored here and applied when drawing instead, so an alpha change
        // does not need a new render.
        owner.paintEntireComponent (imageContext, true);
    }

    findInkedCells();
    valid = true;
}

void CellCachedImage::findInkedCells()
{
    // Rounds up: a width of 100 gives 7 columns, and the last one covers only pixels 96..99.
    cellColumns = (image.getWidth() + cellSize - 1) / cellSize;
    const auto rows = (image.getHeight() + cellSize - 1) / cellSize;
    inked.assign ((size_t) (cellColumns * rows), false);

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    // Reads every pixel once per render, so the cost grows with the image's area but is paid only
    // when the image is rendered again.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (pixels.getPixelColour (x, y).getAlpha() != 0)
                inked[(size_t) ((y / cellSize) * cellColumns + x / cellSize)] = true;
}

void CellCachedImage::paint (juce::Graphics& g)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    // Uses the same rounded sizes as render, so any resize or scale change triggers a new render.
    if (! valid || image.isNull() || scale != imageScale
        || image.getWidth() != juce::jmax (1, juce::roundToInt ((float) owner.getWidth() * scale))
        || image.getHeight() != juce::jmax (1, juce::roundToInt ((float) owner.getHeight() * scale)))
        render (scale);

    // Images are drawn at the opacity of the current colour.
    g.setColour (juce::Colours::black.withAlpha (owner.getAlpha()));

    // Only at scale 1 are image pixels screen pixels, so only then can cells be skipped.
    if (scale != 1.0f)
    {
        g.drawImageTransformed (image, juce::AffineTransform::scale ((float) owner.getWidth() / (float) image.getWidth(),
                                                                     (float) owner.getHeight() / (float) image.getHeight()));
        return;
    }

    const auto area = image.getBounds().getIntersection (g.getClipBounds());

    // Neighbouring cells to copy along a row go as one piece, so a large repaint costs a few
    // copies, not one per cell.
    for (int y = area.getY() / cellSize * cellSize; y < area.getBottom(); y += cellSize)
    {
        // Collects consecutive inked cells in this row that lie inside the clip region.
        juce::Rectangle<int> run;

        // Starts at the cell boundary at or left of the clip area, so the index matches the inked
        // grid.
        for (int x = area.getX() / cellSize * cellSize; x < area.getRight(); x += cellSize)
        {
            // Trims the last partial cell to the image, so no copy reaches past its edge.
            const auto cell = juce::Rectangle<int> (x, y, cellSize, cellSize).getIntersection (image.getBounds());

            // Tests the clip region itself rather than its bounds, so cells in gaps of a ragged
            // clip are skipped.
            if (inked[(size_t) ((y / cellSize) * cellColumns + x / cellSize)] && g.clipRegionIntersects (cell))
            {
                run = run.isEmpty() ? cell : run.getUnion (cell);
                continue;
            }

            // A skipped cell ends the run, which is copied as one piece.
            if (! run.isEmpty())
                g.drawImageAt (image.getClippedImage (run), run.getX(), run.getY());

            run = {};
        }

        // Copies a run that reaches the end of the row.
        if (! run.isEmpty())
            g.drawImageAt (image.getClippedImage (run), run.getX(), run.getY());
    }
}
