/*
 * Renders Dial into images and measures what one element adds, by comparing the image with a
 * render of the same view without that element. viewWith builds a View at a given beat with hits
 * written into its log, and onDial turns a clockwise angle from twelve and a radius into a point.
 * inkOf measures, over a ring of pixels, how far each pixel has moved from the background toward a
 * colour, and where that movement sits. Parameterised cases check where hits land, how they fade,
 * how big they are and when a retime trace appears. Other tests check the playhead, ticks, wheel,
 * value arc, texts, slider layout, and the slider's link to the glimbo parameter.
 */
#include "EditorFixture.h"
#include "EditorTestSupport.h"
#include "editor/Dial.h"
#include "editor/Palette.h"
#include "editor/QevLnF.h"
#include "processor/GlimboProcessor.h"
#include "tests/support/CaseNames.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace editorTest;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
// Multiplying by this turns degrees into radians; for example, 90 * degrees = pi / 2.
constexpr float degrees = pi / 180.0f;

// Radii of the 300 x 300 dial: outer disc 144, hit rings 14 + class offset inside it.
constexpr float accentRing = 130.0f;
constexpr float ring8 = 122.0f;    // KLICK, TON
constexpr float ring14 = 116.0f;   // TICK, BRUS
constexpr float ring20 = 110.0f;   // RÖST

// Class colours the dot tests expect for TICK, RÖST and BRUS. KLICK is checked against
// Palette::ember and TON against Palette::accent.
const juce::Colour tickColour { 0xffe8c25a };
const juce::Colour rostColour { 0xffd77fa1 };
const juce::Colour brusColour { 0xff8fb59a };

// Each helper takes its event by value, sets one flag on the copy and returns it, so the caller's
// event is unchanged.
glb::DialEvent accented (glb::DialEvent event)  { event.accent = 1; return event; }
glb::DialEvent ghostOf (glb::DialEvent event)   { event.ghost = 1; return event; }
glb::DialEvent thrownOf (glb::DialEvent event)  { event.thrown = 1; return event; }

// Writes the events into consecutive log slots starting at firstSlot and wraps modulo hitLogSize.
// The other slots keep the View's default contents.
glb::View viewWith (float now, std::initializer_list<glb::DialEvent> events = {}, int firstSlot = 17)
{
    glb::View view;
    view.beat = now;
    auto slot = firstSlot;

    for (const auto& event : events)
        view.events[(slot++) % glb::hitLogSize] = event;

    return view;
}

// Zero degrees is twelve o'clock and angles grow clockwise, because screen y grows downward. For
// example, 90 degrees at radius 122 from the centre (150, 150) gives (272, 150).
juce::Point<float> onDial (juce::Point<float> centre, float angleDegrees, float radius)
{
    const auto angle = angleDegrees * degrees;
    return { centre.x + std::sin (angle) * radius, centre.y - std::cos (angle) * radius };
}

/** What one colour adds to an image over a background: for every channel on which the colour
    stands clearly apart from the background, the sum over an area of how far each pixel has
    moved toward the colour (1 = fully covered at full alpha), and where that weight sits. */
struct Ink
{
    // Summed share for each usable channel, filled in order of the channels a pixel can use.
    float mass[3] {};
    // Number of slots that any pixel filled, which is the divisor in mean().
    int channels = 0;
    // Weighted by the first slot's share only. It falls back to the probe centre when no positive
    // weight was found.
    juce::Point<float> centroid;

    // Returns 0 when no channel could be used, so a colour equal to the background reads as no
    // ink.
    float mean() const
    {
        auto sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum += mass[c];
        return channels > 0 ? sum / (float) channels : 0.0f;
    }

    /** True when every usable channel tells the same amount: the ink has the colour's hue. */
    bool consistent (float tolerance) const
    {
        for (int c = 0; c < channels; ++c)
            if (std::abs (mass[c] - mean()) > tolerance * juce::jmax (mean(), 1.0f))
                return false;
        return true;
    }
};

// c selects red (0), green (1) or blue (2), as a float for the share arithmetic.
float channel (juce::Colour colour, int c)
{
    return c == 0 ? (float) colour.getRed() : c == 1 ? (float) colour.getGreen() : (float) colour.getBlue();
}

// innerRadius and outerRadius bound a ring around centre, measured to pixel centres. Pixels
// outside it are ignored.
Ink inkOf (const juce::Image& image, const juce::Image& background, juce::Colour colour,
           juce::Point<float> centre, float innerRadius, float outerRadius, bool onBareDiscOnly = false)
{
    Ink ink;
    int used[3] {};
    auto weightSum = 0.0f;
    juce::Point<float> weighted;

    // The integer cast truncates, so the scan square is widened by one pixel on each side to keep
    // border pixels.
    for (int y = (int) (centre.y - outerRadius) - 1; y <= (int) (centre.y + outerRadius) + 1; ++y)
        for (int x = (int) (centre.x - outerRadius) - 1; x <= (int) (centre.x + outerRadius) + 1; ++x)
        {
            const auto distance = juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f).getDistanceFrom (centre);

            if (distance < innerRadius || distance > outerRadius)
                continue;

            const auto pixel = image.getPixelAt (x, y);
            const auto base = background.getPixelAt (x, y);

            // Leaves out what is drawn over the ink later (the playhead), which would tint it.
            if (onBareDiscOnly && base != Palette::well)
                continue;

            // slot counts only the channels this pixel can use, so mass[0] holds the first usable
            // channel of each pixel.
            auto slot = 0;

            for (int c = 0; c < 3; ++c)
            {
                const auto span = channel (colour, c) - channel (base, c);

                // Channels where the colour and the background differ by less than 40 are skipped,
                // because dividing by such a small span would magnify noise.
                if (std::abs (span) < 40.0f)
                    continue;

                // The pixel's share of the way toward the colour. For example, with a background
                // of 20, a colour of 220 and a pixel of 120, the share is 0.5. Drawing away from
                // the colour gives a negative share.
                const auto share = (channel (pixel, c) - channel (base, c)) / span;
                ink.mass[slot] += share;
                used[slot] = 1;

                if (slot == 0)
                {
                    weightSum += share;
                    weighted += juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f) * share;
                }

                ++slot;
            }
        }

    ink.channels = used[0] + used[1] + used[2];
    ink.centroid = weightSum > 0.0f ? weighted / weightSum : centre;
    return ink;
}

/** How far a pixel has moved from the background toward a colour, read on the colour's most
    distinct channel: the alpha with which the colour covers it. */
float alphaOf (juce::Colour pixel, juce::Colour background, juce::Colour colour)
{
    // Reads the channel where the colour and the background differ most, which gives the steadiest
    // ratio. For example, with a background of 0, a colour of 200 and a pixel of 150, the result
    // is 0.75.
    auto best = 0;
    for (int c = 1; c < 3; ++c)
        if (std::abs (channel (colour, c) - channel (background, c)) > std::abs (channel (colour, best) - channel (background, best)))
            best = c;

    return (channel (pixel, best) - channel (background, best)) / (channel (colour, best) - channel (background, best));
}

// Every test gets a fresh 300 x 300 Dial that uses the fixture's QevLnF.
class DialTest : public EditorFixture
{
protected:

    void SetUp() override
    {
        EditorFixture::SetUp();
        dial = std::make_unique<Dial> (*processor);
        dial->setLookAndFeel (&lookAndFeel);
        dial->setBounds (0, 0, 300, 300);
    }

    void TearDown() override
    {
        // The look-and-feel link is cleared and the dial destroyed before EditorFixture::TearDown
        // runs, so the dial never outlives the fixture state it was built on.
        dial->setLookAndFeel (nullptr);
        dial.reset();
        EditorFixture::TearDown();
    }

    /** The whole dial with its slider, as it shows on screen. */
    juce::Image render (const glb::View& view)
    {
        // Paints the dial together with its children, so the slider in the middle is included.
        dial->setSnapshot (view);
        auto image = blankImage (dial->getWidth(), dial->getHeight());
        juce::Graphics g (image);
        dial->paintEntireComponent (g, false);
        return image;
    }

    /** Only the dial's own layer, without the slider drawn over the middle. */
    juce::Image renderOwnLayer (const glb::View& view)
    {
        dial->setSnapshot (view);
        auto image = blankImage (dial->getWidth(), dial->getHeight());
        juce::Graphics g (image);
        // paint() alone leaves out child components, so the wheel and arc can be probed without
        // the slider drawn over them.
        dial->paint (g);
        return image;
    }

    // Centre of the current bounds, in floats; for example, a 400 x 300 dial gives (200, 150).
    juce::Point<float> centre() const
    {
        return { dial->getWidth() * 0.5f, dial->getHeight() * 0.5f };
    }

    QevLnF lookAndFeel;
    std::unique_ptr<Dial> dial;
};


//==============================================================================
struct PlacementCase
{
    const char* name;
    glb::DialEvent event;
    float now;
    // Clockwise degrees from twelve.
    float angleDegrees;     // where the dot must sit
    // Distance of the expected dot centre from the dial centre, one of the ring constants.
    float radius;
    juce::Colour colour;
    float alpha;            // 0 = not drawn at all
    // Default size, overridden only by the wide-dial case.
    int width = 300;
    int height = 300;
};

using testSupport::operator<<;

const PlacementCase placementCases[] =
{
    { "beat 8 at now 8 sits at twelve",          hit (8.0f, 0), 8.0f, 0.0f, ring8, Palette::ember, 1.0f },
    { "beat 9 sits at three",                    hit (9.0f, 0), 9.0f, 90.0f, ring8, Palette::ember, 1.0f },
    { "TICK on its own ring",                    hit (9.5f, 1), 9.5f, 135.0f, ring14, tickColour, 1.0f },
    { "ROST innermost, at nine",                 hit (11.0f, 2), 11.0f, 270.0f, ring20, rostColour, 1.0f },
    { "TON shares the KLICK ring",               hit (8.0f, 3), 8.0f, 0.0f, ring8, Palette::accent, 1.0f },
    { "BRUS shares the TICK ring",               hit (8.0f, 4), 8.0f, 0.0f, ring14, brusColour, 1.0f },
    { "an unknown class takes the last colour",  hit (8.0f, 7), 8.0f, 0.0f, ring14, brusColour, 1.0f },
    { "accent: outermost ring, text colour",     accented (hit (8.0f, 2)), 9.0f, 0.0f, accentRing, Palette::text, 0.75f },
    { "two beats old: half faded",               hit (8.0f, 0), 10.0f, 0.0f, ring8, Palette::ember, 0.5f },
    { "four beats old: faded to the floor",      hit (8.0f, 0), 12.0f, 0.0f, ring8, Palette::ember, 0.1f },
    { "older than a bar: gone",                  hit (8.0f, 0), 12.01f, 0.0f, ring8, Palette::ember, 0.0f },
    { "slightly ahead of now: full",             hit (8.3f, 0), 7.9f, 27.0f, ring8, Palette::ember, 1.0f },
    { "too far ahead: gone",                     hit (8.0f, 0), 7.4f, 0.0f, ring8, Palette::ember, 0.0f },
    { "zero level: never written",               hit (8.0f, 0, 0.0f), 8.0f, 0.0f, ring8, Palette::ember, 0.0f },
    { "moved across the bar line",               hit (3.95f, 0, 0.5f, 0.1f), 4.2f, 4.5f, ring8, Palette::ember, 0.9375f },
    { "negative beat lands as beat + 4",         hit (-1.0f, 0), -0.5f, 270.0f, ring8, Palette::ember, 0.875f },
    { "a wide dial keeps the ring centred",      hit (8.0f, 0), 8.0f, 0.0f, ring8, Palette::ember, 1.0f, 400, 300 },
};

// Combines the dial fixture with the placement parameters.
class DialPlacementTest : public DialTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P (DialPlacementTest, DrawsTheDotWhereAndHowTheHitSays)
{
    const auto& c = GetParam();
    dial->setBounds (0, 0, c.width, c.height);

    // The background is rendered at the same beat, so the playhead and all other drawing cancel
    // out and only the dot is measured.
    const auto background = render (viewWith (c.now));
    const auto image = render (viewWith (c.now, { c.event }));
    const auto expected = onDial (centre(), c.angleDegrees, c.radius);
    // A 9-pixel radius holds any dot size, and only bare-disc pixels are counted, which keeps the
    // playhead out.
    const auto ink = inkOf (image, background, c.colour, expected, 0.0f, 9.0f, true);

    // A hit that must not be drawn must leave the number of non-transparent pixels and the ink
    // both unchanged.
    if (c.alpha == 0.0f)
    {
        EXPECT_EQ (countPixelsOtherThan (image, image.getBounds(), juce::Colours::transparentBlack),
                   countPixelsOtherThan (background, background.getBounds(), juce::Colours::transparentBlack));
        EXPECT_NEAR (ink.mean(), 0.0f, 0.01f);
        return;
    }

    // The ink centroid must sit within 0.6 pixels of the expected dot centre.
    EXPECT_NEAR (ink.centroid.x, expected.x, 0.6f);
    EXPECT_NEAR (ink.centroid.y, expected.y, 0.6f);
    EXPECT_TRUE (ink.consistent (0.2f)) << "the dot does not have its class colour";

    // A pixel fully inside the dot and clear of the playhead (which may run through the dot's
    // middle) shows the colour at the dot's alpha.
    const auto tangent = juce::Point<float> (std::cos (c.angleDegrees * degrees), std::sin (c.angleDegrees * degrees));
    // Accent dots are only 5 pixels wide, so a 2.5-pixel step would reach their edge. They are
    // sampled at the centre, with the playhead elsewhere in their case.
    const auto sample = expected - tangent * (c.event.accent != 0 ? 0.0f : 2.5f);
    // The sample point is floored to the pixel that contains it.
    const auto x = (int) std::floor (sample.x);
    const auto y = (int) std::floor (sample.y);
    EXPECT_NEAR (alphaOf (image.getPixelAt (x, y), background.getPixelAt (x, y), c.colour), c.alpha, 0.02f);
}

// Test names come from each case's description, with its index added.
INSTANTIATE_TEST_SUITE_P (Hits, DialPlacementTest, ::testing::ValuesIn (placementCases),
                          [] (const auto& testInfo) { return testSupport::caseName (testInfo.param.name, testInfo.index); });

//==============================================================================
struct SizeCase
{
    glb::DialEvent event;
    float radius;
    juce::Colour colour;
    // Expected dot diameter in pixels; mean() of a full-alpha dot should come close to its area.
    float diameter;
};

class DialDotSizeTest : public DialTest, public ::testing::WithParamInterface<SizeCase> {};

// At full alpha, the summed ink of a dot equals its area. For example, a diameter of 10 gives
// about 78.5 pixels, with 12 percent allowed either way. Levels 0.25 and 0.9 both give 10, while
// level 0.1 gives 6.4.
TEST_P (DialDotSizeTest, DotAreaFollowsLevelGhostAndAccent)
{
    const auto& c = GetParam();
    // now 7.9: full alpha, and the playhead stands clear of twelve o'clock.
    const auto background = render (viewWith (7.9f));
    const auto image = render (viewWith (7.9f, { c.event }));
    // Unlike the placement test, every pixel is counted, because at 7.9 the playhead stands at 351
    // degrees and clear of the dot.
    const auto ink = inkOf (image, background, c.colour, onDial (centre(), 0.0f, c.radius), 0.0f, 9.0f);

    const auto area = pi * c.diameter * c.diameter / 4.0f;
    EXPECT_NEAR (ink.mean(), area, 0.12f * area);
}

INSTANTIATE_TEST_SUITE_P (Hits, DialDotSizeTest, ::testing::Values (
    SizeCase { hit (8.0f, 0, 0.1f), ring8, Palette::ember, 6.4f },
    SizeCase { hit (8.0f, 0, 0.25f), ring8, Palette::ember, 10.0f },
    SizeCase { hit (8.0f, 0, 0.9f), ring8, Palette::ember, 10.0f },
    SizeCase { ghostOf (hit (8.0f, 1, 0.3f)), ring14, tickColour, 4.0f },
    SizeCase { accented (hit (8.0f, 0, 0.9f)), accentRing, Palette::text, 5.0f }));

//==============================================================================
TEST_F (DialTest, ThrownHitGetsAnEmberRingAroundItsDot)
{
    // The two renders differ only in the thrown flag, so whatever differs between them is the
    // ring.
    const auto plain = render (viewWith (7.9f, { hit (8.0f, 1) }));
    const auto thrown = render (viewWith (7.9f, { thrownOf (hit (8.0f, 1)) }));
    const auto at = onDial (centre(), 0.0f, ring14);

    // Ring of diameter 10 + 6, stroke 1.4, around the 10-pixel dot.
    const auto ring = inkOf (thrown, plain, Palette::ember, at, 6.0f, 10.0f);
    // Circumference of a 16-pixel circle times the 1.4 stroke, about 70.4 pixels. The 6 to 10 ring
    // around the dot holds radius 8 plus or minus the half stroke.
    const auto expectedMass = pi * 16.0f * 1.4f;
    EXPECT_NEAR (ring.mean(), expectedMass, 0.2f * expectedMass);
    EXPECT_TRUE (ring.consistent (0.2f));

    // The dot itself is unchanged.
    EXPECT_NEAR (inkOf (thrown, plain, tickColour, at, 0.0f, 4.0f).mean(), 0.0f, 0.01f);
}

struct TraceCase
{
    // Retime shift in beats, passed as the fourth hit argument; negative values move the hit
    // earlier.
    float length;
    // Whether a trace must show.
    bool traced;
};

class DialTraceTest : public DialTest, public ::testing::WithParamInterface<TraceCase> {};

// The cases put the threshold between 0.002 and 0.0021 in size, the same for both signs.
TEST_P (DialTraceTest, RetimeTraceOnlyAboveTheThreshold)
{
    const auto c = GetParam();
    // A ghost dot (4 px) leaves the trace ring of 6 px around the played position free to see.
    const auto unshifted = render (viewWith (8.5f, { ghostOf (hit (8.0f, 1, 0.3f, 0.0f)) }));
    const auto shifted = render (viewWith (8.5f, { ghostOf (hit (8.0f, 1, 0.3f, c.length)) }));
    const auto played = onDial (centre(), 0.0f, ring14);
    // The ring from 2.6 to 3.6 lies just outside the 2-pixel radius of the ghost dot, so any ink
    // there comes from the trace.
    const auto ring = inkOf (shifted, unshifted, tickColour, played, 2.6f, 3.6f);

    if (c.traced)
        EXPECT_GT (ring.mean(), 2.0f);
    else
        EXPECT_LT (std::abs (ring.mean()), 1.0f);
}

INSTANTIATE_TEST_SUITE_P (Hits, DialTraceTest, ::testing::Values (
    TraceCase { 0.002f, false }, TraceCase { -0.002f, false }, TraceCase { 0.0021f, true },
    TraceCase { 0.1f, true }, TraceCase { -0.1f, true }));

// A shift of 0.25 beats is 22.5 degrees. The heard dot then has level 0.5, diameter 10, area 25 *
// pi, and alpha 0.75 from its age of 1 beat counted from 8, which gives the expected ink.
TEST_F (DialTest, TraceLineJoinsThePlayedAndTheHeardPosition)
{
    // A sixteenth late: the dot moves 22.5 degrees clockwise and a line runs back to 12.
    const auto background = render (viewWith (9.0f));
    const auto image = render (viewWith (9.0f, { hit (8.0f, 0, 0.5f, 0.25f) }));
    const auto played = onDial (centre(), 0.0f, ring8);
    const auto heard = onDial (centre(), 22.5f, ring8);

    EXPECT_NEAR (inkOf (image, background, Palette::ember, heard, 0.0f, 6.0f).mean(), pi * 25.0f * 0.75f, 10.0f);
    // The midpoint of the two positions must be inked by the joining line.
    EXPECT_GT (inkOf (image, background, Palette::ember, (played + heard) * 0.5f, 0.0f, 3.0f).mean(), 1.0f);
    // The played position must carry a trace mark in the ring just around it.
    EXPECT_GT (inkOf (image, background, Palette::ember, played, 2.6f, 3.6f).mean(), 1.0f);
}

TEST_F (DialTest, HitsAreDrawnWhateverTheirSlotInTheLog)
{
    // Slots 0, 23 and 47 cover the start, the middle and a late slot of the log.
    for (int slot : { 0, 23, 47 })
    {
        const auto background = render (viewWith (9.0f));
        const auto image = render (viewWith (9.0f, { hit (8.0f, 0) }, slot));
        // 40 is about half the 78-pixel ink of a full 10-pixel dot.
        EXPECT_GT (inkOf (image, background, Palette::ember, onDial (centre(), 0.0f, ring8), 0.0f, 6.0f).mean(), 40.0f)
            << "slot " << slot;
    }
}

//==============================================================================
TEST_F (DialTest, PlayheadPointsAtTheBeatWithinTheBar)
{
    struct Case { float now; float angleDegrees; };

    // The playhead is at now within the bar times 90 degrees; for example, 5 gives 90. For now -1
    // the cases expect twelve o'clock, unlike a hit at beat -1, which lands at 270.
    for (const auto c : { Case { 0.0f, 0.0f }, Case { 1.0f, 90.0f }, Case { 2.5f, 225.0f },
                          Case { 5.0f, 90.0f }, Case { 7.0f, 270.0f }, Case { -1.0f, 0.0f } })
    {
        const auto image = render (viewWith (c.now));

        // Every expected angle is a multiple of 45 degrees, so exactly one probe must be lit and
        // all others dark.
        for (float probe = 0.0f; probe < 360.0f; probe += 45.0f)
        {
            // Near the outer end of the playhead (radius 96 to 134), clear of the texts.
            const auto point = onDial (centre(), probe, 131.0f);
            // Counts the pixels in a 5 x 5 box around the probe that differ from the bare disc.
            const auto lit = countPixelsOtherThan (image, juce::Rectangle<int> ((int) point.x - 2, (int) point.y - 2, 5, 5),
                                                   Palette::well);
            if (std::abs (probe - c.angleDegrees) < 1.0f)
                EXPECT_GT (lit, 3) << "now " << c.now;
            else
                EXPECT_EQ (lit, 0) << "now " << c.now << ", probe " << probe;
        }
    }
}

TEST_F (DialTest, EmptySnapshotShowsTheDiscAndItsTicks)
{
    // A default View has no hits, so only the disc, the ticks and the playhead can show.
    const auto image = render (glb::View {});
    const auto c = centre();

    // Radius 120 at 0.3 radians from the x axis lies between the rings and the playhead, on bare
    // disc.
    EXPECT_TRUE (near (pixelAt (image, c.x + 120.0f * std::cos (0.3f), c.y + 120.0f * std::sin (0.3f)), Palette::well));
    // The corner is about 200 pixels from the centre, outside the 144-pixel disc, so it must stay
    // untouched.
    EXPECT_TRUE (near (pixelAt (image, 1.0f, 1.0f), juce::Colours::transparentBlack, 0));

    // Long ticks on the beats (radius 136 to 144), short ones between (136 to 140).
    const auto around = [] (juce::Point<float> p) { return juce::Rectangle<int> ((int) p.x - 1, (int) p.y - 1, 3, 3); };
    const auto beatTip = onDial (c, 90.0f, 142.0f);
    const auto sixteenthTip = onDial (c, 22.5f, 142.0f);
    const auto sixteenthRoot = around (onDial (c, 22.5f, 138.0f));
    // At radius 142, only the long beat tick reaches; the short sixteenth tick ends at 140.
    EXPECT_FALSE (near (pixelAt (image, beatTip.x, beatTip.y), Palette::well, 0));
    EXPECT_TRUE (near (pixelAt (image, sixteenthTip.x, sixteenthTip.y), Palette::well, 0));
    // At radius 138, both tick kinds are present, so the sixteenth's root must be drawn.
    EXPECT_GT (countPixelsOtherThan (image, sixteenthRoot, Palette::well), 0);

    // The beat ticks are brighter than the sixteenth ticks.
    const auto brightest = [&image] (juce::Rectangle<int> area)
    {
        auto best = 0.0f;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                best = juce::jmax (best, image.getPixelAt (x, y).getPerceivedBrightness());
        return best;
    };
    // The beat tick must be brighter by more than 0.1 on the 0 to 1 brightness scale.
    EXPECT_GT (brightest (around (onDial (c, 90.0f, 138.0f))), brightest (sixteenthRoot) + 0.1f);
}

//==============================================================================
struct WheelCase
{
    float value;
    float freezeLevel;
    juce::Colour expected;
};

TEST_F (DialTest, WheelColourShowsValueAndFreeze)
{
    // The expected colour is accent moved toward ice by 0.8 * freeze, laid over body at an alpha
    // of 0.25 + 0.75 * value. For example, a value of 0.5 gives 0.625, and a freeze of 0.5 gives a
    // mix of 0.4. A value of 1 is opaque.
    const WheelCase cases[] =
    {
        { 1.0f, 0.0f, Palette::accent },
        { 1.0f, 1.0f, Palette::accent.interpolatedWith (Palette::ice, 0.8f) },
        { 1.0f, 0.5f, Palette::accent.interpolatedWith (Palette::ice, 0.4f) },
        { 0.0f, 0.0f, Palette::body.overlaidWith (Palette::accent.withAlpha (0.25f)) },
        { 0.5f, 1.0f, Palette::body.overlaidWith (Palette::accent.interpolatedWith (Palette::ice, 0.8f).withAlpha (0.625f)) },
    };

    for (const auto& c : cases)
    {
        // A synchronous notification, so the dial sees the new value before the render.
        dial->slider.setValue (c.value, juce::sendNotificationSync);
        auto view = viewWith (0.0f);
        view.freezeLevel = c.freezeLevel;
        // Renders the dial's own layer, because the slider would otherwise cover the probe point.
        const auto image = renderOwnLayer (view);

        // The solid band of the wheel's ring (radius 70 to 76), straight below the centre.
        EXPECT_TRUE (near (pixelAt (image, 150.5f, 150.0f + 73.5f), c.expected, 2))
            << "value " << c.value << ", freeze " << c.freezeLevel << ": "
            << pixelAt (image, 150.5f, 223.5f).toDisplayString (true);
    }
}

TEST_F (DialTest, WheelTurnsClockwiseWithTheValue)
{
    // The notches where spokes cross the ring (radius 67 to 70) follow the wheel's rotation of
    // value * 3.2 - 1.6 radians; at 0.5 one spoke points straight up.
    struct Case { float value; float notchDegrees; };

    // At value 1 the rotation is 3.2 - 1.6 = 1.6 radians, about 91.7 degrees; at value 0 it is
    // -1.6 radians.
    for (const auto c : { Case { 0.5f, 0.0f }, Case { 1.0f, 1.6f / degrees }, Case { 0.0f, -1.6f / degrees } })
    {
        dial->slider.setValue (c.value, juce::sendNotificationSync);
        const auto image = renderOwnLayer (viewWith (0.0f));
        const auto notch = onDial (centre(), c.notchDegrees, 68.5f);
        // 36 degrees past a notch must not show body, so it lies between spokes.
        const auto between = onDial (centre(), c.notchDegrees + 36.0f, 68.5f);

        EXPECT_TRUE (near (pixelAt (image, notch.x, notch.y), Palette::body, 2)) << "value " << c.value;
        EXPECT_FALSE (near (pixelAt (image, between.x, between.y), Palette::body, 8)) << "value " << c.value;
    }
}

TEST_F (DialTest, ValueArcRunsFromTheStartToTheValue)
{
    struct Case { float value; float probeDegrees; bool lit; };

    // At value 0.5, the arc lights 230 and 350 degrees but not 20. At value 1 it reaches 130
    // degrees, and at value 0 it lights nothing at 230.
    for (const auto c : { Case { 0.5f, 230.0f, true }, Case { 0.5f, 350.0f, true }, Case { 0.5f, 20.0f, false },
                          Case { 1.0f, 130.0f, true }, Case { 0.0f, 230.0f, false } })
    {
        dial->slider.setValue (c.value, juce::sendNotificationSync);
        const auto image = renderOwnLayer (viewWith (0.0f));
        const auto probe = onDial (centre(), c.probeDegrees, 88.0f);
        EXPECT_EQ (near (pixelAt (image, probe.x, probe.y), Palette::accent, 2), c.lit)
            << "value " << c.value << ", angle " << c.probeDegrees;
    }
}

TEST_F (DialTest, PercentAndStateWordShowBelowTheHub)
{
    dial->slider.setValue (0.5, juce::sendNotificationSync);
    const auto image = render (viewWith (0.0f));

    const juce::Rectangle<int> percentArea { 110, 245, 80, 18 };
    const juce::Rectangle<int> wordArea { 90, 263, 120, 14 };
    EXPECT_GT (countPixels (image, percentArea, Palette::text, 40), 5);
    EXPECT_GT (countPixels (image, wordArea, Palette::textDim, 40), 5);

    // The word is translated when painted ("OPEN"), the percent is not.
    ScopedLanguage english (true);
    const auto englishImage = render (viewWith (0.0f));
    // Counts the pixels in the area that differ between the Swedish and English renders.
    const auto differing = [&] (juce::Rectangle<int> area)
    {
        auto count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += englishImage.getPixelAt (x, y) != image.getPixelAt (x, y) ? 1 : 0;
        return count;
    };
    EXPECT_EQ (differing (percentArea), 0);
    EXPECT_GT (differing (wordArea), 10);
}

//==============================================================================
TEST (DialTexts, ValueGivesStateWordAndPercent)
{
    struct Case { float value; const char* word; const char* percent; };

    // The word changes at 0.05, 0.45 and 0.85, with each bound belonging to the higher word. The
    // percent is rounded, so 0.049 shows 5 % while 12.5 shows 12 %.
    const Case cases[] =
    {
        { 0.0f,   "STÄNGD",    "0 %" },
        { 0.049f, "STÄNGD",    "5 %" },
        { 0.05f,  "HALVÖPPEN", "5 %" },
        { 0.125f, "HALVÖPPEN", "12 %" },
        { 0.449f, "HALVÖPPEN", "45 %" },
        { 0.45f,  "ÖPPEN",     "45 %" },
        { 0.849f, "ÖPPEN",     "85 %" },
        { 0.85f,  "VIDÖPPEN",  "85 %" },
        { 1.0f,   "VIDÖPPEN",  "100 %" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (Dial::stateWordFor (c.value), utf8 (c.word)) << c.value;
        EXPECT_EQ (Dial::percentTextFor (c.value), utf8 (c.percent)) << c.value;
    }
}

TEST_F (DialTest, SliderLayoutFollowsTheDialsCentre)
{
    struct Case { int width, height; juce::Rectangle<int> slider; };

    // The 190 x 190 slider is centred, with offsets rounded down. For example, 301 x 299 gives
    // (111 / 2, 109 / 2) = (55, 54), and 400 wide gives 105.
    for (const auto& c : { Case { 300, 300, { 55, 55, 190, 190 } }, Case { 400, 300, { 105, 55, 190, 190 } },
                           Case { 301, 299, { 55, 54, 190, 190 } } })
    {
        dial->setBounds (0, 0, c.width, c.height);
        EXPECT_EQ (dial->slider.getBounds(), c.slider);
        EXPECT_TRUE (dial->slider.isVisible());
    }
}

TEST_F (DialTest, SliderDrivesGlimboAndFollowsIt)
{
    // Looked up by its ID; a null result stops the test before it is dereferenced.
    auto* parameter = processor->parameters.getParameter ("glimbo");
    ASSERT_NE (parameter, nullptr);

    dial->slider.setValue (0.3, juce::sendNotificationSync);
    EXPECT_NEAR (parameter->getValue(), 0.3f, 1.0e-4f);

    // Host-side changes reach the slider asynchronously, so the message loop runs for 20 ms before
    // the check.
    parameter->setValueNotifyingHost (0.8f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_NEAR (dial->slider.getValue(), 0.8, 1.0e-4);
}

TEST_F (DialTest, DoubleClickOrAltClickReturnsToTheDefault)
{
    auto* parameter = processor->parameters.getParameter ("glimbo");
    ASSERT_NE (parameter, nullptr);
    auto& slider = dial->slider;

    // Builds a one-press left-button event at (95, 95) in slider coordinates, with the given
    // modifiers and click count.
    const auto eventWith = [&slider] (juce::ModifierKeys modifiers, int clicks)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> middle (95.0f, 95.0f);
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), middle,
                                 modifiers.withFlags (juce::ModifierKeys::leftButtonModifier), 1.0f,
                                 0.0f, 0.0f, 0.0f, 0.0f, &slider, &slider, now, middle, now, clicks, false);
    };

    slider.setValue (0.1, juce::sendNotificationSync);
    // The handler is called directly, bypassing the desktop, so a single synthetic event is
    // enough.
    slider.mouseDoubleClick (eventWith ({}, 2));
    // Either gesture must set the normalised parameter to 0.6, starting from 0.1 for the
    // double-click and from 0.95 for the alt-click.
    EXPECT_NEAR (parameter->getValue(), 0.6f, 1.0e-4f);

    slider.setValue (0.95, juce::sendNotificationSync);
    slider.mouseDown (eventWith (juce::ModifierKeys (juce::ModifierKeys::altModifier), 1));
    slider.mouseUp (eventWith (juce::ModifierKeys (juce::ModifierKeys::altModifier), 1));
    EXPECT_NEAR (parameter->getValue(), 0.6f, 1.0e-4f);
}

// The tooltip is set when a Dial is built, so each language gets a freshly built Dial instead of
// the fixture's.
TEST_F (DialTest, TooltipIsTranslated)
{
    {
        ScopedLanguage swedish (false);
        Dial fresh (*processor);
        EXPECT_TRUE (fresh.slider.getTooltip().startsWith (utf8 ("GLIMBO: stängd = rakt igenom.")));
    }
    {
        ScopedLanguage english (true);
        Dial fresh (*processor);
        EXPECT_TRUE (fresh.slider.getTooltip().startsWith ("GLIMBO: closed = straight through."));
    }
}
} // namespace
