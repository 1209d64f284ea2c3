// libcapisip.so as a CAPI host loads it: the ten entry points, the profile
// from the settings, and the SIP side living exactly while an application
// is registered (asked with OPTIONS over the loopback address).
#include "capi/wire/CapiAbi.h"
#include "capi/wire/CapiMessage.h"

#include "common/FreePort.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <set>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace capi20abi;

// Sends an OPTIONS request from `from` and returns the status line, or ""
// when nothing answers within half a second.
std::string options(const char *from, uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
    socklen_t len = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &len);
    timeval timeout{0, 500000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const std::string via = std::string(from) + ":" + std::to_string(ntohs(local.sin_port));
    const std::string request = "OPTIONS sip:620@127.0.0.1:" + std::to_string(port) + " SIP/2.0\r\n" +
                                "Via: SIP/2.0/UDP " + via + ";branch=z9hG4bKtest" + std::to_string(rand()) +
                                "\r\nMax-Forwards: 70\r\nFrom: <sip:test@" + from + ">;tag=1\r\n" +
                                "To: <sip:620@127.0.0.1>\r\nCall-ID: " + std::to_string(rand()) +
                                "@test\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    char buf[2048];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    ::close(fd);
    if (n <= 0)
        return {};
    const std::string reply(buf, size_t(n));
    return reply.substr(0, reply.find("\r\n"));
}

// A caller on the loopback address: sends one INVITE to the line and
// collects the status lines that come back.
class LoopbackCaller {
public:
    LoopbackCaller()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &local.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr *>(&local), sizeof local);
        socklen_t len = sizeof local;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&local), &len);
        port_ = ntohs(local.sin_port);
    }
    ~LoopbackCaller() { ::close(fd_); }

    void invite(uint16_t linePort, const std::string &callId)
    {
        const std::string me = "127.0.0.1:" + std::to_string(port_);
        const std::string sdp = "v=0\r\no=caller 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                                "m=audio 4000 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n";
        const std::string request = "INVITE sip:620@127.0.0.1:" + std::to_string(linePort) + " SIP/2.0\r\n" +
                                    "Via: SIP/2.0/UDP " + me + ";branch=z9hG4bK" + callId + "\r\n" +
                                    "Max-Forwards: 70\r\nFrom: <sip:0221555@" + me + ">;tag=" + callId + "\r\n" +
                                    "To: <sip:620@127.0.0.1>\r\nCall-ID: " + callId + "@test\r\n" +
                                    "CSeq: 1 INVITE\r\nContact: <sip:0221555@" + me + ">\r\n" +
                                    "Content-Type: application/sdp\r\nContent-Length: " +
                                    std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(linePort);
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        ::sendto(fd_, request.data(), request.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }

    // The status lines that arrive within `ms`.
    std::vector<std::string> answers(int ms)
    {
        std::vector<std::string> lines;
        timeval timeout{ms / 1000, (ms % 1000) * 1000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        char buf[4096];
        for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, 0)) > 0;) {
            const std::string reply(buf, size_t(n));
            lines.push_back(reply.substr(0, reply.find("\r\n")));
        }
        return lines;
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

class CapiSipDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = ::testing::TempDir() + "capisip_driver";
        std::filesystem::create_directories(dir_ + "/rt");
        ::chmod((dir_ + "/rt").c_str(), 0700);
        port_ = testcommon::freeLoopbackPortForBoth(); // the line listens on UDP and TCP
        std::ofstream(dir_ + "/HKEY_CURRENT_USER.ini")
            << "[Software\\Capora\\SIP]\nLocalPort=" << port_ << "\n"
            << "[Software\\Capora\\SIP\\Account1]\nUser=620\nTrustedHosts=127.0.0.1\nChannels=4\n"
            << "[Software\\Capora\\SIP\\Account2]\nUser=621\nTrustedHosts=127.0.0.1\n";
        setenv("VELMORA_REGISTRY_DIR", dir_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir_ + "/rt").c_str(), 1);
        // Loaded once and kept, as a host does: the driver's exchange lives
        // as long as the process.
        static void *const lib = dlopen(VELMORA_APP_DIR "/libcapisip.so", RTLD_NOW | RTLD_LOCAL);
        lib_ = lib;
        ASSERT_NE(lib_, nullptr) << dlerror();
    }
    template <typename Fn>
    Fn entry(const char *name)
    {
        return reinterpret_cast<Fn>(dlsym(lib_, name));
    }

    // Puts a request of the application (a LISTEN's CIP mask in cipMask).
    uint32_t put(uint32_t app, uint8_t command, uint32_t address, uint32_t cipMask = 0)
    {
        capi::CapiMessage m;
        m.Clear();
        m.ApplID = uint16_t(app);
        m.Command = command;
        m.Subcommand = capi::subREQ;
        m.MessageNumber = 1;
        m.Address = address;
        m.CIPmask = cipMask;
        uint8_t buf[capi::kMessageBufferSize];
        capi::EncodeMessage(m, buf, sizeof buf);
        return entry<CapiPutMessageFn>("CAPI_PUT_MESSAGE")(app, buf);
    }

    // Waits for the application's next message of this kind, passing over
    // others (the ends of earlier calls).
    capi::CapiMessage next(uint32_t app, uint8_t command, uint8_t subcommand)
    {
        capi::CapiMessage m;
        for (int passed = 0; passed < 10; ++passed) {
            m.Clear();
            void *p = nullptr;
            if (entry<CapiWaitForSignalFn>("CAPI_WAIT_FOR_SIGNAL")(app) != 0 ||
                entry<CapiGetMessageFn>("CAPI_GET_MESSAGE")(app, &p) != 0)
                break;
            const auto *bytes = static_cast<const uint8_t *>(p);
            capi::DecodeMessage(bytes, size_t(bytes[0] | bytes[1] << 8), m);
            if (m.Command == command && m.Subcommand == subcommand)
                return m;
        }
        ADD_FAILURE() << "no " << capi::MessageName(command, subcommand);
        m.Clear();
        return m;
    }

    std::string dir_;
    uint16_t port_ = 0;
    void *lib_ = nullptr;
};

TEST_F(CapiSipDriver, ExportsTheTenEntryPointsAndAControllerPerAccount)
{
    for (const char *name : kEntryPointNames)
        EXPECT_NE(dlsym(lib_, name), nullptr) << name;
    EXPECT_NE(dlsym(lib_, kSignalFdEntryPointName), nullptr);
    EXPECT_EQ(entry<CapiInstalledFn>("CAPI_INSTALLED")(), 0u);
    uint8_t profile[64] = {};
    auto getProfile = entry<CapiGetProfileFn>("CAPI_GET_PROFILE");
    ASSERT_EQ(getProfile(profile, 0), 0u);
    EXPECT_EQ(profile[0], 2);
    ASSERT_EQ(getProfile(profile, 1), 0u);
    EXPECT_EQ(profile[2], 4);  // calls at once on the first account
    EXPECT_EQ(getProfile(profile, 3), kIllegalController);
    char text[64];
    ASSERT_EQ(entry<CapiGetManufacturerFn>("CAPI_GET_MANUFACTURER")(text), 0u);
    EXPECT_STREQ(text, "Velmora SIP line");
}

// The SIP stack's random numbers come from the driver (StackRandom.cpp): the
// stack, loaded with the driver, binds to these definitions, which must
// give independent values and fill whole buffers.
TEST_F(CapiSipDriver, TheStacksRandomNumbersComeFromTheDriver)
{
    using U32 = uint32_t (*)();
    using U64 = uint64_t (*)();
    using Bytes = void (*)(uint8_t *, size_t);
    for (const char *name : {"rand_u16", "rand_u32", "rand_u64", "rand_bytes"}) {
        void *fn = dlsym(lib_, name);
        ASSERT_NE(fn, nullptr) << name;
        Dl_info info{};
        ASSERT_NE(dladdr(fn, &info), 0) << name;
        EXPECT_NE(std::string(info.dli_fname).find("libcapisip.so"), std::string::npos) << name << " in " << info.dli_fname;
    }
    // The stack's own library binds to them: its calls go through its PLT.
    void *stack = dlopen("libre.so.0", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(stack, nullptr) << "the driver loads the SIP stack";
    dlclose(stack);

    const auto u32 = reinterpret_cast<U32>(dlsym(lib_, "rand_u32"));
    const auto u64 = reinterpret_cast<U64>(dlsym(lib_, "rand_u64"));
    const auto bytes = reinterpret_cast<Bytes>(dlsym(lib_, "rand_bytes"));
    std::set<uint64_t> seen64;
    std::set<uint32_t> seen32;
    for (int i = 0; i < 1000; ++i) {
        seen64.insert(u64());
        if (i < 100)
            seen32.insert(u32());
    }
    EXPECT_EQ(seen64.size(), 1000u);
    EXPECT_GE(seen32.size(), 99u);  // two equal of 100 happens once in a million
    std::vector<uint8_t> buffer(4096, 0);
    bytes(buffer.data(), buffer.size());
    EXPECT_GT(std::count(buffer.begin(), buffer.end(), 0), 0);
    EXPECT_LT(std::count(buffer.begin(), buffer.end(), 0), 64);  // about 16 of 4096 by chance
    bytes(nullptr, 16);  // the stack's own function accepts no buffer too
}

TEST_F(CapiSipDriver, TheLineListensWhileAnApplicationIsRegisteredAndOnlyToTrustedAddresses)
{
    auto reg = entry<CapiRegisterFn>("CAPI_REGISTER");
    auto rel = entry<CapiReleaseFn>("CAPI_RELEASE");
    EXPECT_EQ(options("127.0.0.1", port_), "");
    for (int round = 0; round < 2; ++round) {
        uint32_t first = 0, second = 0;
        ASSERT_EQ(reg(3072, 2, 7, 2048, &first), 0u);
        ASSERT_EQ(reg(3072, 2, 7, 2048, &second), 0u);
        EXPECT_NE(first, second);
        EXPECT_EQ(options("127.0.0.1", port_), "SIP/2.0 200 OK");
        EXPECT_EQ(options("127.0.0.2", port_), "SIP/2.0 403 Forbidden");
        EXPECT_EQ(rel(first), 0u);
        EXPECT_EQ(options("127.0.0.1", port_), "SIP/2.0 200 OK");  // one application is left
        EXPECT_EQ(rel(second), 0u);
        EXPECT_EQ(options("127.0.0.1", port_), "");
    }
    EXPECT_EQ(rel(1), kIllegalApplId);
}

// 100 Trying is held back as long as an application may still alert in
// time: the fast application's 180 is the caller's only provisional answer,
// the slow one's caller gets the 100 before its INVITE would be repeated.
TEST_F(CapiSipDriver, TheHundredTryingGoesOutOnlyWhenTheApplicationDoesNotAlertAtOnce)
{
    setenv("VELMORA_CAPISIP_TRYING_MS", "150", 1);
    uint32_t app = 0;
    ASSERT_EQ(entry<CapiRegisterFn>("CAPI_REGISTER")(3072, 2, 7, 2048, &app), 0u);
    ASSERT_EQ(put(app, capi::cmdLISTEN, 1, 1), 0u);
    EXPECT_EQ(next(app, capi::cmdLISTEN, capi::subCONF).Info, 0);

    struct Case {
        const char *callId;
        bool alert;
        std::vector<std::string> answers;
    };
    const Case cases[] = {
        {"fast", true, {"SIP/2.0 180 Ringing"}},
        {"slow", false, {"SIP/2.0 100 Trying"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.callId);
        LoopbackCaller caller;
        caller.invite(port_, c.callId);
        const capi::CapiMessage ind = next(app, capi::cmdCONNECT, capi::subIND);
        ASSERT_NE(ind.Address, 0u);
        if (c.alert) {
            ASSERT_EQ(put(app, capi::cmdALERT, ind.Address), 0u);
            EXPECT_EQ(next(app, capi::cmdALERT, capi::subCONF).Info, 0);
        }
        // Less than the half second after which a UDP INVITE is repeated.
        EXPECT_EQ(caller.answers(450), c.answers);
        put(app, capi::cmdDISCONNECT, ind.Address);
    }
    EXPECT_EQ(entry<CapiReleaseFn>("CAPI_RELEASE")(app), 0u);
    unsetenv("VELMORA_CAPISIP_TRYING_MS");
}

}  // namespace
