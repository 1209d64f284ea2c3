// How the main window is put together: its actions, menus and the panels
// of the navigation bar.
#include "viewer/ViewerWindow.h"

#include "platform/AppDir.h"
#include "platform/Exceptions.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/Version.h"
#include "platform/gui/KeyboardLocks.h"
#include "shared/ContactDatabase.h"
#include "shared/Settings.h"
#include "viewer/contacts/ContactCardView.h"
#include "viewer/contacts/ContactEditWindows.h"
#include "viewer/contacts/ContactListView.h"
#include "viewer/contacts/ContactStore.h"
#include "viewer/contacts/VCardTransfer.h"
#include "viewer/export/LogExport.h"
#include "viewer/log/LogDayView.h"
#include "shared/RichTextFile.h"
#include "viewer/log/ViewerImages.h"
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

// Creates every action of the window and files it in actions_ under its object name.
// assignShortcuts, buildMenus and the toolbar fetch them again through action() with the same name
// strings, so this must run before them, and a name changed here has to change there too.
void ViewerWindow::buildActions()
{
    // A non-empty hint becomes both the status-bar tip and the tool tip, while an empty one, as
    // for the "?" action, leaves both unset. An image of -1 means no icon; any other value is
    // passed to ActionImage as its index.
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
    // Goes through QWidget::close, so the window receives a close event and its close handling
    // runs, rather than the application being ended directly.
    connect(add("LogFo_Close", QStringLiteral("&Beenden"), QStringLiteral("Kalvio schließen"), 0),
            &QAction::triggered, this, &QWidget::close);
    connect(add("LogFo_Find", QStringLiteral("&Suchen..."), QStringLiteral("Anrufe aller Tage durchsuchen"), -1),
            &QAction::triggered, this, &ViewerWindow::focusSearch);
    connect(add("LogFo_Refresh", QStringLiteral("&Aktualisieren"), QStringLiteral("Anzeige neu einlesen"), -1),
            &QAction::triggered, this, &ViewerWindow::refreshView);
    // The three contact actions hand off to contactWindows_ without checking it, so it has to
    // exist before any of them can be triggered.
    connect(add("LogFo_ContNew", QStringLiteral("&Neu..."), QStringLiteral("Kontakt anlegen"), 6),
            &QAction::triggered, this, [this] { contactWindows_->onNewContactAction(); });
    connect(add("LogFo_ContEdit", QStringLiteral("&Bearbeiten..."), QStringLiteral("Kontakt bearbeiten"), 8),
            &QAction::triggered, this, [this] { contactWindows_->onEditContactAction(); });
    connect(add("LogFo_ContDel", QStringLiteral("&Löschen"), QStringLiteral("Kontakt löschen"), 7),
            &QAction::triggered, this, [this] { contactWindows_->onDeleteContactAction(); });
    connect(add("LogFo_ContImport", QStringLiteral("vCard &importieren..."),
                QStringLiteral("Kontakte aus einer vCard-Datei übernehmen"), -1),
            &QAction::triggered, this, [this] {
                // An empty path means the file dialog was cancelled, and then nothing is imported.
                const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("vCard importieren"), QString(),
                                                                  QStringLiteral("vCard (*.vcf *.vcard);;Alle Dateien (*)"));
                if (!path.isEmpty())
                    importVCards(path);
            });
    connect(add("LogFo_ContExport", QStringLiteral("vCard e&xportieren..."),
                QStringLiteral("Alle Kontakte in eine vCard-Datei schreiben"), -1),
            &QAction::triggered, this, [this] {
                // Suggests "kontakte.vcf" as the file name; a cancelled dialog returns an empty
                // path and nothing is written.
                const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("vCard exportieren"),
                                                                  QStringLiteral("kontakte.vcf"),
                                                                  QStringLiteral("vCard (*.vcf)"));
                if (!path.isEmpty())
                    exportVCards(path);
            });
    // Export and Print act only while a log day view is shown and it holds a log; otherwise the
    // trigger does nothing. Export receives the rows the view reports as shown, together with
    // currentLogFile_.
    connect(add("LogFo_Export", QStringLiteral("&Exportieren..."), QStringLiteral("Protokoll exportieren"), 4),
            &QAction::triggered, this, [this] {
                if (logFrame_ && !logFrame_->NoLog)
                    showExportForm(this, currentLogFile_, logFrame_->shownRows());
            });
    connect(add("LogFo_Print", QStringLiteral("&Drucken"), QStringLiteral("Protokoll drucken"), 3),
            &QAction::triggered, this, [this] {
                if (logFrame_ && !logFrame_->NoLog)
                    logFrame_->printLog();
            });
    connect(add("LogFo_DelLog", QStringLiteral("&Löschen"), QStringLiteral("Protokoll löschen"), 5),
            &QAction::triggered, this, &ViewerWindow::deleteShownLog);
    // This action and Anhalten/Fortsetzen do not act on this process: they post a message to the
    // window titled kMonitorTitle. Starten and Einstellungen start a separate program by name
    // through launch_.
    connect(add("LogFo_CloseApp", QStringLiteral("&Beenden"), QStringLiteral("Lurvik beenden"), 11),
            &QAction::triggered, this, [] { platform::PostMessage(kMonitorTitle, kMsgCloseMonitor, 0, 0); });
    connect(add("LogFo_MoniSTART", QStringLiteral("&Starten"), QStringLiteral("Lurvik starten"), 10),
            &QAction::triggered, this, [this] { launch_(QStringLiteral("lurvik")); });
    connect(add("LogFo_MoniSTOP", QStringLiteral("&Anhalten/Fortsetzen"),
                QStringLiteral("Lurvik anhalten bzw. fortsetzen"), 9),
            &QAction::triggered, this, [] { platform::PostMessage(kMonitorTitle, kMsgPauseMonitor, 0, 0); });
    connect(add("LogFo_Setup", QStringLiteral("&Einstellungen..."), QStringLiteral("Einstellungen öffnen"), 2),
            &QAction::triggered, this, [this] { launch_(QStringLiteral("kestrin")); });
    // Has no hint and no icon; buildMenus puts it straight on the menu bar rather than in a menu.
    connect(add("LogFo_About", QStringLiteral("?"), QString(), -1), &QAction::triggered, this, &ViewerWindow::showInfo);
}

// Needs buildActions to have run, since every entry is looked up by its action name. The
// QKeySequence::StandardKey values resolve to the current platform's bindings. If both delete
// actions were enabled at once, Qt would treat Delete as ambiguous and trigger neither.
void ViewerWindow::assignShortcuts()
{
    // The desktop's own keys where there is one; Delete goes to whichever of
    // the two delete actions the shown view enables.
    const struct {
        const char *action;
        QKeySequence keys;
    } shortcuts[] = {
        {"LogFo_Close", QKeySequence::Quit},      {"LogFo_Find", QKeySequence::Find},
        {"LogFo_Refresh", QKeySequence::Refresh}, {"LogFo_ContNew", QKeySequence::New},
        {"LogFo_ContDel", QKeySequence::Delete},  {"LogFo_DelLog", QKeySequence::Delete},
        {"LogFo_Print", QKeySequence::Print},     {"LogFo_Export", QKeySequence(Qt::CTRL | Qt::Key_E)},
    };
    // Each name in the table must match one given in buildActions, because action() is called on
    // it without a check.
    for (const auto &s : shortcuts)
        action(QLatin1String(s.action))->setShortcut(s.keys);
}

// The search field lives on the list panel, so that panel is brought forward first. selectAll lets
// the next keystrokes replace the previous query instead of appending to it.
void ViewerWindow::focusSearch()
{
    if (navigationBar_->activePanel() != ListPanel)
        navigationBar_->setActivePanel(ListPanel);
    searchField_->setFocus(Qt::ShortcutFocusReason);
    searchField_->selectAll();
}

// The views are tried in order: log view, contact list, then contact cards, and only the first one
// present is refreshed. For the log view, the shown day's row is marked and the day list reloaded
// only if getLogs() reports success.
void ViewerWindow::refreshView()
{
    if (logFrame_) {
        if (getLogs()) {
            markShownDayRow();
            reloadLogDays();
        }
    } else if (ContactListView *list = contactList()) {
        list->gridRefresh(0, 0);
    } else if (ContactCardView *cards = contactCards()) {
        cards->gridRefresh(0);
    }
}

void ViewerWindow::buildMenus()
{
    // Print, New and Edit appear both in a menu and on the toolbar as the same QAction objects, so
    // enabling or disabling one action changes both places at once.
    QMenuBar *bar = menuBar();
    QMenu *program = bar->addMenu(QStringLiteral("P&rogramm"));
    program->setObjectName(QStringLiteral("menuProgramm"));
    program->addAction(action(QStringLiteral("LogFo_Find")));
    program->addAction(action(QStringLiteral("LogFo_Refresh")));
    program->addSeparator();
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
    // Qt hides tool tips on menu entries by default; turning them on makes the hints set in
    // buildActions visible. The "?" action is not in any of these menus, so opening it does not
    // run updateActions.
    for (QMenu *m : {program, contact, log, monitor, extras}) {
        m->setToolTipsVisible(true);
        // The menus show the current rules when they open.
        connect(m, &QMenu::aboutToShow, this, &ViewerWindow::updateActions);
    }

    QToolBar *tools = addToolBar(QStringLiteral("Werkzeuge"));
    // QMainWindow::saveState and restoreState identify a toolbar by its object name.
    tools->setObjectName(QStringLiteral("ToolBar1"));
    tools->setMovable(false);
    tools->setToolButtonStyle(Qt::ToolButtonIconOnly);
    tools->addAction(action(QStringLiteral("LogFo_Print")));
    tools->addSeparator();
    tools->addAction(action(QStringLiteral("LogFo_ContNew")));
    tools->addAction(action(QStringLiteral("LogFo_ContEdit")));
}

// The day list is added to the stack first, so it is page 0 and the page shown at start; the
// search results are page 1.
QWidget *ViewerWindow::buildListPanel()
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

    listStack_ = new QStackedWidget(panel);
    listStack_->addWidget(buildDayList(listStack_));
    listStack_->addWidget(buildSearchResults(listStack_));
    layout->addWidget(listStack_, 1);
    // Wires signals to searchField_ and searchView_, so it can only run once both pages have been
    // built.
    connectSearch();
    return panel;
}

QWidget *ViewerWindow::buildDayList(QWidget *parent)
{
    // Starts with one row and two columns; the first column stretches and the day column keeps its
    // own width.
    dayList_ = new QTableWidget(1, 2, parent);
    dayList_->setObjectName(QStringLiteral("sg2"));
    dayList_->setHorizontalHeaderLabels({QStringLiteral("Protokolldateien"), QStringLiteral("Tag")});
    dayList_->verticalHeader()->hide();
    dayList_->verticalHeader()->setDefaultSectionSize(20);
    dayList_->horizontalHeader()->setStretchLastSection(false);
    dayList_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    dayList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    dayList_->setSelectionMode(QAbstractItemView::SingleSelection);
    dayList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dayList_->setShowGrid(false);
    dayList_->setTabKeyNavigation(false);
    // A press on another row changes the current row before the click
    // arrives: that click is the same choice and is not handled twice.
    connect(dayList_, &QTableWidget::cellClicked, this, [this](int row, int) {
        // pressedRow_ is set by currentCellChanged when the left button was down. Example: the
        // user presses row 3 while row 1 is current. currentCellChanged(3, …, 1) stores 3 and
        // opens that day. The following click on row 3 finds the marker, clears it to -1 and
        // returns. A second click on row 3 then reaches onDayListClicked.
        if (row == pressedRow_) {
            pressedRow_ = -1;
            return;
        }
        onDayListClicked();
    });
    connect(dayList_, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous, int) {
        // Skipped when the row did not change, when there is no row (-1), or while fillingList_ is
        // set, so filling the list does not open a day. A change by keyboard leaves pressedRow_ at
        // -1, so a later click is handled normally.
        if (row == previous || row < 0 || fillingList_)
            return;
        pressedRow_ = (QApplication::mouseButtons() & Qt::LeftButton) ? row : -1;
        onDayListClicked();
    });
    return dayList_;
}

QWidget *ViewerWindow::buildSearchResults(QWidget *parent)
{
    // A state label sits above a table on searchModel_. Each row is two text lines plus 6 pixels
    // tall; with a 14-pixel font, 2·14+6 gives 34. Horizontal scrolling is off and long text is
    // elided at the right, so the table never grows wider.
    auto *results = new QWidget(parent);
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
    searchView_->verticalHeader()->setDefaultSectionSize(2 * searchView_->fontMetrics().height() + 6);
    searchView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    searchView_->setSelectionMode(QAbstractItemView::SingleSelection);
    searchView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    searchView_->setShowGrid(false);
    searchView_->setTabKeyNavigation(false);
    searchView_->setAlternatingRowColors(true);
    searchView_->setWordWrap(false);
    searchView_->setTextElideMode(Qt::ElideRight);
    searchView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    searchView_->setIconSize(QSize(16, 16));
    resultsLayout->addWidget(searchView_, 1);
    return results;
}

void ViewerWindow::connectSearch()
{
    // Each text change goes to searchTextChanged. The single-shot timer calls startSearch 120 ms
    // after it was last started.
    searchDelay_ = new QTimer(this);
    searchDelay_->setSingleShot(true);
    searchDelay_->setInterval(120);
    connect(searchDelay_, &QTimer::timeout, this, &ViewerWindow::startSearch);
    connect(searchField_, &QLineEdit::textChanged, this, &ViewerWindow::searchTextChanged);
    connect(searchField_, &QLineEdit::returnPressed, this, [this] {
        // Return runs a search that is still waiting on the timer at once. With no search pending,
        // it moves focus to the first result, if there is one.
        if (searchDelay_->isActive()) {
            searchDelay_->stop();
            startSearch();
        } else if (searchModel_.rowCount() > 0) {
            searchView_->setFocus();
            searchView_->selectRow(0);
        }
    });
    // Both clicks and activation (Enter or double click) go to showSearchHitAt, so the mouse and
    // the keyboard open a hit the same way.
    connect(searchView_, &QTableView::clicked, this, &ViewerWindow::showSearchHitAt);
    connect(searchView_, &QTableView::activated, this, &ViewerWindow::showSearchHitAt);
    connect(&search_, &CallSearch::hitsFound, this, [this](const std::vector<SearchHit> &hits) {
        // Hits arrive in batches; each batch is appended to the model and added to searchCount_
        // for the running label.
        searchModel_.append(hits);
        searchCount_ += int(hits.size());
        searchState_->setText(QStringLiteral("Suche läuft... %1 Treffer").arg(searchCount_));
    });
    connect(&search_, &CallSearch::finished, this, [this](int count) {
        // The finished count replaces the running label: 0 gives "Keine Anrufe gefunden.", 1 the
        // singular, and 5 gives "5 Anrufe gefunden".
        searchState_->setText(count == 0 ? QStringLiteral("Keine Anrufe gefunden.")
                              : count == 1 ? QStringLiteral("1 Anruf gefunden")
                                           : QStringLiteral("%1 Anrufe gefunden").arg(count));
    });
}

QWidget *ViewerWindow::buildCalendarPanel()
{
    auto *panel = new QWidget;
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(2, 2, 2, 2);
    calendar_ = new widgets::EventCalendar(panel);
    calendar_->setObjectName(QStringLiteral("PC1"));
    layout->addWidget(calendar_);
    // A day picked in the calendar goes to onCalendarDaySelected.
    connect(calendar_, &widgets::EventCalendar::daySelected, this, &ViewerWindow::onCalendarDaySelected);
    // The caption and the box go together: without a hint file neither shows.
    auto *hintArea = new QWidget(panel);
    auto *hintLayout = new QVBoxLayout(hintArea);
    hintLayout->setContentsMargins(0, 0, 0, 0);
    auto *hint = new QLabel(QStringLiteral("Hinweis:"), hintArea);
    QFont f = hint->font();
    f.setBold(true);
    hint->setFont(f);
    hintLayout->addWidget(hint);
    hintBox_ = new QTextEdit(hintArea);
    hintBox_->setObjectName(QStringLiteral("hintBox"));
    hintBox_->setReadOnly(true);
    hintLayout->addWidget(hintBox_, 1);
    layout->addWidget(hintArea, 1);
    layout->addStretch(0);
    return panel;
}

QWidget *ViewerWindow::buildContactsPanel()
{
    auto *panel = new QWidget;
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(6, 6, 6, 6);
    auto *view = new QLabel(QStringLiteral("Ansicht:"), panel);
    layout->addWidget(view);
    // The three radio buttons share one parent, so Qt's auto-exclusivity lets only one be checked
    // at a time without a QButtonGroup. The list is checked at start.
    listChoice_ = new QRadioButton(QStringLiteral("Liste"), panel);
    listChoice_->setObjectName(QStringLiteral("rbList"));
    cardsChoice_ = new QRadioButton(QStringLiteral("Adresskarten"), panel);
    cardsChoice_->setObjectName(QStringLiteral("rbCards"));
    listChoice_->setChecked(true);
    blockListChoice_ = new QRadioButton(QStringLiteral("Sperrliste"), panel);
    blockListChoice_->setObjectName(QStringLiteral("rbBlockList"));
    layout->addWidget(listChoice_);
    layout->addWidget(cardsChoice_);
    layout->addWidget(blockListChoice_);
    layout->addSpacing(8);
    layout->addWidget(new QLabel(QStringLiteral("Gruppieren nach:"), panel));
    const QString captions[4] = {QStringLiteral("ohne Gruppierung"), QStringLiteral("Kategorie"),
                                 QStringLiteral("PLZ"), QStringLiteral("Ort")};
    // Four grouping boxes, indexed 0 to 3; box 0, "ohne Gruppierung", is checked at start.
    for (int i = 0; i < 4; ++i) {
        groupBoxes_[i] = new QCheckBox(captions[i], panel);
        groupBoxes_[i]->setObjectName(QStringLiteral("cbGroup%1").arg(i));
        layout->addWidget(groupBoxes_[i]);
        // i is captured by value, so each box reports its own index to groupingClicked.
        connect(groupBoxes_[i], &QCheckBox::clicked, this, [this, i] { groupingClicked(i); });
    }
    groupBoxes_[0]->setChecked(true);
    layout->addStretch(1);
    // Only clicks switch the view, so setChecked from code changes the button but not the shown
    // view. Grouping is offered only with the list; cards and the block list disable the boxes.
    connect(listChoice_, &QRadioButton::clicked, this, [this] {
        showContactView(false);
        for (QCheckBox *b : groupBoxes_)
            b->setEnabled(true);
    });
    connect(cardsChoice_, &QRadioButton::clicked, this, [this] {
        showContactView(true);
        for (QCheckBox *b : groupBoxes_)
            b->setEnabled(false);
    });
    connect(blockListChoice_, &QRadioButton::clicked, this, [this] {
        ShowBlockListView();
        for (QCheckBox *b : groupBoxes_)
            b->setEnabled(false);
    });
    return panel;
}

} // namespace viewer
