// The settings host with the real plug-ins in a private programs' folder:
// start-up, switching pages with and without unsaved changes, closing, and
// libraries that are missing, not libraries at all, or lack an export.
#include "settings_fixture.h"

#include "platform/MessageBox.h"
#include "settingshost/GroupBar.h"
#include "settingshost/SettingsWindow.h"
#include "widgets/CutLabel.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

using namespace settingstest;

namespace {

// These are the captions the title label shows: group, " - ", then subtitle.
const QString kDevicePage = QStringLiteral("ISDN-Anschluss - Eigene Rufnummern (MSN)");
const QString kWindowPage = QStringLiteral("Anrufanzeige - Infofenster und Sound");

class HostTest : public ::testing::Test {
protected:
    // The pages hand their messages to the host's, which records them here;
    // with the log file set they would write to it themselves.
    void SetUp() override
    {
        // The variable is saved and removed so that the pages report through the host, where
        // RecordingMessages captures them; TearDown restores it only if it was set.
        log_ = qgetenv("VELMORA_MSGBOX_LOG");
        qunsetenv("VELMORA_MSGBOX_LOG");
    }
    void TearDown() override
    {
        if (!log_.isEmpty())
            qputenv("VELMORA_MSGBOX_LOG", log_);
    }

    GroupBarItem *item(SettingsWindow &w, int group, int index = 0)
    {
        return w.groupBar()->groups().at(group)->items().at(index);
    }
    // Pages loaded from the plug-ins are found by this object name in the page panel; the result
    // is null while no page is shown.
    QWidget *page(SettingsWindow &w) { return w.pagePanel()->findChild<QWidget *>(QStringLiteral("Lurvik_Stp")); }
    // Adds an own number on the device page through its dialog.
    void addMsn(SettingsWindow &w, const QString &typed, const QString &name)
    {
        // The handler must be registered before the click, because the dialog runs modally inside
        // mouseClick. E1 takes the number, E2 the name, then the dialog's OK is clicked.
        whenModal([&](QWidget *dialog) {
            QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("E1")), typed);
            QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("E2")), name);
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("msninclude_ok")), Qt::LeftButton);
        });
        QTest::mouseClick(findByText<QPushButton>(page(w), QStringLiteral("Hinzufügen")), Qt::LeftButton);
    }
    std::unique_ptr<SettingsWindow> start()
    {
        // The window is shown before loadCatalogue, so the first page is created in a panel that
        // already has its size.
        auto w = std::make_unique<SettingsWindow>();
        w->show();
        EXPECT_TRUE(w->loadCatalogue());
        return w;
    }

    SettingsFolder folder_;
    QByteArray log_;
};

TEST_F(HostTest, StartShowsTheFirstPageOfTheFirstGroupInThePanel)
{
    platform::RecordingMessages messages;
    auto w = start();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Programmeinstellungen"));
    ASSERT_EQ(w->groupBar()->groups().size(), 2);
    EXPECT_EQ(w->groupBar()->groups()[0]->tag(), 1);
    EXPECT_EQ(w->groupBar()->groups()[1]->caption(), QStringLiteral("Anrufanzeige"));
    EXPECT_TRUE(w->groupBar()->groups()[0]->isOpened());
    EXPECT_EQ(w->titleLabel()->caption(), kDevicePage);
    // Apply stays off because the page's only notification so far was (false, false).
    EXPECT_FALSE(w->applyAction->isEnabled()); // the page reported (false, false) while loading
    EXPECT_FALSE(w->applyButton->isEnabled());
    QWidget *p = page(*w);
    ASSERT_NE(p, nullptr);
    // The page fills the panel's frame except for 5 pixels on the right and at the bottom.
    EXPECT_EQ(p->geometry(), QRect(0, 0, w->pagePanel()->frameGeometry().width() - 5,
                                   w->pagePanel()->frameGeometry().height() - 5));
    // The menu holds the same entries, one submenu per group.
    QStringList menu;
    for (QAction *group : w->settingsMenu()->actions())
        for (QAction *entry : group->menu()->actions())
            menu << group->text() + QStringLiteral(" / ") + entry->text();
    EXPECT_EQ(menu, (QStringList{"ISDN-Anschluss / Eigene Rufnummern (MSN)", "Anrufanzeige / Infofenster und Sound"}));
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(HostTest, SwitchingWithoutChangesAsksNothingAndTheSameEntryKeepsItsPage)
{
    platform::RecordingMessages messages;
    auto w = start();
    QWidget *first = page(*w);
    // Clicking the entry that is already current must not reload it, so the page pointer stays the
    // same.
    QTest::mouseClick(item(*w, 0), Qt::LeftButton);
    EXPECT_EQ(page(*w), first); // not loaded again
    // Only the first group starts opened; the second group has to be opened before its entry can
    // be clicked.
    w->groupBar()->groups()[1]->setOpened(true);
    QTest::mouseClick(item(*w, 1), Qt::LeftButton);
    EXPECT_EQ(w->titleLabel()->caption(), kWindowPage);
    EXPECT_TRUE(w->pluginHost().current().DllName.endsWith(QStringLiteral("/libsenvaro.so")));
    // Exactly one page after the switch means the old page was removed before the new one was
    // loaded.
    EXPECT_EQ(w->pagePanel()->findChildren<QWidget *>(QStringLiteral("Lurvik_Stp")).size(), 1);
    // The menu reaches the same entry.
    w->settingsMenu()->actions()[0]->menu()->actions()[0]->trigger();
    EXPECT_EQ(w->titleLabel()->caption(), kDevicePage);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(HostTest, SwitchingWithUnsavedChangesAsksAndSavesOnlyOnJa)
{
    folder_.write(QStringLiteral("msns"), msnRecord("4711", "B\xfcro"));
    // Answers "Nein" in the first pass and "Ja" in the second.
    for (const bool ja : {false, true}) {
        SCOPED_TRACE(ja ? "Ja" : "Nein");
        platform::RecordingMessages messages(ja);
        auto w = start();
        // Only the digits of the typed "08a9-1" are kept, which gives 0891 in the saved record.
        addMsn(*w, QStringLiteral("08a9-1"), QStringLiteral("Fax"));
        EXPECT_TRUE(w->applyAction->isEnabled());
        EXPECT_EQ(folder_.read(QStringLiteral("msns")), msnRecord("4711", "B\xfcro")); // nothing before a save
        w->groupBar()->groups()[1]->setOpened(true);
        QTest::mouseClick(item(*w, 1), Qt::LeftButton);
        EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Änderungen übernehmen?")});
        EXPECT_EQ(w->titleLabel()->caption(), kWindowPage);
        // "Ja" appends the new record after the existing one and "Nein" leaves the file as it was;
        // the switch happens either way.
        EXPECT_EQ(folder_.read(QStringLiteral("msns")),
                  ja ? msnRecord("4711", "B\xfcro") + msnRecord("0891", "Fax") : msnRecord("4711", "B\xfcro"));
        w->close();
        // Resets the file so that the next pass starts from the same record.
        folder_.write(QStringLiteral("msns"), msnRecord("4711", "B\xfcro"));
    }
}

TEST_F(HostTest, ClosingAsksAboutUnsavedChangesOkAndApplySaveWithoutAsking)
{
    {
        platform::RecordingMessages messages(true);
        auto w = start();
        addMsn(*w, QStringLiteral("12"), QString());
        w->close();
        // Closing with unsaved changes asks "Änderungen speichern?", and "Ja" writes the record.
        EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Änderungen speichern?")});
        EXPECT_EQ(folder_.read(QStringLiteral("msns")), msnRecord("12", ""));
    }
    {
        platform::RecordingMessages messages(true);
        auto w = start();
        addMsn(*w, QStringLiteral("34"), QStringLiteral("Zwei"));
        // Apply and OK both save without asking; Apply turns itself off, and OK closes the window
        // as well.
        QTest::mouseClick(w->applyButton, Qt::LeftButton); // Übernehmen
        EXPECT_FALSE(w->applyAction->isEnabled());
        EXPECT_EQ(folder_.read(QStringLiteral("msns")), msnRecord("12", "") + msnRecord("34", "Zwei"));
        addMsn(*w, QStringLiteral("56"), QString());
        QTest::mouseClick(w->okButton, Qt::LeftButton); // OK
        EXPECT_FALSE(w->isVisible());
        EXPECT_TRUE(messages.texts().isEmpty());
        EXPECT_EQ(folder_.read(QStringLiteral("msns")),
                  msnRecord("12", "") + msnRecord("34", "Zwei") + msnRecord("56", ""));
    }
}

// The keyboard: pages by Ctrl+PgUp/PgDown or Alt+Up/Down, Enter is OK (or
// clicks the focused button), Escape, Ctrl+Q and Ctrl+W close asking about
// changes, the menus open by their accelerators.
TEST_F(HostTest, KeysMoveBetweenPagesConfirmAndClose)
{
    {
        platform::RecordingMessages messages;
        auto w = start();
        w->activateWindow(); // shortcuts go to the active window
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        // Starting on the device page: Ctrl+PgDown goes forward and wraps from the last entry back
        // to the first, while Alt+Up goes back and wraps from the first entry to the last.
        // Alt+Down and Ctrl+PgUp repeat the two directions, so each step lands on the other of the
        // two pages.
        const struct {
            QKeyCombination key;
            QString page;
        } steps[] = {
            {Qt::CTRL | Qt::Key_PageDown, kWindowPage}, {Qt::CTRL | Qt::Key_PageDown, kDevicePage}, // wraps
            {Qt::ALT | Qt::Key_Up, kWindowPage},        {Qt::ALT | Qt::Key_Down, kDevicePage},
            {Qt::CTRL | Qt::Key_PageUp, kWindowPage},
        };
        for (const auto &step : steps) {
            QTest::keyClick(w.get(), step.key.key(), step.key.keyboardModifiers());
            EXPECT_EQ(w->titleLabel()->caption(), step.page) << QKeySequence(step.key).toString().toStdString();
        }
        // Moving to an entry in a closed group opens that group.
        EXPECT_TRUE(w->groupBar()->groups()[1]->isOpened());
        // Enter on a focused page entry opens it instead of closing the window.
        item(*w, 0)->setFocus();
        QTest::keyClick(item(*w, 0), Qt::Key_Return);
        EXPECT_EQ(w->titleLabel()->caption(), kDevicePage);
        EXPECT_TRUE(w->isVisible());

        // The menu opens asynchronously, so the check polls until it is visible.
        QTest::keyClick(w.get(), Qt::Key_E, Qt::AltModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->settingsMenu()->isVisible(); }));
        w->settingsMenu()->hide();
        // A leading & makes the first letter of each text its accelerator.
        for (QAction *a : {w->closeAction, w->aboutAction, w->settingsMenu()->menuAction()})
            EXPECT_TRUE(a->text().startsWith(QLatin1Char('&'))) << a->text().toStdString();
        EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    }

    // Enter and keypad Enter act as OK and save without asking. Escape and Ctrl+Q ask only when
    // there are changes, and "Nein" leaves the file unchanged. Ctrl+W closes silently when nothing
    // changed.
    const struct {
        const char *name;
        QKeyCombination key;
        bool change;
        QStringList asked;
        QByteArray saved;
    } closing[] = {
        {"Enter saves", Qt::Key_Return, true, {}, msnRecord("4711", "") + msnRecord("12", "")},
        {"keypad Enter saves", Qt::KeypadModifier | Qt::Key_Enter, true, {}, msnRecord("4711", "") + msnRecord("12", "")},
        {"Escape asks", Qt::Key_Escape, true, {QStringLiteral("Änderungen speichern?")}, msnRecord("4711", "")},
        {"Escape unchanged", Qt::Key_Escape, false, {}, msnRecord("4711", "")},
        {"Ctrl+Q asks", Qt::CTRL | Qt::Key_Q, true, {QStringLiteral("Änderungen speichern?")}, msnRecord("4711", "")},
        {"Ctrl+W", Qt::CTRL | Qt::Key_W, false, {}, msnRecord("4711", "")},
    };
    for (const auto &c : closing) {
        SCOPED_TRACE(c.name);
        folder_.write(QStringLiteral("msns"), msnRecord("4711", ""));
        platform::RecordingMessages messages(false); // "Nein" to the question
        auto w = start();
        if (c.change)
            addMsn(*w, QStringLiteral("12"), QString());
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        // A control that leaves Enter and Escape to the window.
        auto *table = page(*w)->findChild<QTableWidget *>(QStringLiteral("SG1"));
        ASSERT_TRUE(table);
        // The focus is placed in the page's table so that the key starts inside the page, which
        // must pass it on to the window.
        table->setFocus();
        QTest::keyClick(table, c.key.key(), c.key.keyboardModifiers());
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(messages.texts(), c.asked);
        EXPECT_EQ(folder_.read(QStringLiteral("msns")), c.saved);
    }
}

TEST_F(HostTest, LeitungPageSavesThroughTheHostAndItsRefusalKeepsUebernehmen)
{
    QFile::link(kAppDir + QStringLiteral("/libleitung.so"), folder_.path(QStringLiteral("libleitung.so")));
    folder_.write(QStringLiteral("leitung.ini"), "[currentsection]\ngroup=Leitung\napptitle=Velmora Lurvik\n"
                                                 "subsections=line\n[line]\nsubtitle=Treiber und SIP-Konto\n"
                                                 "fname=libleitung.so\n");
    // The catalogue is replaced by this one module, so its page is the first one shown.
    folder_.setModules({QStringLiteral("leitung.ini")});
    platform::RecordingMessages messages;
    auto w = start();
    EXPECT_EQ(w->titleLabel()->caption(), QStringLiteral("Leitung - Treiber und SIP-Konto"));
    EXPECT_FALSE(w->applyAction->isEnabled());
    QTest::mouseClick(findByText<QRadioButton>(page(*w), QStringLiteral("Simulierte Vermittlung (zum Ausprobieren)")),
                      Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_TRUE(w->applyAction->isEnabled());
    QTest::mouseClick(w->applyButton, Qt::LeftButton); // Übernehmen
    EXPECT_FALSE(w->applyAction->isEnabled());
    QFile hive(folder_.root() + QStringLiteral("/reg/HKEY_CURRENT_USER.ini"));
    ASSERT_TRUE(hive.open(QIODevice::ReadOnly));
    // Saving the simulated exchange writes the simulator library's path into the user hive under
    // reg/.
    EXPECT_EQ(hive.readAll(), "[Software\\Capora\\Path]\nCAPI-Path=" + folder_.path(QStringLiteral("libcapisim.so")).toUtf8() + "\n");
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();

    QTest::mouseClick(findByText<QRadioButton>(page(*w), QStringLiteral("SIP-Konto am Router oder beim Anbieter")),
                      Qt::LeftButton, {}, QPoint(8, 8));
    // Port 70000 is above 65535, the largest port number, so the page refuses to save, reports
    // through the host, and Apply stays enabled.
    QTest::keyClicks(page(*w)->findChild<QLineEdit *>(QStringLiteral("localPort")), QStringLiteral("70000"));
    QTest::mouseClick(w->applyButton, Qt::LeftButton);
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].startsWith(QStringLiteral("# Lurvik_Stp - WriteIni\r\nNicht gespeichert \\ Lokaler Port")))
        << messages.texts()[0].toStdString();
    EXPECT_TRUE(w->applyAction->isEnabled());
}

TEST_F(HostTest, BrokenLibrariesAreReportedAndTheirEntryDisabledWhereChosen)
{
    QFile::link(QStringLiteral(VELMORA_TEST_DIR "/libfake_nowriteini.so"), folder_.path(QStringLiteral("libnowrite.so")));
    QFile::link(QStringLiteral(VELMORA_TEST_DIR "/libfake_noloadform.so"), folder_.path(QStringLiteral("libnoload.so")));
    folder_.write(QStringLiteral("libtext.so"), "this is not a library\n");
    // Four entries, each broken in its own way: a missing file, a text file, a library without
    // LoadForm, and one without WriteIni.
    folder_.write(QStringLiteral("broken.ini"),
                  "[currentsection]\ngroup=Kaputt\nsubsections=a,b,c,d\n[a]\nfname=libmissing.so\n"
                  "[b]\nfname=libtext.so\n[c]\nfname=libnoload.so\n[d]\nfname=libnowrite.so\n");
    folder_.setModules({QStringLiteral("doravel.ini"), QStringLiteral("broken.ini")});
    platform::RecordingMessages messages;
    auto w = start();
    w->groupBar()->groups()[1]->setOpened(true);
    const QString load = QStringLiteral("# Main - LoadSetupDLL\r\n");
    const QStringList expected{
        load + QStringLiteral("DLL \"%1\" wurde nicht gefunden!").arg(folder_.path(QStringLiteral("libmissing.so"))),
        // then the loader's own reason
        load + QStringLiteral("Dll \"%1\" konnte nicht geladen werden.\r\n").arg(folder_.path(QStringLiteral("libtext.so"))),
        load + QStringLiteral("Funktion \"LoadForm\" konnte nicht ermittelt werden."),
        load + QStringLiteral("Funktion \"WriteIni\" konnte nicht ermittelt werden."),
    };
    // Each click must give exactly one message and disable that entry in the group bar, while the
    // menu action for the same entry stays enabled.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        messages.clear();
        QTest::mouseClick(item(*w, 1, i), Qt::LeftButton);
        if (i == 1) {
            ASSERT_EQ(messages.texts().size(), 1);
            // After the fixed text comes the loader's own reason, which must name the file and
            // contain "short".
            const QString reason = messages.texts()[0].mid(expected[i].size());
            EXPECT_TRUE(messages.texts()[0].startsWith(expected[i])) << messages.texts()[0].toStdString();
            EXPECT_TRUE(reason.contains(QStringLiteral("libtext.so")) && reason.contains(QStringLiteral("short")))
                << reason.toStdString();
        } else {
            EXPECT_EQ(messages.texts(), QStringList{expected[i]});
        }
        EXPECT_FALSE(item(*w, 1, i)->isEnabled());
        // The menu action of the same entry stays usable.
        EXPECT_TRUE(w->settingsMenu()->actions()[1]->menu()->actions()[i]->isEnabled());
    }
    // The missing file kept the device page; the load failures left the host
    // with an incomplete library and no page until the next switch.
    EXPECT_TRUE(w->pluginHost().isLoaded());
    EXPECT_TRUE(w->pluginHost().current().DllName.isEmpty());
    EXPECT_EQ(page(*w), nullptr);
    messages.clear();
    // Choosing a working entry loads its page again without any message.
    QTest::mouseClick(item(*w, 0), Qt::LeftButton);
    EXPECT_EQ(w->titleLabel()->caption(), kDevicePage);
    EXPECT_NE(page(*w), nullptr);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(HostTest, ALibraryWithoutFreeFormHasItsPageDestroyedBeforeItIsUnloaded)
{
    QFile::link(QStringLiteral(VELMORA_TEST_DIR "/libfake_nofreeform.so"), folder_.path(QStringLiteral("libnofree.so")));
    folder_.write(QStringLiteral("nofree.ini"), "[currentsection]\ngroup=Ohne\nsubsections=a\n[a]\nfname=libnofree.so\n");
    folder_.setModules({QStringLiteral("nofree.ini"), QStringLiteral("doravel.ini")});
    platform::RecordingMessages messages;
    auto w = start();
    // The fake library shows its page first because its module comes first in the catalogue.
    ASSERT_NE(w->pagePanel()->findChild<QWidget *>(QStringLiteral("fakePage")), nullptr);
    w->groupBar()->groups()[1]->setOpened(true);
    QTest::mouseClick(item(*w, 1), Qt::LeftButton);
    // Since the library has no FreeForm, the host deletes the page itself when switching, so no
    // fakePage is left in the panel.
    EXPECT_EQ(w->pagePanel()->findChild<QWidget *>(QStringLiteral("fakePage")), nullptr);
    EXPECT_NE(page(*w), nullptr);
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(HostTest, APageReportsThroughTheHostsMessageBoxes)
{
    QFile::remove(folder_.path(QStringLiteral("ISDNStore")));
    platform::RecordingMessages messages;
    auto w = start();
    // Without ISDNStore, the device page's load message goes through the host, giving the page
    // name, the method, the text and the path.
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("# Lurvik_Stp - OnShow\r\nEinstellungen konnten nicht geladen werden!\r\n")
                                            + folder_.path(QStringLiteral("ISDNStore"))});
    EXPECT_EQ(w->titleLabel()->caption(), kDevicePage); // the page stays, refusing
}

TEST_F(HostTest, EmptyCatalogueOpensWithoutPageOrTitle)
{
    // An empty module list gives no groups and an empty title. Apply is still enabled, but
    // clicking it and closing the window ask and write nothing.
    folder_.setModules({});
    platform::RecordingMessages messages;
    auto w = start();
    EXPECT_TRUE(w->groupBar()->groups().isEmpty());
    EXPECT_TRUE(w->titleLabel()->caption().isEmpty());
    EXPECT_TRUE(w->applyAction->isEnabled());
    QTest::mouseClick(w->applyButton, Qt::LeftButton); // does nothing without a page
    w->close();
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(HostTest, AboutBoxShowsVersionAndNoticeAndClosesWithOk)
{
    auto w = start();
    QStringList labels;
    // The about box runs modally from trigger(); the handler collects every label's text and then
    // clicks the box's OK.
    whenModal([&](QWidget *box) {
        for (QLabel *l : box->findChildren<QLabel *>())
            labels << l->text();
        QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("okButton")), Qt::LeftButton);
    });
    w->aboutAction->trigger();
    EXPECT_TRUE(labels.contains(QStringLiteral("Einstellungen (Kestrin)")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Version " VELMORA_VERSION)));
    EXPECT_TRUE(labels.contains(QStringLiteral("Velmora Software- und Anwendungsentwicklung")));
}

} // namespace
