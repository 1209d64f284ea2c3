#pragma once
// Hex helpers for byte-vector tests: "05 21 83" to bytes and back.
#include <cstdint>
#include <string>
#include <vector>

namespace testcommon {

// "05 21 83" (spaces optional) -> bytes.
inline std::vector<uint8_t> fromHex(const std::string &text)
{
    std::vector<uint8_t> out;
    int hi = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<uint8_t>(hi << 4 | v));
            hi = -1;
        }
    }
    return out;
}

inline std::string toHex(const uint8_t *p, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

inline std::string toHex(const std::vector<uint8_t> &v) { return toHex(v.data(), v.size()); }

// A struct's wire bytes (length byte included), or "none".
inline std::string structHex(const uint8_t *s, size_t wireSize)
{
    return s ? toHex(s, wireSize) : std::string("none");
}

} // namespace testcommon
