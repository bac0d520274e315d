#include "editor/Dial.h"
#include "editor/Caption.h"
#include "editor/CellCachedImage.h"
#include "language/Fonts.h"
#include "editor/Palette.h"
#include "editor/RepaintAreas.h"
#include "language/Language.h"
#include "engine/ParameterTable.h"
#include "processor/GlimboProcessor.h"
#include <cmath>
#include <cstring>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// The slider's travel: from the lower left, clockwise over the top, to the lower right.
constexpr float rotaryStart = 1.2f * pi;
constexpr float rotaryEnd = 2.8f * pi;
constexpr int dragPixelsForFullRange = 320;
constexpr double defaultValue = 0.6;
constexpr int sliderSize = 190;

constexpr float discMargin = 6.0f;          // between the component's edge and the outer disc
constexpr float beatsPerTurn = 4.0f;

constexpr int ticksPerTurn = 16;
constexpr float tickInset = 8.0f;
constexpr float longTick = 8.0f;
constexpr float shortTick = 4.0f;
constexpr float tickThickness = 1.2f;

// Hits
constexpr float oldestAge = 4.0f;           // beats: one full turn
constexpr float newestAge = -0.5f;          // hits slightly in the future still show
constexpr float fadePerBeat = 0.25f;
constexpr float minimumFade = 0.1f;
constexpr float hitRingInset = 14.0f;
constexpr float classRingStep = 6.0f;
constexpr float classRingInset = 8.0f;
constexpr float smallestVisibleRetime = 0.002f;
constexpr float traceAlpha = 0.4f;
constexpr float traceRingSize = 6.0f;
constexpr float ghostDotSize = 4.0f;
constexpr float accentDotSize = 5.0f;
constexpr float smallestDotSize = 4.0f;
constexpr float dotSizeRange = 6.0f;
constexpr float levelForLargestDot = 0.25f;
constexpr float thrownRingGrowth = 6.0f;
constexpr float thrownRingThickness = 1.4f;

constexpr float playheadAlpha = 0.5f;
constexpr float playheadInner = 48.0f;      // inset from the outer radius
constexpr float playheadOuter = 10.0f;
constexpr float playheadThickness = 1.5f;

// Centre: hub disc, valve wheel and value arc, in pixels about the centre.
constexpr float hubDiscRadius = 82.0f;
constexpr float wheelOuterRadius = 76.0f;
constexpr float wheelInnerRadius = 67.0f;
constexpr float spokeHalfWidth = 4.0f;
constexpr float spokeTip = 70.0f;
constexpr float spokeLength = 64.0f;
constexpr float spokeCorner = 3.0f;
constexpr int numSpokes = 5;
constexpr float wheelHubRadius = 13.0f;
constexpr float freezeTintShare = 0.8f;
constexpr float wheelMinimumAlpha = 0.25f;
constexpr float wheelTurn = 3.2f;           // radians over the whole range, upright at 0.5
constexpr float arcRadius = 88.0f;
constexpr float arcThickness = 4.0f;

constexpr int antialiasMargin = 2;         // pixels around a shape that its edges may touch
constexpr int maxRepaintAreas = 64;
constexpr int layerCell = 16;

constexpr float percentFontHeight = 13.0f;
constexpr float wordFontHeight = 9.5f;

// State-word thresholds on the value 0..1.
constexpr float halfOpenFrom = 0.05f;
constexpr float openFrom = 0.45f;
constexpr float wideOpenFrom = 0.85f;

juce::Point<float> pointAt (juce::Point<float> centre, float angle, float radius)
{
    return { centre.x + std::sin (angle) * radius, centre.y - std::cos (angle) * radius };
}

/** The angle of a beat position on the one-bar ring; a negative beat lands where beat + 4 would. */
float angleOfBeat (float beat)
{
    return std::fmod (beat, beatsPerTurn) / beatsPerTurn * twoPi;
}

juce::Rectangle<float> percentArea (juce::Point<float> centre)
{
    return { centre.x - 40.0f, centre.y + 95.0f, 80.0f, 18.0f };
}

juce::Rectangle<float> wordArea (juce::Point<float> centre)
{
    return { centre.x - 60.0f, centre.y + 113.0f, 120.0f, 14.0f };
}

juce::Path makeValveWheel()
{
    juce::Path wheel;
    wheel.addEllipse (-wheelOuterRadius, -wheelOuterRadius, 2.0f * wheelOuterRadius, 2.0f * wheelOuterRadius);
    wheel.addEllipse (-wheelInnerRadius, -wheelInnerRadius, 2.0f * wheelInnerRadius, 2.0f * wheelInnerRadius);

    // Even-odd filling leaves the overlaps of spokes with the ring and the hub unfilled: the
    // notches that make the wheel readable as it turns.
    wheel.setUsingNonZeroWinding (false);

    juce::Path spoke;
    spoke.addRoundedRectangle (-spokeHalfWidth, -spokeTip, 2.0f * spokeHalfWidth, spokeLength, spokeCorner);

    for (int i = 0; i < numSpokes; ++i)
        wheel.addPath (spoke, juce::AffineTransform::rotation ((float) i * twoPi / (float) numSpokes));

    wheel.addEllipse (-wheelHubRadius, -wheelHubRadius, 2.0f * wheelHubRadius, 2.0f * wheelHubRadius);
    return wheel;
}
} // namespace

//==============================================================================
Dial::Dial (GlimboProcessor& processorToUse)
    : processor (processorToUse)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRotaryParameters (rotaryStart, rotaryEnd, true);
    slider.setMouseDragSensitivity (dragPixelsForFullRange);

    // The look-and-feel's value arc would sit over this dial's own; hide it.
    slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::transparentBlack);

    slider.setTooltip (sprak::translate (juce::String::fromUTF8 (
        "GLIMBO: stängd = rakt igenom. Halvöppen = svängen och andningen kommer in. "
        "Öppen = kast, rum och slinga fullt igång.")));
    slider.onValueChange = [this] { dialValueChanged(); };

    if (processor.parameters.getParameter (Parameters::glimbo.id()) != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            processor.parameters, Parameters::glimbo.id(), slider);

    slider.setDoubleClickReturnValue (true, defaultValue, juce::ModifierKeys::altModifier);

    // The ring around the slider is repainted many times a second while the audio plays; the
    // slider's own drawing changes only with its value and the pointer.
    slider.setCachedComponentImage (new CellCachedImage (slider));
    addAndMakeVisible (slider);
}

// The attachment goes first (members are destroyed in reverse order), so it never listens to
// a slider that is gone.
Dial::~Dial() = default;

// As bytes, padding included: paint compares the two copies byte for byte.
static void copyView (glb::View& to, const glb::View& from)
{
    std::memcpy (static_cast<void*> (&to), static_cast<const void*> (&from), sizeof (glb::View));
}

void Dial::setSnapshot (const glb::View& view)
{
    copyView (snapshot, view);

    // The dial draws only the hits, the beat and the freeze level of the snapshot.
    if (shownValid && view.beat == shownSnapshot.beat && view.freezeLevel == shownSnapshot.freezeLevel
        && std::memcmp (view.events, shownSnapshot.events, sizeof (view.events)) == 0)
        return;

    if (! shownValid)
    {
        copyView (shownSnapshot, view);
        shownValid = true;
        marksRadius = -1.0f;
        repaint();
        return;
    }

    // Only what moved is drawn again: while the audio stops nothing is, while it plays the
    // hits fading and the playhead, small areas of the ring.
    const auto shape = geometry();
    juce::RectangleList<int> dirty;

    const auto marksKnown = marksGeometry == shape.centre && marksRadius == shape.radius;

    for (size_t i = 0; i < (size_t) glb::hitLogSize; ++i)
    {
        const auto before = marksKnown ? marks[i] : markFor (shownSnapshot.events[i], shownSnapshot.beat, shape);
        const auto after = markFor (view.events[i], view.beat, shape);
        marks[i] = after;

        if (before != after)
        {
            if (before.shown)
                dirty.add (before.area());

            if (after.shown)
                dirty.add (after.area());
        }
    }

    if (angleOfBeat (juce::jmax (shownSnapshot.beat, 0.0f)) != angleOfBeat (juce::jmax (view.beat, 0.0f)))
    {
        dirty.add (playheadArea (shownSnapshot.beat, shape));
        dirty.add (playheadArea (view.beat, shape));
    }

    if (wheelColour (shownSnapshot.freezeLevel) != wheelColour (view.freezeLevel))
        dirty.add (juce::Rectangle<float> (2.0f * wheelOuterRadius, 2.0f * wheelOuterRadius)
                       .withCentre (shape.centre).getSmallestIntegerContainer().expanded (antialiasMargin));

    copyView (shownSnapshot, view);
    marksGeometry = shape.centre;
    marksRadius = shape.radius;

    // Each mark is small and drawn within its own area.
    repaintAreas (*this, dirty, maxRepaintAreas);
}

bool Dial::HitMark::operator== (const HitMark& other) const
{
    if (shown != other.shown)
        return false;

    return ! shown
        || (played == other.played && heard == other.heard && size == other.size && colour == other.colour
            && fade == other.fade
            && trace == other.trace && thrown == other.thrown);
}

juce::Rectangle<int> Dial::HitMark::area() const
{
    auto outer = size;

    if (thrown)
        outer = size + thrownRingGrowth + thrownRingThickness;

    auto box = juce::Rectangle<float> (outer, outer).withCentre (heard);

    if (trace)
        box = box.getUnion (juce::Rectangle<float> (traceRingSize + 1.0f, traceRingSize + 1.0f).withCentre (played))
                 .getUnion (juce::Rectangle<float>::leftTopRightBottom (juce::jmin (played.x, heard.x), juce::jmin (played.y, heard.y),
                                                                        juce::jmax (played.x, heard.x), juce::jmax (played.y, heard.y)));

    return box.getSmallestIntegerContainer().expanded (antialiasMargin);
}

Dial::Geometry Dial::geometry() const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    return { { w * 0.5f, h * 0.5f }, juce::jmin (w, h) * 0.5f - discMargin };
}

Dial::HitMark Dial::markFor (const glb::DialEvent& event, float now, const Geometry& shape)
{
    HitMark mark;

    if (event.amount <= 0.0f)
        return mark;

    const auto age = now - event.beat;

    // A record with a value that is not a number (the engine never writes one) has no place
    // on the ring.
    if (! std::isfinite (age) || ! std::isfinite (event.beat + event.length) || ! std::isfinite (event.amount))
        return mark;

    if (age < newestAge || age > oldestAge)
        return mark;

    const auto accent = event.accent != 0;
    const auto ringInset = accent ? 0.0f : (float) (event.kind % 3) * classRingStep + classRingInset;
    const auto ringRadius = shape.radius - hitRingInset - ringInset;

    mark.shown = true;
    mark.fade = juce::jlimit (minimumFade, 1.0f, 1.0f - fadePerBeat * age);
    mark.played = pointAt (shape.centre, angleOfBeat (event.beat), ringRadius);
    mark.heard = pointAt (shape.centre, angleOfBeat (event.beat + event.length), ringRadius);
    mark.colour = accent ? Palette::text : eventColour (juce::jmin ((int) event.kind, 4));
    mark.trace = std::abs (event.length) > smallestVisibleRetime;
    mark.thrown = event.thrown != 0;
    mark.size = event.ghost != 0 ? ghostDotSize
              : accent           ? accentDotSize
                                 : smallestDotSize + dotSizeRange * juce::jlimit (0.0f, 1.0f, event.amount / levelForLargestDot);

    // Compared by what reaches the pixels: the colours at their final alphas.
    mark.colour = mark.colour.withAlpha (mark.fade);
    return mark;
}

juce::Rectangle<int> Dial::playheadArea (float now, const Geometry& shape)
{
    const auto angle = angleOfBeat (juce::jmax (now, 0.0f));

    if (! std::isfinite (angle))
        return {};

    const auto inner = pointAt (shape.centre, angle, shape.radius - playheadInner);
    const auto outer = pointAt (shape.centre, angle, shape.radius - playheadOuter);

    return juce::Rectangle<float> (inner, outer).getSmallestIntegerContainer()
               .expanded (antialiasMargin + (int) std::ceil (playheadThickness * 0.5f));
}

juce::Colour Dial::wheelColour (float freezeLevel) const
{
    const auto value = (float) slider.getValue();
    return Palette::accent.interpolatedWith (Palette::ice, freezeTintShare * freezeLevel)
                          .withAlpha (wheelMinimumAlpha + (1.0f - wheelMinimumAlpha) * value);
}

void Dial::dialValueChanged()
{
    repaint();
}

juce::String Dial::stateWordFor (float value)
{
    if (value < halfOpenFrom)
        return juce::String::fromUTF8 ("STÄNGD");

    if (value < openFrom)
        return juce::String::fromUTF8 ("HALVÖPPEN");

    if (value < wideOpenFrom)
        return juce::String::fromUTF8 ("ÖPPEN");

    return juce::String::fromUTF8 ("VIDÖPPEN");
}

juce::String Dial::percentTextFor (float value)
{
    return juce::String (juce::roundToInt (value * 100.0f)) + " %";
}

void Dial::resized()
{
    shownValid = false;

    slider.setBounds (getWidth() / 2 - sliderSize / 2, getHeight() / 2 - sliderSize / 2, sliderSize, sliderSize);
}

void Dial::drawFace (juce::Graphics& g, const Geometry& shape)
{
    const auto centre = shape.centre;
    const auto radius = shape.radius;

    // Outer disc
    g.setColour (Palette::well);
    g.fillEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
    g.setColour (Palette::edge);
    g.drawEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius, 1.0f);

    // Ticks: sixteenths, the beats longer
    for (int i = 0; i < ticksPerTurn; ++i)
    {
        const auto angle = (float) i / (float) ticksPerTurn * twoPi;
        const auto onBeat = (i % 4) == 0;
        const auto length = onBeat ? longTick : shortTick;
        g.setColour (onBeat ? Palette::textDim : Palette::edge);
        g.drawLine (juce::Line<float> (pointAt (centre, angle, radius - tickInset),
                                       pointAt (centre, angle, radius - tickInset + length)),
                    tickThickness);
    }
}

void Dial::paintFace (juce::Graphics& g, const Geometry& shape)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (faceImage.isNull() || scale != faceScale || getLocalBounds() != faceBounds)
    {
        faceScale = scale;
        faceBounds = getLocalBounds();
        faceImage = juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) getWidth() * scale)),
                                 juce::jmax (1, juce::roundToInt ((float) getHeight() * scale)), true);
        juce::Graphics imageContext (faceImage);
        imageContext.addTransform (juce::AffineTransform::scale (scale));
        drawFace (imageContext, shape);
    }

    if (scale != 1.0f)
    {
        drawLayer (g, faceImage, {}, scale);
        return;
    }

    // Inside the ticks the face is nothing but the opaque disc colour, and that is where the
    // hits and the playhead repaint small areas many times a second: filling with the colour
    // there gives the same pixels as copying the image, at a fraction of the cost.
    const auto plainRadius = shape.radius - tickInset - (float) antialiasMargin;

    drawLayerInCells (g, faceImage, {}, Palette::well, [&] (juce::Rectangle<int> part)
    {
        return liesWithin (part, shape.centre, plainRadius) ? CellContent::plain : CellContent::image;
    });
}

bool Dial::liesWithin (juce::Rectangle<int> area, juce::Point<float> centre, float radius)
{
    // A disc holds a rectangle when it holds its four corners.
    for (const auto corner : { area.getTopLeft(), area.getTopRight(), area.getBottomLeft(), area.getBottomRight() })
        if (corner.toFloat().getDistanceFrom (centre) > radius)
            return false;

    return true;
}

void Dial::paint (juce::Graphics& g)
{
    const auto shape = geometry();
    const auto centre = shape.centre;
    paintFace (g, shape);

    // Hits of the last bar, in log order; the marks worked out when the snapshot came are
    // used while they are for this snapshot and this size.
    const auto now = snapshot.beat;
    const auto marksKnown = shownValid && marksGeometry == shape.centre && marksRadius == shape.radius
                         && std::memcmp (&snapshot, &shownSnapshot, sizeof (glb::View)) == 0;

    for (size_t i = 0; i < (size_t) glb::hitLogSize; ++i)
    {
        const auto mark = marksKnown ? marks[i] : markFor (snapshot.events[i], now, shape);

        if (! mark.shown)
            continue;

        // Each mark is drawn inside its own small area, which holds all its pixels: the
        // renderer then works over that area instead of the whole clip region.
        const juce::Graphics::ScopedSaveState state (g);

        if (! g.reduceClipRegion (mark.area()))
            continue;

        if (mark.trace)
        {
            g.setColour (mark.colour.withAlpha (traceAlpha * mark.fade));
            g.drawEllipse (mark.played.x - traceRingSize * 0.5f, mark.played.y - traceRingSize * 0.5f,
                           traceRingSize, traceRingSize, 1.0f);
            g.drawLine (juce::Line<float> (mark.played, mark.heard), 1.0f);
        }

        g.setColour (mark.colour);
        g.fillEllipse (mark.heard.x - mark.size * 0.5f, mark.heard.y - mark.size * 0.5f, mark.size, mark.size);

        if (mark.thrown)
        {
            const auto ringSize = mark.size + thrownRingGrowth;
            g.setColour (Palette::ember.withAlpha (mark.fade));
            g.drawEllipse (mark.heard.x - ringSize * 0.5f, mark.heard.y - ringSize * 0.5f, ringSize, ringSize,
                           thrownRingThickness);
        }
    }

    // Playhead
    const auto radius = shape.radius;
    const auto playheadAngle = angleOfBeat (juce::jmax (now, 0.0f));

    {
        const juce::Graphics::ScopedSaveState state (g);

        if (g.reduceClipRegion (playheadArea (now, shape)))
        {
            g.setColour (Palette::text.withAlpha (playheadAlpha));
            g.drawLine (juce::Line<float> (pointAt (centre, playheadAngle, radius - playheadInner),
                                           pointAt (centre, playheadAngle, radius - playheadOuter)),
                        playheadThickness);
        }
    }

    paintCentre (g, shape);
}

juce::Rectangle<int> Dial::centreArea (const Geometry& shape)
{
    const auto c = shape.centre;
    const auto reach = arcRadius + arcThickness;

    return juce::Rectangle<float> (2.0f * reach, 2.0f * reach).withCentre (c)
               .getUnion (percentArea (c)).getUnion (wordArea (c))
               .getSmallestIntegerContainer().expanded (antialiasMargin);
}

void Dial::drawCentre (juce::Graphics& g, const Geometry& shape, float value, juce::Colour wheel, const juce::String& word)
{
    const auto cx = shape.centre.x;
    const auto cy = shape.centre.y;

    // Hub disc, showing between the knob and the track band of the slider drawn over it
    g.setColour (Palette::body);
    g.fillEllipse (cx - hubDiscRadius, cy - hubDiscRadius, 2.0f * hubDiscRadius, 2.0f * hubDiscRadius);

    // Valve wheel: turns with the value, tinted towards ice while the freeze sounds
    g.setColour (wheel);
    g.fillPath (makeValveWheel(), juce::AffineTransform::rotation (value * wheelTurn - 0.5f * wheelTurn)
                                                         .translated (cx, cy));

    // Value arc
    juce::Path arc;
    arc.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStart,
                       rotaryStart + (rotaryEnd - rotaryStart) * value, true);
    g.setColour (Palette::accent);
    g.strokePath (arc, juce::PathStrokeType (arcThickness, juce::PathStrokeType::curved,
                                             juce::PathStrokeType::rounded));

    g.setColour (Palette::text);
    g.setFont (boldFont (percentFontHeight));
    g.drawText (percentTextFor (value), percentArea (shape.centre), juce::Justification::centred, true);

    g.setColour (Palette::textDim);
    g.setFont (boldFont (wordFontHeight));
    g.drawText (word, wordArea (shape.centre), juce::Justification::centred, true);
}

void Dial::paintCentre (juce::Graphics& g, const Geometry& shape)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto value = (float) slider.getValue();
    const auto wheel = wheelColour (snapshot.freezeLevel);
    const auto word = sprak::translate (stateWordFor (value));
    const auto area = centreArea (shape);

    // The centre changes only with the value and the freeze tint: drawn once for them, then
    // copied, so a repaint of the ring does not lay out paths and text again.
    if (centreImage.isNull() || scale != centreScale || area != centreBounds || value != centreValue
        || wheel != centreWheel || word != centreWord)
    {
        centreScale = scale;
        centreBounds = area;
        centreValue = value;
        centreWheel = wheel;
        centreWord = word;
        centreImage = juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) area.getWidth() * scale)),
                                   juce::jmax (1, juce::roundToInt ((float) area.getHeight() * scale)), true);
        juce::Graphics imageContext (centreImage);
        imageContext.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY())
                                                         .scaled (scale));
        drawCentre (imageContext, shape, value, wheel, word);
    }

    if (scale != 1.0f)
    {
        drawLayer (g, centreImage, area.getPosition(), scale);
        return;
    }

    // The corners of the centre's square hold nothing but the texts below the hub; the hits
    // near them need not copy the transparent rest.
    const auto reach = arcRadius + arcThickness + (float) antialiasMargin;
    const auto texts = percentArea (shape.centre).getUnion (wordArea (shape.centre))
                           .getSmallestIntegerContainer().expanded (antialiasMargin);

    drawLayerInCells (g, centreImage, area.getPosition(), {}, [&] (juce::Rectangle<int> part)
    {
        const auto nearest = part.toFloat().getConstrainedPoint (shape.centre);
        return nearest.getDistanceFrom (shape.centre) > reach && ! part.intersects (texts) ? CellContent::nothing
                                                                                           : CellContent::image;
    });
}

void Dial::drawLayerInCells (juce::Graphics& g, const juce::Image& layer, juce::Point<int> origin, juce::Colour plain,
                             const std::function<CellContent (juce::Rectangle<int>)>& classify)
{
    // Small cells: the renderer cuts each image it copies by every rectangle of the clip
    // region near it, so a copy is kept to the few cells the repainted areas touch.
    const auto bounds = layer.getBounds() + origin;
    const auto clip = g.getClipBounds();
    const auto area = bounds.getIntersection (clip);

    if (area.isEmpty())
        return;

    const auto firstX = origin.x + (area.getX() - origin.x) / layerCell * layerCell;
    const auto firstY = origin.y + (area.getY() - origin.y) / layerCell * layerCell;

    // Neighbouring cells to copy along a row go as one piece, so a large repaint costs a few
    // copies, not one per cell.
    const auto copy = [&] (juce::Rectangle<int> run)
    {
        if (run.isEmpty())
            return;

        // Images are drawn at the opacity of the current colour.
        g.setOpacity (1.0f);
        g.drawImageAt (layer.getClippedImage (run - origin), run.getX(), run.getY());
    };

    for (int y = firstY; y < area.getBottom(); y += layerCell)
    {
        juce::Rectangle<int> run;

        for (int x = firstX; x < area.getRight(); x += layerCell)
        {
            const auto cell = juce::Rectangle<int> (x, y, layerCell, layerCell).getIntersection (bounds);

            if (! g.clipRegionIntersects (cell))
            {
                copy (run);
                run = {};
                continue;
            }

            const auto part = cell.getIntersection (clip);
            const auto content = classify (part);

            if (content == CellContent::image)
            {
                run = run.isEmpty() ? cell : run.getUnion (cell);
                continue;
            }

            copy (run);
            run = {};

            if (content == CellContent::plain)
            {
                g.setColour (plain);
                g.fillRect (part);
            }
        }

        copy (run);
    }
}

void Dial::drawLayer (juce::Graphics& g, const juce::Image& layer, juce::Point<int> origin, float scale)
{
    // Images are drawn at the opacity of the current colour.
    g.setOpacity (1.0f);
    g.drawImageTransformed (layer, juce::AffineTransform::scale (1.0f / scale)
                                             .translated ((float) origin.x, (float) origin.y));
}
