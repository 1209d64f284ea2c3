#pragma once
// Reading the optional rich-text files (the viewer's hint box, the settings
// pages' information boxes): RTF into the HTML subset the text
// box shows (paragraphs, bold, italic, underline; character escapes in
// Windows-1252 and Unicode). Font and colour tables and other destinations
// are skipped.
#include <QByteArray>
#include <QString>

QString RtfToHtml(const QByteArray &rtf);
