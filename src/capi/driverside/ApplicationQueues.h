// The applications registered with a driver library: their ids, their
// queues of messages waiting for CAPI_GET_MESSAGE and what wakes
// CAPI_WAIT_FOR_SIGNAL. Each driver derives its own record from
// DriverApplication. The driver's one mutex guards this as it guards the
// rest of its state: get and waitForSignal, which need nothing else of the
// driver, take it themselves; everything else is called with it held.
#pragma once

#include "capi/wire/CapiAbi.h"
#include "capi/wire/CapiMessage.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace capi::driverside {

struct DriverApplication {
    uint16_t id = 0;
    uint32_t messageBufferSize = 0;
    std::deque<std::vector<uint8_t>> queue;
    size_t queuedBytes = 0;
    std::vector<uint8_t> current;  // what the last get returned
    bool released = false;
    std::condition_variable signal;
    // CAPI_SIGNAL_FD's eventfd, made when first asked for: raised while
    // messages wait and the application has been woken for them.
    int signalFd = -1;
    bool signalFdRaised = false;

    DriverApplication() = default;
    ~DriverApplication();
    DriverApplication(const DriverApplication &) = delete;
    DriverApplication &operator=(const DriverApplication &) = delete;

    // The queue holds what the application registered for, never less than 1 KiB.
    size_t queueLimit() const;
    bool fits(size_t bytes) const { return queuedBytes + bytes <= queueLimit(); }
    bool full() const { return queuedBytes >= queueLimit(); }
    void push(std::vector<uint8_t> message);
    // push without the wake: for a driver that wakes once its mutex is free,
    // so the woken thread does not block on that mutex at once.
    void pushQuietly(std::vector<uint8_t> message);
    // The wake that push leaves out, in two parts: the descriptor is raised
    // with the driver's mutex held, the waiting thread notified after.
    void raiseSignalFd();
    void notify() { signal.notify_all(); }
    uint32_t take(void **message);
    // CAPI_SIGNAL_FD: the descriptor, made on the first call.
    uint32_t openSignalFd(int32_t *fd);
};

// CAPI_PUT_MESSAGE's checks of a message copied from the application: its
// application id, room in the queue for what it causes, its coding. On
// kNoError `in` holds a request or a response. A request with a parameter
// past its end comes back decoded so far with codingError set: it is
// confirmed with kIllegalMessageParameterCoding, not refused.
uint32_t decodePutMessage(const DriverApplication &app, std::span<const uint8_t> copy, CapiMessage &in,
                          bool &codingError);

// App: DriverApplication or a record derived from it.
template <class App>
class ApplicationTable {
public:
    std::shared_ptr<App> find(uint32_t applId) const
    {
        auto it = apps_.find(uint16_t(applId));
        if (applId > 0xFFFF || it == apps_.end())
            return nullptr;
        return it->second;
    }

    // CAPI_REGISTER's checks, then the lowest free id (at most 240). On
    // kNoError the new application is in the table and in `added`.
    uint32_t add(uint32_t messageBufferSize, uint32_t maxB3BlockLength, std::shared_ptr<App> &added)
    {
        using namespace capi20abi;
        if (messageBufferSize < 1024)
            return kMessageBufferSizeTooSmall;
        if (maxB3BlockLength < 128)
            return kLogicalBlockSizeTooSmall;
        uint16_t id = 1;
        while (apps_.count(id))
            ++id;
        if (id > 240)
            return kTooManyApplications;
        added = std::make_shared<App>();
        added->id = id;
        added->messageBufferSize = messageBufferSize;
        apps_[id] = added;
        return kNoError;
    }

    // A CAPI_WAIT_FOR_SIGNAL still waiting returns with an error.
    void remove(App &app)
    {
        app.released = true;
        app.signal.notify_all();
        apps_.erase(app.id);
    }

    uint32_t get(std::mutex &driverMutex, uint32_t applId, void **message) const
    {
        if (!message)
            return capi20abi::kMessageOsResourceError;
        std::lock_guard lock(driverMutex);
        auto app = find(applId);
        return app ? app->take(message) : capi20abi::kIllegalApplId;
    }

    // Waits with the driver's mutex released.
    uint32_t waitForSignal(std::mutex &driverMutex, uint32_t applId) const
    {
        std::unique_lock lock(driverMutex);
        auto app = find(applId);
        if (!app)
            return capi20abi::kIllegalApplId;
        app->signal.wait(lock, [&] { return app->released || !app->queue.empty(); });
        return app->released ? capi20abi::kIllegalApplId : capi20abi::kNoError;
    }

    uint32_t signalFd(std::mutex &driverMutex, uint32_t applId, int32_t *fd) const
    {
        if (!fd)
            return capi20abi::kOsResourceError;
        std::lock_guard lock(driverMutex);
        auto app = find(applId);
        return app ? app->openSignalFd(fd) : capi20abi::kIllegalApplId;
    }

    bool empty() const { return apps_.empty(); }
    size_t size() const { return apps_.size(); }
    auto begin() { return apps_.begin(); }
    auto end() { return apps_.end(); }
    auto begin() const { return apps_.begin(); }
    auto end() const { return apps_.end(); }

private:
    std::map<uint16_t, std::shared_ptr<App>> apps_;
};

}  // namespace capi::driverside
