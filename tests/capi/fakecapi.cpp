// A scriptable stand-in for a CAPI driver library. Built several times with
// different switches: FAKECAPI_NO_REGISTER leaves CAPI_REGISTER out, and
// FAKECAPI_NOT_INSTALLED makes CAPI_INSTALLED report a missing CAPI.
// Tests steer it through the FakeCapi_* functions (same library handle).
#define CAPI20ABI_DRIVER
#include "capi/wire/ByteOrder.h"
#include "capi/wire/CapiAbi.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace {

// Keeps one process-wide state behind a mutex, shared by the exported FakeCapi_* controls and the
// CAPI_* entry points. Tests set profiles and return codes and queue raw messages, and
// CAPI_GET_MESSAGE hands those back in order. CAPI_PUT_MESSAGE records every message put and, with
// answering on, queues a confirmation for each request. CAPI_WAIT_FOR_SIGNAL blocks on the
// condition variable until a message waits or the application is released, so queueing, putting
// and releasing each notify it. Reset restores the defaults but leaves the last message taken in
// place.
struct State {
    std::mutex mutex;
    std::condition_variable signal;
    uint8_t profiles[8][64] = {};
    uint32_t registerResult = 0;
    uint32_t releaseResult = 0;
    uint32_t putResult = 0;
    uint32_t applId = 1;
    uint32_t registerArgs[4] = {};
    bool released = false;
    bool answerRequests = false;
    std::vector<std::vector<uint8_t>> puts;
    std::deque<std::vector<uint8_t>> queue;
    std::vector<uint8_t> current;
};

State &state()
{
    // A function-local static is built on the first call and is the same object for every thread
    // and every entry point.
    static State s;
    return s;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void FakeCapi_Reset()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    std::memset(s.profiles, 0, sizeof s.profiles);
    s.registerResult = s.releaseResult = s.putResult = 0;
    s.applId = 1;
    std::memset(s.registerArgs, 0, sizeof s.registerArgs);
    s.released = false;
    s.answerRequests = false;
    s.puts.clear();
    // current is left alone, so a message pointer handed out by the last get stays valid across a
    // reset.
    s.queue.clear();
}

// profile: 64 bytes; controller 0 carries the controller count.
__attribute__((visibility("default"))) void FakeCapi_SetProfile(uint32_t controller, const uint8_t *profile)
{
    std::lock_guard lock(state().mutex);
    std::memcpy(state().profiles[controller], profile, 64);
}

__attribute__((visibility("default"))) void FakeCapi_SetResults(uint32_t reg, uint32_t applId, uint32_t release,
                                                                uint32_t put)
{
    std::lock_guard lock(state().mutex);
    state().registerResult = reg;
    state().applId = applId;
    state().releaseResult = release;
    state().putResult = put;
}

// With it, every accepted REQ is answered by its CONF with Info 0.
__attribute__((visibility("default"))) void FakeCapi_AnswerRequests(bool on)
{
    std::lock_guard lock(state().mutex);
    state().answerRequests = on;
}

__attribute__((visibility("default"))) void FakeCapi_RegisterArgs(uint32_t *out4)
{
    std::lock_guard lock(state().mutex);
    std::memcpy(out4, state().registerArgs, sizeof state().registerArgs);
}

__attribute__((visibility("default"))) size_t FakeCapi_PutCount()
{
    std::lock_guard lock(state().mutex);
    return state().puts.size();
}

// Copies put message `index`; returns its length.
__attribute__((visibility("default"))) size_t FakeCapi_PutMessage(size_t index, uint8_t *out, size_t capacity)
{
    std::lock_guard lock(state().mutex);
    const auto &m = state().puts.at(index);
    std::memcpy(out, m.data(), std::min(capacity, m.size()));
    return m.size();
}

__attribute__((visibility("default"))) void FakeCapi_Queue(const uint8_t *message)
{
    {
        std::lock_guard lock(state().mutex);
        // The first word of a CAPI message is its total length, so exactly one message is copied
        // from the caller's buffer.
        state().queue.emplace_back(message, message + capi::readWord(message));
    }
    // Notified after the lock is dropped; a waiter then finds the queue non-empty and returns 0.
    state().signal.notify_all();
}

#ifndef FAKECAPI_NO_REGISTER
uint32_t CAPI_REGISTER(uint32_t messageBufferSize, uint32_t maxLogicalConnections, uint32_t maxB3Blocks,
                       uint32_t maxB3BlockLength, uint32_t *applId)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.registerArgs[0] = messageBufferSize;
    s.registerArgs[1] = maxLogicalConnections;
    s.registerArgs[2] = maxB3Blocks;
    s.registerArgs[3] = maxB3BlockLength;
    // Registering again clears the release, so later waits block instead of failing at once.
    s.released = false;
    // The application id is written only on success; a failing register leaves the caller's
    // variable untouched.
    if (s.registerResult == 0)
        *applId = s.applId;
    return s.registerResult;
}
#endif

uint32_t CAPI_RELEASE(uint32_t)
{
    {
        std::lock_guard lock(state().mutex);
        state().released = true;
    }
    state().signal.notify_all();
    return state().releaseResult;
}

uint32_t CAPI_PUT_MESSAGE(uint32_t, void *message)
{
    State &s = state();
    const auto *m = static_cast<const uint8_t *>(message);
    {
        std::lock_guard lock(s.mutex);
        // The message is recorded before the put result is checked, so a refused put is still in
        // the list of puts.
        s.puts.emplace_back(m, m + capi::readWord(m));
        if (s.putResult != 0)
            return s.putResult;
        // Byte 5 is the subcommand, 0x80 a request. The confirmation copies the 12-byte header,
        // sets the length to 14 and the subcommand to 0x81, and appends a zero Info word; command,
        // application and message number are kept.
        if (s.answerRequests && m[5] == 0x80) {
            // header + Info word
            std::vector<uint8_t> conf(m, m + 12);
            conf[0] = 14;
            conf[1] = 0;
            conf[5] = 0x81;
            conf.push_back(0);
            conf.push_back(0);
            s.queue.push_back(conf);
        }
    }
    s.signal.notify_all();
    return 0;
}

uint32_t CAPI_GET_MESSAGE(uint32_t, void **message)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    if (s.queue.empty())
        return capi20abi::kQueueEmpty;
    // Copied into current so the returned pointer outlives the popped queue entry, until the next
    // get replaces it.
    s.current = s.queue.front();
    s.queue.pop_front();
    *message = s.current.data();
    return 0;
}

uint32_t CAPI_WAIT_FOR_SIGNAL(uint32_t)
{
    State &s = state();
    std::unique_lock lock(s.mutex);
    s.signal.wait(lock, [&] { return !s.queue.empty() || s.released; });
    // A release with nothing queued ends the wait with kIllegalApplId; a waiting message gives 0
    // even after release.
    return s.queue.empty() ? capi20abi::kIllegalApplId : 0;
}

// Filled to the brim: no terminating zero in either buffer.
uint32_t CAPI_GET_MANUFACTURER(char *buffer64)
{
    std::memset(buffer64, 'M', 64);
    std::memcpy(buffer64, "Fake", 4);
    return 0;
}

uint32_t CAPI_GET_SERIAL_NUMBER(char *buffer8)
{
    std::memcpy(buffer8, "12345678", 8);
    return 0;
}

uint32_t CAPI_GET_VERSION(uint32_t *capiMajor, uint32_t *capiMinor, uint32_t *manufacturerMajor,
                          uint32_t *manufacturerMinor)
{
    *capiMajor = 2;
    *capiMinor = 0;
    *manufacturerMajor = 0x23;
    *manufacturerMinor = 0x1A;
    return 0;
}

uint32_t CAPI_GET_PROFILE(void *buffer64, uint32_t controller)
{
    std::lock_guard lock(state().mutex);
    // Only controllers 0 to 7 have a profile slot; any higher number is refused.
    if (controller >= 8)
        return capi20abi::kIllegalController;
    std::memcpy(buffer64, state().profiles[controller], 64);
    return 0;
}

uint32_t CAPI_INSTALLED(void)
{
#ifdef FAKECAPI_NOT_INSTALLED
    // The FAKECAPI_NOT_INSTALLED build reports CAPI as missing; the other builds report it
    // installed.
    return capi20abi::kCapiNotInstalled;
#else
    return 0;
#endif
}

} // extern "C"
