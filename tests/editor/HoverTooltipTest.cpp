#include "DesktopWindows.h"
#include "EditorFixture.h"

using namespace editorTest;

namespace
{
/** The editor's tooltip window polls the pointer while it exists, so it may exist only while
    the pointer is over the editor. The pointer is moved by handing the window's peer the events
    the window system would send. */
class HoverTooltip : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();

        if (! desktopWindowsWork)
            GTEST_SKIP() << "no display";

        editor = std::make_unique<GlimboEditor> (*processor);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    void TearDown() override
    {
        if (editor != nullptr)
        {
            movePointer ({ -40.0f, -40.0f });
            editor->removeFromDesktop();
            editor.reset();
        }

        EditorFixture::TearDown();
    }

    /** Moves the pointer to a point in the editor's coordinates (outside it when negative). */
    void movePointer (juce::Point<float> position)
    {
        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, {},
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    }

    std::vector<juce::TooltipWindow*> tooltipWindows() const
    {
        std::vector<juce::TooltipWindow*> found;

        for (auto* child : editor->getChildren())
            if (auto* window = dynamic_cast<juce::TooltipWindow*> (child))
                found.push_back (window);

        return found;
    }

    std::unique_ptr<GlimboEditor> editor;
};

TEST_F (HoverTooltip, ExistsOnlyWhileThePointerIsOverTheEditor)
{
    EXPECT_TRUE (tooltipWindows().empty()) << "no pointer over the editor yet";

    // Over the dial, then over a knob and the language button: one window throughout, kept
    // across the moves between children.
    movePointer ({ 450.0f, 218.0f });
    const auto overDial = tooltipWindows();
    ASSERT_EQ (overDial.size(), 1u);

    movePointer ({ 100.0f, 120.0f });
    movePointer ({ 180.0f, 28.0f });
    EXPECT_EQ (tooltipWindows(), overDial);

    movePointer ({ -40.0f, -40.0f });
    EXPECT_TRUE (tooltipWindows().empty()) << "the pointer has left the editor";

    movePointer ({ 600.0f, 500.0f });
    EXPECT_EQ (tooltipWindows().size(), 1u) << "back over the editor";
}

TEST_F (HoverTooltip, ADragThatLeavesTheEditorKeepsItUntilTheButtonIsUp)
{
    auto* peer = editor->getPeer();
    const auto send = [peer] (juce::Point<float> position, juce::ModifierKeys mods)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    };

    // A press on the content's own background, where no control takes the drag.
    auto* content = findChild<GlimboContent> (*editor);
    ASSERT_NE (content, nullptr);
    juce::Point<float> start;

    for (int y = 2; y < 680 && start.isOrigin(); y += 7)
        for (int x = 2; x < 900 && start.isOrigin(); x += 7)
            if (editor->getComponentAt (x, y) == content)
                start = { (float) x, (float) y };

    ASSERT_FALSE (start.isOrigin());

    const auto held = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    send (start, {});
    send (start, held);
    send ({ -40.0f, -40.0f }, held);
    EXPECT_EQ (tooltipWindows().size(), 1u);

    send ({ -40.0f, -40.0f }, {});
    EXPECT_TRUE (tooltipWindows().empty());
}
} // namespace
