// A driver for the message-thread tests: it queues whatever message the
// test hands it, records every message put, answers LISTEN_REQ (so a
// release can wake the thread), and can make CAPI_WAIT_FOR_SIGNAL, a get
// and the puts of one command fail. On request it offers the descriptor of
// its queue (CAPI_SIGNAL_FD), so the layer waits without a thread.
#define CAPI20ABI_DRIVER
#include "capi/wire/ByteOrder.h"
#include "capi/wire/CapiAbi.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>

namespace {

struct State {
    std::mutex mutex;
    std::condition_variable signal;
    std::deque<std::vector<uint8_t>> queue;
    std::vector<uint8_t> current;
    std::vector<std::vector<uint8_t>> puts;
    uint32_t waitError = 0;
    bool released = false;
    uint8_t failCommand = 0, failSubcommand = 0;  // 0: no put fails
    uint32_t putError = 0;
    uint32_t getError = 0;  // returned for each empty entry in the queue
    int offerSignalFd = 0;  // 0: none, 1: the queue's, 2: one that is not open
    int signalFd = -1;
    bool raised = false;

    // Readable while the queue holds anything; called with the mutex held.
    void queueChanged()
    {
        signal.notify_all();
        if (signalFd < 0 || raised == !queue.empty())
            return;
        uint64_t count = 1;
        raised = raised ? ::read(signalFd, &count, sizeof count) != sizeof count
                        : ::write(signalFd, &count, sizeof count) == sizeof count;
    }
};

State &state()
{
    static State s;
    return s;
}

} // namespace

#define EXPORT __attribute__((visibility("default")))

extern "C" {

EXPORT void ThreadFake_Reset()
{
    std::lock_guard lock(state().mutex);
    state().queue.clear();
    state().puts.clear();
    state().waitError = 0;
    state().released = false;
    state().failCommand = state().failSubcommand = 0;
    state().putError = 0;
    state().getError = 0;
    state().queueChanged();
}

// What CAPI_SIGNAL_FD offers from the next registration on (see State).
EXPORT void ThreadFake_OfferSignalFd(int offer)
{
    std::lock_guard lock(state().mutex);
    state().offerSignalFd = offer;
}

// Queues a get that fails with info.
EXPORT void ThreadFake_FailGet(uint32_t info)
{
    std::lock_guard lock(state().mutex);
    state().getError = info;
    state().queue.emplace_back();
    state().queueChanged();
}

// Puts of command/subcommand are refused with info (not recorded) until Reset.
EXPORT void ThreadFake_FailPut(uint8_t command, uint8_t subcommand, uint32_t info)
{
    std::lock_guard lock(state().mutex);
    state().failCommand = command;
    state().failSubcommand = subcommand;
    state().putError = info;
}

EXPORT void ThreadFake_Queue(const uint8_t *message)
{
    std::lock_guard lock(state().mutex);
    state().queue.emplace_back(message, message + capi::readWord(message));
    state().queueChanged();
}

EXPORT void ThreadFake_FailWait(uint32_t info)
{
    std::lock_guard lock(state().mutex);
    state().waitError = info;
    state().signal.notify_all();
}

EXPORT size_t ThreadFake_PutCount()
{
    std::lock_guard lock(state().mutex);
    return state().puts.size();
}

// Copies put number index; returns its size (0 when there is none).
EXPORT size_t ThreadFake_Put(size_t index, uint8_t *buffer, size_t size)
{
    std::lock_guard lock(state().mutex);
    if (index >= state().puts.size())
        return 0;
    const auto &m = state().puts[index];
    const size_t n = m.size() < size ? m.size() : size;
    std::memcpy(buffer, m.data(), n);
    return n;
}

uint32_t CAPI_REGISTER(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t *applId)
{
    std::lock_guard lock(state().mutex);
    state().released = false;
    *applId = 1;
    return 0;
}

uint32_t CAPI_RELEASE(uint32_t)
{
    std::lock_guard lock(state().mutex);
    state().released = true;
    state().signal.notify_all();
    return 0;
}

uint32_t CAPI_PUT_MESSAGE(uint32_t applId, void *message)
{
    const auto *m = static_cast<const uint8_t *>(message);
    std::lock_guard lock(state().mutex);
    if (state().putError && m[4] == state().failCommand && m[5] == state().failSubcommand)
        return state().putError;
    state().puts.emplace_back(m, m + capi::readWord(m));
    if (m[4] == 0x05 && m[5] == 0x80) {  // LISTEN_REQ -> LISTEN_CONF, Info 0
        std::vector<uint8_t> conf = {14, 0, static_cast<uint8_t>(applId), 0, 0x05, 0x81, m[6], m[7],
                                     m[8], m[9], m[10], m[11], 0, 0};
        state().queue.push_back(conf);
        state().queueChanged();
    }
    return 0;
}

uint32_t CAPI_GET_MESSAGE(uint32_t, void **message)
{
    std::lock_guard lock(state().mutex);
    if (state().queue.empty())
        return capi20abi::kQueueEmpty;
    state().current = std::move(state().queue.front());
    state().queue.pop_front();
    state().queueChanged();
    if (state().current.empty())
        return state().getError;
    *message = state().current.data();
    return 0;
}

uint32_t CAPI_WAIT_FOR_SIGNAL(uint32_t)
{
    std::unique_lock lock(state().mutex);
    state().signal.wait(lock, [] { return !state().queue.empty() || state().released || state().waitError; });
    if (state().waitError)
        return state().waitError;
    return state().released ? capi20abi::kIllegalApplId : 0;
}

uint32_t CAPI_GET_MANUFACTURER(char *buffer64)
{
    std::strcpy(buffer64, "thread fake");
    return 0;
}

uint32_t CAPI_GET_VERSION(uint32_t *a, uint32_t *b, uint32_t *c, uint32_t *d)
{
    *a = 2, *b = 0, *c = 1, *d = 0;
    return 0;
}

uint32_t CAPI_GET_SERIAL_NUMBER(char *buffer8)
{
    std::strcpy(buffer8, "1");
    return 0;
}

// One controller, two B channels, no supplementary services.
uint32_t CAPI_GET_PROFILE(void *buffer64, uint32_t)
{
    auto *p = static_cast<uint8_t *>(buffer64);
    std::memset(p, 0, 64);
    p[0] = 1;
    p[2] = 2;
    return 0;
}

uint32_t CAPI_INSTALLED(void) { return 0; }

uint32_t CAPI_SIGNAL_FD(uint32_t, int32_t *fd)
{
    std::lock_guard lock(state().mutex);
    if (!state().offerSignalFd)
        return capi20abi::kOsResourceError;
    if (state().offerSignalFd == 2) {
        *fd = 1000;
        return 0;
    }
    if (state().signalFd < 0) {
        state().signalFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        state().raised = false;
        state().queueChanged();
    }
    *fd = state().signalFd;
    return 0;
}

} // extern "C"
