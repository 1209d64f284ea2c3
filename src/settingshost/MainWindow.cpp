/*
 * Builds and runs the settings host's main window. It has a left column with the group bar, a
 * title strip, the page panel P4 that plug-ins draw into, and a row of OK, Übernehmen and
 * Schließen buttons. The four actions are shared by the menu and the buttons, and each button
 * mirrors its action's enabled state. FormCreate fills the bar and the menu through the catalogue
 * and shows the first page, and choosing an entry goes through showEntry to the PluginHost. The
 * enabled state of AM_Ueber serves as the unsaved-changes flag for both the host and FormDestroy.
 */
#include "MainWindow.h"

#include "AboutForm.h"
#include "GroupBar.h"
#include "platform/Exceptions.h"
#include "platform/MessageBox.h"
#include "platform/Version.h"
#include "platform/gui/KeyboardLocks.h"
#include "widgets/CutLabel.h"
#include "widgets/StatusBar.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The object names set in buildUi and in GroupBar select these rules, so renaming a widget drops
// its styling.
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

TMain::TMain(QWidget *parent) : QMainWindow(parent)
{
    buildUi();
    // Created after buildUi because it needs the page panel P4; PageChanged gets this window as
    // its context.
    host_ = std::make_unique<PluginHost>(P4, &TMain::PageChanged, this);
    // The host asks about unsaved changes before switching pages only while Übernehmen is enabled.
    host_->hasUnsavedChanges = [this] { return AM_Ueber->isEnabled(); };
    host_->pageUnloading = [this] { CL1->setCaption(QString()); };
}

// FormDestroy is guarded by destroyed_, so after a close this does nothing more.
TMain::~TMain() { FormDestroy(); }

void TMain::buildUi()
{
    setWindowTitle(QStringLiteral("Programmeinstellungen"));
    setObjectName(QStringLiteral("Main"));
    setStyleSheet(kStyle);

    AM_Close = new QAction(QStringLiteral("&Schließen"), this);
    AM_OK = new QAction(QStringLiteral("OK"), this);
    AM_Ueber = new QAction(QStringLiteral("Übernehmen"), this);
    AM_About = new QAction(QStringLiteral("&Info..."), this);
    connect(AM_Close, &QAction::triggered, this, &QWidget::close);
    connect(AM_OK, &QAction::triggered, this, &TMain::AM_OKExecute);
    connect(AM_Ueber, &QAction::triggered, this, &TMain::AM_UeberExecute);
    connect(AM_About, &QAction::triggered, this, &TMain::AM_AboutExecute);

    QMenuBar *bar = menuBar();
    bar->setFixedHeight(25);
    bar->addAction(AM_Close);
    settingsMenu_ = bar->addMenu(QStringLiteral("&Einstellungen"));
    QMenu *help = bar->addMenu(QStringLiteral("?"));
    help->addAction(AM_About);

    auto *central = new QWidget(this);
    auto *row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *P1 = new QFrame(central);
    P1->setObjectName(QStringLiteral("P1"));
    P1->setFixedWidth(201);
    auto *left = new QVBoxLayout(P1);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    auto *Label1 = new QLabel(QStringLiteral("Einstellungen"), P1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFixedHeight(21);
    left->addWidget(Label1);
    auto *Shape1 = new QFrame(P1);
    Shape1->setFixedHeight(1);
    Shape1->setStyleSheet(QStringLiteral("background: #758DC6;"));
    left->addWidget(Shape1);
    auto *scroll = new QScrollArea(P1);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent; setWidget hands it to the scroll area.
    RzGB1 = new GroupBar;
    scroll->setWidget(RzGB1);
    left->addWidget(scroll, 1);
    row->addWidget(P1);
    connect(RzGB1, &GroupBar::itemClicked, this, &TMain::OnGroupBarItem);

    auto *P2 = new QWidget(central);
    auto *right = new QVBoxLayout(P2);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    auto *TCIFP1 = new QFrame(P2);
    TCIFP1->setObjectName(QStringLiteral("TCIFP1"));
    TCIFP1->setFixedHeight(23);
    auto *titleRow = new QHBoxLayout(TCIFP1);
    titleRow->setContentsMargins(0, 0, 0, 0);
    CL1 = new TVMCutLabel(TCIFP1);
    CL1->setObjectName(QStringLiteral("CL1"));
    CL1->setFont(QFont(QStringLiteral("Verdana"), 9));
    titleRow->addWidget(CL1);
    right->addWidget(TCIFP1);
    P4 = new QWidget(P2);
    P4->setObjectName(QStringLiteral("P4"));
    P4->setAttribute(Qt::WA_StyledBackground);
    right->addWidget(P4, 1);
    auto *P3 = new QFrame(P2);
    P3->setObjectName(QStringLiteral("P3"));
    P3->setFixedHeight(42);
    auto *buttons = new QHBoxLayout(P3);
    buttons->setContentsMargins(8, 8, 8, 8);
    buttons->addStretch(1);
    auto button = [&](QAction *action, bool bold) {
        auto *b = new QPushButton(action->text(), P3);
        b->setFixedWidth(85);
        b->setCursor(Qt::PointingHandCursor);
        if (bold) {
            QFont f = b->font();
            f.setBold(true);
            b->setFont(f);
        }
        connect(b, &QPushButton::clicked, action, &QAction::trigger);
        // Keeps the button's enabled state in step with its action, so disabling AM_Ueber also
        // disables the Übernehmen button.
        connect(action, &QAction::enabledChanged, b, &QWidget::setEnabled);
        buttons->addWidget(b);
        return b;
    };
    RzButton3 = button(AM_OK, true);
    RzButton2 = button(AM_Ueber, false);
    RzButton1 = button(AM_Close, false);
    RzButton1->setText(QStringLiteral("Schließen"));
    right->addWidget(P3);
    row->addWidget(P2, 1);
    setCentralWidget(central);

    // Version, Num Lock, Caps Lock and clock, as in the viewer.
    auto *status = new widgets::VersionStatusBar(platform::FileVersion(), this);
    status->setObjectName(QStringLiteral("RzStatusBar1"));
    status->setFixedHeight(19);
    // Reports no lock state when the platform call returns nothing.
    status->setLockReader([]() -> std::optional<widgets::VersionStatusBar::Locks> {
        if (const auto locks = platform::ReadKeyboardLocks())
            return widgets::VersionStatusBar::Locks{locks->numLock, locks->capsLock};
        return std::nullopt;
    });
    setStatusBar(status);

    setFixedSize(715, 495);
    // Runs after setFixedSize, so rect() already has the final size; the window is centred in the
    // primary screen's available area.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

bool TMain::FormCreate()
{
    ModuleCatalogue catalogue(*this);
    if (!catalogue.build())
        return true; // the window shows what was created, and no page
    return firstStep();
}

bool TMain::firstStep()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    bool ok = true;
    try {
        if (!RzGB1->groups().isEmpty()) {
            GroupBarGroup *first = RzGB1->groups().first();
            // Opens the first group and shows its first entry, when there is a group and an entry.
            first->setOpened(true);
            if (!first->items().isEmpty())
                OnGroupBarItem(first->items().first());
        }
    } catch (const std::exception &e) {
        // The wait cursor is restored on both the error path and the normal path, because override
        // cursors stack.
        QGuiApplication::restoreOverrideCursor();
        platform::ShowError(errorText(QStringLiteral("FirstStep"), e));
        return false;
    }
    QGuiApplication::restoreOverrideCursor();
    return ok;
}

bool TMain::CreateGroupItem(int module, const QString &caption)
{
    try {
        // Tags are the module number plus one: module 0 gets tag 1. The submenu's data holds the
        // same value, so CreateItem can find both.
        RzGB1->addGroup(caption, module + 1);
        if (settingsMenu_) {
            QMenu *sub = settingsMenu_->addMenu(caption);
            sub->menuAction()->setData(module + 1);
        }
    } catch (const std::exception &e) {
        platform::ShowError(errorText(QStringLiteral("CreateGroupItem"), e));
        return false;
    }
    return true;
}

bool TMain::CreateItem(int module, vmAppData *entry)
{
    if (!entry) {
        platform::ShowError(QStringLiteral("# Main - CreateItem\r\nParameter nicht initialisiert."));
        return false;
    }
    // The entry is owned from here on, even if adding it below fails.
    entries_.emplace_back(entry);
    try {
        for (GroupBarGroup *group : RzGB1->groups()) {
            // Only the first group with the tag gets the item; when no group has the tag, the
            // entry has no bar item.
            if (group->tag() == module + 1) {
                group->addItem(entry->SubTitle, entry);
                break;
            }
        }
        if (settingsMenu_) {
            for (QAction *a : settingsMenu_->actions()) {
                if (a->menu() && a->data().toInt() == module + 1) {
                    QAction *action = a->menu()->addAction(entry->SubTitle);
                    // The bar item and the menu action point at the same vmAppData, which entries_
                    // owns.
                    action->setData(QVariant::fromValue(static_cast<void *>(entry)));
                    connect(action, &QAction::triggered, this, [this, action] { OnMenueItem(action); });
                }
            }
        }
    } catch (const std::exception &e) {
        platform::ShowError(errorText(QStringLiteral("CreateItem"), e));
        return false;
    }
    return true;
}

bool TMain::showEntry(vmAppData *entry)
{
    if (!host_->switchTo(entry))
        return false;
    if (entry)
        CL1->setCaption(entry->Group + QStringLiteral(" - ") + entry->SubTitle);
    return true;
}

void TMain::OnGroupBarItem(GroupBarItem *item)
{
    try {
        if (!showEntry(item->data()))
            item->setEnabled(false);
    } catch (const std::exception &e) {
        platform::ShowError(errorText(QStringLiteral("OnGroupBarItem"), e));
        disableAll();
    }
}

void TMain::OnMenueItem(QAction *action)
{
    try {
        // The entry pointer comes back from the action's data, where CreateItem stored it as
        // void*.
        if (!showEntry(static_cast<vmAppData *>(action->data().value<void *>())))
            action->setEnabled(false);
    } catch (const std::exception &e) {
        platform::ShowError(errorText(QStringLiteral("OnMenueItem"), e));
        disableAll();
    }
}

void TMain::disableAll()
{
    RzGB1->setEnabled(false);
    settingsMenu_->setEnabled(false);
    AM_OK->setEnabled(false);
    AM_Ueber->setEnabled(false);
}

void TMain::PageChanged(void *context, void *, bool, bool applyEnabled)
{
    auto *self = static_cast<TMain *>(context);
    // After disableAll the bar is disabled, so page reports no longer re-enable Übernehmen.
    if (self && self->RzGB1->isEnabled())
        self->AM_Ueber->setEnabled(applyEnabled);
}

void TMain::AM_OKExecute()
{
    host_->save();
    // close() reaches closeEvent and so FormDestroy.
    close();
}

void TMain::AM_UeberExecute() { host_->save(); }

void TMain::AM_AboutExecute()
{
    // Modal and on the stack: exec returns when the box is closed, and the dialog is destroyed
    // with the scope.
    TAboutForm about(this);
    about.setVersionText(QStringLiteral("Version ") + platform::FileVersion());
    about.setLegalText(platform::LegalCopyright());
    about.exec();
}

void TMain::closeEvent(QCloseEvent *e)
{
    FormDestroy();
    // The close is always accepted, since FormDestroy has already settled any unsaved changes.
    e->accept();
}

void TMain::FormDestroy()
{
    if (destroyed_)
        return;
    destroyed_ = true;
    if (host_->isLoaded()) {
        // With unsaved changes, Yes saves and unloads; No, or no changes at all, just unloads.
        if (AM_Ueber->isEnabled() && platform::AskYesNo(QStringLiteral("Änderungen speichern?")))
            host_->SetIniAndUnloadDLL();
        else
            host_->UnloadDLL();
    }
    // Entries are freed only after the page is gone.
    entries_.clear();
}
