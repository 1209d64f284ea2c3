// The "Sperrliste" view and "Nummer sperren", offscreen with real clicks;
// the hit counts and number proposals without a display.
#include "../shared/contactdb_fixture.h"
#include "blocklist/BlockRuleStore.h"
#include "platform/FormMessages.h"
#include "platform/MessageBox.h"
#include "shared/CallLog.h"
#include "shared/ContactDatabase.h"
#include "viewer/blocklist/BlockListView.h"
#include "viewer/blocklist/BlockRuleHits.h"
#include "viewer/log/CallSearch.h"
#include "viewer/log/LogDayView.h"
#include "viewer/log/LogRows.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace viewer;

namespace {

// Builds a call as logged after a rule refused it, with status "Abgelehnt (a)". The name field
// carries the text that hit counting compares with a rule's label.
CallLogRecord loggedCall(const char *name, const char *caller, double when)
{
    CallLogRecord r;
    r.Service = 1;
    r.CallerName = QString::fromUtf8(name);
    r.Caller = QString::fromUtf8(caller);
    r.Status = QStringLiteral("Abgelehnt (a)");
    r.CallTime = when;
    return r;
}

// Each record is encoded into a kSize stack buffer and appended, so the file is whole records back
// to back.
void writeLog(const QString &path, const std::vector<CallLogRecord> &records)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (const CallLogRecord &r : records) {
        char bytes[CallLogRecord::kSize];
        r.encode(bytes);
        f.write(bytes, sizeof bytes);
    }
}

// Answers the next modal rule form with these entries, then OK.
void fillRuleDialog(const QString &pattern, const QString &label, bool silent, bool *seen)
{
    // The zero-delay timer fires inside the event loop of the modal form that the following click
    // opens. The click blocks until the form closes, so the captured seen pointer is still alive.
    // *seen is false when no BlockRuleDialog is modal at that point.
    QTimer::singleShot(0, [=] {
        auto *dialog = qobject_cast<BlockRuleDialog *>(QApplication::activeModalWidget());
        *seen = dialog != nullptr;
        if (!dialog)
            return;
        auto *patternBox = dialog->findChild<QComboBox *>(QStringLiteral("edPattern"));
        patternBox->setCurrentText(pattern);
        auto *labelEdit = dialog->findChild<QLineEdit *>(QStringLiteral("edLabel"));
        labelEdit->clear();
        // keyClicks sends real key events, after clear has removed any label the form proposed.
        QTest::keyClicks(labelEdit, label);
        // The test below shows that index 1 stores BlockAction::Silent, listed as "Still (kein
        // Hinweis, kein Ton)".
        dialog->findChild<QComboBox *>(QStringLiteral("cbAction"))->setCurrentIndex(silent ? 1 : 0);
        dialog->accept();
        // A refused pattern leaves the form open: give up with Abbrechen.
        if (dialog->isVisible())
            dialog->reject();
    });
}

// SetUp opens the contact database and creates a logs folder under the fixture's folder. boxes
// collects the texts of message boxes shown during a test and answers their questions with the
// value given to setAnswer.
class BlockListViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dm.openDatabase();
        logs = db.dir.filePath(QStringLiteral("logs"));
        QDir().mkpath(logs);
    }
    ContactDb db;
    // Members are built in declaration order, so db and its path exist before dm opens that path.
    ContactDatabase dm{ContactDatabaseRole::Viewer, db.path};
    QString logs;
    platform::RecordingMessages boxes;
};

} // namespace

// A cell of a name, \r, and a number in parentheses yields the number. A cell with only a name
// yields no number and no proposals. Each proposal list holds the exact number, then a prefix
// range with the spaces dropped. For example, "+44 20 7946 0018" offers "+4420*", and "Nummer
// unterdrückt" offers only "unterdrückt".
TEST(BlockRuleHits, ProposalsAndNumbersOfLoggedCalls)
{
    const NumberNormaliser n;
    struct Case {
        const char *cell;
        const char *number;
        QStringList proposals;
    } cases[] = {
        {"Werbung\r(09005551234)", "09005551234", {"09005551234", "0900*"}},
        {"0301234567", "0301234567", {"0301234567", "030*"}},
        {"+44 20 7946 0018", "+44 20 7946 0018", {"+44 20 7946 0018", "+4420*"}},
        {"Müller, Jürgen", "", {}},
        {"Nummer unterdrückt", "Nummer unterdrückt", {"unterdrückt"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(loggedNumberOf(QString::fromUtf8(c.cell)), QString::fromUtf8(c.number)) << c.cell;
        EXPECT_EQ(blockPatternProposals(loggedNumberOf(QString::fromUtf8(c.cell)), n), c.proposals) << c.cell;
    }
}

TEST(BlockRuleHits, CountedFromTheLogsForTheRuleThatActed)
{
    QTemporaryDir logs;
    // Trace for rule 1 (0900*, Werbung): the labelled call on the first day counts, and the
    // unlabelled one does not. On the second day, "+49 900 1" under Werbung counts, while 09001234
    // under Gewinnspiel does not. That gives 2 hits, and lastHit is the later of 46143.5 and
    // 46144.25.
    writeLog(logs.filePath(QStringLiteral("call_01052026.log")),
             {loggedCall("Werbung", "09005551234", 46143.5), loggedCall("", "09005551234", 46143.6),
              loggedCall("Anonym", "Nummer unterdrückt", 46143.7)});
    writeLog(logs.filePath(QStringLiteral("call_02052026.log")),
             {loggedCall("Werbung", "+49 900 1", 46144.25), loggedCall("Gewinnspiel", "09001234", 46144.3)});
    std::vector<BlockRule> rules(3);
    rules[0].id = 1, rules[0].pattern = QStringLiteral("0900*"), rules[0].label = QStringLiteral("Werbung");
    rules[1].id = 2, rules[1].pattern = QStringLiteral("unterdrückt"), rules[1].label = QStringLiteral("Anonym");
    // The stale 9 must come back as 0, which shows that counting replaces the old values instead
    // of adding to them.
    rules[2].id = 3, rules[2].pattern = QStringLiteral("0137*"), rules[2].hits = 9; // stale count
    countRuleHits(rules, logs.path(), NumberNormaliser());
    // A call without the label (a contact's, before the rule) and one with
    // another rule's label do not count.
    EXPECT_EQ(rules[0].hits, 2);
    EXPECT_DOUBLE_EQ(rules[0].lastHit, 46144.25);
    EXPECT_EQ(rules[1].hits, 1);
    EXPECT_EQ(rules[2].hits, 0);
}

TEST(BlockRuleHits, BlockedCallsAreFoundByLabelAndNumber)
{
    const CallLogRecord blocked = loggedCall("Werbung", "09005551234", 46143.5);
    // Matching ignores case, lets the query's blank stand in the number, and accepts a prefix of
    // the label.
    for (const char *query : {"werbung", "0900 555", "Werb"})
        EXPECT_TRUE(SearchPattern(QString::fromUtf8(query)).matches(blocked)) << query;
    EXPECT_FALSE(SearchPattern(QStringLiteral("Gewinnspiel")).matches(blocked));
}

TEST_F(BlockListViewTest, AddToggleDeleteWithRealClicks)
{
    writeLog(logs + QStringLiteral("/call_01052026.log"), {loggedCall("Werbung", "09005551234", 46143.5)});
    BlockRule old;
    old.pattern = QStringLiteral("0900*");
    old.label = QStringLiteral("Werbung");
    BlockRuleStore(&dm.databaseConnection).addRule(old);

    BlockListView view(&dm.databaseConnection, logs, NumberNormaliser());
    view.resize(700, 400);
    view.show();
    QTableWidget *grid = view.grid();
    // The one stored rule is listed with its hit count of 1 in column 3 and its last-hit day in
    // column 4.
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("Werbung"));
    EXPECT_EQ(grid->item(0, 3)->text(), QStringLiteral("1"));
    EXPECT_EQ(grid->item(0, 4)->text().left(10), QStringLiteral("01.05.2026"));
    // The counts went into the database too.
    EXPECT_EQ(BlockRuleStore(&dm.databaseConnection).loadRules()[0].hits, 1);

    auto *newButton = view.findChild<QPushButton *>(QStringLiteral("btNew"));
    bool seen = false;
    // "09x*" is refused with a message box, and no row is added. The form stays open, so
    // fillRuleDialog closes it with reject.
    fillRuleDialog(QStringLiteral("09x*"), QStringLiteral("Kaputt"), false, &seen);
    QTest::mouseClick(newButton, Qt::LeftButton);
    EXPECT_TRUE(seen);
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts()[0].contains(QStringLiteral("kein gültiges Muster"))) << boxes.texts()[0].toStdString();
    EXPECT_EQ(grid->rowCount(), 1);

    // The silent rule is appended as row 1.
    fillRuleDialog(QStringLiteral("+44*"), QStringLiteral("Callcenter"), true, &seen);
    QTest::mouseClick(newButton, Qt::LeftButton);
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(1, 2)->text(), QStringLiteral("Still (kein Hinweis, kein Ton)"));

    // Toggle acts on the selected row. The stored order matches the grid, so stored[1] is the +44*
    // rule.
    grid->selectRow(1);
    QTest::mouseClick(view.findChild<QPushButton *>(QStringLiteral("btToggle")), Qt::LeftButton);
    std::vector<BlockRule> stored = BlockRuleStore(&dm.databaseConnection).loadRules();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_FALSE(stored[1].enabled);
    EXPECT_EQ(stored[1].action, BlockAction::Silent);

    // Delete first asks. A "no" keeps both rules, and a "yes" removes the still-selected row 1,
    // leaving 0900*.
    boxes.setAnswer(false);
    QTest::mouseClick(view.findChild<QPushButton *>(QStringLiteral("btDelete")), Qt::LeftButton);
    EXPECT_EQ(BlockRuleStore(&dm.databaseConnection).loadRules().size(), 2u);
    boxes.setAnswer(true);
    QTest::mouseClick(view.findChild<QPushButton *>(QStringLiteral("btDelete")), Qt::LeftButton);
    stored = BlockRuleStore(&dm.databaseConnection).loadRules();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].pattern, QStringLiteral("0900*"));
    EXPECT_EQ(grid->rowCount(), 1);
}

TEST_F(BlockListViewTest, BlockNumberOnACallOfTheLogGridProposesNumberAndRange)
{
    platform::FormMessages form;
    LogDayView day(&form);
    day.resize(700, 300);
    day.show();
    day.addItemToGrid(loggedCall("", "09005551234", 46143.5), 0);
    day.grid()->setCurrentIndex(day.grid()->model()->index(0, 1));
    // The action sends the text of the current cell, column 1 of the one added call, through
    // blockNumberRequested.
    QSignalSpy asked(&day, &LogDayView::blockNumberRequested);
    auto *action = day.grid()->findChild<QAction *>(QStringLiteral("actBlockNumber"));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("Nummer sperren"));
    action->trigger();
    ASSERT_EQ(asked.size(), 1);
    const QString cell = asked[0][0].toString();

    // The form offers the number and its range; the range is taken.
    QStringList offered;
    // This lambda captures by reference and runs while addBlockRule's modal form is open. It
    // records every pattern offered and takes index 1, the range.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<BlockRuleDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        auto *patternBox = dialog->findChild<QComboBox *>(QStringLiteral("edPattern"));
        for (int i = 0; i < patternBox->count(); ++i)
            offered << patternBox->itemText(i);
        patternBox->setCurrentIndex(1);
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("edLabel")), QStringLiteral("Werbung"));
        dialog->accept();
    });
    // The proposals come from the signalled cell, so the form should offer the number and 0900*.
    // With the form accepted, the call reports true and one rule is stored.
    EXPECT_TRUE(addBlockRule(nullptr, &dm.databaseConnection, blockPatternProposals(loggedNumberOf(cell), NumberNormaliser()),
                             NumberNormaliser()));
    EXPECT_EQ(offered, (QStringList{QStringLiteral("09005551234"), QStringLiteral("0900*")}));
    const auto stored = BlockRuleStore(&dm.databaseConnection).loadRules();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].pattern, QStringLiteral("0900*"));
    EXPECT_EQ(stored[0].label, QStringLiteral("Werbung"));
}

int main(int argc, char **argv)
{
    // QApplication is created first, which lets it take its own options out of argv before gtest
    // parses the rest. It also has to exist before any widget.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
