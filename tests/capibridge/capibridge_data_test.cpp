// libcapibridge.so's DATA_B3 conversions over a stand-in libcapi20. Its own
// process: no real libcapi20 may be loaded before the stand-in.
#include "capi/wire/ByteOrder.h"
#include "capi/wire/LowMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <vector>

namespace {

// DATA_B3 between the layer's 22-byte form (32-bit pointer) and libcapi20's
// 30-byte form (64-bit pointer), both ways, over a stand-in libcapi20.
TEST(CapiBridgeDataB3, RequestsGainThe64BitPointerAndIndicationsReachBelow4GiB)
{
    void *fake = dlopen(FAKECAPI20, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(fake, nullptr) << dlerror();
    auto queue = reinterpret_cast<void (*)(const uint8_t *)>(dlsym(fake, "FakeCapi20_Queue"));
    auto putCount = reinterpret_cast<size_t (*)()>(dlsym(fake, "FakeCapi20_PutCount"));
    auto put = reinterpret_cast<size_t (*)(size_t, uint8_t *, size_t)>(dlsym(fake, "FakeCapi20_Put"));
    ASSERT_TRUE(queue && putCount && put);
    void *bridge = dlopen(FAKE_BRIDGE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(bridge, nullptr) << dlerror();
    auto reg = reinterpret_cast<uint32_t (*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t *)>(dlsym(bridge, "CAPI_REGISTER"));
    auto putMessage = reinterpret_cast<uint32_t (*)(uint32_t, void *)>(dlsym(bridge, "CAPI_PUT_MESSAGE"));
    auto getMessage = reinterpret_cast<uint32_t (*)(uint32_t, void **)>(dlsym(bridge, "CAPI_GET_MESSAGE"));
    ASSERT_TRUE(reg && putMessage && getMessage);
    uint32_t applId = 0;
    ASSERT_EQ(reg(9216, 2, 7, 2048, &applId), 0u);

    // Request: the 32-bit pointer is repeated in the appended 64-bit field.
    uint8_t request[22] = {22, 0, uint8_t(applId), 0, 0x86, 0x80, 7, 0, 0x01, 0x01, 0x01, 0x00};
    capi::writeDword(request + 12, 0x00345678);
    capi::writeWord(request + 16, 160);
    capi::writeWord(request + 18, 42);
    ASSERT_EQ(putMessage(applId, request), 0u);
    ASSERT_EQ(putCount(), 1u);
    uint8_t sent[64];
    ASSERT_EQ(put(0, sent, sizeof sent), 30u);
    EXPECT_EQ(capi::readWord(sent), 30);
    EXPECT_EQ(std::memcmp(sent + 2, request + 2, 20), 0);
    EXPECT_EQ(capi::readQword(sent + 22), 0x00345678u);

    // Indications: data above 4 GiB is copied below it; data below stays put.
    std::vector<uint8_t> high(3000);
    for (size_t i = 0; i < high.size(); ++i)
        high[i] = uint8_t(i * 7);
    capi::LowMemoryBlock low(16);
    ASSERT_NE(low.Data(), nullptr) << "no memory below 4 GiB on this machine";
    std::memcpy(low.Data(), "low data", 8);
    struct Case {
        const char *name;
        const uint8_t *data;
        uint16_t length;
    };
    const Case cases[] = {{"above 4 GiB", high.data(), 2048}, {"below 4 GiB", low.Data(), 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t ind[30] = {30, 0, uint8_t(applId), 0, 0x86, 0x82, 9, 0, 0x01, 0x01, 0x01, 0x00};
        capi::writeDword(ind + 12, 0);  // libcapi20 leaves the 32-bit field unused
        capi::writeWord(ind + 16, c.length);
        capi::writeWord(ind + 18, 5);
        capi::writeQword(ind + 22, uint64_t(uintptr_t(c.data)));
        queue(ind);
        void *got = nullptr;
        ASSERT_EQ(getMessage(applId, &got), 0u);
        const auto *m = static_cast<const uint8_t *>(got);
        const uint32_t data32 = capi::readDword(m + 12);
        ASSERT_NE(data32, 0u);
        if (uintptr_t(c.data) <= 0xFFFFFFFFu) {
            EXPECT_EQ(uintptr_t(data32), uintptr_t(c.data));
        }
        EXPECT_EQ(std::memcmp(reinterpret_cast<const void *>(uintptr_t(data32)), c.data, c.length), 0);
        EXPECT_EQ(capi::readWord(m + 16), c.length);
        EXPECT_EQ(capi::readWord(m + 18), 5);
    }

    // No memory below 4 GiB for the block (blocks of 1.25 GiB are never
    // taken): the layer gets an error, never a 0 pointer, and the block is
    // given back to the driver with DATA_B3_RESP.
    ASSERT_EQ(reg(9216, 2, 7, 0x50000000, &applId), 0u);
    uint8_t ind[30] = {30, 0, uint8_t(applId), 0, 0x86, 0x82, 11, 0, 0x01, 0x01, 0x01, 0x00};
    capi::writeWord(ind + 16, 2048);
    capi::writeWord(ind + 18, 6);
    capi::writeQword(ind + 22, uint64_t(uintptr_t(high.data())));
    queue(ind);
    void *got = reinterpret_cast<void *>(1);
    EXPECT_EQ(getMessage(applId, &got), 0x1108u);
    EXPECT_EQ(got, nullptr);
    ASSERT_EQ(putCount(), 2u);
    uint8_t resp[64];
    ASSERT_EQ(put(1, resp, sizeof resp), 14u);
    EXPECT_EQ(resp[4], 0x86);
    EXPECT_EQ(resp[5], 0x83);
    EXPECT_EQ(capi::readWord(resp + 6), 11);
    EXPECT_EQ(capi::readDword(resp + 8), 0x00010101u);
    EXPECT_EQ(capi::readWord(resp + 12), 6);
}

}  // namespace
