#pragma once
// SettingsWindow: the settings host's only window.
//
// How the pieces talk: loadCatalogue() reads the module catalogue, which calls
// back addModuleGroup/addPageEntry to fill the group bar and the
// "&Einstellungen" menu with the same entries. Choosing an entry asks the
// PluginHost to switch to that entry's plug-in library, which draws its page
// into the page panel pagePanel_. The page reports its changes through onPageChanged,
// which drives "Übernehmen"; OK and Übernehmen let the page save. The host
// itself never reads or writes a setting.
#include "settingshost/ModuleCatalogue.h"
#include "settingshost/PluginHost.h"

#include <QMainWindow>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class GroupBar;
class GroupBarItem;
class CutLabel;

class SettingsWindow : public QMainWindow, public CatalogueSink {
    Q_OBJECT
public:
    explicit SettingsWindow(QWidget *parent = nullptr);
    ~SettingsWindow() override;

    // Builds the catalogue and shows the first page. False only when the
    // first page could not be chosen at all (the program then ends).
    bool loadCatalogue();

    bool addModuleGroup(int module, const QString &caption) override;
    bool addPageEntry(int module, vmAppData *entry) override;

    // The change notification handed to every page.
    static void onPageChanged(void *context, void *page, bool modified, bool applyEnabled);

    GroupBar *groupBar() const { return groupBar_; }
    QMenu *settingsMenu() const { return settingsMenu_; }
    QWidget *pagePanel() const { return pagePanel_; }
    CutLabel *titleLabel() const { return titleLabel_; }
    QAction *okAction = nullptr;    // OK: save and close
    QAction *applyAction = nullptr; // Übernehmen: save
    QAction *closeAction = nullptr; // Schließen
    QAction *aboutAction = nullptr; // Info...
    QAction *nextPageAction = nullptr;     // Ctrl+Bild ab, Alt+Ab: the next page entry
    QAction *previousPageAction = nullptr; // Ctrl+Bild auf, Alt+Auf
    QPushButton *okButton = nullptr, *applyButton = nullptr, *closeButton = nullptr; // OK, Übernehmen, Schließen
    const PluginHost &pluginHost() const { return *host_; }

    void saveAndClose();
    void applyChanges();
    void showAbout();
    // unloadPage: unload the page, asking when it has unsaved changes. Runs
    // once, when the window closes or at the latest when it is destroyed.
    void unloadPage();

protected:
    void closeEvent(QCloseEvent *e) override;
    // Enter is OK (a focused button is clicked instead), Escape is Schließen.
    void keyPressEvent(QKeyEvent *e) override;

private:
    void buildUi();
    bool showFirstPage();
    void onGroupBarItemClicked(GroupBarItem *item);
    void onMenuEntryTriggered(QAction *action);
    bool showEntry(vmAppData *entry);
    void disableAll();
    // Shows the page entry step places on from the shown one (wrapping
    // around), passing over disabled entries.
    void stepPage(int step);

    GroupBar *groupBar_ = nullptr;
    QMenu *settingsMenu_ = nullptr; // "&Einstellungen"
    CutLabel *titleLabel_ = nullptr;
    QWidget *pagePanel_ = nullptr;
    std::vector<std::unique_ptr<vmAppData>> entries_; // vmAppData records, shared by item and menu action
    std::unique_ptr<PluginHost> host_;
    vmAppData *shownEntry_ = nullptr;
    bool destroyed_ = false;
};
