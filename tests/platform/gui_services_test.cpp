// The display-side services: message boxes, tray icon, pointer move, sound
// output decision and document opening, all on the offscreen platform.
#include "platform/Launcher.h"
#include "platform/gui/MessageBoxes.h"
#include "platform/gui/QtSoundPlayer.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Shell.h"
#include "platform/gui/TrayIcon.h"
#include "platform/gui/QtTranslations.h"
#include "platform/gui/WindowFront.h"
#include "platform/AppWindow.h"
#include "common/WaitFor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFile>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace platform;

TEST(MessageBoxes, IconButtonsAndLinesPerKind)
{
    const struct {
        MessageKind kind;
        QMessageBox::Icon icon;
        QStringList buttons;
        QString defaultButton;
    } cases[] = {
        {MessageKind::Error, QMessageBox::Critical, {QStringLiteral("OK")}, QString()},
        {MessageKind::Information, QMessageBox::Information, {QStringLiteral("OK")}, QString()},
        {MessageKind::Question, QMessageBox::Warning, {QStringLiteral("Ja"), QStringLiteral("Nein")}, QStringLiteral("Ja")},
    };
    for (const auto &c : cases) {
        std::unique_ptr<QMessageBox> box(CreateMessageBox(c.kind, QStringLiteral("Zeile 1\r\nZeile 2")));
        // For each kind, a "\r\n" in the text becomes "\n" and the text is plain. Question boxes
        // carry the Warning icon with Ja and Nein.
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_EQ(box->text(), QStringLiteral("Zeile 1\nZeile 2"));
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        QStringList texts;
        // Mnemonic ampersands are removed and both lists sorted, so neither the ampersand's
        // position nor the button order matters.
        for (QAbstractButton *b : box->buttons())
            texts << b->text().remove(QLatin1Char('&'));
        texts.sort();
        QStringList want = c.buttons;
        want.sort();
        EXPECT_EQ(texts, want);
        // A default button is checked only where the row names one, which is Ja for Question.
        if (!c.defaultButton.isEmpty()) {
            ASSERT_NE(box->defaultButton(), nullptr);
            EXPECT_EQ(box->defaultButton()->text(), c.defaultButton);
        }
    }
}

TEST(MessageBoxes, InstalledHandlerAnswersWithTheClickedButton)
{
    const QByteArray savedLog = qgetenv("VELMORA_MSGBOX_LOG");
    // Saved here and restored at the end.
    qunsetenv("VELMORA_MSGBOX_LOG"); // the log seam would bypass the boxes
    InstallMessageBoxHandler();

    const struct {
        const char *press; // button text, or "" for the Return key
        bool answer;
    } cases[] = {{"Nein", false}, {"Ja", true}, {"", true}};
    for (const auto &c : cases) {
        QString shownText;
        // A zero timer fires inside the modal loop that AskYesNo runs, because AskYesNo blocks
        // until the box closes. Return selects the default, which is why the third case answers
        // true.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            shownText = box->text();
            if (*c.press) {
                for (QAbstractButton *b : box->buttons())
                    if (b->text() == QLatin1String(c.press))
                        b->click();
            } else {
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        EXPECT_EQ(AskYesNo(QStringLiteral("Löschen?\r\nWirklich?")), c.answer) << c.press;
        EXPECT_EQ(shownText, QStringLiteral("Löschen?\nWirklich?"));
    }
    // Removes the handler so later tests do not raise real boxes.
    SetMessageHandler({});
    qputenv("VELMORA_MSGBOX_LOG", savedLog);
}

TEST(TrayIcon, ImagesByIndexAndNoTrayReported)
{
    QPixmap red(16, 16), green(16, 16);
    red.fill(Qt::red);
    green.fill(Qt::green);
    TrayIcon tray;
    // Without images the index is -1. Setting images selects 0.
    EXPECT_EQ(tray.imageIndex(), -1);
    tray.setImages({QIcon(red), QIcon(green)});
    EXPECT_EQ(tray.imageIndex(), 0);
    tray.setImageIndex(1);
    EXPECT_EQ(tray.imageIndex(), 1);
    // With two images, -1, 2 and 99 are all ignored and the index stays 1.
    for (int bad : {-1, 2, 99}) {
        tray.setImageIndex(bad);
        EXPECT_EQ(tray.imageIndex(), 1) << bad;
    }
    tray.setHint(QStringLiteral("Lurvik"));
    EXPECT_EQ(tray.hint(), QStringLiteral("Lurvik"));
    QMenu menu;
    tray.setPopupMenu(&menu);

    QString error;
    // The result follows the platform: without a tray, show returns false together with the German
    // error text.
    const bool shown = tray.show(&error);
    EXPECT_EQ(shown, TrayIcon::isAvailable());
    if (!shown) { // the offscreen platform has no notification area
        EXPECT_EQ(error, QStringLiteral("Es ist kein Infobereich (System Tray) verfügbar."));
    }
}

TEST(TrayIcon, ShowsWhenANotificationAreaAppearsLater)
{
    bool area = false;
    // The probe replaces the real tray check, so the test can decide when a notification area
    // exists.
    TrayIcon::setAvailabilityProbe([&] { return area; });
    QPixmap green(16, 16);
    green.fill(Qt::green);
    TrayIcon tray;
    tray.setImages({QIcon(green)});
    QSignalSpy appeared(&tray, &TrayIcon::appeared);
    QString error;
    // Even when the failure is reported, isVisible stays true. When the probe turns true, appeared
    // fires within 5 s.
    EXPECT_FALSE(tray.show(&error)); // reported, but the icon still wants to be seen
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(tray.isVisible());
    area = true; // the panel starts
    EXPECT_TRUE(appeared.wait(5000));
    EXPECT_TRUE(tray.isVisible());

    // Hidden meanwhile: nothing to bring back.
    area = false;
    TrayIcon hidden;
    hidden.setImages({QIcon(green)});
    QSignalSpy hiddenAppeared(&hidden, &TrayIcon::appeared);
    hidden.show();
    // An icon hidden before the area appears emits nothing within 1.5 s and stays hidden.
    hidden.hide();
    area = true;
    EXPECT_FALSE(hiddenAppeared.wait(1500));
    EXPECT_FALSE(hidden.isVisible());
    // Restores the real check for later tests.
    TrayIcon::setAvailabilityProbe({});
}

TEST(Screen, PointerMovesFivePixelsRightAndDown)
{
    QCursor::setPos(100, 100);
    const QPoint before = QCursor::pos();
    EndScreenSaver();
    // Compared with the position read back rather than the one set, so the test checks only the
    // 5-pixel move.
    EXPECT_EQ(QCursor::pos(), before + QPoint(5, 5));
}

// The audio back-end comes from its module in the programs' folder; without
// it, and without a wave output, nothing plays.
TEST(QtSoundPlayer, TheOutputComesFromItsModuleAndWithoutOneNothingPlays)
{
    // Saved so it can be restored, or unset if it was empty.
    const QByteArray appDir = qgetenv("VELMORA_APPDIR");
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("ring.wav"));
    QFile f(wav);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file holds only "RIFF", not a playable sound; only the refusal paths rely on it.
    f.write("RIFF");
    f.close();

    // The build's programs folder holds the audio module, so the player has output and reports as
    // many outputs as Qt lists. play fails only when the player cannot play.
    qputenv("VELMORA_APPDIR", VELMORA_APP_DIR);
    {
        QtSoundPlayer player;
        EXPECT_TRUE(player.hasOutput());
        EXPECT_EQ(player.waveOutputCount(), QMediaDevices::audioOutputs().size());
        if (!player.canPlay()) {
            EXPECT_FALSE(player.play(wav, true));
            EXPECT_FALSE(player.isPlaying());
        }
    }
    // An empty folder has no module: no output, a count of 0, play returns false, and stop still
    // returns normally.
    qputenv("VELMORA_APPDIR", QFile::encodeName(dir.path()));
    {
        QtSoundPlayer player;
        EXPECT_FALSE(player.hasOutput());
        EXPECT_EQ(player.waveOutputCount(), 0);
        EXPECT_FALSE(player.play(wav, true));
        EXPECT_FALSE(player.isPlaying());
        player.stop();
    }
    if (appDir.isEmpty())
        qunsetenv("VELMORA_APPDIR");
    else
        qputenv("VELMORA_APPDIR", appDir);
}

TEST(Shell, OpenDocumentReportsMissingFilesAndFolders)
{
    QTemporaryDir dir;
    // An empty path and a missing file in an existing folder give kShellFileNotFound. A missing
    // folder gives kShellPathNotFound.
    EXPECT_EQ(OpenDocument(QString()), kShellFileNotFound);
    EXPECT_EQ(OpenDocument(dir.filePath(QStringLiteral("export.rtf"))), kShellFileNotFound);
    EXPECT_EQ(OpenDocument(dir.filePath(QStringLiteral("nix/export.rtf"))), kShellPathNotFound);
}

TEST(QtTranslations, QtOwnTextsAreGerman)
{
    // Skipped when Qt's German catalogue is absent.
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qt_de.qm")))
        GTEST_SKIP() << "qt6-translations-l10n is not installed";
    ASSERT_TRUE(InstallQtTranslations(QCoreApplication::instance()));
    // A text field's context menu and a dialog's standard button.
    QLineEdit field;
    std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << a->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
    EXPECT_TRUE(texts.contains(QStringLiteral("Kopieren"))) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Copy")));
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("Abbrechen"));
}

// A second start passes its activation token with the request to come
// forward; a token that is no short printable text stays behind.
TEST(WindowFront, ASecondStartPassesItsActivationTokenOn)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    // Both the listener and the second start use this private runtime folder. The old value is
    // restored at the end.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString title = QStringLiteral("Velmora Kalvio");
    ApplicationWindow running(title);
    std::vector<WindowMessage> seen;
    // Records every message and returns true for each.
    running.setHook([&seen](const WindowMessage &m) {
        seen.push_back(m);
        return true;
    });
    ASSERT_TRUE(running.listen());

    // A token of exactly kMaxActivationToken bytes passes. One byte more, a blank, a line break, a
    // non-ASCII byte, an empty value or no variable all give empty data, yet the message itself
    // still arrives.
    const QByteArray longest(kMaxActivationToken, 'k');
    const struct {
        const char *name;
        std::optional<QByteArray> token; // in the second start's environment
        QByteArray passed;
    } cases[] = {
        {"kwin token", QByteArray("kwin-4711_a1b2/c3d4"), QByteArray("kwin-4711_a1b2/c3d4")},
        {"longest", longest, longest},
        {"none", std::nullopt, {}},
        {"empty", QByteArray(), {}},
        {"too long", longest + 'k', {}},
        {"blank inside", QByteArray("ab cd"), {}},
        {"line break", QByteArray("ab\ncd"), {}},
        {"not ASCII", QByteArray("t\xc3\xb6ken"), {}},
    };
    // Each case starts this test binary again with --bring-to-front and the title. The variable is
    // removed from its environment and set only if the case has a token; exit code 0 means the
    // post succeeded.
    for (const auto &c : cases) {
        seen.clear();
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QLatin1String(kActivationTokenVariable));
        if (c.token)
            env.insert(QLatin1String(kActivationTokenVariable), QString::fromLatin1(*c.token));
        second.setProcessEnvironment(env);
        second.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--bring-to-front"), title});
        ASSERT_TRUE(second.waitForFinished(10000)) << c.name;
        EXPECT_EQ(second.exitCode(), 0) << c.name << second.readAllStandardError().toStdString();
        // The message arrives through the running window's event loop, so it is polled for. Its
        // size of 1 shows one message per start.
        ASSERT_TRUE(testcommon::waitFor([&] { return !seen.empty(); })) << c.name;
        ASSERT_EQ(seen.size(), 1u) << c.name;
        EXPECT_EQ(seen[0].msg, kMsgBringToFront) << c.name;
        EXPECT_EQ(seen[0].data, c.passed) << c.name;
    }

    // Off Wayland the token is not left in the environment for programs started later.
    qunsetenv(kActivationTokenVariable);
    QWidget window;
    window.showMinimized();
    // Brings back the minimized widget and shows it.
    BringToFront(&window, "kwin-4711");
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    EXPECT_FALSE(qEnvironmentVariableIsSet(kActivationTokenVariable));
    running.close();
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
}

int main(int argc, char **argv)
{
    // Built first, since PostBringToFront on a second start needs it too.
    QApplication app(argc, argv);
    // --bring-to-front <title>: a second start of the program with that title.
    if (argc == 3 && QByteArray(argv[1]) == "--bring-to-front")
        return PostBringToFront(QString::fromLocal8Bit(argv[2])) ? 0 : 2;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
