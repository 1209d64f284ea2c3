/*
 * Builds the settings window and ties it to the plug-in host. The constructor lays out the group
 * bar, title strip, page panel and buttons, then creates a PluginHost over the page panel with
 * onPageChanged as the change notification. loadCatalogue lets the catalogue call addModuleGroup
 * and addPageEntry, which put every entry into both the group bar and the settings menu, matched
 * by the tag module + 1; showFirstPage then opens the first group's first item. Clicks, menu
 * actions and the page-step keys all end in showEntry, which asks the host to switch. The enabled
 * state of applyAction serves as the unsaved-changes flag that the host and unloadPage read.
 */
#include "settingshost/SettingsWindow.h"

#include "settingshost/AboutDialog.h"
#include "settingshost/GroupBar.h"
#include "platform/Exceptions.h"
#include "platform/MessageBox.h"
#include "platform/Version.h"
#include "platform/gui/KeyboardLocks.h"
#include "widgets/CutLabel.h"
#include "widgets/StatusBar.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QToolButton>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Captions from the catalogue are shown as written: an '&' is no accelerator.
QString menuText(const QString &caption) { return QString(caption).replace(QLatin1Char('&'), QStringLiteral("&&")); }

// The selectors match on object names: P1, Label1, TCIFP1, CL1, P3 and P4 are set in buildUi, and
// the group selectors take effect only on group-bar widgets that carry those names. Renaming
// either side silently drops that styling.
const QString kStyle = QStringLiteral(R"(
QMenuBar { background: #9EBEF5; font-weight: bold; border-bottom: 1px solid #758DC6; }
QMenuBar::item:selected { background: #D0D0D0; border: 1px solid #063A95; }
QMenu { background: #9EBEF5; }
QMenu::item:selected { background: #D0D0D0; color: black; border: 1px solid #063A95; }
#P1 { background: #C4DAFA; border-right: 1px solid #758DC6; }
#Label1 { color: white; font-family: Verdana; font-weight: bold; padding-left: 6px;
          background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #063A95, stop:1 #5987D6); }
#RzGB1 { background: #C4DAFA; }
#group { background: white; border: 1px solid #758DC6; }
#groupCaption { background: #7FA1E3; color: white; font-weight: bold; border: none; padding: 3px; text-align: left; }
#groupCaption:hover { color: white; background: #5987D6; }
#groupItem { color: #063A95; border: none; text-align: left; padding: 2px; }
#groupItem:hover { color: #21A121; text-decoration: underline; }
#groupItem:disabled { color: #A0A0A0; }
#TCIFP1 { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #063A95, stop:1 #5987D6); }
#CL1 { color: white; font-family: Verdana; padding-left: 6px; }
#P4, #P3 { background: #C4DAFA; }
#P3 { border-top: 1px solid #758DC6; border-bottom: 1px solid #758DC6; }
QStatusBar { background: #9EBEF5; }
)");

QString errorText(const QString &operation, const std::exception &e)
{
    return QStringLiteral("# Main - ") + operation + QStringLiteral("\r\n")
        + platform::describeException(e, QStringLiteral(" \\ "));
}

} // namespace

SettingsWindow::SettingsWindow(QWidget *parent) : QMainWindow(parent)
{
    // buildUi must run first, because the host keeps pagePanel_ and the two callbacks use
    // applyAction and titleLabel_, which are all created there.
    buildUi();
    host_ = std::make_unique<PluginHost>(pagePanel_, &SettingsWindow::onPageChanged, this);
    // onPageChanged turns applyAction on and off as the page reports, so its enabled state is the
    // only record of unsaved changes.
    host_->hasUnsavedChanges = [this] { return applyAction->isEnabled(); };
    host_->pageUnloading = [this] { titleLabel_->setCaption(QString()); };
}

// unloadPage's destroyed_ guard makes this a no-op once closeEvent has unloaded. Otherwise the
// page library is freed here, before host_ and the panel it drew into are destroyed.
SettingsWindow::~SettingsWindow() { unloadPage(); }

void SettingsWindow::buildUi()
{
    setWindowTitle(QStringLiteral("Programmeinstellungen"));
    setObjectName(QStringLiteral("Main"));
    setStyleSheet(kStyle);

    closeAction = new QAction(QStringLiteral("&Schließen"), this);
    okAction = new QAction(QStringLiteral("OK"), this);
    applyAction = new QAction(QStringLiteral("Übernehmen"), this);
    aboutAction = new QAction(QStringLiteral("&Info..."), this);
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
    connect(okAction, &QAction::triggered, this, &SettingsWindow::saveAndClose);
    connect(applyAction, &QAction::triggered, this, &SettingsWindow::applyChanges);
    connect(aboutAction, &QAction::triggered, this, &SettingsWindow::showAbout);
    // The desktop's keys, and Ctrl+Q and Ctrl+W where its key scheme binds none.
    QList<QKeySequence> closeKeys =
        QKeySequence::keyBindings(QKeySequence::Quit) + QKeySequence::keyBindings(QKeySequence::Close);
    // Each key is added only when the desktop's bindings lack it, so the same sequence is never
    // registered twice on the action.
    for (const QKeySequence &key : {QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::CTRL | Qt::Key_W)})
        if (!closeKeys.contains(key))
            closeKeys << key;
    closeAction->setShortcuts(closeKeys);
    nextPageAction = new QAction(QStringLiteral("Nächste Seite"), this);
    nextPageAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_PageDown), QKeySequence(Qt::ALT | Qt::Key_Down)});
    previousPageAction = new QAction(QStringLiteral("Vorige Seite"), this);
    previousPageAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_PageUp), QKeySequence(Qt::ALT | Qt::Key_Up)});
    connect(nextPageAction, &QAction::triggered, this, [this] { stepPage(1); });
    connect(previousPageAction, &QAction::triggered, this, [this] { stepPage(-1); });
    // Shortcuts of the window's own, whatever the menu bar does with its actions.
    addActions({closeAction, nextPageAction, previousPageAction});

    QMenuBar *bar = menuBar();
    bar->setFixedHeight(25);
    bar->addAction(closeAction);
    // addModuleGroup and addPageEntry fill this menu later with one submenu per module, tagged
    // like the group bar.
    settingsMenu_ = bar->addMenu(QStringLiteral("&Einstellungen"));
    QMenu *help = bar->addMenu(QStringLiteral("?"));
    help->addAction(aboutAction);

    auto *central = new QWidget(this);
    auto *row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *groupPanel = new QFrame(central);
    groupPanel->setObjectName(QStringLiteral("P1"));
    groupPanel->setFixedWidth(201);
    auto *left = new QVBoxLayout(groupPanel);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    auto *groupHeading = new QLabel(QStringLiteral("Einstellungen"), groupPanel);
    groupHeading->setObjectName(QStringLiteral("Label1"));
    groupHeading->setFixedHeight(21);
    left->addWidget(groupHeading);
    auto *headingRule = new QFrame(groupPanel);
    headingRule->setFixedHeight(1);
    headingRule->setStyleSheet(QStringLiteral("background: #758DC6;"));
    left->addWidget(headingRule);
    auto *scroll = new QScrollArea(groupPanel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is created without a parent; setWidget hands its ownership to the scroll area.
    groupBar_ = new GroupBar;
    scroll->setWidget(groupBar_);
    left->addWidget(scroll, 1);
    row->addWidget(groupPanel);
    connect(groupBar_, &GroupBar::itemClicked, this, &SettingsWindow::onGroupBarItemClicked);

    auto *pageArea = new QWidget(central);
    auto *right = new QVBoxLayout(pageArea);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    auto *titlePanel = new QFrame(pageArea);
    titlePanel->setObjectName(QStringLiteral("TCIFP1"));
    titlePanel->setFixedHeight(23);
    auto *titleRow = new QHBoxLayout(titlePanel);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleLabel_ = new CutLabel(titlePanel);
    titleLabel_->setObjectName(QStringLiteral("CL1"));
    titleLabel_->setFont(QFont(QStringLiteral("Verdana"), 9));
    titleRow->addWidget(titleLabel_);
    right->addWidget(titlePanel);
    pagePanel_ = new QWidget(pageArea);
    pagePanel_->setObjectName(QStringLiteral("P4"));
    // Without this attribute a plain QWidget does not paint the style sheet's #P4 background.
    pagePanel_->setAttribute(Qt::WA_StyledBackground);
    right->addWidget(pagePanel_, 1);
    auto *buttonPanel = new QFrame(pageArea);
    buttonPanel->setObjectName(QStringLiteral("P3"));
    buttonPanel->setFixedHeight(42);
    auto *buttons = new QHBoxLayout(buttonPanel);
    buttons->setContentsMargins(8, 8, 8, 8);
    buttons->addStretch(1);
    // Each button only forwards to its action: a click triggers the action, and enabledChanged
    // mirrors onto the button. Disabling okAction or applyAction therefore also greys the matching
    // button, and key presses and buttons take the same path.
    auto button = [&](QAction *action, bool bold) {
        auto *b = new QPushButton(action->text(), buttonPanel);
        b->setFixedWidth(85);
        b->setCursor(Qt::PointingHandCursor);
        if (bold) {
            QFont f = b->font();
            f.setBold(true);
            b->setFont(f);
        }
        connect(b, &QPushButton::clicked, action, &QAction::trigger);
        connect(action, &QAction::enabledChanged, b, &QWidget::setEnabled);
        buttons->addWidget(b);
        return b;
    };
    okButton = button(okAction, true);
    applyButton = button(applyAction, false);
    closeButton = button(closeAction, false);
    // Replaces the action's text on the button, so the button shows no mnemonic underline.
    closeButton->setText(QStringLiteral("Schließen"));
    right->addWidget(buttonPanel);
    row->addWidget(pageArea, 1);
    setCentralWidget(central);

    // Version, Num Lock, Caps Lock and clock, as in the viewer.
    auto *status = new widgets::VersionStatusBar(platform::FileVersion(), this);
    status->setObjectName(QStringLiteral("RzStatusBar1"));
    status->setFixedHeight(19);
    // The status bar receives nullopt when the platform cannot read the lock states; otherwise the
    // two flags are copied into its own Locks type.
    status->setLockReader([]() -> std::optional<widgets::VersionStatusBar::Locks> {
        if (const auto locks = platform::ReadKeyboardLocks())
            return widgets::VersionStatusBar::Locks{locks->numLock, locks->capsLock};
        return std::nullopt;
    });
    setStatusBar(status);

    // The size is fixed before centring, because the move uses rect() of the final size. On a
    // 1920x1040 area at the origin, the centres are (959,519) and (357,247), so the window goes to
    // (602,272).
    setFixedSize(715, 495);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// While build() runs, ModuleCatalogue calls back into this window through CatalogueSink. When it
// fails, true keeps the program running with whatever groups and entries were added, and no page
// is shown.
bool SettingsWindow::loadCatalogue()
{
    ModuleCatalogue catalogue(*this);
    if (!catalogue.build())
        return true; // the window shows what was created, and no page
    return showFirstPage();
}

bool SettingsWindow::showFirstPage()
{
    // The wait cursor spans loading the first library, and it is restored on both the success path
    // and the exception path.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    bool ok = true;
    try {
        if (!groupBar_->groups().isEmpty()) {
            GroupBarGroup *first = groupBar_->groups().first();
            first->setOpened(true);
            // When the first group has no items, no page is shown, and this still counts as
            // success.
            if (!first->items().isEmpty())
                onGroupBarItemClicked(first->items().first());
        }
    } catch (const std::exception &e) {
        QGuiApplication::restoreOverrideCursor();
        platform::ShowError(errorText(QStringLiteral("FirstStep"), e));
        return false;
    }
    QGuiApplication::restoreOverrideCursor();
    return ok;
}

bool SettingsWindow::addModuleGroup(int module, const QString &caption)
{
    try {
        // The tag module + 1 is shared by the group and its submenu, so module 0 gets tag 1. A
        // menu action without data reads as 0 through toInt(), so it can never match a module.
        groupBar_->addGroup(caption, module + 1);
        if (settingsMenu_) {
            QMenu *sub = settingsMenu_->addMenu(menuText(caption));
            sub->menuAction()->setData(module + 1);
        }
    } catch (const std::exception &e) {
        platform::ShowError(errorText(QStringLiteral("CreateGroupItem"), e));
        return false;
    }
    return true;
}

bool SettingsWindow::addPageEntry(int module, vmAppData *entry)
{
    if (!entry) {
        platform::ShowError(QStringLiteral("# Main - CreateItem\r\nParameter nicht initialisiert."));
        return false;
    }
    // The window takes ownership before anything can throw, so the record is kept even when it
    // never reaches the bar or the menu. The items and menu actions hold only the raw pointer.
    entries_.emplace_back(entry);
    try {
        for (GroupBarGroup *group : groupBar_->groups()) {
            if (group->tag() == module + 1) {
                // Only the first group with a matching tag receives the item.
                group->addItem(entry->SubTitle, entry);
                break;
            }
        }
        if (settingsMenu_) {
            for (QAction *a : settingsMenu_->actions()) {
                // Unlike the group loop, this loop does not stop at the first match: every submenu
                // carrying the tag gets an action for the entry.
                if (a->menu() && a->data().toInt() == module + 1) {
                    QAction *action = a->menu()->addAction(menuText(entry->SubTitle));
                    action->setData(QVariant::fromValue(static_cast<void *>(entry)));
                    connect(action, &QAction::triggered, this, [this, action] { onMenuEntryTriggered(action); });
                }
            }
        }
    } catch (const std::exception &e) {
        platform::ShowError(errorText(QStringLiteral("CreateItem"), e));
        return false;
    }
    return true;
}

// shownEntry_ and the title change only after the host reports success, so a failed switch leaves
// both as they were.
bool SettingsWindow::showEntry(vmAppData *entry)
{
    if (!host_->switchTo(entry))
        return false;
    if (entry) {
        shownEntry_ = entry;
        titleLabel_->setCaption(entry->Group + QStringLiteral(" - ") + entry->SubTitle);
    }
    return true;
}

void SettingsWindow::stepPage(int step)
{
    // After disableAll, paging is off along with the group bar.
    if (!groupBar_->isEnabled())
        return;
    QList<GroupBarItem *> items;
    for (GroupBarGroup *group : groupBar_->groups())
        items += group->items();
    if (items.isEmpty())
        return;
    // at ends as the last matching index, or stays -1 when the shown entry is not in the bar.
    qsizetype at = -1;
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items[i]->data() == shownEntry_)
            at = i;
    for (qsizetype n = 0; n < items.size(); ++n) {
        // Example with 5 items: at 4 and step +1 gives (4+1+5)%5 = 0, which wraps to the first
        // item. From no shown entry, +1 gives 0 and -1 gives (0-1+5)%5 = 4, the last item. After n
        // tries with nothing usable, the loop ends and nothing changes.
        at = ((at < 0 && step < 0 ? 0 : at) + step + items.size()) % items.size();
        GroupBarItem *item = items[at];
        if (!item->isEnabled() || item->data() == shownEntry_)
            continue;
        // Opens every group holding the item, so the new page's entry is visible in the bar.
        for (GroupBarGroup *group : groupBar_->groups())
            if (group->items().contains(item))
                group->setOpened(true);
        onGroupBarItemClicked(item);
        return;
    }
}

// A failed switch disables only this item, so it cannot be clicked again and stepPage passes over
// it. An exception instead disables all page choice and saving.
void SettingsWindow::onGroupBarItemClicked(GroupBarItem *item)
{
    try {
        if (!showEntry(item->data()))
            item->setEnabled(false);
    } catch (const std::exception &e) {
        platform::ShowError(errorText(QStringLiteral("OnGroupBarItem"), e));
        disableAll();
    }
}

void SettingsWindow::onMenuEntryTriggered(QAction *action)
{
    try {
        if (!showEntry(static_cast<vmAppData *>(action->data().value<void *>())))
            action->setEnabled(false);
    } catch (const std::exception &e) {
        platform::ShowError(errorText(QStringLiteral("OnMenueItem"), e));
        disableAll();
    }
}

void SettingsWindow::disableAll()
{
    groupBar_->setEnabled(false);
    settingsMenu_->setEnabled(false);
    okAction->setEnabled(false);
    applyAction->setEnabled(false);
}

// This is a static function so that pages can receive it as a plain function pointer, and context
// carries the window. Once the group bar is disabled, reports are ignored and applyAction stays
// off.
void SettingsWindow::onPageChanged(void *context, void *, bool, bool applyEnabled)
{
    auto *self = static_cast<SettingsWindow *>(context);
    if (self && self->groupBar_->isEnabled())
        self->applyAction->setEnabled(applyEnabled);
}

// If the page reports (false, false) after saving, as the interface describes, applyAction is off
// by the time closeEvent calls unloadPage, and no save question follows.
void SettingsWindow::saveAndClose()
{
    host_->save();
    close();
}

void SettingsWindow::applyChanges() { host_->save(); }

void SettingsWindow::showAbout()
{
    AboutDialog about(this);
    about.setVersionText(QStringLiteral("Version ") + platform::FileVersion());
    about.setLegalText(platform::LegalCopyright());
    about.exec();
}

void SettingsWindow::keyPressEvent(QKeyEvent *e)
{
    // Only the keypad modifier is ignored, so keypad Enter counts as Enter, while Ctrl+Enter or
    // Shift+Escape go to the base class.
    if ((e->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QMainWindow::keyPressEvent(e);
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // The keys reach the window when the focused control leaves them.
        QWidget *focused = focusWidget();
        if (auto *button = qobject_cast<QPushButton *>(focused); button && button->isEnabled())
            button->click();
        else if (auto *tool = qobject_cast<QToolButton *>(focused); tool && tool->isEnabled())
            tool->click();
        else if (okAction->isEnabled())
            okAction->trigger();
        return;
    }
    case Qt::Key_Escape:
        closeAction->trigger();
        return;
    default:
        QMainWindow::keyPressEvent(e);
    }
}

// The close is always accepted. The page is unloaded, possibly after asking to save, before the
// window goes away.
void SettingsWindow::closeEvent(QCloseEvent *e)
{
    unloadPage();
    e->accept();
}

void SettingsWindow::unloadPage()
{
    // destroyed_ is set before the question is asked, so the second call (closeEvent and then the
    // destructor) neither asks again nor unloads twice.
    if (destroyed_)
        return;
    destroyed_ = true;
    if (host_->isLoaded()) {
        if (applyAction->isEnabled() && platform::AskYesNo(QStringLiteral("Änderungen speichern?")))
            host_->saveAndUnload();
        else
            host_->unloadWithoutSaving();
    }
    // The vmAppData records are freed only after the library that was given them has been
    // unloaded.
    entries_.clear();
}
