#pragma once
// The frame both settings pages share: the information box at the top, a
// line below it, and the page's own controls underneath. It keeps what the
// host handed over in LoadForm and talks back: the change notification to
// the host, and message 1736 to the running monitor and viewer after a save.
#include "settingshost/PluginInterface.h"
#include "shared/Settings.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QTextEdit;
class QVBoxLayout;

namespace plugin {

inline constexpr int kMsgSettingsChanged = 1736; // settings changed: read them again
inline const QString kViewerTitle = QStringLiteral("Velmora Kalvio");

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget *parent);

    void setHost(PageChangedFunction proc, void *context, const QString &monitorTitle, const QString &moduleDir);
    const QString &monitorTitle() const { return monitorTitle_; }
    // The module folder, ending with "/".
    const QString &moduleDir() const { return moduleDir_; }
    QString modulePath(const QString &name) const { return moduleDir_ + name; }

    // The show handler: load the information text and the settings.
    virtual void loadPage() = 0;
    // Save; true when the settings were written.
    virtual bool WriteIni() = 0;

    // The change notification (Modified, ApplyEnabled), when the host gave one.
    void notifyHost(bool modified, bool applyEnabled);
    // Tells the monitor (by the title the host gave) and the viewer that the
    // settings changed. Programs that are not running are skipped.
    void notifyPrograms() const;

    QTextEdit *infoBox = nullptr;

protected:
    // Loads the information text; a missing or unreadable file leaves the box empty.
    void loadInfoBox(const QString &fileName);
    // Where the page puts its own controls.
    QVBoxLayout *body() const { return body_; }

private:
    PageChangedFunction proc_ = nullptr;
    void *context_ = nullptr;
    QString monitorTitle_;
    QString moduleDir_;
    QVBoxLayout *body_;
};

// A page over the monitor's settings file (ISDNStore in the user's data
// folder): loading it when shown, the check before use, the refusal.
class StoreSettingsPage : public SettingsPage {
public:
    using SettingsPage::SettingsPage;
    // Shows the loaded settings in the page's controls.
    virtual void fillFields() = 0;

protected:
    // The show handler's loading: the settings file of the user's data
    // folder for `user`, with the MSN list file when `msnFile` is given,
    // the values read again when `readValues`, then fillFields. On
    // failure an error box and refuse().
    void loadSettings(SettingsRole user, const QString &msnFile, bool readValues);
    // True when settings are loaded; else an error box and refuse().
    bool settingsLoaded();
    // Disables the page when its settings cannot be used.
    virtual void refuse() = 0;

    std::unique_ptr<Settings> settings_;
};

// Sends this library's message boxes to the host program's, or shows them
// itself when the host does not offer that.
void ConnectHostMessages();

// LoadForm for a page class: creates the page in the host's panel, 5 pixels
// narrower and lower than the panel, at (0, 0), and shows it.
template <class Page>
Page *CreatePage(void *parent, PageChangedFunction proc, void *context, const char *monitorTitle, const char *moduleDir)
{
    ConnectHostMessages();
    auto *panel = static_cast<QWidget *>(parent);
    const QRect frame = panel ? panel->frameGeometry() : QRect(0, 0, 400, 300);
    auto *page = new Page(panel);
    page->setHost(proc, context, QString::fromUtf8(monitorTitle ? monitorTitle : ""),
                  QString::fromUtf8(moduleDir ? moduleDir : ""));
    page->setGeometry(0, 0, frame.width() - 5, frame.height() - 5);
    page->show();
    page->loadPage();
    return page;
}

} // namespace plugin

// The three entry points the settings host resolves by name, for one page
// class; each plug-in library states it once.
#define VELMORA_SETTINGS_PAGE_EXPORTS(PageClass)                                                              \
    namespace {                                                                                               \
    QPointer<PageClass> exportedPage;                                                                         \
    }                                                                                                         \
    extern "C" {                                                                                              \
    Q_DECL_EXPORT void LoadForm(void *parent, PageChangedFunction proc, void *context, const char *monitorTitle,  \
                                const char *moduleDir)                                                        \
    {                                                                                                         \
        exportedPage = plugin::CreatePage<PageClass>(parent, proc, context, monitorTitle, moduleDir);         \
    }                                                                                                         \
    Q_DECL_EXPORT void WriteIni()                                                                             \
    {                                                                                                         \
        if (exportedPage)                                                                                     \
            exportedPage->WriteIni();                                                                         \
    }                                                                                                         \
    Q_DECL_EXPORT void FreeForm()                                                                             \
    {                                                                                                         \
        delete exportedPage.data();                                                                           \
        exportedPage = nullptr;                                                                               \
    }                                                                                                         \
    }
