// Screenshots of the settings host for looking at, not a test: the pages,
// the number dialog, the sound-file dialog and the Info box, each grabbed
// from the X server (run under Xvfb by scripts/settings-shots).
//   settings_shot <output folder>
#include "plugins/device/MsnEntryDialog.h"
#include "plugins/window/SoundFileDialog.h"
#include "settingshost/AboutDialog.h"
#include "settingshost/GroupBar.h"
#include "settingshost/SettingsWindow.h"
#include "platform/AppDir.h"
#include "platform/Version.h"

#include <QApplication>
#include <QListView>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <cstdio>

namespace {

// Output folder taken from the command line; shoot joins every file name onto it.
QString out;

void shoot(QWidget *w, const char *name)
{
    // Gives the window time to be mapped and painted first, because grabWindow copies what the X
    // server currently shows and an unpainted window would come out blank.
    QTest::qWait(300);
    const QPixmap pm = w->screen()->grabWindow(w->winId());
    const QString file = out + QLatin1Char('/') + QLatin1String(name);
    // A failed save is reported but does not stop the run, so the remaining shots are still taken.
    if (!pm.save(file))
        std::fprintf(stderr, "settings_shot: cannot write %s\n", qPrintable(file));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Exit code 2 marks a wrong argument count, separate from the 0 of a completed run.
    if (argc != 2) {
        std::fprintf(stderr, "usage: settings_shot <output folder>\n");
        return 2;
    }
    out = QString::fromLocal8Bit(argv[1]);

    SettingsWindow main;
    main.show();
    // The catalogue is loaded after show(), and the first shot captures whatever page loading it
    // selects.
    main.loadCatalogue();
    shoot(&main, "kestrin-msn-page.png");

    MsnEntryDialog msn;
    msn.msn = QStringLiteral("0301234567");
    msn.name = QStringLiteral("Hauptanschluß");
    msn.show();
    shoot(&msn, "kestrin-msn-dialog.png");
    msn.hide();

    // value() gives nullptr for a missing index, so a catalogue with fewer groups skips this page.
    // Clicking the group's first item switches the page panel to that page.
    if (auto *g = main.groupBar()->groups().value(1); g && !g->items().isEmpty()) {
        g->setOpened(true);
        g->items()[0]->click();
    }
    shoot(&main, "kestrin-window-page.png");
    for (QToolButton *b : main.pagePanel()->findChildren<QToolButton *>()) {
        if (b->text() != QLatin1String("Vorschau"))
            continue;
        b->click();
        // The preview opens as a separate top-level window. It is found by class name, grabbed on
        // its own, then hidden so it cannot cover later shots.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (qstrcmp(top->metaObject()->className(), "AlertWindow") == 0 && top->isVisible()) {
                shoot(top, "kestrin-alert-preview.png");
                top->hide();
            }
    }
    if (auto *tabs = main.pagePanel()->findChild<QTabWidget *>()) {
        // Tab 1 is grabbed, then tab 0 is restored so the panel is back on its first tab.
        tabs->setCurrentIndex(1);
        shoot(&main, "kestrin-window-page-sound.png");
        tabs->setCurrentIndex(0);
    }

    // The "Leitung" page: the driver, then the SIP account.
    if (auto *g = main.groupBar()->groups().value(2); g && !g->items().isEmpty()) {
        g->setOpened(true);
        g->items()[0]->click();
        shoot(&main, "kestrin-line-page.png");
        if (auto *tabs = main.pagePanel()->findChild<QTabWidget *>()) {
            tabs->setCurrentIndex(1);
            shoot(&main, "kestrin-line-page-sip.png");
        }
    }

    AboutDialog about;
    about.setVersionText(QStringLiteral("Version ") + platform::FileVersion());
    about.setLegalText(platform::LegalCopyright());
    about.show();
    shoot(&about, "kestrin-about.png");
    about.hide();

    SoundFileDialog dialog;
    dialog.startDirectory = platform::ProgramsPath(QStringLiteral("sounds"));
    dialog.fileTypes = {QStringLiteral("Wavedatei (*.wav)")};
    dialog.show();
    // Waits for the file list model to fill before the first entry of the start folder is selected
    // for the shot.
    QTest::qWait(300);
    const QModelIndex first = dialog.listView->model()->index(0, 0, dialog.listView->rootIndex());
    dialog.listView->setCurrentIndex(first);
    shoot(&dialog, "kestrin-file-dialog.png");
    return 0;
}
