#pragma once
// Helpers shared by the capi tests and the message thread benchmark: waiting
// in the Qt event loop of the main thread, and pointing the registry's
// CAPI-Path at a driver library. No test framework here; the gtest
// environments are in CapiTestEnvironment.h.
#include "platform/Registry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <functional>

namespace capitest {

// Processes events until pred holds or the time is up.
inline bool waitFor(const std::function<bool()> &pred, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Keeps the registry in `registryDir` and sets its CAPI-Path to `library`;
// false when the key cannot be opened.
inline bool pointCapiPathAt(const QString &registryDir, const QString &library)
{
    qputenv("VELMORA_REGISTRY_DIR", QFile::encodeName(registryDir));
    platform::RegistryKey key;
    if (!key.open(platform::RootKey::CurrentUser, QStringLiteral("Software\\Capora\\Path"), true))
        return false;
    key.writeString(QStringLiteral("CAPI-Path"), library);
    return true;
}

} // namespace capitest
