#pragma once
// Ending a running screen saver on an incoming call.
namespace platform {

// Moves the mouse pointer by (dx, dy) pixels.
void MoveMouseBy(int dx, int dy);
// A 5-pixel move right and down, plus `xdg-screensaver reset` where that
// tool exists (started detached; never waits for it).
void EndScreenSaver();

} // namespace platform
