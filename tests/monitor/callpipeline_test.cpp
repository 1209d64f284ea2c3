#include "pipeline_fixture.h"
#include "capi/wire/CapiAbi.h"

#include "monitor/MonitorMessages.h"
#include "shared/CallLog.h"

#include <set>

using namespace monitor_test;

namespace {

std::vector<CallLogRecord> logItems(const Settings &ini)
{
    const QString path = LogFileNameOfDay(ini.logFolder, platform::NowDays());
    return QFile::exists(path) ? ReadProtokollItems(path) : std::vector<CallLogRecord>();
}

TEST_F(PipelineTest, NewCallRunsItsStepsInOrderAndItsEndUpdatesItsRecord)
{
    events.contacts[QStringLiteral("301234567")] = {QStringLiteral("Müller, Jürgen"), false};
    ini->soundEnabled = true;
    ini->endScreenSaver = true;
    QTemporaryDir soundDir;
    const QString wav = soundDir.filePath(QStringLiteral("ring.wav"));
    QFile(wav).open(QIODevice::WriteOnly);
    ini->setSoundFile(wav);
    ini->soundLoops = true;

    capi::RejectValue action = capi::rvACCEPT;
    capi::IsdnLineBase *line = offer("0301234567", "12345", 1, &action);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(action, capi::rvSUSPEND);
    EXPECT_EQ(line->Name, QStringLiteral("ISDNLine1_0"));
    ASSERT_EQ(line->Devices().size(), 1u);
    EXPECT_EQ(line->Devices()[0]->Name, QStringLiteral("ISDNDevice1_0"));
    EXPECT_EQ(line->Manager(), &manager);
    // The line's own event leaves the call ringing too.
    capi::RejectValue lineAction = capi::rvACCEPT;
    line->OnIncomingCall(*line, {}, lineAction);
    EXPECT_EQ(lineAction, capi::rvSUSPEND);
    drain();
    EXPECT_EQ(events.log, (QStringList{"wake", "lookup 301234567", "alert 0", "log 0", "viewer 1729 0"}));
    EXPECT_EQ(sound.log, QStringList{QStringLiteral("play %1 1").arg(wav)});

    auto items = logItems(*ini);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Caller, QStringLiteral("Müller, Jürgen"));
    EXPECT_EQ(items[0].MsnName, QStringLiteral("Büro"));
    EXPECT_EQ(items[0].Status, QStringLiteral("Anruf"));
    EXPECT_EQ(items[0].Service, 1);

    events.log.clear();
    line->OnDisconnect(*line, 0x3490);
    EXPECT_EQ(sound.log.last(), QStringLiteral("stop"));
    drain();
    EXPECT_EQ(events.log, (QStringList{"alert-end 0", "log 0", "viewer 1733 0"}));
    items = logItems(*ini);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Status, QStringLiteral("Aufgelegt"));
    // 1725 ended the call: its record goes, its line and device wait idle
    // for the next call and can no longer be reached through the slot.
    EXPECT_EQ(pipeline->Lines()[0].line, nullptr);
    EXPECT_EQ(pipeline->Lines()[0].device, nullptr);
    EXPECT_EQ(pipeline->callerRecord(0), nullptr);
    EXPECT_EQ(pipeline->idleLineCount(), 1);
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('\n')).toStdString();
}

// A settings change while a call rings (another log folder) must not send its
// end to a record of another file: it is rewritten where it was appended.
TEST_F(PipelineTest, RingingCallsRecordIsRewrittenInTheFileItWasAppendedTo)
{
    capi::IsdnLineBase *line = offer("0301234567", "12345", 1);
    ASSERT_NE(line, nullptr);
    drain();
    const QString first = LogFileNameOfDay(ini->logFolder, platform::NowDays());
    ASSERT_EQ(ReadProtokollItems(first).size(), 1u);

    // The new folder's file of today already holds another call.
    QTemporaryDir otherDir;
    const QString other = LogFileNameOfDay(otherDir.path(), platform::NowDays());
    ASSERT_TRUE(CreateLogFile(other, 10));
    CallLogRecord unrelated;
    unrelated.Caller = QStringLiteral("Fremd");
    unrelated.Status = QStringLiteral("Angenommen");
    unrelated.CallTime = platform::NowDays();
    int32_t position = -1;
    const QString savedPath = ini->logFolder;
    ini->logFolder = otherDir.path();
    ASSERT_TRUE(AddItemToLog(ini.get(), unrelated, position));
    ASSERT_EQ(position, 0);

    line->OnDisconnect(*line, 0x3490);
    drain();
    const auto mine = ReadProtokollItems(first);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].Status, QStringLiteral("Aufgelegt"));
    const auto theirs = ReadProtokollItems(other);
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_EQ(theirs[0].Caller, QStringLiteral("Fremd"));
    EXPECT_EQ(theirs[0].Status, QStringLiteral("Angenommen"));
    ini->logFolder = savedPath;
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('\n')).toStdString();
}

TEST_F(PipelineTest, FiltersAndCallerTexts)
{
    struct Case {
        const char *name;
        bool stopped, msnOnly;
        std::string from, to;
        bool taken;
        QString caller, msnName;
        capi::RejectValue action;
    } cases[] = {
        {"paused", true, false, "0301234567", "12345", false, {}, {}, capi::rvSUSPEND},
        {"withheld, msn-only", false, true, "", "12345", false, {}, {}, capi::rvREJECT},
        {"withheld", false, false, "", "12345", true, QStringLiteral("Nummer unterdrückt"), QStringLiteral("Büro"),
         capi::rvSUSPEND},
        {"unknown caller", false, true, "0221999", "12345", true, QStringLiteral("0221999"), QStringLiteral("Büro"),
         capi::rvSUSPEND},
        // MSN descriptions match the called number exactly.
        {"no msn entry", false, false, "0221999", "012345", true, QStringLiteral("0221999"), QString(),
         capi::rvSUSPEND},
    };
    int logged = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pipeline->setStopped(c.stopped);
        ini->callerNumberRequired = c.msnOnly;
        const size_t linesBefore = pipeline->Lines().size();
        capi::RejectValue action = capi::rvACCEPT;
        capi::IsdnLineBase *line = offer(c.from, c.to, 1, &action);
        drain();
        EXPECT_EQ(action, c.action);
        EXPECT_EQ(line != nullptr, c.taken);
        EXPECT_EQ(pipeline->Lines().size(), linesBefore + (c.taken ? 1 : 0));
        auto items = logItems(*ini);
        if (!c.taken) {
            EXPECT_EQ(int(items.size()), logged);
            continue;
        }
        ASSERT_EQ(int(items.size()), ++logged);
        EXPECT_EQ(items.back().Caller, c.caller);
        EXPECT_EQ(items.back().MsnName, c.msnName);
        EXPECT_EQ(items.back().CalledNumber, QString::fromStdString(c.to));
    }
}

TEST_F(PipelineTest, TwoCallsAtOnceEndSeparatelyAndAFreedLineIsNeverMatched)
{
    capi::IsdnLineBase *first = offer("111", "12345");
    capi::IsdnLineBase *second = offer("222", "12345");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->Name, QStringLiteral("ISDNLine1_1"));
    drain();
    events.log.clear();

    second->OnDisconnect(*second, 0x349A);
    drain();
    EXPECT_EQ(events.log, (QStringList{"alert-end 1", "log 1", "viewer 1733 1"}));
    auto items = logItems(*ini);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Status, QStringLiteral("Anruf"));
    EXPECT_EQ(items[1].Status, QStringLiteral("Angenommen"));

    // A line that is not (or no longer) in the list touches no record.
    events.log.clear();
    capi::IsdnLine stranger;
    pipeline->onLineDisconnected(stranger, 0x3490);
    drain();
    EXPECT_TRUE(events.log.isEmpty());

    // The next call reuses nothing of the freed line: a new slot, a new entry.
    capi::IsdnLineBase *third = offer("333", "12345");
    EXPECT_EQ(third->Name, QStringLiteral("ISDNLine1_2"));
    drain();
    events.log.clear();
    third->OnDisconnect(*third, 0x3490);
    drain();
    EXPECT_EQ(events.log, (QStringList{"alert-end 2", "log 2", "viewer 1733 2"}));
    items = logItems(*ini);
    EXPECT_EQ(items[0].Status, QStringLiteral("Anruf"));
    EXPECT_EQ(items[2].Status, QStringLiteral("Aufgelegt"));
}

// The exchange hears the ALERT_REQ before the monitor wakes the screen,
// plays the sound or looks the caller up; what follows keeps its order.
TEST_F(PipelineTest, CallIsAlertedBeforeEverythingElse)
{
    QTemporaryDir soundDir;
    const QString wav = soundDir.filePath(QStringLiteral("ring.wav"));
    QFile(wav).open(QIODevice::WriteOnly);
    ini->setSoundFile(wav);
    ini->soundEnabled = true;
    ini->endScreenSaver = true;
    bool soundBeforeAlert = false;
    manager.setIncomingCallAlerter([&](capi::IsdnLineBase &l) {
        events.log << QStringLiteral("ALERT_REQ ") + l.Name;
        soundBeforeAlert = !sound.log.isEmpty();
        return true;
    });
    capi::IsdnLineBase *line = offer("0301234567", "12345");
    ASSERT_NE(line, nullptr);
    drain();
    EXPECT_FALSE(soundBeforeAlert);
    EXPECT_EQ(events.log, (QStringList{"ALERT_REQ ISDNLine1_0", "wake", "lookup 301234567", "alert 0", "log 0",
                                       "viewer 1729 0"}));

    // Paused, or a withheld number refused: no alert at all.
    events.log.clear();
    ini->callerNumberRequired = true;
    EXPECT_EQ(offer("", "12345"), nullptr);
    pipeline->setStopped(true);
    EXPECT_EQ(offer("0301234567", "12345"), nullptr);
    drain();
    EXPECT_TRUE(events.log.isEmpty()) << events.log.join(QLatin1Char(',')).toStdString();
}

// Months of calls: ended calls leave nothing behind but the idle lines, as
// many as rang at once, and an idle line never takes a call on its own.
TEST_F(PipelineTest, EndedCallsLeaveOnlyIdleLinesBehind)
{
    std::set<capi::IsdnLineBase *> objects;
    int number = 0;
    for (int round = 0; round < 20; ++round) {
        const int atOnce = round % 3 + 1;
        std::vector<capi::IsdnLineBase *> ringing;
        for (int i = 0; i < atOnce; ++i, ++number) {
            capi::IsdnLineBase *line = offer("0221999", "12345");
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(line->Name, QStringLiteral("ISDNLine1_%1").arg(number));
            EXPECT_EQ(line->Devices()[0]->Name, QStringLiteral("ISDNDevice1_%1").arg(number));
            EXPECT_EQ(line->Manager(), &manager);
            ringing.push_back(line);
            objects.insert(line);
        }
        drain();
        EXPECT_EQ(pipeline->callerRecordCount(), atOnce);
        for (capi::IsdnLineBase *line : ringing)
            line->OnDisconnect(*line, 0x3490);
        drain();
        EXPECT_EQ(pipeline->callerRecordCount(), 0);
        EXPECT_TRUE(manager.Lines().empty());
    }
    EXPECT_EQ(objects.size(), 3u);
    EXPECT_EQ(pipeline->idleLineCount(), 3);
    EXPECT_EQ(pipeline->Lines().size(), size_t(number));
    const auto items = logItems(*ini);
    ASSERT_EQ(int(items.size()), number);
    for (const CallLogRecord &item : items)
        EXPECT_EQ(item.Status, QStringLiteral("Aufgelegt"));

    // Paused: the idle lines are out of the manager's list, so none of them
    // answers the call in the monitor's place.
    pipeline->setStopped(true);
    capi::IsdnLineBase *line = nullptr;
    EXPECT_EQ(manager.doIncomingCall(line), capi::rvACCEPT);
    EXPECT_EQ(line, nullptr);
    // A slot of an ended call rejects nothing, even after its line was reused.
    pipeline->setStopped(false);
    offer("0221999", "12345");
    EXPECT_FALSE(pipeline->rejectCallOfSlot(0));
    EXPECT_TRUE(pipeline->ops.isEmpty());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('\n')).toStdString();
}

TEST_F(PipelineTest, AutorejectAcceptsThenClearsAfterTheDelayAndKeepsItsStatus)
{
    events.contacts[QStringLiteral("800123456")] = {QStringLiteral("Gewinnspiel-Hotline"), true};
    capi::IsdnLineBase *line = offer("0800123456", "12345");
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(waitFor([&] { return pipeline->ops.size() == 2; }));
    EXPECT_EQ(pipeline->ops, (QStringList{"accept ISDNLine1_0", "disconnect ISDNLine1_0"}));
    EXPECT_GE(pipeline->disconnectAt - pipeline->acceptAt, monitor::CallPipeline::kRejectDelayMs - 5);
    // The log record exists before the call is taken.
    EXPECT_EQ(events.log.indexOf(QStringLiteral("log 0")) >= 0, true);

    line->OnDisconnect(*line, 0x3490);
    drain();
    auto items = logItems(*ini);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Status, QStringLiteral("Abgelehnt (a)"));
}

TEST_F(PipelineTest, CallRejectedByTheUserIsLoggedAsRejected)
{
    // Whatever cause clears the call we ended ourselves (none, or the caller
    // hanging up within the delay), the log says the user rejected it.
    for (const uint16_t reason : {uint16_t(0), uint16_t(0x3490), uint16_t(0x34A9)}) {
        SCOPED_TRACE(reason);
        capi::IsdnLineBase *line = offer("0301234567", "12345");
        drain();
        // Slots count on; the ended calls before this one have no record any more.
        int slot = 0;
        while (slot < 10 && !(pipeline->callerRecord(slot) && pipeline->callerRecord(slot)->Line() == line))
            ++slot;
        ASSERT_TRUE(pipeline->rejectCallOfSlot(slot));
        line->OnDisconnect(*line, reason);
        drain();
        auto items = logItems(*ini);
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items.back().Status, QStringLiteral("Abgelehnt"));
    }
}

TEST_F(PipelineTest, TheUserRejectingACallOnASipLineDeclinesIt)
{
    manager.Manufacturer = QString::fromLatin1(capi20abi::kSipLineManufacturer);
    capi::IsdnLineBase *line = offer("0301234567", "12345");
    drain();
    ASSERT_TRUE(pipeline->rejectCallOfSlot(0));
    // No CONNECT_RESP accept (a connected, charged call), no late disconnect.
    waitFor([] { return false; }, 2 * monitor::CallPipeline::kRejectDelayMs);
    EXPECT_EQ(pipeline->ops, QStringList{"decline ISDNLine1_0"});
    line->OnDisconnect(*line, 0x3490);
    drain();
    const auto items = logItems(*ini);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Status, QStringLiteral("Abgelehnt"));
}

TEST_F(PipelineTest, RejectionNeverTouchesAFreedLine)
{
    // The caller hangs up within the delay: the line is freed, no disconnect.
    capi::IsdnLineBase *line = offer("0301234567", "12345");
    drain();
    ASSERT_TRUE(pipeline->rejectCallOfSlot(0));
    line->OnDisconnect(*line, 0x3490);
    // Nothing may follow, not even once the delay has long passed.
    EXPECT_FALSE(waitFor([&] { return pipeline->ops.size() > 1; }, 3 * monitor::CallPipeline::kRejectDelayMs));
    EXPECT_EQ(pipeline->ops, QStringList{"accept ISDNLine1_0"});
    // An ended call, a slot without a record and a bad 1739 do nothing.
    EXPECT_FALSE(pipeline->rejectCallOfSlot(0));
    EXPECT_FALSE(pipeline->rejectCallOfSlot(7));
    EXPECT_FALSE(pipeline->rejectCallOfSlot(-1));
    offer("0301234567", "12345");
    pipeline->post(monitor::kMsgAutoReject, 1, 0);
    pipeline->post(monitor::kMsgAutoReject, 99, 1);
    pipeline->post(monitor::kMsgReleaseLine, -3, 0);
    drain();
    EXPECT_EQ(pipeline->ops, QStringList{"accept ISDNLine1_0"});
}

TEST_F(PipelineTest, SoundNeedsTheSettingAnOutputAndAnExistingFile)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("ring.wav"));
    QFile(wav).open(QIODevice::WriteOnly);
    ini->setSoundFile(wav);
    struct Case {
        bool ps;
        int outputs;
        bool removeFile;
        bool plays;
    } cases[] = {{false, 1, false, false}, {true, 0, false, false}, {true, 1, false, true}, {true, 1, true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.ps << c.outputs << c.removeFile);
        ini->soundEnabled = c.ps;
        sound.outputs = c.outputs;
        if (c.removeFile)
            QFile::remove(wav);
        sound.log.clear();
        offer("1", "12345");
        EXPECT_EQ(!sound.log.isEmpty(), c.plays);
    }
}

TEST_F(PipelineTest, EndReasonBecomesTheStatusCutToFifteenCharacters)
{
    const QString longText = ReasonText(0x3301);
    ASSERT_GT(longText.size(), 15);
    const struct {
        uint16_t reason;
        QString status;
    } cases[] = {
        {0x3400, QStringLiteral("Abgewiesen")}, {0x3490, QStringLiteral("Aufgelegt")},
        {0x349A, QStringLiteral("Angenommen")}, {0x34D1, QStringLiteral("Unbekannt")},
        {0x34E6, QStringLiteral("Abwesend")},   {0x3301, longText.left(15)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        capi::IsdnLineBase *line = offer("0221999", "12345");
        ASSERT_NE(line, nullptr);
        drain();
        line->OnDisconnect(*line, c.reason);
        drain();
        const auto items = logItems(*ini);
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items.back().Status, c.status);
    }
}

TEST_F(PipelineTest, WithheldNumberIsLookedUpWithAnEmptyKeyAndLoggedAsACall)
{
    ini->callerNumberRequired = false;
    ini->endScreenSaver = false;
    capi::IsdnLineBase *line = offer("", "12345");
    ASSERT_NE(line, nullptr);
    drain();
    EXPECT_EQ(events.log.value(0), QStringLiteral("lookup "));
    const auto items = logItems(*ini);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Caller, QStringLiteral("Nummer unterdrückt"));
    EXPECT_EQ(items[0].Status, QStringLiteral("Anruf"));
    EXPECT_EQ(QString::fromStdString(manager.incomingCall().CallingPartyNumber.Number),
              QStringLiteral("Nummer unterdrückt"));
}

TEST_F(PipelineTest, FailedWorkDataIsReportedAndTheCallRingsOn)
{
    // The failing lookup belongs to a number that would be rejected.
    events.contacts[QStringLiteral("666")] = {QStringLiteral("Spam"), true};
    events.failingKey = QStringLiteral("666");
    ini->endScreenSaver = false;
    capi::RejectValue action = capi::rvACCEPT;
    capi::IsdnLineBase *line = offer("0666", "12345", 1, &action);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(action, capi::rvSUSPEND);
    // No automatic rejection follows, not even once its delay has passed.
    EXPECT_FALSE(waitFor([&] { return !pipeline->ops.isEmpty(); }, 3 * monitor::CallPipeline::kRejectDelayMs));
    EXPECT_EQ(boxes.texts(),
              QStringList{QStringLiteral("# Lurvik - CreateWorkData\r\nEDatabaseError / Tabelle gesperrt")});
    // No automatic rejection, no alert, no log record.
    EXPECT_TRUE(pipeline->ops.isEmpty());
    EXPECT_EQ(events.log, QStringList{QStringLiteral("lookup 666")});
    EXPECT_TRUE(logItems(*ini).empty());

    // The next call is handled as usual.
    boxes.clear();
    events.log.clear();
    offer("0221999", "12345");
    drain();
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_EQ(logItems(*ini).size(), 1u);
}

TEST_F(PipelineTest, PauseIgnoresNewCallsEntirelyAndLetsRingingOnesEnd)
{
    QTemporaryDir soundDir;
    const QString wav = soundDir.filePath(QStringLiteral("ring.wav"));
    QFile(wav).open(QIODevice::WriteOnly);
    ini->setSoundFile(wav);
    ini->soundEnabled = true;
    ini->endScreenSaver = true;
    capi::IsdnLineBase *ringing = offer("0221999", "12345");
    ASSERT_NE(ringing, nullptr);
    drain();

    pipeline->setStopped(true);
    events.log.clear();
    sound.log.clear();
    capi::RejectValue action = capi::rvACCEPT;
    EXPECT_EQ(offer("089", "12345", 1, &action), nullptr);
    EXPECT_EQ(action, capi::rvSUSPEND);
    drain();
    // No lookup, no wake-up, no sound, no alert, no log record, no viewer.
    EXPECT_TRUE(events.log.isEmpty()) << events.log.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(sound.log.isEmpty());
    EXPECT_EQ(pipeline->Lines().size(), 1u);

    // The call taken before the pause still ends as usual.
    ringing->OnDisconnect(*ringing, 0x3490);
    drain();
    EXPECT_EQ(events.log, (QStringList{"alert-end 0", "log 0", "viewer 1733 0"}));
    const auto items = logItems(*ini);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Status, QStringLiteral("Aufgelegt"));
}

TEST_F(PipelineTest, IgnoreAndKnownOnlySettingsAreNotConsulted)
{
    ini->knownCallersOnly = true;
    ini->ignoreTelephony = true;
    ini->ignoreFax = true;
    ini->ignoreData = true;
    // An unknown caller with speech, fax and data: each is taken and logged.
    for (uint16_t cip : {1, 11, 2}) {
        SCOPED_TRACE(cip);
        capi::RejectValue action = capi::rvACCEPT;
        EXPECT_NE(offer("0221999", "12345", cip, &action), nullptr);
        EXPECT_EQ(action, capi::rvSUSPEND);
    }
    drain();
    const auto items = logItems(*ini);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].Service, 11);
    EXPECT_EQ(items[2].Service, 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
