// Information a line decodes during a call, and supplementary services:
// the element decoders on raw bytes (also cut short), the line's info
// handling with its Infos gates, and FACILITY_IND handling through the
// message thread against a driver that queues crafted messages and records
// what the layer puts (the simulated exchange offers no such services).
#include "CapiTestEnvironment.h"
#include "capi/CapiDriver.h"
#include "capi/wire/CapiMessage.h"
#include "capi/IsdnManager.h"
#include "capi/StructBytes.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace capi;

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new capitest::ThreadFakeEnvironment("linefacility_test", THREADFAKE_PATH));

using capitest::forEachPut;
using capitest::g_fake;
using capitest::message;
using capitest::queue;
using capitest::waitFor;

QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

// A message the layer put, with the facility parameter it carried.
struct Put {
    uint8_t command, subcommand;
    uint16_t number;
    uint32_t address;
    QByteArray parameter;  // facility request/response struct, length byte first; empty for none
};

// An empty struct on the wire is as good as none.
bool noParameter(const QByteArray &p) { return p.isEmpty() || p == QByteArray(1, '\0'); }

QByteArray structBytes(StructBytes s) { return s ? QByteArray(reinterpret_cast<const char *>(s), int(s[0]) + 1) : QByteArray(); }

std::vector<Put> puts()
{
    std::vector<Put> out;
    forEachPut([&](const CapiMessage &m) {
        QByteArray p;
        if (m.Command == cmdFACILITY)
            p = structBytes(m.Subcommand == subREQ ? m.FacilityRequestParameter : m.FacilityResponseParameter);
        out.push_back({m.Command, m.Subcommand, m.MessageNumber, m.Address, p});
    });
    return out;
}

// FACILITY_IND selector 3; `parameter` is the struct with its length byte.
void queueFacility(uint16_t number, uint32_t address, const QByteArray &parameter, uint16_t selector = 3)
{
    CapiMessage m = message(cmdFACILITY, subIND, number, address);
    m.FacilitySelector = selector;
    m.FacilityIndicationParameter = reinterpret_cast<const uint8_t *>(parameter.constData());
    queue(m);
}

// Waits until the layer has answered message `number`, and returns that answer.
Put answerTo(uint16_t number, uint8_t command = cmdFACILITY)
{
    Put found{};
    EXPECT_TRUE(waitFor([&] {
        for (const Put &p : puts())
            if (p.number == number && p.subcommand == subRESP && p.command == command) {
                found = p;
                return true;
            }
        return false;
    })) << "no answer to " << number;
    return found;
}

// Records every event of a line as text, in order.
struct Recorder {
    explicit Recorder(IsdnLineBase &line)
    {
        auto ss = [this](const char *name) {
            return [this, name](IsdnLineBase &, uint16_t success, ServiceInitiator who) {
                add(QStringLiteral("%1 %2 %3").arg(QLatin1String(name)).arg(success, 0, 16).arg(who == ssiSelf ? "self" : "remote"));
            };
        };
        line.OnHold = ss("hold");
        line.OnRetrieve = ss("retrieve");
        line.OnSuspend = ss("suspend");
        line.OnResume = ss("resume");
        line.OnCallTransfer = ss("transfer");
        line.OnCallDeflect = ss("deflect");
        line.OnConferenceBegin = ss("conference-begin");
        line.OnConferenceEnd = ss("conference-end");
        line.OnDTMFReceived = [this](IsdnLineBase &, const QString &d) { add(QStringLiteral("dtmf ") + d); };
        line.OnCallBack = [this](IsdnLineBase &, bool &accept) {
            add(QStringLiteral("callback"));
            accept = acceptCallBack;
        };
        line.OnCallBackStatus = [this](IsdnLineBase &, CallbackStatus st, uint16_t error) {
            add(QStringLiteral("status %1 %2").arg(int(st)).arg(error, 0, 16));
        };
        line.OnCallBackQuery = [this](IsdnLineBase &, bool &callBack) {
            add(QStringLiteral("query"));
            callBack = wantCallBack;
        };
        line.OnOutgoingCall = [this](IsdnLineBase &) { add(QStringLiteral("outgoing")); };
        line.OnDisconnect = [this](IsdnLineBase &, uint16_t r) { add(QStringLiteral("disconnect %1").arg(r, 0, 16)); };
        line.OnCharge = [this](IsdnLineBase &, uint32_t u, uint32_t c, ChargeKind k) {
            add(QStringLiteral("charge %1 %2 %3").arg(u).arg(c).arg(k == ckUnits ? "units" : "currency"));
        };
        line.OnInfoDisplay = [this](IsdnLineBase &, const QString &t) { add(QStringLiteral("display ") + t); };
        line.OnInfoCPN = [this](IsdnLineBase &, const QString &t) { add(QStringLiteral("cpn ") + t); };
        line.OnInfoUUS = [this](IsdnLineBase &, const QString &t) { add(QStringLiteral("uus ") + t); };
        line.OnInfoMessage = [this](IsdnLineBase &, Q931Message m) { add(QStringLiteral("message %1").arg(int(m))); };
        line.OnInfoProgress = [this](IsdnLineBase &, int cs, int loc, int desc) {
            add(QStringLiteral("progress %1 %2 %3").arg(cs).arg(loc).arg(desc));
        };
        line.OnInfoChannelID = [this](IsdnLineBase &, bool pri, bool excl, int sel, int type, int ch) {
            add(QStringLiteral("channel %1 %2 %3 %4 %5").arg(pri).arg(excl).arg(sel).arg(type).arg(ch));
        };
        line.OnInfoDateTime = [this](IsdnLineBase &, const QDateTime &d) {
            add(QStringLiteral("date ") + d.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        };
        line.OnInfo = [this](IsdnLineBase &, uint16_t n, const QByteArray &e) {
            add(QStringLiteral("info %1 %2").arg(n, 0, 16).arg(QString::fromLatin1(e.toHex())));
        };
    }
    void add(const QString &s) { events << s; }
    QStringList take()
    {
        QStringList out = events;
        events.clear();
        return out;
    }
    QStringList events;
    bool acceptCallBack = true;
    bool wantCallBack = false;
};

} // namespace

// ---- decoders on raw element bytes ----

TEST(InfoDecoders, ChannelProgressChargeDigitsDisplay)
{
    struct ChannelCase {
        const char *name, *bytes;
        bool ok;
        ChannelIdInfo want;
    };
    const ChannelCase channels[] = {
        {"basic rate, exclusive B2", "8a", true, {false, true, 2, 0, 0}},
        {"primary rate, B-channel units, channel 5", "a9 83 85", true, {true, true, 1, 1, 5}},
        {"primary rate H0 / H11 / H12 map types", "a1 86 81", true, {true, false, 1, 2, 1}},
        {"primary rate with interface identifier first", "e9 01 82 83 90", true, {true, true, 1, 1, 16}},
        {"primary rate cut after octet 3", "a9", true, {true, true, 1, 0, 0}},
        {"primary rate without channel number", "a9 89", true, {true, true, 1, 4, 0}},
        {"interface identifier never ends", "e9 01 02", true, {true, true, 1, 0, 0}},
        {"empty", "", false, {}},
    };
    for (const ChannelCase &c : channels) {
        SCOPED_TRACE(c.name);
        ChannelIdInfo got;
        ASSERT_EQ(DecodeInfoChannelID(hex(c.bytes), got), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(got.PrimaryRate, c.want.PrimaryRate);
        EXPECT_EQ(got.Exclusive, c.want.Exclusive);
        EXPECT_EQ(got.ChannelSelection, c.want.ChannelSelection);
        EXPECT_EQ(got.ChannelType, c.want.ChannelType);
        EXPECT_EQ(got.Channel, c.want.Channel);
    }

    struct ProgressCase {
        const char *bytes;
        bool ok;
        int coding, location, description;
    };
    const ProgressCase progress[] = {
        {"80 81", true, 0, 0, 1},  {"81 82", true, 0, 1, 2},  {"82 83", true, 0, 2, 3},
        {"84 84", true, 0, 3, 4},  {"85 88", true, 0, 4, 4},  {"87 8a", true, 0, 5, 5},
        {"e8 81", true, 3, 6, 1},  {"83 80", true, 0, 0, 5},  {"8a 7f", true, 0, 0, 5},
        {"80", false, 0, 0, 0},    {"", false, 0, 0, 0},
    };
    for (const ProgressCase &c : progress) {
        SCOPED_TRACE(c.bytes);
        ProgressInfo got;
        ASSERT_EQ(DecodeInfoProgress(hex(c.bytes), got), c.ok);
        if (c.ok) {
            EXPECT_EQ((std::vector<int>{got.CodingStandard, got.Location, got.Description}),
                      (std::vector<int>{c.coding, c.location, c.description}));
        }
    }

    uint32_t value = 0;
    EXPECT_TRUE(DecodeInfoCharge(hex("0c000000"), value));
    EXPECT_EQ(value, 12u);
    EXPECT_TRUE(DecodeInfoCharge(hex("78563412ff"), value));
    EXPECT_EQ(value, 0x12345678u);
    value = 7;
    EXPECT_FALSE(DecodeInfoCharge(hex("0c0000"), value));
    EXPECT_EQ(value, 7u);

    EXPECT_EQ(DecodeInfoCalledDigits(hex("81") + "4711"), QStringLiteral("4711"));
    EXPECT_EQ(DecodeInfoCalledDigits(hex("81")), QString());
    EXPECT_EQ(DecodeInfoCalledDigits(QByteArray()), QString());
    EXPECT_EQ(DecodeInfoDisplay(QByteArray(90, 'x')), QString(80, QLatin1Char('x')));

    Q931Message m{};
    EXPECT_TRUE(Q931MessageOf(0x8001, m));
    EXPECT_EQ(m, Q931Message::Alerting);
    EXPECT_TRUE(Q931MessageOf(0x807B, m));
    EXPECT_EQ(m, Q931Message::Information);
    EXPECT_FALSE(Q931MessageOf(0x8004, m));  // not in the table
    EXPECT_FALSE(Q931MessageOf(0x0001, m));  // an element, not a message type
}

TEST(InfoDecoders, DateTime)
{
    const QDate today(2026, 6, 1);  // two-digit years cover 1976..2075
    struct Case {
        const char *name, *bytes, *want;  // want nullptr: no date
    };
    const Case cases[] = {
        {"full", "18 0c 1f 17 3b 3a", "2024-12-31 23:59:58"},
        {"seconds absent", "18 01 02 03 04", "2024-01-02 03:04:00"},
        {"oldest year of the window", "4c 01 01 00 00", "1976-01-01 00:00:00"},
        {"newest year of the window", "4b 01 01 00 00", "2075-01-01 00:00:00"},
        {"99 is last century", "63 07 01 0c 00", "1999-07-01 12:00:00"},
        {"29 February 2000", "00 02 1d 00 00", "2000-02-29 00:00:00"},
        {"29 February of a common year", "17 02 1d 00 00", nullptr},
        {"month 13", "18 0d 01 00 00", nullptr},
        {"day 0", "18 01 00 00 00", nullptr},
        {"hour 24", "18 01 01 18 00", nullptr},
        {"second 60", "18 01 01 00 00 3c", nullptr},
        {"year beyond two digits", "64 01 01 00 00", nullptr},
        {"minute missing", "18 01 01 00", nullptr},
        {"empty", "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDateTime got;
        const bool ok = DecodeInfoDateTime(hex(c.bytes), today, got);
        ASSERT_EQ(ok, c.want != nullptr);
        if (ok) {
            EXPECT_EQ(got.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), QLatin1String(c.want));
        }
    }

    // The text follows the locale: month first only where its short date does.
    const QByteArray e = hex("18 0c 1f 17 3b");
    EXPECT_EQ(InfoDateTimeText(e, QLocale(QLocale::English, QLocale::UnitedStates)), QStringLiteral("12/31/24 23:59:00"));
    EXPECT_EQ(InfoDateTimeText(e, QLocale(QLocale::German, QLocale::Germany)), QStringLiteral("31.12.24 23:59:00"));
    EXPECT_EQ(InfoDateTimeText(hex("18 0c 1f 17"), QLocale::c()), QString());
}

// The line's info handling: which event each InfoNumber raises, and only
// when the matching Infos member is set.
TEST(LineInfo, EventsFollowInfoNumberAndInfos)
{
    struct Case {
        const char *name;
        uint16_t number;
        QByteArray element;
        CapiInfoTexts infos;
        QStringList want;
    };
    const CapiInfoTexts all{infoCharge, infoDisplay, infoDateTime, infoChannelID, infoProgress, infoUUS, infoCPN};
    const Case cases[] = {
        {"charge units", 0x4000, hex("0c000000"), {infoCharge}, {"charge 12 0 units"}},
        {"charge currency", 0x4001, hex("64000000"), {infoCharge}, {"charge 0 100 currency"}},
        {"charge without infoCharge", 0x4000, hex("0c000000"), {infoDisplay}, {}},
        {"charge cut short", 0x4000, hex("0c00"), all, {}},
        {"other charging number", 0x4002, hex("0c000000"), all, {}},
        {"display", 0x28, QByteArray("Hallo"), {infoDisplay}, {"display Hallo"}},
        {"display not wanted", 0x28, QByteArray("Hallo"), {infoCharge}, {}},
        {"date", 0x29, hex("18 0c 1f 17 3b 3a"), {infoDateTime}, {"date 2024-12-31 23:59:58"}},
        {"impossible date", 0x29, hex("18 0d 1f 17 3b"), all, {}},
        {"channel", 0x18, hex("89"), {infoChannelID}, {"channel 0 1 1 0 0"}},
        {"empty channel element", 0x18, QByteArray(), all, {}},
        {"progress", 0x1E, hex("82 88"), {infoProgress}, {"progress 0 2 4"}},
        {"progress cut short", 0x1E, hex("82"), all, {}},
        {"user-user", 0x7E, QByteArray("hi"), {infoUUS}, {"uus hi"}},
        {"message type", 0x8007, QByteArray(), {infoProgress}, {"message 7"}},
        {"message type not in the table", 0x8008, QByteArray(), {infoProgress}, {}},
        {"message type without infoProgress", 0x8007, QByteArray(), {infoCharge}, {}},
        {"other element", 0x08, hex("8090"), {}, {"info 8 8090"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IsdnLine line;
        Recorder r(line);
        line.Infos = c.infos;
        const QByteArray wire = QByteArray(1, char(c.element.size())) + c.element;
        CapiMessage m = message(cmdINFO, subIND, 1, 0x0101);
        m.InfoNumber = c.number;
        m.InfoElement = reinterpret_cast<const uint8_t *>(wire.constData());
        line.storeMessage(m);
        line.doInfo();
        EXPECT_EQ(r.take(), c.want);
    }
}

// Called-number digits of overlap receiving add up; the event only with infoCPN.
TEST(LineInfo, CalledNumberDigitsCollect)
{
    IsdnLine line;
    Recorder r(line);
    const QByteArray parts[] = {hex("81") + "47", hex("81") + "11", hex("81")};
    for (const QByteArray &part : parts) {
        const QByteArray wire = QByteArray(1, char(part.size())) + part;
        CapiMessage m = message(cmdINFO, subIND, 1, 0x0101);
        m.InfoNumber = 0x70;
        m.InfoElement = reinterpret_cast<const uint8_t *>(wire.constData());
        line.storeMessage(m);
        line.doInfo();
        line.Infos.Include(infoCPN);  // the first part is collected silently
    }
    EXPECT_EQ(line.collectedDigits(), QStringLiteral("4711"));
    EXPECT_EQ(r.take(), (QStringList{"cpn 4711", "cpn 4711"}));
}

// ---- supplementary services through the message thread ----

class LineFacilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_fake.Reset();
        manager = std::make_unique<IsdnManager>();
        manager->OnError = [this](IsdnManagerBase &, uint16_t c1, uint16_t c2, int) {
            errors.push_back(QStringLiteral("%1 %2").arg(c1).arg(c2, 0, 16));
        };
        manager->Loaded();
        ASSERT_TRUE(manager->Registered());
        line = std::make_unique<IsdnLine>();
        line->setManager(manager.get());
        recorder = std::make_unique<Recorder>(*line);
    }
    void TearDown() override
    {
        recorder.reset();
        line.reset();
        manager.reset();
        EXPECT_EQ(CapiDriver::Instance().Controllers.Controller(1)->BChannelsInUse, 0);
    }
    // A line in an answered incoming call on controller 1 (holding a B channel).
    void inCall(IsdnLine *l = nullptr, uint32_t plci = kPlci, uint16_t number = 900)
    {
        if (!l)
            l = line.get();
        l->CallResponse.Services = {cipSpeech};
        CapiMessage ind = message(cmdCONNECT, subIND, number, plci);
        ind.CIPValue = 1;
        queue(ind);
        answerTo(number, cmdCONNECT);
        queue(message(cmdCONNECT_ACTIVE, subIND, number + 1, plci));
        answerTo(number + 1, cmdCONNECT_ACTIVE);
        ASSERT_EQ(l->State(), csConnected);
        ASSERT_EQ(l->connectionID(), plci);
    }

    static constexpr uint32_t kPlci = 0x0101;
    std::unique_ptr<IsdnManager> manager;
    std::unique_ptr<IsdnLine> line;
    std::unique_ptr<Recorder> recorder;
    QStringList errors;
};

// Notifications from the far end (only when asked for) and results of the
// line's own requests; each answered with the function echoed back.
TEST_F(LineFacilityTest, NotificationsAndResults)
{
    inCall();
    struct Case {
        const char *name;
        QByteArray parameter;
        CallControlInfoSet wanted;
        QStringList events;
        const char *response;
    };
    const Case cases[] = {
        {"remote hold", hex("03 00 80 00"), ctrlHoldRetrieve, {"hold 0 remote"}, "03 00 80 00"},
        {"remote hold not asked for", hex("03 00 80 00"), ctrlECT, {}, "03 00 80 00"},
        {"remote retrieve", hex("03 01 80 00"), ctrlHoldRetrieve, {"retrieve 0 remote"}, "03 01 80 00"},
        {"remote suspend", hex("03 02 80 00"), ctrlSuspendResume, {"suspend 0 remote"}, "03 02 80 00"},
        {"remote resume", hex("03 03 80 00"), ctrlSuspendResume, {"resume 0 remote"}, "03 03 80 00"},
        {"transfer alerting", hex("03 09 80 00"), ctrlECT, {"transfer 0 remote"}, "03 09 80 00"},
        {"transfer active", hex("03 0a 80 00"), ctrlECT, {"transfer 0 remote"}, "03 0a 80 00"},
        {"remote conference", hex("03 0b 80 00"), 0, {"conference-begin 0 remote"}, "03 0b 80 00"},
        {"suspend result", hex("05 04 00 02 00 00"), 0, {"suspend 0 self"}, "03 04 00 00"},
        {"transfer failed", hex("05 06 00 02 0b 30"), 0, {"transfer 300b self"}, "03 06 00 00"},
        {"deflection result", hex("05 0d 00 02 00 00"), 0, {"deflect 0 self"}, "03 0d 00 00"},
        {"result without its struct is no success", hex("02 04 00"), 0, {"suspend ffff self"}, "03 04 00 00"},
        {"unknown function", hex("03 77 00 00"), 0, {}, "03 77 00 00"},
    };
    uint16_t number = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        line->InfosCallCtrl = c.wanted;
        queueFacility(++number, kPlci, c.parameter);
        const Put answer = answerTo(number);
        EXPECT_EQ(answer.address, kPlci);
        EXPECT_EQ(answer.parameter.toHex(' '), hex(c.response).toHex(' '));
        EXPECT_EQ(recorder->take(), c.events);
    }
    // DTMF (selector 1): the digits, and a response without parameter.
    queueFacility(++number, kPlci, QByteArray("\x03" "12#", 4), 1);
    EXPECT_TRUE(noParameter(answerTo(number).parameter));
    EXPECT_EQ(recorder->take(), QStringList{"dtmf 12#"});
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char(',')).toStdString();
}

// Hold frees the B channel and makes the line Held; retrieve takes it back.
// Conference begin marks a conference, its end clears the mark.
TEST_F(LineFacilityTest, HoldRetrieveAndConference)
{
    inCall();
    auto &controller = *CapiDriver::Instance().Controllers.Controller(1);
    ASSERT_EQ(controller.BChannelsInUse, 1);

    queueFacility(10, kPlci, hex("05 02 00 02 01 30"));  // hold refused
    answerTo(10);
    EXPECT_EQ(line->State(), csConnected);
    queueFacility(11, kPlci, hex("05 02 00 02 00 00"));
    answerTo(11);
    EXPECT_EQ(line->State(), csHeld);
    EXPECT_EQ(controller.BChannelsInUse, 0);
    queueFacility(12, kPlci, hex("05 03 00 02 00 00"));
    answerTo(12);
    EXPECT_EQ(line->State(), csConnected);
    EXPECT_EQ(controller.BChannelsInUse, 1);  // the line's own again
    EXPECT_EQ(recorder->take(), (QStringList{"hold 3001 self", "hold 0 self", "retrieve 0 self"}));

    queueFacility(13, kPlci, hex("05 07 00 02 00 00"));
    answerTo(13);
    EXPECT_TRUE(line->inConference());
    queueFacility(14, kPlci, hex("05 08 00 02 00 00"));
    answerTo(14);
    EXPECT_FALSE(line->inConference());
    EXPECT_EQ(recorder->take(), (QStringList{"conference-begin 0 self", "conference-end 0 self"}));

    queue(message(cmdDISCONNECT, subIND, 15, kPlci));
    answerTo(15, cmdDISCONNECT);
    EXPECT_EQ(controller.BChannelsInUse, 0);
}

// Call completion end to end: the network retains the busy call, the
// application asks for a call-back when the call ends busy, the network
// confirms it, asks whether we are free, and finally lets us call again.
TEST_F(LineFacilityTest, CallBackFromBusyToCallBackCall)
{
    EXPECT_EQ(line->requestCallBack(), kErrNoCallBackOffer);
    inCall();
    queueFacility(20, kPlci, hex("07 13 80 04 78 56 34 12"));  // info retain: handle 0x12345678
    answerTo(20);
    EXPECT_TRUE(line->callBackOffered());
    EXPECT_EQ(line->callCompletionHandle(), 0x12345678u);
    EXPECT_EQ(line->requestCallBack(), kErrLineBusyForCallBack);

    recorder->wantCallBack = true;
    CapiMessage busy = message(cmdDISCONNECT, subIND, 21, kPlci);
    busy.Reason = 0x3491;
    queue(busy);
    answerTo(21, cmdDISCONNECT);
    EXPECT_EQ(recorder->take(), (QStringList{"disconnect 3491", "query"}));
    EXPECT_EQ(line->requestCallBack(), kErrSSInProgress);  // the first request is still open

    // The request went to controller 1 with the handle.
    const auto requests = [] {
        std::vector<Put> out;
        for (const Put &p : puts())
            if (p.command == cmdFACILITY && p.subcommand == subREQ && p.parameter.size() > 2 &&
                p.parameter[1] != '\x00')
                out.push_back(p);
        return out;
    };
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].address, 1u);
    EXPECT_EQ(requests()[0].number, line->Index() + 1);
    EXPECT_EQ(requests()[0].parameter.toHex(' '), hex("07 0f 00 04 78 56 34 12").toHex(' '));

    // Its result reaches the line by the handle although it names only the controller.
    queueFacility(22, 1, hex("0b 0f 00 08 00 00 78 56 34 12 21 00"));
    answerTo(22);
    EXPECT_EQ(recorder->take(), QStringList{"status 0 0"});
    ASSERT_TRUE(line->hasCallBackReference());
    EXPECT_EQ(line->callBackReference(), 0x21);

    // Is the line free? Yes while the handler agrees, no otherwise.
    queueFacility(23, 1, hex("05 0e 80 02 21 00"));
    EXPECT_EQ(answerTo(23).parameter.toHex(' '), hex("05 0e 80 02 01 00").toHex(' '));
    recorder->acceptCallBack = false;
    queueFacility(24, 1, hex("05 0e 80 02 21 00"));
    EXPECT_EQ(answerTo(24).parameter.toHex(' '), hex("05 0e 80 02 00 00").toHex(' '));
    EXPECT_EQ(recorder->take(), (QStringList{"callback", "callback"}));

    // B free, then remote user free: the call-back call is placed.
    queueFacility(25, 1, hex("05 10 80 02 21 00"));
    answerTo(25);
    line->CalledMSN.Number = "0301234";
    queueFacility(26, 1, hex("05 0f 80 02 21 00"));
    answerTo(26);
    EXPECT_EQ(recorder->take(), (QStringList{"status 3 0", "status 2 0"}));
    EXPECT_EQ(line->State(), csConnectPending);
    ASSERT_EQ(requests().size(), 2u);
    const Put call = requests()[1];
    EXPECT_EQ(call.address, 1u);
    // Function 18, reference 0x21, CIP 16 (telephony), reserved, B protocols 1/1/0.
    EXPECT_TRUE(call.parameter.mid(1).startsWith(hex("12 00")));
    EXPECT_EQ(call.parameter.mid(4, 6), hex("21 00 10 00 00 00"));
    EXPECT_EQ(call.parameter.mid(10, 7), hex("09 01 00 01 00 00 00"));

    // FACILITY_CONF of the call-back call gives the PLCI.
    CapiMessage conf = message(cmdFACILITY, subCONF, call.number, 0x0201);
    conf.FacilitySelector = 3;
    const QByteArray confParam = hex("05 12 00 02 00 00");
    conf.FacilityConfirmationParameter = reinterpret_cast<const uint8_t *>(confParam.constData());
    queue(conf);
    ASSERT_TRUE(waitFor([&] { return line->connectionID() == 0x0201; }));
    EXPECT_EQ(recorder->take(), QStringList{"outgoing"});

    // Erased: the reference is gone, and later offers find no line.
    queueFacility(27, 1, hex("05 11 80 02 21 00"));
    answerTo(27);
    EXPECT_FALSE(line->hasCallBackReference());
    queueFacility(28, 1, hex("05 0e 80 02 21 00"));
    // Without a line the answer still names the function, with an empty struct.
    EXPECT_EQ(answerTo(28).parameter.toHex(' '), hex("03 0e 80 00").toHex(' '));
    EXPECT_EQ(recorder->take(), QStringList{"status 4 0"});

    CapiMessage end = message(cmdDISCONNECT, subIND, 29, 0x0201);
    end.Reason = 0x3490;
    queue(end);
    answerTo(29, cmdDISCONNECT);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char(',')).toStdString();
}

// Parameters cut short or malformed never reach past what arrived and
// store nothing.
TEST_F(LineFacilityTest, TruncatedParameters)
{
    inCall();
    line->InfosCallCtrl = ctrlHoldRetrieve;
    const char *const cases[] = {
        "00",                       // no function
        "01 13",                    // half a function word
        "03 13 80 02 78 56",        // info retain with half a handle
        "07 13 80 08 78 56 34 12",  // struct longer than the parameter
        "02 0f 00",                 // call-back result without struct
        "05 0f 00 02 00 00",        // call-back result without handle and reference
        "03 0e 80 00",              // status without reference
    };
    uint16_t number = 40;
    for (const char *c : cases) {
        SCOPED_TRACE(c);
        queueFacility(++number, kPlci, hex(c));
        answerTo(number);
        queueFacility(++number, 1, hex(c));  // the controller lookup too
        answerTo(number);
    }
    EXPECT_FALSE(line->callBackOffered());
    EXPECT_FALSE(line->hasCallBackReference());
    EXPECT_EQ(line->State(), csConnected);
    const QStringList events = recorder->take();
    EXPECT_EQ(events.count(QStringLiteral("status 0 ffff")), 1) << events.join(',').toStdString();
    queue(message(cmdDISCONNECT, subIND, 60, kPlci));
    answerTo(60, cmdDISCONNECT);
}

// Line interconnect: both lines hear of the connection and of its end, the
// other line named by its PLCI; a refused request ends it for the line
// that asked; parameters cut short raise nothing.
TEST_F(LineFacilityTest, LineInterconnect)
{
    inCall();
    IsdnLine second;
    second.setManager(manager.get());
    inCall(&second, 0x0201, 910);
    QStringList events;
    auto record = [&](IsdnLineBase &l) {
        l.OnInterConnect = [&](IsdnLineBase &self, IsdnLineBase *other) {
            events << QStringLiteral("%1 connect %2").arg(self.connectionID(), 0, 16).arg(other ? other->connectionID() : 0, 0, 16);
        };
        l.OnInterDisconnect = [&](IsdnLineBase &self, IsdnLineBase *other, uint16_t reason) {
            events << QStringLiteral("%1 disconnect %2 %3")
                          .arg(self.connectionID(), 0, 16)
                          .arg(other ? other->connectionID() : 0, 0, 16)
                          .arg(reason, 0, 16);
        };
    };
    record(*line);
    record(second);

    queueFacility(30, kPlci, hex("07 01 00 04 01 02 00 00"), 5);
    EXPECT_TRUE(noParameter(answerTo(30).parameter));
    queueFacility(31, kPlci, hex("09 02 00 06 01 02 00 00 05 38"), 5);
    answerTo(31);
    queueFacility(32, kPlci, hex("07 01 00 04 01 07 00 00"), 5);  // a PLCI no line holds
    answerTo(32);
    uint16_t number = 33;
    for (const char *cut : {"02 01 00", "05 01 00 02 01 02", "09 02 00 08 01 02 00 00 05 38"}) {
        queueFacility(++number, kPlci, hex(cut), 5);
        answerTo(number);
    }
    EXPECT_EQ(events, (QStringList{"101 connect 201", "201 connect 101", "101 disconnect 201 3805",
                                   "201 disconnect 101 3805", "101 connect 0"}));
    events.clear();

    // FACILITY_CONF of a refused interconnect request.
    CapiMessage conf = message(cmdFACILITY, subCONF, 40, 0x0201);
    conf.FacilitySelector = 5;
    const QByteArray refused = hex("05 01 00 02 01 30");
    conf.FacilityConfirmationParameter = reinterpret_cast<const uint8_t *>(refused.constData());
    queue(conf);
    ASSERT_TRUE(waitFor([&] { return !events.isEmpty(); }));
    EXPECT_EQ(events, QStringList{"201 disconnect 0 3001"});
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char(',')).toStdString();
}

// ---- device coordination ----

namespace {

// A B3 level that only changes its state: the test plays the driver's part
// by calling the line's device steps itself.
class StubDevice : public CapiDevice {
public:
    int Connect() override { setState(csConnectPending); return 0; }
    int Disconnect() override { setState(csDisconnectPending); return 0; }
    void doIncomingCall() override {}
    void doConnect() override { setState(csConnected); line_->doDeviceConnect(*this); }
    void doDisconnect() override
    {
        if (line_)
            line_->doDeviceDisconnect(*this);
        setState(csDisconnected);
    }
    void doReset() override {}
    void doDataSent(uint16_t, uint16_t, uint16_t) override {}
    void receiveBlock(const uint8_t *, uint16_t, uint16_t, uint16_t) override {}
};

size_t disconnectRequests()
{
    size_t n = 0;
    for (const Put &p : puts())
        n += p.command == cmdDISCONNECT && p.subcommand == subREQ;
    return n;
}

} // namespace

// The line's DISCONNECT_REQ waits for the devices whose B3 connection came
// up, and only for those: a device that never connected neither ends the
// wait early nor sends the request a second time.
TEST_F(LineFacilityTest, DisconnectWaitsForConnectedDevicesOnly)
{
    inCall();
    struct Case {
        const char *name;
        bool firstConnected, secondConnected;
        std::vector<size_t> requestsAfterEachEnd;  // first device's end, then the second's
    };
    const Case cases[] = {
        {"one connected, one still connecting", true, false, {0, 1}},
        {"both connected", true, true, {0, 1}},
        {"none connected: sent at once", false, false, {1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_fake.Reset();
        StubDevice first, second;
        line->attachDevice(&first);
        line->attachDevice(&second);
        line->doConnect();  // a fresh call: nothing connected
        first.Connect();
        second.Connect();
        if (c.firstConnected)
            first.doConnect();
        if (c.secondConnected)
            second.doConnect();
        ASSERT_EQ(line->Disconnect(), 0);
        // The unconnected device ends first: the worst order.
        StubDevice &a = c.secondConnected || !c.firstConnected ? first : second;
        StubDevice &b = &a == &first ? second : first;
        a.doDisconnect();
        EXPECT_EQ(disconnectRequests(), c.requestsAfterEachEnd[0]);
        b.doDisconnect();
        EXPECT_EQ(disconnectRequests(), c.requestsAfterEachEnd[1]);
        EXPECT_EQ(line->connectedDevices(), 0);
        EXPECT_EQ(line->State(), csDisconnectPending);
        line->detachDevice(&first);
        line->detachDevice(&second);
    }
    // A connected device taken away no longer counts.
    StubDevice kept;
    line->attachDevice(&kept);
    line->doConnect();
    kept.Connect();
    kept.doConnect();
    EXPECT_EQ(line->connectedDevices(), 1);
    line->detachDevice(&kept);
    EXPECT_EQ(line->connectedDevices(), 0);

    queue(message(cmdDISCONNECT, subIND, 70, kPlci));
    answerTo(70, cmdDISCONNECT);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char(',')).toStdString();
}

namespace {

// A device whose DISCONNECT_B3_REQ the driver refuses.
class RefusingStubDevice : public StubDevice {
public:
    int Disconnect() override { return 0x2002; }
};

// The user-user data of the last request of `command` put so far.
QByteArray uusOfLast(uint8_t command, uint8_t subcommand)
{
    QByteArray uus;
    bool found = false;
    forEachPut([&](const CapiMessage &m) {
        if (m.Command == command && m.Subcommand == subcommand) {
            uus = structContent(m.Useruserdata, 128);
            found = true;
        }
    });
    EXPECT_TRUE(found) << MessageName(command, subcommand);
    return uus;
}

} // namespace

// Clearing a call always reaches DISCONNECT_REQ with the line's user-user
// data, leaves no device pending, and user-user data is sent only once.
TEST_F(LineFacilityTest, ClearingFaults)
{
    // Every DISCONNECT_B3_REQ refused: the call is cleared all the same.
    inCall();
    {
        g_fake.Reset();
        RefusingStubDevice device;
        line->attachDevice(&device);
        device.Connect();
        device.doConnect();
        line->UUSDataToSend = "bye";
        EXPECT_EQ(line->Disconnect(), 0);
        EXPECT_EQ(disconnectRequests(), 1u);
        EXPECT_EQ(uusOfLast(cmdDISCONNECT, subREQ), QByteArray("bye"));
        EXPECT_EQ(line->State(), csDisconnectPending);
        line->detachDevice(&device);
    }
    queue(message(cmdDISCONNECT, subIND, 80, kPlci));
    answerTo(80, cmdDISCONNECT);

    // A refused CONNECT_B3_CONF: DISCONNECT_REQ with the UUS, DisconnectPending,
    // and the device that waited for it is free again after the call.
    inCall(nullptr, kPlci, 910);
    {
        g_fake.Reset();
        StubDevice device;
        line->attachDevice(&device);
        device.Connect();
        device.setConnectionID(1);
        line->UUSDataToSend = "later";
        CapiMessage conf = message(cmdCONNECT_B3, subCONF, 1, kPlci);
        conf.Info = 0x2001;
        queue(conf);
        ASSERT_TRUE(waitFor([] { return disconnectRequests() == 1; }));
        EXPECT_EQ(uusOfLast(cmdDISCONNECT, subREQ), QByteArray("later"));
        EXPECT_EQ(line->State(), csDisconnectPending);
        queue(message(cmdDISCONNECT, subIND, 913, kPlci));
        answerTo(913, cmdDISCONNECT);
        EXPECT_EQ(device.State(), csDisconnected);
        EXPECT_EQ(device.connectionID(), 0u);
        line->detachDevice(&device);
    }
    errors.removeAll(QStringLiteral("520 2001"));

    // UUS given with the alert goes with ALERT_REQ only, not again with CONNECT_RESP.
    g_fake.Reset();
    line->OnAlert = [](IsdnLineBase &, QByteArray &uus, bool &) { uus = "ring"; };
    inCall(nullptr, kPlci, 920);
    EXPECT_EQ(uusOfLast(cmdALERT, subREQ), QByteArray("ring"));
    EXPECT_EQ(uusOfLast(cmdCONNECT, subRESP), QByteArray());
    queue(message(cmdDISCONNECT, subIND, 930, kPlci));
    answerTo(930, cmdDISCONNECT);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char(',')).toStdString();
}
