#pragma once
// ViewerWindow: kalvio's main window. The navigation bar on the left chooses a
// day from the list or the calendar, or the contacts; the right side shows
// one frame at a time. The application hook re-reads the shown day when the
// monitor reports a call (1729, 1733) and the settings when a page saved
// them (1736).
#include "platform/AppWindow.h"
#include "platform/FormMessages.h"
#include "platform/Launcher.h"
#include "viewer/log/CallSearch.h"
#include "viewer/log/LogDays.h"
#include "viewer/log/SearchResultsModel.h"
#include "viewer/ViewerState.h"

#include <QDate>
#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSplitter;
class QStackedWidget;
class QTableView;
class QTableWidget;
class QTextEdit;
class QTimer;
class Settings;
class ContactDatabase;
class JournalSource;
namespace widgets {
class EventCalendar;
class NavigationBar;
class VersionStatusBar;
}

namespace viewer {

class LogDayView;
class ContactListView;
class ContactCardView;
class ContactStore;
class ContactEditWindows;
class ContactCallFinder;
class StatisticsView;
class BlockListView;

class ViewerWindow : public QMainWindow {
    Q_OBJECT
public:
    enum Panel { ListPanel = 0, CalendarPanel = 1, ContactsPanel = 2, StatisticsPanel = 3 };

    // appWindow may be null (no messages from other programs).
    explicit ViewerWindow(platform::ApplicationWindow *appWindow, QWidget *parent = nullptr);
    ~ViewerWindow() override;

    // The application hook; true for the messages it handled.
    bool appMessage(const platform::WindowMessage &m);

    bool getLogs();
    void selectNewestDay();
    void onDayListClicked();
    void onCalendarDaySelected(const QDate &date);
    void onNavigationPanelChanged(int index);
    void deleteShownLog();
    void reloadLogDays();
    void updateStatusPanel(int count, int kind);
    void reloadSettings();
    // Evaluates the enabling rules now (the window also does so when idle).
    void updateActions();

    // Opens the day of a search hit with its call selected.
    void openSearchHit(const SearchHit &hit);
    // "Alle Plätze" is chosen: search and statistics go over the journal.
    bool showsOffice() const;
    void showOfficeDay(const QDate &day);

    QAction *action(const QString &name) const;
    widgets::NavigationBar *navigationBar() const { return navigationBar_; }
    QTableWidget *dayList() const { return dayList_; }
    widgets::EventCalendar *calendar() const { return calendar_; }
    LogDayView *logFrame() const { return logFrame_; }
    QWidget *contactFrame() const { return contactFrame_; }
    ContactListView *contactList() const;
    // "Kontakt > vCard importieren/exportieren" once the file is chosen.
    bool importVCards(const QString &path);
    bool exportVCards(const QString &path);
    ContactCardView *contactCards() const;
    ContactEditWindows *contactWindows() const { return contactWindows_; }
    StatisticsView *statisticsFrame() const { return statisticsFrame_; }
    ContactDatabase *dataModule() const { return contactDatabase_.get(); }
    widgets::VersionStatusBar *statusPanel() const { return statusBar_; }
    QTextEdit *hintBox() const { return hintBox_; }
    QLineEdit *searchField() const { return searchField_; }
    QTableView *searchResults() const { return searchView_; }
    QLabel *searchState() const { return searchState_; }
    CallSearch &search() { return search_; }
    QRadioButton *viewChoice(bool cards) const { return cards ? cardsChoice_ : listChoice_; }
    QCheckBox *groupingBox(int index) const { return groupBoxes_[index]; }
    QString groupColumn() const;
    const QString &currentLogFile() const { return currentLogFile_; }
    bool logBusy() const { return logBusy_ > 0; }
    Settings *settings() const { return settings_.get(); }
    platform::FormMessages &messages() { return messages_; }
    // Where "is the monitor running" comes from (default: its window exists).
    void setMonitorProbe(std::function<bool()> probe) { monitorProbe_ = std::move(probe); }
    WindowState ruleState() const;
    // Starts the programs; tests replace it.
    void setLauncher(std::function<void(const QString &program)> launch) { launch_ = std::move(launch); }

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    void buildActions();
    void buildMenus();
    void assignShortcuts();
    // Ctrl+F: the search field of the day list, its text selected.
    void focusSearch();
    // F5: the days and the shown day, or the contacts, read again.
    void refreshView();
    // The day list's row of the shown day becomes current, without reading it.
    void markShownDayRow();
    QWidget *buildListPanel();
    QWidget *buildDayList(QWidget *parent);
    QWidget *buildSearchResults(QWidget *parent);
    void connectSearch();
    QWidget *buildCalendarPanel();
    QWidget *buildContactsPanel();
    void createLogFrame();
    // The "Statistik" panel (ViewerWindowStatistics.cpp).
    void showStatistics();
    void refreshStatistics();
    void freeFrames();
    void showContactView(bool cards);
    // The contact index for the preview and the number windows, built on
    // its worker the first time it is asked for.
    ContactCallFinder *callFinder();
    // The block list (ViewerWindowBlockList.cpp).
    void ShowBlockListView();
    void blockNumberOfCall(const QString &callerCell);
    void openContactOfCall(const QString &callerCell);
    void blockRulesChanged();
    void groupingClicked(int index);
    // Reads the day into the log frame; false when it is not read.
    bool showDay(const QDate &date, const QString &caption);
    void selectDayRow(int row);
    void loadHintBox();
    void restoreWindowState();
    void saveWindowState();
    void searchTextChanged();
    void startSearch();
    void showSearchHitAt(const QModelIndex &index);
    void showInfo();
    void runProgram(const QString &program);

    platform::ApplicationWindow *appWindow_;
    platform::FormMessages messages_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<ContactDatabase> contactDatabase_;
    std::unique_ptr<ContactStore> store_;
    ContactEditWindows *contactWindows_ = nullptr;
    ContactCallFinder *callFinder_ = nullptr; // the contacts' last calls
    platform::ProgramLauncher programLauncher_;
    std::function<void(const QString &)> launch_;
    std::function<bool()> monitorProbe_;

    widgets::NavigationBar *navigationBar_ = nullptr;
    QStackedWidget *contentStack_ = nullptr; // content panel
    QTableWidget *dayList_ = nullptr;  // day list
    widgets::EventCalendar *calendar_ = nullptr;
    QTextEdit *hintBox_ = nullptr;
    widgets::VersionStatusBar *statusBar_ = nullptr;
    QRadioButton *listChoice_ = nullptr;
    QRadioButton *cardsChoice_ = nullptr;
    QRadioButton *blockListChoice_ = nullptr;
    QCheckBox *groupBoxes_[4] = {};

    QLineEdit *searchField_ = nullptr;
    QStackedWidget *listStack_ = nullptr;
    QTableView *searchView_ = nullptr;
    QLabel *searchState_ = nullptr;
    SearchResultsModel searchModel_;
    CallSearch search_;
    QTimer *searchDelay_ = nullptr;
    int searchCount_ = 0;

    LogDayView *logFrame_ = nullptr;

    // The office's call journal, with contacts on a server.

    JournalSource *journalSource_ = nullptr;
    bool officeChosen_ = false; // "Alle Plätze"
    QWidget *contactFrame_ = nullptr;
    StatisticsView *statisticsFrame_ = nullptr;
    bool contactCards_ = false;
    BlockListView *blockListFrame_ = nullptr;

    QString currentLogFile_;
    int logBusy_ = 0;
    bool groupingBusy_ = false;
    bool fillingList_ = false;
    int pressedRow_ = -1;
    bool closing_ = false;
    QTimer *idle_ = nullptr;
    QHash<QString, QAction *> actions_;
};

} // namespace viewer
