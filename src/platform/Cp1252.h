#pragma once
// The binary files (MSN list, call logs) keep their strings in Windows-1252,
// so the files other installations wrote read the same here, and ours there.
#include <QByteArray>
#include <QString>

namespace platform {

QString FromCp1252(const char *data, qsizetype size);
inline QString FromCp1252(const QByteArray &bytes) { return FromCp1252(bytes.constData(), bytes.size()); }
// Characters without a Windows-1252 code become one '?' each.
QByteArray ToCp1252(const QString &text);

// Length-prefixed ("short string") fields: one length byte, then at most
// maxChars characters, zero-filled to 1 + maxChars bytes.
void PutShortString(char *field, int maxChars, const QString &text);
// Reads a field; a length byte above maxChars is clamped to maxChars.
QString GetShortString(const char *field, int maxChars);

} // namespace platform
