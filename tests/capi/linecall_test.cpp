// A line against the simulated exchange: information elements during an
// incoming call, and outgoing calls from dialling to clearing.
#include "CapiTestEnvironment.h"
#include "capi/CapiDriver.h"
#include "capi/IsdnDevice.h"
#include "capi/IsdnManager.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

using namespace capi;

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new capitest::SimEnvironment("linecall_test"));

using capitest::bChannelsInUse;
using capitest::sim;
using capitest::waitFor;

// The exchange's line for the latest call dialled to `number` ("" when none).
std::string simCall(const std::string &number)
{
    std::istringstream lines(sim("calls"));
    std::string line, found;
    while (std::getline(lines, line))
        if (line.find(" to " + number + " ") != std::string::npos)
            found = line;
    return found;
}

int simCallId(const std::string &callLine)
{
    int id = 0;
    return std::sscanf(callLine.c_str(), "call %d", &id) == 1 ? id : 0;
}

// A manager with one line that records its events.
struct Station {
    Station()
    {
        manager.OnError = [this](IsdnManagerBase &, uint16_t c1, uint16_t c2, int) {
            errors << QStringLiteral("%1 %2").arg(c1).arg(c2, 0, 16);
        };
        line.Name = QStringLiteral("Line1");
        line.setManager(&manager);
        line.OnOutgoingCall = [this](IsdnLineBase &) { events << QStringLiteral("outgoing"); };
        line.OnConnect = [this](IsdnLineBase &l) {
            events << QStringLiteral("connect");
            connectedNumber = l.ConnectedNumber().Number;
        };
        line.OnDisconnect = [this](IsdnLineBase &, uint16_t r) {
            events << QStringLiteral("disconnect %1").arg(r, 0, 16);
        };
        line.OnCallBackQuery = [this](IsdnLineBase &, bool &) { events << QStringLiteral("query"); };
        line.CalledMSN.Number = "0307654321";
        line.OwnMSN.Number = "4711";
    }
    void start()
    {
        manager.Loaded();
        ASSERT_TRUE(manager.Registered());
    }
    // Dials and waits until the exchange has the call and the line its PLCI.
    int dial()
    {
        EXPECT_EQ(line.Connect(), 0);
        EXPECT_EQ(line.State(), csConnectPending);
        EXPECT_TRUE(waitFor([&] { return events.contains(QStringLiteral("outgoing")); }));
        const std::string call = simCall(line.CalledMSN.Number);
        EXPECT_NE(call.find(" out "), std::string::npos) << call;
        EXPECT_NE(call.find("state dialing"), std::string::npos) << call;
        EXPECT_NE(call.find("from 4711"), std::string::npos) << call;
        return simCallId(call);
    }
    bool waitEvent(const char *text) { return waitFor([&] { return events.contains(QLatin1String(text)); }); }

    IsdnManager manager;
    IsdnLine line;
    QStringList events;
    QStringList errors;
    std::string connectedNumber;
};

class LineCallTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        sim("reset");
        EXPECT_EQ(bChannelsInUse(), 0);
    }
};

} // namespace

// Elements of an incoming call reach the line's events through the real
// driver interface, decoded; the Infos of the line decide what is listened for.
TEST_F(LineCallTest, InfoElementsDuringACall)
{
    Station s;
    s.line.CallResponse.Services = {cipSpeech};
    s.line.OnIncomingCall = [](IsdnLineBase &, const QByteArray &, RejectValue &a) { a = rvSUSPEND; };
    s.line.Infos = {infoCharge, infoDisplay, infoDateTime, infoChannelID, infoProgress};
    QStringList got;
    s.line.OnCharge = [&](IsdnLineBase &, uint32_t u, uint32_t c, ChargeKind k) {
        got << QStringLiteral("charge %1 %2 %3").arg(u).arg(c).arg(int(k));
    };
    s.line.OnInfoDisplay = [&](IsdnLineBase &, const QString &t) { got << QStringLiteral("display ") + t; };
    s.line.OnInfoDateTime = [&](IsdnLineBase &, const QDateTime &d) {
        got << QStringLiteral("date ") + d.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    };
    s.line.OnInfoChannelID = [&](IsdnLineBase &, bool pri, bool excl, int sel, int, int) {
        got << QStringLiteral("channel %1 %2 %3").arg(pri).arg(excl).arg(sel);
    };
    s.line.OnInfoMessage = [&](IsdnLineBase &, Q931Message m) { got << QStringLiteral("message %1").arg(int(m)); };
    s.start();
    const int id = testcommon::simCallId(sim("call 0301234567 to 4711 cip 1"));
    ASSERT_GT(id, 0);
    ASSERT_TRUE(waitFor([&] { return s.line.State() == csConnectSuspended; }));

    const std::string call = std::to_string(id);
    for (const std::string cmd : {"charge 12", "currency 250", "display Tarif 2", "element 0x29 180c1f173b",
                                   "element 0x29 180d1f173b", "element 0x18 89", "message 0x7B", "message 0x08"})
        ASSERT_NE(sim("info " + call + " " + cmd).find("OK"), std::string::npos) << cmd;
    ASSERT_TRUE(waitFor([&] { return got.size() >= 6; })) << got.join(',').toStdString();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The impossible date (month 13) and the unknown message type raise nothing.
    EXPECT_EQ(got, (QStringList{"charge 12 0 0", "charge 0 250 1", "display Tarif 2", "date 2024-12-31 23:59",
                                "channel 0 1 1", "message 123"}));
    EXPECT_TRUE(s.errors.isEmpty()) << s.errors.join(',').toStdString();
}

// Dialled, answered by the far end, no data device: the line is connected
// and, having nothing to connect at the B3 level, clears the call itself.
TEST_F(LineCallTest, OutgoingCallWithoutDeviceClearsItself)
{
    Station s;
    s.start();
    const int id = s.dial();
    ASSERT_GT(id, 0);
    EXPECT_GT(s.line.connectionID(), 0xFFu);  // the PLCI from CONNECT_CONF, not the request number
    EXPECT_EQ(bChannelsInUse(), 1);

    ASSERT_NE(sim("answer " + std::to_string(id)).find("OK"), std::string::npos);
    ASSERT_TRUE(s.waitEvent("disconnect 0"));
    EXPECT_EQ(s.events, (QStringList{"outgoing", "connect", "disconnect 0"}));
    EXPECT_EQ(s.connectedNumber, "0307654321");
    EXPECT_EQ(s.line.State(), csDisconnected);
    EXPECT_EQ(s.line.connectionID(), 0u);
    EXPECT_EQ(bChannelsInUse(), 0);
    EXPECT_TRUE(s.errors.isEmpty()) << s.errors.join(',').toStdString();
}

// With a data device the answered call gets its B3 connection; the
// application's Disconnect takes B3 down first, then the call.
TEST_F(LineCallTest, OutgoingCallWithDeviceAndDisconnect)
{
    Station s;
    IsdnDevice device;
    device.SetLine(&s.line);
    int b3 = 0;
    device.OnConnect = [&](IsdnDeviceBase &) { ++b3; };
    s.start();
    const int id = s.dial();
    ASSERT_GT(id, 0);
    EXPECT_EQ(s.line.Connect(), kErrLineNotIdle);  // one call per line

    sim("answer " + std::to_string(id));
    ASSERT_TRUE(waitFor([&] { return b3 == 1; })) << simCall("0307654321");
    EXPECT_EQ(s.line.State(), csConnected);
    EXPECT_EQ(s.line.connectedDevices(), 1);
    EXPECT_NE(simCall("0307654321").find("b3 connected"), std::string::npos);

    EXPECT_EQ(s.line.Disconnect(), 0);
    ASSERT_TRUE(s.waitEvent("disconnect 0"));
    EXPECT_EQ(device.State(), csDisconnected);
    EXPECT_EQ(s.line.State(), csDisconnected);
    EXPECT_EQ(s.events, (QStringList{"outgoing", "connect", "disconnect 0"}));
    EXPECT_EQ(simCall("0307654321").find("b3 connected"), std::string::npos);
    EXPECT_TRUE(s.errors.isEmpty()) << s.errors.join(',').toStdString();
    device.SetLine(nullptr);
}

// The far end never answers: busy, or no channel. The line ends idle, its
// B channel is free, and a second call can be dialled; "no channel" asks
// the application about a call-back, which needs an offer it never got.
TEST_F(LineCallTest, OutgoingCallRefusedByTheNetwork)
{
    Station s;
    bool callBack = true;
    int query = 0;
    s.line.OnCallBackQuery = [&](IsdnLineBase &, bool &cb) {
        ++query;
        cb = callBack;
    };
    s.start();
    const struct {
        const char *how;
        const char *event;
        int queries;
    } cases[] = {{"busy", "disconnect 3491", 0}, {"0x34A2", "disconnect 34a2", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        s.events.clear();
        query = 0;
        const int id = s.dial();
        ASSERT_GT(id, 0);
        ASSERT_NE(sim("hangup " + std::to_string(id) + " " + c.how).find("OK"), std::string::npos);
        ASSERT_TRUE(s.waitEvent(c.event)) << s.events.join(',').toStdString();
        EXPECT_EQ(query, c.queries);
        EXPECT_EQ(s.line.State(), csDisconnected);
        EXPECT_EQ(bChannelsInUse(), 0);
    }
    EXPECT_EQ(s.line.requestCallBack(), kErrNoCallBackOffer);
    EXPECT_TRUE(s.errors.isEmpty()) << s.errors.join(',').toStdString();
}
