#pragma once
// One window per program: a second start (or the tray's "Kalvio öffnen")
// posts kMsgBringToFront to the running program instead of opening another.
// On Wayland only the program the user just started may take the focus: it
// was handed an activation token (XDG_ACTIVATION_TOKEN), which a second start
// passes on with the message so the running program can use it.
#include <QByteArray>
#include <QString>

class QWidget;

namespace platform {

// Posted to a running program's application window: show your main window.
// It may carry an activation token as its bytes.
inline constexpr int kMsgBringToFront = 1741;
inline constexpr char kActivationTokenVariable[] = "XDG_ACTIVATION_TOKEN";
inline constexpr qsizetype kMaxActivationToken = 1024;

// Tokens are short printable text without blanks; anything else is not used.
bool IsUsableActivationToken(const QByteArray &token);

// A second start: asks the program with this title to come forward, passing
// on this process's activation token when it has a usable one. False when
// the program does not run.
bool PostBringToFront(const QString &title);

// Un-minimises, shows, raises and activates the window; on Wayland with the
// token, when one came.
void BringToFront(QWidget *window, const QByteArray &activationToken = QByteArray());

} // namespace platform
