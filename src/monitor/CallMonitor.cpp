/*
 * Wires the monitor process together. The constructor configures the ISDN manager, creates the
 * alert window, the pipeline, the presenter, the routing and the adapters, and hands them to the
 * pipeline. startMonitoring() then adds the tray icon, the line-state timer, the settings, the
 * launchers, the MSNs and the window settings, in that order. Messages from other programs reach
 * handleAppMessage through the window hook. closeMonitor and endApplication both set closed_ and
 * detach the incoming-call handler; only closeMonitor locks the settings against writing back.
 */
#include "monitor/CallMonitor.h"

#include "monitor/MonitorMessages.h"
#include "platform/AppDir.h"
#include "platform/MessageBox.h"
#include "platform/Version.h"
#include "platform/gui/WindowFront.h"
#include "monitor/DesktopNotifier.h"
#include "platform/gui/QtSoundPlayer.h"
#include "platform/gui/Screen.h"
#include "platform/gui/TrayIcon.h"
#include "shared/Settings.h"
#include "shared/CallLog.h"
#include "shared/ServiceTexts.h"
#include "shared/ContactDatabase.h"
#include "shared/ContactStoreChoice.h"
#include "journal/DeskJournal.h"
#include "widgets/AlertWindow.h"

#include "capi/CapiDriver.h"
#include "platform/RuntimeDir.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace monitor {

class CallMonitor::DirectoryAdapter : public CallerDirectory {
public:
    // Without a contact database every lookup returns an empty CallerMatch.
    CallerMatch lookupCaller(const QString &key) override { return contacts ? contacts->lookupCaller(key) : CallerMatch(); }
    // Set by setContactDatabase and not owned here.
    ContactDatabase *contacts = nullptr;
};

class CallMonitor::ScreenSaverWake : public ScreenWake {
public:
    void Wake() override { platform::EndScreenSaver(); }
};

namespace {

// The tray and menu images are drawn here rather than shipped as files.
QIcon drawnIcon(const QColor &fill, const QString &glyph, bool pauseBars = false)
{
    // A 32x32 filled circle with a darker outline, then either two white pause bars or the centred
    // glyph.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(fill.darker(160), 2));
    p.setBrush(fill);
    p.drawEllipse(QRectF(2, 2, 28, 28));
    p.setPen(Qt::white);
    if (pauseBars) {
        p.fillRect(QRectF(10, 9, 4, 14), Qt::white);
        p.fillRect(QRectF(18, 9, 4, 14), Qt::white);
    } else {
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(18);
        p.setFont(f);
        p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, glyph);
    }
    return QIcon(pm);
}

// The borderless Info box; it can be dragged by any point.
class InfoBox : public QDialog {
public:
    InfoBox()
        : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint)
    {
        setWindowTitle(QStringLiteral("Info"));
        setStyleSheet(QStringLiteral("InfoBox, QDialog { border: 1px solid #808080; }"));
        auto *layout = new QVBoxLayout(this);
        auto *name = new QLabel(QStringLiteral("Lurvik"), this);
        QFont f = name->font();
        f.setBold(true);
        f.setPointSize(f.pointSize() + 4);
        name->setFont(f);
        layout->addWidget(name, 0, Qt::AlignHCenter);
        layout->addWidget(new QLabel(QStringLiteral("Version ") + platform::FileVersion(), this), 0, Qt::AlignHCenter);
        layout->addWidget(new QLabel(platform::LegalCopyright(), this), 0, Qt::AlignHCenter);
        auto *ok = new QPushButton(QStringLiteral("OK"), this);
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        layout->addWidget(ok, 0, Qt::AlignHCenter);
    }

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton)
            dragFrom_ = e->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (e->buttons() & Qt::LeftButton)
            move(e->globalPosition().toPoint() - dragFrom_);
    }

private:
    QPoint dragFrom_;
};

} // namespace

CallMonitor::CallMonitor(platform::ApplicationWindow *appWindow, QObject *parent)
    : QObject(parent), appWindow_(appWindow)
{
    setObjectName(QStringLiteral("Form1"));
    isdnManager_.Name = QStringLiteral("ISDNManagerEx1");
    isdnManager_.RegistryKey = QStringLiteral("Software\\Capora");
    isdnManager_.AutoRegister = true;
    isdnManager_.AutoListen = true;
    isdnManager_.AutoTerminate = false;
    isdnManager_.TerminationMsg =
        QStringLiteral("Kein CAPI-Treiber (capi32.dll) gefunden! Programm wird beendet.");
    isdnManager_.ThreadPriority = capi::tpHighest;
    isdnManager_.MaxLogConns = 8;
    isdnManager_.MaxB3BlockSize = capi::bs2048;
    isdnManager_.CallResponse.Enabled = true;
    isdnManager_.CallResponse.UseControllers = false;
    isdnManager_.CallResponse.Services = capi::CipMask::All();

    // Order matters: the presenter references the window and the pipeline, and the router
    // references the presenter and the notifier, so each is made after what it uses.
    alertWindow_ = std::make_unique<AlertWindow>();
    alertWindow_->setObjectName(QStringLiteral("aaw1"));
    alertWindow_->setImages(AlertWindow::defaultImages());
    pipeline_ = std::make_unique<CallPipeline>(isdnManager_);
    presenter_ = std::make_unique<AlertPresenter>(*alertWindow_, *pipeline_);
    reportTiming_ = !qEnvironmentVariableIsEmpty("VELMORA_LURVIK_TIMING");
    presenter_->setReportTiming(reportTiming_);
    directory_ = std::make_unique<DirectoryAdapter>();
    wake_ = std::make_unique<ScreenSaverWake>();
    sound_ = std::make_unique<platform::QtSoundPlayer>();
    notifier_ = std::make_unique<DesktopNotifier>(*pipeline_, QDBusConnection::sessionBus());
    // The alert kind is worked out anew for each alert from the current settings, with -1 when
    // there are none, and from whether the platform is wayland.
    alertRouter_ = std::make_unique<AlertRouter>(*presenter_, *notifier_, [this] {
        return AlertKindFor(settings_ ? settings_->alertKind : -1,
                            QGuiApplication::platformName() == QLatin1String("wayland"));
    });
    pipeline_->setAlertView(alertRouter_.get());
    pipeline_->setViewerLink(&viewerLink_);
    pipeline_->setScreenWake(wake_.get());
    pipeline_->setSoundPlayer(sound_.get());
    pipeline_->setDirectory(directory_.get());
    pipeline_->setBlocker(&blockRules_);
    // The day file first; the journal's copy is only handed over.
    connect(pipeline_.get(), &CallPipeline::logWritten, this, [this](int slot) {
        // A journal exists only for a server connection. Without one, the written log line is not
        // copied anywhere.
        if (const CallerRecord *record = journal_ ? pipeline_->callerRecord(slot) : nullptr)
            journal_->recordWritten(slot, LogItemOf(*record));
    });
    connect(&blockRules_, &BlockRuleWatch::reloaded, this, [this](int count) {
        if (reportTiming_)
            std::fprintf(stderr, "lurvik: block rules read: %d\n", count);
    });
    // Calls reach the pipeline only while it exists; the destructor, closeMonitor and
    // endApplication clear this handler before the pipeline goes away.
    isdnManager_.OnIncomingCall = [this](capi::IsdnManager &m, capi::IsdnLineBase *&line,
                                           const capi::IsdnController &c, capi::RejectValue &action) {
        if (pipeline_)
            pipeline_->onIncomingCall(m, line, c, action);
    };

    // The menu only posts kMsgStartSettingsHost, and this handler does the launch, so the launch
    // runs after the menu's event has returned.
    messages_.setHandler(kMsgStartSettingsHost, [this](int, int) { launch(settingsHostLauncher_, QStringLiteral("kestrin")); });
    buildMenu();

    // The components are loaded: the manager loads the driver, registers
    // and listens. Without a driver the monitor runs on without calls.
    isdnManager_.Loaded();
}

CallMonitor::~CallMonitor()
{
    // Teardown order: the handler and the window hook first, so nothing new arrives; then the
    // presenter, which references the pipeline and the window, before either of them.
    isdnManager_.OnIncomingCall = nullptr;
    if (appWindow_)
        appWindow_->setHook(nullptr);
    presenter_.reset();
    pipeline_.reset();
    alertWindow_.reset();
    // Unless the close handler locked it, the settings object writes back.
    settings_.reset();
}

void CallMonitor::buildMenu()
{
    trayMenu_ = std::make_unique<QMenu>();
    trayMenu_->setObjectName(QStringLiteral("PopupActionBarEx1"));
    // Each action is named so that trayAction can find it by name.
    auto add = [this](const char *name, const QString &caption, const QIcon &icon) {
        QAction *a = trayMenu_->addAction(icon, caption);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    openViewerAction_ = add("Moni_OpenLog", QStringLiteral("Kalvio öffnen"), drawnIcon(QColor(0x2a, 0x6e, 0xbb), QStringLiteral("K")));
    startSettingsHostAction_ = add("Moni_Setup", QStringLiteral("Einstellungen"), drawnIcon(QColor(0x70, 0x70, 0x70), QStringLiteral("E")));
    trayMenu_->addSeparator();
    pauseAction_ = add("Moni_Stop", QStringLiteral("Anhalten"), QIcon());
    pauseAction_->setCheckable(true);
    pauseAction_->setChecked(true); // shows the pause until startMonitoring clears it
    trayMenu_->addSeparator();
    quitAction_ = add("Moni_close", QStringLiteral("Lurvik beenden"), drawnIcon(QColor(0xc0, 0x30, 0x30), QStringLiteral("×")));
    trayMenu_->addSeparator();
    aboutAction_ = add("Moni_About", QStringLiteral("Info"), drawnIcon(QColor(0x30, 0x90, 0x50), QStringLiteral("i")));

    connect(openViewerAction_, &QAction::triggered, this, [this] {
        // A running viewer, started here or elsewhere, comes to the front.
        if (!platform::PostMessage(kViewerTitle, platform::kMsgBringToFront, 0, 0))
            launch(viewerLauncher_, QStringLiteral("kalvio"));
    });
    connect(startSettingsHostAction_, &QAction::triggered, this, [this] { messages_.post(kMsgStartSettingsHost, 0, 0); });
    // The check mark follows the pause, not the click.
    connect(pauseAction_, &QAction::triggered, this, [this] { togglePause(); });
    connect(quitAction_, &QAction::triggered, this, &CallMonitor::closeMonitor);
    connect(aboutAction_, &QAction::triggered, this, &CallMonitor::showInfoBox);
}

QAction *CallMonitor::trayAction(const QString &name) const
{
    // Looked up by object name: "Moni_Stop" returns the pause action. An unknown name, or a call
    // before buildMenu, gives nullptr.
    for (QAction *a : {openViewerAction_, startSettingsHostAction_, pauseAction_, quitAction_, aboutAction_})
        if (a && a->objectName() == name)
            return a;
    return nullptr;
}

bool CallMonitor::startMonitoring()
{
    // The hook comes first, so settings, close and pause messages are handled from the start.
    if (appWindow_)
        appWindow_->setHook([this](const platform::WindowMessage &m) { return handleAppMessage(m); });

    // The icon is set up even without a notification area: it then simply
    // is not shown, and the monitor runs on.
    trayIcon_ = std::make_unique<platform::TrayIcon>();
    trayIcon_->setImages({drawnIcon(QColor(0x2e, 0x9a, 0x3c), QStringLiteral("L")),
                            drawnIcon(QColor(0x90, 0x90, 0x90), QString(), true),
                            drawnIcon(QColor(0xc0, 0x30, 0x30), QStringLiteral("!"))});
    trayIcon_->setHint(QStringLiteral("Lurvik"));
    trayIcon_->setPopupMenu(trayMenu_.get());
    connect(trayIcon_.get(), &platform::TrayIcon::doubleClicked, this,
            [this] { launch(viewerLauncher_, QStringLiteral("kalvio")); });
    pipeline_->setStopped(false);
    pauseAction_->setChecked(false);
    setTrayImage(0);
    refreshLineState();
    // The line state is polled once a second.
    lineTimer_ = std::make_unique<QTimer>();
    connect(lineTimer_.get(), &QTimer::timeout, this, &CallMonitor::refreshLineState);
    lineTimer_->start(1000);
    QString trayError;
    if (!trayIcon_->show(&trayError))
        std::fprintf(stderr, "lurvik: %s The tray icon appears when a notification area does.\n", qPrintable(trayError));

    // The settings are read before applyMsnsToManager and applyWindowSettings, which both fail
    // without them.
    settings_ = std::make_unique<Settings>(SettingsRole::Monitor);
    settings_->setFiles(platform::DataPath(QStringLiteral("ISDNStore")), QString::fromLatin1(kSettingsSection),
                        QStringLiteral("lurvik.exe"), QStringLiteral("msns"));
    settings_->readSettings();
    pipeline_->setSettings(settings_.get());
    presenter_->setSettings(settings_.get());

    const QString folder = platform::IncludeTrailingPathDelimiter(platform::ProgramsFolder());
    viewerLauncher_.setStartFolder(folder);
    settingsHostLauncher_.setStartFolder(folder);

    // Either step failing has already shown its error; false ends the start.
    if (!applyMsnsToManager())
        return false;
    if (!presenter_->applyWindowSettings())
        return false;
    createTodaysLog();
    return true;
}

void CallMonitor::setContactDatabase(ContactDatabase *contacts)
{
    directory_->contacts = contacts;
    // reloadBlockRules needs both the contacts and the settings, so before startMonitoring it does
    // nothing. The old journal is dropped before a new one is made for the new path.
    reloadBlockRules();
    journal_.reset();
    const QString connectPath = contacts ? contacts->databaseConnection.ConnectPath : QString();
    if (IsServerConnection(connectPath))
        journal_ = std::make_unique<DeskJournal>(connectPath, platform::DataPath(QString::fromLatin1(kJournalQueueFile)),
                                                 ConfiguredDeskName(), [](const QString &text) {
                                                     std::fprintf(stderr, "lurvik: %s\n", qPrintable(text));
                                                 });
}

// The viewer posts the settings message after the rules change too.
void CallMonitor::reloadBlockRules()
{
    if (directory_->contacts && settings_)
        blockRules_.reload(directory_->contacts->databaseConnection.ConnectPath, settings_->countryCode);
}

bool CallMonitor::applyMsnsToManager()
{
    if (!settings_) {
        platform::ShowError(QStringLiteral("# Lurvik - SetManagerValuesFirst\r\n"
                                           "Objekt mit den Einstellungen ist nicht initialisiert!\r\n"
                                           "Programm wird beendet."));
        return false;
    }
    try {
        // The MSN list is replaced as a whole, so MSNs removed from the settings stop being
        // answered too.
        isdnManager_.CallResponse.MSNs.clear();
        for (const MsnEntry &msn : settings_->msns)
            isdnManager_.CallResponse.MSNs.append(msn.MSN);
    } catch (const std::exception &) {
        platform::ShowError(QStringLiteral("# Lurvik - SetManagerValuesFirst\r\n"
                                           "Fehler im Einstellungs-Objekt!\r\n"
                                           "Programm wird beendet."));
        return false;
    }
    return true;
}

void CallMonitor::createTodaysLog()
{
    if (!settings_)
        return;
    try {
        const QString path = LogFileNameOfDay(settings_->logFolder, platform::NowDays());
        // An existing file for today is left alone. A false result from CreateLogFile or an
        // exception falls through to the error box.
        if (QFileInfo::exists(path))
            return;
        if (CreateLogFile(path, settings_->logFilesKept))
            return;
    } catch (const std::exception &) {
    }
    platform::ShowError(QStringLiteral("# Lurvik - CreateFirstLog\r\n"
                                       "Protokolldatei konnte nicht erstellt oder geöffnet werden.\r\n"
                                       "Es wird kein Protokoll erstellt."));
}

void CallMonitor::setTrayImage(int index)
{
    trayImage_ = index;
    if (trayIcon_)
        trayIcon_->setImageIndex(index);
}

namespace {

const char kSipDriverName[] = "Velmora SIP line";  // its CAPI_GET_MANUFACTURER

bool onSipLine()
{
    capi::CapiDriver &driver = capi::CapiDriver::Instance();
    if (!driver.Loaded || !driver.Entry().GetManufacturer)
        return false;
    // Zero-filled, so the comparison stops inside the buffer even if the driver writes fewer
    // bytes. The driver's mutex is held for the call.
    char name[64] = {};
    std::lock_guard lock(driver.Mutex());
    driver.Entry().GetManufacturer(name);
    return std::strncmp(name, kSipDriverName, sizeof name) == 0;
}

} // namespace

// Paused shows grey; a line that is down shows red, whatever else goes on.
void CallMonitor::showTrayState()
{
    const bool paused = pipeline_ && pipeline_->Stopped();
    // Image 0 is up, 1 paused, 2 down. Paused wins, so a paused monitor with its line down shows
    // 1.
    setTrayImage(paused ? 1 : lineState_.up ? 0 : 2);
    if (trayIcon_)
        trayIcon_->setHint(QStringLiteral("Lurvik\n") + lineState_.text);
}

void CallMonitor::refreshLineState()
{
    LineState state;
    if (onSipLine()) {
        if (!sipStatus_)
            sipStatus_ = std::make_unique<SipStatusReader>(platform::RuntimeFolder() + QStringLiteral("/capisip.status"));
        state = sipStatus_->read();
    } else {
        state = isdnLineState(capi::CapiDriver::Instance().Controllers.Count());
    }
    // A negative trayImage_ forces the icon to be shown even when the state has not changed. The
    // log line joins the state's lines with "; ".
    if (state != lineState_ || trayImage_ < 0) {
        lineState_ = state;
        std::fprintf(stderr, "lurvik: %s\n", qPrintable(QString(state.text).replace(QLatin1Char('\n'), QStringLiteral("; "))));
        showTrayState();
    }
    // Once per loss; a line that never came up shows only in the icon.
    if (const auto message = lineWatch_.update(state); message && trayIcon_) {
        std::fprintf(stderr, "lurvik: tray message: %s\n", qPrintable(*message));
        trayIcon_->showMessage(QStringLiteral("Lurvik"), *message);
    }
}

void CallMonitor::togglePause()
{
    if (!pipeline_)
        return;
    // Flips the pipeline's state; the check mark and the icon are then set from that state, not
    // from the click.
    const bool stop = !pipeline_->Stopped();
    pipeline_->setStopped(stop);
    pauseAction_->setChecked(stop);
    showTrayState();
}

void CallMonitor::launch(platform::ProgramLauncher &launcher, const QString &program)
{
    // Only a Failed result shows the launcher's error text.
    if (launcher.launch(program) == platform::ProgramLauncher::Result::Failed)
        platform::ShowError(launcher.errorText());
}

void CallMonitor::showInfoBox()
{
    InfoBox box;
    box.exec();
}

void CallMonitor::settingsChanged()
{
    // After closeMonitor or endApplication, settings messages are ignored.
    if (closed_)
        return;
    if (settings_) {
        settings_->readSettings();
        settings_->readMsnList();
    }
    reloadBlockRules();
    // If either step fails, the application ends with exit code 1.
    if (!applyMsnsToManager() || !presenter_->applyWindowSettings())
        endApplication();
}

void CallMonitor::endApplication()
{
    // Ends without the close handler: the settings object is freed unlocked.
    closed_ = true;
    isdnManager_.OnIncomingCall = nullptr;
    // Exit code 1 sets this apart from closeMonitor, which quits with 0.
    QCoreApplication::exit(1);
}

bool CallMonitor::handleAppMessage(const platform::WindowMessage &m)
{
    switch (m.msg) {
    case kMsgSettingsChanged:
        settingsChanged();
        break;
    case kMsgCloseMonitor:
        closeMonitor();
        break;
    case kMsgPauseMonitor:
        togglePause();
        break;
    default:
        // Messages not listed return false, so the hook's caller handles them itself.
        return false;
    }
    if (reportTiming_)
        std::fprintf(stderr, "lurvik: message %d handled\n", m.msg);
    return true;
}

void CallMonitor::closeMonitor()
{
    if (closed_)
        return;
    closed_ = true;
    // Same order as the destructor: the handler is detached before the presenter and pipeline are
    // freed, and the settings are locked against writing back before they are freed.
    isdnManager_.OnIncomingCall = nullptr;
    if (trayIcon_)
        trayIcon_->hide();
    alertWindow_->hide();
    presenter_.reset();
    pipeline_.reset(); // frees the lines and the caller records
    if (settings_) {
        settings_->writeLocked = true;
        settings_.reset();
    }
    QCoreApplication::quit();
}

} // namespace monitor
