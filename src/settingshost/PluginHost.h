#pragma once
// Loads, switches, saves and unloads the plug-in library that draws the
// current page into the page panel. At most one library is loaded. A library
// is never unloaded while a widget it created is alive: after FreeForm the
// host deletes whatever the page left in the panel, and only then unloads.
#include "ModuleCatalogue.h"
#include "PluginInterface.h"

#include <QString>
#include <functional>
#include <memory>

class QLibrary;
class QWidget;

// vmCurrentDllData: the library loaded now.
struct vmCurrentDllData {
    std::unique_ptr<QLibrary> Handle; // null when no library is loaded
    QString DllName;                  // empty when none is loaded, or while a load is incomplete
    LoadFormFunction LoadForm = nullptr;
    WriteIniFunction WriteIni = nullptr;
    FreeFormFunction FreeForm = nullptr;
};

class PluginHost {
public:
    // panel: where pages are drawn; proc/context: the change notification
    // handed to every page.
    PluginHost(QWidget *panel, PageChangedFunction proc, void *context);
    ~PluginHost();
    PluginHost(const PluginHost &) = delete;
    PluginHost &operator=(const PluginHost &) = delete;

    // Asked before a switch away from a page: true while it has unsaved changes.
    std::function<bool()> hasUnsavedChanges;
    // Called at the start of every unload (the page title goes blank).
    std::function<void()> pageUnloading;

    // Shows the entry's page, loading its library when another one is shown.
    // False (after an error box) when the page cannot be shown.
    bool switchTo(const vmAppData *entry);
    // Lets the page save (WriteIni) when a library is loaded and exports it.
    void save();
    bool saveAndUnload();
    bool unloadWithoutSaving();

    const vmCurrentDllData &current() const { return current_; }
    bool isLoaded() const { return current_.Handle != nullptr; }

private:
    bool loadDll(const vmAppData &entry);
    bool unload(bool withSave);
    void reset();

    QWidget *panel_;
    PageChangedFunction proc_;
    void *context_;
    vmCurrentDllData current_;
};
