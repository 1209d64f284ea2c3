#pragma once
// Reading the hint box's rich-text file: RTF into the HTML subset the text
// box shows (paragraphs, bold, italic, underline; character escapes in
// Windows-1252 and Unicode). Font and colour tables and other destinations
// are skipped.
#include <QByteArray>
#include <QString>

namespace viewer {

QString RtfToHtml(const QByteArray &rtf);

} // namespace viewer
