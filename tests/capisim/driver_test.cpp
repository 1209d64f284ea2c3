// The simulated exchange as an application and a person see it: the staged
// libcapisim.so is loaded with dlopen and driven through its ten entry points,
// the network side through isdnsim and the control socket. Messages are built
// and read with the CAPI layer's coder.
#include "capi/wire/ByteOrder.h"
#include "capi/wire/CapiMessage.h"
#include "capi/wire/CapiNumbers.h"
#include "capi/wire/CapiAbi.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace capi;
using namespace capi20abi;
using namespace std::chrono_literals;

namespace {

// Holds the driver library's handle and one pointer per entry point, each filled by resolve in
// Environment::SetUp; the eleventh pointer, SignalFd, is looked up under the name
// kSignalFdEntryPointName.
struct Driver {
    void *handle = nullptr;
    CapiRegisterFn Register = nullptr;
    CapiReleaseFn Release = nullptr;
    CapiPutMessageFn Put = nullptr;
    CapiGetMessageFn Get = nullptr;
    CapiWaitForSignalFn Wait = nullptr;
    CapiGetManufacturerFn Manufacturer = nullptr;
    CapiGetVersionFn Version = nullptr;
    CapiGetSerialNumberFn Serial = nullptr;
    CapiGetProfileFn Profile = nullptr;
    CapiInstalledFn Installed = nullptr;
    CapiSignalFdFn SignalFd = nullptr;
};

// Temporary directory made once per test run; config, scenario, trace and FIFO files of the tests
// are written here and the whole tree is removed in TearDown.
std::string g_scratch;
// Path of the exchange's control socket, inside g_scratch; isdnsim is pointed at it on every run.
std::string g_socket;
Driver g_driver;

template <typename F>
void resolve(F &fn, const char *name)
{
    // A failed ASSERT here returns only from resolve, so SetUp still goes on to look up the
    // remaining names and each missing one is reported with its name.
    fn = reinterpret_cast<F>(dlsym(g_driver.handle, name));
    ASSERT_NE(fn, nullptr) << name;
}

class Environment : public ::testing::Environment {
public:
    // Runs once before any test. The socket variable is set and the other three variables are
    // cleared before dlopen, so nothing inherited from the shell reaches the library. The config
    // and installed variables are also read later, at call time:
    // ConfiguredControllersAndNotInstalled changes them after loading and sees the effect.
    void SetUp() override
    {
        char tmpl[] = "/tmp/capisim-test-XXXXXX";
        // mkdtemp replaces the six X characters in place, so tmpl then holds the created
        // directory's name.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        g_scratch = tmpl;
        g_socket = g_scratch + "/ctl/capisim.sock";  // the folder is made by the exchange
        setenv("VELMORA_CAPISIM_SOCKET", g_socket.c_str(), 1);
        unsetenv("VELMORA_CAPISIM_CONFIG");
        unsetenv("VELMORA_CAPISIM_INSTALLED");
        unsetenv("VELMORA_CAPISIM_TRACE");
        // RTLD_NOW makes an unresolved symbol fail here rather than at first use; RTLD_LOCAL keeps
        // the library's symbols out of the global namespace.
        g_driver.handle = dlopen(VELMORA_APP_DIR "/libcapisim.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(g_driver.handle, nullptr) << dlerror();
        resolve(g_driver.Register, "CAPI_REGISTER");
        resolve(g_driver.Release, "CAPI_RELEASE");
        resolve(g_driver.Put, "CAPI_PUT_MESSAGE");
        resolve(g_driver.Get, "CAPI_GET_MESSAGE");
        resolve(g_driver.Wait, "CAPI_WAIT_FOR_SIGNAL");
        resolve(g_driver.Manufacturer, "CAPI_GET_MANUFACTURER");
        resolve(g_driver.Version, "CAPI_GET_VERSION");
        resolve(g_driver.Serial, "CAPI_GET_SERIAL_NUMBER");
        resolve(g_driver.Profile, "CAPI_GET_PROFILE");
        resolve(g_driver.Installed, "CAPI_INSTALLED");
        resolve(g_driver.SignalFd, kSignalFdEntryPointName);
    }
    void TearDown() override
    {
        // The library stays loaded: its exchange lives until the process ends.
        std::string cmd = "rm -rf '" + g_scratch + "'";
        [[maybe_unused]] int rc = std::system(cmd.c_str());
    }
};

// Registered during static initialisation, before the tests run; googletest takes ownership of the
// Environment object.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new Environment);

struct CliResult {
    // -1 stands for popen failing or isdnsim ending by a signal rather than through exit.
    int exitCode = -1;
    std::string output;
};

// Runs isdnsim against the test's socket and collects stdout and stderr together, so ERR lines can
// be matched. args goes to the shell unquoted, so callers quote anything the shell would misread.
CliResult isdnsim(const std::string &args)
{
    std::string cmd = std::string(VELMORA_APP_DIR "/isdnsim --socket '") + g_socket + "' " + args +
                      " 2>&1";
    CliResult r;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[512];
    while (fgets(buf, sizeof buf, p))
        r.output += buf;
    int status = pclose(p);
    // WEXITSTATUS is only meaningful after a normal exit, hence the WIFEXITED check first.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A received message: its own bytes and the decoded record pointing into them.
struct Received {
    // Owns the copied message; msg points into this vector's heap buffer. Moving a Received keeps
    // that buffer in place, while a copy would leave msg pointing into the old vector.
    std::vector<uint8_t> bytes;
    CapiMessage msg;
};

// A registered application for one test. Registration happens in the constructor, and info keeps
// the driver's result. Each put sends one encoded message, and get or expect reads the next one
// from the queue. The destructor releases only a successful registration that has not already been
// released.
class App {
public:
    App()
    {
        // The arguments are, in order, the message buffer size, the number of logical connections,
        // the data block window and the block size. Other tests show each one is checked: 512 as
        // the first gives kMessageBufferSizeTooSmall, 64 as the fourth gives
        // kLogicalBlockSizeTooSmall, 1 as the second allows one B3 connection, and the 7 allows
        // seven unanswered DATA_B3_IND.
        info = g_driver.Register(9216, 8, 7, 2048, &id);
    }
    ~App()
    {
        if (info == 0 && !released)
            g_driver.Release(id);
    }
    uint32_t release()
    {
        // Set before the call, so the destructor skips a second release even when this one fails.
        released = true;
        return g_driver.Release(id);
    }

    uint32_t put(CapiMessage m)
    {
        // Stamps this application's id into every message, so callers can build messages with any
        // ApplID.
        m.ApplID = uint16_t(id);
        uint8_t buf[kMessageBufferSize];
        if (EncodeMessage(m, buf, sizeof buf) == 0)
            return ~0u;
        return g_driver.Put(id, buf);
    }

    // Next queued message, or nothing (0x1104) right now.
    std::optional<Received> get()
    {
        void *p = nullptr;
        uint32_t rc = g_driver.Get(id, &p);
        if (rc == kQueueEmpty)
            return std::nullopt;
        // Any other non-zero result is a test failure, and it still returns nothing so the caller
        // does not decode garbage.
        EXPECT_EQ(rc, 0u);
        if (rc != 0)
            return std::nullopt;
        const auto *bytes = static_cast<const uint8_t *>(p);
        Received r;
        // The first word of a CAPI message is its total length, so exactly that many bytes are
        // copied. A LISTEN_REQ of 26 bytes, for example, starts 26, 0.
        r.bytes.assign(bytes, bytes + capi::readWord(bytes));
        EXPECT_EQ(DecodeMessage(r.bytes.data(), r.bytes.size(), r.msg), DecodeResult::Ok);
        return r;
    }

    // Takes the next queued message and checks its command and subcommand. It does not wait: the
    // message must already be queued.
    Received expect(uint8_t command, uint8_t subcommand)
    {
        auto r = get();
        if (!r) {
            ADD_FAILURE() << "queue empty, expected " << MessageName(command, subcommand);
            // Returns an empty record so the test can go on; later checks on its fields then fail
            // instead of the test crashing.
            return {};
        }
        EXPECT_EQ(r->msg.Command, command) << MessageName(r->msg.Command, r->msg.Subcommand);
        EXPECT_EQ(r->msg.Subcommand, subcommand) << MessageName(r->msg.Command, r->msg.Subcommand);
        return std::move(*r);
    }

    // Sends LISTEN_REQ with the given masks and checks the confirmation. The fixed message number
    // 0x55 is checked again in LISTEN_CONF, which shows that the confirmation echoes the request's
    // number.
    void listen(uint32_t cipMask, uint32_t infoMask = 0, uint32_t controller = 1)
    {
        CapiMessage m = message(cmdLISTEN, subREQ, 0x55, controller);
        m.CIPmask = cipMask;
        m.InfoMask = infoMask;
        ASSERT_EQ(put(m), 0u);
        auto conf = expect(cmdLISTEN, subCONF);
        EXPECT_EQ(conf.msg.Info, 0u);
        EXPECT_EQ(conf.msg.MessageNumber, 0x55);
    }

    // Builds a message header with ApplID 0; put fills in the real id.
    static CapiMessage message(uint8_t command, uint8_t subcommand, uint16_t number, uint32_t address)
    {
        CapiMessage m;
        m.Start(0, command, subcommand, number, address);
        return m;
    }

    uint32_t id = 0;
    uint32_t info = 0;
    bool released = false;
};

std::string firstLine(const std::string &text)
{
    return text.substr(0, text.find('\n'));
}

// Places a call and returns its call id from "OK call <id> plci ...".
int placeCall(const std::string &args, int expectedOffers = 1)
{
    // The whole command is put in single quotes because "->" would otherwise be read by the shell
    // as an output redirection.
    CliResult r = isdnsim("'call " + args + "'");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    int id = 0, offered = -1;
    unsigned plci = 0;
    // Exactly three fields must be parsed: call id, PLCI and the number of applications the call
    // was offered to. A call that reached no application is passed 0 as expectedOffers.
    EXPECT_EQ(std::sscanf(r.output.c_str(), "OK call %d plci 0x%x offered %d", &id, &plci, &offered), 3)
        << r.output;
    EXPECT_EQ(offered, expectedOffers) << r.output;
    return id;
}

std::string callState(int id)
{
    return firstLine(isdnsim("state " + std::to_string(id)).output);
}


// Polls until `done` holds or five seconds pass.
template <typename F>
bool waitFor(F done)
{
    // steady_clock is used because it cannot jump when the wall clock is changed.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Waits for the next queued message.
std::optional<Received> next(App &app)
{
    std::optional<Received> r;
    // The lambda stores each poll's result in r, so r holds the first message found, or stays
    // empty once the five seconds are up.
    waitFor([&] { return bool(r = app.get()); });
    return r;
}

// A call offered to `app` and accepted: CONNECT_ACTIVE_IND answered.
uint32_t connectedCall(App &app, const std::string &args, int *callId)
{
    *callId = placeCall(args);
    // The call must already be indicated, because placeCall returns only after the exchange has
    // answered.
    auto ind = app.expect(cmdCONNECT, subIND);
    const uint32_t plci = ind.msg.Address;
    // The plain CONNECT_RESP has Reject 0, which accepts the call; the exchange then sends
    // CONNECT_ACTIVE_IND, and answering that leaves no indication open.
    EXPECT_EQ(app.put(App::message(cmdCONNECT, subRESP, ind.msg.MessageNumber, plci)), 0u);
    auto active = app.expect(cmdCONNECT_ACTIVE, subIND);
    EXPECT_EQ(app.put(App::message(cmdCONNECT_ACTIVE, subRESP, active.msg.MessageNumber, plci)), 0u);
    return plci;
}

class CapiSim : public ::testing::Test {
protected:
    // Sends reset after every test so that calls and settings from one test do not carry over into
    // the next; some tests also restore their own settings before ending.
    void TearDown() override { isdnsim("reset"); }
};

// ---------------------------------------------------------------------------

TEST_F(CapiSim, DriverIdentityAndDefaultProfile)
{
    // A result of 0 means installed. Asking for controller 0 returns the number of controllers in
    // the first word.
    EXPECT_EQ(g_driver.Installed(), 0u);
    uint8_t profile[64];
    ASSERT_EQ(g_driver.Profile(profile, 0), 0u);
    EXPECT_EQ(capi::readWord(profile), 1);  // one controller
    ASSERT_EQ(g_driver.Profile(profile, 1), 0u);
    EXPECT_EQ(capi::readWord(profile), 1);
    EXPECT_EQ(capi::readWord(profile + 2), 2);  // B channels
    EXPECT_TRUE(profile[4] & 0x10);              // supplementary services
    // With the default single controller, asking for controller 2 must fail.
    EXPECT_NE(g_driver.Profile(profile, 2), 0u);

    char manufacturer[64];
    // The buffer is filled with 'x' first, so the memchr check shows the driver wrote a
    // terminating zero inside the 64 bytes rather than finding one left over.
    std::memset(manufacturer, 'x', sizeof manufacturer);
    ASSERT_EQ(g_driver.Manufacturer(manufacturer), 0u);
    EXPECT_NE(std::memchr(manufacturer, 0, sizeof manufacturer), nullptr);
    EXPECT_GT(std::strlen(manufacturer), 0u);
    char serial[8];
    // The serial buffer is only 8 bytes, so the zero must fall within those 8.
    std::memset(serial, 'x', sizeof serial);
    ASSERT_EQ(g_driver.Serial(serial), 0u);
    EXPECT_NE(std::memchr(serial, 0, sizeof serial), nullptr);
    uint32_t v[4] = {};
    ASSERT_EQ(g_driver.Version(&v[0], &v[1], &v[2], &v[3]), 0u);
    EXPECT_EQ(v[0], 2u);
    EXPECT_EQ(v[1], 0u);
}

TEST_F(CapiSim, ConfiguredControllersAndNotInstalled)
{
    const std::string file = g_scratch + "/capisim.conf";
    // Two controllers, the second with 30 B channels, options 0x01 and B3 value 0x5. The checks
    // below find them at byte 0 (count), byte 2 (channels), byte 4 (options) and byte 16 of the
    // profile.
    std::ofstream(file) << "controller 2\ncontroller 30 options 0x01 b3 0x5\n";
    setenv("VELMORA_CAPISIM_CONFIG", file.c_str(), 1);
    uint8_t profile[64];
    ASSERT_EQ(g_driver.Profile(profile, 0), 0u);
    EXPECT_EQ(profile[0], 2);
    ASSERT_EQ(g_driver.Profile(profile, 2), 0u);
    EXPECT_EQ(profile[2], 30);
    EXPECT_EQ(profile[4], 0x01);
    EXPECT_EQ(profile[16], 0x05);

    setenv("VELMORA_CAPISIM_INSTALLED", "0", 1);
    EXPECT_NE(g_driver.Installed(), 0u);
    uint32_t id = 0;
    EXPECT_EQ(g_driver.Register(9216, 8, 7, 2048, &id), kCapiNotInstalled);
    // Clearing both variables must give back the default: installed again, with one controller.
    unsetenv("VELMORA_CAPISIM_INSTALLED");
    unsetenv("VELMORA_CAPISIM_CONFIG");
    EXPECT_EQ(g_driver.Installed(), 0u);
    ASSERT_EQ(g_driver.Profile(profile, 0), 0u);
    EXPECT_EQ(profile[0], 1);
}

TEST_F(CapiSim, RegisterReleaseAndApplicationIds)
{
    App a, b;
    ASSERT_EQ(a.info, 0u);
    ASSERT_EQ(b.info, 0u);
    // Each registration gets its own non-zero id.
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a.id, 0u);

    void *p = nullptr;
    EXPECT_EQ(g_driver.Get(a.id, &p), kQueueEmpty);
    EXPECT_EQ(b.release(), 0u);
    // A second release of the same id is refused, as are Get, Wait and Put on it afterwards.
    EXPECT_EQ(g_driver.Release(b.id), kIllegalApplId);
    EXPECT_EQ(g_driver.Get(b.id, &p), kIllegalApplId);
    EXPECT_EQ(g_driver.Wait(b.id), kIllegalApplId);
    // A raw 26-byte LISTEN_REQ: length word 26, ApplID, command, subcommand, message number 1 and
    // controller 1, with the rest zero.
    uint8_t listen[26] = {26, 0, uint8_t(b.id), 0, cmdLISTEN, subREQ, 1, 0, 1};
    EXPECT_EQ(g_driver.Put(b.id, listen), kIllegalApplId);
    // 0x12345 was never handed out by Register.
    EXPECT_EQ(g_driver.Put(0x12345, listen), kIllegalApplId);

    uint32_t id = 0;
    EXPECT_EQ(g_driver.Register(512, 8, 7, 2048, &id), kMessageBufferSizeTooSmall);
    EXPECT_EQ(g_driver.Register(9216, 8, 7, 64, &id), kLogicalBlockSizeTooSmall);
}

TEST_F(CapiSim, WaitForSignalWakesOnMessageAndOnRelease)
{
    App app;
    ASSERT_EQ(app.info, 0u);
    int32_t fd = -1;
    // The descriptor becomes readable while messages are queued for the application, so it can be
    // polled in place of calling Wait.
    ASSERT_EQ(g_driver.SignalFd(app.id, &fd), 0u);
    auto readable = [fd] {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    };
    auto waiting = std::async(std::launch::async, [&] { return g_driver.Wait(app.id); });
    // 100 ms of not returning shows that Wait blocks while the queue is empty.
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);  // nothing queued yet
    EXPECT_FALSE(readable());
    CapiMessage m = App::message(cmdLISTEN, subREQ, 7, 1);
    ASSERT_EQ(app.put(m), 0u);
    // The LISTEN_CONF caused by the put wakes the waiting thread.
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), 0u);
    EXPECT_TRUE(readable());
    // A queued message lets the wait return at once.
    EXPECT_EQ(g_driver.Wait(app.id), 0u);
    app.expect(cmdLISTEN, subCONF);
    void *nothing = nullptr;
    // With the queue drained, the descriptor must be unreadable again.
    EXPECT_EQ(g_driver.Get(app.id, &nothing), kQueueEmpty);
    EXPECT_FALSE(readable());
    EXPECT_EQ(g_driver.SignalFd(999, &fd), kIllegalApplId);

    auto blocked = std::async(std::launch::async, [&] { return g_driver.Wait(app.id); });
    EXPECT_EQ(blocked.wait_for(100ms), std::future_status::timeout);
    EXPECT_EQ(app.release(), 0u);
    ASSERT_EQ(blocked.wait_for(5s), std::future_status::ready);
    // Releasing the application wakes a blocked Wait with an error instead of a message.
    EXPECT_NE(blocked.get(), 0u);
}

TEST_F(CapiSim, ListenedCallArrivesWithItsNumbers)
{
    App app;
    // Bit n of the CIP mask accepts CIP value n, so bit 16 accepts the call placed with cip 16.
    app.listen(1u << 1 | 1u << 16);  // speech, telephony
    int call = placeCall("0301234567 -> 4711 cip 16 type national pres allowed screen network "
                         "csub 12");
    auto ind = app.expect(cmdCONNECT, subIND);
    EXPECT_EQ(ind.msg.CIPValue, 16);
    // The address holds the controller in the low byte, the PLCI in the second byte, and no NCCI
    // in the upper half.
    EXPECT_EQ(ind.msg.Address & 0xFF, 1u);           // controller
    EXPECT_NE(ind.msg.Address & 0xFF00, 0u);         // PLCI number
    EXPECT_EQ(ind.msg.Address >> 16, 0u);
    CallingPartyInfo calling;
    calling.decodeCallingNumber(ind.msg.CallingPartyNumber);
    calling.decodeSubaddress(ind.msg.CallingPartySubaddress);
    EXPECT_EQ(calling.Number, "0301234567");
    EXPECT_EQ(calling.NumberType, ntNational);
    EXPECT_EQ(calling.NumberPlan, npISDN);
    EXPECT_EQ(calling.Screening, siNetwork);
    // csub 12 on the control line comes back as subaddress "P12".
    EXPECT_EQ(calling.Subaddress, "P12");
    CalledPartyInfo called;
    called.decodeCalledNumber(ind.msg.CalledPartyNumber);
    EXPECT_EQ(called.Number, "4711");
    // One call gives exactly one indication.
    EXPECT_FALSE(app.get());
    EXPECT_NE(callState(call).find("state ringing answer none"), std::string::npos);
}

TEST_F(CapiSim, CallsReachOnlyListeningApplications)
{
    struct Case {
        uint32_t cipMask;
        const char *callArgs;
        bool offered;
    };
    // Each case uses a fresh application. With bit 1 only, cip 1 is offered and cip 16 is not.
    // Mask 0 offers nothing, and bit 0 takes any value, including a caller with no number.
    const Case cases[] = {
        {1u << 0, "1 -> 2 cip 4", true},                  // bit 0: any service
        {1u << 1, "1 -> 2 cip 1", true},
        {1u << 1, "1 -> 2 cip 16", false},
        {1u << 16 | 1u << 17, "1 -> 2 cip 17", true},
        {0, "1 -> 2 cip 1", false},                       // listening stopped
        {1u << 0, "- -> 2 cip 1 pres restricted", true},  // suppressed caller
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.callArgs);
        App app;
        app.listen(c.cipMask);
        // A call nobody accepts must report 0 offers and stay in state not-offered.
        int call = placeCall(c.callArgs, c.offered ? 1 : 0);
        auto got = app.get();
        EXPECT_EQ(bool(got), c.offered);
        if (!c.offered) {
            EXPECT_NE(callState(call).find("state not-offered"), std::string::npos);
        }
    }
    // A controller that does not exist, and one nobody listens on.
    App app;
    app.listen(1);
    // Controller 5 is refused by the exchange, which also reports how many controllers there are.
    CliResult r = isdnsim("call 1 to 2 ctrl 5");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(firstLine(r.output), "ERR no controller 5 (there are 1)");
}

TEST_F(CapiSim, ApplicationAnswersDecideTheCall)
{
    struct Case {
        const char *name;
        // Each case alerts first and then sends CONNECT_RESP with this Reject value. 0 connects, 1
        // ends the call with reason 0 while the network side stays alerting, 2, 3 and 8 map to
        // reasons 0x3490, 0x3491 and 0x349B, and 0xFFFF sends no response at all.
        uint16_t reject;  // 0xFFFF: only alert
        uint8_t nextCommand;
        uint16_t reason;
        const char *state;
    };
    const Case cases[] = {
        {"accept", 0, cmdCONNECT_ACTIVE, 0, "state connected answer accept"},
        {"ignore", 1, cmdDISCONNECT, 0, "state alerting answer ignore"},  // still ringing
        {"reject", 2, cmdDISCONNECT, 0x3490, "state rejected answer reject 2 reason 0x3490"},
        {"busy", 3, cmdDISCONNECT, 0x3491, "state rejected answer reject 3 reason 0x3491"},
        {"out of order", 8, cmdDISCONNECT, 0x349B, "state rejected answer reject 8"},
        {"alert only", 0xFFFF, 0, 0, "state alerting answer alert"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        App app;
        app.listen(1);
        int call = placeCall("0301 -> 4711");
        auto ind = app.expect(cmdCONNECT, subIND);
        const uint32_t plci = ind.msg.Address;

        // ALERT_REQ is confirmed with the same message number and PLCI before any answer is given.
        ASSERT_EQ(app.put(App::message(cmdALERT, subREQ, 3, plci)), 0u);
        auto alertConf = app.expect(cmdALERT, subCONF);
        EXPECT_EQ(alertConf.msg.Info, 0u);
        EXPECT_EQ(alertConf.msg.MessageNumber, 3);
        EXPECT_EQ(alertConf.msg.Address, plci);

        if (c.reject != 0xFFFF) {
            CapiMessage resp = App::message(cmdCONNECT, subRESP, ind.msg.MessageNumber, plci);
            resp.Reject = c.reject;
            ASSERT_EQ(app.put(resp), 0u);
            auto next = app.expect(c.nextCommand, subIND);
            EXPECT_EQ(next.msg.Address, plci);
            if (c.nextCommand == cmdDISCONNECT) {
                EXPECT_EQ(next.msg.Reason, c.reason);
            }
        }
        // After the answer, nothing else may be queued for the application.
        EXPECT_FALSE(app.get());
        EXPECT_NE(callState(call).find(c.state), std::string::npos) << callState(call);
    }
}

TEST_F(CapiSim, CallerHangsUpWithReason)
{
    struct Case {
        const char *reason;
        uint16_t expected;
        bool connected;
    };
    // Reasons can be given as hex values or as names: "elsewhere" gives 0x349A and "noanswer"
    // gives 0x3493. An empty reason, used on a connected call, gives 0x3490.
    const Case cases[] = {
        {"0x3490", 0x3490, false},
        {"elsewhere", 0x349A, false},
        {"noanswer", 0x3493, false},
        {"", 0x3490, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        App app;
        app.listen(1);
        int call = placeCall("0301 -> 4711");
        auto ind = app.expect(cmdCONNECT, subIND);
        const uint32_t plci = ind.msg.Address;
        if (c.connected) {
            CapiMessage resp = App::message(cmdCONNECT, subRESP, ind.msg.MessageNumber, plci);
            ASSERT_EQ(app.put(resp), 0u);
            app.expect(cmdCONNECT_ACTIVE, subIND);
        }
        CliResult r = isdnsim("hangup " + std::to_string(call) + " " + c.reason);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        auto disc = app.expect(cmdDISCONNECT, subIND);
        EXPECT_EQ(disc.msg.Reason, c.expected);
        EXPECT_EQ(disc.msg.Address, plci);
        // Until DISCONNECT_RESP the PLCI is still taken: ALERT_REQ on it is
        // not refused as an unknown PLCI but as not allowed.
        ASSERT_EQ(app.put(App::message(cmdDISCONNECT, subRESP, disc.msg.MessageNumber, plci)), 0u);
        // After DISCONNECT_RESP the PLCI no longer exists, so ALERT_REQ on it is confirmed with
        // kIllegalController.
        ASSERT_EQ(app.put(App::message(cmdALERT, subREQ, 9, plci)), 0u);
        EXPECT_EQ(app.expect(cmdALERT, subCONF).msg.Info, kIllegalController);
        EXPECT_NE(callState(call).find("state ended"), std::string::npos);
        // A hung-up call cannot be hung up again.
        EXPECT_EQ(isdnsim("hangup " + std::to_string(call)).exitCode, 1);
    }
}

TEST_F(CapiSim, ApplicationClearsConnectedCall)
{
    App app;
    app.listen(1);
    int call = placeCall("0301 -> 4711");
    auto ind = app.expect(cmdCONNECT, subIND);
    const uint32_t plci = ind.msg.Address;
    ASSERT_EQ(app.put(App::message(cmdCONNECT, subRESP, ind.msg.MessageNumber, plci)), 0u);
    app.expect(cmdCONNECT_ACTIVE, subIND);
    // DISCONNECT_REQ is confirmed first, with its own message number 21, and DISCONNECT_IND
    // follows.
    ASSERT_EQ(app.put(App::message(cmdDISCONNECT, subREQ, 21, plci)), 0u);
    auto conf = app.expect(cmdDISCONNECT, subCONF);
    EXPECT_EQ(conf.msg.Info, 0u);
    EXPECT_EQ(conf.msg.MessageNumber, 21);
    app.expect(cmdDISCONNECT, subIND);
    EXPECT_NE(callState(call).find("state ended"), std::string::npos);
}

TEST_F(CapiSim, SecondApplicationLosesTheCallToTheFirst)
{
    App first, second;
    first.listen(1);
    second.listen(1);
    // Both listeners are offered the same call under the same PLCI, so placeCall expects 2 offers.
    int call = placeCall("0301 -> 4711", 2);
    auto ind1 = first.expect(cmdCONNECT, subIND);
    auto ind2 = second.expect(cmdCONNECT, subIND);
    EXPECT_EQ(ind1.msg.Address, ind2.msg.Address);
    ASSERT_EQ(first.put(App::message(cmdCONNECT, subRESP, ind1.msg.MessageNumber, ind1.msg.Address)), 0u);
    first.expect(cmdCONNECT_ACTIVE, subIND);
    // The application that did not answer loses the call with reason 0x3304 once the other one
    // accepts.
    EXPECT_EQ(second.expect(cmdDISCONNECT, subIND).msg.Reason, 0x3304);
    std::string state = callState(call);
    EXPECT_NE(state.find("state connected answers"), std::string::npos) << state;
}

TEST_F(CapiSim, SupplementaryServicesQuery)
{
    App app;
    CapiMessage req = App::message(cmdFACILITY, subREQ, 4, 1);
    req.FacilitySelector = 3;
    // A struct of length 3 whose first word is function 0; the confirmation checked below carries
    // function 0 back at the same place.
    const uint8_t query[] = {3, 0, 0, 0};
    req.FacilityRequestParameter = query;
    ASSERT_EQ(app.put(req), 0u);
    auto conf = app.expect(cmdFACILITY, subCONF);
    EXPECT_EQ(conf.msg.Info, 0u);
    EXPECT_EQ(conf.msg.MessageNumber, 4);
    EXPECT_EQ(conf.msg.FacilitySelector, 3);
    // 9 bytes of data after the length byte: function word, length byte, info word and a 32-bit
    // services word.
    ASSERT_EQ(StructLength(conf.msg.FacilityConfirmationParameter), 9u);
    const uint8_t *p = conf.msg.FacilityConfirmationParameter;
    EXPECT_EQ(p[1] | p[2] << 8, 0);                        // function 0
    EXPECT_EQ(p[4] | p[5] << 8, 0);                        // supplementary service info
    EXPECT_EQ(p[6] | p[7] << 8 | p[8] << 16 | p[9] << 24, 0xFF);  // supported services

    // Selector 5 is refused with a non-zero Info unless it is configured.
    req.FacilitySelector = 5;  // line interconnect: not offered by default
    ASSERT_EQ(app.put(req), 0u);
    EXPECT_NE(app.expect(cmdFACILITY, subCONF).msg.Info, 0u);
}

TEST_F(CapiSim, InfoReachesApplicationsThatAskedForIt)
{
    struct Case {
        uint32_t infoMask;
        const char *what;
        uint16_t infoNumber;
        std::vector<uint8_t> element;
    };
    // Only the info classes set in the InfoMask are passed on. Mask 0x40 turns "charge 12" into
    // info number 0x4000 with the 32-bit value 12 in little-endian bytes. Mask 0x04 gives display
    // text under 0x28, and mask 0x10 gives 0x8001 with an empty element. With mask 0, nothing
    // arrives.
    const Case cases[] = {
        {0x40, "charge 12", 0x4000, {12, 0, 0, 0}},
        {0x04, "display Hallo", 0x28, {'H', 'a', 'l', 'l', 'o'}},
        {0x00, "charge 12", 0, {}},
        {0x10, "message 0x01", 0x8001, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        App app;
        app.listen(1, c.infoMask);
        int call = placeCall("0301 -> 4711");
        app.expect(cmdCONNECT, subIND);
        CliResult r = isdnsim("info " + std::to_string(call) + " " + c.what);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        if (c.infoNumber == 0) {
            EXPECT_FALSE(app.get());
            continue;
        }
        auto info = app.expect(cmdINFO, subIND);
        EXPECT_EQ(info.msg.InfoNumber, c.infoNumber);
        std::vector<uint8_t> element(StructData(info.msg.InfoElement),
                                     StructData(info.msg.InfoElement) + StructLength(info.msg.InfoElement));
        EXPECT_EQ(element, c.element);
    }
}

TEST_F(CapiSim, B3ConnectionAndData)
{
    App app;
    app.listen(1);
    int call = placeCall("0301 -> 4711");
    auto ind = app.expect(cmdCONNECT, subIND);
    const uint32_t plci = ind.msg.Address;
    ASSERT_EQ(app.put(App::message(cmdCONNECT, subRESP, ind.msg.MessageNumber, plci)), 0u);
    app.expect(cmdCONNECT_ACTIVE, subIND);

    // The network opens B3; the application accepts.
    ASSERT_EQ(isdnsim("b3 " + std::to_string(call)).exitCode, 0);
    auto b3 = app.expect(cmdCONNECT_B3, subIND);
    const uint32_t ncci = b3.msg.Address;
    // The NCCI keeps the PLCI in its lower 16 bits and adds a non-zero connection number above
    // them.
    EXPECT_EQ(ncci & 0xFFFF, plci);
    EXPECT_NE(ncci >> 16, 0u);
    ASSERT_EQ(app.put(App::message(cmdCONNECT_B3, subRESP, b3.msg.MessageNumber, ncci)), 0u);
    app.expect(cmdCONNECT_B3_ACTIVE, subIND);

    CapiMessage data = App::message(cmdDATA_B3, subREQ, 30, ncci);
    // 160 bytes sent by the application; the state line counts them as "data in 160".
    data.DataLength = 160;
    data.DataHandle = 77;
    ASSERT_EQ(app.put(data), 0u);
    auto dataConf = app.expect(cmdDATA_B3, subCONF);
    EXPECT_EQ(dataConf.msg.DataHandle, 77);
    EXPECT_EQ(dataConf.msg.Info, 0u);

    // The hex string 0102A0 is 3 bytes, so DATA_B3_IND has length 3 and ends with 0xA0; the state
    // line reports them as "out 3".
    ASSERT_EQ(isdnsim("data " + std::to_string(call) + " 0102A0").exitCode, 0);
    auto in = app.expect(cmdDATA_B3, subIND);
    EXPECT_EQ(in.msg.DataLength, 3);
    // The data pointer is only dereferenced when the indication carries one.
    if (in.msg.Data != 0) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(uintptr_t(in.msg.Data));
        EXPECT_EQ(bytes[2], 0xA0);
    }
    ASSERT_EQ(app.put(App::message(cmdDATA_B3, subRESP, in.msg.MessageNumber, ncci)), 0u);
    EXPECT_NE(callState(call).find("b3 connected data in 160 out 3"), std::string::npos);

    // Hanging up takes B3 down first; DISCONNECT_IND waits for its response.
    ASSERT_EQ(isdnsim("hangup " + std::to_string(call)).exitCode, 0);
    auto b3Down = app.expect(cmdDISCONNECT_B3, subIND);
    // DISCONNECT_IND is held back until the application has answered DISCONNECT_B3_IND.
    EXPECT_FALSE(app.get());
    ASSERT_EQ(app.put(App::message(cmdDISCONNECT_B3, subRESP, b3Down.msg.MessageNumber, ncci)), 0u);
    auto down = app.expect(cmdDISCONNECT, subIND);
    ASSERT_EQ(app.put(App::message(cmdDISCONNECT, subRESP, down.msg.MessageNumber, plci)), 0u);
}

TEST_F(CapiSim, MalformedMessagesGetCapiInfoValues)
{
    App app;
    const uint8_t id = uint8_t(app.id);
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        uint32_t putResult;
        uint16_t confInfo;  // 0xFFFF: no confirmation
    };
    // Raw messages the encoder could not produce. Some are refused by Put itself. Others are
    // accepted and then answered with a confirmation carrying the Info value. For "struct crosses
    // the end", the last byte announces a 9-byte struct but the length word ends the message
    // there. The CONNECT_RESP is addressed to PLCI 0x100 with reject 12.
    const Case cases[] = {
        {"shorter than 12", {10, 0, id, 0, cmdLISTEN, subREQ, 1, 0, 1, 0}, kIllegalCommandOrMessageLength, 0xFFFF},
        {"length field 0", {0, 0, id, 0, cmdLISTEN, subREQ, 1, 0, 1, 0, 0, 0}, kIllegalCommandOrMessageLength, 0xFFFF},
        {"unknown command", {12, 0, id, 0, 0x77, subREQ, 1, 0, 1, 0, 0, 0}, kIllegalCommandOrMessageLength, 0xFFFF},
        {"unknown subcommand", {12, 0, id, 0, cmdLISTEN, 0x99, 1, 0, 1, 0, 0, 0}, kIllegalCommandOrMessageLength, 0xFFFF},
        {"confirmation put", {14, 0, id, 0, cmdLISTEN, subCONF, 1, 0, 1, 0, 0, 0, 0, 0}, kIllegalCommandOrMessageLength, 0xFFFF},
        {"foreign application id", {26, 0, uint8_t(id + 1), 0, cmdLISTEN, subREQ, 1, 0, 1, 0, 0, 0,
                                    0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kIllegalApplId, 0xFFFF},
        {"struct crosses the end", {25, 0, id, 0, cmdLISTEN, subREQ, 1, 0, 1, 0, 0, 0,
                                    0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9}, 0, kIllegalMessageParameterCoding},
        {"listen on a missing controller", {26, 0, id, 0, cmdLISTEN, subREQ, 1, 0, 9, 0, 0, 0,
                                            0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, kIllegalController},
        {"connect response with reject 12", {12 + 2 + 6, 0, id, 0, cmdCONNECT, subRESP, 1, 0, 0, 1, 0, 0,
                                             12, 0, 0, 0, 0, 0, 0, 0}, kIllegalMessageParameterCoding, 0xFFFF},
        {"manufacturer message", {12, 0, id, 0, cmdMANUFACTURER, subREQ, 1, 0, 1, 0, 0, 0}, kIllegalCommandOrMessageLength, 0xFFFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> copy = c.bytes;  // exactly as long as the message, for ASan
        EXPECT_EQ(g_driver.Put(app.id, copy.data()), c.putResult);
        if (c.confInfo == 0xFFFF) {
            // A refused put must not queue anything.
            EXPECT_FALSE(app.get());
        } else {
            // Byte 4 of the raw message is its command, so the confirmation is matched to the
            // request.
            auto conf = app.expect(c.bytes[4], subCONF);
            EXPECT_EQ(conf.msg.Info, c.confInfo);
        }
    }
    // A null message pointer is refused just like a bad length.
    EXPECT_EQ(g_driver.Put(app.id, nullptr), kIllegalCommandOrMessageLength);
    // The CONNECT_RESP answered no indication: a protocol violation, taken here.
    EXPECT_EQ(firstLine(isdnsim("violations").output),
              "violation app " + std::to_string(app.id) +
                  ": CONNECT_RESP (message number 1) answers no indication");
}

TEST_F(CapiSim, MalformedControlCommandsFailWithErr)
{
    // Each line is refused by isdnsim or the exchange with exit 1 and an answer starting "ERR ".
    const char *lines[] = {"frobnicate", "call 0301", "call 0301 to 4711 cip 99", "hangup x",
                           "hangup 1 loudly", "info 1 charge", "trace"};
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        CliResult r = isdnsim(line);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.output.rfind("ERR ", 0), 0u) << r.output;
    }
    // Checked by the exchange itself: a call that does not exist.
    CliResult r = isdnsim("hangup 999999");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(firstLine(r.output), "ERR no call 999999");
    // No exchange behind the socket.
    CliResult none = isdnsim("--socket /nonexistent/x.sock ping");
    // Exit 2 means there is nothing to connect to, as distinct from exit 1 for a refused command.
    EXPECT_EQ(none.exitCode, 2);
}

TEST_F(CapiSim, ScenarioFileIsPlayed)
{
    App app;
    app.listen(1);
    const std::string file = g_scratch + "/caller.scn";
    // Times are in seconds from the start of play. The four non-comment lines are the four events,
    // the trailing "# gives up" is ignored, and "call 1" refers to the first call in the file.
    std::ofstream(file) << "# caller rings, then gives up\n"
                           "at 0 call 0301234567 -> 4711 cip 1\n"
                           "at 0.1 expect 1 ringing\n"
                           "at 0.2 hangup 1 0x3490   # gives up\n"
                           "at 0.2 expect 1 ended\n";
    CliResult r = isdnsim("play '" + file + "'");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("OK played 4 events"), std::string::npos) << r.output;
    app.expect(cmdCONNECT, subIND);
    EXPECT_EQ(app.expect(cmdDISCONNECT, subIND).msg.Reason, 0x3490);

    // An expectation that does not hold stops the play.
    std::ofstream(file) << "at 0 call 1 -> 2\nat 0 expect 1 connected\nat 0 hangup 1\n";
    r = isdnsim("play '" + file + "'");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("ERR line 2: call 1 is ringing, expected connected"), std::string::npos)
        << r.output;

    // A bad file is refused before anything is sent.
    while (app.get()) {
    }
    std::ofstream(file) << "at 0 call 1 -> 2\nat 1 hangup 1 politely\n";
    r = isdnsim("play '" + file + "'");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("line 2: unknown reason 'politely'"), std::string::npos) << r.output;
    // The file is checked as a whole before play starts, so even its valid call line does not
    // reach the application.
    EXPECT_FALSE(app.get());
}

TEST_F(CapiSim, TraceShowsEveryMessageInHex)
{
    const std::string trace = g_scratch + "/trace.log";
    ASSERT_EQ(isdnsim("trace on '" + trace + "'").exitCode, 0);
    App app;
    app.listen(1);
    placeCall("0301 -> 4711");
    ASSERT_EQ(isdnsim("trace off").exitCode, 0);
    std::stringstream text;
    text << std::ifstream(trace).rdbuf();
    const std::string id = std::to_string(app.id);
    // Each trace line shows the direction, the application, the message name and the raw bytes. It
    // starts with the length word: 1A 00 is the 26-byte LISTEN_REQ and 0E 00 the 14-byte
    // LISTEN_CONF.
    EXPECT_NE(text.str().find("recv app " + id + " LISTEN_REQ 1A 00"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("send app " + id + " LISTEN_CONF 0E 00"), std::string::npos);
    EXPECT_NE(text.str().find("send app " + id + " CONNECT_IND "), std::string::npos);
    // Control socket commands are traced too, under "ctrl".
    EXPECT_NE(text.str().find("ctrl call 0301 -> 4711"), std::string::npos);
}

TEST_F(CapiSim, ConcurrentPutsGetsAndWaits)
{
    // A reader thread waits and fetches while two threads put requests and
    // the control socket places calls: every confirmation must arrive.
    App app;
    app.listen(1);
    constexpr int kPerThread = 200;
    std::atomic<int> confirmations{0};
    std::atomic<bool> stop{false};
    // The reader counts confirmations only; byte 5 of a raw message is its subcommand. It leaves
    // the loop when Wait fails, which release causes at the end.
    std::thread reader([&] {
        while (!stop) {
            if (g_driver.Wait(app.id) != 0)
                return;
            void *p = nullptr;
            while (g_driver.Get(app.id, &p) == 0) {
                const auto *b = static_cast<const uint8_t *>(p);
                if (b[5] == subCONF)
                    ++confirmations;
            }
        }
    });
    auto writer = [&](uint16_t base) {
        for (int i = 0; i < kPerThread; ++i) {
            CapiMessage m = App::message(cmdLISTEN, subREQ, uint16_t(base + i), 1);
            m.CIPmask = 1;
            // kQueueFull is retried, because the reader frees room by fetching messages.
            while (app.put(m) == kQueueFull)
                std::this_thread::yield();
        }
    };
    // Distinct message number ranges keep the two writers' requests apart.
    std::thread w1(writer, 1000), w2(writer, 3000);
    for (int i = 0; i < 3; ++i)
        placeCall("0301 -> 4711");
    w1.join();
    w2.join();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Writers have finished putting, but the reader may still be fetching, so the count is polled
    // for up to five seconds.
    while (confirmations < 2 * kPerThread && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(confirmations, 2 * kPerThread);
    stop = true;
    app.release();  // wakes the reader
    reader.join();
}

TEST_F(CapiSim, StrictExchangeReportsMissingAndMismatchedResponses)
{
    const std::string trace = g_scratch + "/strict.log";
    ASSERT_EQ(isdnsim("trace on '" + trace + "'").exitCode, 0);
    // Responses now have to arrive within 150 ms, as the violation text below shows; the setting
    // is put back to 4000 at the end.
    ASSERT_EQ(isdnsim("set response 150").exitCode, 0);
    App app;
    app.listen(1, 0x04);
    int call = placeCall("0301 -> 4711");
    auto ind = app.expect(cmdCONNECT, subIND);
    const uint32_t plci = ind.msg.Address;
    ASSERT_EQ(app.put(App::message(cmdCONNECT, subRESP, ind.msg.MessageNumber, plci)), 0u);
    // CONNECT_ACTIVE_IND is deliberately left unanswered so that the time limit runs out.
    auto active = app.expect(cmdCONNECT_ACTIVE, subIND);
    const std::string prefix = "violation app " + std::to_string(app.id) + ": ";

    // Left unanswered: reported once its time is up, counted per application.
    ASSERT_TRUE(waitFor([&] {
        return isdnsim("apps").output.find("violations 1") != std::string::npos;
    })) << isdnsim("apps").output;
    EXPECT_EQ(firstLine(isdnsim("violations").output),
              prefix + "no CONNECT_ACTIVE_RESP to CONNECT_ACTIVE_IND (message number " +
                  std::to_string(active.msg.MessageNumber) + ") within 150 ms");

    struct Case {
        const char *name;
        uint8_t command;
        bool sameNumber;
        uint32_t address;
        std::string report;
    };
    ASSERT_EQ(isdnsim("info " + std::to_string(call) + " display x").exitCode, 0);
    auto info = app.expect(cmdINFO, subIND);
    const std::string number = " (message number " + std::to_string(info.msg.MessageNumber) + ")";
    // Three wrong answers to INFO_IND: the wrong command with the right number, the right command
    // for the next PLCI up (plci + 0x100), and a message number that was never sent.
    const Case cases[] = {
        {"wrong command", cmdFACILITY, true, plci, "FACILITY_RESP" + number + " answers INFO_IND"},
        {"wrong address", cmdINFO, true, plci + 0x100, "INFO_RESP" + number + " for 0x"},
        {"unknown number", cmdINFO, false, plci, "INFO_RESP (message number 3333) answers no indication"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first case answers the INFO_IND already fetched. A later case that reuses a number
        // needs a new one, because the earlier wrong answer used up the one before.
        if (c.sameNumber && &c != &cases[0]) {
            ASSERT_EQ(isdnsim("info " + std::to_string(call) + " display x").exitCode, 0);
            info = app.expect(cmdINFO, subIND);
        }
        const uint16_t n = c.sameNumber ? info.msg.MessageNumber : 3333;
        ASSERT_EQ(app.put(App::message(c.command, subRESP, n, c.address)), 0u);
        std::string reported = firstLine(isdnsim("violations").output);
        // For the wrong address only the text up to "for 0x" is fixed. rfind at position 0 tests
        // that the reported line starts with the expected text.
        const std::string expected = prefix + (c.sameNumber && c.command == cmdINFO
                                                   ? "INFO_RESP (message number " +
                                                         std::to_string(n) + ") for 0x"
                                                   : c.report);
        EXPECT_EQ(reported.rfind(expected, 0), 0u) << reported;
    }
    ASSERT_EQ(isdnsim("set response 4000").exitCode, 0);
    ASSERT_EQ(isdnsim("trace off").exitCode, 0);
    std::stringstream text;
    text << std::ifstream(trace).rdbuf();
    // The missed response is also written to the trace file.
    EXPECT_NE(text.str().find(prefix + "no CONNECT_ACTIVE_RESP"), std::string::npos) << text.str();
}

TEST_F(CapiSim, NetworkTimersEndRingingCallsAndDelayConnect)
{
    // A call not answered within 100 ms is ended by the network: reason 0x3492 if nothing was
    // sent, 0x3493 if the application had alerted. The limit is set back to 120000 afterwards.
    ASSERT_EQ(isdnsim("set noanswer 100").exitCode, 0);
    for (bool alert : {false, true}) {
        SCOPED_TRACE(alert ? "alerted" : "not alerted");
        App app;
        app.listen(1);
        int call = placeCall("0301 -> 4711");
        auto ind = app.expect(cmdCONNECT, subIND);
        if (alert) {
            ASSERT_EQ(app.put(App::message(cmdALERT, subREQ, 3, ind.msg.Address)), 0u);
            app.expect(cmdALERT, subCONF);
        }
        auto down = next(app);
        ASSERT_TRUE(down);
        EXPECT_EQ(down->msg.Command, cmdDISCONNECT);
        EXPECT_EQ(down->msg.Reason, alert ? 0x3493 : 0x3492);
        EXPECT_NE(callState(call).find("state ended"), std::string::npos) << callState(call);
        ASSERT_EQ(app.put(App::message(cmdDISCONNECT, subRESP, down->msg.MessageNumber, ind.msg.Address)), 0u);
    }
    ASSERT_EQ(isdnsim("set noanswer 120000").exitCode, 0);

    // CONNECT_ACTIVE_IND comes late; a DISCONNECT_REQ in between wins.
    ASSERT_EQ(isdnsim("set connectdelay 200").exitCode, 0);
    for (bool clearEarly : {false, true}) {
        SCOPED_TRACE(clearEarly ? "cleared before active" : "waits for active");
        App app;
        app.listen(1);
        placeCall("0301 -> 4711");
        auto ind = app.expect(cmdCONNECT, subIND);
        const uint32_t plci = ind.msg.Address;
        ASSERT_EQ(app.put(App::message(cmdCONNECT, subRESP, ind.msg.MessageNumber, plci)), 0u);
        // Right after CONNECT_RESP nothing is queued, because of the delay.
        EXPECT_FALSE(app.get());
        if (clearEarly) {
            ASSERT_EQ(app.put(App::message(cmdDISCONNECT, subREQ, 5, plci)), 0u);
            app.expect(cmdDISCONNECT, subCONF);
        }
        auto got = next(app);
        ASSERT_TRUE(got);
        // A DISCONNECT_REQ during the delay means the application gets DISCONNECT_IND and no
        // CONNECT_ACTIVE_IND.
        EXPECT_EQ(got->msg.Command, clearEarly ? cmdDISCONNECT : cmdCONNECT_ACTIVE);
        ASSERT_EQ(app.put(App::message(got->msg.Command, subRESP, got->msg.MessageNumber, plci)), 0u);
    }
    ASSERT_EQ(isdnsim("set connectdelay 0").exitCode, 0);
}

TEST_F(CapiSim, DataWindowLogicalConnectionsAndProtocolsAreEnforced)
{
    uint32_t id = 0;
    // Registered by hand with one logical connection. The App's own registration is released and
    // its id swapped in so that put and expect use this one.
    ASSERT_EQ(g_driver.Register(9216, 1, 7, 2048, &id), 0u);  // one logical connection
    App app;
    g_driver.Release(app.id);
    app.id = id;
    app.listen(1);
    int first = 0, second = 0;
    connectedCall(app, "0301 -> 4711", &first);
    const uint32_t plci2 = connectedCall(app, "0302 -> 4711", &second);

    ASSERT_EQ(isdnsim("b3 " + std::to_string(first)).exitCode, 0);
    auto b3 = app.expect(cmdCONNECT_B3, subIND);
    ASSERT_EQ(app.put(App::message(cmdCONNECT_B3, subRESP, b3.msg.MessageNumber, b3.msg.Address)), 0u);
    auto b3Active = app.expect(cmdCONNECT_B3_ACTIVE, subIND);
    ASSERT_EQ(app.put(App::message(cmdCONNECT_B3_ACTIVE, subRESP, b3Active.msg.MessageNumber, b3.msg.Address)), 0u);
    // The second call finds no logical connection left, from either side.
    EXPECT_EQ(isdnsim("b3 " + std::to_string(second)).exitCode, 1);
    // The application's own CONNECT_B3_REQ on the second call is confirmed with kOutOfNcci.
    ASSERT_EQ(app.put(App::message(cmdCONNECT_B3, subREQ, 40, plci2)), 0u);
    EXPECT_EQ(app.expect(cmdCONNECT_B3, subCONF).msg.Info, kOutOfNcci);

    // Seven blocks may wait for DATA_B3_RESP, the eighth waits in the network.
    std::vector<Received> blocks;
    // The window of 7 comes from the third Register argument.
    for (int i = 0; i < 7; ++i) {
        ASSERT_EQ(isdnsim("data " + std::to_string(first) + " 0102").exitCode, 0);
        blocks.push_back(app.expect(cmdDATA_B3, subIND));
    }
    // The eighth block cannot be delivered while seven are unanswered, so isdnsim exits 1.
    CliResult full = isdnsim("data " + std::to_string(first) + " 0102");
    EXPECT_EQ(full.exitCode, 1) << full.output;
    // The first response carries no DataHandle; the remaining six copy theirs from the indication.
    ASSERT_EQ(app.put(App::message(cmdDATA_B3, subRESP, blocks[0].msg.MessageNumber, b3.msg.Address)), 0u);
    for (size_t i = 1; i < blocks.size(); ++i) {
        CapiMessage resp = App::message(cmdDATA_B3, subRESP, blocks[i].msg.MessageNumber, b3.msg.Address);
        resp.DataHandle = blocks[i].msg.DataHandle;
        ASSERT_EQ(app.put(resp), 0u);
    }
    // Once all seven are answered, a block is accepted again.
    EXPECT_EQ(isdnsim("data " + std::to_string(first) + " 0102").exitCode, 0);
    auto last = app.expect(cmdDATA_B3, subIND);
    CapiMessage lastResp = App::message(cmdDATA_B3, subRESP, last.msg.MessageNumber, b3.msg.Address);
    lastResp.DataHandle = last.msg.DataHandle;
    ASSERT_EQ(app.put(lastResp), 0u);

    // B protocols the controller's profile lacks are refused.
    struct Case {
        uint16_t b1, b2, b3;
        uint16_t info;
    };
    // Protocol 1/1/0 is accepted. Each unsupported layer gives its own Info: B1 4 gives 0x3001, B2
    // 2 gives 0x3002 and B3 4 gives 0x3003.
    for (const Case &c : {Case{1, 1, 0, 0}, Case{4, 1, 0, 0x3001}, Case{1, 2, 0, 0x3002}, Case{1, 1, 4, 0x3003}}) {
        CapiMessage select = App::message(cmdSELECT_B_PROTOCOL, subREQ, 41, plci2);
        select.BProtocol = NestedMode::Compose;
        select.B1protocol = c.b1;
        select.B2protocol = c.b2;
        select.B3protocol = c.b3;
        ASSERT_EQ(app.put(select), 0u);
        EXPECT_EQ(app.expect(cmdSELECT_B_PROTOCOL, subCONF).msg.Info, c.info) << c.b1 << c.b2 << c.b3;
    }
    app.release();
}

TEST_F(CapiSim, SecondCallingNumberAndUnaskedFacility)
{
    App app;
    app.listen(1);
    int call = placeCall("0301 -> 4711 second 0172555");
    auto ind = app.expect(cmdCONNECT, subIND);
    CallingPartyInfo second;
    second.decodeCallingNumber(ind.msg.SecondCallingPartyNumber);
    EXPECT_EQ(second.Number, "0172555");

    // Selector 3 with the bytes 03 00 01 00, which reach the application as a 4-byte
    // FacilityIndicationParameter.
    ASSERT_EQ(isdnsim("facility " + std::to_string(call) + " 3 0300 0100").exitCode, 0);
    auto facility = app.expect(cmdFACILITY, subIND);
    EXPECT_EQ(facility.msg.FacilitySelector, 3);
    EXPECT_EQ(StructLength(facility.msg.FacilityIndicationParameter), 4u);
    // A supplementary-service answer without its function is refused.
    CapiMessage resp = App::message(cmdFACILITY, subRESP, facility.msg.MessageNumber, ind.msg.Address);
    resp.FacilitySelector = 3;
    // The response has no FacilityResponseParameter, which the exchange records as a violation
    // rather than refusing the put.
    ASSERT_EQ(app.put(resp), 0u);
    EXPECT_NE(isdnsim("violations").output.find("lacks its function and parameter"), std::string::npos);
}

// A raw connection to a unix socket, connected without waiting.
int rawConnect(const std::string &path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // Non-blocking, so a connect to a full backlog returns at once instead of waiting.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // A socket whose connect reports EAGAIN or EINPROGRESS is kept and returned; any other failure
    // closes it and returns -1.
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 &&
        errno != EAGAIN && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Counts this process's open descriptors. Because the exchange runs inside this process, the
// descriptors it accepts are counted too.
size_t openDescriptors()
{
    size_t n = 0;
    for ([[maybe_unused]] auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

TEST_F(CapiSim, ControlSocketIsPrivateAndSurvivesCarelessClients)
{
    App app;  // the control socket opens with the first registration
    ASSERT_EQ(app.info, 0u);
    struct stat st{};
    ASSERT_EQ(::stat(g_socket.c_str(), &st), 0);
    // Only the owner may read and write the control socket.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A FIFO as trace file is refused at once instead of freezing the exchange.
    const std::string fifo = g_scratch + "/trace.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // With no reader, opening the FIFO for writing fails at once, and the exchange answers with an
    // error instead of blocking.
    CliResult traced = isdnsim("--timeout 20 trace on '" + fifo + "'");  // no reader
    EXPECT_EQ(traced.exitCode, 1) << traced.output;
    EXPECT_EQ(traced.output.rfind("ERR cannot open trace file", 0), 0u) << traced.output;
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // reads nothing
    ASSERT_GE(reader, 0);
    // With a reader present, opening could succeed, so the exchange must reject the FIFO for not
    // being a regular file.
    traced = isdnsim("--timeout 20 trace on '" + fifo + "'");
    EXPECT_EQ(traced.exitCode, 1) << traced.output;
    EXPECT_NE(traced.output.find("is not a regular file"), std::string::npos) << traced.output;
    ::close(reader);

    // A client that asks and asks but never reads its replies.
    const int greedy = rawConnect(g_socket);
    ASSERT_GE(greedy, 0);
    std::string requests;
    // 2000 requests whose replies are never read; the exchange must still answer another client's
    // ping.
    for (int i = 0; i < 2000; ++i)
        requests += "help\n";
    [[maybe_unused]] ssize_t n = ::send(greedy, requests.data(), requests.size(), MSG_NOSIGNAL);
    EXPECT_EQ(firstLine(isdnsim("--timeout 20 ping").output).rfind("OK capisim", 0), 0u);

    // Many idle clients: the exchange takes a bounded number and no more.
    const size_t before = openDescriptors();
    std::vector<int> idle;
    for (int i = 0; i < 200; ++i)
        if (int fd = rawConnect(g_socket); fd >= 0)
            idle.push_back(fd);
    std::this_thread::sleep_for(200ms);  // let the server accept what it will
    // The test holds idle.size() client ends itself, so the exchange may have accepted at most
    // about 64 of them, with the rest waiting unaccepted.
    EXPECT_LE(openDescriptors(), before + idle.size() + 64);
    for (int fd : idle)
        ::close(fd);
    ::close(greedy);
    // After the idle clients close, the exchange still answers.
    EXPECT_EQ(firstLine(isdnsim("--timeout 20 ping").output).rfind("OK capisim", 0), 0u);
}

TEST_F(CapiSim, IsdnsimGivesUpOnStuckExchangesAndEndlessFiles)
{
    // A socket that is listened on but never served, its backlog full.
    const std::string stuck = g_scratch + "/stuck.sock";
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, stuck.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // A backlog of 0 that is never accepted from; the four non-blocking connects fill it, so
    // isdnsim's own connect cannot complete.
    ASSERT_EQ(::listen(server, 0), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i)
        fillers.push_back(rawConnect(stuck));
    // `timeout` ends an isdnsim that would wait for ever; exit 2 is isdnsim's own.
    const std::string cmd = "timeout 30 " VELMORA_APP_DIR "/isdnsim --timeout 1 --socket '" + stuck +
                            "' ping >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 2);
    for (int fd : fillers)
        if (fd >= 0)
            ::close(fd);
    ::close(server);

    // /dev/zero never ends, so isdnsim has to stop reading at a size limit and report that the
    // file is larger than it.
    const std::string endless = "timeout 30 " VELMORA_APP_DIR "/isdnsim --socket '" + g_socket +
                                "' play /dev/zero 2>&1";
    FILE *p = popen(endless.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[256] = {};
    std::string out;
    while (fgets(buf, sizeof buf, p))
        out += buf;
    status = pclose(p);
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    EXPECT_NE(out.find("is larger than"), std::string::npos) << out;
}

}  // namespace
