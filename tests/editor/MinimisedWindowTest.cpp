#include "DesktopWindows.h"
#include "EditorTestSupport.h"
#include "editor/GlimboContent.h"
#include "editor/Palette.h"
#include "processor/GlimboProcessor.h"
#include <gtest/gtest.h>
#include <cstdlib>

// Minimising is the window manager's business: on a bare X server nothing ever minimises. So
// the test runs this executable again on an X server of its own, under openbox, where
// iconifying a window behaves as on a desktop and no other test's windows are disturbed.
namespace
{
using namespace editorTest;

constexpr const char* privateDesktopVariable = "GLIMBO_TEST_PRIVATE_DESKTOP";

struct CountingContent : GlimboContent
{
    using GlimboContent::GlimboContent;
    void timerCallback() override
    {
        ++ticks;
        GlimboContent::timerCallback();
    }
    int ticks = 0;
};

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Pumps the message loop until `done` holds or `limitMs` has passed; returns `done`. */
template <typename Condition>
bool pumpUntil (Condition done, int limitMs)
{
    for (int waited = 0; waited < limitMs && ! done(); waited += 50)
        pump (50);
    return done();
}

/** A child process whose environment names another display: set for the start only. */
bool startWithDisplay (juce::ChildProcess& process, const juce::StringArray& command, const juce::String& display,
                       int streams = 0)
{
    const juce::String previous (std::getenv ("DISPLAY") != nullptr ? std::getenv ("DISPLAY") : "");
    setenv ("DISPLAY", display.toRawUTF8(), 1);
    const auto started = streams == 0 ? process.start (command) : process.start (command, streams);
    setenv ("DISPLAY", previous.toRawUTF8(), 1);
    return started;
}
} // namespace

TEST (MinimisedWindow, TheEditorRestsWhileTheWindowManagerHidesIt)
{
    if (std::getenv (privateDesktopVariable) != nullptr)
        GTEST_SKIP() << "already on the private desktop";

    const auto xvfb = juce::File ("/usr/bin/Xvfb");
    const auto openbox = juce::File ("/usr/bin/openbox");
    if (! xvfb.existsAsFile() || ! openbox.existsAsFile())
        GTEST_SKIP() << "needs Xvfb and openbox (scripts/setup.sh installs them)";

    // A display number no other server uses: the lock file names the ones taken.
    int number = 90;
    while (juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists() && number < 190)
        ++number;
    const auto display = ":" + juce::String (number);

    juce::ChildProcess server;
    ASSERT_TRUE (server.start (juce::StringArray { xvfb.getFullPathName(), display, "-screen", "0", "1280x800x24",
                                                   "-nolisten", "tcp" }, 0));
    ASSERT_TRUE (pumpUntil ([&] { return juce::File ("/tmp/.X11-unix/X" + juce::String (number)).exists(); }, 5000));

    juce::ChildProcess manager;
    ASSERT_TRUE (startWithDisplay (manager, { openbox.getFullPathName(), "--sm-disable" }, display));
    pump (1000);

    setenv (privateDesktopVariable, "1", 1);
    juce::ChildProcess inner;
    // The test executable itself: the framework's own code lives in a library, whose path the
    // "current executable" would give.
    const auto self = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFullPathName();
    const auto started = startWithDisplay (inner, { self, "--gtest_filter=MinimisedWindowOnItsOwnDesktop.*" }, display,
                                           juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    unsetenv (privateDesktopVariable);
    ASSERT_TRUE (started);

    const auto output = inner.readAllProcessOutput();
    inner.waitForProcessToFinish (120000);
    EXPECT_EQ (inner.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;

    manager.kill();
    server.kill();
}

TEST (MinimisedWindowOnItsOwnDesktop, PollingRestsWhileIconifiedAndResumesWithTheCurrentPicture)
{
    if (std::getenv (privateDesktopVariable) == nullptr)
        GTEST_SKIP() << "runs on the private desktop the test above sets up";
    ASSERT_TRUE (desktopWindowsWork);

    ScopedLanguage swedish { false };
    GlimboProcessor processor;
    juce::Component window;
    CountingContent content { processor };
    window.setBounds (100, 100, 900, 680);
    content.setBounds (0, 0, 900, 680);
    window.addAndMakeVisible (content);
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowHasMinimiseButton
                         | juce::ComponentPeer::windowAppearsOnTaskbar);
    window.setVisible (true);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);

    // Shown (once the window manager has taken the window): the poll runs at its own pace.
    ASSERT_TRUE (pumpUntil ([&] { return content.ticks >= 10; }, 10000)) << content.ticks << " polls";
    ASSERT_TRUE (content.timeline.isTimerRunning());

    // Iconified by the window manager, which tells the framework nothing.
    peer->setMinimised (true);
    ASSERT_TRUE (pumpUntil ([&] { return peer->isMinimised(); }, 5000)) << "the window manager did not iconify";
    pump (1000);

    content.ticks = 0;
    pump (3000);
    EXPECT_LE (content.ticks, 6) << "polls in three seconds while iconified";
    EXPECT_FALSE (content.isTimerRunning());
    EXPECT_FALSE (content.timeline.isTimerRunning());

    // What happened meanwhile is shown as soon as the window is back.
    glb::View view {};
    view.macro[1] = 1.0f;
    processor.engine.getView().publish (view);

    peer->setMinimised (false);
    ASSERT_TRUE (pumpUntil ([&] { return ! peer->isMinimised(); }, 5000)) << "the window manager did not restore";
    content.ticks = 0;
    EXPECT_TRUE (pumpUntil ([&] { return content.ticks >= 10; }, 10000)) << content.ticks << " polls after restoring";
    EXPECT_TRUE (content.timeline.isTimerRunning());
    EXPECT_FLOAT_EQ (content.view.macro[1], 1.0f);

    auto image = blankImage (900, 680);
    {
        juce::Graphics g (image);
        content.paint (g);
    }
    const auto fill = Palette::body.overlaidWith (Palette::accent.withAlpha (0.85f));
    EXPECT_TRUE (near (image.getPixelAt (78 + 22, 426), fill, 6)) << "the second MAKRO bar is full";

    window.removeFromDesktop();
}
