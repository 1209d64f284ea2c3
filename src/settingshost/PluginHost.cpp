/*
 * Loads one settings-page plug-in library at a time into the page panel, and unloads it again.
 * switchTo() decides whether a change is needed and unloads the current library, asking to save
 * when the host reports unsaved changes. It then calls loadDll(), which resolves the entry points
 * and lets LoadForm build the page. current_ holds the handle, the path and the entry points
 * shared by loading, saving and unloading. An exported C function lets plug-ins show host message
 * boxes.
 */
#include "PluginHost.h"

#include "platform/Exceptions.h"
#include "platform/MessageBox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibrary>
#include <QWidget>

namespace {

const QString kLoad = QStringLiteral("# Main - LoadSetupDLL\r\n");

class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { restore(); }
    // Override cursors stack in Qt, so restore() pops at most once, whether it is called early on
    // an error path or from the destructor.
    void restore()
    {
        if (active_)
            QGuiApplication::restoreOverrideCursor();
        active_ = false;
    }

private:
    bool active_ = true;
};

QString quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

} // namespace

extern "C" Q_DECL_EXPORT bool VelmoraHostMessage(int kind, const char16_t *text, int length)
{
    const QString message = QString::fromUtf16(text, length);
    // Unknown kinds fall out of the switch and, like Error, show an error box; only Question
    // returns the user's answer.
    switch (static_cast<platform::MessageKind>(kind)) {
    case platform::MessageKind::Question:
        return platform::AskYesNo(message);
    case platform::MessageKind::Information:
        platform::ShowInformation(message);
        return true;
    case platform::MessageKind::Error:
        break;
    }
    platform::ShowError(message);
    return true;
}

PluginHost::PluginHost(QWidget *panel, PageChangedFunction proc, void *context)
    : panel_(panel), proc_(proc), context_(context)
{
}

PluginHost::~PluginHost()
{
    if (isLoaded())
        unloadWithoutSaving();
}

void PluginHost::reset()
{
    current_.Handle.reset();
    current_.DllName.clear();
    current_.LoadForm = nullptr;
    current_.WriteIni = nullptr;
    current_.FreeForm = nullptr;
}

bool PluginHost::switchTo(const vmAppData *entry)
{
    // No entry counts as success and leaves the current page alone.
    if (!entry)
        return true;
    try {
        // Choosing an entry of the library already loaded keeps the page as it is.
        if (isLoaded() && current_.DllName == entry->DllPath)
            return true;
        if (!QFileInfo(entry->DllPath).isFile()) {
            platform::ShowError(kLoad + QStringLiteral("DLL ") + quoted(entry->DllPath)
                                + QStringLiteral(" wurde nicht gefunden!"));
            return false;
        }
        if (isLoaded()) {
            // Asks only when the host reports unsaved changes, and a No answer unloads without
            // saving. A failed unload stops the switch.
            const bool ok = hasUnsavedChanges && hasUnsavedChanges()
                ? (platform::AskYesNo(QStringLiteral("Änderungen übernehmen?")) ? saveAndUnload() : unloadWithoutSaving())
                : unloadWithoutSaving();
            if (!ok)
                return false;
        }
        return loadDll(*entry);
    } catch (const std::exception &e) {
        platform::ShowError(kLoad + platform::describeException(e, QStringLiteral(" \\ ")));
        return false;
    }
}

bool PluginHost::loadDll(const vmAppData &entry)
{
    WaitCursor cursor;
    auto lib = std::make_unique<QLibrary>(entry.DllPath);
    // Resolve everything now, so that a library missing a symbol fails here
    // and not in the middle of a page.
    lib->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!lib->load()) {
        cursor.restore();
        // The loader's reason (not a library, a missing symbol, the wrong
        // architecture) after the known text.
        platform::ShowError(kLoad + QStringLiteral("Dll ") + quoted(entry.DllPath)
                            + QStringLiteral(" konnte nicht geladen werden.\r\n") + lib->errorString());
        return false;
    }
    // Stored before resolving, so the handle is held in current_ even when an entry point is
    // missing.
    current_.Handle = std::move(lib);
    auto missing = [&](const char *name) {
        cursor.restore();
        platform::ShowError(kLoad + QStringLiteral("Funktion ") + quoted(QLatin1String(name))
                            + QStringLiteral(" konnte nicht ermittelt werden."));
        return false;
    };
    current_.LoadForm = reinterpret_cast<LoadFormFunction>(current_.Handle->resolve("LoadForm"));
    if (!current_.LoadForm)
        return missing("LoadForm");
    current_.WriteIni = reinterpret_cast<WriteIniFunction>(current_.Handle->resolve("WriteIni"));
    if (!current_.WriteIni)
        return missing("WriteIni");
    // FreeForm is optional; unload checks it before calling.
    current_.FreeForm = reinterpret_cast<FreeFormFunction>(current_.Handle->resolve("FreeForm"));

    const QString dir = QFileInfo(entry.DllPath).absolutePath() + QLatin1Char('/');
    // The byte arrays outlive the LoadForm call, which gets the title and the library's folder
    // (with a trailing slash) as UTF-8.
    const QByteArray title = entry.AppTitle.toUtf8();
    const QByteArray dirUtf8 = dir.toUtf8();
    current_.LoadForm(panel_, proc_, context_, title.constData(), dirUtf8.constData());
    // The path is recorded only after LoadForm returns, so switchTo compares against a page that
    // was actually built.
    current_.DllName = entry.DllPath;
    return true;
}

void PluginHost::save()
{
    if (isLoaded() && current_.WriteIni)
        current_.WriteIni();
}

bool PluginHost::saveAndUnload() { return unload(true); }
bool PluginHost::unloadWithoutSaving() { return unload(false); }

bool PluginHost::unload(bool withSave)
{
    const QString op = withSave ? QStringLiteral("# Main - SetIniAndUnloadDLL\r\n") : QStringLiteral("# Main - UnloadDLL\r\n");
    // The hook runs even when there is nothing to unload.
    if (pageUnloading)
        pageUnloading();
    if (!isLoaded()) {
        platform::ShowError(op + QStringLiteral("Handle der DLL nicht vorhanden."));
        return false;
    }
    try {
        // The page saves before it is freed.
        if (withSave && current_.WriteIni)
            current_.WriteIni();
        if (current_.FreeForm)
            current_.FreeForm();
        // Whatever the library left in the panel dies before its code goes.
        if (panel_) {
            const auto children = panel_->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
            for (QWidget *w : children)
                delete w;
        }
        // Objects queued with deleteLater are destroyed now, while the library's code is still
        // mapped.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        current_.Handle->unload();
        // Clears current_, so the next switch starts from nothing.
        reset();
        return true;
    } catch (const std::exception &e) {
        platform::ShowError(op + platform::describeException(e, QStringLiteral(" \\ ")));
        return false;
    }
}
