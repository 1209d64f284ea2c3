#pragma once
// One window per program: a second start (or the tray's "Kalvio öffnen")
// posts kMsgBringToFront to the running program instead of opening another.
class QWidget;

namespace platform {

// Posted to a running program's application window: show your main window.
inline constexpr int kMsgBringToFront = 1741;

// Un-minimises, shows, raises and activates the window.
void BringToFront(QWidget *window);

} // namespace platform
