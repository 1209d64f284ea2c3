// The message thread's dispatch for messages the simulated exchange never
// sends (address 0, unknown commands, wrong subcommands, failing waits),
// driven through a small driver that queues what the test hands it and
// records what the layer puts.
#include "CapiTestEnvironment.h"
#include "capi/wire/CapiMessage.h"
#include "capi/CallTrace.h"
#include "capi/IsdnManager.h"
#include "platform/MessageBox.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace capi;

namespace {

const char *const kFakePath = THREADFAKE_PATH;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new capitest::ThreadFakeEnvironment("capithread_test", kFakePath));

using capitest::forEachPut;
using capitest::g_fake;
using capitest::message;
using capitest::queue;
using capitest::waitFor;

struct Put {
    uint8_t command, subcommand;
    uint16_t number;
    uint32_t address;
    bool operator==(const Put &) const = default;
};

std::vector<Put> puts()
{
    std::vector<Put> out;
    forEachPut([&](const CapiMessage &m) { out.push_back({m.Command, m.Subcommand, m.MessageNumber, m.Address}); });
    return out;
}

struct ErrorRecord {
    uint16_t code1, code2;
    int conId;
    bool operator==(const ErrorRecord &) const = default;
};

// Run twice: with a thread waiting in the driver, and with the main loop
// watching the driver's descriptor.
class CapiThreadTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        g_fake.Reset();
        g_fake.OfferSignalFd(GetParam() ? 1 : 0);
        manager = std::make_unique<IsdnManager>();
        manager->OnError = [this](IsdnManagerBase &, uint16_t c1, uint16_t c2, int id) {
            errors.push_back({c1, c2, id});
        };
        manager->OnInfo = [this](IsdnManager &, uint16_t number, const QByteArray &) { infos.push_back(number); };
        manager->Loaded();
        ASSERT_TRUE(manager->Registered());
        ASSERT_EQ(manager->Thread()->watchesDescriptor(), GetParam());
    }

    // Queues a marker the layer answers with a known response, and waits
    // for it: everything queued before has been handled by then.
    void drain(uint8_t markerCommand = cmdDISCONNECT)
    {
        queue(message(markerCommand, subIND, 0x4242, 0x0F01));
        ASSERT_TRUE(waitFor([] {
            for (const Put &p : puts())
                if (p.number == 0x4242)
                    return true;
            return false;
        }));
    }
    std::vector<Put> putsBeforeMarker()
    {
        auto all = puts();
        all.pop_back();
        return all;
    }

    std::unique_ptr<IsdnManager> manager;
    std::vector<ErrorRecord> errors;
    std::vector<uint16_t> infos;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(WaitingFor, CapiThreadTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "TheDescriptor" : "TheSignalInAThread";
                         });

TEST_P(CapiThreadTest, DispatchOfUnusualMessages)
{
    struct Case {
        const char *name;
        CapiMessage in;
        std::vector<Put> answers;
        std::vector<ErrorRecord> errors;
        std::vector<uint16_t> infos;
    };
    CapiMessage infoAddr0 = message(cmdINFO, subIND, 7, 0);
    infoAddr0.InfoNumber = 0x28;
    CapiMessage infoCtrl = message(cmdINFO, subIND, 8, 1);
    infoCtrl.InfoNumber = 0x28;
    CapiMessage failedConf = message(cmdALERT, subCONF, 9, 0x0101);
    failedConf.Info = 0x2002;
    CapiMessage dataNoDevice = message(cmdDATA_B3, subIND, 17, 0x010201);
    dataNoDevice.DataHandle = 5;
    CapiMessage facilityNoLine = message(cmdFACILITY, subIND, 19, 0x0201);
    facilityNoLine.FacilitySelector = 3;
    const uint8_t notification[] = {5, 0x02, 0x00, 2, 0, 0};  // function 2, empty struct
    facilityNoLine.FacilityIndicationParameter = notification;
    const Case cases[] = {
        {"INFO_IND with address 0: no response, no event", infoAddr0, {}, {}, {}},
        {"INFO_IND without a line goes to the manager", infoCtrl, {{cmdINFO, subRESP, 8, 1}}, {}, {0x28}},
        {"DISCONNECT_IND for a PLCI no line owns", message(cmdDISCONNECT, subIND, 10, 0x0201),
         {{cmdDISCONNECT, subRESP, 10, 0x0201}}, {}, {}},
        {"CONNECT_B3_IND without a device: accepted and dropped",
         message(cmdCONNECT_B3, subIND, 11, 0x010201),
         {{cmdCONNECT_B3, subRESP, 11, 0x010201}, {cmdDISCONNECT_B3, subREQ, 254, 0x010201}},
         {{506, 0, 0}}, {}},
        {"CONNECT_B3_ACTIVE_IND without a device", message(cmdCONNECT_B3_ACTIVE, subIND, 15, 0x010201),
         {{cmdCONNECT_B3_ACTIVE, subRESP, 15, 0x010201}}, {}, {}},
        {"DISCONNECT_B3_IND without a device", message(cmdDISCONNECT_B3, subIND, 16, 0x010201),
         {{cmdDISCONNECT_B3, subRESP, 16, 0x010201}}, {}, {}},
        {"DATA_B3_IND without a device", dataNoDevice, {{cmdDATA_B3, subRESP, 17, 0x010201}},
         {{539, 0x0201, 0x010201}}, {}},
        {"RESET_B3_IND without a device", message(cmdRESET_B3, subIND, 18, 0x010201),
         {{cmdRESET_B3, subRESP, 18, 0x010201}}, {{539, 0x0201, 0x010201}}, {}},
        {"FACILITY_IND for supplementary services without a line", facilityNoLine,
         {{cmdFACILITY, subRESP, 19, 0x0201}}, {}, {}},
        {"unknown indication", message(0x77, subIND, 12, 1), {}, {{514, 0x77, 0}}, {}},
        {"request from the driver", message(cmdINFO, subREQ, 13, 1), {}, {{602, subREQ, 0}}, {}},
        {"failed confirmation", failedConf, {}, {{520, 0x2002, 0x0101}}, {}},
        {"CONNECT_CONF for no line", message(cmdCONNECT, subCONF, 14, 0x0101), {},
         {{530, 0, 0x0101}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_fake.Reset();
        errors.clear();
        infos.clear();
        queue(c.in);
        drain();
        EXPECT_EQ(putsBeforeMarker(), c.answers);
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(infos, c.infos);
        forEachPut([&](const CapiMessage &m) {
            if (m.Command == cmdDATA_B3 && m.Subcommand == subRESP) {
                EXPECT_EQ(m.DataHandle, 5);
            }
            if (m.Command == cmdFACILITY && m.Subcommand == subRESP) {
                // The function and an empty struct, never an empty parameter.
                ASSERT_EQ(StructLength(m.FacilityResponseParameter), 3u);
                const uint8_t *p = StructData(m.FacilityResponseParameter);
                EXPECT_EQ(p[0], 0x02);
                EXPECT_EQ(p[1], 0x00);
                EXPECT_EQ(p[2], 0x00);
            }
        });
    }
}

// Every refused response or request of the thread, and every message that
// names nothing the manager knows, reaches OnError with its code; ConID is
// the line's PLCI when there is one, else 0 (or the address where that is
// all there is).
TEST_P(CapiThreadTest, ErrorCodesOfTheThread)
{
    constexpr uint32_t kPlci = 0x0201;
    constexpr uint32_t kRefused = 0x1103;
    struct Case {
        const char *name;
        CapiMessage in;
        uint8_t failCommand, failSubcommand;  // 0: every put goes through
        bool line;                            // a line takes CONNECT_IND (or holds kPlci already)
        RejectValue action;                  // the line's answer
        std::vector<ErrorRecord> errors;
    };
    CapiMessage call = message(cmdCONNECT, subIND, 40, kPlci);
    call.CIPValue = 1;
    CapiMessage facilityConf0 = message(cmdFACILITY, subCONF, 46, 0);
    facilityConf0.FacilitySelector = 3;
    const QByteArray resume = QByteArray::fromHex("050500020000");
    CapiMessage resumeConf = message(cmdFACILITY, subCONF, 47, kPlci);
    resumeConf.FacilitySelector = 3;
    resumeConf.FacilityConfirmationParameter = reinterpret_cast<const uint8_t *>(resume.constData());
    CapiMessage b3Refused = message(cmdCONNECT_B3, subCONF, 48, kPlci);
    b3Refused.Info = 0x2001;
    CapiMessage facility = message(cmdFACILITY, subIND, 49, 1);
    facility.FacilitySelector = 1;
    CapiMessage lineFacility = facility;
    lineFacility.Address = kPlci;
    const Case cases[] = {
        {"no line: the ignoring CONNECT_RESP refused", call, cmdCONNECT, subRESP, false, rvACCEPT,
         {{500, kRefused, 0}}},
        {"ALERT_REQ refused", call, cmdALERT, subREQ, true, rvSUSPEND, {{501, kRefused, int(kPlci)}}},
        {"accepting CONNECT_RESP refused", call, cmdCONNECT, subRESP, true, rvACCEPT,
         {{502, kRefused, int(kPlci)}}},
        {"rejecting CONNECT_RESP refused", call, cmdCONNECT, subRESP, true, rvBUSY,
         {{503, kRefused, int(kPlci)}}},
        {"CONNECT_ACTIVE_RESP refused", message(cmdCONNECT_ACTIVE, subIND, 41, kPlci), cmdCONNECT_ACTIVE,
         subRESP, false, rvACCEPT, {{504, kRefused, 0}}},
        {"DISCONNECT_RESP refused", message(cmdDISCONNECT, subIND, 42, kPlci), cmdDISCONNECT, subRESP, false,
         rvACCEPT, {{511, kRefused, 0}}},
        {"INFO_RESP refused without a line: silent", message(cmdINFO, subIND, 43, 1), cmdINFO, subRESP, false,
         rvACCEPT, {}},
        {"FACILITY_RESP refused", facility, cmdFACILITY, subRESP, false, rvACCEPT, {{535, kRefused, 0}}},
        {"CONNECT_B3_T90_ACTIVE_RESP refused", message(cmdCONNECT_B3_T90_ACTIVE, subIND, 44, 0x010201),
         cmdCONNECT_B3_T90_ACTIVE, subRESP, false, rvACCEPT, {{541, kRefused, 0}}},
        {"DATA_B3_IND for no device", message(cmdDATA_B3, subIND, 45, 0x010201), 0, 0, false, rvACCEPT,
         {{539, 0x0201, 0x010201}}},
        {"RESET_B3_IND for no device", message(cmdRESET_B3, subIND, 45, 0x010201), 0, 0, false, rvACCEPT,
         {{539, 0x0201, 0x010201}}},
        {"DATA_B3_CONF for no device", message(cmdDATA_B3, subCONF, 45, 0x010201), 0, 0, false, rvACCEPT,
         {{540, 0x0201, 0x010201}}},
        {"CONNECT_B3_CONF for no device", message(cmdCONNECT_B3, subCONF, 45, 0x010201), 0, 0, false, rvACCEPT,
         {{531, 0, 0x010201}}},
        {"refused CONNECT_B3_REQ for no line", b3Refused, 0, 0, false, rvACCEPT,
         {{520, 0x2001, int(kPlci)}, {521, kPlci, 0}}},
        {"SELECT_B_PROTOCOL_CONF for no line", message(cmdSELECT_B_PROTOCOL, subCONF, 45, kPlci), 0, 0, false,
         rvACCEPT, {{534, cmdSELECT_B_PROTOCOL, int(kPlci)}}},
        {"FACILITY_CONF from controller 0", facilityConf0, 0, 0, false, rvACCEPT, {{542, 1, 0}}},
        {"resume confirmed for no line", resumeConf, 0, 0, false, rvACCEPT, {{536, 0, int(kPlci)}}},
        {"unknown confirmation", message(0x77, subCONF, 45, 1), 0, 0, false, rvACCEPT, {{532, 0x77, 0}}},
        // The same with a line holding the PLCI: its PLCI is the ConID.
        {"CONNECT_ACTIVE_RESP refused for a line", message(cmdCONNECT_ACTIVE, subIND, 50, kPlci),
         cmdCONNECT_ACTIVE, subRESP, true, rvACCEPT, {{504, kRefused, int(kPlci)}}},
        {"DISCONNECT_RESP refused for a line", message(cmdDISCONNECT, subIND, 51, kPlci), cmdDISCONNECT, subRESP,
         true, rvACCEPT, {{511, kRefused, int(kPlci)}}},
        {"INFO_RESP refused for a line", message(cmdINFO, subIND, 52, kPlci), cmdINFO, subRESP, true, rvACCEPT,
         {{513, kRefused, int(kPlci)}}},
        {"FACILITY_RESP refused for a line", lineFacility, cmdFACILITY, subRESP, true, rvACCEPT,
         {{535, kRefused, int(kPlci)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_fake.Reset();
        errors.clear();
        std::unique_ptr<IsdnLine> line;
        if (c.line) {
            line = std::make_unique<IsdnLine>();
            line->CallResponse.Services = {cipSpeech};
            line->OnIncomingCall = [&c](IsdnLineBase &, const QByteArray &, RejectValue &action) {
                action = c.action;
            };
            line->setManager(manager.get());
            if (c.in.Command != cmdCONNECT) {
                // A call left offered gives the line its PLCI.
                line->OnIncomingCall = [](IsdnLineBase &, const QByteArray &, RejectValue &action) {
                    action = rvSUSPEND;
                };
                queue(call);
                drain();
                ASSERT_EQ(line->connectionID(), kPlci);
                g_fake.Reset();
            }
        }
        g_fake.FailPut(c.failCommand, c.failSubcommand, c.failCommand ? kRefused : 0);
        queue(c.in);
        // The marker's own response must not be the refused one.
        drain(c.failCommand == cmdDISCONNECT ? cmdINFO : cmdDISCONNECT);
        EXPECT_EQ(errors, c.errors);
        if (c.failCommand) {
            for (const Put &p : puts())
                EXPECT_FALSE(p.command == c.failCommand && p.subcommand == c.failSubcommand);
        }
    }

    // A failed get is reported and the thread goes on with the next message.
    g_fake.Reset();
    errors.clear();
    g_fake.FailGet(0x1101);
    drain();
    EXPECT_EQ(errors, (std::vector<ErrorRecord>{{600, 0x1101, 0}}));
}

// A log set while the thread runs gets the thread's own entries (those
// marked "*"), and the log it replaced gets nothing more: the application
// may delete it at once.
TEST_P(CapiThreadTest, LogChangedWhileRunning)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto openLog = [&](const QString &name) {
        auto log = std::make_unique<CallTrace>();
        log->ShowPutGetMsg = true;
        log->setFilename(dir.filePath(name));
        log->SetEnabled(true);
        return log;
    };
    auto threadLines = [&](const QString &name) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromLatin1(f.readAll()).count(QStringLiteral("*ISDNManager"));
    };
    auto first = openLog(QStringLiteral("first.log"));
    manager->setLog(first.get());
    drain();
    first->SetEnabled(false);
    const auto firstCount = threadLines(QStringLiteral("first.log"));
    EXPECT_GT(firstCount, 0);

    auto second = openLog(QStringLiteral("second.log"));
    manager->setLog(second.get());
    first.reset();
    g_fake.Reset();
    drain();
    second->SetEnabled(false);
    EXPECT_GT(threadLines(QStringLiteral("second.log")), 0);
    EXPECT_EQ(threadLines(QStringLiteral("first.log")), firstCount);
    manager->setLog(nullptr);
}

// The trace has one get per message, as when messages were taken one at a
// time: the get that finds the queue empty after a batch is not written.
TEST_P(CapiThreadTest, TheTraceHasOneGetPerMessage)
{
    drain();  // what registering queued
    g_fake.Reset();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CallTrace log;
    log.ShowPutGetMsg = true;
    log.setFilename(dir.filePath(QStringLiteral("trace.log")));
    log.SetEnabled(true);
    manager->setLog(&log);
    queue(message(cmdINFO, subIND, 60, 1));
    queue(message(cmdINFO, subIND, 61, 1));
    drain();
    log.SetEnabled(false);
    manager->setLog(nullptr);
    QFile f(dir.filePath(QStringLiteral("trace.log")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(f.readAll());
    EXPECT_EQ(text.count(QStringLiteral("CAPI_GET_MESSAGE: $0000")), 3) << qPrintable(text);
    EXPECT_EQ(text.count(QStringLiteral("CAPI_GET_MESSAGE: $1104")), 0) << qPrintable(text);
}

// A driver whose wait fails: the error event, then the thread ends; the
// manager still releases cleanly and can register again.
TEST_P(CapiThreadTest, WaitForSignalError)
{
    if (GetParam())
        GTEST_SKIP() << "nothing waits for signal when the driver's descriptor is watched";
    g_fake.FailWait(0x1108);
    ASSERT_TRUE(waitFor([&] { return !errors.empty(); }));
    EXPECT_EQ(errors, (std::vector<ErrorRecord>{{601, 0x1108, 0}}));
    ASSERT_TRUE(waitFor([&] { return manager->threadSignals().Ended(); }));

    // Messages are no longer processed.
    g_fake.FailWait(0);
    queue(message(cmdDISCONNECT, subIND, 20, 0x0201));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(puts().empty());

    EXPECT_EQ(manager->releaseApp(), 0u);
    EXPECT_FALSE(manager->Registered());
    g_fake.Reset();
    ASSERT_EQ(manager->RegisterApp(), 0u);
    drain();
    EXPECT_EQ(errors.size(), 1u);
}

// An exception from an event handler is shown as an error box in the main
// thread and never reaches the driver side; also one thrown by the error
// handler itself. The thread goes on: later calls are answered.
TEST_P(CapiThreadTest, ExceptionInHandlerIsReportedAndLaterCallsAreHandled)
{
    struct Case {
        const char *name;
        bool inErrorHandler;
        CapiMessage in;
        bool failedGet;  // instead of `in`
    };
    const Case cases[] = {
        {"info handler", false, message(cmdINFO, subIND, 30, 1), false},
        {"error handler, error found in a message", true, message(0x77, subIND, 31, 1), false},
        {"error handler, failed get", true, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_fake.Reset();
        platform::RecordingMessages boxes;
        manager->OnInfo = [](IsdnManager &, uint16_t, const QByteArray &) { throw std::runtime_error("boom"); };
        if (c.inErrorHandler)
            manager->OnError = [](IsdnManagerBase &, uint16_t, uint16_t, int) {
                throw std::runtime_error("boom");
            };
        if (c.failedGet)
            g_fake.FailGet(0x1101);
        else
            queue(c.in);
        ASSERT_TRUE(waitFor([&] { return boxes.texts().size() == 1; }));
        EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Exception / boom")});

        // The next indication is answered as usual.
        queue(message(cmdDISCONNECT, subIND, 32, 0x0201));
        EXPECT_TRUE(waitFor([] {
            for (const Put &p : puts())
                if (p.command == cmdDISCONNECT && p.subcommand == subRESP && p.number == 32)
                    return true;
            return false;
        }));
        EXPECT_FALSE(manager->threadSignals().Ended());
        manager->OnError = [this](IsdnManagerBase &, uint16_t c1, uint16_t c2, int id) {
            errors.push_back({c1, c2, id});
        };
    }
}

// A handler that runs an event loop of its own (a message box does) while
// the next messages are queued: they are handled after it, in order, never
// inside it.
TEST_P(CapiThreadTest, AHandlersOwnEventLoopTakesNoMessage)
{
    int seen = 0;
    bool inside = false;
    manager->OnInfo = [&](IsdnManager &, uint16_t, const QByteArray &) {
        EXPECT_FALSE(inside) << "info taken inside the handler of the one before";
        if (++seen > 1)
            return;
        inside = true;
        queue(message(cmdINFO, subIND, 41, 1));
        queue(message(cmdINFO, subIND, 42, 1));
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
        inside = false;
    };
    queue(message(cmdINFO, subIND, 40, 1));
    ASSERT_TRUE(waitFor([&] { return seen == 3; }));
    drain();
    const std::vector<Put> answers{{cmdINFO, subRESP, 40, 1}, {cmdINFO, subRESP, 41, 1}, {cmdINFO, subRESP, 42, 1}};
    EXPECT_EQ(putsBeforeMarker(), answers);
    EXPECT_TRUE(errors.empty());
}

// A driver whose descriptor is not open would leave the loop waiting for
// ever: the layer waits in a thread instead.
TEST(CapiThreadDescriptor, ADescriptorThatIsNotOpenIsNotWatched)
{
    g_fake.Reset();
    g_fake.OfferSignalFd(2);
    IsdnManager manager;
    manager.Loaded();
    ASSERT_TRUE(manager.Registered());
    ASSERT_NE(manager.Thread(), nullptr);
    EXPECT_FALSE(manager.Thread()->watchesDescriptor());
    queue(message(cmdDISCONNECT, subIND, 50, 0x0201));
    EXPECT_TRUE(waitFor([] { return !puts().empty() && puts().back().number == 50; }));
    manager.releaseApp();
    g_fake.OfferSignalFd(0);
}
