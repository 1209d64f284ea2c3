// The main form without a driver, offscreen: the menu's items, the
// pause, the application hook, the tray icon, the programs it starts and
// the Info box.
#include "common/WaitFor.h"
#include "monitor/CallMonitor.h"
#include "monitor/MonitorMessages.h"
#include "platform/gui/WindowFront.h"
#include "platform/Launcher.h"
#include "platform/MessageBox.h"
#include "platform/Version.h"
#include "platform/gui/TrayIcon.h"
#include "platform/DateTime.h"
#include "shared/Settings.h"
#include "shared/CallLog.h"
#include "shared/ServiceTexts.h"
#include "widgets/AlertWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace {

// The tray images: 0 active, 1 paused, 2 no line (red).
constexpr int kNoLineImage = 2;

using testcommon::waitFor;

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("VELMORA_APPDIR", QFile::encodeName(dir.path()));
        qputenv("VELMORA_REGISTRY_DIR", QFile::encodeName(dir.filePath(QStringLiteral("reg"))));
        // Windows of the programs, found by title, are per runtime folder: a
        // viewer test running beside this one must not count as a running kalvio.
        savedRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("rt")));
        QFile::setPermissions(dir.filePath(QStringLiteral("rt")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.filePath(QStringLiteral("rt"))));
        QDir(dir.path()).mkpath(QStringLiteral("logs"));
        QFile ini(dir.filePath(QStringLiteral("ISDNStore")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[MoniOptions]\nLOGPATH=%1\nWND_POS=0\nCLOSE_WND=7\n")
                      .arg(dir.filePath(QStringLiteral("logs")))
                      .toUtf8());
    }
    void TearDown() override
    {
        qunsetenv("VELMORA_APPDIR");
        qunsetenv("VELMORA_REGISTRY_DIR");
        qputenv("XDG_RUNTIME_DIR", savedRuntime_);
        // A closed form ends the application's loop, and a loop told to quit
        // refuses every later modal box; a fresh run clears that.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }

    // A stand-in for one of the other programs: notes its start in
    // "started" and stays alive for a while.
    void writeProgram(const QString &name, double seconds = 0.4)
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\necho %1 >> \"%2\"\nsleep %3\n")
                    .arg(name, dir.filePath(QStringLiteral("started")))
                    .arg(seconds)
                    .toUtf8());
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
    QStringList started() const
    {
        QFile f(dir.filePath(QStringLiteral("started")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Opens the tray menu and clicks the item with this caption.
    static void clickMenu(QMenu *menu, const QString &caption)
    {
        QAction *item = nullptr;
        for (QAction *a : menu->actions())
            if (a->text() == caption)
                item = a;
        ASSERT_NE(item, nullptr) << caption.toStdString();
        menu->popup(QPoint(20, 20));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    }
    QByteArray settingsFile() const
    {
        QFile ini(dir.filePath(QStringLiteral("ISDNStore")));
        return ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
    }

    platform::RecordingMessages boxes;
    QTemporaryDir dir;
    QByteArray savedRuntime_;
};

TEST_F(MainFormTest, StartsActiveWithTheDesignedMenuAndToggledPause)
{
    monitor::CallMonitor form(nullptr);
    ASSERT_TRUE(form.startMonitoring());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('\n')).toStdString();
    ASSERT_NE(form.settings(), nullptr);
    EXPECT_EQ(form.settings()->alertSeconds, 7);

    QStringList captions;
    for (QAction *a : form.trayMenu()->actions())
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(captions, (QStringList{"Kalvio öffnen", "Einstellungen", "-", "Anhalten", "-", "Lurvik beenden", "-",
                                     "Info"}));
    // The day's log exists after the start.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("logs"))).entryList(QDir::Files).size(), 1);

    QAction *stop = form.trayAction(QStringLiteral("Moni_Stop"));
    ASSERT_NE(stop, nullptr);
    EXPECT_FALSE(stop->isChecked());
    EXPECT_EQ(form.trayImageIndex(), kNoLineImage);
    EXPECT_FALSE(form.Stopped());
    stop->trigger();
    EXPECT_TRUE(stop->isChecked());
    EXPECT_EQ(form.trayImageIndex(), 1);
    EXPECT_TRUE(form.Stopped());
    // The viewer's 1740 does the same; unknown numbers pass on.
    EXPECT_TRUE(form.handleAppMessage({monitor::kMsgPauseMonitor, 0, 0}));
    EXPECT_FALSE(stop->isChecked());
    EXPECT_EQ(form.trayImageIndex(), kNoLineImage);
    EXPECT_FALSE(form.handleAppMessage({1729, 0, 0}));
}

TEST_F(MainFormTest, SettingsChangeRereadsAndCloseWritesNothing)
{
    QFile msns(dir.filePath(QStringLiteral("msns")));
    monitor::CallMonitor form(nullptr);
    ASSERT_TRUE(form.startMonitoring());
    EXPECT_TRUE(form.Manager().CallResponse.MSNs.isEmpty());

    ASSERT_TRUE(msns.open(QIODevice::WriteOnly));
    QByteArray rec(52, '\0');
    rec[0] = 4;
    std::memcpy(rec.data() + 1, "4711", 4);
    msns.write(rec);
    msns.close();
    EXPECT_TRUE(form.handleAppMessage({monitor::kMsgSettingsChanged, 0, 0}));
    EXPECT_EQ(form.Manager().CallResponse.MSNs, QStringList{QStringLiteral("4711")});

    QFile ini(dir.filePath(QStringLiteral("ISDNStore")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray before = ini.readAll();
    ini.close();
    EXPECT_TRUE(form.handleAppMessage({monitor::kMsgCloseMonitor, 0, 0}));
    EXPECT_TRUE(form.isClosed());
    EXPECT_EQ(form.settings(), nullptr);
    EXPECT_EQ(form.callPipeline(), nullptr);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_EQ(ini.readAll(), before);
    // After the close, messages change nothing and do not crash.
    EXPECT_TRUE(form.handleAppMessage({monitor::kMsgPauseMonitor, 0, 0}));
    EXPECT_TRUE(form.handleAppMessage({monitor::kMsgSettingsChanged, 0, 0}));
}

TEST_F(MainFormTest, ComponentsAsDesigned)
{
    monitor::CallMonitor form(nullptr);
    ASSERT_TRUE(form.startMonitoring());
    capi::FilteringIsdnManager &m = form.Manager();
    EXPECT_EQ(m.RegistryKey, QStringLiteral("Software\\Capora"));
    EXPECT_TRUE(m.AutoRegister);
    EXPECT_TRUE(m.AutoListen);
    EXPECT_FALSE(m.AutoTerminate);
    EXPECT_EQ(m.TerminationMsg, QStringLiteral("Kein CAPI-Treiber (capi32.dll) gefunden! Programm wird beendet."));
    EXPECT_EQ(m.ThreadPriority, capi::tpHighest);
    EXPECT_EQ(m.MaxLogConns, 8);
    EXPECT_EQ(m.MaxB3BlockSize, capi::bs2048);
    EXPECT_TRUE(m.CallResponse.Enabled);
    EXPECT_FALSE(m.CallResponse.UseControllers);
    EXPECT_EQ(m.CallResponse.Services, capi::CipMask::All());

    // The alert window with its fixed settings and those of the file.
    AlertWindow *w = form.alertWindow();
    EXPECT_EQ(w->popupSize(), QSize(300, 150));
    EXPECT_EQ(w->marginX(), 4);
    EXPECT_EQ(w->marginY(), 1);
    EXPECT_EQ(w->positionFormat(), QStringLiteral("%d von %d"));
    EXPECT_EQ(w->displayTime(), 7000);
    EXPECT_EQ(w->corner(), Qt::TopLeftCorner);
    EXPECT_FALSE(w->isVisible());

    // "Anhalten" shows its check mark instead of an image.
    for (const char *name : {"Moni_OpenLog", "Moni_Setup", "Moni_close", "Moni_About"})
        EXPECT_FALSE(form.trayAction(QLatin1String(name))->icon().isNull()) << name;
    EXPECT_TRUE(form.trayAction(QStringLiteral("Moni_Stop"))->icon().isNull());
    EXPECT_TRUE(form.trayAction(QStringLiteral("Moni_Stop"))->isCheckable());
}

TEST_F(MainFormTest, TrayIconShowsThePauseAndALeftDoubleClickOpensTheViewer)
{
    writeProgram(QStringLiteral("kalvio"));
    monitor::CallMonitor form(nullptr);
    ASSERT_TRUE(form.startMonitoring());
    platform::TrayIcon *tray = form.TrayIcon();
    ASSERT_NE(tray, nullptr);
    // Without a driver there is no line, and the tray says so.
    EXPECT_EQ(tray->hint(), QStringLiteral("Lurvik\nLeitung: nicht angemeldet (kein Controller gefunden)"));
    EXPECT_EQ(tray->imageIndex(), kNoLineImage);
    auto *icon = tray->findChild<QSystemTrayIcon *>();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->contextMenu(), form.trayMenu());
    // Shown even though the offscreen desktop has no notification area (yet).
    EXPECT_TRUE(icon->isVisible());

    clickMenu(form.trayMenu(), QStringLiteral("Anhalten"));
    EXPECT_TRUE(form.Stopped());
    EXPECT_TRUE(form.trayAction(QStringLiteral("Moni_Stop"))->isChecked());
    EXPECT_EQ(tray->imageIndex(), 1);
    clickMenu(form.trayMenu(), QStringLiteral("Anhalten"));
    EXPECT_FALSE(form.Stopped());
    EXPECT_FALSE(form.trayAction(QStringLiteral("Moni_Stop"))->isChecked());
    EXPECT_EQ(tray->imageIndex(), kNoLineImage);

    // Only the left double click opens the viewer.
    for (auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick})
        emit icon->activated(reason);
    QTest::qWait(300);
    EXPECT_TRUE(started().isEmpty());
    emit icon->activated(QSystemTrayIcon::DoubleClick);
    ASSERT_TRUE(waitFor([&] { return started() == QStringList{QStringLiteral("kalvio")}; }));
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('\n')).toStdString();
}

TEST_F(MainFormTest, MenuStartsTheProgramsOnceAtATimeAndReportsAFailedStart)
{
    writeProgram(QStringLiteral("kalvio"), 1.0);
    writeProgram(QStringLiteral("kestrin"), 0);
    monitor::CallMonitor form(nullptr);
    ASSERT_TRUE(form.startMonitoring());
    auto *icon = form.TrayIcon()->findChild<QSystemTrayIcon *>();
    ASSERT_NE(icon, nullptr);

    clickMenu(form.trayMenu(), QStringLiteral("Kalvio öffnen"));
    ASSERT_TRUE(waitFor([&] { return started().contains(QStringLiteral("kalvio")); }));
    // The viewer started from the menu still runs: the tray's double click
    // goes through the same launcher and is ignored, and so is the menu.
    emit icon->activated(QSystemTrayIcon::DoubleClick);
    clickMenu(form.trayMenu(), QStringLiteral("Kalvio öffnen"));
    // The settings host is started by the posted 1737.
    clickMenu(form.trayMenu(), QStringLiteral("Einstellungen"));
    ASSERT_TRUE(waitFor([&] { return started().contains(QStringLiteral("kestrin")); }));
    QTest::qWait(200);
    EXPECT_EQ(started(), (QStringList{"kalvio", "kestrin"}));
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('\n')).toStdString();

    // Once the viewer has ended, a start fails for want of the program;
    // while it still runs, the start is refused without a word.
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("kalvio"))));
    QAction *openViewer = form.trayAction(QStringLiteral("Moni_OpenLog"));
    ASSERT_TRUE(waitFor([&] {
        openViewer->trigger();
        return !boxes.texts().isEmpty();
    }));
    EXPECT_EQ(boxes.texts(), QStringList{platform::ShellErrorText(platform::kShellFileNotFound)});
    EXPECT_FALSE(boxes.texts().value(0).isEmpty());

    // A viewer that runs is asked to come to the front; none is started.
    platform::ApplicationWindow viewer(monitor::kViewerTitle);
    ASSERT_TRUE(viewer.listen());
    QList<int> received;
    viewer.setHook([&](const platform::WindowMessage &m) {
        received << m.msg;
        return true;
    });
    boxes.clear();
    openViewer->trigger();
    EXPECT_TRUE(waitFor([&] { return received == QList<int>{platform::kMsgBringToFront}; }));
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(MainFormTest, InfoBoxShowsNameVersionAndNoticeDragsByAnyPointAndClosesWithOk)
{
    monitor::CallMonitor form(nullptr);
    ASSERT_TRUE(form.startMonitoring());
    QStringList labels;
    bool frameless = false;
    QPoint movedBy(-1, -1);
    bool closedByOk = false;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!box)
            return;
        watch.stop();
        frameless = box->windowFlags().testFlag(Qt::FramelessWindowHint);
        for (QLabel *l : box->findChildren<QLabel *>())
            labels << l->text();
        // Drag by a label, not by the box's own background.
        QLabel *grip = box->findChildren<QLabel *>().value(1);
        const QPoint from = box->pos();
        const QPoint g0 = grip->mapToGlobal(QPoint(3, 3));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(g0), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(grip, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(43, 33), QPointF(g0 + QPoint(40, 30)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grip, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(43, 33), QPointF(g0 + QPoint(40, 30)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(grip, &release);
        movedBy = box->pos() - from;
        QPushButton *ok = box->findChild<QPushButton *>();
        if (ok && ok->text() == QStringLiteral("OK")) {
            QTest::mouseClick(ok, Qt::LeftButton);
            closedByOk = !box->isVisible();
        }
    });
    watch.start();
    clickMenu(form.trayMenu(), QStringLiteral("Info"));
    watch.stop();
    EXPECT_TRUE(frameless);
    EXPECT_TRUE(labels.contains(QStringLiteral("Lurvik")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Version ") + platform::FileVersion()));
    EXPECT_TRUE(labels.contains(platform::LegalCopyright()));
    EXPECT_EQ(movedBy, QPoint(40, 30));
    EXPECT_TRUE(closedByOk);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(form.isClosed());
}

TEST_F(MainFormTest, ManagerTakesTheMsnListInOrderAndTheDaysLogIsCreatedOnlyWhenMissing)
{
    monitor::CallMonitor form(nullptr);
    ASSERT_TRUE(form.startMonitoring());
    Settings *settings = form.settings();
    ASSERT_NE(settings, nullptr);
    form.Manager().CallResponse.MSNs = {QStringLiteral("stale")};
    settings->msns = {{QStringLiteral("30"), QStringLiteral("C")},
                       {QStringLiteral("10"), QStringLiteral("A")},
                       {QStringLiteral("20"), QStringLiteral("B")}};
    EXPECT_TRUE(form.applyMsnsToManager());
    EXPECT_EQ(form.Manager().CallResponse.MSNs, (QStringList{"30", "10", "20"}));
    settings->msns.clear();
    EXPECT_TRUE(form.applyMsnsToManager());
    EXPECT_TRUE(form.Manager().CallResponse.MSNs.isEmpty());

    // An existing log of the day is left as it is.
    const QString today = LogFileNameOfDay(settings->logFolder, platform::NowDays());
    ASSERT_TRUE(QFile::exists(today));
    {
        QFile f(today);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
        f.write("kept");
    }
    const qint64 size = QFileInfo(today).size();
    form.createTodaysLog();
    EXPECT_EQ(QFileInfo(today).size(), size);
    ASSERT_TRUE(QFile::remove(today));
    form.createTodaysLog();
    EXPECT_TRUE(QFile::exists(today));
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('\n')).toStdString();
}

TEST_F(MainFormTest, EndingFromTheMenuFreesTheCallsAndWritesNoSettings)
{
    const QByteArray before = settingsFile();
    {
        monitor::CallMonitor form(nullptr);
        ASSERT_TRUE(form.startMonitoring());
        capi::IncomingCallInfo &call = form.Manager().incomingCall();
        call = capi::IncomingCallInfo();
        call.CIPValue = 1;
        call.CallingPartyNumber.Number = "0221999";
        call.CalledPartyNumber.Number = "4711";
        capi::IsdnLineBase *line = nullptr;
        capi::RejectValue action = capi::rvACCEPT;
        ASSERT_TRUE(form.Manager().OnIncomingCall);
        form.Manager().OnIncomingCall(form.Manager(), line, capi::IsdnController(), action);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(action, capi::rvSUSPEND);
        ASSERT_TRUE(waitFor([&] { return form.alertWindow()->messageCount() == 1; }));
        EXPECT_TRUE(form.alertWindow()->isVisible());
        ASSERT_EQ(form.callPipeline()->callerRecordCount(), 1);

        clickMenu(form.trayMenu(), QStringLiteral("Lurvik beenden"));
        EXPECT_TRUE(form.isClosed());
        EXPECT_EQ(form.settings(), nullptr);
        EXPECT_EQ(form.callPipeline(), nullptr); // with it the caller records
        EXPECT_FALSE(form.alertWindow()->isVisible());
        EXPECT_FALSE(form.Manager().OnIncomingCall);
    }
    // Locked by the close handler, the settings object wrote nothing, not
    // even when the form went.
    EXPECT_EQ(settingsFile(), before);
}

TEST_F(MainFormTest, SettingsChangeBeforeTheSettingsAreReadEndsWithoutTheCloseHandler)
{
    const QByteArray before = settingsFile();
    {
        // The form holds no settings object until startMonitoring has read it.
        monitor::CallMonitor form(nullptr);
        ASSERT_EQ(form.settings(), nullptr);
        EXPECT_TRUE(form.handleAppMessage({monitor::kMsgSettingsChanged, 0, 0}));
        // One box: the application ends before the alert window's settings.
        EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("# Lurvik - SetManagerValuesFirst\r\n"
                                                            "Objekt mit den Einstellungen ist nicht "
                                                            "initialisiert!\r\nProgramm wird beendet.")});
        EXPECT_TRUE(form.isClosed());
        // The close handler does not run any more.
        EXPECT_TRUE(form.handleAppMessage({monitor::kMsgCloseMonitor, 0, 0}));
        EXPECT_EQ(boxes.texts().size(), 1);
    }
    EXPECT_EQ(settingsFile(), before);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
