// The CAPI entry points over SIP. The exchange lives as long as the
// process (an application thread may still wait in CAPI_WAIT_FOR_SIGNAL at
// exit); the SIP agent runs while at least one application is registered.
#define CAPI20ABI_DRIVER
#include "capi/wire/CapiAbi.h"

#include "CallExchange.h"
#include "SipAgent.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

using namespace capi20abi;

// Made with new on first call and never deleted, so no static destructor runs on it at exit; the
// function-local static makes that first creation happen once even when several threads call at
// the same time.
capisip::CallExchange &exchange()
{
    static auto *instance = new capisip::CallExchange;
    return *instance;
}

// Serialises CAPI_REGISTER, CAPI_RELEASE and stopAgent, so the agent is created, started, stopped
// and deleted by one caller at a time; the message calls below do not take it.
std::mutex agentMutex;
capisip::SipAgent *agent = nullptr;

// Runs when the library is unloaded or the process exits, under the same lock as registration.
__attribute__((destructor)) void stopAgent()
{
    std::lock_guard lock(agentMutex);
    delete agent;
    agent = nullptr;
}

}  // namespace

extern "C" {

// Only the application that registerApp reports as first starts the agent. If start fails, that
// application is released again and kOsResourceError returned, so no registered id is left without
// a running agent; the agent object itself is kept for the next try.
uint32_t CAPI_REGISTER(uint32_t messageBufferSize, uint32_t, uint32_t, uint32_t maxB3BlockLength,
                       uint32_t *applId)
{
    std::lock_guard lock(agentMutex);
    bool first = false;
    const uint32_t info = exchange().registerApp(messageBufferSize, maxB3BlockLength, applId, &first);
    if (info != kNoError || !first)
        return info;
    if (!agent)
        agent = new capisip::SipAgent(exchange());
    if (!agent->start(exchange().config())) {
        bool last = false;
        exchange().release(*applId, &last);
        return kOsResourceError;
    }
    return kNoError;
}

// The agent is stopped, not deleted, when the last application leaves; a later first CAPI_REGISTER
// starts the same object again.
uint32_t CAPI_RELEASE(uint32_t applId)
{
    std::lock_guard lock(agentMutex);
    bool last = false;
    const uint32_t info = exchange().release(applId, &last);
    if (info == kNoError && last && agent)
        agent->stop();
    return info;
}

// Passes straight to the exchange without agentMutex, so messages do not wait behind a start or
// stop.
uint32_t CAPI_PUT_MESSAGE(uint32_t applId, void *message)
{
    return exchange().put(applId, message);
}

uint32_t CAPI_GET_MESSAGE(uint32_t applId, void **message)
{
    return exchange().get(applId, message);
}

uint32_t CAPI_WAIT_FOR_SIGNAL(uint32_t applId)
{
    return exchange().waitForSignal(applId);
}

uint32_t CAPI_GET_MANUFACTURER(char *buffer64)
{
    if (!buffer64)
        return kMessageOsResourceError;
    // Zero-filling first and copying at most one byte less than the size leaves the name
    // NUL-terminated even if it is too long.
    std::memset(buffer64, 0, kManufacturerSize);
    std::strncpy(buffer64, kSipLineManufacturer, kManufacturerSize - 1);
    return kNoError;
}

uint32_t CAPI_GET_VERSION(uint32_t *capiMajor, uint32_t *capiMinor, uint32_t *manufacturerMajor,
                          uint32_t *manufacturerMinor)
{
    if (!capiMajor || !capiMinor || !manufacturerMajor || !manufacturerMinor)
        return kMessageOsResourceError;
    *capiMajor = 2;
    *capiMinor = 0;
    *manufacturerMajor = 1;
    *manufacturerMinor = 0;
    return kNoError;
}

uint32_t CAPI_GET_SERIAL_NUMBER(char *buffer8)
{
    if (!buffer8)
        return kMessageOsResourceError;
    std::memset(buffer8, 0, kSerialNumberSize);
    // Eight bytes: the seven characters and their terminating NUL.
    std::memcpy(buffer8, "SIP0001", 8);
    return kNoError;
}

uint32_t CAPI_GET_PROFILE(void *buffer64, uint32_t controller)
{
    return exchange().profile(buffer64, controller);
}

uint32_t CAPI_INSTALLED(void)
{
    return kNoError;
}

uint32_t CAPI_SIGNAL_FD(uint32_t applId, int32_t *fd)
{
    return exchange().signalFd(applId, fd);
}

}  // extern "C"
