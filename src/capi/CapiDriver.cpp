/*
 * Locates, loads and unloads the CAPI driver library for the single process-wide CapiDriver.
 * loadLibrary maps the library, resolves its entry points by name and publishes them under the
 * driver mutex; Unload closes it and resets all the shared state. Binding objects read the entry
 * points through Entry() and check each for nullptr before calling it.
 */
#include "capi/CapiDriver.h"

#include "platform/AppDir.h"

#include <QFile>

#include <dlfcn.h>

#ifndef VELMORA_LIBRARY_ARCHITECTURE
// Empty when the build gives no triplet, so the path stays directly under /usr/lib.
#define VELMORA_LIBRARY_ARCHITECTURE ""
#endif

namespace capi {

QString DefaultCapiPath()
{
    // Debian keeps system libraries in the multiarch folder
    // (/usr/lib/x86_64-linux-gnu); the build tells us the triplet.
    QString folder = QStringLiteral("/usr/lib");
    const QString arch = QStringLiteral(VELMORA_LIBRARY_ARCHITECTURE);
    // A triplet x86_64-linux-gnu gives /usr/lib/x86_64-linux-gnu/capi2032.so; an empty one gives
    // /usr/lib/capi2032.so.
    if (!arch.isEmpty())
        folder += QLatin1Char('/') + arch;
    return platform::IncludeTrailingPathDelimiter(folder) + QStringLiteral("capi2032.so");
}

CapiDriver &CapiDriver::Instance()
{
    // A function-local static: created on first use, and constructed only once even when the first
    // calls run concurrently.
    static CapiDriver driver;
    return driver;
}

CapiDriver::~CapiDriver()
{
    // The library stays mapped until the process is gone: a driver may still
    // run threads of its own at exit, and unmapping their code would crash.
    std::lock_guard lock(mutex_);
}

namespace {

template <typename Fn>
Fn resolve(void *handle, const char *name)
{
    return reinterpret_cast<Fn>(dlsym(handle, name));
}

} // namespace

bool CapiDriver::loadLibrary(const QString &path)
{
    // A second load first drops the previous library and all state built from it.
    if (handle_)
        Unload();
    if (path.isEmpty())
        return false;
    // RTLD_NOW resolves the library's symbols at load time, so a library with unresolved symbols
    // fails here rather than at a later call.
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    DriverEntryPoints e;
    e.Register = resolve<capi20abi::CapiRegisterFn>(handle, "CAPI_REGISTER");
    // Only CAPI_REGISTER is required; every other entry point may stay nullptr.
    if (!e.Register) {
        dlclose(handle);
        return false;
    }
    e.Release = resolve<capi20abi::CapiReleaseFn>(handle, "CAPI_RELEASE");
    e.PutMessage = resolve<capi20abi::CapiPutMessageFn>(handle, "CAPI_PUT_MESSAGE");
    e.GetMessage = resolve<capi20abi::CapiGetMessageFn>(handle, "CAPI_GET_MESSAGE");
    e.WaitForSignal = resolve<capi20abi::CapiWaitForSignalFn>(handle, "CAPI_WAIT_FOR_SIGNAL");
    e.GetManufacturer = resolve<capi20abi::CapiGetManufacturerFn>(handle, "CAPI_GET_MANUFACTURER");
    e.GetVersion = resolve<capi20abi::CapiGetVersionFn>(handle, "CAPI_GET_VERSION");
    e.GetSerialNumber = resolve<capi20abi::CapiGetSerialNumberFn>(handle, "CAPI_GET_SERIAL_NUMBER");
    e.GetProfile = resolve<capi20abi::CapiGetProfileFn>(handle, "CAPI_GET_PROFILE");
    e.Installed = resolve<capi20abi::CapiInstalledFn>(handle, "CAPI_INSTALLED");
    e.SignalFd = resolve<capi20abi::CapiSignalFdFn>(handle, capi20abi::kSignalFdEntryPointName);

    // The handle and the whole entry table are written together under the mutex, so a put or get
    // never sees a half-filled table.
    std::lock_guard lock(mutex_);
    handle_ = handle;
    entry_ = e;
    return true;
}

void CapiDriver::Unload()
{
    std::lock_guard lock(mutex_);
    if (handle_)
        dlclose(handle_);
    handle_ = nullptr;
    entry_ = DriverEntryPoints{};
    Loaded = false;
    Installed = false;
    Controllers.Clear();
    MessageBufferSize = 0;
    MessageNumbers.Reset();
}

} // namespace capi
