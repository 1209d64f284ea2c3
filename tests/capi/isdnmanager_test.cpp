// Manager, message thread and lines against the simulated exchange: calls are
// placed and cleared through its control socket, the layer sees them through
// the real driver interface, and every event is awaited in the Qt event loop
// of the test's main thread.
#include "CapiTestEnvironment.h"
#include "capi/CapiDriver.h"
#include "capi/IsdnManager.h"

#include <QElapsedTimer>
#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace capi;

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new capitest::SimEnvironment("isdnmanager_test"));

using capitest::bChannelsInUse;
using capitest::callState;
using capitest::sim;
using capitest::stateContains;
using capitest::waitFor;

struct ErrorRecord {
    uint16_t code1, code2;
    int conId;
};

// A monitor-like set-up: a FilteringIsdnManager that creates one line per call in
// its OnIncomingCall and lets the line answer with `lineAction`.
struct Monitor {
    explicit Monitor(QStringList msns = {QStringLiteral("4711")},
                     CipMask services = {cipSpeech, cipAudio_31Khz, cipTelephony})
    {
        manager = std::make_unique<FilteringIsdnManager>();
        manager->CallResponse.MSNs = msns;
        manager->CallResponse.Services = services;
        manager->OnError = [this](IsdnManagerBase &, uint16_t c1, uint16_t c2, int id) {
            errors.push_back({c1, c2, id});
        };
        manager->OnIncomingCall = [this](IsdnManager &m, IsdnLineBase *&line, const IsdnController &,
                                         RejectValue &action) {
            ++managerCalls;
            action = managerAction;
            if (!createLines)
                return;
            auto l = std::make_unique<IsdnLine>();
            l->setManager(&m);
            l->OnIncomingCall = [this](IsdnLineBase &ln, const QByteArray &, RejectValue &a) {
                callers.push_back(ln.incomingCall().CallingPartyNumber.Number);
                a = lineAction;
            };
            l->OnConnect = [this](IsdnLineBase &) { ++connects; };
            l->OnDisconnect = [this](IsdnLineBase &, uint16_t reason) { reasons.push_back(reason); };
            line = l.get();
            lines.push_back(std::move(l));
        };
        manager->Loaded();
    }

    std::unique_ptr<FilteringIsdnManager> manager;
    std::vector<std::unique_ptr<IsdnLine>> lines;
    RejectValue managerAction = rvACCEPT;
    RejectValue lineAction = rvSUSPEND;
    bool createLines = true;
    int managerCalls = 0;
    int connects = 0;
    std::vector<std::string> callers;
    std::vector<uint16_t> reasons;
    std::vector<ErrorRecord> errors;
};

int placeCall(const std::string &args)
{
    const std::string reply = sim("call " + args);
    const int id = testcommon::simCallId(reply);
    EXPECT_GT(id, 0) << reply;
    return id;
}

class ISDNManagerTest : public ::testing::Test {
protected:
    void TearDown() override { sim("reset"); }
};

} // namespace

TEST_F(ISDNManagerTest, LoadsRegistersAndListens)
{
    Monitor m;
    ASSERT_TRUE(m.manager->Registered());
    EXPECT_NE(m.manager->ApplId(), 0);
    EXPECT_TRUE(m.manager->Installed());
    EXPECT_EQ(m.manager->totalBChannels(), 2);
    EXPECT_FALSE(m.manager->Manufacturer.isEmpty());
    EXPECT_NE(sim("apps").find("OK 1 apps"), std::string::npos);
    EXPECT_TRUE(m.errors.empty());
}

// The monitor's way: the call is alerted and left ringing, then the caller
// hangs up; the line learns the network's reason and no answer was sent.
TEST_F(ISDNManagerTest, SuspendedCallClearedByCaller)
{
    Monitor m;
    std::vector<ConnectionState> states;
    const int id = placeCall("0301234567 to 4711 cip 1");
    ASSERT_TRUE(waitFor([&] { return m.lines.size() == 1 && !m.callers.empty(); }));
    IsdnLine &line = *m.lines.front();
    line.OnStateChange = [&](CapiConnection &c) { states.push_back(c.State()); };
    EXPECT_EQ(m.callers.front(), "0301234567");
    EXPECT_EQ(line.State(), csConnectSuspended);
    EXPECT_EQ(line.incomingCall().CalledPartyNumber.Number, "4711");
    EXPECT_EQ(line.incomingCall().CIPValue, cipSpeech);
    EXPECT_EQ(line.controllerNumber(), 1);
    EXPECT_EQ(bChannelsInUse(), 1);
    ASSERT_TRUE(stateContains(id, "state alerting answer alert")) << callState(id);

    ASSERT_NE(sim("hangup " + std::to_string(id) + " 0x3490").rfind("OK", 0), std::string::npos);
    ASSERT_TRUE(waitFor([&] { return !m.reasons.empty(); }));
    EXPECT_EQ(m.reasons.front(), 0x3490);
    EXPECT_EQ(line.lastReason(), 0x3490);
    EXPECT_EQ(line.State(), csDisconnected);
    EXPECT_EQ(line.connectionID(), 0u);
    EXPECT_EQ(states, std::vector<ConnectionState>{csDisconnected});
    EXPECT_EQ(bChannelsInUse(), 0);
    // Operations on the finished call answer as the line's codes say.
    EXPECT_EQ(line.acceptCall(), kErrNoCallOffered);
    EXPECT_EQ(line.Disconnect(), 0);
    EXPECT_TRUE(m.errors.empty());
}

// Accepting and rejecting, and the monitor's "accept, then hang up".
TEST_F(ISDNManagerTest, LineAnswers)
{
    struct Case {
        const char *name;
        RejectValue lineAction;
        const char *exchangeSees;
        bool connects;
    };
    const Case cases[] = {
        {"accept", rvACCEPT, "state connected", true},
        {"busy", rvBUSY, "answer reject 3", false},
        {"reject", rvREJECT, "answer reject 2", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Monitor m;
        m.lineAction = c.lineAction;
        const int id = placeCall("0301234567 to 4711 cip 1");
        ASSERT_TRUE(waitFor([&] { return !m.lines.empty(); }));
        ASSERT_TRUE(stateContains(id, c.exchangeSees)) << callState(id);
        IsdnLine &line = *m.lines.front();
        if (c.connects) {
            ASSERT_TRUE(waitFor([&] { return m.connects == 1; }));
            EXPECT_EQ(line.State(), csConnected);
            EXPECT_EQ(line.sendDTMFDigits(QString(201, QLatin1Char('1'))), kErrTooManyDTMFDigits);
            EXPECT_EQ(line.sendDTMFDigits(QStringLiteral("12E")), kErrBadDTMFDigit);
            EXPECT_EQ(line.Disconnect(), 0);
            EXPECT_EQ(line.State(), csDisconnectPending);
        }
        ASSERT_TRUE(waitFor([&] { return !m.reasons.empty(); })) << callState(id);
        EXPECT_EQ(line.State(), csDisconnected);
        EXPECT_EQ(bChannelsInUse(), 0);
        EXPECT_TRUE(m.errors.empty());
        sim("reset");
    }
}

// The call filter of CallResponse: exact MSN, service in the set. A call that
// does not pass raises no event and, with no line, is ignored (Reject 1).
TEST_F(ISDNManagerTest, CallResponseFilter)
{
    struct Case {
        const char *name;
        QStringList msns;
        const char *call;
        bool raised;
    };
    const Case cases[] = {
        {"same MSN", {QStringLiteral("4711")}, "0301234567 to 4711 cip 1", true},
        {"one of several", {QStringLiteral("12"), QStringLiteral("4711")}, "0301234567 to 4711 cip 16", true},
        {"area code in front", {QStringLiteral("4711")}, "0301234567 to 0304711 cip 1", false},
        {"other MSN", {QStringLiteral("4711")}, "0301234567 to 4712 cip 1", false},
        {"no MSNs: every number", {}, "0301234567 to 999 cip 4", true},
        // Offered (the listen mask has data) but no longer in the services.
        {"service not wanted", {}, "0301234567 to 4711 cip 2", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Monitor m(c.msns, {cipSpeech, cipData, cipAudio_31Khz, cipTelephony});
        m.manager->CallResponse.Services.Exclude(cipData);
        const int id = placeCall(c.call);
        if (c.raised) {
            ASSERT_TRUE(waitFor([&] { return m.managerCalls == 1; }));
            ASSERT_TRUE(stateContains(id, "answer alert")) << callState(id);
        } else {
            ASSERT_TRUE(stateContains(id, "answer ignore")) << callState(id);
            EXPECT_EQ(m.managerCalls, 0);
            EXPECT_TRUE(m.lines.empty());
        }
        sim("reset");
    }
}

// A handler that asks for a refusal but hands over no line: the call is
// ignored, not refused.
TEST_F(ISDNManagerTest, RefusalWithoutLineIsIgnore)
{
    Monitor m;
    m.createLines = false;
    m.managerAction = rvBUSY;
    const int id = placeCall("0301234567 to 4711 cip 1");
    ASSERT_TRUE(waitFor([&] { return m.managerCalls == 1; }));
    ASSERT_TRUE(stateContains(id, "answer ignore")) << callState(id);
}

// A handler may alert on its line before its slower work: the exchange
// hears the alert while the handler still runs, and hears it once.
TEST_F(ISDNManagerTest, HandlerAlertsBeforeItGoesOn)
{
    Monitor m;
    int id = 0;
    std::string seenInHandler;
    bool again = false;
    m.manager->OnIncomingCall = [&](IsdnManager &mgr, IsdnLineBase *&line, const IsdnController &,
                                    RejectValue &action) {
        auto l = std::make_unique<IsdnLine>();
        l->setManager(&mgr);
        l->OnIncomingCall = [](IsdnLineBase &, const QByteArray &, RejectValue &a) { a = rvSUSPEND; };
        l->OnDisconnect = [&](IsdnLineBase &, uint16_t reason) { m.reasons.push_back(reason); };
        EXPECT_TRUE(mgr.AlertIncomingCall(*l));
        EXPECT_EQ(l->State(), csConnectSuspended);
        again = mgr.AlertIncomingCall(*l);
        QElapsedTimer clock;
        clock.start();
        while (seenInHandler.find("answer alert") == std::string::npos && clock.elapsed() < 2000) {
            seenInHandler = callState(id);
            QThread::msleep(5);
        }
        action = rvSUSPEND;
        line = l.get();
        m.lines.push_back(std::move(l));
    };
    id = placeCall("0301234567 to 4711 cip 1");
    ASSERT_TRUE(waitFor([&] { return m.lines.size() == 1; }));
    EXPECT_NE(seenInHandler.find("state alerting answer alert"), std::string::npos) << seenInHandler;
    EXPECT_TRUE(again);
    // Outside a CONNECT_IND there is nothing to alert.
    IsdnLine stranger;
    EXPECT_TRUE(m.manager->AlertIncomingCall(stranger));
    EXPECT_EQ(stranger.State(), csDisconnected);

    sim("hangup " + std::to_string(id) + " 0x3490");
    ASSERT_TRUE(waitFor([&] { return !m.reasons.empty(); }));
    EXPECT_EQ(m.lines.front()->State(), csDisconnected);
    EXPECT_EQ(bChannelsInUse(), 0);
    EXPECT_TRUE(m.errors.empty());
}

// A line that is gone when the caller hangs up: the DISCONNECT_IND is
// answered (the exchange frees the call) and nothing else happens.
TEST_F(ISDNManagerTest, DisconnectForUnknownPlci)
{
    Monitor m;
    const int id = placeCall("0301234567 to 4711 cip 1");
    ASSERT_TRUE(waitFor([&] { return m.lines.size() == 1; }));
    m.lines.clear();  // destroys the line: it leaves the manager, frees its channel
    EXPECT_EQ(bChannelsInUse(), 0);
    EXPECT_TRUE(m.manager->Lines().empty());
    sim("hangup " + std::to_string(id) + " 0x3490");
    ASSERT_TRUE(stateContains(id, "state ended")) << callState(id);
    // The next call is handled normally.
    placeCall("0301234567 to 4711 cip 1");
    ASSERT_TRUE(waitFor([&] { return m.lines.size() == 1; }));
    EXPECT_TRUE(m.errors.empty());
    EXPECT_TRUE(m.reasons.empty());
}

// A handler may delete its line in OnDisconnect.
TEST_F(ISDNManagerTest, LineDeletedInItsDisconnectHandler)
{
    Monitor m;
    const int id = placeCall("0301234567 to 4711 cip 1");
    ASSERT_TRUE(waitFor([&] { return m.lines.size() == 1; }));
    bool deleted = false;
    // The handler's own closure goes with the line: nothing after the clear.
    m.lines.front()->OnDisconnect = [&](IsdnLineBase &, uint16_t) {
        deleted = true;
        m.lines.clear();
    };
    sim("hangup " + std::to_string(id) + " 0x3490");
    ASSERT_TRUE(waitFor([&] { return deleted; }));
    EXPECT_TRUE(m.manager->Lines().empty());
}

TEST_F(ISDNManagerTest, ReleasedWhileCallsRing)
{
    auto m = std::make_unique<Monitor>();
    const int a = placeCall("0301234567 to 4711 cip 1");
    const int b = placeCall("0309876543 to 4711 cip 1");
    ASSERT_TRUE(waitFor([&] { return m->lines.size() == 2; }));
    ASSERT_TRUE(stateContains(b, "answer alert"));
    EXPECT_EQ(bChannelsInUse(), 2);

    auto lines = std::move(m->lines);
    m->manager.reset();
    for (const auto &line : lines) {
        EXPECT_EQ(line->State(), csDisconnected);
        EXPECT_EQ(line->Manager(), nullptr);
    }
    EXPECT_EQ(bChannelsInUse(), 0);
    EXPECT_NE(sim("apps").find("OK 0 apps"), std::string::npos);
    // The exchange keeps offering the calls to other terminals.
    EXPECT_NE(callState(a).find("answer ignore"), std::string::npos) << callState(a);

    // A new manager registers and takes calls again.
    Monitor again;
    placeCall("0301234567 to 4711 cip 1");
    ASSERT_TRUE(waitFor([&] { return again.lines.size() == 1; }));
}

// Release while the message thread is waiting for the main thread to run a
// step: the release runs that step itself instead of deadlocking.
TEST_F(ISDNManagerTest, ReleaseWithStepPending)
{
    Monitor m;
    placeCall("0301234567 to 4711 cip 1");
    // No events processed: the thread sits in its hand-over.
    QElapsedTimer t;
    t.start();
    m.manager.reset();
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_LE(m.lines.size(), 1u);
}

// Release from inside one of the manager's own events must not wait for the
// thread that is waiting for that very event.
TEST_F(ISDNManagerTest, ReleaseFromInsideAnEvent)
{
    Monitor m;
    bool released = false;
    m.manager->OnIncomingCall = [&](IsdnManager &mgr, IsdnLineBase *&, const IsdnController &, RejectValue &) {
        mgr.releaseApp();
        released = true;
    };
    placeCall("0301234567 to 4711 cip 1");
    ASSERT_TRUE(waitFor([&] { return released; }));
    EXPECT_FALSE(m.manager->Registered());
    // Registering again gives a working thread.
    m.manager->OnIncomingCall = nullptr;
    ASSERT_EQ(m.manager->RegisterApp(), 0u);
    ASSERT_EQ(m.manager->Listen(), 0u);
    const int id = placeCall("0301234567 to 4711 cip 1");
    ASSERT_TRUE(stateContains(id, "answer ignore")) << callState(id);
}

TEST_F(ISDNManagerTest, TwoManagersInOneProcess)
{
    Monitor first, second;
    ASSERT_TRUE(first.manager->Registered());
    ASSERT_TRUE(second.manager->Registered());
    EXPECT_NE(first.manager->ApplId(), second.manager->ApplId());
    EXPECT_NE(first.manager->Thread(), second.manager->Thread());

    const std::string reply = sim("call 0301234567 to 4711 cip 1");
    EXPECT_NE(reply.find("offered 2"), std::string::npos) << reply;
    const int id = testcommon::simCallId(reply);
    ASSERT_TRUE(waitFor([&] { return first.lines.size() == 1 && second.lines.size() == 1; }));
    EXPECT_NE(first.lines.front()->Capi().ApplId, second.lines.front()->Capi().ApplId);
    sim("hangup " + std::to_string(id) + " 0x3490");
    ASSERT_TRUE(waitFor([&] { return first.reasons.size() == 1 && second.reasons.size() == 1; }));
    EXPECT_EQ(first.reasons.front(), 0x3490);
    EXPECT_EQ(second.reasons.front(), 0x3490);
}

// Ownerless INFO_IND goes to the manager; INFO for the line's call to the line.
TEST_F(ISDNManagerTest, InfoForLine)
{
    Monitor m;
    const int id = placeCall("0301234567 to 4711 cip 1");
    ASSERT_TRUE(waitFor([&] { return m.lines.size() == 1; }));
    IsdnLine &line = *m.lines.front();
    std::vector<uint32_t> charges;
    QString display;
    line.Infos = {infoCharge, infoDisplay};
    line.OnCharge = [&](IsdnLineBase &, uint32_t units, uint32_t, ChargeKind) { charges.push_back(units); };
    line.OnInfoDisplay = [&](IsdnLineBase &, const QString &text) { display = text; };
    // The line's Infos only count at the next listen.
    ASSERT_EQ(m.manager->Listen(), 0u);
    sim("info " + std::to_string(id) + " charge 12");
    sim("info " + std::to_string(id) + " display Hallo");
    ASSERT_TRUE(waitFor([&] { return !charges.empty() && !display.isEmpty(); }));
    EXPECT_EQ(charges.front(), 12u);
    EXPECT_EQ(display, QStringLiteral("Hallo"));
}

// settings and preconditions that need no call.
TEST_F(ISDNManagerTest, LineWithoutCall)
{
    IsdnLine line;
    EXPECT_EQ(line.Connect(), 406);  // no manager, so no driver
    EXPECT_EQ(line.acceptCall(), kErrNoCallOffered);
    EXPECT_EQ(line.rejectCall(rvBUSY), kErrNoCallOffered);
    EXPECT_EQ(line.Disconnect(), 0);
    EXPECT_EQ(line.sendDTMFDigits(QStringLiteral("1")), kErrLineNotConnected);
    line.setBProtocolMakro(bpmDATA);
    EXPECT_EQ(line.B1Protocol, 0);
    EXPECT_EQ(line.B2Protocol, 0);
    EXPECT_EQ(line.B3Protocol, 0);
    EXPECT_EQ(line.OwnService, cipData);

    Monitor m;
    line.setManager(m.manager.get());
    EXPECT_EQ(line.Connect(), kErrNoCalledNumber);
    EXPECT_EQ(line.startDTMFListen(), kErrLineNotConnected);
    EXPECT_EQ(line.stopDTMFListen(), kErrLineNotConnected);

    // Every B channel taken: nothing to dial on, and nothing is left allocated.
    line.CalledMSN.Number = "0301234";
    auto &controllers = CapiDriver::Instance().Controllers;
    std::vector<int> taken;
    for (const IsdnController &c : controllers.Items())
        while (controllers.allocController(c.Number) == 0)
            taken.push_back(c.Number);
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(line.Connect(), kErrNoFreeBChannel);
    EXPECT_EQ(line.State(), csDisconnected);
    EXPECT_EQ(line.connectionID(), 0u);
    for (int n : taken)
        controllers.freeController(n);
    ASSERT_EQ(m.manager->Lines().size(), 1u);
    EXPECT_EQ(line.Index(), 0);
    line.setManager(nullptr);
    EXPECT_TRUE(m.manager->Lines().empty());
}

// What a manager and a line are before anyone sets anything.
// The defaults a program relies on, seen through what the objects do.
TEST(ISDNDefaults, ManagerAndLine)
{
    FilteringIsdnManager m;
    EXPECT_FALSE(m.Registered());
    EXPECT_TRUE(m.Lines().empty());
    EXPECT_EQ(B3BlockLength(m.MaxB3BlockSize), 2048u);

    // The call filter is on and takes no service until the program names
    // some; then every called number passes.
    int raised = 0;
    m.OnIncomingCall = [&](IsdnManager &, IsdnLineBase *&, const IsdnController &, RejectValue &) { ++raised; };
    IncomingCallInfo &call = m.incomingCall();
    call.CIPValue = cipSpeech;
    call.CalledPartyNumber.Number = "4711";
    IsdnLineBase *line = nullptr;
    m.doIncomingCall(line);
    EXPECT_EQ(raised, 0);
    EXPECT_EQ(line, nullptr);
    m.CallResponse.Services = CipMask::All();
    m.doIncomingCall(line);
    EXPECT_EQ(raised, 1);

    // A new line is idle and alerts; without a manager it cannot dial, and
    // DTMF needs a call. It asks for charge information only.
    IsdnLine idle;
    EXPECT_EQ(idle.State(), csDisconnected);
    EXPECT_TRUE(idle.Alerting);
    idle.CalledMSN.Number = "0301234567";
    EXPECT_EQ(idle.Connect(), kErrCapiNotInstalled);
    EXPECT_EQ(idle.State(), csDisconnected);
    EXPECT_EQ(idle.startDTMFListen(), kErrLineNotConnected);
    EXPECT_EQ(idle.Infos.InfoMask(), InfoMaskBit(infoCharge));
    EXPECT_EQ(idle.InfosCallCtrl, 0u);
}
