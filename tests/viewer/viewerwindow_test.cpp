// kalvio's main window offscreen: the day list and calendar from a folder of
// log files, choosing days, the monitor's notifications, deleting a day, the
// status pane, the enabling rules, printing to PDF, the search and bad input.
#include "LogFixture.h"
#include "common/TempFiles.h"
#include "shared/contactdb_fixture.h"
#include "journal/JournalWriter.h"
#include "shared/ServiceTexts.h"
#include "viewer/log/JournalDayChoice.h"
#include "viewer/statistics/StatisticsView.h"
#include "platform/AppWindow.h"
#include "platform/FormMessages.h"
#include "platform/MessageBox.h"
#include "shared/DatabaseCreation.h"
#include "viewer/ViewerWindow.h"
#include "viewer/contacts/ContactCallIndex.h"
#include "viewer/contacts/ContactDataHtml.h"
#include "viewer/contacts/ContactDetailsWindow.h"
#include "viewer/contacts/ContactEditDialog.h"
#include "viewer/contacts/ContactEditWindows.h"
#include "viewer/contacts/EditedContact.h"
#include "viewer/blocklist/BlockListView.h"
#include "viewer/contacts/ContactListView.h"
#include "shared/ContactDatabase.h"
#include "viewer/log/LogDayView.h"
#include "widgets/HtmlLabel.h"
#include "viewer/ViewerMessages.h"
#include "widgets/CutLabel.h"
#include "widgets/EventCalendar.h"
#include "widgets/NavigationBar.h"
#include "widgets/StatusBar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include "platform/gui/WindowFront.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QProgressDialog>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <map>
#include <memory>

using namespace viewer;
using namespace viewerfixture;

namespace {

// Taken once when the program starts, so every test means the same day by today when it writes
// today's file and compares captions with it.
const QDate kToday = QDate::currentDate();

// Each test gets a temporary folder with an application folder and a log folder, a fresh contact
// database and a settings file pointing at the log folder; openForm then builds the window on top.
class LogFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        app_ = dir_.filePath(QStringLiteral("app"));
        logs_ = dir_.filePath(QStringLiteral("logs"));
        QDir().mkpath(app_);
        QDir().mkpath(logs_);
        // The contacts panel opens the contact database at start.
        CreateDatabaseFromSql(app_ + QStringLiteral("/ads/contact.add"),
                              {QStringLiteral(VELMORA_SOURCE_DIR "/data/schema.sql")}, false);
        // The viewer takes its log folder from the MoniOptions section of this settings file.
        setLogPath(logs_);
        // Both environment variables point the program's folders into the temporary directory, so
        // the settings and window state the viewer reads or writes stay there.
        qputenv("VELMORA_APPDIR", QFile::encodeName(app_));
        qputenv("VELMORA_REGISTRY_DIR", QFile::encodeName(dir_.filePath(QStringLiteral("reg"))));
        // Message boxes are recorded rather than shown; texts() reads them back and setAnswer
        // decides how questions are answered.
        messages_ = std::make_unique<platform::RecordingMessages>(true);
    }
    // Teardown runs in reverse order of creation: the form holds a pointer to the application
    // window, and both may still raise messages while they close.
    void TearDown() override
    {
        form_.reset();
        appWindow_.reset();
        messages_.reset();
        qunsetenv("VELMORA_APPDIR");
        qunsetenv("VELMORA_REGISTRY_DIR");
    }
    // The settings text uses CR LF line ends and takes the path as given.
    void setLogPath(const QString &path)
    {
        writeFile(app_ + QStringLiteral("/ISDNStore"),
                  QStringLiteral("[MoniOptions]\r\nLOGPATH=%1\r\n").arg(path).toUtf8());
    }
    void writeStandardDays()
    {
        writeDay(logs_, kToday,
                 {call(QStringLiteral("0301111"), kToday, QTime(8, 0)), call(QStringLiteral("0302222"), kToday, QTime(9, 0)),
                  call(QStringLiteral("0303333"), kToday, QTime(10, 0))});
        writeDay(logs_, QDate(2004, 6, 5), {call(QStringLiteral("0401234"), QDate(2004, 6, 5), QTime(12, 0))});
        // 385 bytes: two calls and one stray byte.
        QByteArray two = encode({call(QStringLiteral("0501"), QDate(2004, 6, 4), QTime(7, 0)),
                                 call(QStringLiteral("0502"), QDate(2004, 6, 4), QTime(7, 30))});
        two.append('\x01');
        // 385 bytes are two records and one byte, so a record takes 192 bytes; the trailing byte
        // is too short to be a call, and the day shows two calls.
        ASSERT_EQ(two.size(), 385);
        writeFile(logs_ + u'/' + logName(QDate(2004, 6, 4)), two);
        writeDay(logs_, QDate(2003, 1, 2), {call(QStringLiteral("0601"), QDate(2003, 1, 2), QTime(6, 0))});
    }
    // The application window must listen under the viewer's title before the form exists; messages
    // posted to that title reach the form through it.
    void openForm()
    {
        appWindow_ = std::make_unique<platform::ApplicationWindow>(kViewerTitle);
        QString error;
        ASSERT_TRUE(appWindow_->listen(&error)) << error.toStdString();
        form_ = std::make_unique<ViewerWindow>(appWindow_.get());
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    }
    void clickPanel(int index)
    {
        QTest::mouseClick(form_->navigationBar()->panelButton(index), Qt::LeftButton);
    }
    // A cell's rectangle is in viewport coordinates, so the click goes to the viewport at its
    // centre.
    void clickDayRow(int row)
    {
        QTableWidget *list = form_->dayList();
        const QRect r = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    }
    void clickCalendarDay(const QDate &date)
    {
        widgets::EventCalendar *cal = form_->calendar();
        // Another day of the same month is selected first so that the click changes the date and
        // the target month is the one shown: the 5th moves to the 15th, the 28th to the 18th.
        cal->setDate(date.addDays(date.day() > 15 ? -10 : 10)); // same month, another day selected
        const QRect r = cal->dayRect(date);
        // An invalid rectangle means the day is not on the shown page.
        ASSERT_TRUE(r.isValid());
        QTest::mouseClick(cal, Qt::LeftButton, {}, r.center());
    }
    QStringList dayRows() const
    {
        QStringList rows;
        for (int r = 0; r < form_->dayList()->rowCount(); ++r)
            rows << (form_->dayList()->item(r, 0) ? form_->dayList()->item(r, 0)->text() : QString());
        return rows;
    }
    QStringList callers() const
    {
        QStringList out;
        for (const LogRow &r : form_->logFrame()->rows())
            out << r.caller;
        return out;
    }
    QString status() const { return form_->statusPanel()->statusText(); }
    // Opens a menu by its title and clicks one of its actions.
    void clickMenu(const char *menuName, const char *actionName)
    {
        auto *menu = form_->findChild<QMenu *>(QLatin1String(menuName));
        ASSERT_TRUE(menu);
        QAction *a = form_->action(QLatin1String(actionName));
        ASSERT_TRUE(a);
        // The enabled states are brought up to date before the menu opens, since a click on a
        // disabled action does nothing.
        form_->updateActions();
        menu->popup(form_->mapToGlobal(QPoint(10, 10)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        // A zero wait lets the triggered action's handling run before the caller checks its
        // effect.
        QTest::qWait(0);
        // A click that does not close the menu, as on a disabled action, leaves it open; it is
        // hidden so the next menu can open.
        if (menu->isVisible())
            menu->hide();
    }
    QStringList texts() const { return messages_->texts(); }
    // Check and radio boxes take clicks on their indicator and text only.
    static void clickBox(QWidget *box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }

    testcommon::PrivateRuntimeFolder runtime_; // the viewer's title is taken here
    QTemporaryDir dir_;
    QString app_, logs_;
    std::unique_ptr<platform::RecordingMessages> messages_;
    std::unique_ptr<platform::ApplicationWindow> appWindow_;
    std::unique_ptr<ViewerWindow> form_;
};

TEST_F(LogFormTest, DayListAndCalendarFromTheLogFolder)
{
    writeStandardDays();
    // An empty file whose name holds 31 February: it is listed, dated today, and reported once at
    // the start.
    writeFile(logs_ + QStringLiteral("/call_31022004.log"), QByteArray());
    openForm();
    // The start shows the contacts; the bad name was reported once.
    EXPECT_EQ(form_->navigationBar()->activePanel(), ViewerWindow::ContactsPanel);
    EXPECT_NE(form_->contactFrame(), nullptr);
    EXPECT_EQ(form_->logFrame(), nullptr);
    ASSERT_EQ(texts().size(), 1);
    EXPECT_TRUE(texts()[0].startsWith(QStringLiteral("#_logs - GetFileDate\r\n")));

    const QString todayText = LogDayText(kToday);
    const QStringList rows = dayRows();
    // Five rows: the four days written plus the bad name, which sorts beside today because it
    // dates as today.
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0], todayText);
    EXPECT_EQ(rows[1], todayText); // call_31022004.log dates as today
    EXPECT_EQ(rows.mid(2), (QStringList{QStringLiteral("Protokoll vom 05.06.2004"), QStringLiteral("Protokoll vom 04.06.2004"),
                                        QStringLiteral("Protokoll vom 02.01.2003")}));
    EXPECT_TRUE(form_->dayList()->isColumnHidden(1));
    // Four markers for five rows: the bad name shares today's date and adds no marker of its own.
    EXPECT_EQ(form_->calendar()->markerCount(), 4);
    EXPECT_EQ(form_->calendar()->markerHint(QDate(2004, 6, 4)), QStringLiteral("Protokoll vom 04.06.2004"));

    // The list panel shows the newest day.
    clickPanel(ViewerWindow::ListPanel);
    // With the list panel the log frame takes the place of the contact frame.
    ASSERT_NE(form_->logFrame(), nullptr);
    EXPECT_EQ(form_->contactFrame(), nullptr);
    EXPECT_EQ(form_->logFrame()->caption(), todayText);
    // The three calls of today, newest first: 10:00, 09:00, 08:00.
    EXPECT_EQ(callers(), (QStringList{QStringLiteral("0303333"), QStringLiteral("0302222"), QStringLiteral("0301111")}));
    EXPECT_TRUE(form_->currentLogFile().endsWith(logName(kToday)));
    // The status pane is set by a posted message, so its text arrives after the click returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return status() == QStringLiteral("Protokolleinträge: 3"); }));
    EXPECT_EQ(form_->logFrame()->grid()->horizontalHeader()->sortIndicatorSection(), int(ColTime));
}

TEST_F(LogFormTest, ChoosingDaysInListAndCalendar)
{
    writeStandardDays();
    openForm();
    clickPanel(ViewerWindow::ListPanel);

    clickDayRow(2); // the 385-byte file: two calls, the stray byte ignored
    EXPECT_EQ(form_->logFrame()->caption(), QStringLiteral("Protokoll vom 04.06.2004"));
    EXPECT_EQ(callers(), (QStringList{QStringLiteral("0502"), QStringLiteral("0501")}));
    EXPECT_EQ(form_->logFrame()->LogDate, QDate(2004, 6, 4));
    EXPECT_TRUE(QTest::qWaitFor([&] { return status() == QStringLiteral("Protokolleinträge: 2"); }));
    // The comment marker's hint names the service; the picture shows it.
    const QAbstractItemModel *grid = form_->logFrame()->grid()->model();
    // Each row's hint column carries the service as its tool tip, and the picture column a
    // non-empty icon.
    EXPECT_EQ(grid->index(0, ColHint).data(Qt::ToolTipRole).toString(), QStringLiteral("Sprachanruf"));
    EXPECT_FALSE(grid->index(0, ColImage).data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_EQ(grid->headerData(ColCaller, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Anrufer"));
    // The third width is compared with itself, so only the other five widths are fixed here.
    EXPECT_EQ(form_->logFrame()->columnWidths(), (QList<int>{9, 37, form_->logFrame()->columnWidths()[2], 116, 80, 181}));

    // Clicking the shown day again does not read the file again.
    writeDay(logs_, QDate(2004, 6, 4), {});
    clickDayRow(2);
    EXPECT_EQ(callers().size(), 2);

    // Keys move through the list.
    QTest::keyClick(form_->dayList(), Qt::Key_Down);
    EXPECT_EQ(form_->logFrame()->caption(), QStringLiteral("Protokoll vom 02.01.2003"));

    // The calendar follows the shown day and chooses marked days only.
    clickPanel(ViewerWindow::CalendarPanel);
    // The calendar opens on the day the log frame shows.
    EXPECT_EQ(form_->calendar()->date(), QDate(2003, 1, 2));
    EXPECT_EQ(form_->logFrame()->caption(), QStringLiteral("Protokoll vom 02.01.2003"));
    clickCalendarDay(QDate(2004, 6, 5));
    EXPECT_EQ(form_->logFrame()->caption(), QStringLiteral("Protokoll vom 05.06.2004"));
    EXPECT_EQ(callers(), QStringList{QStringLiteral("0401234")});
    clickCalendarDay(QDate(2004, 6, 9)); // no marker: nothing happens
    EXPECT_EQ(form_->logFrame()->LogDate, QDate(2004, 6, 5));

    // Back to the list: the shown day's row is selected, the log stays.
    clickPanel(ViewerWindow::ListPanel);
    // Row 1 is 5 June, as the rows run today, 5 June, 4 June, 2 January 2003.
    EXPECT_EQ(form_->dayList()->currentRow(), 1);
    EXPECT_EQ(form_->logFrame()->caption(), QStringLiteral("Protokoll vom 05.06.2004"));

    // The contacts free the log frame; the calendar then shows today's log.
    clickPanel(ViewerWindow::ContactsPanel);
    // Leaving for the contacts destroys the log frame; the calendar panel then builds a new one on
    // today.
    EXPECT_EQ(form_->logFrame(), nullptr);
    clickPanel(ViewerWindow::CalendarPanel);
    EXPECT_EQ(form_->logFrame()->LogDate, kToday);
    EXPECT_EQ(form_->calendar()->date(), kToday);
}

TEST_F(LogFormTest, CalendarWithoutTodayShowsTheNewestDayAndItsHints)
{
    writeDay(logs_, QDate(2004, 6, 5), {call(QStringLiteral("0401234"), QDate(2004, 6, 5), QTime(12, 0))});
    writeDay(logs_, QDate(2004, 6, 1), {call(QStringLiteral("0401235"), QDate(2004, 6, 1), QTime(12, 0))});
    openForm();
    clickPanel(ViewerWindow::CalendarPanel);
    // Without a file for today the calendar panel opens the newest day there is.
    EXPECT_EQ(form_->logFrame()->LogDate, QDate(2004, 6, 5));
    widgets::EventCalendar *cal = form_->calendar();
    EXPECT_EQ(cal->shownMonth(), 6);
    EXPECT_EQ(cal->titleText(), QStringLiteral("Jun 2004"));
    // dateAt and dayRect agree: the centre of 1 June's cell maps back to 1 June, whose marker
    // carries the day's caption as its hint.
    EXPECT_EQ(cal->markerHint(cal->dateAt(cal->dayRect(QDate(2004, 6, 1)).center())), QStringLiteral("Protokoll vom 01.06.2004"));
    // Weeks start on Monday: 1 June 2004 was a Tuesday in week 23.
    EXPECT_EQ(cal->dayRect(QDate(2004, 6, 1)).left() - cal->dayRect(QDate(2004, 5, 31)).left(), cal->dayRect(QDate(2004, 5, 31)).width());
    // 31 May 2004 is a Monday and 6 June a Sunday, so both sit in one row.
    EXPECT_EQ(cal->dayRect(QDate(2004, 5, 31)).top(), cal->dayRect(QDate(2004, 6, 6)).top());
    // The "Heute:" line moves to today.
    QTest::mouseClick(cal, Qt::LeftButton, {}, cal->todayRect().center());
    EXPECT_EQ(cal->date(), kToday);
    EXPECT_EQ(form_->logFrame()->LogDate, QDate(2004, 6, 5)); // today has no log
}

TEST_F(LogFormTest, MonitorNotificationsReadTheShownDayAgain)
{
    writeStandardDays();
    openForm();
    clickPanel(ViewerWindow::ListPanel);
    clickDayRow(2); // an older day
    ASSERT_EQ(callers().size(), 2);

    // A new call in the shown older day (1729): read again before the hook returns.
    QByteArray data = encode({call(QStringLiteral("0501"), QDate(2004, 6, 4), QTime(7, 0)),
                              call(QStringLiteral("0502"), QDate(2004, 6, 4), QTime(7, 30)),
                              call(QStringLiteral("0503"), QDate(2004, 6, 4), QTime(8, 0))});
    // The shown day's file now holds a third call, newer than the other two.
    writeFile(logs_ + u'/' + logName(QDate(2004, 6, 4)), data);
    // Posted to the viewer's title as the monitor would post it; the form reads the shown day's
    // file again while handling it.
    ASSERT_TRUE(platform::PostMessage(kViewerTitle, kMsgNewLogRecord, 3, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return callers().size() == 3; }));
    // The new 08:00 call comes first.
    EXPECT_EQ(callers().first(), QStringLiteral("0503"));

    // The outcome (1733) rewrites a record.
    data = encode({call(QStringLiteral("0501"), QDate(2004, 6, 4), QTime(7, 0)),
                   call(QStringLiteral("0502"), QDate(2004, 6, 4), QTime(7, 30)),
                   call(QStringLiteral("0503"), QDate(2004, 6, 4), QTime(8, 0), 1, QStringLiteral("verpasst"))});
    writeFile(logs_ + u'/' + logName(QDate(2004, 6, 4)), data);
    ASSERT_TRUE(platform::PostMessage(kViewerTitle, kMsgLogRecordChanged, 3, 0));
    // The first row is the 08:00 call, now with the status its rewritten record carries.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form_->logFrame()->rows().front().status == QStringLiteral("verpasst"); }));
    // The read has finished, so the form is no longer busy.
    EXPECT_FALSE(form_->logBusy());

    // A vanished shown file: nothing shown changes, no message, the path is forgotten.
    const int before = int(texts().size());
    QFile::remove(logs_ + u'/' + logName(QDate(2004, 6, 4)));
    ASSERT_TRUE(platform::PostMessage(kViewerTitle, kMsgNewLogRecord, 0, 0));
    // The notification still arrives, finds the file gone and clears the remembered path.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form_->currentLogFile().isEmpty(); }));
    EXPECT_EQ(int(texts().size()), before);
}

TEST_F(LogFormTest, ClosingWaitsWhileTheShownLogIsRead)
{
    writeStandardDays();
    openForm();
    clickPanel(ViewerWindow::ListPanel);
    // The close arrives while the log is read again (pending messages run
    // before the read): it is refused and tried again a second later.
    bool busyAtClose = false;
    // The timer fires while the form reads the log again, because pending events run before the
    // read; the form is busy then, and its close is refused.
    QTimer::singleShot(0, form_.get(), [&] {
        busyAtClose = form_->logBusy();
        form_->close();
    });
    // Called directly, so the read runs inside this call and the timer fires within it.
    form_->appMessage({kMsgNewLogRecord, 0, 0});
    EXPECT_TRUE(busyAtClose);
    // After the call returns the window is still open and the read is complete with all three
    // calls.
    EXPECT_TRUE(form_->isVisible());
    EXPECT_EQ(callers().size(), 3);
    // The refused close is tried again about a second later; five seconds allow for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form_->isVisible(); }, 5000));
}

TEST_F(LogFormTest, SettingsChangeRebuildsTheDaysFromTheNewFolder)
{
    writeStandardDays();
    openForm();
    clickPanel(ViewerWindow::ListPanel);
    const QString other = dir_.filePath(QStringLiteral("other"));
    QDir().mkpath(other);
    writeDay(other, QDate(2010, 3, 3), {call(QStringLiteral("0701"), QDate(2010, 3, 3), QTime(1, 2))});
    // The new folder holds one day only; the viewer learns of the change from the settings
    // message.
    setLogPath(other);
    ASSERT_TRUE(platform::PostMessage(kViewerTitle, kMsgSettingsSaved, 0, 0));
    // The list is rebuilt from the new folder alone, and the shown log follows to its one day.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dayRows() == QStringList{QStringLiteral("Protokoll vom 03.03.2010")}; }));
    EXPECT_EQ(form_->logFrame()->caption(), QStringLiteral("Protokoll vom 03.03.2010"));
    EXPECT_EQ(callers(), QStringList{QStringLiteral("0701")});
}

// With the contacts shown there is no log frame, but the day list and the
// calendar must follow the new folder all the same.
TEST_F(LogFormTest, SettingsChangeWhileTheContactsAreShownRebuildsTheDays)
{
    writeStandardDays();
    openForm();
    ASSERT_EQ(form_->logFrame(), nullptr);
    // Four days before the change; the panel stays on the contacts throughout.
    ASSERT_EQ(dayRows().size(), 4);
    const QString other = dir_.filePath(QStringLiteral("other"));
    QDir().mkpath(other);
    writeDay(other, QDate(2010, 3, 3), {call(QStringLiteral("0701"), QDate(2010, 3, 3), QTime(1, 2))});
    setLogPath(other);
    ASSERT_TRUE(platform::PostMessage(kViewerTitle, kMsgSettingsSaved, 0, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dayRows() == QStringList{QStringLiteral("Protokoll vom 03.03.2010")}; }));
    // The calendar's markers follow as well: one day, one marker.
    EXPECT_EQ(form_->calendar()->markerCount(), 1);
    EXPECT_NE(form_->contactFrame(), nullptr);
    clickPanel(ViewerWindow::ListPanel);
    // The list panel builds its frame from the new folder.
    EXPECT_EQ(callers(), QStringList{QStringLiteral("0701")});
}

// The user's hive in UTF-16 (or any other file that is not INI text):
// closing the viewer reports it and leaves it as it is.
TEST_F(LogFormTest, ClosingLeavesAHiveItCannotReadAlone)
{
    const QString hive = dir_.filePath(QStringLiteral("reg/HKEY_CURRENT_USER.ini"));
    QDir().mkpath(dir_.filePath(QStringLiteral("reg")));
    // The length is given because the bytes contain zeros, which would end the literal early.
    const QByteArray utf16("\xFF\xFE[\0S\0]\0\n\0P\0=\0" "1\0\n\0", 18);
    writeFile(hive, utf16);
    openForm();
    // Messages from the start are dropped so that only those of the close are counted.
    messages_->clear();
    form_->close();
    ASSERT_EQ(texts().size(), 1);
    // The report's heading names the step of saving the window state.
    EXPECT_TRUE(texts()[0].startsWith(QStringLiteral("# Kalvio - SaveWindowState\r\n"))) << texts()[0].toStdString();
    EXPECT_TRUE(texts()[0].contains(QStringLiteral("kann nicht gelesen werden")));
    QFile f(hive);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The hive's bytes are as they were written: nothing was saved over them.
    EXPECT_EQ(f.readAll(), utf16);
}

TEST_F(LogFormTest, DeletingDays)
{
    writeDay(logs_, kToday, {call(QStringLiteral("0301111"), kToday, QTime(8, 0))});
    writeDay(logs_, QDate(2004, 6, 5), {call(QStringLiteral("0401234"), QDate(2004, 6, 5), QTime(12, 0))});
    writeDay(logs_, QDate(2004, 6, 4), {call(QStringLiteral("0501"), QDate(2004, 6, 4), QTime(7, 0))});
    openForm();
    clickPanel(ViewerWindow::ListPanel);

    // Today is refused.
    clickMenu("menuProtokoll", "LogFo_DelLog");
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Das Protokoll von heute kann nicht gelöscht werden.")});
    EXPECT_TRUE(QFile::exists(logs_ + u'/' + logName(kToday)));

    // "Nein" keeps the day.
    clickDayRow(1);
    messages_->clear();
    messages_->setAnswer(false);
    clickMenu("menuProtokoll", "LogFo_DelLog");
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Protokoll löschen?")});
    EXPECT_TRUE(QFile::exists(logs_ + u'/' + logName(QDate(2004, 6, 5))));

    // "Ja" deletes it; the list is rebuilt and its newest day shown.
    messages_->clear();
    messages_->setAnswer(true);
    // The answer is now yes: the question comes, then the confirmation.
    clickMenu("menuProtokoll", "LogFo_DelLog");
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("Protokoll löschen?"), QStringLiteral("Protokoll wurde gelöscht.")}));
    EXPECT_FALSE(QFile::exists(logs_ + u'/' + logName(QDate(2004, 6, 5))));
    // The list is rebuilt without 5 June and shows its newest day, today.
    EXPECT_EQ(dayRows(), (QStringList{LogDayText(kToday), QStringLiteral("Protokoll vom 04.06.2004")}));
    EXPECT_EQ(form_->logFrame()->LogDate, kToday);
    // One marker is gone: today and 4 June remain.
    EXPECT_EQ(form_->calendar()->markerCount(), 2);

    // Deleting the last old day on the calendar panel: the calendar shows
    // today's log afterwards.
    clickPanel(ViewerWindow::CalendarPanel);
    clickCalendarDay(QDate(2004, 6, 4));
    ASSERT_EQ(form_->logFrame()->LogDate, QDate(2004, 6, 4));
    // The recorder still answers yes from before; after the deletion the calendar moves to today
    // and shows its log.
    clickMenu("menuProtokoll", "LogFo_DelLog");
    EXPECT_EQ(form_->calendar()->markerCount(), 1);
    EXPECT_EQ(form_->logFrame()->LogDate, kToday);
    EXPECT_EQ(form_->calendar()->date(), kToday);
}

TEST_F(LogFormTest, DeletingTheLastDayResetsTheGrid)
{
    writeDay(logs_, QDate(2004, 6, 5), {call(QStringLiteral("0401234"), QDate(2004, 6, 5), QTime(12, 0))});
    openForm();
    clickPanel(ViewerWindow::ListPanel);
    clickMenu("menuProtokoll", "LogFo_DelLog");
    // With no days left the list keeps one empty row.
    EXPECT_EQ(dayRows(), QStringList{QString()});
    // Rows, caption and count are all reset.
    EXPECT_TRUE(form_->logFrame()->rows().empty());
    EXPECT_EQ(form_->logFrame()->caption(), QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return status() == QStringLiteral("Protokolleinträge: 0"); }));
    // The list panel stays usable with nothing in it.
    EXPECT_TRUE(form_->navigationBar()->isPanelEnabled(ViewerWindow::ListPanel));
}

TEST_F(LogFormTest, StatusPaneTexts)
{
    openForm(); // on the contacts
    // Each case switches to its panel if needed and posts a count with a kind; the pane shows it
    // only when the kind belongs to the panel shown.
    struct {
        int panel, count, kind;
        const char *text;
    } cases[] = {{ViewerWindow::ContactsPanel, -5, 1, "Kontakte: 0"},
                 {ViewerWindow::ContactsPanel, 4, 1, "Kontakte: 4"},
                 {ViewerWindow::ContactsPanel, 9, 2, ""},
                 {ViewerWindow::ListPanel, 12, 0, "Protokolleinträge: 12"}};
    for (const auto &c : cases) {
        if (form_->navigationBar()->activePanel() != c.panel)
            clickPanel(c.panel);
        // Posted through the form's queue, so the text shows once the loop has handled it.
        form_->messages().post(kMsgStatusPanel, c.count, c.kind);
        EXPECT_TRUE(QTest::qWaitFor([&] { return status() == QString::fromUtf8(c.text); })) << c.text;
    }
    // A count of the view that is gone (the contacts' after the switch to
    // a log) never shows, nor a log's count beside the contacts.
    form_->messages().post(kMsgStatusPanel, 0, 1);
    // The wait gives the posted message time to be handled before the pane is checked as
    // unchanged.
    QTest::qWait(50);
    EXPECT_EQ(status(), QStringLiteral("Protokolleinträge: 12"));
    clickPanel(ViewerWindow::ContactsPanel);
    // Switching to the contacts shows their own count from the empty database.
    EXPECT_TRUE(QTest::qWaitFor([&] { return status() == QStringLiteral("Kontakte: 0"); }));
    form_->messages().post(kMsgStatusPanel, 3, 0);
    QTest::qWait(50);
    EXPECT_EQ(status(), QStringLiteral("Kontakte: 0"));
    // The pane also carries a version label and a running clock.
    EXPECT_TRUE(form_->statusPanel()->versionLabel()->text().startsWith(QStringLiteral(" Version: ")));
    EXPECT_FALSE(form_->statusPanel()->clockLabel()->text().isEmpty());
}

TEST_F(LogFormTest, EnablingFollowsTheFrameAndTheMonitorWindow)
{
    openForm(); // no log files at all
    // Reads whether the named action is enabled at this moment.
    auto enabled = [&](const char *name) { return form_->action(QLatin1String(name))->isEnabled(); };
    // updateActions applies the enabling rules to the actions.
    form_->updateActions();
    // An empty contact database: a contact can be made, none edited or deleted.
    for (const char *name : {"LogFo_Export", "LogFo_Print", "LogFo_DelLog", "LogFo_ContEdit", "LogFo_ContDel",
                             "LogFo_CloseApp", "LogFo_MoniSTOP"})
        EXPECT_FALSE(enabled(name)) << name;
    for (const char *name : {"LogFo_Close", "LogFo_ContNew", "LogFo_MoniSTART", "LogFo_Setup", "LogFo_About"})
        EXPECT_TRUE(enabled(name)) << name;

    clickPanel(ViewerWindow::ListPanel);
    // Without log files the list panel still opens, with this caption and NoLog set, and the log
    // actions stay off.
    EXPECT_EQ(form_->logFrame()->caption(), QStringLiteral("Kein Protokoll vorhanden."));
    EXPECT_TRUE(form_->logFrame()->NoLog);
    EXPECT_FALSE(enabled("LogFo_Print") || enabled("LogFo_Export") || enabled("LogFo_DelLog"));
    clickPanel(ViewerWindow::CalendarPanel);
    EXPECT_EQ(form_->logFrame()->caption(), QStringLiteral("Kein Protokoll vorhanden."));

    // A day appears after a settings change: the log actions come on.
    writeDay(logs_, QDate(2004, 6, 5), {call(QStringLiteral("0401234"), QDate(2004, 6, 5), QTime(12, 0))});
    // reloadSettings reads the folder again; updateActions then finds the log frame showing a day.
    form_->reloadSettings();
    form_->updateActions();
    EXPECT_TRUE(enabled("LogFo_Print") && enabled("LogFo_Export") && enabled("LogFo_DelLog"));

    // The monitor's window appears and goes away: the idle rules follow.
    {
        // A second application window under the monitor's title makes the viewer see a running
        // monitor; it notices asynchronously, hence the wait.
        platform::ApplicationWindow monitor(kMonitorTitle);
        ASSERT_TRUE(monitor.listen());
        EXPECT_TRUE(QTest::qWaitFor([&] { return enabled("LogFo_CloseApp"); }));
        EXPECT_TRUE(enabled("LogFo_MoniSTOP"));
        EXPECT_FALSE(enabled("LogFo_MoniSTART"));

        // Its menu items post to it.
        QList<int> received;
        // The hook records each message the monitor's window receives.
        monitor.setHook([&](const platform::WindowMessage &m) {
            received << m.msg;
            return true;
        });
        clickMenu("menuLurvik", "LogFo_MoniSTOP");
        clickMenu("menuLurvik", "LogFo_CloseApp");
        EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() == 2; }));
        // Stopping posts a pause message and closing a close message, in the order clicked.
        EXPECT_EQ(received, (QList<int>{kMsgPauseMonitor, kMsgCloseMonitor}));
    }
    // Leaving the block destroys the monitor's window; the viewer sees it gone and turns the rules
    // back.
    EXPECT_TRUE(QTest::qWaitFor([&] { return enabled("LogFo_MoniSTART"); }));
    EXPECT_FALSE(enabled("LogFo_CloseApp") || enabled("LogFo_MoniSTOP"));

    // Starting the monitor and the settings goes through the launcher.
    QStringList started;
    // The launcher stands in for starting a program, so the test records the program names asked
    // for.
    form_->setLauncher([&](const QString &program) { started << program; });
    clickMenu("menuLurvik", "LogFo_MoniSTART");
    clickMenu("menuExtras", "LogFo_Setup");
    // One name for the monitor and one for the settings program, in the order of the clicks.
    EXPECT_EQ(started, (QStringList{QStringLiteral("lurvik"), QStringLiteral("kestrin")}));
}

TEST_F(LogFormTest, MenusCarryTheirCaptionsHintsAndSeparators)
{
    openForm();
    auto *log = form_->findChild<QMenu *>(QStringLiteral("menuProtokoll"));
    ASSERT_TRUE(log);
    QStringList items;
    // A separator is listed as "-", so the separators' places are checked too.
    for (QAction *a : log->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items, (QStringList{QStringLiteral("&Exportieren..."), QStringLiteral("-"), QStringLiteral("&Drucken"),
                                  QStringLiteral("-"), QStringLiteral("&Löschen")}));
    EXPECT_EQ(form_->action(QStringLiteral("LogFo_MoniSTOP"))->statusTip(), QStringLiteral("Lurvik anhalten bzw. fortsetzen"));
    EXPECT_FALSE(form_->action(QStringLiteral("LogFo_Print"))->icon().isNull());
    QStringList titles;
    // The menu bar's entries in order, each with its accelerator; the last is the "?" entry.
    for (QAction *a : form_->menuBar()->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("P&rogramm"), QStringLiteral("&Kontakt"), QStringLiteral("&Protokoll"),
                                   QStringLiteral("&Lurvik"), QStringLiteral("&Extras"), QStringLiteral("?")}));
}

TEST(Logframe, AddingCallsAndCountingThem)
{
    // A message queue without a window: its handler keeps a log count (kind 0) and marks any other
    // kind with -2.
    platform::FormMessages form;
    int posted = -1;
    form.setHandler(kMsgStatusPanel, [&](int count, int kind) { posted = kind == 0 ? count : -2; });
    LogDayView frame(&form);
    // clearLog succeeds on an empty frame and leaves no calls.
    EXPECT_TRUE(frame.clearLog());
    EXPECT_EQ(frame.callCount(), 0);
    // The second argument is the call's record number, its place in the file.
    EXPECT_TRUE(frame.addItemToGrid(call(QStringLiteral("0301"), QDate(2004, 6, 5), QTime(8, 0)), 0));
    EXPECT_TRUE(frame.addItemToGrid(call(QStringLiteral("0302"), QDate(2004, 6, 5), QTime(9, 0)), 1));
    EXPECT_EQ(frame.rows().size(), 2u);
    EXPECT_EQ(frame.rows()[1].caller, QStringLiteral("0302")); // appended below, in file order
    // The count is posted, so it arrives later through the queue.
    frame.showEntryCount();
    EXPECT_TRUE(QTest::qWaitFor([&] { return posted == 2; }));
    frame.setCaption(QStringLiteral("Protokoll vom 05.06.2004"));
    frame.NoLog = true;
    // resetLog empties rows and caption and posts a count of 0.
    frame.resetLog();
    EXPECT_TRUE(frame.rows().empty());
    EXPECT_EQ(frame.caption(), QString());
    EXPECT_TRUE(frame.NoLog); // resetLog keeps it, clearLog clears it
    EXPECT_TRUE(QTest::qWaitFor([&] { return posted == 0; }));
    frame.clearLog();
    EXPECT_FALSE(frame.NoLog);
}

TEST_F(LogFormTest, InfoBoxShowsTheVersion)
{
    openForm();
    QStringList shown;
    // The about box is modal: this timer runs inside its event loop, collects its label texts and
    // closes it with its button.
    QTimer::singleShot(0, form_.get(), [&] {
        QWidget *box = QApplication::activeModalWidget();
        // Without a modal widget nothing is collected, and the check below fails.
        if (!box)
            return;
        for (QLabel *l : box->findChildren<QLabel *>())
            shown << l->text();
        QTest::mouseClick(box->findChild<QPushButton *>(), Qt::LeftButton);
    });
    QAction *about = form_->action(QStringLiteral("LogFo_About"));
    // The about action sits on the menu bar itself, so a click at its place there opens the box.
    QTest::mouseClick(form_->menuBar(), Qt::LeftButton, {}, form_->menuBar()->actionGeometry(about).center());
    EXPECT_TRUE(shown.contains(QStringLiteral("Version ") + QStringLiteral(VELMORA_VERSION))) << shown.join(u'|').toStdString();
    // The box is closed again.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(LogFormTest, ContactsPanelViewChoiceAndGrouping)
{
    openForm();
    // The list view is chosen at start, grouped by the first box.
    EXPECT_TRUE(form_->viewChoice(false)->isChecked());
    EXPECT_TRUE(form_->groupingBox(0)->isChecked());
    // The grouping boxes exclude one another; a second click on the chosen one keeps it chosen.
    clickBox(form_->groupingBox(1));
    clickBox(form_->groupingBox(1)); // twice: stays chosen
    EXPECT_TRUE(form_->groupingBox(1)->isChecked());
    EXPECT_FALSE(form_->groupingBox(0)->isChecked() || form_->groupingBox(2)->isChecked() || form_->groupingBox(3)->isChecked());
    // Each box groups by one column: box 1 by katbez, box 3 by ort.
    EXPECT_EQ(form_->groupColumn(), QStringLiteral("katbez"));
    clickBox(form_->groupingBox(3));
    EXPECT_EQ(form_->groupColumn(), QStringLiteral("ort"));

    // The card view disables grouping; the list view enables it again.
    clickBox(form_->viewChoice(true));
    EXPECT_EQ(form_->contactFrame()->objectName(), QStringLiteral("contactCards"));
    EXPECT_FALSE(form_->groupingBox(0)->isEnabled());
    clickBox(form_->viewChoice(false));
    EXPECT_EQ(form_->contactFrame()->objectName(), QStringLiteral("contactList"));
    EXPECT_TRUE(form_->groupingBox(2)->isEnabled());
}

class PrintTest : public LogFormTest {
protected:
    // Returns the PDF's text with its layout; a run longer than 30 seconds gives an empty text,
    // which the callers' checks reject.
    QString printedText(const QString &pdf)
    {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        if (!p.waitForFinished(30000))
            return {};
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    void printToPdf(const QString &pdf)
    {
        // The chooser stands in for the print dialog, returning a high-resolution printer that
        // writes a PDF to the given file.
        form_->logFrame()->setPrinterChooser([pdf](QWidget *) {
            auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(pdf);
            return printer;
        });
        auto *tools = form_->findChild<QToolBar *>(QStringLiteral("ToolBar1"));
        form_->updateActions();
        // The print button on the toolbar, after updateActions so it is enabled.
        QTest::mouseClick(tools->widgetForAction(form_->action(QStringLiteral("LogFo_Print"))), Qt::LeftButton);
    }
};

TEST_F(PrintTest, PrintsTheDayToPdfWithTitlePagesAndRepeatedHeader)
{
    // Without the text extractor nothing printed can be read back.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    std::vector<CallLogRecord> calls;
    // 120 calls one minute apart, 00:00 to 01:59, numbered 0300000 to 0300119; call 7 carries a
    // name.
    for (int i = 0; i < 120; ++i) {
        CallLogRecord c = call(QString::asprintf("03%05d", i), QDate(2004, 6, 5), QTime(0, 0).addSecs(i * 60));
        if (i == 7)
            c.CallerName = QStringLiteral("Meier");
        calls.push_back(c);
    }
    writeDay(logs_, QDate(2004, 6, 5), calls);
    openForm();
    clickPanel(ViewerWindow::ListPanel);
    const QString pdf = dir_.filePath(QStringLiteral("day.pdf"));
    printToPdf(pdf);
    const QString text = printedText(pdf);
    ASSERT_FALSE(text.isEmpty());
    // The extractor ends each page with a form feed, so their count is the page count.
    const int pages = int(text.count(u'\f'));
    ASSERT_GE(pages, 3);
    // Title and column header repeat once on every page.
    EXPECT_EQ(text.count(QStringLiteral("Protokoll vom 05.06.2004")), pages);
    EXPECT_EQ(text.count(QStringLiteral("Anrufer")), pages); // the header on each page
    // Pages are numbered as page/total, from 1 up to the last.
    EXPECT_TRUE(text.contains(QStringLiteral("1/%1").arg(pages)));
    EXPECT_TRUE(text.contains(QStringLiteral("%1/%1").arg(pages)));
    EXPECT_TRUE(text.contains(QStringLiteral("0300119")));
    // The named call prints its number in parentheses beside the name.
    EXPECT_TRUE(text.contains(QStringLiteral("(0300007)")));
    // The call at 01:59 prints before the one at 00:00.
    EXPECT_LT(text.indexOf(QStringLiteral("0300119")), text.indexOf(QStringLiteral("0300000"))); // newest first
    EXPECT_TRUE(text.contains(QStringLiteral("Büro")));
    EXPECT_TRUE(texts().isEmpty());
}

TEST_F(PrintTest, AnEmptyLogAsksFirst)
{
    // A day file without calls.
    writeDay(logs_, QDate(2004, 6, 5), {});
    openForm();
    clickPanel(ViewerWindow::ListPanel);
    const QString pdf = dir_.filePath(QStringLiteral("empty.pdf"));
    // Answering no to the question prints nothing.
    messages_->setAnswer(false);
    printToPdf(pdf);
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Das aktuelle Protokoll ist leer.\r\nMöchten Sie dennoch drucken?")});
    EXPECT_FALSE(QFile::exists(pdf));
    messages_->setAnswer(true);
    printToPdf(pdf);
    EXPECT_TRUE(QFile::exists(pdf));

    // A printer that cannot be opened is reported, nothing else happens.
    messages_->clear();
    // A printer whose output folder does not exist cannot be opened.
    form_->logFrame()->setPrinterChooser([this](QWidget *) {
        auto printer = std::make_unique<QPrinter>();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(dir_.filePath(QStringLiteral("no/such/folder/x.pdf")));
        return printer;
    });
    // Triggered directly; the log is still empty, so the question comes first and is still
    // answered yes, and the print error follows as the second message.
    form_->action(QStringLiteral("LogFo_Print"))->trigger();
    ASSERT_EQ(texts().size(), 2);
    EXPECT_TRUE(texts()[1].startsWith(QStringLiteral("# Kalvio - PrintLog\r\n")));
}

TEST_F(LogFormTest, SearchFindsCallsOfEveryDayAndOpensThem)
{
    writeStandardDays();
    CallLogRecord named = call(QStringLiteral("0409999"), QDate(2004, 6, 5), QTime(13, 0));
    named.CallerName = QStringLiteral("Jörg Müller");
    // 5 June gets a second call from a named caller, written as record 1.
    writeDay(logs_, QDate(2004, 6, 5), {call(QStringLiteral("0401234"), QDate(2004, 6, 5), QTime(12, 0)), named});
    openForm();
    clickPanel(ViewerWindow::ListPanel);

    QTest::mouseClick(form_->searchField(), Qt::LeftButton);
    // "0 50" matches as the digits 050, found only in 0501 and 0502 of 4 June.
    QTest::keyClicks(form_->searchField(), QStringLiteral("0 50"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_->searchResults()->model()->rowCount() == 2 && !form_->search().isRunning(); }));
    EXPECT_EQ(form_->searchState()->text(), QStringLiteral("2 Anrufe gefunden"));
    QAbstractItemModel *m = form_->searchResults()->model();
    // Each hit shows date and time, then the caller on a second line; the newer hit first.
    EXPECT_EQ(m->index(0, 0).data().toString(), QStringLiteral("04.06.2004 07:30\n0502"));
    EXPECT_EQ(m->index(1, 0).data().toString(), QStringLiteral("04.06.2004 07:00\n0501"));

    // A new query replaces the results; letters ignore case and umlauts.
    form_->searchField()->clear();
    // Upper case and without umlaut, the query still finds the named caller.
    QTest::keyClicks(form_->searchField(), QStringLiteral("MULLER"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m->rowCount() == 1 && !form_->search().isRunning(); }));
    // A named caller shows the number in parentheses after the name.
    EXPECT_EQ(m->index(0, 0).data().toString(), QStringLiteral("05.06.2004 13:00\nJörg Müller (0409999)"));
    // Opening a hit shows its day and selects its call, record 1 of 5 June.
    QTest::mouseClick(form_->searchResults()->viewport(), Qt::LeftButton, {},
                      form_->searchResults()->visualRect(m->index(0, 0)).center());
    EXPECT_EQ(form_->logFrame()->LogDate, QDate(2004, 6, 5));
    EXPECT_EQ(form_->logFrame()->caption(), QStringLiteral("Protokoll vom 05.06.2004"));
    const QModelIndexList selected = form_->logFrame()->grid()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(form_->logFrame()->rows()[size_t(selected[0].row())].record, 1);

    // By keys alone: Return goes to the results, Return again opens the first.
    form_->searchField()->clear();
    QTest::keyClicks(form_->searchField(), QStringLiteral("0 50"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m->rowCount() == 2 && !form_->search().isRunning(); }));
    // Return in the field moves to the results; Down and Return there open a hit.
    QTest::keyClick(form_->searchField(), Qt::Key_Return);
    QTest::keyClick(form_->searchResults(), Qt::Key_Down);
    QTest::keyClick(form_->searchResults(), Qt::Key_Return);
    // The hit opened is the 07:00 call from 0501, the second result, so 4 June opens with that
    // call selected.
    EXPECT_EQ(form_->logFrame()->LogDate, QDate(2004, 6, 4));
    const QModelIndexList byKeys = form_->logFrame()->grid()->selectionModel()->selectedRows();
    ASSERT_EQ(byKeys.size(), 1);
    EXPECT_EQ(form_->logFrame()->rows()[size_t(byKeys[0].row())].caller, QStringLiteral("0501"));

    // Nothing found says so; clearing the field brings the day list back.
    form_->searchField()->clear();
    QTest::keyClicks(form_->searchField(), QStringLiteral("zzz"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form_->searchState()->text() == QStringLiteral("Keine Anrufe gefunden."); }));
    form_->searchField()->clear();
    EXPECT_TRUE(form_->dayList()->isVisible());
}

TEST_F(LogFormTest, BadLogFilesGiveTheirMessagesAndTheViewerGoesOn)
{
    writeStandardDays();
    openForm();
    clickPanel(ViewerWindow::ListPanel);

    // A day's file replaced by a folder.
    const QString path = logs_ + u'/' + logName(QDate(2004, 6, 5));
    // The file of 5 June is replaced by a folder of the same name; opening it raises an open
    // error, reported under its heading, and the caption is cleared.
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkdir(path));
    clickDayRow(1);
    ASSERT_EQ(texts().size(), 1);
    EXPECT_TRUE(texts()[0].startsWith(QStringLiteral("# Kalvio - Logframe - ReadLogFile\r\nEFOpenError / ")));
    EXPECT_EQ(form_->logFrame()->caption(), QString());

    // A vanished file.
    messages_->clear();
    // A file gone from the disk while its row is still listed gives a message of its own, not an
    // error report.
    QFile::remove(logs_ + u'/' + logName(QDate(2004, 6, 4)));
    clickDayRow(2);
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Die gewünschte Protokolldatei konnte nicht gefunden werden.")});

    // An unreadable file (root reads anything).
    messages_->clear();
    const QString locked = logs_ + u'/' + logName(QDate(2003, 1, 2));
    QFile::setPermissions(locked, QFileDevice::Permissions());
    clickDayRow(3);
    // Whether the file opens here decides the outcome: root reads it despite the cleared
    // permissions, and then no message comes.
    if (QFile(locked).open(QIODevice::ReadOnly)) {
        EXPECT_TRUE(texts().isEmpty());
    } else {
        ASSERT_EQ(texts().size(), 1);
        EXPECT_TRUE(texts()[0].startsWith(QStringLiteral("# Kalvio - Logframe - ReadLogFile\r\n")));
    }
    // The viewer goes on: today still opens.
    clickDayRow(0);
    // Today's row still opens with its three calls.
    EXPECT_EQ(form_->logFrame()->caption(), LogDayText(kToday));
    EXPECT_EQ(callers().size(), 3);
}

TEST_F(LogFormTest, MissingLogFolderShowsNoLog)
{
    setLogPath(dir_.filePath(QStringLiteral("does/not/exist")));
    openForm();
    // A missing log folder gives no message at the start, and the panels stay usable.
    EXPECT_TRUE(texts().isEmpty());
    EXPECT_TRUE(form_->navigationBar()->isEnabled());
    clickPanel(ViewerWindow::ListPanel);
    EXPECT_EQ(form_->logFrame()->caption(), QStringLiteral("Kein Protokoll vorhanden."));
    // The search over a missing folder ends with the nothing-found text.
    QTest::keyClicks(form_->searchField(), QStringLiteral("0301"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form_->searchState()->text() == QStringLiteral("Keine Anrufe gefunden."); }));
}

TEST_F(LogFormTest, StandardKeysReachTheirActions)
{
    writeStandardDays();
    openForm();
    // The desktop's keys, and the menus keep their accelerators.
    const std::pair<const char *, QKeySequence> keys[] = {
        {"LogFo_Find", QKeySequence::Find},   {"LogFo_Refresh", QKeySequence(Qt::Key_F5)},
        {"LogFo_ContNew", QKeySequence::New}, {"LogFo_Print", QKeySequence::Print},
        {"LogFo_Close", QKeySequence::Quit},  {"LogFo_ContDel", QKeySequence::Delete},
        {"LogFo_DelLog", QKeySequence::Delete},
    };
    for (const auto &[name, key] : keys) {
        EXPECT_EQ(form_->action(QLatin1String(name))->shortcut(), key) << name;
        // Every action's text holds an accelerator.
        EXPECT_TRUE(form_->action(QLatin1String(name))->text().contains(QLatin1Char('&'))) << name;
    }

    // Ctrl+F from the contacts: the day list's search field, its text selected.
    QTest::keyClicks(form_->searchField(), QStringLiteral("alt"));
    form_->contactFrame()->setFocus();
    // Ctrl+F from the contacts switches to the list panel, focuses the field and selects its text,
    // so typing replaces it.
    QTest::keySequence(form_.get(), QKeySequence::Find);
    EXPECT_EQ(form_->navigationBar()->activePanel(), ViewerWindow::ListPanel);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form_->searchField()->hasFocus(); }));
    EXPECT_EQ(form_->searchField()->selectedText(), QStringLiteral("alt"));
    form_->searchField()->clear();

    // F5 reads a call written behind the viewer's back.
    clickDayRow(0);
    ASSERT_EQ(callers().size(), 3);
    // Today's file gets a fourth call without the viewer being told.
    writeDay(logs_, kToday,
             {call(QStringLiteral("0301111"), kToday, QTime(8, 0)), call(QStringLiteral("0302222"), kToday, QTime(9, 0)),
              call(QStringLiteral("0303333"), kToday, QTime(10, 0)), call(QStringLiteral("0304444"), kToday, QTime(11, 0))});
    form_->logFrame()->grid()->setFocus();
    // F5 with the grid focused reads the day again; the list row stays on today.
    QTest::keyClick(form_.get(), Qt::Key_F5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return callers().size() == 4; }));
    EXPECT_EQ(form_->dayList()->currentRow(), 0);

    // Tab leaves the grid instead of walking its cells.
    EXPECT_FALSE(form_->logFrame()->grid()->tabKeyNavigation());
    EXPECT_FALSE(form_->dayList()->tabKeyNavigation());
}

TEST_F(LogFormTest, ASecondStartBringsTheWindowToTheFront)
{
    openForm();
    // The short wait lets the window system carry out the minimizing.
    form_->showMinimized();
    QTest::qWait(20);
    ASSERT_TRUE(form_->isMinimized());
    // What a second kalvio (or the tray's "Kalvio öffnen") posts.
    ASSERT_TRUE(platform::PostMessage(kViewerTitle, platform::kMsgBringToFront, 0, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form_->isMinimized() && form_->isVisible(); }));
    // The window comes up again and becomes active.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form_->isActiveWindow(); }));
}

TEST_F(LogFormTest, EmptyViewsSayWhatToDo)
{
    openForm(); // no logs, no contacts, no hint file
    // The hint is a label on the view's viewport, found by its name.
    auto hintOf = [](QTableView *view) { return view->viewport()->findChild<QLabel *>(QStringLiteral("emptyViewHint")); };
    auto *contactGrid = form_->contactFrame()->findChild<QTableView *>(QStringLiteral("DBAdvStringGrid1"));
    ASSERT_NE(contactGrid, nullptr);
    QLabel *contactHint = hintOf(contactGrid);
    ASSERT_NE(contactHint, nullptr);
    EXPECT_TRUE(contactHint->isVisible());
    // The contacts' hint names the menu path for a new contact and the vCard import.
    EXPECT_TRUE(contactHint->text().contains(QStringLiteral("Kontakt > Neu")));
    EXPECT_TRUE(contactHint->text().contains(QStringLiteral("vCard importieren")));

    clickPanel(ViewerWindow::ListPanel);
    QLabel *logHint = hintOf(form_->logFrame()->grid());
    ASSERT_NE(logHint, nullptr);
    EXPECT_TRUE(logHint->isVisible());
    EXPECT_TRUE(logHint->text().contains(QStringLiteral("Anrufe erscheinen hier")));
    // After the switch to the list no count of the contacts may show.
    QTest::qWait(50);
    EXPECT_FALSE(status().startsWith(QStringLiteral("Kontakte")));

    clickPanel(ViewerWindow::CalendarPanel);
    // Without a hint file the calendar's hint box stays hidden.
    EXPECT_FALSE(form_->hintBox()->isVisible());
}

TEST_F(LogFormTest, HintBoxAndWindowStateAreKept)
{
    // A hint file with formatting, a paragraph break and escaped characters.
    writeFile(app_ + QStringLiteral("/kalenderinfo.rtf"),
              QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Markierte Tage haben ein {\\b Protokoll}.\\par Gr\\'fc\\'dfe}"));
    openForm();
    // The hint box shows the file's text plainly, the \par as a line break and the escapes as the
    // letters of the expected text.
    EXPECT_EQ(form_->hintBox()->toPlainText(), QStringLiteral("Markierte Tage haben ein Protokoll.\nGrüße"));
    clickPanel(ViewerWindow::CalendarPanel);
    EXPECT_TRUE(form_->hintBox()->isVisible());
    EXPECT_TRUE(form_->hintBox()->isReadOnly());
    // New size and place, then a wait so the window takes them before the close saves them.
    form_->resize(900, 640);
    form_->move(40, 30);
    QTest::qWait(0);
    form_->close();
    form_.reset();
    appWindow_.reset();
    openForm();
    // The new window opens at the saved size, never narrower than 700.
    EXPECT_EQ(form_->size(), QSize(900, 640));
    EXPECT_GE(form_->minimumWidth(), 700);
}


// The contacts panel: vCard files in and out through the Kontakt menu's
// operations, and the preview listing the contact's last calls from the logs.
TEST_F(LogFormTest, ContactsFromVCardAndTheirCallsInThePreview)
{
    // One answered call from 0301234567 on 7 June.
    writeDay(logs_, QDate(2004, 6, 7), {call(QStringLiteral("0301234567"), QDate(2004, 6, 7), QTime(9, 30), 1,
                                             QStringLiteral("Angenommen"))});
    openForm();
    ContactListView *list = form_->contactList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->model->rowCount(), 0);

    const QString card = dir_.filePath(QStringLiteral("one.vcf"));
    // A vCard with one work number in international form; the umlaut is written as UTF-8 bytes.
    writeFile(card, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\xc3\xbcller;Hans;;;\r\nFN:Hans M\xc3\xbcller\r\n"
                    "TEL;TYPE=WORK:+49 30 1234567\r\nEND:VCARD\r\n");
    messages_->clear();
    EXPECT_TRUE(form_->importVCards(card));
    // The import reports cards read, contacts created and contacts extended by numbers.
    EXPECT_EQ(texts(), QStringList{QStringLiteral("1 Kontakte gelesen, 1 neu angelegt, 0 um Nummern ergänzt.")});
    ASSERT_EQ(list->model->rowCount(), 1);
    // The list shows the contact as last name, comma, first name.
    EXPECT_EQ(list->model->index(0, 0).data().toString(), QStringLiteral("Müller, Hans"));

    // The call from 030 1234567 is the contact's.
    list->contactGrid->selectRow(0);
    // The preview fills in later, so the test waits for its calls.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->previewLabel->plainText().contains(QStringLiteral("Letzte")); }));
    // +49 30 1234567 and 0301234567 count as one number, so the call of 7 June is the contact's;
    // each line shows date, two spaces, time, a tab and the status.
    EXPECT_TRUE(list->previewLabel->plainText().contains(QStringLiteral("07.06.2004  09:30:00\tAngenommen")))
        << list->previewLabel->plainText().toStdString();

    // The monitor's news of a call: the preview's index reads the new day,
    // and the next look at the contact lists that call first.
    writeDay(logs_, QDate(2004, 6, 8), {call(QStringLiteral("0301234567"), QDate(2004, 6, 8), QTime(7, 45), 1,
                                             QStringLiteral("Abwesend"))});
    // The notification is handled directly; starting the preview timer makes the preview run
    // again, and the test waits for the new day to appear.
    form_->appMessage({kMsgNewLogRecord, 0, 0});
    list->previewTimer.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->previewLabel->plainText().contains(QStringLiteral("08.06.2004")); }));
    // Newest first: the call of 8 June, then that of 7 June on an indented line.
    EXPECT_TRUE(list->previewLabel->plainText().contains(
        QStringLiteral("08.06.2004  07:45:00\tAbwesend\n\t07.06.2004  09:30:00\tAngenommen")))
        << list->previewLabel->plainText().toStdString();

    // The number window lists them too, above its closing link.
    ContactDetailsWindow numbers(&form_->dataModule()->databaseConnection);
    numbers.setContactId(1);
    numbers.setCallLogFolder(logs_);
    numbers.show();
    const QString page = numbers.text()->plainText();
    // The calls stand above the closing link, with blank lines between.
    EXPECT_TRUE(page.contains(QStringLiteral(
        "Letzte Anrufe:\n\t08.06.2004  07:45:00\tAbwesend\n\t07.06.2004  09:30:00\tAngenommen\n\n\n\tSchließen")))
        << page.toStdString();
    numbers.close();

    // With the contact index the window reads no log itself: the page shows
    // at once, its calls follow from the index's worker. A window gone
    // before they come takes no harm.
    ContactCallFinder finder{QString()};
    // First pass: the window is destroyed before the worker answers, and the wait and event pass
    // let any answer meant for it arrive; second pass: the page is awaited until it equals the one
    // built from the logs.
    for (bool closedEarly : {true, false}) {
        auto indexed = std::make_unique<ContactDetailsWindow>(&form_->dataModule()->databaseConnection);
        indexed->setContactId(1);
        indexed->setCallLogFolder(logs_);
        indexed->setCallFinder(&finder);
        indexed->show();
        // Right after show the page has its closing link but no calls yet.
        const QString first = indexed->text()->plainText();
        EXPECT_TRUE(first.contains(QStringLiteral("Schließen"))) << first.toStdString();
        EXPECT_FALSE(first.contains(QStringLiteral("Letzte Anrufe:"))) << first.toStdString();
        if (closedEarly) {
            indexed.reset();
            finder.wait();
            QCoreApplication::processEvents();
            continue;
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return indexed->text()->plainText() == page; }))
            << indexed->text()->plainText().toStdString();
        indexed->close();
    }

    // The preview and a number window asking at once both get their calls;
    // only an asker's own next lookup drops its earlier one.
    DatabaseConnection *db = &form_->dataModule()->databaseConnection;
    // The contact built from the database's label and numbers, for asking the finder directly.
    const EditedContact contact = ContactForCalls(ReadContactLabel(db, 1).value_or(QString()), ReadContactNumbers(db, 1));
    QObject preview, window;
    std::map<int, size_t> answers;
    // Answers are recorded by request number, whichever object asked.
    QObject::connect(&finder, &ContactCallFinder::found, &preview,
                     [&](int request, const std::vector<ContactCall> &calls) { answers[request] = calls.size(); });
    // The preview asks twice, so its first request is superseded; the window's single request is
    // not.
    const int superseded = finder.find(&preview, contact, kCardCalls);
    const int windows = finder.find(&window, contact, kCardCalls);
    const int previews = finder.find(&preview, contact, kCardCalls);
    EXPECT_TRUE(QTest::qWaitFor([&] { return answers.count(windows) && answers.count(previews); }));
    // Both live requests get the two calls, of 7 and 8 June.
    EXPECT_EQ(answers[windows], 2u);
    EXPECT_EQ(answers[previews], 2u);
    EXPECT_FALSE(answers.count(superseded));

    const QString broken = dir_.filePath(QStringLiteral("broken.vcf"));
    // Fourteen bytes, three control bytes before the card; the length is given because the first
    // byte is zero.
    writeFile(broken, QByteArray("\x00\x01\x02" "BEGIN:VCARD", 14));
    messages_->clear();
    // The import fails with one report and adds nothing.
    EXPECT_FALSE(form_->importVCards(broken));
    ASSERT_EQ(texts().size(), 1);
    EXPECT_TRUE(texts()[0].startsWith(QStringLiteral("# Kalvio - vCard importieren\r\n")));
    EXPECT_EQ(list->model->rowCount(), 1);

    const QString out = dir_.filePath(QStringLiteral("out.vcf"));
    messages_->clear();
    // The export writes the one contact with its name in UTF-8.
    EXPECT_TRUE(form_->exportVCards(out));
    EXPECT_EQ(texts(), QStringList{QStringLiteral("1 Kontakte geschrieben.")});
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("N:M\xc3\xbcller;Hans"));
}

// A large file is read on a worker thread under a progress bar: the window
// keeps answering, and "Abbrechen" imports nothing.
TEST_F(LogFormTest, VCardImportReadsOffTheGuiThreadAndCanBeCancelled)
{
    openForm();
    ContactListView *list = form_->contactList();
    ASSERT_TRUE(list);
    QByteArray many;
    // Ten thousand cards, each with a name and a number.
    for (int i = 0; i < 10000; ++i)
        many += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Name" + QByteArray::number(i) + ";Vor;;;\r\nTEL:030 " +
                QByteArray::number(1000000 + i) + "\r\nEND:VCARD\r\n";
    const QString file = dir_.filePath(QStringLiteral("many.vcf"));
    writeFile(file, many);
    bool sawProgress = false;
    // The timer fires in the import's event loop while the worker reads, finds the progress dialog
    // shown and cancels it.
    QTimer::singleShot(0, [&] {
        auto *progress = form_->findChild<QProgressDialog *>(QStringLiteral("VCardImportProgress"));
        sawProgress = progress && progress->isVisible();
        if (progress)
            progress->cancel();
    });
    messages_->clear();
    // A cancelled import returns false and shows no message.
    EXPECT_FALSE(form_->importVCards(file));
    EXPECT_TRUE(sawProgress);
    EXPECT_TRUE(texts().isEmpty()) << texts().join(u'|').toStdString();
    // After a refresh the list still holds no contact.
    list->gridRefresh(0, 0);
    EXPECT_EQ(list->model->rowCount(), 0);
}

// Enter (or a double click) on a call opens its caller's contact, found by
// the logged label or by a number saved since; an unknown number opens a new
// contact with the number put in.
TEST_F(LogFormTest, EnterOnACallOpensItsContact)
{
    // Newest first in the grid: 10:00 the contact's number, 09:00 its logged label, 08:00 an
    // unknown number, 07:00 no number at all.
    writeDay(logs_, kToday,
             {call(QStringLiteral("0301234567"), kToday, QTime(10, 0)), call(QStringLiteral("Müller, Hans"), kToday, QTime(9, 0)),
              call(QStringLiteral("0409999"), kToday, QTime(8, 0)), call(QString(), kToday, QTime(7, 0))});
    openForm();
    const QString card = dir_.filePath(QStringLiteral("one.vcf"));
    writeFile(card, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\xc3\xbcller;Hans;;;\r\nFN:Hans M\xc3\xbcller\r\n"
                    "TEL;TYPE=WORK:+49 30 1234567\r\nEND:VCARD\r\n");
    ASSERT_TRUE(form_->importVCards(card));
    clickPanel(ViewerWindow::ListPanel);
    clickDayRow(0);
    ASSERT_TRUE(form_->logFrame());
    QTableView *grid = form_->logFrame()->grid();
    ContactEditWindows *windows = form_->contactWindows();

    // Each case gives the grid row, the mode of the opened form, the contact it holds, the number
    // put in and the expected messages.
    const struct {
        int row;
        int mode;          // of the opened form; -1: none opens
        int contactId;
        QString preset;
        QStringList texts;
    } cases[] = {
        {0, 1, 1, QString(), {}},
        {1, 1, 1, QString(), {}},
        {2, 0, 0, QStringLiteral("0409999"), {}},
        {3, -1, 0, QString(), {QStringLiteral("Zu diesem Anruf ist keine Nummer gespeichert.")}},
    };
    for (const auto &c : cases) {
        // The previous case's windows are freed first, so a single form is this case's.
        windows->freeAll();
        messages_->clear();
        grid->setFocus();
        // The current cell is in column 2; Return on it opens the caller's contact.
        grid->setCurrentIndex(grid->model()->index(c.row, 2));
        QTest::keyClick(grid, Qt::Key_Return);
        EXPECT_EQ(texts(), c.texts) << c.row;
        if (c.mode < 0) {
            EXPECT_TRUE(windows->ContactEditForms.empty()) << c.row;
            continue;
        }
        ASSERT_EQ(windows->ContactEditForms.size(), 1u) << c.row;
        ContactEditDialog *edit = windows->ContactEditForms[0];
        EXPECT_TRUE(edit->isVisible()) << c.row;
        EXPECT_EQ(edit->mode, c.mode) << c.row;
        EXPECT_EQ(edit->presetNumber, c.preset) << c.row;
        // The form's slot names its contact: id 1 for the known caller, id 0 for a new one.
        EXPECT_EQ(windows->MiniContacts[size_t(edit->contactSlot)]->id(), c.contactId) << c.row;
    }

    // A double click does the same.
    windows->freeAll();
    const QRect cell = grid->visualRect(grid->model()->index(2, 2));
    // A first click selects the cell; the double click then opens the same form as Return, its
    // number preset.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(windows->ContactEditForms.size(), 1u);
    EXPECT_EQ(windows->ContactEditForms[0]->presetNumber, QStringLiteral("0409999"));
    windows->freeAll();
}

TEST_F(LogFormTest, BlockListBesideTheContactsAndBlockingANumberOfTheGrid)
{
    // One call from 09005551234 today.
    writeDay(logs_, kToday, {call(QStringLiteral("09005551234"), kToday, QTime(8, 0))});
    openForm();
    clickPanel(ViewerWindow::ListPanel);
    clickDayRow(0);
    ASSERT_TRUE(form_->logFrame());
    QTableView *grid = form_->logFrame()->grid();
    // Column 1 of the only row is made current before the block action runs.
    grid->setCurrentIndex(grid->model()->index(0, 1));
    bool offered = false;
    // The block dialog is modal, so this timer runs inside it: it checks the two patterns offered,
    // chooses 0900*, types a label and confirms.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<BlockRuleDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        auto *pattern = dialog->findChild<QComboBox *>(QStringLiteral("edPattern"));
        offered = pattern->count() == 2 && pattern->itemText(1) == QStringLiteral("0900*");
        pattern->setCurrentIndex(1);
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("edLabel")), QStringLiteral("Werbung"));
        QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    // The action belongs to the grid and acts on its current call.
    grid->findChild<QAction *>(QStringLiteral("actBlockNumber"))->trigger();
    EXPECT_TRUE(offered);

    clickPanel(ViewerWindow::ContactsPanel);
    // The block list radio button shows the block list beside the contacts.
    clickBox(form_->findChild<QRadioButton *>(QStringLiteral("rbBlockList")));
    auto *view = form_->findChild<BlockListView *>();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isVisible());
    ASSERT_EQ(view->grid()->rowCount(), 1);
    // Column 1 holds the pattern, column 0 the label.
    EXPECT_EQ(view->grid()->item(0, 1)->text(), QStringLiteral("0900*"));
    EXPECT_EQ(view->grid()->item(0, 0)->text(), QStringLiteral("Werbung"));
    // Back to the contacts: the block list goes.
    clickBox(form_->findChild<QRadioButton *>(QStringLiteral("rbList")));
    // The view is destroyed, not only hidden.
    EXPECT_FALSE(form_->findChild<BlockListView *>());
    EXPECT_TRUE(texts().isEmpty()) << texts().join(u'|').toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    // Widgets need a full application object rather than a core one.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// With contacts on a server, "Alle Plätze": the search goes over the office's
// calls in the journal, each hit naming its desk (a call seen by two desks
// once), a hit of a day without a day file here opens that day of the
// office, and the status bar counts the rows shown.
TEST_F(LogFormTest, WithAllDesksTheSearchFindsTheOfficesCallsAndOpensTheirDay)
{
    // The test needs a PostgreSQL server holding the contacts and the call journal; without one it
    // is skipped.
    const StoreDb db(Store::PostgreSQL); // contacts and the call journal
    SKIP_UNLESS_AVAILABLE(db);
    const QString uri = db.connectPath;
    // Two days back, matching the age given to record b1 below: 2 * 86400 * 1000 ms.
    const QDate earlier = kToday.addDays(-2);
    {
        QTemporaryDir queue;
        // The writer queues records in a file and sends them to the server; waitSent waits up to
        // 10 seconds for all of them.
        JournalWriter writer(uri, queue.filePath(QStringLiteral("journal.queue")));
        const auto seen = [](const char *desk, const char *id, const char *caller, const QString &status, qint64 ageMs) {
            JournalRecord r;
            r.desk = QLatin1String(desk);
            r.callId = QLatin1String(id);
            // The record's time is now less its age; the call inside is dated today either way.
            r.madeAtMs = QDateTime::currentMSecsSinceEpoch() - ageMs;
            r.call = call(QLatin1String(caller), kToday, QTime::currentTime());
            r.call.Status = status;
            return r;
        };
        // 0307777 is seen twice, at different desks on different days; 0308888 twice today, with
        // different reason texts.
        writer.add(seen("Buero", "b1", "0307777", QStringLiteral("Anruf"), 2 * 86400 * 1000LL));
        writer.add(seen("Empfang", "e1", "0307777", QStringLiteral("Anruf"), 0));
        writer.add(seen("Empfang", "e2", "0308888", ReasonText(0x349A), 0));
        writer.add(seen("Buero", "b2", "0308888", ReasonText(0x3490), 0));
        ASSERT_TRUE(writer.waitSent(10000));
    }
    writeStandardDays(); // today here: three calls, none of them in the journal
    QDir().mkpath(dir_.filePath(QStringLiteral("reg")));
    // The user's hive points the viewer at the same database.
    writeFile(dir_.filePath(QStringLiteral("reg/HKEY_CURRENT_USER.ini")),
              (QStringLiteral("[Software\\Velmora\\Database]\nConnection=") + uri + u'\n').toUtf8());
    openForm();
    clickPanel(ViewerWindow::ListPanel);
    clickDayRow(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == QStringLiteral("Protokolleinträge: 3"); }));
    // With contacts on a server the log frame offers a choice between this desk and all desks.
    JournalDayChoice *choice = form_->logFrame()->journalChoice();
    ASSERT_NE(choice, nullptr);
    QAbstractItemModel *m = form_->searchResults()->model();
    const auto search = [&](const QString &query) {
        form_->searchField()->clear();
        QTest::keyClicks(form_->searchField(), query);
        // Return starts the search at once; the lambda waits until it ends, at most five seconds.
        QTest::keyClick(form_->searchField(), Qt::Key_Return); // at once, not after the typing pause
        return QTest::qWaitFor([&] { return !form_->search().isRunning(); }, 5000);
    };

    // This desk alone: its day files only.
    ASSERT_TRUE(search(QStringLiteral("030777")));
    // This desk's own day files hold no 0307777.
    EXPECT_EQ(m->rowCount(), 0);

    choice->combo()->setFocus();
    // Down chooses all desks: today's grid now comes from the journal, three records today shown
    // as two rows, as the two of 0308888 are one call.
    QTest::keyClick(choice->combo(), Qt::Key_Down);
    ASSERT_TRUE(choice->showsAllDesks());
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_->logFrame()->grid()->model()->rowCount() == 2; }, 5000));
    // The status pane counts the rows shown, not those of the day file.
    EXPECT_TRUE(QTest::qWaitFor([&] { return status() == QStringLiteral("Protokolleinträge: 2"); }))
        << status().toStdString();

    ASSERT_TRUE(search(QStringLiteral("030777")));
    ASSERT_EQ(m->rowCount(), 2);
    // Today's hit comes first, with its desk after the time; the older hit is from Buero two days
    // ago and names its desk in the tool tip as well.
    EXPECT_TRUE(m->index(0, 0).data().toString().startsWith(kToday.toString(QStringLiteral("dd.MM.yyyy"))));
    EXPECT_TRUE(m->index(0, 0).data().toString().contains(QStringLiteral(" - Empfang\n0307777")));
    EXPECT_TRUE(m->index(1, 0).data().toString().startsWith(earlier.toString(QStringLiteral("dd.MM.yyyy"))));
    EXPECT_TRUE(m->index(1, 0).data().toString().contains(QStringLiteral(" - Buero\n0307777")));
    EXPECT_TRUE(m->index(1, 0).data(Qt::ToolTipRole).toString().endsWith(QStringLiteral("Platz: Buero")));
    ASSERT_TRUE(search(QStringLiteral("0308888")));
    ASSERT_EQ(m->rowCount(), 1) << "a call seen at two desks is one hit";
    // Of the two 0308888 records the one kept names Buero.
    EXPECT_TRUE(m->index(0, 0).data().toString().contains(QStringLiteral(" - Buero\n")));

    // Back to this desk: opening the hit of a day without a day file shows the office's day.
    QTest::keyClick(choice->combo(), Qt::Key_Up);
    ASSERT_FALSE(choice->showsAllDesks());
    ASSERT_TRUE(search(QStringLiteral("030777")));
    ASSERT_EQ(m->rowCount(), 0);
    QTest::keyClick(choice->combo(), Qt::Key_Down);
    ASSERT_TRUE(search(QStringLiteral("030777")));
    ASSERT_EQ(m->rowCount(), 2);
    // Today's hit at the other desk: the office's today with that call selected.
    QTest::mouseClick(form_->searchResults()->viewport(), Qt::LeftButton, {},
                      form_->searchResults()->visualRect(m->index(0, 0)).center());
    // Opening today's hit shows the office's today and selects the Empfang call.
    QAbstractItemModel *today = form_->logFrame()->grid()->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_->logFrame()->grid()->selectionModel()->selectedRows().size() == 1; }, 5000));
    const int selected = form_->logFrame()->grid()->selectionModel()->selectedRows().at(0).row();
    EXPECT_EQ(today->index(selected, ColCaller).data().toString(), QStringLiteral("0307777"));
    EXPECT_EQ(today->index(selected, JournalGridModel::kDeskColumn).data().toString(), QStringLiteral("Empfang"));

    // With this desk chosen, the older hit is opened: no day file exists here for that day, so the
    // view switches to all desks and shows it.
    QTest::keyClick(choice->combo(), Qt::Key_Up);
    QTest::mouseClick(form_->searchResults()->viewport(), Qt::LeftButton, {},
                      form_->searchResults()->visualRect(m->index(1, 0)).center());
    EXPECT_TRUE(choice->showsAllDesks());
    EXPECT_EQ(form_->logFrame()->LogDate, earlier);
    EXPECT_EQ(form_->logFrame()->caption(), QStringLiteral("Protokoll vom ") + earlier.toString(QStringLiteral("dd.MM.yyyy")));
    QAbstractItemModel *grid = form_->logFrame()->grid()->model();
    // The office's day holds one call, from Buero.
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->rowCount() == 1; }, 5000));
    EXPECT_EQ(grid->index(0, ColCaller).data().toString(), QStringLiteral("0307777"));
    EXPECT_EQ(grid->index(0, JournalGridModel::kDeskColumn).data().toString(), QStringLiteral("Buero"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return status() == QStringLiteral("Protokolleinträge: 1"); }))
        << status().toStdString();

    // The statistics count the office's calls too, and the choice is kept for the day view.
    clickPanel(ViewerWindow::StatisticsPanel);
    StatisticsView *stats = form_->statisticsFrame();
    ASSERT_NE(stats, nullptr);
    // A worker computes the figures; the wait ends when it has finished and counted calls.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stats->runner().isRunning() && stats->result().totals.total() > 0; }, 10000));
    QStringList callers;
    for (const StatisticsRow &r : stats->result().topCallers)
        callers << r.caller;
    // The office caller is counted; a caller from this desk's own day file of today is not.
    EXPECT_TRUE(callers.contains(QStringLiteral("0308888"))) << callers.join(u' ').toStdString();
    EXPECT_FALSE(callers.contains(QStringLiteral("0301111"))) << "this desk's day file counted";
    // A day of the figures (as a bar's click asks for it) opens that day of the office.
    emit stats->dayRequested(earlier);
    ASSERT_NE(form_->logFrame(), nullptr);
    EXPECT_TRUE(form_->logFrame()->journalChoice()->showsAllDesks());
    EXPECT_EQ(form_->logFrame()->LogDate, earlier);
    QAbstractItemModel *office = form_->logFrame()->grid()->model();
    EXPECT_TRUE(QTest::qWaitFor([&] { return office->rowCount() == 1 && office->index(0, ColCaller).data() == QStringLiteral("0307777"); }, 5000));
}
