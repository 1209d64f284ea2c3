// The device and MSN page: the grid filled from the MSN list, adding,
// changing and deleting through real clicks, and the 52-byte records written.
#include "page_probe.h"
#include "common/TempFiles.h"

#include "platform/AppWindow.h"
#include "platform/MessageBox.h"
#include "plugins/device/DevicePage.h"
#include "plugins/device/MsnEntryDialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <sys/file.h>

using namespace settingstest;
using doravel::SettingsPageForm;

namespace {

// Fixture for the settings page; folder_, probe_, show and whenModal come from PageTest.
class DevicePageTest : public PageTest<SettingsPageForm> {
protected:
    // Lists each grid row as "number|name"; a cell without an item reads as empty, so an empty row
    // is "|".
    QStringList rows(SettingsPageForm &page)
    {
        QStringList out;
        for (int r = 0; r < page.msnTable->rowCount(); ++r) {
            auto text = [&](int c) { return page.msnTable->item(r, c) ? page.msnTable->item(r, c)->text() : QString(); };
            out << text(0) + QLatin1Char('|') + text(1);
        }
        return out;
    }
    // Opens the dialog with `button` and types into it; `ok` accepts.
    void edit(QPushButton *button, const QString &number, const QString &name, bool ok = true)
    {
        // Registered before the click because the dialog is modal and the click returns only after
        // it closes; the callback types into E1 and E2, then presses OK or Cancel.
        whenModal([=](QWidget *dialog) {
            auto *e1 = dialog->findChild<QLineEdit *>(QStringLiteral("E1"));
            auto *e2 = dialog->findChild<QLineEdit *>(QStringLiteral("E2"));
            // Cleared first because the change dialog opens holding the row's values.
            e1->clear();
            e2->clear();
            QTest::keyClicks(e1, number);
            QTest::keyClicks(e2, name);
            QTest::mouseClick(dialog->findChild<QPushButton *>(ok ? QStringLiteral("msninclude_ok")
                                                                  : QStringLiteral("cancel")),
                              Qt::LeftButton);
        });
        QTest::mouseClick(button, Qt::LeftButton);
    }

};

// Twenty digits and thirty characters, the longest number and name a record keeps.
const QByteArray kMax20 = "01234567890123456789";
const QByteArray kMax30 = "Hauptanschluss und Faxgeraet 1";

TEST_F(DevicePageTest, ShowsTheListWithoutEmptyNumbersAndSavesItBack)
{
    // The middle record has no number.
    folder_.write(QStringLiteral("msns"),
                  msnRecord("4711", "B\xfcro") + msnRecord("", "ohne Nummer") + msnRecord(kMax20, kMax30));
    platform::RecordingMessages messages;
    auto page = show();
    // The numberless record is left out of the grid.
    EXPECT_EQ(rows(*page), (QStringList{"4711|Büro", QString::fromLatin1(kMax20 + '|' + kMax30)}));
    // Showing the page makes one probe call with both flags false.
    EXPECT_EQ(probe_.calls, (QList<QPair<bool, bool>>{{false, false}}));
    EXPECT_EQ(page->size(), QSize(495, 355));
    EXPECT_TRUE(page->WriteIni());
    // The save drops the numberless record as well.
    EXPECT_EQ(folder_.read(QStringLiteral("msns")), msnRecord("4711", "B\xfcro") + msnRecord(kMax20, kMax30));
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(DevicePageTest, AddChangeAndDeleteThroughTheDialog)
{
    folder_.write(QStringLiteral("msns"), msnRecord("4711", "B\xfcro"));
    // Answers yes to the delete question asked below.
    platform::RecordingMessages messages(true);
    auto page = show();
    // Letters never reach the number; both fields stop at their length.
    const QString longName = QStringLiteral("Ein sehr langer Name fuer das Faxgeraet");
    // Traced: "0+30 ab-1234567890123456789" keeps only its 22 digits, cut to the first 20,
    // "03012345678901234567"; the 39-character name is cut to 30.
    edit(page->addMsnButton, QStringLiteral("0+30 ab-1234567890123456789"), longName);
    EXPECT_EQ(rows(*page), (QStringList{"4711|Büro", "03012345678901234567|" + longName.left(30)}));
    // An edit makes the probe call with both flags true.
    EXPECT_EQ(probe_.calls.last(), qMakePair(true, true));
    // Cancel changes nothing.
    edit(page->addMsnButton, QStringLiteral("999"), QString(), false);
    EXPECT_EQ(page->msnTable->rowCount(), 2);
    // Change the selected first row; a double click opens the same dialog.
    page->msnTable->selectRow(0);
    edit(page->changeMsnButton, QStringLiteral("4712"), QStringLiteral("Fax"));
    EXPECT_EQ(rows(*page)[0], QStringLiteral("4712|Fax"));
    // Delete the second row.
    page->msnTable->selectRow(1);
    QTest::mouseClick(page->deleteMsnButton, Qt::LeftButton);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Ausgewählte MSN löschen?")});
    EXPECT_EQ(rows(*page), QStringList{"4712|Fax"});
    // Edits stay in the grid until WriteIni; the file still holds the original record.
    EXPECT_EQ(folder_.read(QStringLiteral("msns")), msnRecord("4711", "B\xfcro")); // nothing before the save
    probe_.calls.clear();
    EXPECT_TRUE(page->WriteIni());
    EXPECT_EQ(folder_.read(QStringLiteral("msns")), msnRecord("4712", "Fax"));
    // After a save the probe is called with both flags false again.
    EXPECT_EQ(probe_.calls, (QList<QPair<bool, bool>>{{false, false}}));
}

TEST_F(DevicePageTest, DeletingTheOnlyEntryEmptiesItsRowAndSavesAnEmptyFile)
{
    folder_.write(QStringLiteral("msns"), msnRecord("4711", "B\xfcro"));
    platform::RecordingMessages messages(false);
    auto page = show();
    page->msnTable->selectRow(0);
    QTest::mouseClick(page->deleteMsnButton, Qt::LeftButton); // Nein
    EXPECT_EQ(rows(*page), QStringList{"4711|Büro"});
    messages.setAnswer(true);
    QTest::mouseClick(page->deleteMsnButton, Qt::LeftButton);
    // Deleting the only entry leaves one empty row rather than none, and that row saves as a
    // zero-byte file.
    EXPECT_EQ(rows(*page), QStringList{"|"});
    EXPECT_TRUE(page->WriteIni());
    EXPECT_EQ(folder_.read(QStringLiteral("msns")), QByteArray());
}

TEST_F(DevicePageTest, MissingListShowsOneEmptyRowAndTheFirstSaveCreatesIt)
{
    platform::RecordingMessages messages;
    auto page = show();
    // A missing list shows as one empty row, which the first added entry replaces.
    EXPECT_EQ(rows(*page), QStringList{"|"});
    edit(page->addMsnButton, QStringLiteral("4711"), QString());
    EXPECT_EQ(rows(*page), QStringList{"4711|"});
    EXPECT_TRUE(page->WriteIni());
    // The first save creates the file with the number and an empty name.
    EXPECT_EQ(folder_.read(QStringLiteral("msns")), msnRecord("4711", ""));
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(DevicePageTest, WithoutSettingsFileThePageRefusesAndItsSaveFails)
{
    QFile::remove(folder_.path(QStringLiteral("ISDNStore")));
    platform::RecordingMessages messages;
    auto page = show();
    // Showing without ISDNStore reports once, with CRLF breaks and the file's path.
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("# Lurvik_Stp - OnShow\r\nEinstellungen konnten nicht geladen werden!\r\n")
                                            + folder_.path(QStringLiteral("ISDNStore"))});
    EXPECT_TRUE(probe_.calls.isEmpty()); // the host's Übernehmen keeps its state
    // The grid and its three buttons are all disabled.
    for (QWidget *w : {static_cast<QWidget *>(page->msnTable), static_cast<QWidget *>(page->addMsnButton),
                       static_cast<QWidget *>(page->changeMsnButton), static_cast<QWidget *>(page->deleteMsnButton)})
        EXPECT_FALSE(w->isEnabled());
    messages.clear();
    // WriteIni fails with its own message, calls the probe with both flags false, and never
    // creates the list, which folder_.read reports as "<missing>".
    EXPECT_FALSE(page->WriteIni());
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Objekt ist nicht initialisiert!\r\nVorgang wird abgebrochen.")});
    EXPECT_EQ(probe_.calls, (QList<QPair<bool, bool>>{{false, false}}));
    EXPECT_EQ(folder_.read(QStringLiteral("msns")), QByteArray("<missing>"));
}

TEST_F(DevicePageTest, ASaveThatCannotWriteKeepsApplyUsableAndTellsNobody)
{
    folder_.write(QStringLiteral("msns"), msnRecord("4711", "B\xfcro"));
    // The monitor (by the title the host gave) and the viewer, in a runtime
    // folder of this test's own.
    testcommon::PrivateRuntimeFolder runtime;
    platform::ApplicationWindow monitor(QStringLiteral("Velmora Lurvik"));
    platform::ApplicationWindow viewer(QStringLiteral("Velmora Kalvio"));
    // Both windows listen in this test's private runtime folder, so the notice a save sends can be
    // caught here.
    ASSERT_TRUE(monitor.listen());
    ASSERT_TRUE(viewer.listen());
    QStringList received;
    auto record = [&received](const char *who) {
        // Each hook records its window name, the message number and both parameters, and returns
        // true.
        return [&received, who](const platform::WindowMessage &m) {
            received << QStringLiteral("%1 %2 %3 %4").arg(QLatin1String(who)).arg(m.msg).arg(m.wParam).arg(m.lParam);
            return true;
        };
    };
    monitor.setHook(record("monitor"));
    viewer.setHook(record("viewer"));
    platform::RecordingMessages messages;
    auto page = show();
    edit(page->addMsnButton, QStringLiteral("4712"), QString());
    // The list file turned into a folder: it cannot be written.
    QFile::remove(folder_.path(QStringLiteral("msns")));
    // With a folder in its place, the list cannot be written.
    QDir().mkdir(folder_.path(QStringLiteral("msns")));
    EXPECT_FALSE(page->WriteIni());
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].startsWith(QStringLiteral("# _LurvikIniValues - CreateMSNFile\r\n")));
    // The failed save reports one message from the writer and leaves the probe at both flags true,
    // so the host's apply stays usable.
    EXPECT_EQ(probe_.calls.last(), qMakePair(true, true));
    // A good save reaches both.
    QDir().rmdir(folder_.path(QStringLiteral("msns")));
    EXPECT_TRUE(page->WriteIni());
    // Delivery is asynchronous, so the test waits up to five seconds for both windows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() == 2; }, 5000));
    // Sorted because the two windows may receive in either order.
    received.sort();
    // Both windows get the same message number with zero parameters.
    EXPECT_EQ(received, (QStringList{"monitor 1736 0 0", "viewer 1736 0 0"}));
    EXPECT_EQ(probe_.calls.last(), qMakePair(false, false));
}

// The list was being written by another program while the page loaded:
// refused as without a settings file, and an OK never writes an empty list.
TEST_F(DevicePageTest, AListThatCannotBeReadIsRefusedAndNeverWritten)
{
    const QByteArray list = msnRecord("4711", "B\xfcro");
    folder_.write(QStringLiteral("msns"), list);
    platform::RecordingMessages messages;
    std::unique_ptr<SettingsPageForm> page;
    {
        QFile other(folder_.path(QStringLiteral("msns")));
        ASSERT_TRUE(other.open(QIODevice::ReadWrite));
        // Another descriptor holds an exclusive flock on the list while the page loads; the lock
        // ends when other closes at the end of the block, before the save.
        ASSERT_EQ(::flock(other.handle(), LOCK_EX), 0);
        page = show();
    }
    ASSERT_EQ(messages.texts().size(), 1);
    // One message comes from the reader, and the grid and the add button are disabled.
    EXPECT_TRUE(messages.texts()[0].startsWith(QStringLiteral("# _LurvikIniValues - ReadMSNSFromFile\r\n")));
    EXPECT_FALSE(page->msnTable->isEnabled());
    EXPECT_FALSE(page->addMsnButton->isEnabled());
    EXPECT_FALSE(page->WriteIni());
    // Even with the lock gone, the save is refused, and the file keeps its record instead of
    // becoming an empty list.
    EXPECT_EQ(folder_.read(QStringLiteral("msns")), list);
}

// A long list opens with every entry, the empty records left out, in order.
TEST_F(DevicePageTest, ALongListIsShownWhole)
{
    QByteArray list;
    for (int i = 0; i < 20000; ++i)
        list += msnRecord(i % 1000 == 7 ? QByteArray() : QByteArray::number(100000 + i), "Platz " + QByteArray::number(i));
    folder_.write(QStringLiteral("msns"), list);
    auto page = show();
    ASSERT_EQ(page->msnTable->rowCount(), 20000 - 20);
    EXPECT_EQ(page->msnTable->item(0, 0)->text(), QStringLiteral("100000"));
    // Row 7 is 100008 because 100007 was skipped; the last row, 19979, holds index 19999.
    EXPECT_EQ(page->msnTable->item(7, 0)->text(), QStringLiteral("100008"));
    EXPECT_EQ(page->msnTable->item(19979, 1)->text(), QStringLiteral("Platz 19999"));
    ASSERT_TRUE(page->WriteIni());
    // The save writes the 19980 shown entries at 52 bytes each.
    EXPECT_EQ(folder_.read(QStringLiteral("msns")).size(), qsizetype(19980) * 52);
}

TEST_F(DevicePageTest, TheCountryCodeIsTypedCheckedAndSavedBesideTheOtherSettings)
{
    folder_.write(QStringLiteral("msns"), msnRecord("4711", "B\xfcro"));
    platform::RecordingMessages messages;
    auto page = show();
    EXPECT_EQ(page->countryCodeEdit->text(), QStringLiteral("49")); // none in the file
    // Saving the list alone leaves the settings file as it is.
    EXPECT_TRUE(page->WriteIni());
    // kIsdnStore is the fixture's settings text; a save with an unchanged code leaves it
    // byte-equal.
    EXPECT_EQ(folder_.read(QStringLiteral("ISDNStore")), settingstest::kIsdnStore);
    // Clicks into the field, selects all with Ctrl+A and erases it, so each call replaces the
    // whole text.
    auto retype = [&](const QString &text) {
        QTest::mouseClick(page->countryCodeEdit, Qt::LeftButton);
        QTest::keyClick(page->countryCodeEdit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(page->countryCodeEdit, Qt::Key_Backspace);
        QTest::keyClicks(page->countryCodeEdit, text);
    };
    // Only digits reach the field, three at most.
    retype(QStringLiteral("+4x3"));
    // "+4x3" arrives as "43": neither '+' nor 'x' reaches the field.
    EXPECT_EQ(page->countryCodeEdit->text(), QStringLiteral("43"));
    EXPECT_EQ(probe_.calls.last(), qMakePair(true, true));
    EXPECT_TRUE(page->WriteIni());
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    QByteArray saved = folder_.read(QStringLiteral("ISDNStore"));
    EXPECT_TRUE(saved.contains("COUNTRYCODE=43")) << saved.constData();
    // The other setting CLOSE_WND=7 survives the save beside the new code.
    EXPECT_TRUE(saved.contains("CLOSE_WND=7")) << saved.constData();

    // Refused: an empty code and codes beginning with 0, whether alone or as "049".
    const char *refused[] = {"", "0", "049"};
    for (const char *text : refused) {
        SCOPED_TRACE(text);
        messages.clear();
        retype(QString::fromLatin1(text));
        EXPECT_FALSE(page->WriteIni());
        EXPECT_EQ(messages.texts(),
                  QStringList{QStringLiteral("# Lurvik_Stp - WriteIni\r\nNicht gespeichert \\ Landesvorwahl: nur "
                                             "Ziffern, ein bis drei Stellen (z.B. 49).")});
        EXPECT_EQ(probe_.calls.last(), qMakePair(true, true));
        // A refused save keeps the probe's flags true and leaves the settings file as last saved.
        EXPECT_EQ(folder_.read(QStringLiteral("ISDNStore")), saved);
    }
    retype(QStringLiteral("1"));
    EXPECT_TRUE(page->WriteIni());
    page.reset();
    page = show();
    // A new page reads the saved code "1" back.
    EXPECT_EQ(page->countryCodeEdit->text(), QStringLiteral("1"));
}

TEST(MsnIncludeForm, OkIsEnabledOnlyWithANumber)
{
    // msn and name are copied into the edits when the form is shown.
    MsnEntryDialog form;
    form.msn = QStringLiteral("4711");
    form.name = QStringLiteral("Büro");
    form.show();
    EXPECT_EQ(form.msnEdit->text(), QStringLiteral("4711"));
    EXPECT_TRUE(form.okButton->isEnabled());
    form.msnEdit->selectAll();
    QTest::keyClick(form.msnEdit, Qt::Key_Backspace);
    EXPECT_FALSE(form.okButton->isEnabled());
    // Neither 'x' nor '#' reaches the number field, so it stays empty and OK stays disabled.
    QTest::keyClicks(form.msnEdit, QStringLiteral("x#"));
    EXPECT_TRUE(form.msnEdit->text().isEmpty());
    // result is still 0 because nothing accepted the form.
    EXPECT_EQ(form.result, 0);
}

} // namespace
