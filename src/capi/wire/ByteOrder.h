#pragma once
// Little-endian words and double words of the CAPI wire format, and the
// struct pointer of a buffer kept in wire form. Every unit that reads or
// writes CAPI bytes uses these.
#include <cstdint>

namespace capi {

inline uint16_t readWord(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t readDword(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void writeWord(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void writeDword(uint8_t *p, uint32_t v)
{
    writeWord(p, static_cast<uint16_t>(v));
    writeWord(p + 2, static_cast<uint16_t>(v >> 16));
}

inline uint64_t readQword(const uint8_t *p) { return uint64_t(readDword(p)) | (uint64_t(readDword(p + 4)) << 32); }

inline void writeQword(uint8_t *p, uint64_t v)
{
    writeDword(p, static_cast<uint32_t>(v));
    writeDword(p + 4, static_cast<uint32_t>(v >> 32));
}

// The struct (length byte first) held in a byte buffer, or null for an empty
// buffer: the coder writes a null struct as an empty one.
template <typename Bytes>
const uint8_t *structOf(const Bytes &wire)
{
    return wire.size() == 0 ? nullptr : reinterpret_cast<const uint8_t *>(wire.data());
}

} // namespace capi
