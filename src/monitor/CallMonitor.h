#pragma once
// The monitor's main form CallMonitor: never shown, it owns the CAPI manager, the
// call pipeline, the alert window, the tray icon with its menu and the
// launchers of the other programs.
//
// How the pieces talk: the manager raises OnIncomingCall into the pipeline
// (CallPipeline.h), which reports to the alert presenter and the viewer; the
// tray menu and the application window's hook (1735 end, 1736 settings
// changed, 1740 pause) drive the form. The form owns the settings object and
// hands it to the pipeline and the presenter.
#include "capi/IsdnManager.h"
#include "monitor/AlertPresenter.h"
#include "monitor/BlockRuleWatch.h"
#include "monitor/CallPipeline.h"
#include "monitor/LineState.h"
#include "platform/AppWindow.h"
#include "platform/FormMessages.h"
#include "platform/Launcher.h"
#include <QObject>
#include <memory>

class QAction;
class QMenu;
class QTimer;
class AlertWindow;
class ContactDatabase;
class DeskJournal;
class Settings;
namespace platform {
class TrayIcon;
class QtSoundPlayer;
}

namespace monitor {

// CallMonitor: the monitor's main form, named as the settings host and the viewer know it.
class CallMonitor : public QObject {
    Q_OBJECT
public:
    // Creating the form loads the CAPI manager, which registers and listens.
    explicit CallMonitor(platform::ApplicationWindow *appWindow, QObject *parent = nullptr);
    ~CallMonitor() override;

    // Reads the settings, hands the MSN list to the manager, applies the
    // alert-window settings and creates the day's log. False when the
    // monitor has to end (the close handler is then not run).
    bool startMonitoring();
    // The data module that names callers; created after the form.
    void setContactDatabase(ContactDatabase *contacts);

    bool applyMsnsToManager();
    void createTodaysLog();
    // "Anhalten": toggles the pause.
    void togglePause();
    // Closes the form: frees the calls, locks and frees the settings, ends
    // the application.
    void closeMonitor();
    // The application hook; true for the messages it handled. With
    // VELMORA_LURVIK_TIMING set, each handled message writes
    // "lurvik: message <number> handled" to stderr (for the scripts and tests).
    bool handleAppMessage(const platform::WindowMessage &m);

    bool Stopped() const { return pipeline_ && pipeline_->Stopped(); }
    bool isClosed() const { return closed_; }
    int trayImageIndex() const { return trayImage_; }
    const LineState &lineState() const { return lineState_; }
    QMenu *trayMenu() const { return trayMenu_.get(); }
    QAction *trayAction(const QString &name) const;
    AlertWindow *alertWindow() const { return alertWindow_.get(); }
    CallPipeline *callPipeline() const { return pipeline_.get(); }
    platform::TrayIcon *TrayIcon() const { return trayIcon_.get(); }
    capi::FilteringIsdnManager &Manager() { return isdnManager_; }
    // The settings read by startMonitoring; null before it and after the close.
    Settings *settings() const { return settings_.get(); }

    void showInfoBox();

private:
    class DirectoryAdapter;
    class ScreenSaverWake;

    void buildMenu();
    void setTrayImage(int index);
    void showTrayState();
    void refreshLineState();
    void launch(platform::ProgramLauncher &launcher, const QString &program);
    void settingsChanged();
    void endApplication();

    platform::ApplicationWindow *appWindow_;
    capi::FilteringIsdnManager isdnManager_; // the CAPI manager
    std::unique_ptr<AlertWindow> alertWindow_; // the alert window
    std::unique_ptr<CallPipeline> pipeline_;
    std::unique_ptr<AlertPresenter> presenter_;
    std::unique_ptr<class DesktopNotifier> notifier_;
    std::unique_ptr<class AlertRouter> alertRouter_;
    std::unique_ptr<DirectoryAdapter> directory_;
    BlockRuleWatch blockRules_;
    // The office's call journal, with contacts on a server.
    std::unique_ptr<::DeskJournal> journal_;
    void reloadBlockRules();
    std::unique_ptr<ScreenSaverWake> wake_;
    std::unique_ptr<platform::QtSoundPlayer> sound_;
    ViewerWindowLink viewerLink_;
    std::unique_ptr<QMenu> trayMenu_; // the tray menu
    std::unique_ptr<platform::TrayIcon> trayIcon_; // the tray icon
    // The tray menu's items.
    QAction *openViewerAction_ = nullptr;
    QAction *startSettingsHostAction_ = nullptr;
    QAction *pauseAction_ = nullptr;
    QAction *quitAction_ = nullptr;
    QAction *aboutAction_ = nullptr;
    platform::ProgramLauncher viewerLauncher_; // starts the viewer kalvio
    platform::ProgramLauncher settingsHostLauncher_; // starts the settings host kestrin
    platform::FormMessages messages_;
    std::unique_ptr<Settings> settings_;
    int trayImage_ = -1;
    // The line's state in the tray, read every second.
    std::unique_ptr<QTimer> lineTimer_;
    LineState lineState_;
    LineStateWatch lineWatch_;
    std::unique_ptr<SipStatusReader> sipStatus_;
    bool reportTiming_ = false;
    bool closed_ = false;
};

} // namespace monitor
