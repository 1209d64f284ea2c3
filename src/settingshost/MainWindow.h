#pragma once
// TMain: the settings host's only window.
//
// How the pieces talk: FormCreate() reads the module catalogue, which calls
// back CreateGroupItem/CreateItem to fill the group bar and the
// "&Einstellungen" menu with the same entries. Choosing an entry asks the
// PluginHost to switch to that entry's plug-in library, which draws its page
// into the page panel P4. The page reports its changes through PageChanged,
// which drives "Übernehmen"; OK and Übernehmen let the page save. The host
// itself never reads or writes a setting.
#include "ModuleCatalogue.h"
#include "PluginHost.h"

#include <QMainWindow>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class GroupBar;
class GroupBarItem;
class TVMCutLabel;

class TMain : public QMainWindow, public CatalogueSink {
    Q_OBJECT
public:
    explicit TMain(QWidget *parent = nullptr);
    ~TMain() override;

    // Builds the catalogue and shows the first page. False only when the
    // first page could not be chosen at all (the program then ends).
    bool FormCreate();

    bool CreateGroupItem(int module, const QString &caption) override;
    bool CreateItem(int module, vmAppData *entry) override;

    // The change notification handed to every page.
    static void PageChanged(void *context, void *page, bool modified, bool applyEnabled);

    GroupBar *groupBar() const { return RzGB1; }
    QMenu *settingsMenu() const { return settingsMenu_; }
    QWidget *pagePanel() const { return P4; }
    TVMCutLabel *titleLabel() const { return CL1; }
    QAction *AM_OK = nullptr;    // OK: save and close
    QAction *AM_Ueber = nullptr; // Übernehmen: save
    QAction *AM_Close = nullptr; // Schließen
    QAction *AM_About = nullptr; // Info...
    QPushButton *RzButton3 = nullptr, *RzButton2 = nullptr, *RzButton1 = nullptr; // OK, Übernehmen, Schließen
    const PluginHost &pluginHost() const { return *host_; }

    void AM_OKExecute();
    void AM_UeberExecute();
    void AM_AboutExecute();
    // FormDestroy: unload the page, asking when it has unsaved changes. Runs
    // once, when the window closes or at the latest when it is destroyed.
    void FormDestroy();

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    void buildUi();
    bool firstStep();
    void OnGroupBarItem(GroupBarItem *item);
    void OnMenueItem(QAction *action);
    bool showEntry(vmAppData *entry);
    void disableAll();

    GroupBar *RzGB1 = nullptr;
    QMenu *settingsMenu_ = nullptr; // "&Einstellungen"
    TVMCutLabel *CL1 = nullptr;
    QWidget *P4 = nullptr;
    std::vector<std::unique_ptr<vmAppData>> entries_; // vmAppData records, shared by item and menu action
    std::unique_ptr<PluginHost> host_;
    bool destroyed_ = false;
};
