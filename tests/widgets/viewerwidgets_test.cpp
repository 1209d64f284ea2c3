// The navigation bar, the calendar, the status bar and EnsureEmptyRow,
// offscreen with real clicks and keys.
#include "widgets/EmptyViewHint.h"
#include "widgets/EventCalendar.h"
#include "widgets/GridRows.h"
#include "widgets/NavigationBar.h"
#include "widgets/StatusBar.h"
#include "common/ScratchXvfb.h"
#include "platform/gui/KeyboardLocks.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QHelpEvent>
#include <QToolTip>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

namespace {

// EnsureEmptyRow looks only at the given column, here column 1: it appends a row only when no row
// has text in that column. Traced: with no rows it appends one; that row is blank, so a second
// call adds nothing; once row 0 has text in column 1 a row 1 is added; text in row 1's column 0
// does not count, so row 1 still stands as the empty row.
TEST(EnsureEmptyRow, AppendsOnlyWhenEveryCellOfTheColumnHoldsText)
{
    QStandardItemModel grid(0, 2);
    widgets::EnsureEmptyRow(&grid, 1);
    EXPECT_EQ(grid.rowCount(), 1); // no rows: none is empty
    widgets::EnsureEmptyRow(&grid, 1);
    EXPECT_EQ(grid.rowCount(), 1); // the new row is still empty
    grid.setData(grid.index(0, 1), QStringLiteral("12:00:00"));
    grid.setData(grid.index(0, 0), QStringLiteral("x"));
    widgets::EnsureEmptyRow(&grid, 1);
    EXPECT_EQ(grid.rowCount(), 2);
    grid.setData(grid.index(1, 0), QStringLiteral("only the other column"));
    widgets::EnsureEmptyRow(&grid, 1);
    EXPECT_EQ(grid.rowCount(), 2); // row 1 is empty in the looked-at column
    // A null model must be accepted without a crash; nothing is checked beyond returning.
    widgets::EnsureEmptyRow(nullptr, 0);
}

TEST(NavigationBar, ButtonsActivateTheirPanels)
{
    widgets::NavigationBar bar;
    auto *a = new QLabel(QStringLiteral("a"));
    auto *b = new QLabel(QStringLiteral("b"));
    bar.addPanel(QStringLiteral("Eins"), a);
    bar.addPanel(QStringLiteral("Zwei"), b);
    bar.resize(215, 400);
    bar.show();
    QSignalSpy changes(&bar, &widgets::NavigationBar::activePanelChanged);
    QTest::mouseClick(bar.panelButton(1), Qt::LeftButton);
    EXPECT_EQ(bar.activePanel(), 1);
    EXPECT_TRUE(b->isVisible());
    EXPECT_FALSE(a->isVisible());
    // A second click on the active button neither emits activePanelChanged again nor unchecks the
    // button, so the spy still counts one change.
    QTest::mouseClick(bar.panelButton(1), Qt::LeftButton); // already active: no change
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(bar.panelButton(1)->isChecked());
    // A disabled panel's button ignores clicks, and the active panel stays at index 1.
    bar.setPanelEnabled(0, false);
    QTest::mouseClick(bar.panelButton(0), Qt::LeftButton);
    EXPECT_EQ(bar.activePanel(), 1);
}

TEST(EventCalendar, GermanWeeksFromMondayMarkersAndChoices)
{
    widgets::EventCalendar cal;
    cal.resize(212, 190);
    cal.show();
    cal.setDate(QDate(2004, 2, 10));
    EXPECT_EQ(cal.titleText(), QStringLiteral("Feb 2004"));
    // 1 February 2004 was a Sunday: the first row starts on Monday 26 January.
    const QRect first = cal.dayRect(QDate(2004, 1, 26));
    // The first grid row starts on the Monday on or before the month's first day, so earlier days
    // of the previous month have an invalid rect while the month's first day shares the top row
    // further right.
    ASSERT_TRUE(first.isValid());
    EXPECT_EQ(cal.dayRect(QDate(2004, 2, 1)).top(), first.top());
    EXPECT_GT(cal.dayRect(QDate(2004, 2, 1)).left(), first.left());
    EXPECT_FALSE(cal.dayRect(QDate(2004, 1, 25)).isValid());
    EXPECT_EQ(cal.dateAt(cal.dayRect(QDate(2004, 2, 29)).center()), QDate(2004, 2, 29));
    // A point at x 3 lies in the week-number column left of the day cells, where dateAt returns an
    // invalid date.
    EXPECT_FALSE(cal.dateAt(QPoint(3, first.center().y())).isValid()); // the week-number column

    cal.addMarker(QDate(2004, 2, 12), QStringLiteral("Protokoll vom 12.02.2004"));
    EXPECT_TRUE(cal.hasMarker(QDate(2004, 2, 12)));
    EXPECT_EQ(cal.markerCount(), 1);
    // The marker's hint shows over its day.
    const QPoint over = cal.dayRect(QDate(2004, 2, 12)).center();
    // The help event is sent directly, as a hover would send it, so the tooltip shows at once
    // without waiting for a mouse delay.
    QHelpEvent help(QEvent::ToolTip, over, cal.mapToGlobal(over));
    QApplication::sendEvent(&cal, &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Protokoll vom 12.02.2004"));

    QSignalSpy chosen(&cal, &widgets::EventCalendar::daySelected);
    QTest::mouseClick(&cal, Qt::LeftButton, {}, cal.dayRect(QDate(2004, 2, 12)).center());
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toDate(), QDate(2004, 2, 12));
    // Down moves the chosen day one week, seven days, ahead.
    QTest::keyClick(&cal, Qt::Key_Down);
    EXPECT_EQ(cal.date(), QDate(2004, 2, 19));
    // The next-month button only pages the shown month; the chosen date is left alone.
    QTest::mouseClick(&cal, Qt::LeftButton, {}, cal.nextMonthRect().center());
    EXPECT_EQ(cal.shownMonth(), 3);
    EXPECT_EQ(cal.date(), QDate(2004, 2, 19)); // the month buttons do not choose
    QTest::mouseClick(&cal, Qt::LeftButton, {}, cal.todayRect().center());
    EXPECT_EQ(cal.date(), QDate::currentDate());
    EXPECT_TRUE(widgets::EventCalendar::todayText().startsWith(QStringLiteral("Heute: ")));
    cal.clearMarkers();
    EXPECT_EQ(cal.markerCount(), 0);
}

TEST(VersionStatusBar, PanesFromLeftToRight)
{
    widgets::VersionStatusBar bar(QStringLiteral("1.0.0"));
    bar.resize(790, 24);
    bar.show();
    EXPECT_EQ(bar.versionLabel()->text(), QStringLiteral(" Version: 1.0.0"));
    EXPECT_LT(bar.versionLabel()->x(), bar.numLockLabel()->x());
    EXPECT_LT(bar.numLockLabel()->x(), bar.capsLockLabel()->x());
    EXPECT_LT(bar.capsLockLabel()->x(), bar.clockLabel()->x());
    EXPECT_LT(bar.clockLabel()->x(), bar.statusPane()->x());
    // The reader's two flags light the panes: a lit pane is enabled. An empty reader leaves both
    // unlit.
    bar.setLockReader([] { return widgets::VersionStatusBar::Locks{true, false}; });
    EXPECT_TRUE(bar.numLockLabel()->isEnabled());
    EXPECT_FALSE(bar.capsLockLabel()->isEnabled());
    bar.setLockReader({});
    EXPECT_FALSE(bar.numLockLabel()->isEnabled());
    // Unlit, the lock keys stay readable and whole, in a large font too.
    for (QLabel *lock : {bar.numLockLabel(), bar.capsLockLabel()}) {
        const QPalette p = lock->palette();
        const auto lightness = [](const QColor &c) { return c.lightnessF(); };
        // Unlit panes are drawn in the disabled text colour, and its lightness must differ from
        // the background by more than 0.3 so the text stays readable.
        EXPECT_GT(std::abs(lightness(p.color(QPalette::Disabled, QPalette::WindowText)) - lightness(p.color(QPalette::Window))), 0.3);
    }
    QFont large = bar.font();
    large.setPointSize(22);
    QWidget holder;
    holder.setFont(large);
    // Parented to holder, the bar takes holder's large font and is deleted with it; the CAPS pane
    // must be at least as wide as that word in this font, so it is never clipped.
    auto *inLarge = new widgets::VersionStatusBar(QStringLiteral("1.0.0"), &holder);
    EXPECT_GE(inLarge->capsLockLabel()->minimumWidth(), QFontMetrics(large).horizontalAdvance(QStringLiteral("CAPS")));
    bar.setStatusText(QStringLiteral("Kontakte: 3"));
    EXPECT_EQ(bar.statusText(), QStringLiteral("Kontakte: 3"));
    // Only the length is checked because the shown time changes; eight characters fit a time such
    // as 12:00:00.
    EXPECT_EQ(bar.clockLabel()->text().size(), 8);
}

TEST(EmptyViewHint, ShownOnlyWhileTheViewHasNoRows)
{
    QStandardItemModel model(0, 2);
    QTableView view;
    view.setModel(&model);
    view.resize(400, 300);
    view.show();
    QString advice = QStringLiteral("Noch keine Einträge.");
    // The hint belongs to the view and is deleted with it. The lambda holds advice by reference,
    // so the text is asked for again each time the hint reappears.
    auto *hint = new widgets::EmptyViewHint(&view, [&] { return advice; });
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), advice);
    EXPECT_TRUE(view.viewport()->rect().contains(hint->geometry()));

    model.appendRow({new QStandardItem(QStringLiteral("Anna")), new QStandardItem(QStringLiteral("1"))});
    EXPECT_FALSE(hint->isVisible());
    advice = QStringLiteral("Keine Kontakte mit S.");
    model.removeRow(0);
    // Changing advice while the hint was hidden shows up once the last row is removed.
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), advice);
    model.appendRow(new QStandardItem(QStringLiteral("Bernd")));
    // clear() resets the model to no rows, which brings the hint back just as removing a row does.
    model.clear(); // a reset
    EXPECT_TRUE(hint->isVisible());

    // It follows the view's size and lets clicks through.
    view.resize(700, 500);
    // Pending events are handled first so the resize reaches the viewport before the hint's width
    // is checked.
    QApplication::processEvents();
    EXPECT_GT(hint->width(), 600);
    // The hint lets mouse events through to the table underneath.
    EXPECT_TRUE(hint->testAttribute(Qt::WA_TransparentForMouseEvents));
}

} // namespace

namespace {

// What the programs' status bars show, on the display this process runs on.
int printLockPanes()
{
    // Runs only in the child process: the bar reads the real lock state of this display, and a
    // reader that gets nothing leaves both panes unlit. The printed line is what the parent test
    // compares.
    widgets::VersionStatusBar bar(QStringLiteral("1.0.0"));
    bar.setLockReader([]() -> std::optional<widgets::VersionStatusBar::Locks> {
        if (const auto locks = platform::ReadKeyboardLocks())
            return widgets::VersionStatusBar::Locks{locks->numLock, locks->capsLock};
        return std::nullopt;
    });
    bar.show();
    std::printf("NUM %d CAPS %d\n", int(bar.numLockLabel()->isEnabled()), int(bar.capsLockLabel()->isEnabled()));
    return 0;
}

} // namespace

// NUM and CAPS light with the X server's lock keys, pressed with xdotool
// on a private Xvfb.
TEST(VersionStatusBar, LockPanesFollowTheXServersLockKeys)
{
    // Without xdotool the lock keys cannot be pressed, so the test is skipped rather than failed.
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup-deps)";
    QString reason;
    // On failure, start leaves the cause in reason, which becomes the skip message.
    const auto x = ScratchXvfb::start(&reason);
    if (!x)
        GTEST_SKIP() << reason.toStdString();
    // The child must talk to the private server: DISPLAY points at it, xcb is forced, and
    // WAYLAND_DISPLAY is removed so Qt cannot choose a Wayland session instead.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x->display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // libxkbcommon-x11 strndup()s keymap names that are not NUL-terminated,
    // as strndup allows; the strict string check would call it an overflow.
    env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
    // Runs this same test binary with --lock-panes and returns its trimmed output; a child that
    // takes over 20 seconds yields whatever it had printed by then, possibly nothing, which fails
    // the comparison.
    auto panes = [&] {
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--lock-panes")});
        child.waitForFinished(20000);
        return QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
    };
    // Returns false on a timeout or a nonzero exit code.
    auto press = [&](const QString &key) {
        QProcess xdotool;
        xdotool.setProcessEnvironment(env);
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), key});
        return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
    };
    // The lock state lives in the X server and carries over from step to step, so each row toggles
    // one key and the last row returns both to off.
    const struct {
        const char *key; // pressed before looking; none first
        const char *shown;
    } steps[] = {
        {nullptr, "NUM 0 CAPS 0"},
        {"Caps_Lock", "NUM 0 CAPS 1"},
        {"Num_Lock", "NUM 1 CAPS 1"},
        {"Caps_Lock", "NUM 1 CAPS 0"},
        {"Num_Lock", "NUM 0 CAPS 0"},
    };
    for (const auto &step : steps) {
        if (step.key) {
            // A failed press stops the loop, because every later expected line depends on this key
            // having toggled.
            ASSERT_TRUE(press(QLatin1String(step.key))) << step.key;
        }
        EXPECT_EQ(panes(), QLatin1String(step.shown)) << (step.key ? step.key : "at start");
    }
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The child mode is checked before gtest starts, so that run prints its line and exits without
    // running any test; QApplication comes first because the status bar needs it.
    if (argc == 2 && QByteArray(argv[1]) == "--lock-panes")
        return printLockPanes();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
