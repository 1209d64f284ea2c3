#pragma once
// The per-user folder that holds the application sockets and the
// single-instance locks: $XDG_RUNTIME_DIR/velmora, or /tmp/velmora-<uid>
// without a runtime dir. Anyone who could write there could impersonate a
// program or hold its lock, so a folder that belongs to another user or is
// open to group or others is refused, never repaired or used.
#include <QString>

namespace platform {

// Creates the folder (mode 0700) when missing. Returns its path, or an empty
// string with a user-readable reason in *error.
QString RuntimeFolder(QString *error = nullptr);

// The same creation and checks for any folder (tests, other private folders).
bool EnsurePrivateFolder(const QString &path, QString *error = nullptr);
// Checks only: a real folder (no symlink), owned by the effective user, no
// group or other permission bits.
bool CheckPrivateFolder(const QString &path, QString *error = nullptr);

} // namespace platform
