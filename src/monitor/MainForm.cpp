/*
 * Builds the monitor's tray application: the constructor configures the CAPI manager, creates the
 * alert window, the call pipeline and its presenter, wires the pipeline's views and builds the
 * tray menu. FormCreate must follow: it installs the application-message hook, shows the tray
 * icon, loads the settings, hands them to the pipeline and presenter and pushes the MSNs into the
 * manager. Settings changes, stop and close requests arrive as application messages and AppMessage
 * dispatches them. FormClose and endApplication both set closed_ and detach the incoming-call
 * handler, so no call reaches a pipeline being torn down.
 */
#include "monitor/MainForm.h"

#include "monitor/MonitorMessages.h"
#include "platform/AppDir.h"
#include "platform/MessageBox.h"
#include "platform/Version.h"
#include "platform/gui/QtSoundPlayer.h"
#include "platform/gui/Screen.h"
#include "platform/gui/TrayIcon.h"
#include "shared/Settings.h"
#include "shared/CallLog.h"
#include "shared/ServiceTexts.h"
#include "shared/ContactDatabase.h"
#include "widgets/TAdvAlertWindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

namespace monitor {

class TForm1::DirectoryAdapter : public CallerDirectory {
public:
    // Until setDataModule supplies a TDM2, every lookup returns an empty TCallerLookup.
    TCallerLookup LookupCaller(const QString &key) override { return dm ? dm->LookupCaller(key) : TCallerLookup(); }
    TDM2 *dm = nullptr;
};

class TForm1::ScreenSaverWake : public ScreenWake {
public:
    void Wake() override { platform::EndScreenSaver(); }
};

namespace {

// The tray and menu images are drawn here rather than shipped as files.
QIcon drawnIcon(const QColor &fill, const QString &glyph, bool pauseBars = false)
{
    // A 32 by 32 transparent image with a filled circle and a darker outline, then either two
    // white pause bars or the glyph in bold 18-pixel text centred on it.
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

TForm1::TForm1(platform::ApplicationWindow *appWindow, QObject *parent)
    : QObject(parent), appWindow_(appWindow)
{
    setObjectName(QStringLiteral("Form1"));
    ISDNManagerEx1.Name = QStringLiteral("ISDNManagerEx1");
    ISDNManagerEx1.RegistryKey = QStringLiteral("Software\\Capora");
    ISDNManagerEx1.AutoRegister = true;
    ISDNManagerEx1.AutoListen = true;
    ISDNManagerEx1.AutoTerminate = false;
    ISDNManagerEx1.TerminationMsg =
        QStringLiteral("Kein CAPI-Treiber (capi32.dll) gefunden! Programm wird beendet.");
    ISDNManagerEx1.ThreadPriority = capi::tpHighest;
    ISDNManagerEx1.MaxLogConns = 8;
    ISDNManagerEx1.MaxB3BlockSize = capi::bs2048;
    // The MSN list of the call response stays empty here; SetManagerValuesFirst fills it once the
    // settings are read.
    ISDNManagerEx1.CallResponse.Enabled = true;
    ISDNManagerEx1.CallResponse.UseControllers = false;
    ISDNManagerEx1.CallResponse.Services = capi::TCipMask::All();

    aaw1 = std::make_unique<TAdvAlertWindow>();
    aaw1->setObjectName(QStringLiteral("aaw1"));
    aaw1->setImages(TAdvAlertWindow::defaultImages());
    // The pipeline refers to the manager, and the presenter to the alert window and the pipeline,
    // so they are created after those and freed before them in the destructor and in FormClose.
    pipeline_ = std::make_unique<CallPipeline>(ISDNManagerEx1);
    presenter_ = std::make_unique<AlertPresenter>(*aaw1, *pipeline_);
    // Any non-empty value turns on the timing lines on stderr, here in AppMessage and in the
    // presenter.
    reportTiming_ = !qEnvironmentVariableIsEmpty("VELMORA_LURVIK_TIMING");
    presenter_->setReportTiming(reportTiming_);
    directory_ = std::make_unique<DirectoryAdapter>();
    wake_ = std::make_unique<ScreenSaverWake>();
    sound_ = std::make_unique<platform::QtSoundPlayer>();
    pipeline_->setAlertView(presenter_.get());
    pipeline_->setViewerLink(&viewerLink_);
    pipeline_->setScreenWake(wake_.get());
    pipeline_->setSoundPlayer(sound_.get());
    pipeline_->setDirectory(directory_.get());
    ISDNManagerEx1.OnIncomingCall = [this](capi::TISDNManager &m, capi::TCustomISDNLine *&line,
                                           const capi::TController &c, capi::TRejectValue &action) {
        // pipeline_ is checked because FormClose frees it; the handler itself is also cleared
        // there, in endApplication and in the destructor.
        if (pipeline_)
            pipeline_->ISDNManagerEx1IncomingCall(m, line, c, action);
    };

    messages_.setHandler(WM_STARTSETUPAPP, [this](int, int) { launch(rzl2, QStringLiteral("kestrin")); });
    buildMenu();

    // The components are loaded: the manager loads the driver, registers
    // and listens. Without a driver the monitor runs on without calls.
    ISDNManagerEx1.Loaded();
}

TForm1::~TForm1()
{
    // The handler and the hook are removed first, so no call or application message reaches this
    // form while the presenter, pipeline and window are freed below.
    ISDNManagerEx1.OnIncomingCall = nullptr;
    if (appWindow_)
        appWindow_->setHook(nullptr);
    presenter_.reset();
    pipeline_.reset();
    aaw1.reset();
    // Unless the close handler locked it, the settings object writes back.
    ini_.reset();
}

void TForm1::buildMenu()
{
    PopupActionBarEx1 = std::make_unique<QMenu>();
    PopupActionBarEx1->setObjectName(QStringLiteral("PopupActionBarEx1"));
    auto add = [this](const char *name, const QString &caption, const QIcon &icon) {
        QAction *a = PopupActionBarEx1->addAction(icon, caption);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    Moni_OpenLog = add("Moni_OpenLog", QStringLiteral("Kalvio öffnen"), drawnIcon(QColor(0x2a, 0x6e, 0xbb), QStringLiteral("K")));
    Moni_Setup = add("Moni_Setup", QStringLiteral("Einstellungen"), drawnIcon(QColor(0x70, 0x70, 0x70), QStringLiteral("E")));
    PopupActionBarEx1->addSeparator();
    Moni_Stop = add("Moni_Stop", QStringLiteral("Anhalten"), QIcon());
    Moni_Stop->setCheckable(true);
    Moni_Stop->setChecked(true); // shows the pause until FormCreate clears it
    PopupActionBarEx1->addSeparator();
    Moni_close = add("Moni_close", QStringLiteral("Lurvik beenden"), drawnIcon(QColor(0xc0, 0x30, 0x30), QStringLiteral("×")));
    PopupActionBarEx1->addSeparator();
    Moni_About = add("Moni_About", QStringLiteral("Info"), drawnIcon(QColor(0x30, 0x90, 0x50), QStringLiteral("i")));

    connect(Moni_OpenLog, &QAction::triggered, this, [this] { launch(rzl1, QStringLiteral("kalvio")); });
    connect(Moni_Setup, &QAction::triggered, this, [this] { messages_.post(WM_STARTSETUPAPP, 0, 0); });
    // The check mark follows the pause, not the click.
    connect(Moni_Stop, &QAction::triggered, this, [this] { Moni_StopExecute(); });
    connect(Moni_close, &QAction::triggered, this, &TForm1::FormClose);
    connect(Moni_About, &QAction::triggered, this, &TForm1::ShowInfoBox);
}

QAction *TForm1::Action(const QString &name) const
{
    // Finds a menu action by its object name; null entries are skipped and an unknown name gives
    // nullptr.
    for (QAction *a : {Moni_OpenLog, Moni_Setup, Moni_Stop, Moni_close, Moni_About})
        if (a && a->objectName() == name)
            return a;
    return nullptr;
}

bool TForm1::FormCreate()
{
    if (appWindow_)
        appWindow_->setHook([this](const platform::WindowMessage &m) { return AppMessage(m); });

    // The icon is set up even without a notification area: it then simply
    // is not shown, and the monitor runs on.
    RzTrayIcon1 = std::make_unique<platform::TrayIcon>();
    RzTrayIcon1->setImages({drawnIcon(QColor(0x2e, 0x9a, 0x3c), QStringLiteral("L")),
                            drawnIcon(QColor(0x90, 0x90, 0x90), QString(), true)});
    RzTrayIcon1->setHint(QStringLiteral("Lurvik"));
    RzTrayIcon1->setPopupMenu(PopupActionBarEx1.get());
    connect(RzTrayIcon1.get(), &platform::TrayIcon::doubleClicked, this,
            [this] { launch(rzl1, QStringLiteral("kalvio")); });
    // The pipeline starts unpaused; the check mark and tray image 0, the green one, are set to
    // match it.
    pipeline_->setStopped(false);
    Moni_Stop->setChecked(false);
    setTrayImage(0);
    QString trayError;
    // A missing notification area is only reported on stderr; FormCreate goes on.
    if (!RzTrayIcon1->show(&trayError))
        std::fprintf(stderr, "lurvik: %s The tray icon appears when a notification area does.\n", qPrintable(trayError));

    ini_ = std::make_unique<TLurvikIni>(TLurvikIniUser::Monitor);
    ini_->InitIniValues(platform::DataPath(QStringLiteral("ISDNStore")), QStringLiteral("MoniOptions"),
                        QStringLiteral("lurvik.exe"), QStringLiteral("msns"));
    ini_->ReadFromIni();
    // ini_ owns the settings that the pipeline and presenter only point to, so both are freed
    // before ini_ in the destructor and in FormClose.
    pipeline_->setSettings(ini_.get());
    presenter_->setSettings(ini_.get());

    const QString folder = platform::IncludeTrailingPathDelimiter(platform::ProgramsFolder());
    rzl1.setStartFolder(folder);
    rzl2.setStartFolder(folder);

    // A false result tells the caller setup failed; a failing CreateFirstLog only shows a message
    // and still returns true.
    if (!SetManagerValuesFirst())
        return false;
    if (!presenter_->SetAlertWndDefaults())
        return false;
    CreateFirstLog();
    return true;
}

// directory_ is created in the constructor, so this can be called at any time after it.
void TForm1::setDataModule(TDM2 *dm) { directory_->dm = dm; }

bool TForm1::SetManagerValuesFirst()
{
    if (!ini_) {
        platform::ShowError(QStringLiteral("# Lurvik - SetManagerValuesFirst\r\n"
                                           "Objekt mit den Einstellungen ist nicht initialisiert!\r\n"
                                           "Programm wird beendet."));
        return false;
    }
    try {
        // Cleared first so that rereading the settings replaces the MSNs rather than adding to
        // them.
        ISDNManagerEx1.CallResponse.MSNs.clear();
        for (const TMSNRecord &msn : ini_->MSNS)
            ISDNManagerEx1.CallResponse.MSNs.append(msn.MSN);
    } catch (const std::exception &) {
        platform::ShowError(QStringLiteral("# Lurvik - SetManagerValuesFirst\r\n"
                                           "Fehler im Einstellungs-Objekt!\r\n"
                                           "Programm wird beendet."));
        return false;
    }
    return true;
}

void TForm1::CreateFirstLog()
{
    if (!ini_)
        return;
    try {
        // Only today's log file is made, and an existing one is left alone. A false result from
        // CreateLogFile and an exception both fall through to the error message.
        const QString path = LogFileNameOfDay(ini_->LOGPATH, platform::NowDays());
        if (QFileInfo::exists(path))
            return;
        if (CreateLogFile(path, ini_->LOGCOUNT))
            return;
    } catch (const std::exception &) {
    }
    platform::ShowError(QStringLiteral("# Lurvik - CreateFirstLog\r\n"
                                       "Protokolldatei konnte nicht erstellt oder geöffnet werden.\r\n"
                                       "Es wird kein Protokoll erstellt."));
}

void TForm1::setTrayImage(int index)
{
    // The index is kept even while there is no tray icon.
    trayImage_ = index;
    if (RzTrayIcon1)
        RzTrayIcon1->setImageIndex(index);
}

void TForm1::Moni_StopExecute()
{
    if (!pipeline_)
        return;
    // The pipeline's state decides the toggle; the check mark and tray image (1 is the pause icon)
    // follow it.
    const bool stop = !pipeline_->Stopped();
    pipeline_->setStopped(stop);
    Moni_Stop->setChecked(stop);
    setTrayImage(stop ? 1 : 0);
}

void TForm1::launch(platform::ProgramLauncher &launcher, const QString &program)
{
    // Only a Failed result shows an error; any other result is silent.
    if (launcher.launch(program) == platform::ProgramLauncher::Result::Failed)
        platform::ShowError(launcher.errorText());
}

void TForm1::ShowInfoBox()
{
    InfoBox box;
    box.exec();
}

void TForm1::settingsChanged()
{
    // Nothing is done after closing, when the settings object and pipeline may already be freed.
    if (closed_)
        return;
    if (ini_) {
        // The settings and the MSN list are reread, then pushed to the manager and alert window;
        // if either step fails the application exits with status 1.
        ini_->ReadFromIni();
        ini_->ReadMSNSFromFile();
    }
    if (!SetManagerValuesFirst() || !presenter_->SetAlertWndDefaults())
        endApplication();
}

void TForm1::endApplication()
{
    // Ends without the close handler: the settings object is freed unlocked.
    closed_ = true;
    // New calls stop here; the pipeline and settings are freed later by the destructor.
    ISDNManagerEx1.OnIncomingCall = nullptr;
    QCoreApplication::exit(1);
}

bool TForm1::AppMessage(const platform::WindowMessage &m)
{
    switch (m.msg) {
    case WM_SETTINGSCHANGED:
        settingsChanged();
        break;
    case WM_CLOSEMONITOR:
        FormClose();
        break;
    case WM_STOPMONITOR:
        Moni_StopExecute();
        break;
    default:
        // Any other message returns false, so the hook does not claim it.
        return false;
    }
    // Only handled messages are reported, and only with timing output turned on.
    if (reportTiming_)
        std::fprintf(stderr, "lurvik: message %d handled\n", m.msg);
    return true;
}

void TForm1::FormClose()
{
    // closed_ makes a second close request, from the menu or a close message, do nothing.
    if (closed_)
        return;
    closed_ = true;
    ISDNManagerEx1.OnIncomingCall = nullptr;
    if (RzTrayIcon1)
        RzTrayIcon1->hide();
    aaw1->hide();
    // The presenter goes first because it uses the pipeline; the pipeline goes before the settings
    // it points to.
    presenter_.reset();
    pipeline_.reset(); // frees the lines and the caller records
    if (ini_) {
        // Locked so that freeing the settings object does not write the settings back.
        ini_->WriteLocked = true;
        ini_.reset();
    }
    QCoreApplication::quit();
}

} // namespace monitor
