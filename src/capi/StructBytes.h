#pragma once
// CAPI structs and words held in a QByteArray: what the lines and the message
// dispatch build requests from and copy indications into. The byte order is
// the wire library's (ByteOrder.h).
#include "capi/wire/ByteOrder.h"
#include "capi/wire/CapiMessage.h"

#include <QByteArray>
#include <algorithm>
#include <cstdint>

namespace capi {

inline const uint8_t *bytesOf(const QByteArray &b) { return reinterpret_cast<const uint8_t *>(b.constData()); }

// Length-prefixed struct of at most maxContent bytes; empty for no text.
inline QByteArray makeStruct(const QByteArray &content, int maxContent)
{
    if (content.isEmpty())
        return {};
    const QByteArray cut = content.left(maxContent);
    return QByteArray(1, static_cast<char>(cut.size())) + cut;
}

// A struct's contents, cut to maxContent bytes.
inline QByteArray structContent(StructBytes s, size_t maxContent = 255)
{
    if (!s)
        return {};
    return QByteArray(reinterpret_cast<const char *>(StructData(s)),
                      static_cast<qsizetype>(std::min(StructLength(s), maxContent)));
}

// A struct's wire bytes (length byte first), cut to 1 + maxContent bytes.
inline QByteArray structBytes(StructBytes s, size_t maxContent)
{
    if (!s)
        return {};
    const size_t n = std::min(StructLength(s), maxContent);
    QByteArray out(1, static_cast<char>(n));
    out.append(reinterpret_cast<const char *>(StructData(s)), static_cast<qsizetype>(n));
    return out;
}

// The raw bytes of a struct from its length byte up to the first zero byte.
inline QByteArray zeroTerminated(StructBytes s, int max)
{
    QByteArray out;
    if (!s)
        return out;
    const size_t wire = StructWireSize(s);
    for (size_t i = 0; i < wire && out.size() < max - 1; ++i) {
        if (s[i] == 0)
            break;
        out.append(static_cast<char>(s[i]));
    }
    return out;
}

inline void putWord(QByteArray &b, uint16_t v)
{
    uint8_t word[2];
    writeWord(word, v);
    b.append(reinterpret_cast<const char *>(word), 2);
}

// Bytes, words and double words inside a parameter; 0 beyond its end.
inline uint8_t byteAt(const QByteArray &b, int at) { return at >= 0 && at < b.size() ? static_cast<uint8_t>(b[at]) : 0; }

inline uint16_t wordAt(const QByteArray &b, int at)
{
    return at >= 0 && at + 1 < b.size() ? readWord(bytesOf(b) + at) : 0;
}

inline uint32_t dwordAt(const QByteArray &b, int at)
{
    return at >= 0 && at + 3 < b.size() ? readDword(bytesOf(b) + at) : 0;
}

}  // namespace capi
