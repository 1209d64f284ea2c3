// capiwatch: a terminal that listens for calls through any CAPI driver
// (the simulated exchange, or the bridge to real hardware), lets each call
// ring on and prints every message it sees. Useful to try the exchange and
// isdnsim from a shell, and to check a real controller without the monitor.
//
//   capiwatch [driver library]     default: the registry's CAPI-Path
#include "capi/CapiBinding.h"
#include "capi/CapiDriver.h"
#include "capi/wire/ByteOrder.h"
#include "capi/wire/CapiNumbers.h"
#include "capi/wire/InfoText.h"
#include "platform/Registry.h"

#include <atomic>
#include <csignal>
#include <thread>
#include <cstdio>
#include <unistd.h>

using namespace capi;

namespace {

std::atomic<bool> stopRequested{false};
int wakePipe[2] = {-1, -1};

void onSignal(int)
{
    stopRequested = true;
    const char b = 1;
    [[maybe_unused]] auto n = write(wakePipe[1], &b, 1);
}

QString driverPath(int argc, char **argv)
{
    if (argc > 1)
        return QString::fromLocal8Bit(argv[1]);
    platform::RegistryKey key;
    if (key.open(platform::RootKey::CurrentUser, QStringLiteral("Software\\Capora\\Path"), false)) {
        const QString p = key.readString(QStringLiteral("CAPI-Path"));
        if (!p.isEmpty())
            return p;
    }
    return DefaultCapiPath();
}

void printIncoming(const CapiMessage &m)
{
    CallingPartyInfo calling;
    calling.decodeCallingNumber(m.CallingPartyNumber);
    CalledPartyInfo called;
    called.decodeCalledNumber(m.CalledPartyNumber);
    CipValue cip{};
    const bool known = CipFromCapiValue(m.CIPValue, cip);
    std::printf("  call from %s to %s, service %s\n",
                calling.Number.empty() ? "(no number)" : calling.Number.c_str(), called.Number.c_str(),
                known ? CipValueName(cip) : "unknown");
}

} // namespace

int main(int argc, char **argv)
{
    const QString path = driverPath(argc, argv);
    CapiDriver &driver = CapiDriver::Instance();
    if (!driver.loadLibrary(path)) {
        std::fprintf(stderr, "capiwatch: cannot load a CAPI driver from %s\n", qPrintable(path));
        return 2;
    }
    CapiBinding api;
    if (!api.Installed()) {
        std::fprintf(stderr, "capiwatch: the driver %s reports no CAPI installed\n", qPrintable(path));
        return 2;
    }
    if (const uint32_t info = api.Register(1024 + 1024 * 2, 2, 2048)) {
        std::fprintf(stderr, "capiwatch: register failed: 0x%04X %s\n", info, InfoText(uint16_t(info)));
        return 2;
    }
    uint8_t profile[64] = {};
    api.Profile(0, profile);
    const int controllers = capi::readWord(profile);
    std::printf("capiwatch: %s, %s, %d controller(s); waiting for calls (Ctrl+C ends)\n", qPrintable(path),
                qPrintable(api.Manufacturer()), controllers);
    for (int c = 1; c <= controllers; ++c)
        api.ListenReq(driver.MessageNumbers.Next(), uint32_t(c), 0x3FF, 0x1FFF03FF);

    // Ctrl+C releases the application from a second thread, which ends the wait.
    if (pipe(wakePipe) != 0)
        return 2;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::thread releaser([&] {
        char b;
        [[maybe_unused]] auto n = read(wakePipe[0], &b, 1);
        api.Release();
    });

    while (!stopRequested && api.WaitForSignal() == 0) {
        while (api.Receive() == 0) {
            const CapiMessage &m = api.Msg;
            std::printf("%s addr 0x%08X", MessageName(m.Command, m.Subcommand), m.Address);
            if (m.Subcommand == subCONF)
                std::printf(" info 0x%04X", m.Info);
            if (m.Command == cmdDISCONNECT && m.Subcommand == subIND)
                std::printf(" reason 0x%04X %s", m.Reason, InfoText(m.Reason));
            std::printf("\n");
            if (m.Subcommand != subIND)
                continue;
            if (m.Command == cmdCONNECT) {
                printIncoming(m);
                // Alert and give no answer: the call rings on for the other terminals.
                api.alertReq(driver.MessageNumbers.Next(), m.Address, nullptr, nullptr);
            } else if (m.Command == cmdFACILITY) {
                api.facilityResp(m.MessageNumber, m.Address, m.FacilitySelector, nullptr);
            } else if (m.Command != cmdDATA_B3 && m.Command != cmdCONNECT_B3) {
                api.plainResp(m.Command, m.MessageNumber, m.Address);
            }
        }
        std::fflush(stdout);
    }
    if (!stopRequested)
        onSignal(0);
    releaser.join();
    std::printf("capiwatch: released\n");
    return 0;
}
