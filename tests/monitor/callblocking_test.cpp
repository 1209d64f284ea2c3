// Block rules on the monitor's call path: after the contact lookup, the
// user's contacts first, the label in the log, silent rules unseen and unheard.
#include "../shared/contactdb_fixture.h"
#include "blocklist/BlockRuleStore.h"
#include "capi/wire/CapiAbi.h"
#include "monitor/BlockRuleWatch.h"
#include "pipeline_fixture.h"
#include "shared/ContactDatabase.h"
#include "shared/CallLog.h"

#include <QFile>

using namespace monitor_test;

namespace {

// Reads back today's log file in the configured folder; before the first logged call there is no
// file, and the result is empty.
std::vector<CallLogRecord> logItems(const Settings &ini)
{
    const QString path = LogFileNameOfDay(ini.logFolder, platform::NowDays());
    return QFile::exists(path) ? ReadProtokollItems(path) : std::vector<CallLogRecord>();
}

// Builds a block rule; the action defaults to Reject, so only silent rules pass it explicitly.
BlockRule rule(const char *pattern, const char *label, BlockAction action = BlockAction::Reject)
{
    BlockRule r;
    r.pattern = QString::fromUtf8(pattern);
    r.label = QString::fromUtf8(label);
    r.action = action;
    return r;
}

class BlockingTest : public PipelineTest {
protected:
    void SetUp() override
    {
        PipelineTest::SetUp();
        // Five rules, with the normaliser built from 49: two labelled rejects, two silent ones
        // (one matching the withheld caller's text unterdrückt) and a reject without a label.
        watch.setRules(std::make_shared<const BlockRuleSet>(
            std::vector<BlockRule>{rule("0900*", "Werbung"), rule("+44*", "Callcenter"),
                                   rule("0137*", "Gewinnspiel", BlockAction::Silent),
                                   rule("unterdrückt", "Anonym", BlockAction::Silent), rule("0180*", "")},
            NumberNormaliser(QStringLiteral("49"))));
        pipeline->setBlocker(&watch);
        // Sound is on with an existing, empty ring file, so an alerting call leaves a play entry
        // in the sound log.
        ini->soundEnabled = true;
        wav = soundDir.filePath(QStringLiteral("ring.wav"));
        QFile(wav).open(QIODevice::WriteOnly);
        ini->setSoundFile(wav);
    }

    // Offers a call with the number's kind as the network gives it.
    void offerTyped(const std::string &from, capi::TypeOfNumber type)
    {
        capi::IncomingCallInfo &call = manager.incomingCall();
        // Reuses the manager's incoming call slot and resets it, so no field of the previous offer
        // carries over; CIP 1 and MSN 12345 stay fixed.
        call = capi::IncomingCallInfo();
        call.CIPValue = 1;
        call.CallingPartyNumber.Number = from;
        call.CallingPartyNumber.NumberType = type;
        call.CalledPartyNumber.Number = "12345";
        capi::IsdnLineBase *line = nullptr;
        capi::RejectValue action = capi::rvACCEPT;
        // Feeds the call straight to the pipeline, with no line and rvACCEPT as the starting
        // action.
        pipeline->onIncomingCall(manager, line, capi::IsdnController(), action);
    }

    monitor::BlockRuleWatch watch;
    QTemporaryDir soundDir;
    QString wav;
};

} // namespace

TEST_F(BlockingTest, RulesActAfterTheLookupAndContactsWin)
{
    // A contact in the premium range without the reject mark, and a marked one.
    events.contacts[QStringLiteral("9001111111")] = {QStringLiteral("Hotline Freund"), false};
    events.contacts[QStringLiteral("9002222222")] = {QStringLiteral("Lästig GmbH"), true};
    // The table shows the order of decisions: national 9005551234 and international 499005551234
    // are normalised to match 0900*, and 0044… matches +44*; a contact wins over any rule, so the
    // unmarked one rings under its name and the marked one is rejected without a label; silent
    // rules log Anruf with the label but neither alert nor ring; the withheld caller matches
    // unterdrückt; an empty label logs the pattern.
    struct Case {
        const char *from;
        capi::TypeOfNumber type;
        const char *callerName;
        const char *caller;
        const char *status;
        bool rejected;
        bool alerted; // alert window and sound
    } cases[] = {
        {"09005551234", capi::ntUnknown, "Werbung", "09005551234", "Abgelehnt (a)", true, true},
        {"9005551234", capi::ntNational, "Werbung", "9005551234", "Abgelehnt (a)", true, true},
        {"499005551234", capi::ntInternational, "Werbung", "499005551234", "Abgelehnt (a)", true, true},
        {"00442079460018", capi::ntUnknown, "Callcenter", "00442079460018", "Abgelehnt (a)", true, true},
        {"09001111111", capi::ntUnknown, "", "Hotline Freund", "Anruf", false, true},
        {"09002222222", capi::ntUnknown, "", "Lästig GmbH", "Abgelehnt (a)", true, true},
        {"01371234", capi::ntUnknown, "Gewinnspiel", "01371234", "Anruf", false, false},
        {"", capi::ntUnknown, "Anonym", "Nummer unterdrückt", "Anruf", false, false},
        {"01805123", capi::ntUnknown, "0180*", "01805123", "Abgelehnt (a)", true, true}, // no label: the pattern
        {"0301234567", capi::ntUnknown, "", "0301234567", "Anruf", false, true},
    };
    // slot counts the calls so far: it is the expected log length minus one and the index in the
    // alert and viewer events.
    int slot = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from);
        events.log.clear();
        sound.log.clear();
        pipeline->ops.clear();
        offerTyped(c.from, c.type);
        drain();
        const auto items = logItems(*ini);
        ASSERT_EQ(items.size(), size_t(slot + 1));
        const CallLogRecord &item = items.back();
        EXPECT_EQ(item.CallerName, QString::fromUtf8(c.callerName));
        EXPECT_EQ(item.Caller, QString::fromUtf8(c.caller));
        EXPECT_EQ(item.Status, QString::fromUtf8(c.status));
        EXPECT_EQ(events.log.contains(QStringLiteral("alert %1").arg(slot)), c.alerted);
        EXPECT_EQ(!sound.log.isEmpty(), c.alerted);
        // The viewer hears of every call, blocked or not.
        EXPECT_TRUE(events.log.contains(QStringLiteral("viewer 1729 %1").arg(slot)));
        // A rejection shows as an accept and a disconnect; otherwise the test waits twice
        // kRejectDelayMs to be sure no operation comes.
        if (c.rejected)
            EXPECT_TRUE(waitFor([&] { return pipeline->ops.size() == 2; }));
        else
            EXPECT_FALSE(waitFor([&] { return !pipeline->ops.isEmpty(); }, 2 * monitor::CallPipeline::kRejectDelayMs));
        ++slot;
    }
}

// A silent rule gives way when the lookup finds the number among the contacts: the ring file is
// played and the alert event follows.
TEST_F(BlockingTest, ASilentRuleRingsWhenTheLookupFindsAContact)
{
    events.contacts[QStringLiteral("1371234")] = {QStringLiteral("Tante Erna"), false};
    offerTyped("01371234", capi::ntUnknown);
    drain();
    EXPECT_EQ(sound.log, QStringList{QStringLiteral("play %1 0").arg(wav)});
    EXPECT_TRUE(events.log.contains(QStringLiteral("alert 0")));
}

TEST_F(BlockingTest, WhenTheContactsDoNotAnswerOnlyRulesForWithheldCallersAct)
{
    // The number might be a contact's: no rule may reject or hide it.
    events.answering = false;
    // Numbers that match reject or silent rules pass unchanged and alert; only the withheld
    // caller's silent rule still applies, so it stays quiet, and no call is rejected.
    const struct {
        const char *from;
        const char *callerName;
        const char *caller;
        bool alerted;
    } cases[] = {
        {"09005551234", "", "09005551234", true},
        {"01371234", "", "01371234", true},
        {"", "Anonym", "Nummer unterdrückt", false},
    };
    int slot = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from);
        events.log.clear();
        sound.log.clear();
        offerTyped(c.from, capi::ntUnknown);
        drain();
        const auto items = logItems(*ini);
        ASSERT_EQ(items.size(), size_t(slot + 1));
        EXPECT_EQ(items.back().CallerName, QString::fromUtf8(c.callerName));
        EXPECT_EQ(items.back().Caller, QString::fromUtf8(c.caller));
        EXPECT_EQ(items.back().Status, QStringLiteral("Anruf"));
        EXPECT_EQ(events.log.contains(QStringLiteral("alert %1").arg(slot)), c.alerted);
        EXPECT_EQ(!sound.log.isEmpty(), c.alerted);
        EXPECT_FALSE(waitFor([&] { return !pipeline->ops.isEmpty(); }, 2 * monitor::CallPipeline::kRejectDelayMs));
        ++slot;
    }
}

// On a line whose manufacturer is kSipLineManufacturer a rejection is one decline; any other
// manufacturer, an empty one included, gets an accept and then a disconnect.
TEST_F(BlockingTest, AMarkedAndABlockedCallerAreDeclinedOnASipLineAndTakenAndClearedElsewhere)
{
    events.contacts[QStringLiteral("9002222222")] = {QStringLiteral("Lästig GmbH"), true};
    const struct {
        const char *manufacturer;
        const char *from;
        QStringList ops; // the line operations, %1 the line's name
    } cases[] = {
        {"Velmora simulated exchange", "09002222222", {QStringLiteral("accept %1"), QStringLiteral("disconnect %1")}},
        {"Velmora simulated exchange", "09005551234", {QStringLiteral("accept %1"), QStringLiteral("disconnect %1")}},
        {"", "09005551234", {QStringLiteral("accept %1"), QStringLiteral("disconnect %1")}},
        {capi20abi::kSipLineManufacturer, "09002222222", {QStringLiteral("decline %1")}},
        {capi20abi::kSipLineManufacturer, "09005551234", {QStringLiteral("decline %1")}},
    };
    int slot = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.manufacturer) + " " + c.from);
        // The manager's reported manufacturer is what selects the way of rejecting.
        manager.Manufacturer = QString::fromLatin1(c.manufacturer);
        pipeline->ops.clear();
        offerTyped(c.from, capi::ntUnknown);
        drain();
        QStringList expected;
        for (const QString &op : c.ops)
            expected << op.arg(QStringLiteral("ISDNLine1_%1").arg(slot));
        EXPECT_TRUE(waitFor([&] { return pipeline->ops.size() >= expected.size(); }));
        // Nothing else follows a decline (no late disconnect).
        waitFor([] { return false; }, 2 * monitor::CallPipeline::kRejectDelayMs);
        EXPECT_EQ(pipeline->ops, expected);
        const auto items = logItems(*ini);
        ASSERT_EQ(items.size(), size_t(slot + 1));
        // The log records Abgelehnt (a) whichever way the call was turned away.
        EXPECT_EQ(items.back().Status, QStringLiteral("Abgelehnt (a)"));
        ++slot;
    }
}

// A failed reload reports -1 through reloaded and leaves the rules set before in place.
TEST(BlockRuleWatch, ReadsTheRulesOffTheCallPathAndKeepsThemWhenTheStoreFails)
{
    monitor::BlockRuleWatch watch;
    // -2 means no reloaded signal has arrived yet, distinct from -1 for failure and from rule
    // counts for success.
    int reloaded = -2;
    QObject::connect(&watch, &monitor::BlockRuleWatch::reloaded, [&](int n) { reloaded = n; });
    watch.setRules(std::make_shared<const BlockRuleSet>(std::vector<BlockRule>{rule("0900*", "Werbung")},
                                                        NumberNormaliser()));
    // The reload finishes later, so the test waits for the signal.
    watch.reload(QStringLiteral("/nonexistent/contact.add"), QStringLiteral("49"));
    ASSERT_TRUE(waitFor([&] { return reloaded != -2; }));
    EXPECT_EQ(reloaded, -1);
    ASSERT_TRUE(watch.verdictFor(QStringLiteral("09001234"), capi::ntUnknown));
    EXPECT_EQ(watch.verdictFor(QStringLiteral("09001234"), capi::ntUnknown)->label, QStringLiteral("Werbung"));
}

class BlockRuleWatchStores : public testing::TestWithParam<Store> {};
// Runs the store test once per backend, naming each instance with storeName.
INSTANTIATE_TEST_SUITE_P(Stores, BlockRuleWatchStores, testing::Values(Store::SQLite, Store::PostgreSQL), storeName);

TEST_P(BlockRuleWatchStores, ReadsWhatTheViewerStoredOverAReadOnlyConnection)
{
    StoreDb db(GetParam());
    SKIP_UNLESS_AVAILABLE(db);
    {
        ContactDatabase viewer(ContactDatabaseRole::Viewer, db.connectPath);
        viewer.openDatabase();
        BlockRuleStore(&viewer.databaseConnection).addRule(rule("0900*", "Werbung"));
    }
    monitor::BlockRuleWatch watch;
    int reloaded = -2;
    QObject::connect(&watch, &monitor::BlockRuleWatch::reloaded, [&](int n) { reloaded = n; });
    // A country code given with a plus sign still lets 9005551234 of national type match 0900*.
    watch.reload(db.connectPath, QStringLiteral("+49"));
    // Allows 10 s for a database reload.
    ASSERT_TRUE(waitFor([&] { return reloaded != -2; }, 10000));
    EXPECT_EQ(reloaded, 1);
    const auto verdict = watch.verdictFor(QStringLiteral("9005551234"), capi::ntNational);
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->label, QStringLiteral("Werbung"));
    // The rule was stored with the default Reject action, so the verdict is not silent.
    EXPECT_FALSE(verdict->silent);
}

int main(int argc, char **argv)
{
    // A QCoreApplication is enough, since no widgets are created.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
