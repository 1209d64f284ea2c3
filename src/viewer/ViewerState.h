#pragma once
// The main window's rules as plain functions of its state: which actions are
// enabled, and what the status pane says.
#include <QString>

namespace viewer {

struct WindowState {
    bool logFrame = false;      // a log frame is shown
    bool noLog = false;         // its day list was empty
    bool contactFrame = false;  // the contact list or the address cards are shown
    bool databaseOpen = false;  // their connection is open
    bool contactSelected = false;
    bool monitorRunning = false; // the monitor's application window exists
};

struct ActionEnabling {
    bool exportLog = false, print = false, deleteLog = false;
    bool contNew = false, contEdit = false, contDel = false;
    bool closeApp = false, moniStart = false, moniStop = false;
    // Beenden, Einstellungen and Info are always enabled.
};

ActionEnabling EnablingFor(const WindowState &state);

// The status pane for message 1831: LParam 0 log entries, 1 contacts,
// anything else empties it; a negative count shows 0.
QString StatusPaneText(int count, int kind);

} // namespace viewer
