// The alert window and sound page: controls filled from ISDNStore, the
// dependent controls, the ten keys written back byte for byte, and the
// preview in the monitor's alert window.
#include "page_probe.h"

#include "platform/MessageBox.h"
#include "plugins/window/SoundFileDialog.h"
#include "plugins/window/WindowPage.h"
#include "widgets/AlertColors.h"
#include "widgets/AlertWindow.h"

#include <QCheckBox>
#include <climits>
#include <QFile>
#include <QScrollBar>
#include <QTextEdit>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

using namespace settingstest;
using senvaro::SettingsPageForm;

namespace {

using WindowPageTest = PageTest<SettingsPageForm>;

// The page reads infoboxiwnd.rtf from the app folder while it is created, so the file must be
// written before show(). Seven paragraphs then force the box to grow beyond its first height, and
// the checks require that it grew far enough that neither scroll bar is needed.
TEST_F(WindowPageTest, InfoBoxShowsItsWholeTextWithoutScrollBars)
{
    // Seven paragraphs: more than the box's first height, less than its most.
    QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 ";
    // Each line ends in \par, so "Zeile 1 des Hinweises" to "Zeile 7 des Hinweises" become seven
    // separate paragraphs of the box's text.
    for (int i = 1; i <= 7; ++i)
        rtf += "Zeile " + QByteArray::number(i) + " des Hinweises\\par ";
    rtf += "}";
    QFile file(folder_.app() + QStringLiteral("/infoboxiwnd.rtf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(rtf);
    file.close();
    // A 600×500 panel, larger than the default 500×360, leaves the box room to reach the height
    // the seven paragraphs need.
    auto page = show({600, 500});
    panel_.show();
    // Scroll bar visibility and viewport height are only settled once the panel is exposed and
    // laid out; the short wait lets the pending layout events run first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel_));
    QTest::qWait(20);
    QTextEdit *box = page->infoBox;
    EXPECT_TRUE(box->toPlainText().contains(QStringLiteral("Zeile 7")));
    EXPECT_FALSE(box->verticalScrollBar()->isVisible());
    EXPECT_FALSE(box->horizontalScrollBar()->isVisible());
    // A viewport at least as tall as the laid-out document means no line is hidden below the
    // visible area.
    EXPECT_GE(box->viewport()->height(), int(box->document()->size().height()));
}

// Uses the fixture's own ISDNStore unchanged. Loading sets every control, yet it must report to
// the host only once, with (false, false), after all of them are filled, and not once per control
// it changes.
TEST_F(WindowPageTest, FillsTheControlsWithOneNotificationAtTheEnd)
{
    // Message boxes are recorded instead of shown, so an empty list afterwards proves that loading
    // raised none.
    platform::RecordingMessages messages;
    auto page = show();
    EXPECT_TRUE(page->alertWindowCheck->isChecked());
    EXPECT_TRUE(page->autoHideCheck->isChecked());
    EXPECT_EQ(page->secondsSpin->value(), 7);
    EXPECT_EQ(page->cornerBox->currentText(), QStringLiteral("unten links"));
    EXPECT_EQ(page->colorSchemeBox->currentText(), QStringLiteral("Blau"));
    EXPECT_FALSE(page->endScreenSaverCheck->isChecked());
    EXPECT_FALSE(page->playSoundCheck->isChecked());
    // The file edit follows the sound switch, so with sound off it is disabled even though it
    // holds a value.
    EXPECT_FALSE(page->soundFileEdit->isEnabled()); // sound off
    EXPECT_EQ(probe_.calls, (QList<QPair<bool, bool>>{{false, false}}));
    EXPECT_TRUE(messages.texts().isEmpty());
}

// Each case writes its own ISDNStore and creates a fresh page. Case one has values outside the
// boxes' lists (7 and -1), and case two has no keys at all; both fall back to "unten rechts" and
// "Silber". Case three shows that index 0 is taken as it stands ("oben links", "Classic") and is
// not treated as missing.
TEST_F(WindowPageTest, OutOfRangeAndMissingChoicesFallBack)
{
    struct Case {
        QByteArray store;
        const char *position, *colour;
    } cases[] = {
        {"[MoniOptions]\r\nWND_POS=7\r\nWND_COLOR=-1\r\n", "unten rechts", "Silber"},
        {"[MoniOptions]\r\n", "unten rechts", "Silber"},
        {"[MoniOptions]\r\nWND_POS=0\r\nWND_COLOR=3\r\n", "oben links", "Classic"},
    };
    for (const Case &c : cases) {
        folder_.write(QStringLiteral("ISDNStore"), c.store);
        auto page = show();
        // Streaming the store text names the failing case in the output.
        EXPECT_EQ(page->cornerBox->currentText(), QString::fromUtf8(c.position)) << c.store.constData();
        EXPECT_EQ(page->colorSchemeBox->currentText(), QString::fromUtf8(c.colour)) << c.store.constData();
    }
}

TEST_F(WindowPageTest, DependentControlsFollowTheirSwitches)
{
    // IWND=0 turns the alert window off, while CIWNDA=1 (auto-hide) and PS=1 (sound) are on.
    folder_.write(QStringLiteral("ISDNStore"), "[MoniOptions]\r\nIWND=0\r\nCIWNDA=1\r\nPS=1\r\n");
    auto page = show();
    // With the window off, its seconds and its colour scheme are both disabled, even though
    // auto-hide is on.
    EXPECT_FALSE(page->secondsSpin->isEnabled());
    EXPECT_FALSE(page->colorSchemeBox->isEnabled());
    EXPECT_TRUE(page->soundFileEdit->isEnabled());
    QTest::mouseClick(page->alertWindowCheck, Qt::LeftButton);
    EXPECT_TRUE(page->secondsSpin->isEnabled());
    EXPECT_TRUE(page->colorSchemeBox->isEnabled());
    // Turning auto-hide off disables the seconds even with the window on, so the seconds spin
    // needs both switches.
    QTest::mouseClick(page->autoHideCheck, Qt::LeftButton);
    EXPECT_FALSE(page->secondsSpin->isEnabled());
    // Turning sound off disables both the file edit and the loop check.
    QTest::mouseClick(page->playSoundCheck, Qt::LeftButton);
    EXPECT_FALSE(page->soundFileEdit->isEnabled());
    EXPECT_FALSE(page->loopSoundCheck->isEnabled());
    // The three clicks give three notifications, which with the one from loading makes four; the
    // last one, (true, true), means modified and Apply available.
    EXPECT_EQ(probe_.calls.size(), 4);
    EXPECT_EQ(probe_.calls.last(), qMakePair(true, true));
}

TEST_F(WindowPageTest, AlertKindIsTheSessionsDefaultUntilChosen)
{
    // No choice stored: the window (offscreen is no Wayland session), and
    // nothing written for it.
    folder_.write(QStringLiteral("ISDNStore"), "[MoniOptions]\r\nIWND=1\r\n");
    // The store has IWND=1 and no ALERTKIND, so the box shows the session default.
    auto page = show();
    EXPECT_EQ(page->alertKindBox->currentText(), QStringLiteral("eigenes Infofenster"));
    // A change to another control gives WriteIni something to write, yet ALERTKIND must still stay
    // out of the file because no kind was chosen.
    page->secondsSpin->setValue(12);
    ASSERT_TRUE(page->WriteIni());
    EXPECT_FALSE(folder_.read(QStringLiteral("ISDNStore")).contains("ALERTKIND"));
    // Chosen: kept as 0, 1 or 2.
    page->alertKindBox->setCurrentIndex(1);
    EXPECT_EQ(probe_.calls.last(), qMakePair(true, true));
    ASSERT_TRUE(page->WriteIni());
    EXPECT_TRUE(folder_.read(QStringLiteral("ISDNStore")).contains("ALERTKIND=1\n"));
    // The old page is destroyed before show() makes the next one, so only one page lives in the
    // panel; the new page reads ALERTKIND=1 back and shows that entry's text.
    page.reset();
    page = show();
    EXPECT_EQ(page->alertKindBox->currentText(), QStringLiteral("Desktop-Benachrichtigung"));
}

TEST_F(WindowPageTest, SavesExactlyTheTenKeysAndNothingElse)
{
    // The sound file must exist, because the edit takes only existing files.
    const QString ring = folder_.path(QStringLiteral("ring.wav"));
    folder_.write(QStringLiteral("ring.wav"), "RIFF");
    // Besides the page's keys, the store has a comment line, two keys the page doesn't own
    // (SYSSTART, LOGPATH) and a second section. The expected text shows that all of them stay in
    // place, while CLOSE_WND=7 and CLOSE_WND_CONTACT=9 both become 12 from the one seconds spin.
    folder_.write(QStringLiteral("ISDNStore"),
                  "; installed settings\r\n[MoniOptions]\r\nSYSSTART=1\r\nLOGPATH=/var/log/calls\r\nCLOSE_WND=7\r\n"
                  "CLOSE_WND_CONTACT=9\r\nWND_COLOR=0\r\n[Other]\r\nKEEP=yes\r\n");
    platform::RecordingMessages messages;
    auto page = show();
    page->secondsSpin->setValue(12);
    page->colorSchemeBox->setCurrentIndex(2);
    // Turning sound on enables the file edit, which starts disabled.
    QTest::mouseClick(page->playSoundCheck, Qt::LeftButton);
    page->soundFileEdit->setText(ring);
    // The edit ignores a path to a missing file, so the SOUND value that gets written is still
    // ring.wav.
    page->soundFileEdit->setText(folder_.path(QStringLiteral("does-not-exist.wav"))); // not taken
    EXPECT_EQ(probe_.calls.last(), qMakePair(true, true));
    EXPECT_TRUE(page->WriteIni());
    // A successful save reports (false, false): the page is no longer modified and Apply turns
    // off.
    EXPECT_EQ(probe_.calls.last(), qMakePair(false, false));
    // The INI layer writes LF lines and sets sections apart with blank lines.
    const QByteArray expected = "; installed settings\n\n\n[MoniOptions]\nSYSSTART=1\nLOGPATH=/var/log/calls\n"
                                "CLOSE_WND=12\nCLOSE_WND_CONTACT=12\nWND_COLOR=2\nSOUND="
        + ring.toUtf8() + "\nSOUNDLOOP=0\nPS=1\nIWND=1\nCIWNDA=1\nWND_POS=3\nOUT_SCSA=0\n\n\n[Other]\nKEEP=yes\n";
    // Comparing as std::string makes gtest print both texts readably when they differ.
    EXPECT_EQ(folder_.read(QStringLiteral("ISDNStore")).toStdString(), expected.toStdString());
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

// The store loads normally and is then swapped for a directory of the same name, so the save fails
// only at write time.
TEST_F(WindowPageTest, ASettingsFileThatCannotBeWrittenStaysAsItWas)
{
    platform::RecordingMessages messages;
    auto page = show();
    page->colorSchemeBox->setCurrentIndex(3);
    // Replaced by a folder after loading: nothing can be written there.
    QFile::remove(folder_.path(QStringLiteral("ISDNStore")));
    QDir().mkdir(folder_.path(QStringLiteral("ISDNStore")));
    // The failed save leaves the page modified (true, true), so the user can still try again, and
    // it creates nothing inside the directory.
    EXPECT_FALSE(page->WriteIni());
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("INI-Datei konnte nicht gefunden werden.")});
    EXPECT_EQ(probe_.calls.last(), qMakePair(true, true));
    EXPECT_TRUE(QDir(folder_.path(QStringLiteral("ISDNStore"))).isEmpty());
}

TEST_F(WindowPageTest, WithoutSettingsFileThePageRefuses)
{
    // With no ISDNStore, loading shows one message and disables the controls.
    QFile::remove(folder_.path(QStringLiteral("ISDNStore")));
    platform::RecordingMessages messages;
    auto page = show();
    EXPECT_EQ(messages.texts().size(), 1);
    EXPECT_FALSE(page->alertWindowCheck->isEnabled());
    EXPECT_FALSE(page->playSoundCheck->isEnabled());
    EXPECT_FALSE(page->colorSchemeBox->isEnabled());
    // A refused load still reports once, with (false, false).
    EXPECT_EQ(probe_.calls, (QList<QPair<bool, bool>>{{false, false}}));
    // With no settings object, a save is refused with a second message and writes nothing.
    EXPECT_FALSE(page->WriteIni());
    EXPECT_EQ(messages.texts().last(), QStringLiteral("Objekt ist nicht initialisiert!\r\nVorgang wird abgebrochen."));
}

// A settings file the page cannot read is refused as a missing one, and the
// page's save never writes it.
TEST_F(WindowPageTest, ASettingsFileThatIsNotIniTextIsRefusedAndLeftAlone)
{
    // The explicit length keeps the NUL byte in the data, and that byte makes the file unreadable
    // as INI text.
    const QByteArray garbage("[MoniOptions]\nIWND=1\0\nLOGPATH=/home/m/logs\n", 41);
    folder_.write(QStringLiteral("ISDNStore"), garbage);
    platform::RecordingMessages messages;
    auto page = show();
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].endsWith(QStringLiteral("kann nicht gelesen werden."))) << messages.texts()[0].toStdString();
    EXPECT_FALSE(page->alertWindowCheck->isEnabled());
    EXPECT_FALSE(page->playSoundCheck->isEnabled());
    // A refused load keeps no settings object, the same as when the file is missing.
    EXPECT_EQ(page->settings(), nullptr);
    EXPECT_FALSE(page->WriteIni());
    EXPECT_EQ(messages.texts().last(), QStringLiteral("Objekt ist nicht initialisiert!\r\nVorgang wird abgebrochen."));
    // The file is still byte for byte what was written.
    EXPECT_EQ(folder_.read(QStringLiteral("ISDNStore")), garbage);
}

// CLOSE_WND too large for milliseconds in an int: the preview stays as long
// as the monitor's alert window would.
TEST_F(WindowPageTest, PreviewClampsAHugeDisplayTime)
{
    // 2147483647 seconds times 1000 does not fit in an int, so the preview's display time has to
    // be clamped to INT_MAX.
    folder_.write(QStringLiteral("ISDNStore"), "[MoniOptions]\nIWND=1\nCLOSE_WND=2147483647\n");
    auto page = show();
    // The click creates the alert window, which preview() then returns.
    QTest::mouseClick(page->previewButton, Qt::LeftButton);
    ASSERT_NE(page->preview(), nullptr);
    EXPECT_EQ(page->preview()->displayTime(), INT_MAX);
}

TEST_F(WindowPageTest, PreviewShowsTheChosenSchemeInTheChosenCorner)
{
    auto page = show();
    // Corner index 1 must come out as Qt::TopRightCorner, and scheme index 2 must give the colours
    // AlertColorScheme returns for 2.
    page->cornerBox->setCurrentIndex(1);
    page->colorSchemeBox->setCurrentIndex(2);
    QTest::mouseClick(page->previewButton, Qt::LeftButton);
    ASSERT_NE(page->preview(), nullptr);
    EXPECT_TRUE(page->preview()->isVisible());
    AlertColors olive;
    // AlertColorScheme fills the struct and returns true for an index it knows.
    ASSERT_TRUE(AlertColorScheme(2, olive));
    EXPECT_EQ(page->preview()->colors(), olive);
    EXPECT_EQ(page->preview()->corner(), Qt::TopRightCorner);
}

TEST_F(WindowPageTest, BrowseStartsAtTheCurrentSoundAndTakesTheChosenFile)
{
    QDir().mkpath(folder_.path(QStringLiteral("sounds")));
    folder_.write(QStringLiteral("sounds/a.wav"), "RIFF");
    // SOUND points into the sounds folder, so the browse dialog should start there.
    folder_.write(QStringLiteral("ISDNStore"), "[MoniOptions]\r\nPS=1\r\nSOUND=" + folder_.path(QStringLiteral("sounds/a.wav")).toUtf8() + "\r\n");
    auto page = show();
    EXPECT_EQ(page->soundStartFolder(), folder_.path(QStringLiteral("sounds")));
    page->soundFileEdit->clear();
    // With the edit cleared there is no current file, and the start folder falls back to the
    // programs' sounds folder, which in this fixture is the same one.
    EXPECT_EQ(page->soundStartFolder(), folder_.path(QStringLiteral("sounds"))); // the programs' sounds
    QString shownFolder;
    // The handler runs when the dialog opens modally during the click. It records the folder and
    // rejects, so the click returns and the edit stays empty.
    whenModal([&](QWidget *w) {
        auto *dialog = qobject_cast<SoundFileDialog *>(w);
        ASSERT_NE(dialog, nullptr);
        shownFolder = dialog->currentFolder();
        dialog->reject();
    });
    QTest::mouseClick(page->browseButton, Qt::LeftButton);
    EXPECT_EQ(shownFolder, folder_.path(QStringLiteral("sounds")));
    EXPECT_TRUE(page->soundFileEdit->text().isEmpty()); // cancelled
}

} // namespace
