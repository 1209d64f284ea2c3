// The ten CAPI entry points over Debian's libcapi20, so a real controller
// (kernel CAPI, or a remote CAPI server that libcapi20 reaches) serves the
// layer. Two things differ between the interfaces and are mended here:
// - DATA_B3 messages: the layer uses the 32-bit data pointer of the 22-byte
//   form, libcapi20 on a 64-bit system the 64-bit pointer of the 30-byte form.
//   Requests get the 64-bit field appended; indications whose data lies above
//   4 GiB are copied into blocks below it.
// - CAPI_WAIT_FOR_SIGNAL must return once the application is released; the
//   wait runs in short slices and notices a release made by another thread.
#define CAPI20ABI_DRIVER
#include "capi/wire/LowMemory.h"
#include "capi/wire/ByteOrder.h"
#include "capi/wire/CapiAbi.h"

#include <capi20.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace capi20abi;
using capi::readDword;
using capi::readQword;
using capi::readWord;
using capi::writeDword;
using capi::writeQword;
using capi::writeWord;

constexpr size_t kShortDataB3 = 22;  // header, NCCI, Data32, length, handle, flags
constexpr size_t kLongDataB3 = 30;   // plus Data64
constexpr uint8_t kDataB3 = 0x86;
constexpr uint8_t kReq = 0x80;
constexpr uint8_t kInd = 0x82;
constexpr uint8_t kResp = 0x83;
// DATA_B3_INDs the application may hold unanswered: the registered block
// count is 7 at most in this layer; one spare covers the block just answered.
constexpr size_t kLowSlots = 8;

struct Application {
    uint32_t maxB3BlockLength = 0;
    std::vector<uint8_t> message;  // the last message got, valid until the next get
    capi::LowMemoryBlock low[kLowSlots];
    size_t nextSlot = 0;
};

std::mutex appsMutex;
std::map<uint32_t, std::shared_ptr<Application>> registered;
std::map<uint32_t, std::shared_ptr<Application>> &apps() { return registered; }

std::shared_ptr<Application> application(uint32_t applId)
{
    std::lock_guard lock(appsMutex);
    auto it = apps().find(applId);
    return it == apps().end() ? nullptr : it->second;
}

// libcapi20 traces to stderr unless told otherwise.
__attribute__((constructor)) void quietLibcapi() { capi20ext_set_tracelevel(0); }

// Points a DATA_B3_IND at its data through the 32-bit field. False when no
// memory below 4 GiB can take a block that lies above.
bool mendDataIndication(Application &app, uint8_t *msg, size_t length)
{
    const uint64_t pointer = length >= kLongDataB3 ? readQword(msg + 22) : readDword(msg + 12);
    if (pointer <= 0xFFFFFFFFu) {
        writeDword(msg + 12, uint32_t(pointer));
        return true;
    }
    size_t dataLength = readWord(msg + 16);
    capi::LowMemoryBlock &slot = app.low[app.nextSlot];
    app.nextSlot = (app.nextSlot + 1) % kLowSlots;
    const size_t wanted = std::max<size_t>(app.maxB3BlockLength, dataLength);
    if (slot.Size() < wanted && !slot.allocate(wanted))
        return false;
    std::memcpy(slot.Data(), reinterpret_cast<const void *>(uintptr_t(pointer)), dataLength);
    writeDword(msg + 12, slot.Address32());
    return true;
}

// Answers a DATA_B3_IND the layer will never see, so the driver frees its block.
void answerDataIndication(uint32_t applId, const uint8_t *ind)
{
    uint8_t resp[14] = {14, 0};
    std::memcpy(resp + 2, ind + 2, 2);           // application id
    resp[4] = kDataB3;
    resp[5] = kResp;
    std::memcpy(resp + 6, ind + 6, 2);           // message number
    std::memcpy(resp + 8, ind + 8, 4);           // NCCI
    std::memcpy(resp + 12, ind + 18, 2);         // data handle
    capi20_put_message(applId, resp);
}

}  // namespace

extern "C" {

uint32_t CAPI_REGISTER(uint32_t /*messageBufferSize: libcapi20 sizes its own*/,
                       uint32_t maxLogicalConnections, uint32_t maxB3Blocks, uint32_t maxB3BlockLength,
                       uint32_t *applId)
{
    if (!applId)
        return kOsResourceError;
    unsigned id = 0;
    const unsigned result = capi20_register(maxLogicalConnections, maxB3Blocks, maxB3BlockLength, &id);
    if (result != kNoError)
        return result;
    auto app = std::make_shared<Application>();
    app->maxB3BlockLength = maxB3BlockLength;
    {
        std::lock_guard lock(appsMutex);
        apps()[id] = std::move(app);
    }
    *applId = id;
    return kNoError;
}

uint32_t CAPI_RELEASE(uint32_t applId)
{
    {
        std::lock_guard lock(appsMutex);
        apps().erase(applId);
    }
    return capi20_release(applId);
}

uint32_t CAPI_PUT_MESSAGE(uint32_t applId, void *message)
{
    if (!message)
        return kIllegalCommandOrMessageLength;
    auto *msg = static_cast<uint8_t *>(message);
    const size_t length = readWord(msg);
    if (length == kShortDataB3 && msg[4] == kDataB3 && msg[5] == kReq) {
        uint8_t longForm[kLongDataB3];
        std::memcpy(longForm, msg, kShortDataB3);
        writeWord(longForm, kLongDataB3);
        writeQword(longForm + 22, readDword(msg + 12));
        return capi20_put_message(applId, longForm);
    }
    return capi20_put_message(applId, msg);
}

uint32_t CAPI_GET_MESSAGE(uint32_t applId, void **message)
{
    if (!message)
        return kIllegalCommandOrMessageLength;
    *message = nullptr;
    auto app = application(applId);
    if (!app)
        return kIllegalApplId;
    unsigned char *buffer = nullptr;
    const unsigned result = capi20_get_message(applId, &buffer);
    if (result != kNoError)
        return result;
    if (!buffer)
        return kQueueEmpty;
    const size_t length = readWord(buffer);
    if (length < 8)
        return kIllegalCommandOrMessageLength;
    // Only the getting thread touches its application's buffer.
    app->message.assign(buffer, buffer + length);
    uint8_t *msg = app->message.data();
    if (msg[4] == kDataB3 && msg[5] == kInd && length >= kShortDataB3 && !mendDataIndication(*app, msg, length)) {
        // Never a 0 pointer: the block is given back and the layer gets an error.
        answerDataIndication(applId, msg);
        return kMessageOsResourceError;
    }
    *message = msg;
    return kNoError;
}

uint32_t CAPI_WAIT_FOR_SIGNAL(uint32_t applId)
{
    for (;;) {
        if (!application(applId))
            return kIllegalApplId;
        struct timeval slice {0, 200 * 1000};
        const unsigned result = capi20_waitformessage(applId, &slice);
        if (result == kNoError)
            return kNoError;
        if (result != kQueueEmpty)
            return result;
    }
}

uint32_t CAPI_GET_MANUFACTURER(char *buffer64)
{
    if (!buffer64)
        return kOsResourceError;
    unsigned char text[kManufacturerSize + 1] = {};
    if (!capi20_get_manufacturer(0, text))
        return kCapiNotInstalled;
    std::memcpy(buffer64, text, kManufacturerSize);
    buffer64[kManufacturerSize - 1] = 0;
    return kNoError;
}

uint32_t CAPI_GET_VERSION(uint32_t *capiMajor, uint32_t *capiMinor, uint32_t *manufacturerMajor,
                          uint32_t *manufacturerMinor)
{
    // Four 32-bit numbers, as the kernel interface fills them.
    unsigned char version[4 * sizeof(uint32_t) + 16] = {};
    if (!capi20_get_version(0, version))
        return kCapiNotInstalled;
    uint32_t values[4];
    std::memcpy(values, version, sizeof values);
    uint32_t *out[4] = {capiMajor, capiMinor, manufacturerMajor, manufacturerMinor};
    for (int i = 0; i < 4; ++i)
        if (out[i])
            *out[i] = values[i];
    return kNoError;
}

uint32_t CAPI_GET_SERIAL_NUMBER(char *buffer8)
{
    if (!buffer8)
        return kOsResourceError;
    unsigned char serial[64] = {};
    if (!capi20_get_serial_number(0, serial))
        return kCapiNotInstalled;
    std::memcpy(buffer8, serial, kSerialNumberSize);
    return kNoError;
}

uint32_t CAPI_GET_PROFILE(void *buffer64, uint32_t controller)
{
    if (!buffer64)
        return kOsResourceError;
    unsigned char profile[kProfileSize * 2] = {};
    const unsigned result = capi20_get_profile(controller, profile);
    std::memcpy(buffer64, profile, kProfileSize);
    return result;
}

uint32_t CAPI_INSTALLED(void) { return capi20_isinstalled(); }

}  // extern "C"
