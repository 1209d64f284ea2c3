/*
 * Builds the frame shared by the settings pages and the loading for pages over the store settings
 * file. The constructor stacks the information box, a one-pixel line and the body layout, and the
 * box's height follows the height of its document. setHost stores the host callback, the monitor
 * title and the module folder, which notifyHost, notifyPrograms and loadInfoBox read later. After
 * any loading failure settings_ is null and refuse() has been called, which settingsLoaded and the
 * pages' saves check.
 */
#include "SettingsPage.h"

#include "shared/RichTextFile.h"
#include "platform/AppDir.h"
#include "platform/AppWindow.h"
#include "platform/Exceptions.h"
#include "platform/MessageBox.h"
#include "platform/gui/MessageBoxes.h"

#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QAbstractTextDocumentLayout>
#include <QTextEdit>
#include <algorithm>
#include <cmath>
#include <QVBoxLayout>
#include <dlfcn.h>

namespace {
// Pixels; the box starts at this height and never gets smaller.
constexpr int kInfoBoxMinHeight = 95;
}

namespace plugin {

void ConnectHostMessages()
{
    // Searches the symbols already loaded into the process, so the host's function is found only
    // when the host program exports it; otherwise message boxes are shown by this library.
    auto host = reinterpret_cast<HostMessageFunction>(dlsym(RTLD_DEFAULT, VELMORA_HOST_MESSAGE));
    if (!host) {
        platform::InstallMessageBoxHandler();
        return;
    }
    platform::SetMessageHandler([host](platform::MessageKind kind, const QString &text) {
        // The text goes over as a UTF-16 pointer with its length in code units, and the host's
        // return value is the handler's result.
        return host(int(kind), reinterpret_cast<const char16_t *>(text.utf16()), int(text.size()));
    });
}

SettingsPage::SettingsPage(QWidget *parent) : QWidget(parent)
{
    // Needed for a plain QWidget to paint a style-sheet background; the object-name selector keeps
    // that background off the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("Lurvik_Stp"));
    setStyleSheet(QStringLiteral("#Lurvik_Stp { background: #C4DAFA; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    infoBox = new QTextEdit(this);
    infoBox->setObjectName(QStringLiteral("InfoBox"));
    infoBox->setReadOnly(true);
    infoBox->setFrameShape(QFrame::NoFrame);
    infoBox->setFixedHeight(kInfoBoxMinHeight);
    // The text wraps to the box, which grows with it: a scroll bar only for
    // a text longer than twelve lines.
    infoBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    infoBox->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(infoBox->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this](const QSizeF &size) {
                // The document height rounded up plus the frame above and below, kept between the
                // minimum and twelve lines; e.g. with a line spacing of 16, most is 192, so a
                // 300-pixel text gets 192 and a scroll bar.
                const int wanted = int(std::ceil(size.height())) + 2 * infoBox->frameWidth();
                const int most = std::max(kInfoBoxMinHeight, 12 * infoBox->fontMetrics().lineSpacing());
                infoBox->setFixedHeight(std::clamp(wanted, kInfoBoxMinHeight, most));
            });
    layout->addWidget(infoBox);
    auto *line = new QFrame(this);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #758DC6;"));
    layout->addWidget(line);
    body_ = new QVBoxLayout;
    body_->setContentsMargins(10, 8, 10, 8);
    // Stretch 1 gives any extra height to the page's controls, while the box keeps its fixed
    // height.
    layout->addLayout(body_, 1);
}

void SettingsPage::setHost(PageChangedFunction proc, void *context, const QString &monitorTitle,
                           const QString &moduleDir)
{
    proc_ = proc;
    context_ = context;
    monitorTitle_ = monitorTitle;
    moduleDir_ = moduleDir;
}

void SettingsPage::notifyHost(bool modified, bool applyEnabled)
{
    if (proc_)
        proc_(context_, this, modified, applyEnabled);
}

void SettingsPage::notifyPrograms() const
{
    // The monitor is reached only when the host named it; the viewer always by its fixed title.
    if (!monitorTitle_.isEmpty())
        platform::PostMessage(monitorTitle_, kMsgSettingsChanged, 0, 0);
    platform::PostMessage(kViewerTitle, kMsgSettingsChanged, 0, 0);
}

void StoreSettingsPage::loadSettings(SettingsRole user, const QString &msnFile, bool readValues)
{
    const QString onShow = QStringLiteral("# Lurvik_Stp - OnShow\r\n");
    const QString iniFile = platform::DataPath(QStringLiteral("ISDNStore"));
    // Checked before a Settings object exists, so a missing file leaves settings_ null.
    if (!QFileInfo(iniFile).isFile()) {
        platform::ShowError(onShow + QStringLiteral("Einstellungen konnten nicht geladen werden!\r\n") + iniFile);
        refuse();
        return;
    }
    try {
        settings_ = std::make_unique<Settings>(user);
        // Writes stay locked while the page shows the settings; a save unlocks them only around
        // its own writes.
        settings_->writeLocked = true;
        settings_->setFiles(iniFile, QString::fromLatin1(kSettingsSection), QString(), msnFile);
        // A file that could not be read (the settings object said why) is
        // never written from this page: it refuses as without a file.
        if ((!msnFile.isEmpty() && !settings_->msnListRead()) || (readValues && !settings_->readSettings())) {
            // Reset so that settingsLoaded and the saves treat the page as having no settings.
            settings_.reset();
            refuse();
            return;
        }
        fillFields();
    } catch (const std::exception &e) {
        settings_.reset();
        platform::ShowError(onShow + platform::describeException(e, QStringLiteral(" \\ ")));
        refuse();
    }
}

bool StoreSettingsPage::settingsLoaded()
{
    if (settings_)
        return true;
    platform::ShowError(QStringLiteral("# Lurvik_Stp - SetValuesToFields\r\nObjekt ist nicht initialisiert!"));
    refuse();
    return false;
}

void SettingsPage::loadInfoBox(const QString &fileName)
{
    // Cleared first so a file that cannot be opened leaves the box empty rather than showing the
    // previous text.
    infoBox->clear();
    QFile f(modulePath(fileName));
    // At most 256 KiB is read, so a longer file is cut before conversion.
    if (f.open(QIODevice::ReadOnly))
        infoBox->setHtml(RtfToHtml(f.read(256 * 1024)));
}

} // namespace plugin
