// The ten C entry points every CAPI driver library exports, as the loader
// resolves them by name with dlsym. Results are 32 bits; the low 16 bits are
// a CAPI 2.0 info value. Messages use the CAPI 2.0 wire format (little-endian).
//
// A driver implementation defines CAPI20ABI_DRIVER before including this
// header to get the extern "C" declarations of the exported functions (with
// default visibility). The loader only needs the pointer types below.
#pragma once

#include <cstdint>

#if defined(CAPI20ABI_DRIVER)
#define CAPI20ABI_EXPORT __attribute__((visibility("default")))
extern "C" {
CAPI20ABI_EXPORT uint32_t CAPI_REGISTER(uint32_t messageBufferSize, uint32_t maxLogicalConnections,
                                        uint32_t maxB3Blocks, uint32_t maxB3BlockLength,
                                        uint32_t *applId);
CAPI20ABI_EXPORT uint32_t CAPI_RELEASE(uint32_t applId);
CAPI20ABI_EXPORT uint32_t CAPI_PUT_MESSAGE(uint32_t applId, void *message);
// The returned message stays valid until the next get for the same application.
CAPI20ABI_EXPORT uint32_t CAPI_GET_MESSAGE(uint32_t applId, void **message);
// Returns once a message is queued for applId, or non-zero once it is released.
CAPI20ABI_EXPORT uint32_t CAPI_WAIT_FOR_SIGNAL(uint32_t applId);
CAPI20ABI_EXPORT uint32_t CAPI_GET_MANUFACTURER(char *buffer64);
CAPI20ABI_EXPORT uint32_t CAPI_GET_VERSION(uint32_t *capiMajor, uint32_t *capiMinor,
                                           uint32_t *manufacturerMajor,
                                           uint32_t *manufacturerMinor);
CAPI20ABI_EXPORT uint32_t CAPI_GET_SERIAL_NUMBER(char *buffer8);
// controller 0 fills the number of installed controllers in the first word.
CAPI20ABI_EXPORT uint32_t CAPI_GET_PROFILE(void *buffer64, uint32_t controller);
// 0 when a CAPI is installed and ready.
CAPI20ABI_EXPORT uint32_t CAPI_INSTALLED(void);
// Optional, our drivers only: a descriptor that polls readable while
// messages are queued for applId, so the application can wait for them in
// its own event loop instead of a thread in CAPI_WAIT_FOR_SIGNAL. Take
// messages until CAPI_GET_MESSAGE says the queue is empty: that get lowers
// it. It stays the driver's; it is valid until the application is released.
CAPI20ABI_EXPORT uint32_t CAPI_SIGNAL_FD(uint32_t applId, int32_t *fd);
}
#endif

namespace capi20abi {

using CapiRegisterFn = uint32_t (*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t *);
using CapiReleaseFn = uint32_t (*)(uint32_t);
using CapiPutMessageFn = uint32_t (*)(uint32_t, void *);
using CapiGetMessageFn = uint32_t (*)(uint32_t, void **);
using CapiWaitForSignalFn = uint32_t (*)(uint32_t);
using CapiGetManufacturerFn = uint32_t (*)(char *);
using CapiGetVersionFn = uint32_t (*)(uint32_t *, uint32_t *, uint32_t *, uint32_t *);
using CapiGetSerialNumberFn = uint32_t (*)(char *);
using CapiGetProfileFn = uint32_t (*)(void *, uint32_t);
using CapiInstalledFn = uint32_t (*)();
using CapiSignalFdFn = uint32_t (*)(uint32_t, int32_t *);

// Names the loader resolves, in the order of the typedefs above.
inline constexpr const char *kEntryPointNames[10] = {
    "CAPI_REGISTER",         "CAPI_RELEASE",          "CAPI_PUT_MESSAGE",
    "CAPI_GET_MESSAGE",      "CAPI_WAIT_FOR_SIGNAL",  "CAPI_GET_MANUFACTURER",
    "CAPI_GET_VERSION",      "CAPI_GET_SERIAL_NUMBER", "CAPI_GET_PROFILE",
    "CAPI_INSTALLED"};
// The optional eleventh: a driver without it is waited for by a thread.
inline constexpr const char *kSignalFdEntryPointName = "CAPI_SIGNAL_FD";

// Buffer sizes fixed by the interface.
inline constexpr uint32_t kManufacturerSize = 64;
inline constexpr uint32_t kSerialNumberSize = 8;
inline constexpr uint32_t kProfileSize = 64;

// What the SIP driver answers to CAPI_GET_MANUFACTURER. An application that
// refuses unwanted calls declines them on such a line (603 ends every forked
// branch) rather than taking and clearing them, which would connect the caller.
inline constexpr char kSipLineManufacturer[] = "Velmora SIP line";

// CAPI 2.0 info values used by drivers and by the binding.
inline constexpr uint32_t kNoError = 0x0000;
// 0x10xx: errors while registering an application
inline constexpr uint32_t kTooManyApplications = 0x1001;
inline constexpr uint32_t kLogicalBlockSizeTooSmall = 0x1002;
inline constexpr uint32_t kBufferExceeds64k = 0x1003;
inline constexpr uint32_t kMessageBufferSizeTooSmall = 0x1004;
inline constexpr uint32_t kMaxLogicalConnectionsNotSupported = 0x1005;
inline constexpr uint32_t kRegisterBusy = 0x1007;
inline constexpr uint32_t kOsResourceError = 0x1008;
inline constexpr uint32_t kCapiNotInstalled = 0x1009;
inline constexpr uint32_t kExternalEquipmentNotSupported = 0x100A;
inline constexpr uint32_t kExternalEquipmentOnly = 0x100B;
// 0x11xx: errors of message exchange
inline constexpr uint32_t kIllegalApplId = 0x1101;
inline constexpr uint32_t kIllegalCommandOrMessageLength = 0x1102;
inline constexpr uint32_t kQueueFull = 0x1103;
inline constexpr uint32_t kQueueEmpty = 0x1104;
inline constexpr uint32_t kQueueOverflow = 0x1105;
inline constexpr uint32_t kUnknownNotificationParameter = 0x1106;
inline constexpr uint32_t kMessageBusy = 0x1107;
inline constexpr uint32_t kMessageOsResourceError = 0x1108;
inline constexpr uint32_t kMessageCapiNotInstalled = 0x1109;
// 0x20xx: errors of message parameters
inline constexpr uint32_t kMessageNotSupportedInState = 0x2001;
inline constexpr uint32_t kIllegalController = 0x2002; // illegal Controller / PLCI / NCCI
inline constexpr uint32_t kOutOfPlci = 0x2003;
inline constexpr uint32_t kOutOfNcci = 0x2004;
inline constexpr uint32_t kOutOfListen = 0x2005;
inline constexpr uint32_t kOutOfFaxResources = 0x2006;
inline constexpr uint32_t kIllegalMessageParameterCoding = 0x2007;
inline constexpr uint32_t kNoInterconnectionResources = 0x2008;

}  // namespace capi20abi
