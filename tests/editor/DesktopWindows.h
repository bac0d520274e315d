#pragma once

#include "tests/support/WindowManagerAtoms.h"

namespace editorTest
{
/** True when the tests can open real windows: there is an X display, and it knows the window
    manager's atoms before the framework opens it. */
inline const bool desktopWindowsWork = testsupport::nameWindowManagerAtoms();
} // namespace editorTest
