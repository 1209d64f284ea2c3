#pragma once
// The two rules of the sound-file dialog that need no display: the file
// list's mask taken from a file-type text, and a path shortened to a width by
// replacing leading folders with "...".
#include <QString>
#include <functional>

// "*.*" when the text holds "*.*"; else the mask starting at "*." (at most
// five characters, ending before a ")", ";", "," or blank); else "*.*".
QString MaskFromFileType(const QString &fileType);

// Drive (when the second character is a colon), folders and file name; while
// the text is wider than maxWidth, the first remaining folder becomes "...",
// then the drive goes, until only the file name is left.
QString ShortenPath(const QString &path, int maxWidth, const std::function<int(const QString &)> &textWidth);
