#pragma once
// English names of the layer's own error codes, CAPI info values and reasons
// and network causes. The texts are UTF-8 constants, the same in every locale.
#include <cstdint>
#include <span>

namespace capi {

struct InfoTextEntry {
    uint16_t Code;
    const char *Text;
};

// "No additional information" for any code without an entry, 0 included.
const char *InfoText(uint16_t code);

// The whole table, sorted by code (for the trace and for checks).
std::span<const InfoTextEntry> InfoTextTable();

}  // namespace capi
