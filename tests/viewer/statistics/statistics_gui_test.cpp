// The "Statistik" frame offscreen with real clicks and keys: the chart's
// series values, a bar opening its day, the callers, the exports, the live
// update; then inside kalvio's main window.
#include "StatisticsFixture.h"
#include "common/TempFiles.h"
#include "platform/AppWindow.h"
#include "platform/MessageBox.h"
#include "shared/DatabaseCreation.h"
#include "viewer/ViewerMessages.h"
#include "viewer/ViewerWindow.h"
#include "viewer/contacts/ContactDetailsWindow.h"
#include "viewer/log/LogDayView.h"
#include "viewer/statistics/HeatMapView.h"
#include "viewer/statistics/StatisticsView.h"
#include "widgets/NavigationBar.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedBarSeries>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace viewer;
using statsfixture::callAt;
using statsfixture::setAge;

namespace {

const QString kAnswered = QStringLiteral("Angenommen");
const QString kHungUp = QStringLiteral("Aufgelegt");
const QString kBlocked = QStringLiteral("Abgelehnt (a)");

// Mon 28.12.2026 .. Sun 03.01.2027 with calls on three days.
void writeWeek(const QString &logs)
{
    // Five calls in all. Monday has one answered call, Thursday one hung up and one blocked, and
    // Friday one blocked and one answered. So 0900555 calls three times and Meier twice, and only
    // 4712 sees the Thursday hung-up call.
    const QDate mon(2026, 12, 28), thu(2026, 12, 31), fri(2027, 1, 1);
    viewerfixture::writeDay(logs, mon, {callAt(mon, 8, 0, kAnswered, QStringLiteral("Meier"), QStringLiteral("4711"))});
    viewerfixture::writeDay(logs, thu, {callAt(thu, 9, 0, kHungUp, QStringLiteral("0900555"), QStringLiteral("4712")),
                                        callAt(thu, 9, 30, kBlocked, QStringLiteral("0900555"), QStringLiteral("4711"))});
    viewerfixture::writeDay(logs, fri, {callAt(fri, 20, 0, kBlocked, QStringLiteral("0900555"), QStringLiteral("4711")),
                                        callAt(fri, 21, 0, kAnswered, QStringLiteral("Meier"), QStringLiteral("4711"))});
    // All three log files go through setAge with 3600. A failing call is a fatal failure and ends
    // writeWeek there.
    for (const QDate &d : {mon, thu, fri})
        ASSERT_TRUE(setAge(logs + u'/' + viewerfixture::logName(d), 3600));
}

// Copies a bar set's values in index order, so a whole series can be compared with one list
// literal. An empty set gives an empty list.
QList<qreal> values(QBarSet *set)
{
    QList<qreal> out;
    for (int i = 0; i < set->count(); ++i)
        out << set->at(i);
    return out;
}

// The centre of a bar's segment of the given set, in the view's viewport.
QPoint barPoint(StatisticsView &view, int index, CallOutcome outcome)
{
    // The bars are stacked, so a segment sits on top of every outcome with a lower enum value. For
    // Thursday (index 3) and Missed, the answered value below is 0 and the missed value is 1,
    // which gives mid = 0.5.
    qreal below = 0;
    for (int o = 0; o < int(outcome); ++o)
        below += view.barSet(CallOutcome(o))->at(index);
    const qreal mid = below + view.barSet(outcome)->at(index) / 2;
    QChart *chart = view.barChart()->chart();
    // The value point becomes a chart position, then a scene point, then a point in the chart
    // view's viewport, which is the widget that mouseClick is sent to.
    const QPointF scene = chart->mapToScene(chart->mapToPosition(QPointF(index, mid), view.barSeries()));
    return view.barChart()->mapFromScene(scene);
}

class StatisticsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The logs are written before the view exists, so the first load already finds them.
        logs_ = dir_.filePath(QStringLiteral("logs"));
        ASSERT_TRUE(QDir().mkpath(logs_));
        writeWeek(logs_);
        // The cache lives in the test's temporary directory, so no cached figures carry over from
        // one test to the next.
        view_ = std::make_unique<StatisticsView>(dir_.filePath(QStringLiteral("statistics.cache")));
        view_->resize(900, 640);
        view_->show();
        // Clicks and key presses sent later only reach a window that is shown and exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        view_->setLogFolder(logs_);
    }
    // Applies a change and waits for its figures on screen.
    void waitForResult(const std::function<void()> &change)
    {
        // The spy must exist before change() runs, or a resultShown emitted at once inside
        // change() would be missed.
        QSignalSpy shown(view_.get(), &StatisticsView::resultShown);
        change();
        ASSERT_TRUE(shown.wait(20000));
        // A change that started several runs shows the last one.
        while (view_->runner().isRunning())
            ASSERT_TRUE(shown.wait(20000));
    }

    // Members are destroyed in reverse order, so view_ goes before this directory and its cache
    // file are removed.
    QTemporaryDir dir_;
    QString logs_;
    std::unique_ptr<StatisticsView> view_;
};

} // namespace

TEST_F(StatisticsViewTest, SeriesHeatMapCallersAndTotals)
{
    // Monday to Sunday gives seven daily bars, index 0 being Monday and 6 Sunday.
    waitForResult([&] { view_->setRange(QDate(2026, 12, 28), QDate(2027, 1, 3)); });
    EXPECT_EQ(values(view_->barSet(CallOutcome::Answered)), (QList<qreal>{1, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(values(view_->barSet(CallOutcome::Missed)), (QList<qreal>{0, 0, 0, 1, 0, 0, 0}));
    // Seven zeros: none of the logged outcomes counts as rejected.
    EXPECT_EQ(values(view_->barSet(CallOutcome::Rejected)), (QList<qreal>(7, 0)));
    EXPECT_EQ(values(view_->barSet(CallOutcome::Blocked)), (QList<qreal>{0, 0, 0, 1, 1, 0, 0}));
    auto *axis = qobject_cast<QBarCategoryAxis *>(view_->barChart()->chart()->axes(Qt::Horizontal).value(0));
    ASSERT_TRUE(axis);
    EXPECT_EQ(axis->categories().first(), QStringLiteral("28.12."));
    EXPECT_EQ(axis->categories().last(), QStringLiteral("03.01."));
    EXPECT_EQ(view_->barSet(CallOutcome::Missed)->label(), QStringLiteral("aufgelegt/verpasst"));
    EXPECT_TRUE(view_->totalsLabel()->text().contains(QStringLiteral("5 Anrufe"))) << qPrintable(view_->totalsLabel()->text());
    // The counts are indexed by day row and hour. Row 3 is Thursday, and hour 9 holds the 9:00 and
    // 9:30 calls; row 4, hour 20 holds Friday's 20:00 call.
    EXPECT_EQ(view_->heatMap()->counts()[3][9], 2); // Thursday 09:00-10:00
    EXPECT_EQ(view_->heatMap()->counts()[4][20], 1);
    // The heat map by keyboard: three rows down, nine cells right.
    view_->heatMap()->setFocus();
    // Three Down and nine Right presses end on the cell that the description names as Thursday
    // 09-10.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(view_->heatMap(), Qt::Key_Down);
    for (int i = 0; i < 9; ++i)
        QTest::keyClick(view_->heatMap(), Qt::Key_Right);
    EXPECT_EQ(view_->heatMap()->accessibleDescription(), QStringLiteral("Do 09-10 Uhr: 2 Anrufe"));
    // Two distinct callers: 0900555 with three calls ranks above Meier with two.
    ASSERT_EQ(view_->topCallers()->rowCount(), 2);
    EXPECT_EQ(view_->topCallers()->item(0, 0)->text(), QStringLiteral("0900555"));
    EXPECT_EQ(view_->topCallers()->item(0, 1)->text(), QStringLiteral("3"));

    // By week: the whole week across the new year is one bar.
    waitForResult([&] { view_->groupingChoice()->setCurrentIndex(int(StatisticsGrouping::Week)); });
    // Monday 28.12.2026 to Sunday 03.01.2027 is one week, labelled with the year of its Monday.
    EXPECT_EQ(axis->categories(), QStringList{QStringLiteral("KW 53/2026")});
    // Thursday's and Friday's blocked calls fall into the one week bar.
    EXPECT_EQ(values(view_->barSet(CallOutcome::Blocked)), QList<qreal>{2});

    // The MSN filter, chosen with the keyboard: "Alle Rufnummern", 4711, 4712.
    ASSERT_EQ(view_->msnChoice()->count(), 3);
    // End picks the last entry, 4712. The new choice starts a run, so it is made inside
    // waitForResult.
    waitForResult([&] {
        view_->msnChoice()->setFocus();
        QTest::keyClick(view_->msnChoice(), Qt::Key_End);
    });
    // Only Thursday's hung-up call went to 4712, and the week grouping still gives a single bar.
    EXPECT_EQ(view_->result().query.msn, QStringLiteral("4712"));
    EXPECT_EQ(view_->result().totals.total(), 1);
    EXPECT_EQ(values(view_->barSet(CallOutcome::Missed)), QList<qreal>{1});
    EXPECT_EQ(view_->msnChoice()->currentText(), QStringLiteral("4712"));
}

// A day of more different callers than a day keeps apart: every call in
// the figures, the note says that not every caller is listed.
TEST_F(StatisticsViewTest, ADayOfMoreCallersThanKeptIsNamedUnderTheTotals)
{
    const QDate tue(2026, 12, 29);
    std::vector<CallLogRecord> flood;
    // Each call has its own number: "0302" followed by i padded to six digits. Hour and minute
    // cycle through i % 24 and i % 60.
    for (int i = 0; i < kMaxDayCallers + 5; ++i)
        flood.push_back(callAt(tue, i % 24, i % 60, kAnswered, QStringLiteral("0302%1").arg(i, 6, 10, QLatin1Char('0'))));
    viewerfixture::writeDay(logs_, tue, flood);
    ASSERT_TRUE(setAge(logs_ + u'/' + viewerfixture::logName(tue), 3600));

    waitForResult([&] { view_->setRange(QDate(2026, 12, 28), QDate(2027, 1, 3)); });
    // Every flood call is in Tuesday's bar, including those beyond the callers a day keeps apart.
    EXPECT_EQ(values(view_->barSet(CallOutcome::Answered)), (QList<qreal>{1, qreal(kMaxDayCallers + 5), 0, 0, 1, 0, 0}));
    const QString totals = view_->totalsLabel()->text();
    EXPECT_TRUE(totals.contains(QStringLiteral(
        "<br>Tage mit mehr als 20.000 verschiedenen Anrufern: 1 (weitere Anrufer nur in den Summen)")))
        << qPrintable(totals);
    // The table shows ten rows. 0900555 still leads, because each flood number occurs only once.
    ASSERT_EQ(view_->topCallers()->rowCount(), 10);
    EXPECT_EQ(view_->topCallers()->item(0, 0)->text(), QStringLiteral("0900555"));
    for (int r = 0; r < view_->topCallers()->rowCount(); ++r)
        EXPECT_NE(view_->topCallers()->item(r, 0)->text(), QString()) << r;

    // A week without such a day has no note.
    waitForResult([&] { view_->setRange(QDate(2026, 12, 30), QDate(2027, 1, 3)); });
    EXPECT_FALSE(view_->totalsLabel()->text().contains(QStringLiteral("verschiedenen Anrufern")));
}

TEST_F(StatisticsViewTest, BarsOpenTheirDayByMouseAndKeyboard)
{
    waitForResult([&] { view_->setRange(QDate(2026, 12, 28), QDate(2027, 1, 3)); });
    QSignalSpy days(view_.get(), &StatisticsView::dayRequested);

    // Clicks the missed segment of Thursday's bar (index 3).
    QTest::mouseClick(view_->barChart()->viewport(), Qt::LeftButton, {}, barPoint(*view_, 3, CallOutcome::Missed));
    ASSERT_EQ(days.size(), 1);
    EXPECT_EQ(days.takeFirst()[0].toDate(), QDate(2026, 12, 31));

    // Home, two steps right, Return: Wednesday has no log and opens nothing;
    // one more step, Thursday opens.
    view_->barChart()->setFocus();
    // Home goes to Monday's bar, and each Right moves one day on.
    QTest::keyClick(view_->barChart(), Qt::Key_Home);
    QTest::keyClick(view_->barChart(), Qt::Key_Right);
    QTest::keyClick(view_->barChart(), Qt::Key_Right);
    QTest::keyClick(view_->barChart(), Qt::Key_Return);
    EXPECT_EQ(days.size(), 0);
    QTest::keyClick(view_->barChart(), Qt::Key_Right);
    // Moving the keyboard focus to a bar shows its date and call count in the bar label.
    EXPECT_TRUE(view_->barLabel()->text().startsWith(QStringLiteral("31.12.2026: 2 Anrufe"))) << qPrintable(view_->barLabel()->text());
    QTest::keyClick(view_->barChart(), Qt::Key_Return);
    ASSERT_EQ(days.size(), 1);
    EXPECT_EQ(days.takeFirst()[0].toDate(), QDate(2026, 12, 31));

    // A week bar opens the first day of the week that has a log.
    waitForResult([&] { view_->setRange(QDate(2026, 12, 29), QDate(2027, 1, 10)); });
    waitForResult([&] { view_->groupingChoice()->setCurrentIndex(int(StatisticsGrouping::Week)); });
    QTest::mouseClick(view_->barChart()->viewport(), Qt::LeftButton, {}, barPoint(*view_, 0, CallOutcome::Blocked));
    ASSERT_EQ(days.size(), 1);
    EXPECT_EQ(days.takeFirst()[0].toDate(), QDate(2026, 12, 31));

    // The top callers: a click asks for that caller.
    QSignalSpy callers(view_.get(), &StatisticsView::callerRequested);
    QTableWidget *table = view_->topCallers();
    // Row 1 is Meier. The signal carries the caller's text as shown in the table.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(1, 0)).center());
    ASSERT_EQ(callers.size(), 1);
    EXPECT_EQ(callers.takeFirst()[0].toString(), QStringLiteral("Meier"));
}

TEST_F(StatisticsViewTest, ExportsAndTheLiveUpdateOfToday)
{
    // The test depends on the real date, and the week and month periods are taken from it.
    const QDate today = QDate::currentDate();
    viewerfixture::writeDay(logs_, today, {callAt(today, 7, 0, kAnswered)});
    waitForResult([&] { view_->setPeriod(StatisticsPeriod::ThisWeek); });
    const int before = view_->result().totals.total();
    // At least today's call is counted. Other logs written by this fixture fall into the current
    // week only if today lies in it.
    EXPECT_GE(before, 1);

    // The monitor appends a call and rewrites it with its outcome in the
    // same second: the panel counts both changes.
    viewerfixture::writeDay(logs_, today, {callAt(today, 7, 0, kAnswered), callAt(today, 7, 1, QStringLiteral("Anruf"))});
    // refresh() must notice that today's file was rewritten. The new call, still with the outcome
    // "Anruf", raises the total by one.
    waitForResult([&] { view_->refresh(); });
    EXPECT_EQ(view_->result().totals.total(), before + 1);
    viewerfixture::writeDay(logs_, today, {callAt(today, 7, 0, kAnswered), callAt(today, 7, 1, kBlocked)});
    waitForResult([&] { view_->refresh(); });
    EXPECT_EQ(view_->result().totals.of(CallOutcome::Blocked), 1);

    const QString png = dir_.filePath(QStringLiteral("s.png"));
    const QString pdf = dir_.filePath(QStringLiteral("s.pdf"));
    const QString csv = dir_.filePath(QStringLiteral("s.csv"));
    ASSERT_TRUE(view_->exportPng(png));
    const QImage image(png);
    // The PNG has twice the chart area's width and height.
    EXPECT_EQ(image.size(), view_->chartsArea()->size() * 2);
    ASSERT_TRUE(view_->exportPdf(pdf));
    QFile pdfFile(pdf);
    ASSERT_TRUE(pdfFile.open(QIODevice::ReadOnly));
    // The first five bytes are the PDF file signature.
    EXPECT_TRUE(pdfFile.read(5) == "%PDF-");
    ASSERT_TRUE(view_->exportCsv(csv));
    QFile csvFile(csv);
    ASSERT_TRUE(csvFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csvFile.readAll().split('\n');
    EXPECT_TRUE(lines[0].startsWith("Zeitraum,angenommen,aufgelegt/verpasst,abgelehnt,gesperrt,gesamt"));
    // Splitting on '\n' leaves an empty last element after the final newline: 1 + 7 + 1 + 1 = 10.
    EXPECT_EQ(lines.size(), 7 + 3); // header, seven days, sum, and the end of the last line
    // A file that cannot be written is refused, and nothing is left behind.
    EXPECT_FALSE(view_->exportCsv(QStringLiteral("/proc/velmora-statistik.csv")));
    EXPECT_FALSE(view_->exportPdf(dir_.filePath(QStringLiteral("missing/s.pdf"))));
    // A failed PDF export must not create the missing folder either.
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("missing"))));
}

namespace {

class StatisticsWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app_ = dir_.filePath(QStringLiteral("app"));
        logs_ = dir_.filePath(QStringLiteral("logs"));
        // The application and log folders both live inside the test's temporary directory.
        QDir().mkpath(app_);
        QDir().mkpath(logs_);
        // "Meier" is a contact's label, as the monitor logs a known caller.
        const QString contact = dir_.filePath(QStringLiteral("contact.sql"));
        // Contact 20 has the label 'Meier', the same text that writeWeek logs as a caller.
        viewerfixture::writeFile(contact, "INSERT INTO contact (id,anrede,vname,name,firma,contbez,kat)"
                                          " VALUES (20,'Herr','Hans','Meier','','Meier',0);\n"
                                          "INSERT INTO addr (cid,str,plz,ort) VALUES (20,'','10115','Berlin');\n");
        // Builds the contact database under app/ads from the schema file and the SQL above.
        CreateDatabaseFromSql(app_ + QStringLiteral("/ads/contact.add"),
                              {QStringLiteral(VELMORA_SOURCE_DIR "/data/schema.sql"), contact}, false);
        // The settings file points LOGPATH at this test's log folder. Its lines end in CRLF.
        viewerfixture::writeFile(app_ + QStringLiteral("/ISDNStore"),
                                 QStringLiteral("[MoniOptions]\r\nLOGPATH=%1\r\n").arg(logs_).toUtf8());
        // These variables send the viewer's application and registry folders into the temporary
        // directory. TearDown removes them again.
        qputenv("VELMORA_APPDIR", QFile::encodeName(app_));
        qputenv("VELMORA_REGISTRY_DIR", QFile::encodeName(dir_.filePath(QStringLiteral("reg"))));
        messages_ = std::make_unique<platform::RecordingMessages>(true);
    }
    void TearDown() override
    {
        // form_ holds a pointer to appWindow_, so the form is destroyed first. The messages and
        // environment go after both.
        form_.reset();
        appWindow_.reset();
        messages_.reset();
        qunsetenv("VELMORA_APPDIR");
        qunsetenv("VELMORA_REGISTRY_DIR");
    }

    // Declared first, so it is destroyed after everything else in the fixture.
    testcommon::PrivateRuntimeFolder runtime_; // the viewer's title is taken here
    QTemporaryDir dir_;
    QString app_, logs_;
    std::unique_ptr<platform::RecordingMessages> messages_;
    std::unique_ptr<platform::ApplicationWindow> appWindow_;
    std::unique_ptr<ViewerWindow> form_;
};

} // namespace

TEST_F(StatisticsWindowTest, PanelOpensDaysSearchesCallersAndFollowsTheMonitor)
{
    writeWeek(logs_);
    const QDate today = QDate::currentDate();
    viewerfixture::writeDay(logs_, today, {callAt(today, 7, 0, kAnswered, QStringLiteral("Albers"))});
    appWindow_ = std::make_unique<platform::ApplicationWindow>(kViewerTitle);
    QString error;
    // The window must listen under kViewerTitle for the PostMessage further down to reach it.
    ASSERT_TRUE(appWindow_->listen(&error)) << error.toStdString();
    form_ = std::make_unique<ViewerWindow>(appWindow_.get());
    form_->resize(1000, 700);
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));

    QPushButton *button = form_->navigationBar()->panelButton(ViewerWindow::StatisticsPanel);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QStringLiteral("Statistik"));
    QTest::mouseClick(button, Qt::LeftButton);
    StatisticsView *view = form_->statisticsFrame();
    ASSERT_TRUE(view);
    // The wait ends only once the panel is visible, its run has finished and it shows figures.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible() && !view->runner().isRunning()
                                             && view->result().totals.total() > 0; }, 20000));
    // While the statistics panel is shown, the log frame does not exist.
    EXPECT_EQ(form_->logFrame(), nullptr);
    // This month, with today's call among its figures.
    EXPECT_EQ(view->result().query.from, QDate(today.year(), today.month(), 1));
    const int before = view->result().totals.total();

    // The monitor logs a call today and says so (1729): the panel counts it.
    viewerfixture::writeDay(logs_, today, {callAt(today, 7, 0, kAnswered, QStringLiteral("Albers")),
                                           callAt(today, 7, 5, kHungUp, QStringLiteral("Albers"))});
    // Nothing calls refresh() here; the panel must update from this message alone.
    ASSERT_TRUE(platform::PostMessage(kViewerTitle, kMsgNewLogRecord, 0, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->result().totals.total() == before + 1; }, 20000));

    // A bar opens its day in the log view.
    QSignalSpy shown(view, &StatisticsView::resultShown);
    view->setRange(QDate(2026, 12, 28), QDate(2027, 1, 3));
    // Waiting for query.from makes sure that the result on screen is the new range, not the live
    // update still running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->runner().isRunning() && view->result().query.from == QDate(2026, 12, 28); }, 20000));
    // Index 4 is Friday, 01.01.2027, and its answered segment holds Meier's 21:00 call.
    QTest::mouseClick(view->barChart()->viewport(), Qt::LeftButton, {}, barPoint(*view, 4, CallOutcome::Answered));
    EXPECT_EQ(form_->navigationBar()->activePanel(), ViewerWindow::ListPanel);
    ASSERT_NE(form_->logFrame(), nullptr);
    EXPECT_EQ(form_->logFrame()->LogDate, QDate(2027, 1, 1));
    // The log file name is the date as day, month and four-digit year.
    EXPECT_TRUE(form_->currentLogFile().endsWith(QStringLiteral("call_01012027.log")));

    // Back to the panel; a caller starts the search for him.
    QTest::mouseClick(button, Qt::LeftButton);
    // Going back to the statistics panel removes the log frame again.
    EXPECT_EQ(form_->logFrame(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->runner().isRunning() && view->topCallers()->rowCount() > 0; }, 20000));
    QTableWidget *table = view->topCallers();
    // Row 0 is 0900555, which has no contact. The click switches to the list and puts the number
    // into the search field.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(0, 0)).center());
    EXPECT_EQ(form_->navigationBar()->activePanel(), ViewerWindow::ListPanel);
    EXPECT_EQ(form_->searchField()->text(), QStringLiteral("0900555"));

    // A caller logged by a contact's label opens that contact.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->runner().isRunning() && view->topCallers()->rowCount() > 1; }, 20000));
    // Exactly one row may show "Meier", or the click below would be ambiguous.
    const auto meier = table->findItems(QStringLiteral("Meier"), Qt::MatchExactly);
    ASSERT_EQ(meier.size(), 1);
    int shownContact = -1;
    // The click opens a modal dialog, and mouseClick does not return until it closes. This
    // zero-delay timer fires inside that modal loop, records the contact id and closes the dialog.
    QTimer::singleShot(0, [&] {
        if (auto *details = qobject_cast<ContactDetailsWindow *>(QApplication::activeModalWidget())) {
            shownContact = details->contactId();
            details->close();
        }
    });
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(meier.first()).center());
    // The id comes from the contact SQL. The panel stays on the statistics view, and no message
    // box was recorded.
    EXPECT_EQ(shownContact, 20);
    EXPECT_EQ(form_->navigationBar()->activePanel(), ViewerWindow::StatisticsPanel);
    EXPECT_TRUE(messages_->texts().isEmpty()) << qPrintable(messages_->texts().join(u'\n'));
}

int main(int argc, char **argv)
{
    // A QApplication must exist before any test creates widgets, and it gets argv before gtest
    // takes its own flags.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
