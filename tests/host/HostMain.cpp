#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <cstdlib>
#include <initializer_list>
#include <dlfcn.h>
#include <unistd.h>

namespace
{
/** A window manager names its atoms (WM_PROTOCOLS, WM_STATE, ...) on every desktop; a bare X
    server (the test's Xvfb) has none, and a JUCE window then uses atom 0 and the X error ends
    the process. Name them once, as the window manager would, before any JUCE window system
    starts. The connection stays open: the server forgets its atoms when its last client leaves. */
void nameTheWindowManagerAtoms()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return;

    auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr)
        return;

    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    auto open = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto intern = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));

    if (open != nullptr && intern != nullptr)
        if (auto* display = open (nullptr))
            for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                      "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                                      "_NET_WM_STATE_HIDDEN" })
                intern (display, name, 0);
}
} // namespace

// The host test process: a temporary HOME (the plug-in writes its ring and settings files
// there) and JUCE's message manager on the main thread, as in a JUCE-based host.
int main (int argc, char** argv)
{
    char home[] = "/tmp/glimbo-host-home-XXXXXX";
    if (mkdtemp (home) != nullptr)
    {
        setenv ("HOME", home, 1);
        unsetenv ("XDG_CONFIG_HOME");
        unsetenv ("XDG_MUSIC_DIR");
    }

    nameTheWindowManagerAtoms();
    ::testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    juce::File (home).deleteRecursively();
    return result;
}
