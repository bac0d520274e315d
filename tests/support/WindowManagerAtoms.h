#pragma once

#include <dlfcn.h>
#include <initializer_list>

namespace testsupport
{
/** Names the atoms a window manager announces (WM_PROTOCOLS, WM_STATE, ...), as it would on
    every desktop. A bare X server (the tests' Xvfb) has none of them, and the framework then
    sets window properties with atom 0, which the server refuses with BadAtom and Xlib ends the
    process. Call it before the framework opens the display. Returns false when there is no X
    display.

    The connection stays open for the whole process: a server left without clients resets and
    forgets its atoms. It is kept in a static so that leak checkers see it as still in use. */
inline bool nameWindowManagerAtoms()
{
    static void* keptDisplay = nullptr;

    if (keptDisplay != nullptr)
        return true;

    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);

    auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);

    if (x11 == nullptr)
        return false;

    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
    keptDisplay = openDisplay != nullptr ? openDisplay (nullptr) : nullptr;

    if (keptDisplay == nullptr || internAtom == nullptr)
        return false;

    for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                              "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                              "_NET_WM_STATE_HIDDEN" })
        internAtom (keptDisplay, name, 0);

    return true;
}
} // namespace testsupport
