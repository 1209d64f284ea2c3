/*
 * Converts between QString and Windows-1252 bytes one unit at a time, and reads and writes
 * length-prefixed fields through those conversions. Bytes below 0x80 and from 0xA0 up are their
 * own code points; only 0x80..0x9F go through the table, and a zero entry keeps the byte as its
 * own C1 code point, so decoding and then encoding gives back the same bytes.
 */
#include "Cp1252.h"

#include "TextCut.h"

#include <cstring>

namespace platform {
namespace {

// 0x80..0x9F; 0 marks the five undefined codes, which map to C1 controls.
const char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Searches the table in both directions: a character found there gets its slot's byte, and a C1
// code point whose slot is zero gets its own byte, e.g. U+0081 gives 0x81. Anything else, such as
// U+0100, gives '?'.
char toByte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == c)
            return char(0x80 + i);
        if (kHigh[i] == 0 && c == 0x80 + i)
            return char(c);
    }
    return '?';
}

} // namespace

QString FromCp1252(const char *data, qsizetype size)
{
    QString out;
    out.reserve(size);
    for (qsizetype i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        if (b >= 0x80 && b < 0xA0 && kHigh[b - 0x80] != 0)
            out.append(QChar(kHigh[b - 0x80]));
        else
            out.append(QChar(b));
    }
    return out;
}

QByteArray ToCp1252(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A character outside the basic plane has no code either: one '?'.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        out.append(c.isSurrogate() ? '?' : toByte(c.unicode()));
    }
    return out;
}

void PutShortString(char *field, int maxChars, const QString &text)
{
    // Zero-filling all 1 + maxChars bytes leaves nothing of an earlier, longer text behind the new
    // one.
    std::memset(field, 0, size_t(maxChars) + 1);
    const QByteArray bytes = ToCp1252(LeftCharacters(text, maxChars));
    field[0] = char(bytes.size());
    std::memcpy(field + 1, bytes.constData(), size_t(bytes.size()));
}

QString GetShortString(const char *field, int maxChars)
{
    int len = static_cast<unsigned char>(field[0]);
    if (len > maxChars)
        len = maxChars;
    return FromCp1252(field + 1, len);
}

} // namespace platform
