#pragma once
// The state of the Num Lock and Caps Lock keys, for the status bars.
#include <optional>

namespace platform {

struct KeyboardLocks {
    bool numLock = false;
    bool capsLock = false;
};

// The lock keys' state on an X11 display; nothing where it cannot be known
// (offscreen, Wayland without XWayland).
std::optional<KeyboardLocks> ReadKeyboardLocks();

} // namespace platform
