/*
 * Checks that clicking anywhere in a desktop window holding the editor leaves no component with
 * keyboard focus, so arrow, page and home keys fall through to the host unused. Each click is fed
 * to the window's peer as raw mouse events by clickAt. After each click, every key is offered and
 * the test checks that the preset, the undo history and every parameter still match a baseline
 * taken before the first click. The places are visited in order: the logo opens the About panel
 * and the next click closes it.
 */
#include "DesktopWindows.h"
#include "EditorFixture.h"
#include <vector>

using namespace editorTest;

namespace
{
class KeyboardFocus : public EditorFixture
{
protected:
    /** Every parameter's normalised value, in the tree's order. */
    static std::vector<float> parameterValues()
    {
        std::vector<float> values;

        // Values are pushed in getParameters order, so two snapshots compare element by element
        // with == and any changed parameter makes them unequal.
        for (auto* parameter : processor->getParameters())
            values.push_back (parameter->getValue());

        return values;
    }
};

/** Presses and releases the left button at a point of the window, as the windowing system
    delivers it. Each click is far from the last in place and time, so none is a double-click. */
void clickAt (juce::ComponentPeer& peer, juce::Point<float> position, juce::int64& time)
{
    time += 1000;
    // A buttonless event first puts the mouse source at the point. The press follows 1 ms later
    // and the release 60 ms after that, all at the same position.
    peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, juce::ModifierKeys(),
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position,
                           juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time + 1);
    peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, juce::ModifierKeys(),
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time + 60);
}
} // namespace

TEST_F (KeyboardFocus, AClickInTheContentLeavesArrowKeysToTheHost)
{
    if (! desktopWindowsWork)
        GTEST_SKIP() << "needs an X display";

    GlimboEditor editor (*processor);
    editor.addToDesktop (0);
    editor.setVisible (true);
    pump (200);

    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr);

    auto* content = findChild<GlimboContent> (editor);
    ASSERT_NE (content, nullptr);

    // Baselines are taken once, before any click, so a change made at one place keeps failing at
    // every later place.
    const auto presetBefore = processor->currentPreset.load();
    const auto undoBefore = processor->undoHistory.size();
    const auto valuesBefore = parameterValues();

    struct Place
    {
        const char* what;
        juce::Point<float> position;   // design space at 900 x 680, the window's own size
    };

    // The order matters: the About entry only closes the panel that the logo entry before it
    // opened, and the check after the loop relies on that.
    const Place places[] =
    {
        { "card", { 150.0f, 86.0f } },                                          // SVÄNG card's title row
        { "knob", content->svangKnob.getBounds().getCentre().toFloat() },
        { "dial", content->dial.getBounds().getCentre().toFloat() },
        { "background", { 896.0f, 300.0f } },                                  // right of the KAST card
        { "logo", content->logo.getBounds().getCentre().toFloat() },          // opens About ...
        { "About", { 450.0f, 300.0f } },                                        // ... and this closes it
    };

    const juce::KeyPress keys[] { juce::KeyPress (juce::KeyPress::downKey), juce::KeyPress (juce::KeyPress::upKey),
                                  juce::KeyPress (juce::KeyPress::rightKey), juce::KeyPress (juce::KeyPress::leftKey),
                                  juce::KeyPress (juce::KeyPress::pageDownKey), juce::KeyPress (juce::KeyPress::homeKey) };

    auto time = juce::Time::currentTimeMillis();

    for (const auto& place : places)
    {
        clickAt (*peer, place.position, time);
        pump();

        if (juce::String (place.what) == "logo")
        {
            EXPECT_TRUE (content->about.isVisible());
        }

        // The streamed message runs only when the check fails, that is when some component has
        // focus, so the pointer it dereferences is not null there.
        EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr)
            << place.what << ": " << juce::Component::getCurrentlyFocusedComponent()->getName();

        for (const auto& key : keys)
        {
            for (int repeat = 0; repeat < 3; ++repeat)
                EXPECT_FALSE (peer->handleKeyPress (key)) << place.what << ": a key the host should get was used";
        }

        // Runs the message loop before reading the processor, so anything the keys posted
        // asynchronously has had its turn.
        pump();
        EXPECT_EQ (processor->currentPreset.load(), presetBefore) << place.what;
        EXPECT_EQ (processor->undoHistory.size(), undoBefore) << place.what;
        EXPECT_EQ (parameterValues(), valuesBefore) << place.what;
    }

    EXPECT_FALSE (content->about.isVisible());
}
