#pragma once
// The monitor's main form TForm1: never shown, it owns the CAPI manager, the
// call pipeline, the alert window, the tray icon with its menu and the
// launchers of the other programs.
//
// How the pieces talk: the manager raises OnIncomingCall into the pipeline
// (CallPipeline.h), which reports to the alert presenter and the viewer; the
// tray menu and the application window's hook (1735 end, 1736 settings
// changed, 1740 pause) drive the form. The form owns the settings object and
// hands it to the pipeline and the presenter.
#include "capi/ISDNManager.h"
#include "monitor/AlertPresenter.h"
#include "monitor/CallPipeline.h"
#include "platform/AppWindow.h"
#include "platform/FormMessages.h"
#include "platform/Launcher.h"
#include <QObject>
#include <memory>

class QAction;
class QMenu;
class TAdvAlertWindow;
class TDM2;
class TLurvikIni;
namespace platform {
class TrayIcon;
class QtSoundPlayer;
}

namespace monitor {

// TForm1: the monitor's main form, named as the settings host and the viewer know it.
class TForm1 : public QObject {
    Q_OBJECT
public:
    // Creating the form loads the CAPI manager, which registers and listens.
    explicit TForm1(platform::ApplicationWindow *appWindow, QObject *parent = nullptr);
    ~TForm1() override;

    // Reads the settings, hands the MSN list to the manager, applies the
    // alert-window settings and creates the day's log. False when the
    // monitor has to end (the close handler is then not run).
    bool FormCreate();
    // The data module that names callers; created after the form.
    void setDataModule(TDM2 *dm);

    bool SetManagerValuesFirst();
    void CreateFirstLog();
    // "Anhalten": toggles the pause.
    void Moni_StopExecute();
    // Closes the form: frees the calls, locks and frees the settings, ends
    // the application.
    void FormClose();
    // The application hook; true for the messages it handled. With
    // VELMORA_LURVIK_TIMING set, each handled message writes
    // "lurvik: message <number> handled" to stderr (for the scripts and tests).
    bool AppMessage(const platform::WindowMessage &m);

    bool Stopped() const { return pipeline_ && pipeline_->Stopped(); }
    bool Closed() const { return closed_; }
    int TrayImageIndex() const { return trayImage_; }
    QMenu *PopupMenu() const { return PopupActionBarEx1.get(); }
    QAction *Action(const QString &name) const;
    TAdvAlertWindow *AlertWindow() const { return aaw1.get(); }
    CallPipeline *Pipeline() const { return pipeline_.get(); }
    platform::TrayIcon *TrayIcon() const { return RzTrayIcon1.get(); }
    capi::TISDNManagerEx &Manager() { return ISDNManagerEx1; }
    // The settings read by FormCreate; null before it and after the close.
    TLurvikIni *Settings() const { return ini_.get(); }

    void ShowInfoBox();

private:
    class DirectoryAdapter;
    class ScreenSaverWake;

    void buildMenu();
    void setTrayImage(int index);
    void launch(platform::ProgramLauncher &launcher, const QString &program);
    void settingsChanged();
    void endApplication();

    platform::ApplicationWindow *appWindow_;
    capi::TISDNManagerEx ISDNManagerEx1; // the CAPI manager
    std::unique_ptr<TAdvAlertWindow> aaw1; // the alert window
    std::unique_ptr<CallPipeline> pipeline_;
    std::unique_ptr<AlertPresenter> presenter_;
    std::unique_ptr<DirectoryAdapter> directory_;
    std::unique_ptr<ScreenSaverWake> wake_;
    std::unique_ptr<platform::QtSoundPlayer> sound_;
    ViewerWindowLink viewerLink_;
    std::unique_ptr<QMenu> PopupActionBarEx1; // the tray menu
    std::unique_ptr<platform::TrayIcon> RzTrayIcon1; // the tray icon
    // The tray menu's items.
    QAction *Moni_OpenLog = nullptr;
    QAction *Moni_Setup = nullptr;
    QAction *Moni_Stop = nullptr;
    QAction *Moni_close = nullptr;
    QAction *Moni_About = nullptr;
    platform::ProgramLauncher rzl1; // starts the viewer kalvio
    platform::ProgramLauncher rzl2; // starts the settings host kestrin
    platform::FormMessages messages_;
    std::unique_ptr<TLurvikIni> ini_;
    int trayImage_ = -1;
    bool reportTiming_ = false;
    bool closed_ = false;
};

} // namespace monitor
