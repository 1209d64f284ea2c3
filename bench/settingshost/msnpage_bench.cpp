// Figures for the MSN page (libdoravel.so's page driven directly): the time
// from LoadForm to a filled grid for MSN lists of growing length. A linear
// fill keeps the time per 1,000 entries about the same at every size.
// Prints median and worst of each; a plain program, not a benchmark library run.
#include "plugins/device/DevicePage.h"
#include "shared/MsnList.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char *argv[])
{
    QTemporaryDir dir;
    qputenv("VELMORA_APPDIR", QFile::encodeName(dir.path()));
    qputenv("VELMORA_REGISTRY_DIR", QFile::encodeName(dir.filePath(QStringLiteral("reg"))));
    qputenv("VELMORA_MSGBOX_LOG", "/dev/null");
    QApplication app(argc, argv);
    {
        QFile ini(dir.filePath(QStringLiteral("ISDNStore")));
        if (!ini.open(QIODevice::WriteOnly) || ini.write("[MoniOptions]\n") < 0)
            return 1;
    }
    QWidget panel;
    panel.resize(500, 360);
    const QByteArray moduleDir = QFile::encodeName(dir.path() + QLatin1Char('/'));
    for (const int count : {1000, 5000, 20000}) {
        MsnEntries list;
        for (int i = 0; i < count; ++i)
            list.push_back({QString::number(4700000 + i), QStringLiteral("Platz %1").arg(i)});
        WriteMsnList(dir.filePath(QStringLiteral("msns")), list);
        std::vector<double> runs;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer t;
            t.start();
            std::unique_ptr<doravel::SettingsPageForm> page(plugin::CreatePage<doravel::SettingsPageForm>(
                &panel, nullptr, nullptr, "Velmora Lurvik", moduleDir.constData()));
            QApplication::processEvents();
            runs.push_back(double(t.nsecsElapsed()) / 1e6);
            if (page->msnTable->rowCount() != count) {
                std::fprintf(stderr, "msnpage_bench: %d rows for %d entries\n", page->msnTable->rowCount(), count);
                return 1;
            }
        }
        std::sort(runs.begin(), runs.end());
        std::printf("MSN page open, %6d entries   median %8.1f ms  worst %8.1f ms  (%.2f ms per 1,000)\n", count,
                    runs[runs.size() / 2], runs.back(), runs[runs.size() / 2] * 1000.0 / count);
    }
    return 0;
}
