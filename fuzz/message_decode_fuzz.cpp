// Decodes arbitrary bytes as a CAPI message. Beyond "no crash, no read
// outside the buffer" it checks that every struct reference lies inside the
// message and that encoding is a fixed point: encode(decode(encode(decode(x))))
// equals encode(decode(x)).
#include "capi/wire/CapiMessage.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace capi;

namespace {

void CheckStructsInside(const CapiMessage &msg, const uint8_t *data, size_t limit)
{
    for (uint8_t id = pidAddress; id <= pidLast; ++id) {
        const ParameterInfo *info = ParamInfo(id);
        if (info->Kind != ParameterKind::Struct)
            continue;
        StructBytes s = ParamStruct(msg, *info);
        if (!s)
            continue;
        if (s < data + kHeaderSize || s + StructWireSize(s) > data + limit)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CapiMessage msg;
    DecodeResult r = DecodeMessage(data, size, msg);
    if (r == DecodeResult::TooShort)
        return 0;
    size_t limit = msg.TotalLength < size ? msg.TotalLength : size;
    CheckStructsInside(msg, data, limit);

    std::vector<uint8_t> first(0x10000);
    size_t n1 = EncodeMessage(msg, first.data(), first.size());
    if (n1 == 0)
        return 0;  // grew past the 16-bit total length
    CapiMessage again;
    DecodeResult r2 = DecodeMessage(first.data(), n1, again);
    if (r2 == DecodeResult::TooShort || r2 == DecodeResult::Overrun)
        std::abort();
    std::vector<uint8_t> second(0x10000);
    size_t n2 = EncodeMessage(again, second.data(), second.size());
    if (n2 != n1 || std::memcmp(first.data(), second.data(), n1) != 0)
        std::abort();
    return 0;
}
