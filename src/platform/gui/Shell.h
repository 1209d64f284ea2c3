#pragma once
// Opening a document with the user's application for it.
#include <QString>

namespace platform {

// Returns a shell code: above 32 on success, else 2 (file not found), 3 (folder
// not found) or 31 (no application for it); ShellErrorText gives the message.
int OpenDocument(const QString &path);

} // namespace platform
