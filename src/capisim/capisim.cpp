// The CAPI entry points of the simulated exchange. The exchange object is
// created on first use and deliberately never destroyed: an application
// thread may still sit in CAPI_WAIT_FOR_SIGNAL while the process exits. The
// control socket opens with the first successful CAPI_REGISTER and closes
// when the library is unloaded.
#define CAPI20ABI_DRIVER
#include "capi/wire/CapiAbi.h"

#include "ControlSocket.h"
#include "Exchange.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace {

std::atomic<capisim::Exchange *> created{nullptr};

capisim::Exchange &exchange()
{
    static capisim::Exchange *instance = [] {
        auto *e = new capisim::Exchange;
        created = e;
        return e;
    }();
    return *instance;
}

// A plain pointer: only the unload hook below ends the server, never a
// static destructor racing with it.
std::mutex serverMutex;
capisim::ControlServer *server = nullptr;

void startControlSocket()
{
    std::lock_guard lock(serverMutex);
    if (server)
        return;
    auto *s = new capisim::ControlServer(
        [](std::string_view line) { return exchange().control(line); });
    std::string error;
    if (!s->start(capisim::controlSocketPath(), error)) {
        std::fprintf(stderr, "capisim: %s\n", error.c_str());
        delete s;
        return;
    }
    server = s;
}

__attribute__((destructor)) void stopControlSocket()
{
    {
        std::lock_guard lock(serverMutex);
        delete server;
        server = nullptr;
    }
    capisim::Exchange *e = created.load();
    if (!e)
        return;
    // In strict mode a protocol violation fails the host process, so a test
    // that let one pass does not pass itself.
    if (const uint64_t violations = e->shutdown()) {
        std::fprintf(stderr, "capisim: %llu protocol violation(s) in strict mode\n",
                     static_cast<unsigned long long>(violations));
        std::fflush(stderr);
        _exit(3);
    }
}

}  // namespace

extern "C" {

uint32_t CAPI_REGISTER(uint32_t messageBufferSize, uint32_t maxLogicalConnections,
                       uint32_t maxB3Blocks, uint32_t maxB3BlockLength, uint32_t *applId)
{
    uint32_t info = exchange().registerApp(messageBufferSize, maxLogicalConnections, maxB3Blocks,
                                           maxB3BlockLength, applId);
    if (info == 0 && exchange().takeFirstRegistration())
        startControlSocket();
    return info;
}

uint32_t CAPI_RELEASE(uint32_t applId)
{
    return exchange().release(applId);
}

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

uint32_t CAPI_SIGNAL_FD(uint32_t applId, int32_t *fd)
{
    return exchange().signalFd(applId, fd);
}

uint32_t CAPI_GET_MANUFACTURER(char *buffer64)
{
    return exchange().manufacturer(buffer64);
}

uint32_t CAPI_GET_VERSION(uint32_t *capiMajor, uint32_t *capiMinor, uint32_t *manufacturerMajor,
                          uint32_t *manufacturerMinor)
{
    return exchange().version(capiMajor, capiMinor, manufacturerMajor, manufacturerMinor);
}

uint32_t CAPI_GET_SERIAL_NUMBER(char *buffer8)
{
    return exchange().serialNumber(buffer8);
}

uint32_t CAPI_GET_PROFILE(void *buffer64, uint32_t controller)
{
    return exchange().profile(buffer64, controller);
}

uint32_t CAPI_INSTALLED(void)
{
    return exchange().installed();
}

}  // extern "C"
