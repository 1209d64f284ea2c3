// Feeds arbitrary struct contents to the number and subaddress decoders and
// codes the result again; coded structs must stay within their 64 bytes.
#include "capi/wire/CapiNumbers.h"

#include <cstdlib>
#include <vector>

using namespace capi;

namespace {

void CheckCoded(StructBytes s)
{
    if (s && StructLength(s) > kMaxNumberStruct)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // First byte picks the struct form, the rest is the struct content.
    bool escaped = (data[0] & 1) != 0 || size - 1 >= 255;
    size_t len = size - 1;
    if (len > 0xFFFF)
        return 0;
    std::vector<uint8_t> s;
    if (escaped) {
        s = {0xFF, static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8)};
    } else {
        s = {static_cast<uint8_t>(len)};
    }
    s.insert(s.end(), data + 1, data + size);

    CallingPartyInfo calling;
    calling.decodeCallingNumber(s.data());
    calling.decodeSubaddress(s.data());
    CheckCoded(calling.callingNumberStruct());
    CheckCoded(calling.subaddressStruct());
    if (calling.Number.size() > len)
        std::abort();

    CalledPartyInfo called;
    called.PrefixCount = data[0] >> 4;
    called.Prefix = "0";
    called.decodeCalledNumber(s.data());
    called.decodeSubaddress(s.data());
    CheckCoded(called.calledNumberStruct());
    CheckCoded(called.subaddressStruct());
    return 0;
}
