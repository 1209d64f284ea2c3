#pragma once
// The process-wide CAPI driver state: one loaded driver library, its entry
// points, the controller table read from its profiles, and the mutex that
// serialises the driver calls made from the main and the message thread.
// Every manager, line, device and message thread in the process shares it.
#include "capi/wire/CapiMessage.h"
#include "capi/Controllers.h"
#include "capi/wire/CapiAbi.h"

#include <QString>
#include <cstdint>
#include <mutex>

namespace capi {

struct DriverEntryPoints {
    capi20abi::CapiRegisterFn Register = nullptr;
    capi20abi::CapiReleaseFn Release = nullptr;
    capi20abi::CapiPutMessageFn PutMessage = nullptr;
    capi20abi::CapiGetMessageFn GetMessage = nullptr;
    capi20abi::CapiWaitForSignalFn WaitForSignal = nullptr;
    capi20abi::CapiGetManufacturerFn GetManufacturer = nullptr;
    capi20abi::CapiGetVersionFn GetVersion = nullptr;
    capi20abi::CapiGetSerialNumberFn GetSerialNumber = nullptr;
    capi20abi::CapiGetProfileFn GetProfile = nullptr;
    capi20abi::CapiInstalledFn Installed = nullptr;
    // Optional (nullptr: the driver has none).
    capi20abi::CapiSignalFdFn SignalFd = nullptr;
};

// Default driver path: the platform's library folder plus "capi2032.so",
// the place where a system-wide CAPI driver would be installed.
QString DefaultCapiPath();

class CapiDriver {
public:
    static CapiDriver &Instance();

    // Loads the library and resolves the entry points by name. The load
    // counts only when CAPI_REGISTER resolves; otherwise nothing stays loaded.
    bool loadLibrary(const QString &path);
    // Unloads the library and returns every item to its initial value.
    // Only safe while no thread uses the driver (tests, reloading).
    void Unload();
    bool libraryLoaded() const { return handle_ != nullptr; }
    const DriverEntryPoints &Entry() const { return entry_; }

    // Serialises put, get, manufacturer, version, serial number and profile.
    std::mutex &Mutex() { return mutex_; }

    // The library is loaded and the controller table built.
    bool Loaded = false;
    // CAPI_INSTALLED returned 0.
    bool Installed = false;
    IsdnControllers Controllers;
    uint32_t MessageBufferSize = 0;

    MessageNumberCounter MessageNumbers;

private:
    CapiDriver() = default;
    ~CapiDriver();
    CapiDriver(const CapiDriver &) = delete;
    CapiDriver &operator=(const CapiDriver &) = delete;

    void *handle_ = nullptr;
    DriverEntryPoints entry_;
    std::mutex mutex_;
};

} // namespace capi
