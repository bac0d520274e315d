/*
 * Checks that GlimboContent puts every child at a fixed design rectangle in a 900 x 680 area, in
 * Swedish and in English, and keeps it there after resizes. placements() pairs an accessor for
 * each named child with its expected bounds, and stacks() pairs each card with the controls that
 * must come after it in child order. Later children are painted over the card and get its clicks
 * first. Every test starts from a fresh content made by build(). Other tests check the add order
 * against landmarks, compare the two language builds child by child, and check what the content
 * paints by itself.
 */
#include "EditorFixture.h"
#include "EditorTestSupport.h"
#include "editor/GlimboContent.h"
#include "editor/Palette.h"
#include "processor/GlimboProcessor.h"
#include <gtest/gtest.h>
#include <functional>
#include <typeinfo>

using namespace editorTest;

namespace
{
// Fixture whose helpers make and inspect a GlimboContent on the processor that EditorFixture
// provides.
class ContentLayout : public EditorFixture
{
protected:

    // The language is set for the whole function, so the constructor and translateTree both run
    // under it. Bounds are set after the translation, so the layout in resized() runs on texts
    // that are already translated.
    static std::unique_ptr<GlimboContent> build (bool english)
    {
        ScopedLanguage language (english);
        // processor is used from a static function, so it must be a static member of the fixture,
        // not a per-instance one.
        auto content = std::make_unique<GlimboContent> (*processor);
        sprak::translateTree (content.get());
        // 900 x 680 is the size that every rectangle in placements() is written for.
        content->setBounds (0, 0, 900, 680);
        content->setVisible (true);
        return content;
    }

    // JUCE returns -1 when the component is not a child. A higher index means the child is painted
    // later, so it lies on top and is found first by hit testing.
    static int indexOf (GlimboContent& content, const juce::Component& child)
    {
        return content.getIndexOfChildComponent (&child);
    }

};


using Rect = juce::Rectangle<int>;

// One expected placement: a name for failure messages, an accessor to the child, and its bounds
// relative to the content.
struct Placement
{
    const char* name;
    std::function<juce::Component& (GlimboContent&)> child;
    Rect bounds;
};

// Expands to the first two initialisers of a Placement: the member expression as text and a lambda
// returning that member. For example, CHILD (dice[0]) gives "dice[0]" and a lambda returning
// c.dice[0].
#define CHILD(member) #member, [] (GlimboContent& c) -> juce::Component& { return c.member; }

const std::vector<Placement>& placements()
{
    // Function-local static, so the table is built once, on first use, and shared by every test.
    static const std::vector<Placement> table
    {
        { CHILD (logo),                { 16, 10, 190, 54 } },
        { CHILD (presetBox),           { 214, 18, 220, 26 } },
        { CHILD (dnaBox),              { 442, 18, 132, 26 } },
        { CHILD (customGrooveButton),  { 578, 18, 58, 26 } },
        { CHILD (tonartBox),           { 642, 18, 56, 26 } },
        { CHILD (mixKnob),             { 770, 6, 52, 58 } },
        { CHILD (utKnob),              { 828, 6, 52, 58 } },
        { CHILD (randomizeAllButton),  { 214, 48, 104, 20 } },
        { CHILD (undoButton),          { 322, 48, 64, 20 } },
        { CHILD (svangCard),           { 12, 72, 280, 150 } },
        { CHILD (andningCard),         { 12, 228, 280, 160 } },
        { CHILD (kastCard),            { 608, 72, 280, 150 } },
        { CHILD (rumCard),             { 608, 228, 280, 160 } },
        { CHILD (dial),                { 300, 68, 300, 300 } },
        { CHILD (avfrostCard),         { 300, 372, 180, 104 } },
        { CHILD (slingaCard),          { 484, 372, 116, 104 } },
        { CHILD (matningCard),         { 12, 482, 876, 86 } },
        { CHILD (loadFolderButton),    { 24, 512, 112, 24 } },
        { CHILD (clearButton),         { 24, 540, 112, 22 } },
        { CHILD (feedStatus),          { 146, 506, 330, 56 } },
        { CHILD (nextButton),          { 486, 512, 64, 24 } },
        { CHILD (byteTag),             { 560, 498, 90, 14 } },
        { CHILD (byteBox),             { 560, 512, 90, 20 } },
        { CHILD (overgangTag),         { 560, 534, 90, 14 } },
        { CHILD (overgangBox),         { 560, 548, 90, 18 } },
        { CHILD (matningKnob),         { 666, 498, 62, 66 } },
        { CHILD (variationKnob),       { 734, 498, 62, 66 } },
        { CHILD (timeline),            { 12, 574, 876, 100 } },
        // Knob rows: four 62-wide slots on SVÄNG and ANDNING; KAST keeps its right part free.
        { CHILD (svangKnob),           { 22, 109, 62, 64 } },
        { CHILD (mangdKnob),           { 88, 109, 62, 64 } },
        { CHILD (stokaKnob),           { 154, 109, 62, 64 } },
        { CHILD (kanslighetKnob),      { 220, 109, 62, 64 } },
        { CHILD (bandKnob),            { 22, 265, 62, 64 } },
        { CHILD (tonhojdKnob),         { 88, 265, 62, 64 } },
        { CHILD (tidKnob),             { 154, 265, 62, 64 } },
        { CHILD (filterKnob),          { 220, 265, 62, 64 } },
        { CHILD (kastKnob),            { 617, 109, 62, 64 } },
        { CHILD (aterkopplingKnob),    { 681, 109, 62, 64 } },
        { CHILD (kastmorkerKnob),      { 745, 109, 62, 64 } },
        { CHILD (rumKnob),             { 629, 265, 62, 64 } },
        { CHILD (storlekKnob),         { 717, 265, 62, 64 } },
        { CHILD (rummorkerKnob),       { 805, 265, 62, 64 } },
        // Placed relative to their cards.
        { CHILD (frasBox),             { 72, 350, 120, 24 } },
        { CHILD (ackordBox),           { 668, 350, 120, 24 } },
        { CHILD (kasttidBox),          { 808, 128, 70, 24 } },
        { CHILD (throwToggles[0]),     { 619, 186, 38, 22 } },
        { CHILD (throwToggles[1]),     { 659, 186, 38, 22 } },
        { CHILD (throwToggles[2]),     { 699, 186, 38, 22 } },
        { CHILD (throwToggles[3]),     { 739, 186, 38, 22 } },
        { CHILD (throwToggles[4]),     { 779, 186, 38, 22 } },
        { CHILD (throwNowButton),      { 820, 186, 56, 22 } },
        { CHILD (freezeButton),        { 310, 404, 100, 62 } },
        { CHILD (frostlangdBox),       { 416, 404, 56, 22 } },
        { CHILD (isbildningKnob),      { 414, 426, 60, 50 } },
        { CHILD (slingaKnob),          { 488, 400, 54, 52 } },
        { CHILD (slingakanalKnob),     { 542, 400, 54, 52 } },
        { CHILD (saveToSiblingButton), { 490, 452, 104, 20 } },
        { CHILD (dice[0]),             { 260, 78, 22, 22 } },
        { CHILD (dice[1]),             { 260, 234, 22, 22 } },
        { CHILD (dice[2]),             { 856, 78, 22, 22 } },
        { CHILD (dice[3]),             { 856, 234, 22, 22 } },
        { CHILD (dice[4]),             { 448, 378, 22, 22 } },
        { CHILD (dice[5]),             { 856, 488, 22, 22 } },
    };

    return table;
}

#undef CHILD

/** Each card and the children that must lie above it. */
struct Stack
{
    // Card name, used only in failure messages.
    const char* card;
    std::function<juce::Component& (GlimboContent&)> cardOf;
    // Returns the controls that must have a higher child index than the card.
    std::function<std::vector<juce::Component*> (GlimboContent&)> controlsOf;
};

const std::vector<Stack>& stacks()
{
    // Built once on first use, like the placement table.
    static const std::vector<Stack> table
    {
        { "SVÄNG", [] (GlimboContent& c) -> juce::Component& { return c.svangCard; },
          [] (GlimboContent& c) { return std::vector<juce::Component*> { &c.svangKnob, &c.mangdKnob, &c.stokaKnob, &c.kanslighetKnob, &c.dice[0] }; } },
        { "ANDNING", [] (GlimboContent& c) -> juce::Component& { return c.andningCard; },
          [] (GlimboContent& c) { return std::vector<juce::Component*> { &c.bandKnob, &c.tonhojdKnob, &c.tidKnob, &c.filterKnob, &c.frasBox, &c.dice[1] }; } },
        { "KAST", [] (GlimboContent& c) -> juce::Component& { return c.kastCard; },
          [] (GlimboContent& c) { return std::vector<juce::Component*> { &c.kastKnob, &c.kasttidBox, &c.aterkopplingKnob, &c.kastmorkerKnob,
                                                                          &c.throwToggles[0], &c.throwToggles[4], &c.throwNowButton, &c.dice[2] }; } },
        { "RUM", [] (GlimboContent& c) -> juce::Component& { return c.rumCard; },
          [] (GlimboContent& c) { return std::vector<juce::Component*> { &c.rumKnob, &c.storlekKnob, &c.rummorkerKnob, &c.ackordBox, &c.dice[3] }; } },
        { "AVFROST", [] (GlimboContent& c) -> juce::Component& { return c.avfrostCard; },
          [] (GlimboContent& c) { return std::vector<juce::Component*> { &c.freezeButton, &c.frostlangdBox, &c.isbildningKnob, &c.dice[4] }; } },
        { "SLINGA", [] (GlimboContent& c) -> juce::Component& { return c.slingaCard; },
          [] (GlimboContent& c) { return std::vector<juce::Component*> { &c.slingaKnob, &c.slingakanalKnob, &c.saveToSiblingButton }; } },
        { "MATNING", [] (GlimboContent& c) -> juce::Component& { return c.matningCard; },
          [] (GlimboContent& c) { return std::vector<juce::Component*> { &c.loadFolderButton, &c.clearButton, &c.nextButton, &c.matningKnob,
                                                                          &c.variationKnob, &c.byteBox, &c.overgangBox, &c.feedStatus,
                                                                          &c.byteTag, &c.overgangTag, &c.dice[5] }; } },
    };

    return table;
}
} // namespace

// Both languages must produce the same geometry, so every rectangle is checked once per language.
TEST_F (ContentLayout, EveryChildLiesAtItsDesignBounds)
{
    for (const bool english : { false, true })
    {
        auto content = build (english);

        for (const auto& p : placements())
        {
            auto& child = p.child (*content);
            // The message names the language, so a failure shows which build moved the child.
            EXPECT_EQ (child.getBounds(), p.bounds) << p.name << (english ? " (English)" : " (Swedish)");
            // A child must belong to the content itself, because the rectangles are in the
            // content's coordinates.
            EXPECT_EQ (child.getParentComponent(), content.get()) << p.name;
            EXPECT_TRUE (child.isVisible()) << p.name;
        }

        // These areas are plain rectangles that paint() uses, not child components, so they are
        // checked separately. feedStatusArea matches the bounds of the feedStatus child.
        EXPECT_EQ (content->makroArea, Rect (12, 394, 280, 80));
        EXPECT_EQ (content->howItWorksArea, Rect (608, 394, 280, 80));
        EXPECT_EQ (content->feedStatusArea, Rect (146, 506, 330, 56));
    }
}

// Going to half size and back checks that resized() works from the current size each time instead
// of building on the previous layout. The explicit resized() call reruns the layout at an
// unchanged size, which setBounds alone would not trigger.
TEST_F (ContentLayout, LayoutIsTheSameOnEveryResize)
{
    auto content = build (false);
    content->setBounds (0, 0, 450, 340);
    content->setBounds (0, 0, 900, 680);
    content->resized();

    for (const auto& p : placements())
        EXPECT_EQ (p.child (*content).getBounds(), p.bounds) << p.name;
}

// Child order is paint order, so each control must come after its card or the card would cover it.
TEST_F (ContentLayout, EveryControlLiesAboveItsCard)
{
    auto content = build (false);

    for (const auto& s : stacks())
    {
        const auto cardIndex = indexOf (*content, s.cardOf (*content));
        // An ASSERT is used because an index of -1 would let every following EXPECT_GT pass for
        // nothing.
        ASSERT_GE (cardIndex, 0) << s.card;

        for (auto* control : s.controlsOf (*content))
            EXPECT_GT (indexOf (*content, *control), cardIndex) << s.card;
    }

    // The MATNING die is bound with the others but added after its card, and takes clicks there.
    EXPECT_EQ (content->getComponentAt (867, 499), &content->dice[5]);
    // Both points lie inside a die and inside its card: (867, 499) is in dice[5] at 856..878 x
    // 488..510 and in MATNING at 12..888 x 482..568. getComponentAt must therefore pick the die,
    // the later child.
    EXPECT_EQ (content->getComponentAt (459, 389), &content->dice[4]);
}

// Only landmarks are listed, not every child. They must appear in strictly rising child index from
// bottom to top.
TEST_F (ContentLayout, AddOrderFollowsTheConstruction)
{
    auto content = build (false);

    // Landmarks of the add order, bottom to top.
    const juce::Component* order[]
    {
        &content->logo, &content->presetBox, &content->dnaBox, &content->tonartBox, &content->customGrooveButton,
        &content->mixKnob, &content->utKnob, &content->svangCard, &content->slingaCard, &content->svangKnob,
        &content->frasBox, &content->throwToggles[0], &content->throwToggles[4], &content->throwNowButton,
        &content->ackordBox, &content->freezeButton, &content->isbildningKnob, &content->saveToSiblingButton,
        &content->dial, &content->timeline, &content->dice[0], &content->dice[4], &content->randomizeAllButton, &content->undoButton,
        &content->matningCard, &content->dice[5], &content->loadFolderButton, &content->clearButton,
        &content->nextButton, &content->matningKnob, &content->variationKnob, &content->byteBox,
        &content->overgangBox, &content->feedStatus, &content->byteTag, &content->overgangTag, &content->about,
    };

    // Starts at -1, so a landmark that is not a child (index -1) fails the first comparison it
    // meets.
    int previous = -1;

    for (size_t i = 0; i < std::size (order); ++i)
    {
        const auto index = content->getIndexOfChildComponent (order[i]);
        // Strictly greater, so two entries naming the same child would also fail.
        EXPECT_GT (index, previous) << "landmark " << i;
        previous = index;
    }
}

// The language may change only texts, never which children exist, their order, type, bounds or
// visibility.
TEST_F (ContentLayout, BothLanguagesBuildTheSameChildrenInTheSameOrderAndPlaces)
{
    auto swedish = build (false);
    auto english = build (true);

    // ASSERT, because the loop below indexes both contents by the same position.
    ASSERT_EQ (swedish->getNumChildComponents(), english->getNumChildComponents());

    for (int i = 0; i < swedish->getNumChildComponents(); ++i)
    {
        auto* a = swedish->getChildComponent (i);
        auto* b = english->getChildComponent (i);
        // typeid on a dereferenced polymorphic pointer gives the dynamic type, so a different
        // subclass at the same index is caught.
        EXPECT_EQ (typeid (*a), typeid (*b)) << "child " << i;
        EXPECT_EQ (a->getBounds(), b->getBounds()) << "child " << i;
        EXPECT_EQ (a->isVisible(), b->isVisible()) << "child " << i;
    }

    // Only the texts differ.
    EXPECT_EQ (swedish->undoButton.getButtonText(), utf8 ("ÅNGRA"));
    // The English build shows the translated undo text while the Swedish one keeps ÅNGRA, so
    // translation did run.
    EXPECT_EQ (english->undoButton.getButtonText(), "UNDO");
}

// Calls paint() directly, not paintEntireComponent, so the image holds only what the content draws
// beneath its children.
TEST_F (ContentLayout, ContentPaintsItsBackgroundAndPanelsUnderTheChildren)
{
    auto content = build (false);
    auto image = blankImage (900, 680);
    {
        // The Graphics lives in its own scope and is destroyed before any pixel is read.
        juce::Graphics g (image);
        content->paint (g);
    }

    // Background in a gap between the cards; the MAKRO and SÅ FUNKAR DEN panels are drawn.
    EXPECT_EQ (image.getPixelAt (296, 300), Palette::ink);
    EXPECT_EQ (image.getPixelAt (5, 675), Palette::ink);
    // The MAKRO panel covers 280 x 80 = 22400 pixels, and more than 1000 of them must differ from
    // the background.
    EXPECT_GT (countPixelsOtherThan (image, content->makroArea, Palette::ink), 1000);
    // This area lies inside howItWorksArea, where the panel's dim text must leave more than 20
    // pixels near textDim.
    EXPECT_GT (countPixels (image, { 620, 422, 256, 46 }, Palette::textDim, 40), 20);
}
