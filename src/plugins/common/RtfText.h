#pragma once
// The information texts beside the pages are small rich-text files. This
// turns the part of RTF they use (paragraphs, bold, italic, underline,
// \'hh and \uN characters) into HTML for a QTextEdit; everything else is
// dropped, so an unexpected file shows as plain text and never fails.
#include <QByteArray>
#include <QString>

QString RtfToHtml(const QByteArray &rtf);
