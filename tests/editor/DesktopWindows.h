#pragma once

#include <dlfcn.h>
#include <initializer_list>

namespace editorTest
{
/** True when the tests can open real windows.

    A bare X server (Xvfb, no window manager) lacks the atoms a window manager announces, and
    the framework sets window properties with them, which the server refuses with BadAtom. This
    creates them from a connection of its own before the framework opens the display. The
    connection stays open: a server left without clients resets and forgets its atoms. Without a
    display it does nothing. */
inline const bool desktopWindowsWork = []
{
    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);

    auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);

    if (x11 == nullptr)
        return false;

    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
    auto* display = openDisplay != nullptr ? openDisplay (nullptr) : nullptr;

    if (display == nullptr || internAtom == nullptr)
        return false;

    for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                              "WM_CHANGE_STATE", "WM_STATE" })
        internAtom (display, name, 0);

    return true;
}();
} // namespace editorTest
