// The "Leitung" page: the driver and the SIP account loaded from the
// registry hive, edited with real clicks and keys, checked before a save and
// written in one piece; the SIP driver's status file shown while it changes.
#include "page_probe.h"

#include "common/WaitFor.h"
#include "platform/MessageBox.h"
#include "plugins/line/LinePage.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

using namespace settingstest;
using line::SettingsPageForm;
using testcommon::waitFor;

namespace {

// panel_, folder_ and probe_ come from the PageTest base. Each show() builds a fresh page from
// whatever the hive file holds at that moment.
class LinePageTest : public PageTest<SettingsPageForm> {
protected:
    // The panel is shown before the page is; the load test expects the page to fill the panel's
    // frame minus 5 pixels in each direction.
    std::unique_ptr<SettingsPageForm> show()
    {
        panel_.show();
        return PageTest::show({530, 400});
    }
    // The INI file that stands in for the user's registry hive: the page loads from it when shown
    // and writes it in WriteIni.
    QString hivePath() const { return folder_.root() + QStringLiteral("/reg/HKEY_CURRENT_USER.ini"); }
    // Truncate drops any longer earlier content. A failing ASSERT returns from this helper only,
    // so the calling test goes on.
    void writeHive(const QByteArray &text) const
    {
        QFile f(hivePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // Returns the marker "<missing>" when the file cannot be opened, so a missing hive is not
    // mistaken for an empty one.
    QByteArray hive() const
    {
        QFile f(hivePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Absolute driver path under the test's application folder, built as bytes so it can be
    // spliced into hive text and expected output.
    QByteArray lib(const char *name) const { return (folder_.app() + QLatin1Char('/')).toUtf8() + name; }
    // Replaces a field's text the way a user does: select all, type.
    static void retype(QLineEdit *edit, const QString &text)
    {
        // The click gives the edit focus, so the key events that follow reach it.
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        // Typed keys pass through the field's input rules, unlike setText; the bad-value table
        // relies on this when "50x6-2" ends up as "5062".
        QTest::keyClicks(edit, text);
    }
    // Clicks 8 pixels from the left edge at mid-height, where a radio button's indicator and label
    // are; on a wide button a click at the center may miss the part that reacts.
    void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2)); }
    // Writes the status file of the SIP driver that the open page watches; Truncate drops the
    // previous state line.
    void writeStatus(const QByteArray &text) const
    {
        QFile f(folder_.root() + QStringLiteral("/rt/velmora/capisip.status"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

};

TEST_F(LinePageTest, LoadsEditsAndWritesOnlyWhatChanged)
{
    // The unrelated section must survive the save, and the libcapisim.so path selects the
    // simulated driver.
    writeHive("[Software\\Other]\nKeep=1\n[Software\\Capora\\Path]\nCAPI-Path=" + lib("libcapisim.so")
              + "\n[Software\\Capora\\SIP]\nLocalPort=5062\n");
    platform::RecordingMessages messages;
    auto page = show();
    EXPECT_EQ(page->size(), panel_.frameGeometry().size() - QSize(5, 5));
    EXPECT_TRUE(page->simulatedButton->isChecked());
    EXPECT_FALSE(page->otherDriverLabel->isVisible());
    EXPECT_EQ(page->localPortEdit->text(), QStringLiteral("5062"));
    EXPECT_FALSE(page->registrarEdit->isEnabled()); // SIP values only with the SIP driver
    // The probe records one pair per notification: loading gives (false, false), an edit (true,
    // true), and a successful save (false, false) again.
    EXPECT_EQ(probe_.calls, (QList<QPair<bool, bool>>{{false, false}}));

    // Choosing the SIP driver counts as a change and enables the SIP fields on the second tab.
    click(page->sipButton);
    EXPECT_EQ(probe_.calls.last(), qMakePair(true, true));
    page->tabs->setCurrentIndex(1);
    ASSERT_TRUE(page->registrarEdit->isEnabled());
    retype(page->registrarEdit, QStringLiteral("192.168.178.1"));
    retype(page->userEdit, QStringLiteral("620"));
    retype(page->passwordEdit, QStringLiteral("geheim"));
    EXPECT_EQ(page->passwordEdit->echoMode(), QLineEdit::Password);
    retype(page->countryCodeEdit, QStringLiteral("49"));
    retype(page->numberEdit, QStringLiteral("0301234567"));
    page->transportBox->setFocus();
    // One step down from the first entry selects "tcp".
    QTest::keyClick(page->transportBox, Qt::Key_Down);
    EXPECT_EQ(page->transportBox->currentText(), QStringLiteral("tcp"));
    EXPECT_EQ(hive().count("620"), 0); // nothing before the save

    // The expected text shows where each value lands: the new driver path replaces CAPI-Path,
    // CountryCode goes to the SIP section beside the kept LocalPort, the account values go to a
    // new Account1 section, and sections are written two blank lines apart.
    ASSERT_TRUE(page->WriteIni());
    EXPECT_EQ(probe_.calls.last(), qMakePair(false, false));
    // One save of the whole hive, other keys kept (sections two blank lines apart).
    EXPECT_EQ(hive(), "[Software\\Other]\nKeep=1\n\n\n[Software\\Capora\\Path]\nCAPI-Path=" + lib("libcapisip.so")
                          + "\n\n\n[Software\\Capora\\SIP]\nLocalPort=5062\nCountryCode=49\n\n\n"
                            "[Software\\Capora\\SIP\\Account1]\nRegistrar=192.168.178.1\nUser=620\n"
                            "Password=geheim\nNumber=0301234567\nTransport=tcp\n");
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    // It holds a password now: for its owner's eyes only.
    EXPECT_EQ(QFile::permissions(hivePath()) & 0x0fff, QFileDevice::ReadUser | QFileDevice::WriteUser); // 0600

    // A save without changes writes nothing at all.
    QFile::remove(hivePath());
    EXPECT_TRUE(page->WriteIni());
    EXPECT_EQ(hive(), "<missing>");

    // Shown again, the page holds what was saved.
    writeHive("[Software\\Capora\\Path]\nCAPI-Path=" + lib("libcapisip.so")
              + "\n[Software\\Capora\\SIP\\Account1]\nUser=620\nTransport=tcp\n");
    page = show();
    EXPECT_TRUE(page->sipButton->isChecked());
    EXPECT_TRUE(page->userEdit->isEnabled());
    EXPECT_EQ(page->userEdit->text(), QStringLiteral("620"));
    EXPECT_EQ(page->transportBox->currentText(), QStringLiteral("tcp"));
}

// Runs once with a foreign driver path and once with an empty one. Neither matches a known driver,
// so no button is checked and the label names the path. A save without a choice must leave the
// hive byte for byte as it was; choosing the controller replaces only the path.
TEST_F(LinePageTest, AnotherDriverIsShownAndKeptUntilOneIsChosen)
{
    for (const QByteArray &path : {QByteArray("/usr/lib/x86_64-linux-gnu/libcapi20.so.3"), QByteArray()}) {
        SCOPED_TRACE(path.constData());
        const QByteArray text = "[Software\\Capora\\Path]\nCAPI-Path=" + path + "\n";
        writeHive(text);
        platform::RecordingMessages messages;
        auto page = show();
        EXPECT_FALSE(page->simulatedButton->isChecked() || page->controllerButton->isChecked()
                     || page->sipButton->isChecked());
        EXPECT_TRUE(page->otherDriverLabel->isVisible());
        if (!path.isEmpty()) {
            EXPECT_TRUE(page->otherDriverLabel->text().endsWith(QString::fromUtf8(path)));
        }
        EXPECT_TRUE(page->WriteIni());
        EXPECT_EQ(hive(), text);
        click(page->controllerButton);
        EXPECT_FALSE(page->otherDriverLabel->isVisible());
        EXPECT_TRUE(page->WriteIni());
        EXPECT_EQ(hive(), "[Software\\Capora\\Path]\nCAPI-Path=" + lib("libcapibridge.so") + "\n");
        EXPECT_TRUE(messages.texts().isEmpty());
    }
}

// Each case starts from the same hive and a fresh page. "typed" goes through the keyboard, "shown"
// is what the field keeps afterwards, and a null reason means the save must succeed silently.
// Otherwise exactly one message must appear, the hive must stay as it was, and the page must still
// count as changed.
TEST_F(LinePageTest, BadValuesAreRefusedAndNothingIsWritten)
{
    const QByteArray before = "[Software\\Capora\\Path]\nCAPI-Path=" + lib("libcapisip.so")
        + "\n[Software\\Capora\\SIP\\Account1]\nRegistrar=fritz.box\nUser=620\n";
    struct Case {
        QLineEdit *SettingsPageForm::*field;
        const char *typed;
        const char *shown; // what the field holds after typing
        const char *reason;
    } cases[] = {
        {&SettingsPageForm::localPortEdit, "70000", "70000", "Lokaler Port"},
        {&SettingsPageForm::localPortEdit, "50x6-2", "5062", nullptr}, // only digits reach the field
        {&SettingsPageForm::expiresEdit, "10", "10", "Anmeldedauer"},
        {&SettingsPageForm::expiresEdit, "90000", "90000", "Anmeldedauer"},
        {&SettingsPageForm::countryCodeEdit, "0", "0", "Landesvorwahl"},
        {&SettingsPageForm::countryCodeEdit, "+49", "49", nullptr},
        {&SettingsPageForm::numberEdit, "030 1234", "0301234", nullptr},
        {&SettingsPageForm::registrarEdit, "fritz.box:70000", "fritz.box:70000", "Registrar"},
        {&SettingsPageForm::registrarEdit, "fritz box", "fritz box", "Registrar"},
        {&SettingsPageForm::userEdit, "", "", "Benutzer"},
        {&SettingsPageForm::registrarEdit, "", "", "Registrar oder vertrauenswürdige Adressen"},
        // The hive would take these for the start of a multi-line block.
        {&SettingsPageForm::passwordEdit, "<<<geheim", "<<<geheim", "Passwort: darf nicht mit <<< beginnen."},
        {&SettingsPageForm::authUserEdit, "<<<", "<<<", "Anmeldename: darf nicht mit <<< beginnen."},
        {&SettingsPageForm::passwordEdit, "ge<<<heim", "ge<<<heim", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        writeHive(before);
        probe_.calls.clear();
        platform::RecordingMessages messages;
        auto page = show();
        page->tabs->setCurrentIndex(1);
        // Applies the member pointer from the table to the freshly shown page.
        QLineEdit *edit = (*page).*c.field;
        retype(edit, QString::fromUtf8(c.typed));
        EXPECT_EQ(edit->text(), QString::fromUtf8(c.shown));
        const bool saved = page->WriteIni();
        if (!c.reason) {
            EXPECT_TRUE(saved);
            EXPECT_TRUE(messages.texts().isEmpty());
            continue;
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(hive(), before);
        ASSERT_EQ(messages.texts().size(), 1);
        // A refusal message opens with a fixed header, "Nicht gespeichert" and a backslash, then
        // the reason from the table.
        EXPECT_TRUE(messages.texts()[0].startsWith(QStringLiteral("# Lurvik_Stp - WriteIni\r\nNicht gespeichert \\ ")
                                                   + QString::fromUtf8(c.reason)))
            << messages.texts()[0].toStdString();
        EXPECT_EQ(probe_.calls.last(), qMakePair(true, true)); // Übernehmen stays usable
    }
}

// The hive names a transport outside the three choices, so the box selects nothing. Retyping the
// number supplies a change to save, so the refusal comes from the transport check alone.
TEST_F(LinePageTest, AnUnknownTransportIsRefusedUntilOneIsChosen)
{
    const QByteArray before = "[Software\\Capora\\Path]\nCAPI-Path=" + lib("libcapisip.so")
        + "\n[Software\\Capora\\SIP\\Account1]\nRegistrar=sip.example.net\nUser=620\nTransport=sctp\n";
    writeHive(before);
    platform::RecordingMessages messages;
    auto page = show();
    page->tabs->setCurrentIndex(1);
    EXPECT_EQ(page->transportBox->currentIndex(), -1);  // not shown as udp
    retype(page->numberEdit, QStringLiteral("620"));
    EXPECT_FALSE(page->WriteIni());
    EXPECT_EQ(hive(), before);
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("Transport: udp, tcp oder tls.")))
        << messages.texts()[0].toStdString();
    // TLS is one of the choices.
    page->transportBox->setFocus();
    // End selects the last entry, "tls".
    QTest::keyClick(page->transportBox, Qt::Key_End);
    EXPECT_EQ(page->transportBox->currentText(), QStringLiteral("tls"));
    ASSERT_TRUE(page->WriteIni());
    EXPECT_TRUE(hive().contains("Transport=tls\n")) << hive().toStdString();
}

// The bad port is typed while the SIP driver is chosen, then the simulated driver disables the
// field, yet the save is still refused for it.
TEST_F(LinePageTest, SipValuesEditedUnderAnotherDriverAreCheckedToo)
{
    writeHive("[Software\\Capora\\Path]\nCAPI-Path=" + lib("libcapisip.so") + "\n");
    platform::RecordingMessages messages;
    auto page = show();
    page->tabs->setCurrentIndex(1);
    retype(page->localPortEdit, QStringLiteral("99999"));
    page->tabs->setCurrentIndex(0);
    click(page->simulatedButton);
    EXPECT_FALSE(page->localPortEdit->isEnabled());
    EXPECT_FALSE(page->WriteIni());
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("Lokaler Port")));
}

// A folder at the hive's path can neither be read nor be replaced by a file. The refusal names
// ERegistryException, the page still counts as changed, and the folder stays. Once the folder is
// removed, WriteIni on the same page writes the simulated driver's path.
TEST_F(LinePageTest, AHiveThatCannotBeReadIsReportedAndLeftAlone)
{
    // A folder where the hive should be: readable as nothing, writable as nothing.
    ASSERT_TRUE(QDir().mkpath(hivePath()));
    platform::RecordingMessages messages;
    auto page = show();
    EXPECT_FALSE(page->simulatedButton->isChecked());
    click(page->simulatedButton);
    EXPECT_FALSE(page->WriteIni());
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].startsWith(QStringLiteral("# Lurvik_Stp - WriteIni\r\nERegistryException \\ ")))
        << messages.texts()[0].toStdString();
    EXPECT_EQ(probe_.calls.last(), qMakePair(true, true));
    EXPECT_TRUE(QFileInfo(hivePath()).isDir());
    // Once the hive is readable, the same page saves.
    QDir(hivePath()).removeRecursively();
    messages.clear();
    EXPECT_TRUE(page->WriteIni());
    EXPECT_TRUE(hive().contains("libcapisim.so"));
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(LinePageTest, AHiveThatIsNotIniTextIsReportedAndNeverWritten)
{
    // The explicit length of 18 keeps the embedded zero bytes, which the C-string constructor
    // would cut at the first zero.
    const QByteArray utf16("\xFF\xFE[\0S\0]\0\n\0P\0=\0" "1\0\n\0", 18);
    writeHive(utf16);
    platform::RecordingMessages messages;
    auto page = show();
    click(page->simulatedButton);
    EXPECT_FALSE(page->WriteIni());
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("kann nicht gelesen werden"))) << messages.texts()[0].toStdString();
    EXPECT_EQ(probe_.calls.last(), qMakePair(true, true));
    // The refused hive must stay exactly as written.
    EXPECT_EQ(hive(), utf16);
}

TEST_F(LinePageTest, AccountsAreAddedAndRemovedEachWithItsState)
{
    // Values the page does not show move with their account.
    writeHive("[Software\\Capora\\Path]\nCAPI-Path=" + lib("libcapisip.so")
              + "\n[Software\\Capora\\SIP\\Account1]\nRegistrar=fritz.box\nUser=620\n"
                "[Software\\Capora\\SIP\\Account2]\nRegistrar=sip.example.net\nUser=621\nChannels=4\n"
                "[Software\\Capora\\SIP\\Account3]\nRegistrar=sip.other.net\nUser=622\nOutboundProxy=proxy.other.net\n");
    platform::RecordingMessages messages;
    auto page = show();
    page->tabs->setCurrentIndex(1);
    // The status file names Accounts 1 and 2 only, so account 3 is shown as not registered with
    // the explanation in "offline".
    writeStatus("Account1 620@fritz.box registered 200 OK\nAccount2 621@sip.example.net failed 401 Unauthorized\n");
    QListWidget *list = page->accountList;
    auto rows = [&] {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out.join(QLatin1Char('|'));
    };
    const QString offline = QStringLiteral("nicht angemeldet (der Monitor läuft nicht mit dem SIP-Treiber)");
    const QString states = QStringLiteral("Konto 1 (620@fritz.box): angemeldet (200 OK)|"
                                          "Konto 2 (621@sip.example.net): Anmeldung fehlgeschlagen: 401 Unauthorized|"
                                          "Konto 3 (622@sip.other.net): ") + offline;
    // The list fills as the status file is read, so its joined row texts are polled until they
    // match.
    EXPECT_TRUE(waitFor([&] { return rows() == states; })) << rows().toStdString();
    EXPECT_EQ(page->statusLabel->text().toStdString(), QStringLiteral("Konto 1: angemeldet (200 OK)\n"
                                                        "Konto 2: Anmeldung fehlgeschlagen: 401 Unauthorized\n"
                                                        "Konto 3: ").toStdString() + offline.toStdString());
    EXPECT_EQ(page->userEdit->text(), QStringLiteral("620"));
    auto clickRow = [&](int row) {
        // Clicks the center of the row's rectangle in the viewport, so selection goes through the
        // same mouse handling a user triggers.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    };
    clickRow(1);
    EXPECT_EQ(page->userEdit->text(), QStringLiteral("621"));
    EXPECT_EQ(page->registrarEdit->text(), QStringLiteral("sip.example.net"));

    // The second goes; the third takes its place.
    QTest::mouseClick(page->removeAccountButton, Qt::LeftButton);
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(page->userEdit->text(), QStringLiteral("622"));
    EXPECT_EQ(probe_.calls.last(), qMakePair(true, true));
    // A new account is appended empty and selected; its row text follows the registrar and user as
    // they are typed.
    QTest::mouseClick(page->addAccountButton, Qt::LeftButton);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_TRUE(page->userEdit->text().isEmpty());
    retype(page->registrarEdit, QStringLiteral("192.168.178.1"));
    retype(page->userEdit, QStringLiteral("623"));
    EXPECT_TRUE(list->item(2)->text().startsWith(QStringLiteral("Konto 3 (623@192.168.178.1): ")));
    // Editing one account leaves the others as they were.
    clickRow(0);
    retype(page->numberEdit, QStringLiteral("0301234567"));
    // Accounts are renumbered on save: the former Account3 is written as Account2 with its
    // OutboundProxy, Channels goes with the removed account, and the new one becomes Account3.
    ASSERT_TRUE(page->WriteIni()) << messages.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(hive(), "[Software\\Capora\\Path]\nCAPI-Path=" + lib("libcapisip.so")
                          + "\n\n\n[Software\\Capora\\SIP\\Account1]\nRegistrar=fritz.box\nUser=620\nNumber=0301234567\n"
                            "\n\n[Software\\Capora\\SIP\\Account2]\nRegistrar=sip.other.net\nUser=622\n"
                            "OutboundProxy=proxy.other.net\n"
                            "\n\n[Software\\Capora\\SIP\\Account3]\nRegistrar=192.168.178.1\nUser=623\n");
    EXPECT_TRUE(messages.texts().isEmpty());

    // Saved, the page edits the accounts under their new keys: an edit of
    // the second now changes Account2 only.
    clickRow(1);
    EXPECT_EQ(page->userEdit->text(), QStringLiteral("622"));
    retype(page->numberEdit, QStringLiteral("622"));
    ASSERT_TRUE(page->WriteIni());
    EXPECT_TRUE(hive().contains("OutboundProxy=proxy.other.net\nNumber=622\n")) << hive().toStdString();

    // A new account left blank is named in the refusal; the hive stays.
    const QByteArray saved = hive();
    // The new fourth account has no registrar, so the refusal names "Konto 4" and the saved hive
    // stays.
    QTest::mouseClick(page->addAccountButton, Qt::LeftButton);
    EXPECT_FALSE(page->WriteIni());
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].endsWith(QStringLiteral("Konto 4: Registrar oder vertrauenswürdige Adressen angeben.")))
        << messages.texts()[0].toStdString();
    EXPECT_EQ(hive(), saved);
    // The last remaining account cannot be removed, only emptied.
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(page->removeAccountButton, Qt::LeftButton);
    EXPECT_EQ(list->count(), 1);
    EXPECT_FALSE(page->removeAccountButton->isEnabled());
}

// Without accounts in the hive, the label shows the state of account 1 alone, without the "Konto"
// prefix seen with several accounts. A line for another account, or bytes that cannot be parsed,
// leaves account 1 shown as not registered.
TEST_F(LinePageTest, StatusFollowsTheDriversFileWhileThePageIsOpen)
{
    platform::RecordingMessages messages;
    auto page = show();
    const QString none = QStringLiteral("nicht angemeldet (der Monitor läuft nicht mit dem SIP-Treiber)");
    EXPECT_EQ(page->statusLabel->text(), none); // no file yet
    struct Step {
        QByteArray file;
        QString shown;
    } steps[] = {
        {"Account1 620@192.168.178.1 registering\n", QStringLiteral("wird angemeldet ...")},
        {"Account1 620@192.168.178.1 registered 200 OK\n", QStringLiteral("angemeldet (200 OK)")},
        {"Account1 620@192.168.178.1 failed 401 Unauthorized\n",
         QStringLiteral("Anmeldung fehlgeschlagen: 401 Unauthorized")},
        {"Account2 621@192.168.178.1 registered 200 OK\n", none},
        {QByteArray("\0\xff\x01garbage", 10), none},
        {"Account1 620@- direct calls only\n",
         QStringLiteral("ohne Registrar: nur Anrufe der vertrauenswürdigen Adressen")},
        {"Account1 620@192.168.178.1 stopped\n", QStringLiteral("nicht angemeldet")},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.file.constData());
        writeStatus(s.file);
        EXPECT_TRUE(waitFor([&] { return page->statusLabel->text() == s.shown; }))
            << page->statusLabel->text().toStdString();
    }
    // Deleting the status file brings the label back to the no-file text.
    QFile::remove(folder_.root() + QStringLiteral("/rt/velmora/capisip.status"));
    EXPECT_TRUE(waitFor([&] { return page->statusLabel->text() == none; }));
    EXPECT_TRUE(messages.texts().isEmpty());
}

} // namespace
