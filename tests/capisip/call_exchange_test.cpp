// The CAPI side of the SIP line with the SIP side replaced by a recorder:
// what each application answer asks of SIP, and what the applications see.
#include "CallExchange.h"
#include "capi/wire/CapiMessage.h"
#include "capi/wire/CapiNumbers.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

using namespace capisip;

namespace {

// Records each request the exchange makes of the SIP side as text such as "reject 1 480", in call
// order. The reason text passed to reject is dropped, so tests compare only the call number and
// the status code.
struct RecordingLink : SipLink {
    std::vector<std::string> asked;
    void alert(int call) override { asked.push_back("alert " + std::to_string(call)); }
    void answer(int call) override { asked.push_back("answer " + std::to_string(call)); }
    void reject(int call, uint16_t code, const char *) override
    {
        asked.push_back("reject " + std::to_string(call) + " " + std::to_string(code));
    }
    void hangUp(int call) override { asked.push_back("hangup " + std::to_string(call)); }
};

class CallExchangeTest : public ::testing::Test {
protected:
    // Each test gets a fresh exchange, with a settings file in its own temporary directory that
    // holds one account with User=620 and one trusted host.
    void SetUp() override
    {
        dir_ = ::testing::TempDir() + "capisip_exchange";
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ + "/HKEY_CURRENT_USER.ini")
            << "[Software\\Capora\\SIP\\Account1]\nUser=620\nTrustedHosts=127.0.0.1\n";
        // The third argument 1 overwrites any earlier value, and the variable is set before the
        // exchange is created.
        setenv("VELMORA_REGISTRY_DIR", dir_.c_str(), 1);
        ex_ = std::make_unique<CallExchange>();
        // From here on, every request to the SIP side lands in link_.asked.
        ex_->setLink(&link_);
    }

    // id starts at 0, so a registration that fails also returns 0, besides failing the
    // expectation.
    uint32_t registerApp()
    {
        uint32_t id = 0;
        EXPECT_EQ(ex_->registerApp(2048, 2048, &id, nullptr), 0u);
        return id;
    }

    // Builds a message from the given header fields, lets fill set the parameters, encodes it into
    // a wire buffer and hands it to the exchange, returning the exchange's result.
    uint32_t put(uint32_t app, uint8_t command, uint8_t sub, uint32_t address,
                 void (*fill)(capi::CapiMessage &) = nullptr, uint16_t number = 1)
    {
        capi::CapiMessage m;
        m.Clear();
        m.ApplID = uint16_t(app);
        m.Command = command;
        m.Subcommand = sub;
        m.MessageNumber = number;
        m.Address = address;
        if (fill)
            fill(m);
        uint8_t buf[capi::kMessageBufferSize];
        capi::EncodeMessage(m, buf, sizeof buf);
        return ex_->put(app, buf);
    }

    void listen(uint32_t app, uint32_t cipMask)
    {
        cipMask_ = cipMask;
        // A lambda without captures converts to the plain function pointer that put takes, so the
        // mask reaches it through the static member cipMask_.
        put(app, capi::cmdLISTEN, capi::subREQ, 1, [](capi::CapiMessage &m) { m.CIPmask = cipMask_; });
        EXPECT_EQ(next(app), "LISTEN_CONF 0");
    }

    // A Reject of 0 accepts the call, and any other value declines it.
    // RejectValuesBecomeFinalResponses shows the SIP code each value becomes.
    void respond(uint32_t app, uint32_t plci, uint16_t reject)
    {
        reject_ = reject;
        put(app, capi::cmdCONNECT, capi::subRESP, plci, [](capi::CapiMessage &m) { m.Reject = reject_; });
    }

    // The next queued message as "NAME value" (Info, Reason or the PLCI).
    std::string next(uint32_t app)
    {
        void *p = nullptr;
        // A non-zero result means nothing is queued for this application.
        if (ex_->get(app, &p) != 0)
            return "(none)";
        const auto *bytes = static_cast<const uint8_t *>(p);
        capi::CapiMessage m;
        // The total length is the first two bytes, low byte first; for example 0x1A, 0x00 gives
        // 26.
        capi::DecodeMessage(bytes, size_t(bytes[0] | bytes[1] << 8), m);
        std::string name = capi::MessageName(m.Command, m.Subcommand);
        if (m.Subcommand == capi::subCONF)
            return name + " " + std::to_string(m.Info);
        if (m.Command == capi::cmdDISCONNECT) {
            char r[8];
            // The reason is shown as four upper-case hex digits, so 0x3304 prints as "3304".
            std::snprintf(r, sizeof r, "%04X", m.Reason);
            return name + " " + r;
        }
        if (m.Command == capi::cmdCONNECT) {
            capi::CallingPartyInfo calling;
            calling.decodeCallingNumber(m.CallingPartyNumber);
            // Each CONNECT_IND read stores its PLCI, and later answers in the test address that
            // PLCI.
            plci_ = m.Address;
            return name + " " + std::to_string(m.CIPValue) + " " + calling.Number;
        }
        return name;
    }

    // Offers an incoming call with CIP 16 by default. It returns the exchange's call number, which
    // the tests expect to be 0 when no listening application can take the call.
    int offer(uint16_t cip = 16)
    {
        OfferedCall c;
        c.cip = cip;
        c.callingDigits = "0301234567";
        c.calledDigits = "620";
        return ex_->offer(c);
    }

    // These are static because the captureless lambdas in listen and respond cannot reach instance
    // members.
    static inline uint32_t cipMask_ = 0;
    static inline uint16_t reject_ = 0;
    std::string dir_;
    RecordingLink link_;
    std::unique_ptr<CallExchange> ex_;
    uint32_t plci_ = 0;
};

// Two applications listen with mask bit 16, which matches CIP 16. The call is refused to SIP with
// 480 only after both have rejected it, while a's alert goes through at once.
TEST_F(CallExchangeTest, IgnoredByEveryApplicationOnlyThenTheCallIsRefused)
{
    const uint32_t a = registerApp(), b = registerApp();
    listen(a, 1u << 16);
    listen(b, 1u << 16);
    const int call = offer();
    ASSERT_NE(call, 0);
    EXPECT_EQ(next(a), "CONNECT_IND 16 0301234567");
    EXPECT_EQ(next(b), "CONNECT_IND 16 0301234567");
    put(a, capi::cmdALERT, capi::subREQ, plci_);
    EXPECT_EQ(next(a), "ALERT_CONF 0");
    respond(a, plci_, 1);
    EXPECT_EQ(next(a), "DISCONNECT_IND 0000");
    EXPECT_EQ(link_.asked, (std::vector<std::string>{"alert 1"}));  // b has not answered yet
    respond(b, plci_, 1);
    EXPECT_EQ(link_.asked, (std::vector<std::string>{"alert 1", "reject 1 480"}));
}

TEST_F(CallExchangeTest, RejectValuesBecomeFinalResponses)
{
    const uint32_t a = registerApp();
    listen(a, 1u << 16);
    const std::pair<uint16_t, std::string> cases[] = {{2, "603"}, {3, "486"}, {7, "488"}, {8, "502"}};
    for (const auto &[reject, code] : cases) {
        link_.asked.clear();
        const int call = offer();
        // Reading the CONNECT_IND also refreshes plci_ for this round's call.
        next(a);
        respond(a, plci_, reject);
        EXPECT_EQ(next(a), "DISCONNECT_IND 0000");
        // The DISCONNECT_RESP closes the call, so the next round's offer starts clean.
        put(a, capi::cmdDISCONNECT, capi::subRESP, plci_);
        EXPECT_EQ(link_.asked, (std::vector<std::string>{"reject " + std::to_string(call) + " " + code}));
    }
    // Hanging up before answering declines the call.
    link_.asked.clear();
    const int call = offer();
    next(a);
    // A DISCONNECT_REQ sent before any CONNECT_RESP counts as declining the call, which gives 603.
    put(a, capi::cmdDISCONNECT, capi::subREQ, plci_);
    EXPECT_EQ(next(a), "DISCONNECT_CONF 0");
    EXPECT_EQ(next(a), "DISCONNECT_IND 0000");
    EXPECT_EQ(link_.asked, (std::vector<std::string>{"reject " + std::to_string(call) + " 603"}));
}

TEST_F(CallExchangeTest, AcceptedCallGoesActiveOnTheAckAndHangsUpWithBye)
{
    const uint32_t a = registerApp(), b = registerApp();
    listen(a, 1);  // bit 0: every service
    listen(b, 1u << 16);
    const int call = offer();
    next(a);
    next(b);
    const uint32_t plci = plci_;
    respond(a, plci, 0);
    EXPECT_EQ(next(b), "DISCONNECT_IND 3304");  // another application got the call
    // The accepting application hears nothing more until SIP reports the call established.
    EXPECT_EQ(next(a), "(none)");
    // This stands for the SIP side seeing the ACK.
    ex_->established(call);
    EXPECT_EQ(next(a), "CONNECT_ACTIVE_IND");
    put(a, capi::cmdDISCONNECT, capi::subREQ, plci);
    EXPECT_EQ(next(a), "DISCONNECT_CONF 0");
    EXPECT_EQ(next(a), "DISCONNECT_IND 0000");
    EXPECT_EQ(link_.asked, (std::vector<std::string>{"answer 1", "hangup 1"}));
    // The caller hanging up later changes nothing more.
    ex_->ended(call, 0x3490);
    EXPECT_EQ(next(a), "(none)");
}

// The reason from ended reaches the application unchanged. A CONNECT_RESP that arrives after that
// asks nothing of SIP and queues nothing.
TEST_F(CallExchangeTest, CallerEndsWithItsReasonAndLateAnswersAreDropped)
{
    const uint32_t a = registerApp();
    listen(a, 1u << 16);
    const int call = offer();
    next(a);
    ex_->ended(call, 0x349A);
    EXPECT_EQ(next(a), "DISCONNECT_IND 349A");
    respond(a, plci_, 0);
    EXPECT_TRUE(link_.asked.empty());
    EXPECT_EQ(next(a), "(none)");
}

TEST_F(CallExchangeTest, WhatASipLineCannotDoIsRefusedWithAnInfoValue)
{
    const uint32_t a = registerApp();
    EXPECT_EQ(offer(), 0);  // nobody listens yet
    listen(a, 1u << 16);
    EXPECT_EQ(offer(17), 0);  // fax is not in the mask
    // An outgoing CONNECT_REQ, a B3 connection and a LISTEN on controller 2 are each refused with
    // the Info value checked below.
    put(a, capi::cmdCONNECT, capi::subREQ, 1);
    EXPECT_EQ(next(a), "CONNECT_CONF " + std::to_string(0x2003));
    put(a, capi::cmdCONNECT_B3, capi::subREQ, 0x0101);
    EXPECT_EQ(next(a), "CONNECT_B3_CONF " + std::to_string(0x2001));
    put(a, capi::cmdLISTEN, capi::subREQ, 2);
    EXPECT_EQ(next(a), "LISTEN_CONF " + std::to_string(0x2002));  // one account, one controller
    uint8_t profile[64];
    // Controller 0 asks for the general profile, whose first byte is the controller count, here 1.
    ASSERT_EQ(ex_->profile(profile, 0), 0u);
    EXPECT_EQ(profile[0], 1);
    EXPECT_EQ(ex_->profile(profile, 2), 0x2002u);
    bool last = false;
    // last is true because a was the only registered application.
    EXPECT_EQ(ex_->release(a, &last), 0u);
    EXPECT_TRUE(last);
}

}  // namespace

// The SIP side sends the 180 at once from the alerting thread, and a 180 it
// cannot send ends the call from there: the link is asked only once the
// exchange's mutex is free, for other threads and for the link itself.
TEST_F(CallExchangeTest, AlertReachesTheLinkWithTheExchangeFree)
{
    // Inside alert, a second thread calls config(). If the exchange still held its mutex, that
    // call would block until the 5 s wait timed out and freeForOthers would stay false. Only when
    // config() returns does it end the call from within alert, which re-enters the exchange.
    struct ReenteringLink : RecordingLink {
        CallExchange *exchange = nullptr;
        std::future<void> other;
        bool freeForOthers = false;
        void alert(int call) override
        {
            RecordingLink::alert(call);
            other = std::async(std::launch::async, [this] { exchange->config(); });
            freeForOthers = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
            if (freeForOthers)
                exchange->ended(call, 0x3490);
        }
    } link;
    link.exchange = ex_.get();
    ex_->setLink(&link);
    const uint32_t a = registerApp();
    listen(a, 1u << 16);
    offer();
    next(a);
    put(a, capi::cmdALERT, capi::subREQ, plci_);
    // The helper thread must finish and the fixture's recorder must be restored before this local
    // link goes out of scope, because ex_ outlives it.
    link.other.wait();
    ex_->setLink(&link_);
    EXPECT_TRUE(link.freeForOthers);
    EXPECT_EQ(link.asked, (std::vector<std::string>{"alert 1"}));
    EXPECT_EQ(next(a), "ALERT_CONF 0");
    // ALERT_CONF is queued before the disconnect caused from inside alert.
    EXPECT_EQ(next(a), "DISCONNECT_IND 3490");
}

// The SIP side holds the wake of an application's wait, and of its
// descriptor, while it still handles the INVITE; both come when it ends.
TEST_F(CallExchangeTest, AHeldWakeComesWhenTheHoldEnds)
{
    const uint32_t a = registerApp();
    listen(a, 1u << 16);
    int32_t fd = -1;
    ASSERT_EQ(ex_->signalFd(a, &fd), 0u);
    // A poll with a zero timeout checks readability now, without blocking.
    auto readable = [fd] {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    };
    std::future<uint32_t> waiting = std::async(std::launch::async, [&] { return ex_->waitForSignal(a); });
    // With nothing queued, the wait is still blocked after 100 ms.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    {
        // While the hold lives, the offer queues a CONNECT_IND, yet neither the blocked wait nor
        // the descriptor is woken.
        CallExchange::WakeHold hold(*ex_);
        ASSERT_EQ(offer(), 1);
        EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        EXPECT_FALSE(readable());
    }
    // Leaving the scope releases the hold, and both wakes arrive together.
    EXPECT_TRUE(readable());
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), 0u);
    EXPECT_EQ(next(a), "CONNECT_IND 16 0301234567");
    EXPECT_EQ(next(a), "(none)");
    // Once the queue is drained, the descriptor is no longer readable.
    EXPECT_FALSE(readable());
}
