#pragma once
// Cutting texts to a field length. Lengths count characters (code points):
// a character outside the basic plane is one character, in the files (one
// Windows-1252 byte, '?') as on the screen, and is never cut in half.
#include <QString>

namespace platform {

// The first maxChars characters of text (all of it when shorter).
QString LeftCharacters(const QString &text, qsizetype maxChars);

} // namespace platform
