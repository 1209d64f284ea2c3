/*
 * Main window: a navigation bar with list, calendar, contacts and statistics panels beside a
 * stacked content area. The content frames are switched through freeFrames, which deletes whatever
 * log, contact or block-list frame exists before a new one is built. Messages from other programs
 * arrive through appMessage; the window's own messages run as handlers on messages_. The
 * constructor opens the database, builds the store, actions and layout, reads settings, fills the
 * day list, loads the hint box and restores geometry. A 250 ms timer then reapplies EnablingFor to
 * the actions. Closing waits while logBusy_ is set, then saves geometry to the registry.
 */
#include "viewer/ViewerWindow.h"

#include "platform/AppDir.h"
#include "platform/Exceptions.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/Version.h"
#include "platform/gui/KeyboardLocks.h"
#include "shared/ContactDatabase.h"
#include "shared/Settings.h"
#include "viewer/contacts/ContactCallIndex.h"
#include "viewer/contacts/ContactCardView.h"
#include "viewer/contacts/ContactEditWindows.h"
#include "viewer/contacts/ContactListView.h"
#include "viewer/contacts/ContactStore.h"
#include "viewer/contacts/VCardTransfer.h"
#include "viewer/export/LogExport.h"
#include "viewer/blocklist/BlockListView.h"
#include "viewer/log/LogDayView.h"
#include "journal/JournalSource.h"
#include "viewer/log/JournalDayChoice.h"
#include "shared/ContactStoreChoice.h"
#include "shared/RichTextFile.h"
#include "viewer/log/ViewerImages.h"
#include "viewer/ViewerMessages.h"
#include "viewer/statistics/StatisticsCache.h"
#include "viewer/statistics/StatisticsView.h"
#include "widgets/EventCalendar.h"
#include "widgets/NavigationBar.h"
#include "platform/gui/WindowFront.h"
#include "widgets/StatusBar.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QEventLoop>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <atomic>
#include <thread>

namespace viewer {

namespace {

// Registry key under the current user where saveWindowState and restoreWindowState keep the
// geometry.
const QString kStateKey = QStringLiteral("Software\\Velmora\\Kalvio\\LogState");

// Builds the header line with the operation name, a CRLF, then the exception description.
QString errorText(const char *operation, const std::exception &e)
{
    return QStringLiteral("# Kalvio - ") + QLatin1String(operation) + QStringLiteral("\r\n")
        + platform::describeException(e);
}

// Sets a busy flag for one scope; nested scopes count.
struct BusyScope {
    // logBusy_ stays nonzero while any scope lives, including during exceptions, and closeEvent
    // defers closing while it is set.
    explicit BusyScope(int &counter) : c_(counter) { ++c_; }
    ~BusyScope() { --c_; }
    int &c_;
};

} // namespace

ViewerWindow::ViewerWindow(platform::ApplicationWindow *appWindow, QWidget *parent)
    : QMainWindow(parent), appWindow_(appWindow), search_(this)
{
    setObjectName(QStringLiteral("Logform"));
    setWindowTitle(QStringLiteral("Kalvio"));
    setMinimumSize(700, 500);
    resize(790, 580);
    // The window is centred on the primary screen first; restoreWindowState may move it later.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    launch_ = [this](const QString &program) { runProgram(program); };
    // The monitor is detected by finding a window with this class name and the monitor's title;
    // ruleState calls this on each update.
    monitorProbe_ = [] { return platform::FindWindow(QStringLiteral("TApplication"), kMonitorTitle); };

    // The call finder is refreshed after the reload so the preview's index holds the new call
    // before the next selection.
    messages_.setHandler(viewer::kMsgReloadLogDays, [this](int, int) {
        reloadLogDays();
        refreshStatistics();
        // The preview's index reads the new call before the next selection.
        if (callFinder_)
            callFinder_->refresh();
    });
    messages_.setHandler(viewer::kMsgStatusPanel, [this](int w, int l) { updateStatusPanel(w, l); });
    // An empty handler, so this message is consumed without effect.
    messages_.setHandler(kMsgExportOpening, [](int, int) {});

    // The data module connects at start; a failure is shown with the engine's
    // message and the viewer runs on with the connection closed.
    contactDatabase_ = std::make_unique<ContactDatabase>(ContactDatabaseRole::Viewer);
    // A failed open is reported, and the store below is still built on the closed connection.
    try {
        contactDatabase_->openDatabase();
    } catch (const std::exception &e) {
        platform::ShowError(platform::describeException(e));
    }
    store_ = std::make_unique<ContactStore>(&contactDatabase_->databaseConnection);
    // The hook pushes the wait cursor on true and pops it on false, so the store must report the
    // two in pairs.
    store_->setBusyHook([](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
    // The edit windows get this window as parent, but the destructor deletes them explicitly so
    // they go before the database members.
    contactWindows_ = new ContactEditWindows(store_.get(), &messages_, this);

    buildActions();
    buildMenus();
    assignShortcuts();

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    navigationBar_ = new widgets::NavigationBar(splitter);
    navigationBar_->setObjectName(QStringLiteral("AdvNavBar1"));
    navigationBar_->addPanel(QStringLiteral("Protokoll per Liste"), buildListPanel());
    navigationBar_->addPanel(QStringLiteral("Protokoll per Kalender"), buildCalendarPanel());
    navigationBar_->addPanel(QStringLiteral("Kontakte"), buildContactsPanel());
    navigationBar_->addPanel(QStringLiteral("Statistik"), createStatisticsHint());
    contentStack_ = new QStackedWidget(splitter);
    contentStack_->setObjectName(QStringLiteral("P1"));
    splitter->addWidget(navigationBar_);
    splitter->addWidget(contentStack_);
    splitter->setStretchFactor(1, 1);
    // 215 + 575 = 790, the initial window width.
    splitter->setSizes({215, 575});
    splitter->setChildrenCollapsible(false);
    setCentralWidget(splitter);

    statusBar_ = new widgets::VersionStatusBar(platform::FileVersion(), this);
    // An empty optional tells the status bar that the lock states could not be read.
    statusBar_->setLockReader([]() -> std::optional<widgets::VersionStatusBar::Locks> {
        if (const auto locks = platform::ReadKeyboardLocks())
            return widgets::VersionStatusBar::Locks{locks->numLock, locks->capsLock};
        return std::nullopt;
    });
    setStatusBar(statusBar_);

    // Creating the window, in the order the start needs.
    if (appWindow_)
        appWindow_->setHook([this](const platform::WindowMessage &m) { return appMessage(m); });
    groupingBusy_ = false;

    // Settings are read before getLogs, which refuses to run without settings_.
    settings_ = std::make_unique<Settings>(SettingsRole::Viewer);
    settings_->setFiles(platform::DataPath(QStringLiteral("ISDNStore")), QString::fromLatin1(kSettingsSection),
                             QStringLiteral("lurvik.exe"), QStringLiteral("msns"));
    settings_->readSettings();

    programLauncher_.setStartFolder(platform::IncludeTrailingPathDelimiter(platform::ProgramsFolder()));
    currentLogFile_.clear();
    calendar_->setDate(QDate::currentDate());

    // The signal is connected before the first setActivePanel so that the switch to the contacts
    // panel reaches onNavigationPanelChanged.
    connect(navigationBar_, &widgets::NavigationBar::activePanelChanged, this, &ViewerWindow::onNavigationPanelChanged);
    navigationBar_->setActivePanel(ContactsPanel);

    // Without any log days the whole navigation bar is disabled.
    if (!getLogs())
        navigationBar_->setEnabled(false);
    logBusy_ = 0;
    // Column 1 holds the dates; getLogs shows it while filling and hides it again afterwards.
    dayList_->setColumnHidden(1, true);
    loadHintBox();
    restoreWindowState();

    // The enabling rules run whenever the event queue has drained; the
    // monitor's window is looked for at most a few times a second.
    idle_ = new QTimer(this);
    idle_->setInterval(250);
    connect(idle_, &QTimer::timeout, this, &ViewerWindow::updateActions);
    idle_->start();
    updateActions();
}

ViewerWindow::~ViewerWindow()
{
    // The search is cancelled first, and the frames are freed before contactWindows_, since the
    // frames use the edit windows.
    search_.cancel();
    // Frames and edit windows go before the data module and the store they use.
    freeFrames();
    delete contactWindows_;
    contactWindows_ = nullptr;
    if (appWindow_)
        appWindow_->setHook({});
}

QAction *ViewerWindow::action(const QString &name) const { return actions_.value(name); }

// Boxes 1 to 3 are checked in order; box 0 or none checked gives an empty column, which means no
// grouping.
QString ViewerWindow::groupColumn() const
{
    if (groupBoxes_[1]->isChecked())
        return QStringLiteral("katbez");
    if (groupBoxes_[2]->isChecked())
        return QStringLiteral("plz");
    if (groupBoxes_[3]->isChecked())
        return QStringLiteral("ort");
    return QString();
}

// The guard stops re-entry while the boxes are being set. For index 2, only box 2 stays checked
// and the list is grouped by "plz".
void ViewerWindow::groupingClicked(int index)
{
    if (groupingBusy_)
        return;
    groupingBusy_ = true;
    for (int i = 0; i < 4; ++i)
        groupBoxes_[i]->setChecked(i == index);
    if (ContactListView *list = contactList()) {
        if (index == 0)
            list->noGroup();
        else
            list->toGroup(groupColumn(), false);
    }
    groupingBusy_ = false;
}

// Returns true for handled messages. A new record is sent and handled at once, a changed record is
// posted and handled later, and saved settings reload both settings and block rules.
bool ViewerWindow::appMessage(const platform::WindowMessage &m)
{
    switch (m.msg) {
    case kMsgNewLogRecord:
        messages_.send(viewer::kMsgReloadLogDays, 0, 0);
        return true;
    case kMsgLogRecordChanged:
        messages_.post(viewer::kMsgReloadLogDays, 0, 0);
        return true;
    case viewer::kMsgSettingsSaved:
        reloadSettings();
        blockRulesChanged();
        return true;
    case platform::kMsgBringToFront:
        platform::BringToFront(this, m.data);
        return true;
    default:
        return false;
    }
}

// Returns false without settings, when ListLogDays yields no list, or on an exception. Each day's
// date goes into the UserRole of column 1, where markShownDayRow and openSearchHit look it up.
bool ViewerWindow::getLogs()
{
    if (!settings_) {
        platform::ShowError(
            QStringLiteral("# Kalvio - GetLogs\r\nObjekt mit den Einstellungen ist nicht initialisiert!"));
        return false;
    }
    try {
        const auto days = ListLogDays(settings_.get());
        if (!days)
            return false;
        fillingList_ = true;
        dayList_->setUpdatesEnabled(false);
        calendar_->setUpdatesEnabled(false);
        dayList_->setColumnHidden(1, false);
        dayList_->clearContents();
        // At least one row is kept, so with no days row 0 exists but stays empty, which is what
        // onNavigationPanelChanged tests for.
        dayList_->setRowCount(std::max<int>(1, int(days->size())));
        calendar_->clearMarkers();
        int row = 0;
        for (const LogDay &day : *days) {
            calendar_->addMarker(day.date, day.text);
            auto *text = new QTableWidgetItem(day.text);
            auto *date = new QTableWidgetItem(day.date.toString(QStringLiteral("dd.MM.yyyy")));
            date->setData(Qt::UserRole, day.date);
            dayList_->setItem(row, 0, text);
            dayList_->setItem(row, 1, date);
            ++row;
        }
        dayList_->setColumnHidden(1, true);
        dayList_->setUpdatesEnabled(true);
        calendar_->setUpdatesEnabled(true);
        fillingList_ = false;
        return true;
    } catch (const std::exception &e) {
        fillingList_ = false;
        dayList_->setUpdatesEnabled(true);
        calendar_->setUpdatesEnabled(true);
        platform::ShowError(errorText("GetLogs", e));
        return false;
    }
}

// A new log frame becomes the current page. The journal source is created once, only for a server
// connection, and shared with later frames.
void ViewerWindow::createLogFrame()
{
    logFrame_ = new LogDayView(&messages_, contentStack_);
    logFrame_->setObjectName(QStringLiteral("logframe"));
    contentStack_->addWidget(logFrame_);
    contentStack_->setCurrentWidget(logFrame_);
    connect(logFrame_, &LogDayView::blockNumberRequested, this, &ViewerWindow::blockNumberOfCall);
    const QString connectPath = ConfiguredStoreConnection();
    if (!journalSource_ && IsServerConnection(connectPath))
        journalSource_ = new JournalSource(connectPath, this);
    logFrame_->setJournal(journalSource_);
    connect(logFrame_, &LogDayView::contactRequested, this, &ViewerWindow::openContactOfCall);
    if (JournalDayChoice *choice = logFrame_->journalChoice()) {
        // The choice outlives the day view (the statistics panel replaces it).
        if (officeChosen_)
            choice->showAllDesks();
        connect(choice->combo(), &QComboBox::currentIndexChanged, this,
                [this, choice] { officeChosen_ = choice->showsAllDesks(); });
    }
    logFrame_->clearLog();
}

// The status text is cleared along with the frames. The contact views are disconnected and
// detached from the edit windows before deletion, so nothing keeps pointers to them.
void ViewerWindow::freeFrames()
{
    statusBar_->setStatusText(QString());
    if (logFrame_) {
        contentStack_->removeWidget(logFrame_);
        delete logFrame_;
        logFrame_ = nullptr;
        currentLogFile_.clear();
    }
    if (contactFrame_) {
        if (ContactListView *list = contactList())
            list->dbDisconnect();
        if (ContactCardView *cards = contactCards())
            cards->dbDisconnect();
        if (contactWindows_)
            contactWindows_->setFrames(nullptr, nullptr);
        contentStack_->removeWidget(contactFrame_);
        delete contactFrame_;
        contactFrame_ = nullptr;
    }
    if (blockListFrame_) {
        contentStack_->removeWidget(blockListFrame_);
        delete blockListFrame_;
        blockListFrame_ = nullptr;
    }
}

// The reader thread writes prepared, done, total and finished; the GUI thread polls them every 20
// ms inside a local event loop. The progress callback returns false once cancelled, which lets the
// reader stop early.
bool ViewerWindow::importVCards(const QString &path)
{
    // Reading and splitting the numbers takes long for a large file: it runs
    // on a worker thread under a progress bar; only the write (with the lock
    // other desks wait for) runs here, afterwards.
    QProgressDialog progress(QStringLiteral("vCard-Datei wird gelesen..."), QStringLiteral("Abbrechen"), 0, 0, this);
    progress.setObjectName(QStringLiteral("VCardImportProgress"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.show();
    std::atomic<int> done{0}, total{0};
    std::atomic<bool> cancelled{false}, finished{false};
    PreparedVCards prepared;
    std::thread reader([&] {
        prepared = ReadVCardFile(path, [&](int d, int t) {
            done = d;
            total = t;
            return !cancelled.load();
        });
        finished = true;
    });
    QEventLoop wait;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &wait, [&] {
        if (progress.wasCanceled())
            cancelled = true;
        // While total is 0 the range stays 0..0, shown as a busy bar. With total 500 and done 120
        // the bar shows 120 of 500.
        if (total > 0) {
            progress.setMaximum(total);
            progress.setValue(done);
        }
        if (finished)
            wait.quit();
    });
    poll.start(20);
    wait.exec();
    // finished is set as the thread's last step, so the join returns promptly, and only after it
    // is prepared read here.
    reader.join();
    progress.close();
    // A cancelled import returns false even if the reader had already finished.
    if (cancelled)
        return false;

    QApplication::setOverrideCursor(Qt::WaitCursor);
    const VCardImportResult r = ImportPreparedVCards(*store_, prepared);
    QApplication::restoreOverrideCursor();
    if (!r.ok) {
        platform::ShowError(QStringLiteral("# Kalvio - vCard importieren\r\n") + r.error);
        return false;
    }
    // Only the contact view that is currently shown is refreshed.
    if (ContactListView *list = contactList())
        list->gridRefresh(0, 0);
    else if (ContactCardView *cards = contactCards())
        cards->gridRefresh(0);
    QString text = QStringLiteral("%1 Kontakte gelesen, %2 neu angelegt, %3 um Nummern ergänzt.")
                       .arg(r.read)
                       .arg(r.added)
                       .arg(r.updated);
    if (!r.notes.isEmpty())
        text += QStringLiteral("\r\n\r\n") + r.notes.join(QStringLiteral("\r\n"));
    platform::ShowInformation(text);
    return true;
}

bool ViewerWindow::exportVCards(const QString &path)
{
    const VCardExportResult r = ExportVCardFile(&contactDatabase_->databaseConnection, path);
    if (!r.ok) {
        platform::ShowError(QStringLiteral("# Kalvio - vCard exportieren\r\n") + r.error);
        return false;
    }
    platform::ShowInformation(QStringLiteral("%1 Kontakte geschrieben.").arg(r.written));
    return true;
}

// Both views share contactFrame_, and contactCards_ decides the cast, so the two must stay in step
// as showContactView keeps them. A null frame gives null from both getters.
ContactListView *ViewerWindow::contactList() const
{
    return contactCards_ ? nullptr : static_cast<ContactListView *>(contactFrame_);
}

ContactCardView *ViewerWindow::contactCards() const
{
    return contactCards_ ? static_cast<ContactCardView *>(contactFrame_) : nullptr;
}

// Showing the kind that is already shown does nothing; otherwise every frame is freed first. The
// card view connects without grouping, the list with the current groupColumn.
void ViewerWindow::showContactView(bool cards)
{
    if (contactFrame_ && contactCards_ == cards)
        return;
    freeFrames();
    contactCards_ = cards;
    if (cards) {
        auto *frame = new ContactCardView(&contactDatabase_->databaseConnection, &messages_, contentStack_);
        frame->setCallLogFolder(LogFolder(settings_.get()));
        frame->setCallFinder(callFinder());
        contactFrame_ = frame;
        contentStack_->addWidget(frame);
        contentStack_->setCurrentWidget(frame);
        contactWindows_->setFrames(nullptr, frame);
        frame->dbConnect();
    } else {
        auto *frame = new ContactListView(&contactDatabase_->databaseConnection, &messages_, contentStack_);
        frame->setCallLogFolder(LogFolder(settings_.get()));
        frame->setCallFinder(callFinder());
        contactFrame_ = frame;
        contentStack_->addWidget(frame);
        contentStack_->setCurrentWidget(frame);
        contactWindows_->setFrames(frame, nullptr);
        frame->dbConnect(groupColumn());
    }
}

// The log folder is set on each call because reloadSettings may have changed it.
ContactCallFinder *ViewerWindow::callFinder()
{
    // Built once, on its worker thread, and kept while the window lives.
    if (!callFinder_)
        callFinder_ = new ContactCallFinder(platform::DataPath(QString::fromLatin1(kStatisticsCacheName)), this);
    callFinder_->setLogFolder(LogFolder(settings_.get()));
    return callFinder_;
}

void ViewerWindow::onNavigationPanelChanged(int index)
{
    // No days means the day list's first cell is missing or empty, as getLogs leaves it when there
    // are no days.
    const bool noDays = !dayList_->item(0, 0) || dayList_->item(0, 0)->text().isEmpty();
    switch (index) {
    case ListPanel:
        if (logFrame_) {
            markShownDayRow();
        } else {
            freeFrames();
            createLogFrame();
            if (noDays) {
                // Without logs the frame gets today's date, NoLog and a caption instead of a file.
                logFrame_->LogDate = QDate::currentDate();
                logFrame_->NoLog = true;
                logFrame_->setCaption(QStringLiteral("Kein Protokoll vorhanden."));
            } else {
                selectDayRow(0);
            }
        }
        break;
    case CalendarPanel:
        if (logFrame_) {
            calendar_->setDate(logFrame_->LogDate);
        } else {
            freeFrames();
            createLogFrame();
            if (calendar_->markerCount() == 0) {
                logFrame_->LogDate = QDate::currentDate();
                logFrame_->NoLog = true;
                logFrame_->setCaption(QStringLiteral("Kein Protokoll vorhanden."));
            } else {
                selectNewestDay();
            }
        }
        break;
    case ContactsPanel:
        if (blockListChoice_->isChecked())
            ShowBlockListView();
        else
            showContactView(cardsChoice_->isChecked());
        break;
    case StatisticsPanel:
        showStatistics();
        break;
    default:
        break;
    }
    // Enabling is updated now instead of waiting for the next timer tick.
    updateActions();
}

// Marks the first row whose stored date equals the shown day; fillingList_ is set around the
// change.
void ViewerWindow::markShownDayRow()
{
    for (int r = 0; r < dayList_->rowCount(); ++r) {
        QTableWidgetItem *date = dayList_->item(r, 1);
        if (date && date->data(Qt::UserRole).toDate() == logFrame_->LogDate) {
            fillingList_ = true;
            dayList_->setCurrentCell(r, 0);
            fillingList_ = false;
            break;
        }
    }
}

// The cell is set while fillingList_ is on, then onDayListClicked is called directly to load that
// day.
void ViewerWindow::selectDayRow(int row)
{
    fillingList_ = true;
    dayList_->setCurrentCell(row, 0);
    fillingList_ = false;
    onDayListClicked();
}

// Today is used if marked; otherwise the newest marker after 1900-01-01. With markers on the 3rd
// and 10th and today unmarked, the 10th is chosen; with no usable marker nothing happens.
void ViewerWindow::selectNewestDay()
{
    QDate day = QDate::currentDate();
    if (!calendar_->hasMarker(day)) {
        QDate newest;
        for (const QDate &d : calendar_->markerDates())
            if (d > QDate(1900, 1, 1) && (!newest.isValid() || d > newest))
                newest = d;
        day = newest;
    }
    if (!day.isValid())
        return;
    onCalendarDaySelected(day);
    calendar_->setDate(day);
}

// An empty path returns false without a message, while a missing file is reported. After a
// successful read, the date comes from the file name if it parses, otherwise from the request.
bool ViewerWindow::showDay(const QDate &date, const QString &caption)
{
    const QString path = LogFileOfDay(settings_.get(), date);
    if (path.isEmpty())
        return false;
    if (!QFileInfo::exists(path)) {
        platform::ShowError(QStringLiteral("Die gewünschte Protokolldatei konnte nicht gefunden werden."));
        return false;
    }
    if (logFrame_->readLogFile(path)) {
        const auto day = LogFileDay(QFileInfo(path).fileName());
        logFrame_->LogDate = day ? *day : date;
        logFrame_->setCaption(caption);
        logFrame_->NoLog = false;
        currentLogFile_ = path;
        return true;
    }
    // A failed read clears the caption; the frame has already emptied its rows.
    logFrame_->setCaption(QString());
    return false;
}

// Only rows whose text begins with "Protokoll vom " are loaded, and nothing happens if that date
// is already shown.
void ViewerWindow::onDayListClicked()
{
    const int row = dayList_->currentRow();
    QTableWidgetItem *item = row >= 0 ? dayList_->item(row, 0) : nullptr;
    const QString text = item ? item->text() : QString();
    if (text.isEmpty() || !text.startsWith(QStringLiteral("Protokoll vom ")))
        return;
    const QDate date = GetListDate(text);
    if (logFrame_ && date != logFrame_->LogDate)
        showDay(date, text);
}

// Unmarked days, a missing log frame or the day already shown are ignored.
void ViewerWindow::onCalendarDaySelected(const QDate &date)
{
    if (!calendar_->hasMarker(date) || !logFrame_ || date == logFrame_->LogDate)
        return;
    showDay(date, calendar_->markerHint(date));
}

// Only the shown day's file is read again. processEvents can run handlers that delete the frame,
// so it is checked again afterwards. A file that is gone clears currentLogFile_.
void ViewerWindow::reloadLogDays()
{
    BusyScope busy(logBusy_);
    try {
        if (logFrame_ && !currentLogFile_.isEmpty()) {
            QCoreApplication::processEvents();
            if (!logFrame_)
                return;
            if (QFileInfo(currentLogFile_).isFile())
                logFrame_->readLogFile(currentLogFile_);
            else
                currentLogFile_.clear();
        }
    } catch (const std::exception &e) {
        platform::ShowError(errorText("WM_LOGINFOCHANGE", e));
    }
}

// A count posted for a log (kind 0) or contacts (kind 1) is dropped when that frame no longer
// exists.
void ViewerWindow::updateStatusPanel(int count, int kind)
{
    BusyScope busy(logBusy_);
    // A count posted by a view that has since been replaced (the contact
    // count arriving after the switch to a log) is stale.
    if ((kind == 0 && !logFrame_) || (kind == 1 && !contactFrame_))
        return;
    statusBar_->setStatusText(StatusPaneText(count, kind));
}

// Today's log is refused and deletion needs confirmation. If no days remain afterwards, the
// contacts panel is shown and both log panels are disabled. Otherwise the newest day or the first
// row is shown, or the frame is emptied when none exists.
void ViewerWindow::deleteShownLog()
{
    if (!logFrame_ || logFrame_->NoLog)
        return;
    bool deleted = false;
    try {
        if (logFrame_->LogDate == QDate::currentDate()) {
            platform::ShowInformation(QStringLiteral("Das Protokoll von heute kann nicht gelöscht werden."));
            return;
        }
        if (!platform::AskYesNo(QStringLiteral("Protokoll löschen?")))
            return;
        deleted = DeleteLogDay(settings_.get(), logFrame_->LogDate);
    } catch (const std::exception &e) {
        platform::ShowError(errorText("DeleteLog", e));
        return;
    }
    if (!deleted)
        return;
    platform::ShowInformation(QStringLiteral("Protokoll wurde gelöscht."));
    currentLogFile_.clear();
    if (!getLogs()) {
        navigationBar_->setActivePanel(ContactsPanel);
        navigationBar_->setPanelEnabled(ListPanel, false);
        navigationBar_->setPanelEnabled(CalendarPanel, false);
        return;
    }
    // The log frame is checked again before it is used.
    if (!logFrame_)
        return;
    if (navigationBar_->activePanel() == CalendarPanel) {
        if (calendar_->markerCount() == 0) {
            logFrame_->resetLog();
            calendar_->setDate(QDate::currentDate());
        } else {
            selectNewestDay();
        }
    } else {
        QTableWidgetItem *first = dayList_->item(0, 0);
        if (first && !first->text().isEmpty())
            selectDayRow(0);
        else
            logFrame_->resetLog();
    }
}

void ViewerWindow::reloadSettings()
{
    try {
        if (settings_)
            settings_->readSettings();
        if (logFrame_) {
            currentLogFile_.clear();
            logFrame_->resetLog();
            // The shown day is read again from the new folder.
            logFrame_->LogDate = QDate();
        }
        if (ContactListView *list = contactList())
            list->setCallLogFolder(LogFolder(settings_.get()));
        // The day list and the calendar are rebuilt whichever frame is shown:
        // with the contacts shown they would otherwise keep the old folder's days.
        if (!getLogs()) {
            navigationBar_->setEnabled(false);
            return;
        }
        navigationBar_->setEnabled(true);
        if (logFrame_) {
            if (navigationBar_->activePanel() == CalendarPanel && calendar_->markerCount() > 0) {
                selectNewestDay();
            } else if (navigationBar_->activePanel() == ListPanel) {
                QTableWidgetItem *first = dayList_->item(0, 0);
                if (first && !first->text().isEmpty())
                    selectDayRow(0);
            }
        }
    } catch (const std::exception &e) {
        platform::ShowError(errorText("SETUP_CHANGE", e)
                            + QStringLiteral("\r\nDie Änderungen der Einstellungen konnten nicht geladen werden!"
                                             "\r\nBitte starten Sie die Anwendung neu."));
    }
}

// The selected contact comes from whichever view is shown, with -1 for none; monitorProbe_ is
// queried at every update.
WindowState ViewerWindow::ruleState() const
{
    WindowState s;
    s.logFrame = logFrame_ != nullptr;
    s.noLog = logFrame_ && logFrame_->NoLog;
    s.contactFrame = contactFrame_ != nullptr;
    s.databaseOpen = contactDatabase_ && contactDatabase_->IsConnected();
    const int selected = contactList() ? contactList()->SelectedContactId()
        : contactCards()                ? contactCards()->SelectedContactId()
                                        : -1;
    s.contactSelected = selected != -1;
    s.monitorRunning = monitorProbe_ && monitorProbe_();
    return s;
}

// Import and export depend only on the connection, not on the frame shown; action names that are
// not found are skipped.
void ViewerWindow::updateActions()
{
    const ActionEnabling e = EnablingFor(ruleState());
    auto set = [this](const char *name, bool on) {
        if (QAction *a = action(QLatin1String(name)))
            a->setEnabled(on);
    };
    set("LogFo_Export", e.exportLog);
    set("LogFo_Print", e.print);
    set("LogFo_DelLog", e.deleteLog);
    set("LogFo_ContNew", e.contNew);
    set("LogFo_ContEdit", e.contEdit);
    set("LogFo_ContDel", e.contDel);
    set("LogFo_ContImport", contactDatabase_ && contactDatabase_->IsConnected());
    set("LogFo_ContExport", contactDatabase_ && contactDatabase_->IsConnected());
    set("LogFo_CloseApp", e.closeApp);
    set("LogFo_MoniSTART", e.moniStart);
    set("LogFo_MoniSTOP", e.moniStop);
}

// The box's container is hidden first and shown again only if the file opens; at most 1<<20 =
// 1048576 bytes are read.
void ViewerWindow::loadHintBox()
{
    hintBox_->clear();
    // No hint file: no empty box below the calendar.
    hintBox_->parentWidget()->hide();
    QFile file(platform::ProgramsPath(QStringLiteral("kalenderinfo.rtf")));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    hintBox_->setHtml(RtfToHtml(file.read(1 << 20)));
    hintBox_->parentWidget()->show();
}

// Only a Failed result from launch is reported.
void ViewerWindow::runProgram(const QString &program)
{
    if (programLauncher_.launch(program) == platform::ProgramLauncher::Result::Failed)
        platform::ShowError(programLauncher_.errorText());
}

void ViewerWindow::showInfo()
{
    QDialog box(this);
    box.setWindowTitle(QStringLiteral("Info"));
    auto *layout = new QVBoxLayout(&box);
    auto *name = new QLabel(QStringLiteral("Kalvio"), &box);
    QFont f = name->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 4);
    name->setFont(f);
    layout->addWidget(name, 0, Qt::AlignHCenter);
    layout->addWidget(new QLabel(QStringLiteral("Version ") + platform::FileVersion(), &box), 0, Qt::AlignHCenter);
    layout->addWidget(new QLabel(platform::LegalCopyright(), &box), 0, Qt::AlignHCenter);
    auto *ok = new QPushButton(QStringLiteral("OK"), &box);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    box.exec();
}

// Blank text stops the pending search and returns to page 0. Otherwise start restarts the timer,
// so the search begins once typing pauses.
void ViewerWindow::searchTextChanged()
{
    if (searchField_->text().trimmed().isEmpty()) {
        searchDelay_->stop();
        search_.cancel();
        searchModel_.clear();
        listStack_->setCurrentIndex(0);
        return;
    }
    // Typing restarts the wait; the search starts when the keys pause.
    searchDelay_->start();
}

// Page 1 shows the hits. The office connection path is passed only while showsOffice holds,
// otherwise an empty string.
void ViewerWindow::startSearch()
{
    const QString query = searchField_->text();
    if (query.trimmed().isEmpty())
        return;
    searchModel_.clear();
    searchCount_ = 0;
    listStack_->setCurrentIndex(1);
    searchState_->setText(QStringLiteral("Suche läuft..."));
    // With the office's calls shown, the search goes over them too.
    search_.start(LogFolder(settings_.get()), query, showsOffice() ? journalSource_->connectPath() : QString());
}

// A row with no hit does nothing.
void ViewerWindow::showSearchHitAt(const QModelIndex &index)
{
    if (const SearchHit *hit = searchModel_.hit(index.row()))
        openSearchHit(*hit);
}

// Without a log frame the list panel is activated, which is expected to create one; if none exists
// after that, nothing happens. Hits with a desk go through the office day, and other hits load
// their day unless it is already shown from a file. A failed load skips selecting the record.
void ViewerWindow::openSearchHit(const SearchHit &hit)
{
    if (!logFrame_)
        navigationBar_->setActivePanel(ListPanel);
    if (!logFrame_)
        return;
    if (!hit.desk.isEmpty() && logFrame_->journalChoice()) {
        showOfficeDay(hit.day);
        logFrame_->journalChoice()->selectCall(hit.row.callTime, hit.desk);
        return;
    }
    if (logFrame_->LogDate != hit.day || currentLogFile_.isEmpty()) {
        int row = -1;
        for (int r = 0; r < dayList_->rowCount() && row < 0; ++r)
            if (QTableWidgetItem *d = dayList_->item(r, 1); d && d->data(Qt::UserRole).toDate() == hit.day)
                row = r;
        if (row >= 0) {
            fillingList_ = true;
            dayList_->setCurrentCell(row, 0);
            fillingList_ = false;
        }
        if (!showDay(hit.day, LogDayText(hit.day)))
            return;
    }
    logFrame_->selectRecord(hit.row.record);
}

// True only with a journal source and all desks chosen in the last choice.
bool ViewerWindow::showsOffice() const
{
    return journalSource_ && officeChosen_;
}

// Shows the office's view of a day. The same day already shown from a file is re-read through
// setDay. Otherwise the day file is loaded when it exists, and when it does not, the frame is
// emptied and given the day's date and caption with no file.
void ViewerWindow::showOfficeDay(const QDate &day)
{
    if (!logFrame_)
        navigationBar_->setActivePanel(ListPanel);
    if (!logFrame_ || !logFrame_->journalChoice())
        return;
    // The office's day, with or without a day file here.
    logFrame_->journalChoice()->showAllDesks();
    if (logFrame_->LogDate == day && !currentLogFile_.isEmpty()) {
        logFrame_->journalChoice()->setDay(day); // read again: what to select is in the next rows
        return;
    }
    if (QFileInfo::exists(LogFileOfDay(settings_.get(), day))) {
        showDay(day, LogDayText(day));
        return;
    }
    logFrame_->resetLog();
    logFrame_->LogDate = day;
    logFrame_->setCaption(LogDayText(day));
    currentLogFile_.clear();
    logFrame_->journalChoice()->setDay(day);
}

// The key is opened read-only. Missing values convert to 0, so the saved geometry is applied only
// when both sizes reach the 700x500 minimum; a saved width of 650 keeps the centred 790x580.
void ViewerWindow::restoreWindowState()
{
    platform::RegistryKey key;
    if (!key.open(platform::RootKey::CurrentUser, kStateKey, false))
        return;
    const QRect r(key.readString(QStringLiteral("Left")).toInt(), key.readString(QStringLiteral("Top")).toInt(),
                  key.readString(QStringLiteral("Width")).toInt(), key.readString(QStringLiteral("Height")).toInt());
    if (r.width() >= minimumWidth() && r.height() >= minimumHeight()) {
        resize(r.size());
        move(r.topLeft());
    }
    if (key.readString(QStringLiteral("State")) == QLatin1String("Maximized"))
        setWindowState(windowState() | Qt::WindowMaximized);
}

void ViewerWindow::saveWindowState()
{
    // normalGeometry keeps the restored size of a maximized window, with geometry as the fallback.
    const QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
    const auto value = [](const char *name, const QString &v) {
        return platform::RegistryValue{kStateKey, QLatin1String(name), v};
    };
    // One save of the hive; a hive that cannot be read is reported and left alone.
    try {
        // The five values are passed in one call, and an exception is shown without stopping the
        // close.
        platform::WriteRegistryValues(platform::RootKey::CurrentUser,
                                      {value("Left", QString::number(r.x())), value("Top", QString::number(r.y())),
                                       value("Width", QString::number(r.width())),
                                       value("Height", QString::number(r.height())),
                                       value("State", isMaximized() ? QStringLiteral("Maximized")
                                                                    : QStringLiteral("Normal"))});
    } catch (const std::exception &e) {
        platform::ShowError(errorText("SaveWindowState", e));
    }
}

// While the log is busy the close is ignored and retried after one second. closing_ keeps at most
// one retry pending, and its wait cursor is restored before the retry. Otherwise the search stops,
// geometry is saved and the frames and edit windows are freed before the window closes.
void ViewerWindow::closeEvent(QCloseEvent *e)
{
    if (logBusy()) {
        // The shown log is being read: try again in a second.
        e->ignore();
        if (!closing_) {
            closing_ = true;
            QApplication::setOverrideCursor(Qt::WaitCursor);
            QTimer::singleShot(1000, this, [this] {
                closing_ = false;
                QApplication::restoreOverrideCursor();
                close();
            });
        }
        return;
    }
    search_.cancel();
    saveWindowState();
    freeFrames();
    contactWindows_->freeAll();
    e->accept();
}

} // namespace viewer
