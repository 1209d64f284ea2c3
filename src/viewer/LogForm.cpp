/*
 * Runs the main viewer window: a navigation bar with three panels (log days as a list, log days on
 * a calendar, contacts) sits beside a stacked area that shows one frame at a time, either a log
 * frame or a contact frame. GetLogs fills the day table sg2 and the calendar markers, and choosing
 * a row, a calendar day or a search hit goes through showDay, which reads that day's file into the
 * log frame and remembers it in currentLogFile_. Messages from the application window hook lead to
 * WMLOGINFOCHANGE, which reads the remembered file again. A 250 ms timer and each menu opening
 * recompute which actions are enabled from ruleState. Window geometry is restored from the
 * registry at start and saved on close, and closing waits while a log read is running.
 */
#include "viewer/LogForm.h"

#include "platform/AppDir.h"
#include "platform/Exceptions.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/Version.h"
#include "platform/gui/KeyboardLocks.h"
#include "shared/ContactDatabase.h"
#include "shared/Settings.h"
#include "viewer/ContactCardFrame.h"
#include "viewer/ContactEditWindows.h"
#include "viewer/ContactListFrame.h"
#include "viewer/ContactStore.h"
#include "viewer/VCardTransfer.h"
#include "viewer/LogExport.h"
#include "viewer/LogFrame.h"
#include "shared/RichTextFile.h"
#include "viewer/ViewerImages.h"
#include "viewer/ViewerMessages.h"
#include "widgets/EventCalendar.h"
#include "widgets/NavigationBar.h"
#include "widgets/StatusBar.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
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

namespace viewer {

namespace {

// Registry path under the current user that holds the window geometry; restoreWindowState only
// reads it, and saveWindowState creates it if needed.
const QString kStateKey = QStringLiteral("Software\\Velmora\\Kalvio\\LogState");

// Builds the text for error boxes: a fixed first line that ends with the operation name, a CRLF,
// then the exception's description. For example, errorText("GetLogs", e) puts GetLogs at the end
// of the first line.
QString errorText(const char *operation, const std::exception &e)
{
    return QStringLiteral("# Kalvio - ") + QLatin1String(operation) + QStringLiteral("\r\n")
        + platform::describeException(e);
}

// Sets a busy flag for one scope; nested scopes count.
struct BusyScope {
    // Increments on entry and decrements in the destructor, which also runs during exception
    // unwinding. The counter therefore returns to its old value however the scope ends. Two nested
    // scopes raise it to 2. The referenced counter must outlive the scope.
    explicit BusyScope(int &counter) : c_(counter) { ++c_; }
    ~BusyScope() { --c_; }
    int &c_;
};

} // namespace

// Construction order matters. The data module and store come before the contact edit windows that
// use them. The actions come before the menus that look them up. The panels, which create sg2 and
// PC1, come before PC1->setDate and GetLogs. The settings come before anything that asks for the
// log folder.
TLogform::TLogform(platform::ApplicationWindow *appWindow, QWidget *parent)
    : QMainWindow(parent), appWindow_(appWindow), search_(this)
{
    setObjectName(QStringLiteral("Logform"));
    setWindowTitle(QStringLiteral("Kalvio"));
    setMinimumSize(700, 500);
    resize(790, 580);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The start and setup actions call launch_ instead of runProgram directly; here it forwards to
    // runProgram.
    launch_ = [this](const QString &program) { runProgram(program); };
    // Reports whether the monitor's window can be found. ruleState calls it on every idle tick, so
    // it runs at most about four times a second.
    monitorProbe_ = [] { return platform::FindWindow(QStringLiteral("TApplication"), kMonitorTitle); };

    // Each handler is keyed by message id. The export gauge message gets an empty handler, so it
    // is accepted and ignored.
    messages_.setHandler(viewer::WMLOGINFOCHANGE, [this](int, int) { WMLOGINFOCHANGE(); });
    messages_.setHandler(viewer::WMSTATUSPANEL, [this](int w, int l) { WMSTATUSPANEL(w, l); });
    messages_.setHandler(WMEXPORTGAUGE, [](int, int) {});

    // The data module connects at start; a failure is shown with the engine's
    // message and the viewer runs on with the connection closed.
    dm2_ = std::make_unique<TDM2>(TDM2User::Viewer);
    // If DataModuleCreate throws, the store and frames are still built over the closed connection.
    // The actions that need the database stay disabled because updateActions checks IsConnected.
    try {
        dm2_->DataModuleCreate();
    } catch (const std::exception &e) {
        platform::ShowError(platform::describeException(e));
    }
    store_ = std::make_unique<ContactStore>(&dm2_->AdsConnection1);
    // The store reports busy and idle through this hook. Qt keeps override cursors on a stack, so
    // each busy=true from the store must be followed by a busy=false, or the wait cursor stays.
    store_->setBusyHook([](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
    // The edit windows share the message hub and the store; the destructor deletes them explicitly
    // after the frames are freed.
    contactWindows_ = new ContactEditWindows(store_.get(), &messages_, this);

    buildActions();
    buildMenus();

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    // Panels are added in a fixed order, and the index that activePanelChanged reports must match
    // the ListPanel, CalendarPanel and ContactsPanel values compared in AdvNavBar1Change.
    AdvNavBar1 = new widgets::NavigationBar(splitter);
    AdvNavBar1->setObjectName(QStringLiteral("AdvNavBar1"));
    AdvNavBar1->addPanel(QStringLiteral("Protokoll per Liste"), buildListPanel());
    AdvNavBar1->addPanel(QStringLiteral("Protokoll per Kalender"), buildCalendarPanel());
    AdvNavBar1->addPanel(QStringLiteral("Kontakte"), buildContactsPanel());
    P1 = new QStackedWidget(splitter);
    P1->setObjectName(QStringLiteral("P1"));
    splitter->addWidget(AdvNavBar1);
    splitter->addWidget(P1);
    // Stretch factor 1 on index 1 gives any extra width to the frame area. The initial sizes 215 +
    // 575 add up to the 790 px width set above.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({215, 575});
    splitter->setChildrenCollapsible(false);
    setCentralWidget(splitter);

    statusBar_ = new widgets::VersionStatusBar(platform::FileVersion(), this);
    // Returns the Num Lock and Caps Lock states, or nullopt when ReadKeyboardLocks gives no value.
    statusBar_->setLockReader([]() -> std::optional<widgets::VersionStatusBar::Locks> {
        if (const auto locks = platform::ReadKeyboardLocks())
            return widgets::VersionStatusBar::Locks{locks->numLock, locks->capsLock};
        return std::nullopt;
    });
    setStatusBar(statusBar_);

    // Creating the window, in the order the start needs.
    if (appWindow_)
        appWindow_->setHook([this](const platform::WindowMessage &m) { return AppMessage(m); });
    groupingBusy_ = false;

    // The settings must be read before GetLogs, showDay and the frames ask for log folders and day
    // files through settings_.get().
    settings_ = std::make_unique<TLurvikIni>(TLurvikIniUser::Viewer);
    settings_->InitIniValues(platform::DataPath(QStringLiteral("ISDNStore")), QStringLiteral("MoniOptions"),
                             QStringLiteral("lurvik.exe"), QStringLiteral("msns"));
    settings_->ReadFromIni();

    // The launcher gets the programs folder with a trailing delimiter, so program names can be
    // appended to it directly.
    RzLauncher1.setStartFolder(platform::IncludeTrailingPathDelimiter(platform::ProgramsFolder()));
    currentLogFile_.clear();
    PC1->setDate(QDate::currentDate());

    // Connected before the panel is set, so a change signal from setActivePanel reaches
    // AdvNavBar1Change, which builds the contact view.
    connect(AdvNavBar1, &widgets::NavigationBar::activePanelChanged, this, &TLogform::AdvNavBar1Change);
    AdvNavBar1->setActivePanel(ContactsPanel);

    // GetLogs fails when there are no settings, when ListLogDays gives no value, or on an
    // exception. The whole navigation bar is then disabled and the viewer stays on whatever frame
    // is already shown.
    if (!GetLogs())
        AdvNavBar1->setEnabled(false);
    logBusy_ = 0;
    // Column 1 holds each day's QDate in Qt::UserRole for lookups by date. It stays hidden except
    // while GetLogs fills the table.
    sg2->setColumnHidden(1, true);
    loadHintBox();
    // Runs after the default size and centring, so saved geometry, when present and large enough,
    // overrides them.
    restoreWindowState();

    // The enabling rules run whenever the event queue has drained; the
    // monitor's window is looked for at most a few times a second.
    idle_ = new QTimer(this);
    // The interval bounds how often the enabling rules and the monitor window lookup run.
    idle_->setInterval(250);
    connect(idle_, &QTimer::timeout, this, &TLogform::updateActions);
    idle_->start();
    // Called once now, so the actions are correct before the first tick.
    updateActions();
}

TLogform::~TLogform()
{
    // The search is cancelled first so no hit signal arrives during teardown. After the frames and
    // edit windows are gone, the hook is removed so no application message reaches AppMessage on a
    // destroyed window.
    search_.cancel();
    // Frames and edit windows go before the data module and the store they use.
    FreeFrames();
    delete contactWindows_;
    contactWindows_ = nullptr;
    if (appWindow_)
        appWindow_->setHook({});
}

// Looks the action up by object name and returns nullptr for a name that was never added.
QAction *TLogform::action(const QString &name) const { return actions_.value(name); }

void TLogform::buildActions()
{
    // Creates an action owned by the window and registers it under its object name for action()
    // and updateActions. A hint sets both the status tip and the tooltip only when it is
    // non-empty. An image index of -1 means no icon.
    auto add = [this](const char *name, const QString &caption, const QString &hint, int image) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        if (!hint.isEmpty()) {
            a->setStatusTip(hint);
            a->setToolTip(hint);
        }
        if (image >= 0)
            a->setIcon(ActionImage(image));
        actions_.insert(QLatin1String(name), a);
        return a;
    };
    connect(add("LogFo_Close", QStringLiteral("&Beenden"), QStringLiteral("Kalvio schließen"), 0),
            &QAction::triggered, this, &QWidget::close);
    connect(add("LogFo_ContNew", QStringLiteral("&Neu..."), QStringLiteral("Kontakt anlegen"), 6),
            &QAction::triggered, this, [this] { contactWindows_->LogFo_ContNew(); });
    connect(add("LogFo_ContEdit", QStringLiteral("&Bearbeiten..."), QStringLiteral("Kontakt bearbeiten"), 8),
            &QAction::triggered, this, [this] { contactWindows_->LogFo_ContEdit(); });
    connect(add("LogFo_ContDel", QStringLiteral("&Löschen"), QStringLiteral("Kontakt löschen"), 7),
            &QAction::triggered, this, [this] { contactWindows_->LogFo_ContDel(); });
    connect(add("LogFo_ContImport", QStringLiteral("vCard &importieren..."),
                QStringLiteral("Kontakte aus einer vCard-Datei übernehmen"), -1),
            &QAction::triggered, this, [this] {
                const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("vCard importieren"), QString(),
                                                                  QStringLiteral("vCard (*.vcf *.vcard);;Alle Dateien (*)"));
                if (!path.isEmpty())
                    importVCards(path);
            });
    connect(add("LogFo_ContExport", QStringLiteral("vCard e&xportieren..."),
                QStringLiteral("Alle Kontakte in eine vCard-Datei schreiben"), -1),
            &QAction::triggered, this, [this] {
                const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("vCard exportieren"),
                                                                  QStringLiteral("kontakte.vcf"),
                                                                  QStringLiteral("vCard (*.vcf)"));
                if (!path.isEmpty())
                    exportVCards(path);
            });
    // Export and print check the log frame again themselves, because the enabling rules can lag up
    // to one 250 ms tick behind the frame state.
    connect(add("LogFo_Export", QStringLiteral("&Exportieren..."), QStringLiteral("Protokoll exportieren"), 4),
            &QAction::triggered, this, [this] {
                if (logFrame_ && !logFrame_->NoLog)
                    showExportForm(this, currentLogFile_);
            });
    connect(add("LogFo_Print", QStringLiteral("&Drucken"), QStringLiteral("Protokoll drucken"), 3),
            &QAction::triggered, this, [this] {
                if (logFrame_ && !logFrame_->NoLog)
                    logFrame_->PrintLog();
            });
    connect(add("LogFo_DelLog", QStringLiteral("&Löschen"), QStringLiteral("Protokoll löschen"), 5),
            &QAction::triggered, this, &TLogform::LogFo_DelLogExecute);
    // Close and pause are posted to the window found by the monitor title, and nothing here waits
    // for a reply or checks that the window exists.
    connect(add("LogFo_CloseApp", QStringLiteral("&Beenden"), QStringLiteral("Lurvik beenden"), 11),
            &QAction::triggered, this, [] { platform::PostMessage(kMonitorTitle, WM_CLOSEMONITOR, 0, 0); });
    // Start and setup go through launch_, so a failed launch is reported by runProgram.
    connect(add("LogFo_MoniSTART", QStringLiteral("&Starten"), QStringLiteral("Lurvik starten"), 10),
            &QAction::triggered, this, [this] { launch_(QStringLiteral("lurvik")); });
    connect(add("LogFo_MoniSTOP", QStringLiteral("&Anhalten/Fortsetzen"),
                QStringLiteral("Lurvik anhalten bzw. fortsetzen"), 9),
            &QAction::triggered, this, [] { platform::PostMessage(kMonitorTitle, WM_STOPMONITOR, 0, 0); });
    connect(add("LogFo_Setup", QStringLiteral("&Einstellungen..."), QStringLiteral("Einstellungen öffnen"), 2),
            &QAction::triggered, this, [this] { launch_(QStringLiteral("kestrin")); });
    // The about action has no hint and no icon, and it is added straight to the menu bar below
    // instead of to a menu.
    connect(add("LogFo_About", QStringLiteral("?"), QString(), -1), &QAction::triggered, this, &TLogform::ShowInfo);
}

void TLogform::buildMenus()
{
    QMenuBar *bar = menuBar();
    QMenu *program = bar->addMenu(QStringLiteral("P&rogramm"));
    program->setObjectName(QStringLiteral("menuProgramm"));
    program->addAction(action(QStringLiteral("LogFo_Close")));

    QMenu *contact = bar->addMenu(QStringLiteral("&Kontakt"));
    contact->setObjectName(QStringLiteral("menuKontakt"));
    contact->addAction(action(QStringLiteral("LogFo_ContNew")));
    contact->addAction(action(QStringLiteral("LogFo_ContEdit")));
    contact->addSeparator();
    contact->addAction(action(QStringLiteral("LogFo_ContDel")));
    contact->addSeparator();
    contact->addAction(action(QStringLiteral("LogFo_ContImport")));
    contact->addAction(action(QStringLiteral("LogFo_ContExport")));

    QMenu *log = bar->addMenu(QStringLiteral("&Protokoll"));
    log->setObjectName(QStringLiteral("menuProtokoll"));
    log->addAction(action(QStringLiteral("LogFo_Export")));
    log->addSeparator();
    log->addAction(action(QStringLiteral("LogFo_Print")));
    log->addSeparator();
    log->addAction(action(QStringLiteral("LogFo_DelLog")));

    QMenu *monitor = bar->addMenu(QStringLiteral("&Lurvik"));
    monitor->setObjectName(QStringLiteral("menuLurvik"));
    monitor->addAction(action(QStringLiteral("LogFo_CloseApp")));
    monitor->addAction(action(QStringLiteral("LogFo_MoniSTART")));
    monitor->addSeparator();
    monitor->addAction(action(QStringLiteral("LogFo_MoniSTOP")));

    QMenu *extras = bar->addMenu(QStringLiteral("&Extras"));
    extras->setObjectName(QStringLiteral("menuExtras"));
    extras->addAction(action(QStringLiteral("LogFo_Setup")));

    bar->addAction(action(QStringLiteral("LogFo_About")));
    // The about action is on the bar itself, not in a menu, so it gets no aboutToShow refresh.
    for (QMenu *m : {program, contact, log, monitor, extras}) {
        m->setToolTipsVisible(true);
        // The menus show the current rules when they open.
        connect(m, &QMenu::aboutToShow, this, &TLogform::updateActions);
    }

    // The toolbar reuses the same QAction objects, so enabling one action in updateActions affects
    // both its menu entry and its button.
    QToolBar *tools = addToolBar(QStringLiteral("Werkzeuge"));
    tools->setObjectName(QStringLiteral("ToolBar1"));
    tools->setMovable(false);
    tools->setToolButtonStyle(Qt::ToolButtonIconOnly);
    tools->addAction(action(QStringLiteral("LogFo_Print")));
    tools->addSeparator();
    tools->addAction(action(QStringLiteral("LogFo_ContNew")));
    tools->addAction(action(QStringLiteral("LogFo_ContEdit")));
}

QWidget *TLogform::buildListPanel()
{
    auto *panel = new QWidget;
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(3);

    searchField_ = new QLineEdit(panel);
    searchField_->setObjectName(QStringLiteral("searchField"));
    searchField_->setPlaceholderText(QStringLiteral("Suchen: Name oder Nummer"));
    searchField_->setClearButtonEnabled(true);
    searchField_->setToolTip(QStringLiteral("Anrufe aller Tage nach Name oder Nummer durchsuchen"));
    layout->addWidget(searchField_);

    // Page 0 is the day table and page 1 is the search results; searchTextChanged and startSearch
    // switch between them by index.
    listStack_ = new QStackedWidget(panel);
    // Starts with one row and two columns. Column 0 holds the day's text, and column 1 holds the
    // formatted date with the QDate stored under Qt::UserRole.
    sg2 = new QTableWidget(1, 2, listStack_);
    sg2->setObjectName(QStringLiteral("sg2"));
    sg2->setHorizontalHeaderLabels({QStringLiteral("Protokolldateien"), QStringLiteral("Tag")});
    sg2->verticalHeader()->hide();
    sg2->verticalHeader()->setDefaultSectionSize(20);
    sg2->horizontalHeader()->setStretchLastSection(false);
    sg2->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    sg2->setSelectionBehavior(QAbstractItemView::SelectRows);
    sg2->setSelectionMode(QAbstractItemView::SingleSelection);
    sg2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg2->setShowGrid(false);
    // A press on another row changes the current row before the click
    // arrives: that click is the same choice and is not handled twice.
    connect(sg2, &QTableWidget::cellClicked, this, [this](int row, int) {
        // A left press on row 3 first fires currentCellChanged, which sets pressedRow_ to 3 and
        // loads the day. The following click on row 3 then only resets pressedRow_ to -1. A later
        // click on that same row finds -1 and calls sg2Click, which returns early if that day is
        // already shown.
        if (row == pressedRow_) {
            pressedRow_ = -1;
            return;
        }
        sg2Click();
    });
    connect(sg2, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous, int) {
        // fillingList_ silences the programmatic setCurrentCell calls. Keyboard moves leave
        // pressedRow_ at -1, so no click is expected after them.
        if (row == previous || row < 0 || fillingList_)
            return;
        pressedRow_ = (QApplication::mouseButtons() & Qt::LeftButton) ? row : -1;
        sg2Click();
    });
    listStack_->addWidget(sg2);

    auto *results = new QWidget(listStack_);
    auto *resultsLayout = new QVBoxLayout(results);
    resultsLayout->setContentsMargins(0, 0, 0, 0);
    resultsLayout->setSpacing(2);
    searchState_ = new QLabel(results);
    searchState_->setObjectName(QStringLiteral("searchState"));
    resultsLayout->addWidget(searchState_);
    searchView_ = new QTableView(results);
    searchView_->setObjectName(QStringLiteral("searchResults"));
    searchView_->setModel(&searchModel_);
    searchView_->verticalHeader()->hide();
    searchView_->horizontalHeader()->hide();
    searchView_->horizontalHeader()->setStretchLastSection(true);
    // Each result row is tall enough for two text lines plus 6 px.
    searchView_->verticalHeader()->setDefaultSectionSize(2 * searchView_->fontMetrics().height() + 6);
    searchView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    searchView_->setSelectionMode(QAbstractItemView::SingleSelection);
    searchView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    searchView_->setShowGrid(false);
    searchView_->setAlternatingRowColors(true);
    searchView_->setWordWrap(false);
    searchView_->setTextElideMode(Qt::ElideRight);
    searchView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    searchView_->setIconSize(QSize(16, 16));
    resultsLayout->addWidget(searchView_, 1);
    listStack_->addWidget(results);
    layout->addWidget(listStack_, 1);

    // A single-shot timer of 120 ms, restarted on each keystroke by searchTextChanged, so only a
    // pause in typing starts a search.
    searchDelay_ = new QTimer(this);
    searchDelay_->setSingleShot(true);
    searchDelay_->setInterval(120);
    connect(searchDelay_, &QTimer::timeout, this, &TLogform::startSearch);
    connect(searchField_, &QLineEdit::textChanged, this, &TLogform::searchTextChanged);
    connect(searchField_, &QLineEdit::returnPressed, this, [this] {
        // Enter starts a pending search at once. If no search is pending and there are hits, it
        // moves the focus to the first hit instead.
        if (searchDelay_->isActive()) {
            searchDelay_->stop();
            startSearch();
        } else if (searchModel_.rowCount() > 0) {
            searchView_->setFocus();
            searchView_->selectRow(0);
        }
    });
    // Both signals open the hit. A second call for the same hit finds the day already loaded and
    // only selects the record again.
    connect(searchView_, &QTableView::clicked, this, &TLogform::showSearchHitAt);
    connect(searchView_, &QTableView::activated, this, &TLogform::showSearchHitAt);
    // Hits arrive in batches. searchCount_ keeps the running total shown while the search runs,
    // and startSearch resets it to zero.
    connect(&search_, &CallSearch::hitsFound, this, [this](const std::vector<SearchHit> &hits) {
        searchModel_.append(hits);
        searchCount_ += int(hits.size());
        searchState_->setText(QStringLiteral("Suche läuft... %1 Treffer").arg(searchCount_));
    });
    connect(&search_, &CallSearch::finished, this, [this](int count) {
        // The final text uses the count from finished, with wording for zero, one and more calls.
        searchState_->setText(count == 0 ? QStringLiteral("Keine Anrufe gefunden.")
                              : count == 1 ? QStringLiteral("1 Anruf gefunden")
                                           : QStringLiteral("%1 Anrufe gefunden").arg(count));
    });
    return panel;
}

QWidget *TLogform::buildCalendarPanel()
{
    auto *panel = new QWidget;
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(2, 2, 2, 2);
    PC1 = new widgets::EventCalendar(panel);
    PC1->setObjectName(QStringLiteral("PC1"));
    layout->addWidget(PC1);
    connect(PC1, &widgets::EventCalendar::daySelected, this, &TLogform::PC1DaySelect);
    auto *hint = new QLabel(QStringLiteral("Hinweis:"), panel);
    QFont f = hint->font();
    f.setBold(true);
    hint->setFont(f);
    layout->addWidget(hint);
    // Read-only box that loadHintBox fills from a rich text file next to the program.
    hintBox_ = new QTextEdit(panel);
    hintBox_->setObjectName(QStringLiteral("hintBox"));
    hintBox_->setReadOnly(true);
    layout->addWidget(hintBox_, 1);
    return panel;
}

QWidget *TLogform::buildContactsPanel()
{
    auto *panel = new QWidget;
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(6, 6, 6, 6);
    auto *view = new QLabel(QStringLiteral("Ansicht:"), panel);
    layout->addWidget(view);
    listChoice_ = new QRadioButton(QStringLiteral("Liste"), panel);
    listChoice_->setObjectName(QStringLiteral("rbList"));
    cardsChoice_ = new QRadioButton(QStringLiteral("Adresskarten"), panel);
    cardsChoice_->setObjectName(QStringLiteral("rbCards"));
    // The list view is the default, which matches ShowContactView(false) being the first contact
    // view built.
    listChoice_->setChecked(true);
    layout->addWidget(listChoice_);
    layout->addWidget(cardsChoice_);
    layout->addSpacing(8);
    layout->addWidget(new QLabel(QStringLiteral("Gruppieren nach:"), panel));
    const QString captions[4] = {QStringLiteral("ohne Gruppierung"), QStringLiteral("Kategorie"),
                                 QStringLiteral("PLZ"), QStringLiteral("Ort")};
    // The four boxes act as one exclusive group through groupingClicked. Index 0 means no
    // grouping, and 1 to 3 map to columns in groupColumn.
    for (int i = 0; i < 4; ++i) {
        groupBoxes_[i] = new QCheckBox(captions[i], panel);
        groupBoxes_[i]->setObjectName(QStringLiteral("cbGroup%1").arg(i));
        layout->addWidget(groupBoxes_[i]);
        connect(groupBoxes_[i], &QCheckBox::clicked, this, [this, i] { groupingClicked(i); });
    }
    groupBoxes_[0]->setChecked(true);
    layout->addStretch(1);
    // The card view has no grouping, so the grouping boxes are disabled there and enabled again
    // for the list.
    connect(listChoice_, &QRadioButton::clicked, this, [this] {
        ShowContactView(false);
        for (QCheckBox *b : groupBoxes_)
            b->setEnabled(true);
    });
    connect(cardsChoice_, &QRadioButton::clicked, this, [this] {
        ShowContactView(true);
        for (QCheckBox *b : groupBoxes_)
            b->setEnabled(false);
    });
    return panel;
}

// Returns the column of the first checked box among 1 to 3, for example "plz" when box 2 is
// checked. It returns an empty string when only box 0, or no box, is checked.
QString TLogform::groupColumn() const
{
    if (groupBoxes_[1]->isChecked())
        return QStringLiteral("katbez");
    if (groupBoxes_[2]->isChecked())
        return QStringLiteral("plz");
    if (groupBoxes_[3]->isChecked())
        return QStringLiteral("ort");
    return QString();
}

// A user click toggles the box before this runs, so clicking the already checked box 1 unchecks
// it. The loop then checks it again, which keeps exactly one box checked. The regrouping only
// happens in the list view, because contactList() is null when cards or no contact frame are
// shown.
void TLogform::groupingClicked(int index)
{
    if (groupingBusy_)
        return;
    groupingBusy_ = true;
    for (int i = 0; i < 4; ++i)
        groupBoxes_[i]->setChecked(i == index);
    if (Tcontactlistframe *list = contactList()) {
        if (index == 0)
            list->NoGroup();
        else
            list->ToGroup(groupColumn(), false);
    }
    groupingBusy_ = false;
}

// The return value tells the window hook whether the message was handled; any other message
// returns false.
bool TLogform::AppMessage(const platform::WindowMessage &m)
{
    switch (m.msg) {
    case WM_NEWLOGITEM:
        messages_.send(viewer::WMLOGINFOCHANGE, 0, 0);
        return true;
    case WM_LOGITEMCHANGED:
        messages_.post(viewer::WMLOGINFOCHANGE, 0, 0);
        return true;
    case viewer::SETUP_CHANGE:
        SETUP_CHANGE();
        return true;
    default:
        return false;
    }
}

bool TLogform::GetLogs()
{
    // Without settings the day list cannot be found, and an error box is shown instead.
    if (!settings_) {
        platform::ShowError(
            QStringLiteral("# Kalvio - GetLogs\r\nObjekt mit den Einstellungen ist nicht initialisiert!"));
        return false;
    }
    try {
        const auto days = ListLogDays(settings_.get());
        if (!days)
            return false;
        // fillingList_ keeps currentCellChanged from loading a day while rows are replaced, and
        // updates stay off until the table and calendar are complete.
        fillingList_ = true;
        sg2->setUpdatesEnabled(false);
        PC1->setUpdatesEnabled(false);
        sg2->setColumnHidden(1, false);
        sg2->clearContents();
        // At least one row is kept. With no days, clearContents leaves row 0 without an item,
        // which is what the noDays test in AdvNavBar1Change detects.
        sg2->setRowCount(std::max<int>(1, int(days->size())));
        PC1->clearMarkers();
        int row = 0;
        for (const LogDay &day : *days) {
            PC1->addMarker(day.date, day.text);
            auto *text = new QTableWidgetItem(day.text);
            auto *date = new QTableWidgetItem(day.date.toString(QStringLiteral("dd.MM.yyyy")));
            date->setData(Qt::UserRole, day.date);
            sg2->setItem(row, 0, text);
            sg2->setItem(row, 1, date);
            ++row;
        }
        sg2->setColumnHidden(1, true);
        sg2->setUpdatesEnabled(true);
        PC1->setUpdatesEnabled(true);
        fillingList_ = false;
        return true;
    } catch (const std::exception &e) {
        fillingList_ = false;
        sg2->setUpdatesEnabled(true);
        PC1->setUpdatesEnabled(true);
        platform::ShowError(errorText("GetLogs", e));
        return false;
    }
}

// Adds a fresh log frame to the stacked area and shows it. Callers run FreeFrames first, so at
// most one frame exists in P1.
void TLogform::createLogFrame()
{
    logFrame_ = new Tlogframe(&messages_, P1);
    logFrame_->setObjectName(QStringLiteral("logframe"));
    P1->addWidget(logFrame_);
    P1->setCurrentWidget(logFrame_);
    logFrame_->ClearLog();
}

void TLogform::FreeFrames()
{
    // Clearing currentLogFile_ together with the frame means WMLOGINFOCHANGE has nothing to read
    // again.
    if (logFrame_) {
        P1->removeWidget(logFrame_);
        delete logFrame_;
        logFrame_ = nullptr;
        currentLogFile_.clear();
    }
    // The contact frame is disconnected from the database, and the edit windows drop their frame
    // pointers before it is deleted, so neither keeps a pointer to a deleted frame.
    if (contactFrame_) {
        if (Tcontactlistframe *list = contactList())
            list->DBDisconnect();
        if (Tcontactcardframe *cards = contactCards())
            cards->DBDisconnect();
        if (contactWindows_)
            contactWindows_->setFrames(nullptr, nullptr);
        P1->removeWidget(contactFrame_);
        delete contactFrame_;
        contactFrame_ = nullptr;
    }
}

bool TLogform::importVCards(const QString &path)
{
    // The wait cursor covers only the import itself, not the message boxes that follow.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const VCardImportResult r = ImportVCardFile(*store_, path);
    QApplication::restoreOverrideCursor();
    if (!r.ok) {
        platform::ShowError(QStringLiteral("# Kalvio - vCard importieren\r\n") + r.error);
        return false;
    }
    // Whichever contact view is shown is refreshed; with no contact frame nothing is refreshed.
    if (Tcontactlistframe *list = contactList())
        list->GridRefresh(0, 0);
    else if (Tcontactcardframe *cards = contactCards())
        cards->GridRefresh(0);
    // Reports three counts: contacts read, contacts added, and existing contacts that got extra
    // numbers.
    platform::ShowInformation(QStringLiteral("%1 Kontakte gelesen, %2 neu angelegt, %3 um Nummern ergänzt.")
                                  .arg(r.read)
                                  .arg(r.added)
                                  .arg(r.updated));
    return true;
}

bool TLogform::exportVCards(const QString &path)
{
    // The export reads directly from the connection rather than through store_.
    const VCardExportResult r = ExportVCardFile(&dm2_->AdsConnection1, path);
    if (!r.ok) {
        platform::ShowError(QStringLiteral("# Kalvio - vCard exportieren\r\n") + r.error);
        return false;
    }
    platform::ShowInformation(QStringLiteral("%1 Kontakte geschrieben.").arg(r.written));
    return true;
}

Tcontactlistframe *TLogform::contactList() const
{
    // contactCards_ is set together with the frame type in ShowContactView, and that is what makes
    // the static_cast valid. With no contact frame, both accessors return null.
    return contactCards_ ? nullptr : static_cast<Tcontactlistframe *>(contactFrame_);
}

Tcontactcardframe *TLogform::contactCards() const
{
    return contactCards_ ? static_cast<Tcontactcardframe *>(contactFrame_) : nullptr;
}

void TLogform::ShowContactView(bool cards)
{
    // Showing the kind that is already shown does nothing. Otherwise any log or contact frame is
    // freed first.
    if (contactFrame_ && contactCards_ == cards)
        return;
    FreeFrames();
    contactCards_ = cards;
    if (cards) {
        auto *frame = new Tcontactcardframe(&dm2_->AdsConnection1, &messages_, P1);
        frame->setCallLogFolder(LogFolder(settings_.get()));
        contactFrame_ = frame;
        P1->addWidget(frame);
        P1->setCurrentWidget(frame);
        // The edit windows get the new frame before DBConnect. The list connects with
        // groupColumn(), so the checked grouping box applies at once.
        contactWindows_->setFrames(nullptr, frame);
        frame->DBConnect();
    } else {
        auto *frame = new Tcontactlistframe(&dm2_->AdsConnection1, &messages_, P1);
        frame->setCallLogFolder(LogFolder(settings_.get()));
        contactFrame_ = frame;
        P1->addWidget(frame);
        P1->setCurrentWidget(frame);
        contactWindows_->setFrames(frame, nullptr);
        frame->DBConnect(groupColumn());
    }
}

void TLogform::AdvNavBar1Change(int index)
{
    // The day list counts as empty when row 0 has no item or empty text, which is how GetLogs
    // leaves it when there are no days.
    const bool noDays = !sg2->item(0, 0) || sg2->item(0, 0)->text().isEmpty();
    switch (index) {
    case ListPanel:
        // An existing log frame is kept when switching between the list and the calendar; only the
        // selection or the calendar date follows its LogDate, without reading the file again.
        if (logFrame_) {
            for (int r = 0; r < sg2->rowCount(); ++r) {
                QTableWidgetItem *date = sg2->item(r, 1);
                if (date && date->data(Qt::UserRole).toDate() == logFrame_->LogDate) {
                    fillingList_ = true;
                    sg2->setCurrentCell(r, 0);
                    fillingList_ = false;
                    break;
                }
            }
        } else {
            // Coming from the contact view, the contact frame is replaced by a new log frame,
            // which either loads the first row or shows a "no log" caption for today.
            FreeFrames();
            createLogFrame();
            if (noDays) {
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
            PC1->setDate(logFrame_->LogDate);
        } else {
            FreeFrames();
            createLogFrame();
            if (PC1->markerCount() == 0) {
                logFrame_->LogDate = QDate::currentDate();
                logFrame_->NoLog = true;
                logFrame_->setCaption(QStringLiteral("Kein Protokoll vorhanden."));
            } else {
                SelectNewestDay();
            }
        }
        break;
    case ContactsPanel:
        // The contact view is rebuilt with the kind chosen by the radio buttons, which frees the
        // log frame.
        ShowContactView(cardsChoice_->isChecked());
        break;
    default:
        break;
    }
    // The actions are recomputed at once so that menus and toolbar match the new frame without
    // waiting for the next tick.
    updateActions();
}

void TLogform::selectDayRow(int row)
{
    // The row is selected silently and sg2Click is then called directly, so the day is loaded
    // exactly once.
    fillingList_ = true;
    sg2->setCurrentCell(row, 0);
    fillingList_ = false;
    sg2Click();
}

void TLogform::SelectNewestDay()
{
    // Today is chosen if it has a marker. Otherwise the latest marker after 1 Jan 1900 is used;
    // for example, with markers on 3 and 10 May and an unmarked 12 May today, 10 May is chosen.
    // With no such marker the date stays invalid and nothing is selected.
    QDate day = QDate::currentDate();
    if (!PC1->hasMarker(day)) {
        QDate newest;
        for (const QDate &d : PC1->markerDates())
            if (d > QDate(1900, 1, 1) && (!newest.isValid() || d > newest))
                newest = d;
        day = newest;
    }
    if (!day.isValid())
        return;
    PC1DaySelect(day);
    PC1->setDate(day);
}

// An empty path returns false without a message, while a missing file shows an error. After a
// failed read the caption is cleared, but LogDate and currentLogFile_ keep their old values.
bool TLogform::showDay(const QDate &date, const QString &caption)
{
    const QString path = LogFileOfDay(settings_.get(), date);
    if (path.isEmpty())
        return false;
    if (!QFileInfo::exists(path)) {
        platform::ShowError(QStringLiteral("Die gewünschte Protokolldatei konnte nicht gefunden werden."));
        return false;
    }
    if (logFrame_->ReadLogFile(path)) {
        const auto day = LogFileDay(QFileInfo(path).fileName());
        // The date parsed from the file name wins over the requested date; the requested date is
        // used only when the name gives none.
        logFrame_->LogDate = day ? *day : date;
        logFrame_->setCaption(caption);
        logFrame_->NoLog = false;
        currentLogFile_ = path;
        return true;
    }
    logFrame_->setCaption(QString());
    return false;
}

void TLogform::sg2Click()
{
    const int row = sg2->currentRow();
    QTableWidgetItem *item = row >= 0 ? sg2->item(row, 0) : nullptr;
    const QString text = item ? item->text() : QString();
    // Only rows whose text starts with the day prefix are loaded, and GetListDate takes the date
    // from that text. A day that is already shown is not read again.
    if (text.isEmpty() || !text.startsWith(QStringLiteral("Protokoll vom ")))
        return;
    const QDate date = GetListDate(text);
    if (logFrame_ && date != logFrame_->LogDate)
        showDay(date, text);
}

void TLogform::PC1DaySelect(const QDate &date)
{
    // Only marked days are loaded, only into an existing log frame, and not when that day is
    // already shown. The caption comes from the marker's hint.
    if (!PC1->hasMarker(date) || !logFrame_ || date == logFrame_->LogDate)
        return;
    showDay(date, PC1->markerHint(date));
}

void TLogform::WMLOGINFOCHANGE()
{
    // logBusy_ stays above zero during the reread, which closeEvent uses to postpone closing.
    BusyScope busy(logBusy_);
    try {
        if (logFrame_ && !currentLogFile_.isEmpty()) {
            // Pending events run first and may free the log frame, for example when the user
            // switches to contacts, so the frame is checked again afterwards.
            QCoreApplication::processEvents();
            if (!logFrame_)
                return;
            // If the file is gone, currentLogFile_ is cleared so later change messages skip the
            // read.
            if (QFileInfo(currentLogFile_).isFile())
                logFrame_->ReadLogFile(currentLogFile_);
            else
                currentLogFile_.clear();
        }
    } catch (const std::exception &e) {
        platform::ShowError(errorText("WMLOGINFOCHANGE", e));
    }
}

void TLogform::WMSTATUSPANEL(int count, int kind)
{
    BusyScope busy(logBusy_);
    statusBar_->setStatusText(StatusPaneText(count, kind));
}

void TLogform::LogFo_DelLogExecute()
{
    if (!logFrame_ || logFrame_->NoLog)
        return;
    bool deleted = false;
    try {
        // The current day's log is never deleted, and any other day needs a yes to the question
        // first.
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
    // When no days are left, the contact panel is shown, which frees the log frame, and both log
    // panels are disabled. That is also why logFrame_ is checked again below.
    if (!GetLogs()) {
        AdvNavBar1->setActivePanel(ContactsPanel);
        AdvNavBar1->setPanelEnabled(ListPanel, false);
        AdvNavBar1->setPanelEnabled(CalendarPanel, false);
        return;
    }
    if (!logFrame_)
        return;
    // After a deletion the calendar jumps to the newest day and the list to its first row. With
    // nothing left to show, the log frame is reset.
    if (AdvNavBar1->activePanel() == CalendarPanel) {
        if (PC1->markerCount() == 0) {
            logFrame_->ResetLog();
            PC1->setDate(QDate::currentDate());
        } else {
            SelectNewestDay();
        }
    } else {
        QTableWidgetItem *first = sg2->item(0, 0);
        if (first && !first->text().isEmpty())
            selectDayRow(0);
        else
            logFrame_->ResetLog();
    }
}

void TLogform::SETUP_CHANGE()
{
    try {
        if (settings_)
            settings_->ReadFromIni();
        if (logFrame_) {
            currentLogFile_.clear();
            logFrame_->ResetLog();
            // The shown day is read again from the new folder.
            logFrame_->LogDate = QDate();
            if (!GetLogs()) {
                AdvNavBar1->setEnabled(false);
                return;
            }
            // Only the panel that is showing reloads a day. The calendar reloads only when it has
            // markers.
            if (AdvNavBar1->activePanel() == CalendarPanel && PC1->markerCount() > 0) {
                SelectNewestDay();
            } else if (AdvNavBar1->activePanel() == ListPanel) {
                QTableWidgetItem *first = sg2->item(0, 0);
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

WindowState TLogform::ruleState() const
{
    WindowState s;
    s.logFrame = logFrame_ != nullptr;
    s.noLog = logFrame_ && logFrame_->NoLog;
    s.contactFrame = contactFrame_ != nullptr;
    s.databaseOpen = dm2_ && dm2_->IsConnected();
    // A selected id of -1 means no contact is selected, and it is also used when no contact frame
    // exists.
    const int selected = contactList() ? contactList()->SelectedContactId()
        : contactCards()                ? contactCards()->SelectedContactId()
                                        : -1;
    s.contactSelected = selected != -1;
    // With no probe set, the monitor counts as not running.
    s.monitorRunning = monitorProbe_ && monitorProbe_();
    return s;
}

void TLogform::updateActions()
{
    // EnablingFor maps the window state to one flag per action. Import and export ignore it and
    // depend only on an open database connection.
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
    set("LogFo_ContImport", dm2_ && dm2_->IsConnected());
    set("LogFo_ContExport", dm2_ && dm2_->IsConnected());
    set("LogFo_CloseApp", e.closeApp);
    set("LogFo_MoniSTART", e.moniStart);
    set("LogFo_MoniSTOP", e.moniStop);
}

void TLogform::loadHintBox()
{
    hintBox_->clear();
    QFile file(platform::ProgramsPath(QStringLiteral("kalenderinfo.rtf")));
    // A missing or unreadable file leaves the box empty.
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    // At most 1 << 20 = 1,048,576 bytes are read and converted to HTML.
    hintBox_->setHtml(RtfToHtml(file.read(1 << 20)));
}

void TLogform::runProgram(const QString &program)
{
    // Only the Failed result shows the launcher's error text; other results pass silently.
    if (RzLauncher1.launch(program) == platform::ProgramLauncher::Result::Failed)
        platform::ShowError(RzLauncher1.errorText());
}

void TLogform::ShowInfo()
{
    // A modal dialog on the stack. Its labels and button are children of box and are deleted with
    // it when the method returns.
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

void TLogform::searchTextChanged()
{
    // Empty or blank text cancels the pending wait and any running search, clears the hits and
    // shows the day table again.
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

void TLogform::startSearch()
{
    const QString query = searchField_->text();
    // The text is checked again because it may have changed during the wait. The untrimmed text is
    // passed on as the query.
    if (query.trimmed().isEmpty())
        return;
    searchModel_.clear();
    searchCount_ = 0;
    listStack_->setCurrentIndex(1);
    searchState_->setText(QStringLiteral("Suche läuft..."));
    search_.start(LogFolder(settings_.get()), query);
}

void TLogform::showSearchHitAt(const QModelIndex &index)
{
    if (const SearchHit *hit = searchModel_.hit(index.row()))
        openSearchHit(*hit);
}

void TLogform::openSearchHit(const SearchHit &hit)
{
    // With no log frame, switching to the list panel is expected to create one through
    // AdvNavBar1Change; if it does not, the hit is dropped.
    if (!logFrame_)
        AdvNavBar1->setActivePanel(ListPanel);
    if (!logFrame_)
        return;
    // The file is read only when the hit is on another day or no file is loaded. The matching row
    // is selected silently so the list follows without a second read.
    if (logFrame_->LogDate != hit.day || currentLogFile_.isEmpty()) {
        int row = -1;
        for (int r = 0; r < sg2->rowCount() && row < 0; ++r)
            if (QTableWidgetItem *d = sg2->item(r, 1); d && d->data(Qt::UserRole).toDate() == hit.day)
                row = r;
        if (row >= 0) {
            fillingList_ = true;
            sg2->setCurrentCell(row, 0);
            fillingList_ = false;
        }
        if (!showDay(hit.day, LogDayText(hit.day)))
            return;
    }
    // The record is selected even when the day was already shown, so a repeated open just
    // reselects it.
    logFrame_->selectRecord(hit.row.record);
}

void TLogform::restoreWindowState()
{
    platform::RegistryKey key;
    // The key is opened without creating it, so at first start the defaults from the constructor
    // stay.
    if (!key.open(platform::RootKey::CurrentUser, kStateKey, false))
        return;
    const QRect r(key.readString(QStringLiteral("Left")).toInt(), key.readString(QStringLiteral("Top")).toInt(),
                  key.readString(QStringLiteral("Width")).toInt(), key.readString(QStringLiteral("Height")).toInt());
    // Missing values read as 0, so the geometry is applied only when both sizes reach the minimum.
    // For example, a saved width of 600 is below 700 and the saved geometry is ignored.
    if (r.width() >= minimumWidth() && r.height() >= minimumHeight()) {
        resize(r.size());
        move(r.topLeft());
    }
    if (key.readString(QStringLiteral("State")) == QLatin1String("Maximized"))
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TLogform::saveWindowState()
{
    platform::RegistryKey key;
    if (!key.open(platform::RootKey::CurrentUser, kStateKey, true))
        return;
    // normalGeometry is used when it is valid, so a maximized window saves the size it returns to,
    // and the maximized state is written separately.
    const QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
    key.writeString(QStringLiteral("Left"), QString::number(r.x()));
    key.writeString(QStringLiteral("Top"), QString::number(r.y()));
    key.writeString(QStringLiteral("Width"), QString::number(r.width()));
    key.writeString(QStringLiteral("Height"), QString::number(r.height()));
    key.writeString(QStringLiteral("State"), isMaximized() ? QStringLiteral("Maximized") : QStringLiteral("Normal"));
}

void TLogform::closeEvent(QCloseEvent *e)
{
    // While a log read is running, the close is refused and retried after one second, possibly
    // several times. closing_ allows only one pending retry and one wait cursor, and that cursor
    // is popped before each retry calls close() again.
    if (LogBusy()) {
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
    // Teardown order on a real close: stop the search, save the geometry, then free the frames
    // before the edit windows.
    search_.cancel();
    saveWindowState();
    FreeFrames();
    contactWindows_->freeAll();
    e->accept();
}

} // namespace viewer
