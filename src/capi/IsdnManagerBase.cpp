/*
 * Loads the CAPI driver once per process through the CapiDriver singleton, builds its controller
 * table and message buffer size, and registers and releases this manager's application through
 * capi_. RegisterApp starts the message thread through a virtual hook and waits on ThreadSignals
 * until the thread has entered its first wait or ended, then sends FACILITY_REQs. releaseApp asks
 * the thread to end, wakes it, waits for its end, then releases. ThreadSignals guards three flags
 * with one mutex and wakes every waiter on each change. Without a successful loadCAPI, installed_
 * stays false and RegisterApp fails with kErrNotInstalled.
 */
#include "capi/IsdnManagerBase.h"

#include "capi/CapiDriver.h"
#include "capi/LineServices.h"
#include "capi/wire/ByteOrder.h"
#include "platform/Exceptions.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>

namespace capi {

namespace {

const QString kPathValue = QStringLiteral("CAPI-Path");

// FACILITY_REQ parameter: function 0 with an empty parameter, i.e. "which
// services do you support".
const uint8_t kQuerySupportedServices[] = {0x03, 0x00, 0x00, 0x00};

} // namespace

// ---- ThreadSignals ----

void ThreadSignals::Reset()
{
    // Run before each thread start: ended_ begins true, so without this reset waitUntilEnded would
    // return at once.
    std::lock_guard lock(mutex_);
    inWait_ = false;
    enteredWait_ = false;
    ended_ = false;
}

void ThreadSignals::setInWait(bool inWait)
{
    {
        std::lock_guard lock(mutex_);
        inWait_ = inWait;
        // enteredWait_ latches and stays true after the thread leaves its wait, so
        // waitUntilWaitingOrEnded cannot miss a short wait.
        if (inWait)
            enteredWait_ = true;
    }
    // Notifying after the lock is released lets woken waiters take the mutex at once. All waiters
    // are woken because two different wait conditions share one condition variable.
    changed_.notify_all();
}

void ThreadSignals::setEnded()
{
    {
        std::lock_guard lock(mutex_);
        inWait_ = false;
        ended_ = true;
    }
    changed_.notify_all();
}

bool ThreadSignals::InWait() const
{
    std::lock_guard lock(mutex_);
    return inWait_;
}

bool ThreadSignals::Ended() const
{
    std::lock_guard lock(mutex_);
    return ended_;
}

void ThreadSignals::waitUntilWaitingOrEnded()
{
    std::unique_lock lock(mutex_);
    // The predicate form rechecks the flags on each wakeup, so a spurious wakeup is absorbed and a
    // change made before this call returns at once.
    changed_.wait(lock, [this] { return enteredWait_ || ended_; });
}

void ThreadSignals::waitUntilEnded()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ended_; });
}

// ---- IsdnManagerBase ----

IsdnManagerBase::~IsdnManagerBase()
{
    // An unregistered manager holds nothing to release.
    if (!registered_)
        return;
    // Whatever the handler refers to may be gone with the derived object.
    OnError = nullptr;
    if (threadRunning_) {
        // The thread hooks are gone with the derived object; releasing the
        // application at least ends the thread's wait for signal.
        capi_.Release();
        return;
    }
    // Virtual calls inside releaseApp resolve to this class here, and OnError is already cleared,
    // so doError does nothing.
    releaseApp();
}

void IsdnManagerBase::doError(uint16_t code1, uint16_t code2, int conId)
{
    if (OnError)
        OnError(*this, code1, code2, conId);
}

void IsdnManagerBase::terminateApplication()
{
    // Queued, so it also ends an application whose event loop has not
    // started yet (loading runs before it).
    if (auto *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

QString IsdnManagerBase::readDriverPath() const
{
    platform::RegistryKey key;
    QString path;
    // A missing key and an empty value both fall back to DefaultCapiPath().
    if (key.open(platform::RootKey::CurrentUser, RegistryKey + QStringLiteral("\\Path"), false))
        path = key.readString(kPathValue);
    return path.isEmpty() ? DefaultCapiPath() : path;
}

void IsdnManagerBase::writeDriverPath(const QString &path) const
{
    try {
        platform::RegistryKey key;
        if (key.open(platform::RootKey::CurrentUser, RegistryKey + QStringLiteral("\\Path"), true))
            key.writeString(kPathValue, path);
    } catch (const platform::Exception &) {
        // Remembering the path is a convenience; the driver is loaded anyway.
    }
}

void IsdnManagerBase::buildControllerTable()
{
    auto &driver = CapiDriver::Instance();
    driver.Controllers.Clear();
    uint8_t profile[kProfileSize];
    // Profile 0 answers for the whole driver; its first word is taken as the controller count, and
    // a failed call leaves the table empty.
    const int count = capi_.Profile(0, profile) == 0 ? readWord(profile) : 0;
    // Controllers are numbered from 1, so a count of 2 adds numbers 1 and 2.
    for (int n = 1; n <= count; ++n) {
        // A controller whose profile cannot be read keeps its number but
        // offers no B channels.
        if (capi_.Profile(static_cast<uint32_t>(n), profile) != 0)
            std::fill(std::begin(profile), std::end(profile), uint8_t{0});
        driver.Controllers.Add(IsdnController::fromProfile(n, profile));
    }
}

bool IsdnManagerBase::loadCAPI()
{
    auto &driver = CapiDriver::Instance();
    // A second manager in the process reuses the loaded driver and only copies its installed flag.
    if (driver.Loaded) {
        installed_ = driver.Installed;
        return true;
    }

    QString path = readDriverPath();
    // path goes to OnCapiNotFound by reference, so the handler may supply another path and set
    // retry to try it. The loop ends on a load, on AutoTerminate, or when retry stays false.
    while (!driver.loadLibrary(path)) {
        driver.Installed = false;
        installed_ = false;
        if (AutoTerminate) {
            platform::ShowError(TerminationMsg, QCoreApplication::applicationName() + QStringLiteral(" - ISDN error"));
            terminateApplication();
            return false;
        }
        bool retry = false;
        if (OnCapiNotFound)
            OnCapiNotFound(*this, kErrDriverNotFound, path, retry);
        if (!retry)
            return false;
    }

    driver.Installed = capi_.Installed();
    installed_ = driver.Installed;
    // Only a path that loaded is remembered.
    writeDriverPath(path);
    buildControllerTable();
    const uint32_t logConns = static_cast<uint32_t>(std::clamp(MaxLogConns, 2, 32));
    // Example: 2 controllers and MaxLogConns 8 give 2 * 8192 + 1024 = 17408 bytes; MaxLogConns 50
    // is clamped to 32, and no controllers leave 1024.
    driver.MessageBufferSize = static_cast<uint32_t>(driver.Controllers.Count()) * (logConns * 1024) + 1024;
    driver.Loaded = true;
    return true;
}

uint32_t IsdnManagerBase::RegisterApp()
{
    // Registering again must not leave the earlier application and its
    // thread behind.
    if (registered_)
        releaseApp();
    // Cleared before any check, so a failed registration reports ApplId 0 and Registered false.
    applId_ = 0;
    registered_ = false;
    auto &driver = CapiDriver::Instance();
    if (!installed_) {
        doError(kErrNotInstalled, 0, 0);
        return kErrNotInstalled;
    }
    if (driver.Controllers.Count() == 0) {
        doError(kErrNoController, 0, 0);
        return kErrNoController;
    }

    const uint32_t logConns = static_cast<uint32_t>(std::clamp(MaxLogConns, 2, 32));
    // B3BlockLength maps bs128..bs2048 to 128..2048 bytes, so the default bs2048 gives 2048. A
    // nonzero result is the driver's info value and is returned as is.
    const uint32_t result = capi_.Register(driver.MessageBufferSize, logConns, B3BlockLength(MaxB3BlockSize));
    if (result != 0) {
        doError(kErrRegister, static_cast<uint16_t>(result), 0);
        return result;
    }

    registered_ = true;
    applId_ = capi_.ApplId;
    threadSignals_.Reset();
    // The FACILITY_REQs below go out only after the thread has entered its first wait or ended.
    // Without a thread, ended is set so a later waitUntilEnded does not block.
    threadRunning_ = startMessageThread();
    if (threadRunning_)
        threadSignals_.waitUntilWaitingOrEnded();
    else
        threadSignals_.setEnded();

    // Each controller with supplementary services, then each with line interconnect, is queried
    // with its own message number.
    for (const auto &c : driver.Controllers.Items())
        if (c.hasSupplementaryServices())
            capi_.facilityReq(driver.MessageNumbers.Next(), static_cast<uint32_t>(c.Number),
                              kSelectorSupplementaryServices, kQuerySupportedServices);
    for (const auto &c : driver.Controllers.Items())
        if (c.Interconnect)
            capi_.facilityReq(driver.MessageNumbers.Next(), static_cast<uint32_t>(c.Number),
                              kSelectorLineInterconnect, kQuerySupportedServices);
    return 0;
}

uint32_t IsdnManagerBase::releaseApp()
{
    if (capi_.Log)
        capi_.Log->logDebug(capi_.Name, QStringLiteral("ReleaseApp called."));
    // Without registration it returns 0 and does not touch the driver.
    if (!registered_)
        return 0;

    uint32_t result = 0;
    bool released = false;
    if (threadRunning_) {
        requestThreadTerminate();
        // Its confirmation wakes the thread's wait for signal.
        if (capi_.ListenReq(0, 1, 0, 0) != 0) {
            // No wake-up message: releasing the application ends the wait.
            result = capi_.Release();
            released = true;
        }
        waitForThreadEnd();
    }
    // Release runs once: it is skipped when the wake-up fallback already released.
    if (!released)
        result = capi_.Release();
    if (result != 0)
        doError(kErrRelease, static_cast<uint16_t>(result), 0);

    // registered_ is cleared even when Release reported an error.
    registered_ = false;
    // freeMessageThread runs after the wait, so the thread object is freed only once its loop has
    // ended.
    if (threadRunning_) {
        freeMessageThread();
        threadRunning_ = false;
    }
    return result;
}

} // namespace capi
