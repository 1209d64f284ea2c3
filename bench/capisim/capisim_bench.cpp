// Put/get round trips through the staged libcapisim.so, loaded the way the
// CAPI layer loads a driver. Run: build/bench/bench_capisim
#include "capi/wire/CapiMessage.h"
#include "capi/wire/CapiAbi.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <thread>

using namespace capi20abi;

namespace {

struct Driver {
    Driver()
    {
        // The control socket opens with the first registration; keep it private.
        std::string socket = "/tmp/capisim-bench-" + std::to_string(::getpid()) + ".sock";
        // A per-process socket path, set before the library is loaded, so parallel runs do not
        // share a control socket.
        setenv("VELMORA_CAPISIM_SOCKET", socket.c_str(), 1);
        // RTLD_NOW resolves all symbols at load, so a library lacking one fails here rather than
        // during a benchmark.
        handle = dlopen(VELMORA_APP_DIR "/libcapisim.so", RTLD_NOW);
        if (!handle) {
            std::fprintf(stderr, "%s\n", dlerror());
            std::exit(1);
        }
        Register = reinterpret_cast<CapiRegisterFn>(dlsym(handle, "CAPI_REGISTER"));
        Release = reinterpret_cast<CapiReleaseFn>(dlsym(handle, "CAPI_RELEASE"));
        Put = reinterpret_cast<CapiPutMessageFn>(dlsym(handle, "CAPI_PUT_MESSAGE"));
        Get = reinterpret_cast<CapiGetMessageFn>(dlsym(handle, "CAPI_GET_MESSAGE"));
        Wait = reinterpret_cast<CapiWaitForSignalFn>(dlsym(handle, "CAPI_WAIT_FOR_SIGNAL"));
    }
    void *handle;
    CapiRegisterFn Register;
    CapiReleaseFn Release;
    CapiPutMessageFn Put;
    CapiGetMessageFn Get;
    CapiWaitForSignalFn Wait;
};

// Function-local static: the library is loaded on first use and shared by both benchmarks.
Driver &driver()
{
    static Driver d;
    return d;
}

size_t listenRequest(uint32_t applId, uint8_t *buf)
{
    capi::CapiMessage m;
    m.Clear();
    m.ApplID = uint16_t(applId);
    m.Command = capi::cmdLISTEN;
    m.Subcommand = capi::subREQ;
    m.MessageNumber = 1;
    m.Address = 1;
    m.CIPmask = 1;
    // Encoded once; the same bytes are put on every iteration.
    return capi::EncodeMessage(m, buf, capi::kMessageBufferSize);
}

// LISTEN_REQ put, LISTEN_CONF fetched, in one thread.
void BM_ListenRoundTrip(benchmark::State &state)
{
    Driver &d = driver();
    uint32_t id = 0;
    // CAPI_REGISTER takes message buffer size, logical connections, B-data blocks and B-data block
    // length, and returns the application id through id.
    d.Register(9216, 8, 7, 2048, &id);
    uint8_t buf[capi::kMessageBufferSize];
    listenRequest(id, buf);
    for (auto _ : state) {
        d.Put(id, buf);
        void *conf = nullptr;
        // A nonzero return means no confirmation was waiting right after the put.
        if (d.Get(id, &conf) != 0)
            state.SkipWithError("no LISTEN_CONF");
        benchmark::DoNotOptimize(conf);
    }
    d.Release(id);
}
BENCHMARK(BM_ListenRoundTrip)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// The layer's shape: a message thread blocked in CAPI_WAIT_FOR_SIGNAL wakes
// for the confirmation and fetches it; the putting thread waits for that.
void BM_ListenRoundTripAcrossThreads(benchmark::State &state)
{
    Driver &d = driver();
    uint32_t id = 0;
    d.Register(9216, 8, 7, 2048, &id);
    uint8_t buf[capi::kMessageBufferSize];
    listenRequest(id, buf);
    // Confirmations fetched by the reader; the release increment pairs with the putter's acquire
    // load.
    std::atomic<uint64_t> fetched{0};
    std::thread reader([&] {
        // The reader wakes on each signal and fetches until Get fails, so one wakeup may drain
        // several messages.
        while (d.Wait(id) == 0) {
            void *conf = nullptr;
            while (d.Get(id, &conf) == 0)
                fetched.fetch_add(1, std::memory_order_release);
        }
    });
    uint64_t sent = 0;
    for (auto _ : state) {
        d.Put(id, buf);
        ++sent;
        // Busy-waits until this put's confirmation is fetched, so each iteration is one full
        // cross-thread round trip.
        while (fetched.load(std::memory_order_acquire) < sent) {
        }
    }
    // The reader leaves its loop only when Wait returns nonzero, so Release comes before join.
    d.Release(id);
    reader.join();
}
BENCHMARK(BM_ListenRoundTripAcrossThreads)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
