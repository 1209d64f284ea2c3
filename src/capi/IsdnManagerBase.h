#pragma once
// The driver-facing half of the ISDN manager: loading the driver (loadCAPI)
// and registering and releasing the application (RegisterApp, releaseApp).
// The manager proper builds on this class and supplies the message thread
// through the protected hooks; the thread reports its progress through
// ThreadSignals, on which registration and release wait.
#include "capi/CapiBinding.h"

#include <QString>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace capi {

// Layer codes reported through OnError (Code1).
inline constexpr uint16_t kErrNotInstalled = 400;
inline constexpr uint16_t kErrNoController = 401;
inline constexpr uint16_t kErrRegister = 402;
inline constexpr uint16_t kErrRelease = 403;
inline constexpr uint16_t kErrAutoListen = 404;
inline constexpr uint16_t kErrDriverNotFound = 405;
inline constexpr uint16_t kErrCapiNotInstalled = 406;

enum BlockSize { bs128, bs256, bs512, bs1024, bs2048 };

inline constexpr uint32_t B3BlockLength(BlockSize size) { return 1u << (7 + static_cast<int>(size)); }

// Flags the message thread sets and the main thread waits for.
class ThreadSignals {
public:
    // Before a thread starts: not yet waiting, not ended.
    void Reset();
    // The thread sets this around each wait for signal.
    void setInWait(bool inWait);
    // The thread's loop is over.
    void setEnded();

    bool InWait() const;
    bool Ended() const;
    // Returns once the thread has entered its first wait, or has ended.
    void waitUntilWaitingOrEnded();
    void waitUntilEnded();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool inWait_ = false;
    bool enteredWait_ = false;
    bool ended_ = true;
};

class IsdnManagerBase {
public:
    using CapiNotFoundHandler =
        std::function<void(IsdnManagerBase &manager, uint16_t error, QString &path, bool &retry)>;
    using ErrorHandler =
        std::function<void(IsdnManagerBase &sender, uint16_t code1, uint16_t code2, int conId)>;

    IsdnManagerBase() = default;
    IsdnManagerBase(const IsdnManagerBase &) = delete;
    IsdnManagerBase &operator=(const IsdnManagerBase &) = delete;
    // A manager that runs a message thread calls releaseApp in its own
    // destructor, while its thread hooks still exist.
    virtual ~IsdnManagerBase();

    bool AutoTerminate = false;
    QString TerminationMsg = QStringLiteral("No CAPI driver (capi2032.dll) found! Program will be terminated.");
    QString RegistryKey = QStringLiteral("Software\\Capora");
    int MaxLogConns = 8;  // 2..32
    BlockSize MaxB3BlockSize = bs2048;
    CapiNotFoundHandler OnCapiNotFound;
    ErrorHandler OnError;

    CapiBinding &Capi() { return capi_; }
    uint16_t ApplId() const { return applId_; }
    bool Registered() const { return registered_; }
    bool Installed() const { return installed_; }
    ThreadSignals &threadSignals() { return threadSignals_; }

    // Loads the driver once per process and builds the controller table.
    bool loadCAPI();
    // Results: the driver's info value, or the layer code that stopped it.
    uint32_t RegisterApp();
    uint32_t releaseApp();

    // Raises OnError when assigned; nothing else.
    virtual void doError(uint16_t code1, uint16_t code2, int conId);

protected:
    // Message thread hooks. Start: create the thread for ApplId(), give it
    // its priority, pass the application id to the lines, start it; false
    // when no thread runs (nothing to wait for).
    virtual bool startMessageThread() { return false; }
    // Keep the thread object on termination and ask the thread to end.
    virtual void requestThreadTerminate() {}
    // Returns once the thread's loop has ended.
    virtual void waitForThreadEnd() { threadSignals_.waitUntilEnded(); }
    virtual void freeMessageThread() {}
    // Ends the application when the driver is missing and AutoTerminate is set.
    virtual void terminateApplication();

private:
    QString readDriverPath() const;
    void writeDriverPath(const QString &path) const;
    void buildControllerTable();

    CapiBinding capi_;
    uint16_t applId_ = 0;
    bool registered_ = false;
    bool installed_ = false;
    bool threadRunning_ = false;
    ThreadSignals threadSignals_;
};

} // namespace capi
