// The display-side services: message boxes, tray icon, pointer move, sound
// output decision and document opening, all on the offscreen platform.
#include "platform/Launcher.h"
#include "platform/gui/MessageBoxes.h"
#include "platform/gui/QtSoundPlayer.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Shell.h"
#include "platform/gui/TrayIcon.h"
#include "platform/gui/QtTranslations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFile>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMediaDevices>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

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
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_EQ(box->text(), QStringLiteral("Zeile 1\nZeile 2"));
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        QStringList texts;
        for (QAbstractButton *b : box->buttons())
            texts << b->text().remove(QLatin1Char('&'));
        texts.sort();
        QStringList want = c.buttons;
        want.sort();
        EXPECT_EQ(texts, want);
        if (!c.defaultButton.isEmpty()) {
            ASSERT_NE(box->defaultButton(), nullptr);
            EXPECT_EQ(box->defaultButton()->text(), c.defaultButton);
        }
    }
}

TEST(MessageBoxes, InstalledHandlerAnswersWithTheClickedButton)
{
    const QByteArray savedLog = qgetenv("VELMORA_MSGBOX_LOG");
    qunsetenv("VELMORA_MSGBOX_LOG"); // the log seam would bypass the boxes
    InstallMessageBoxHandler();

    const struct {
        const char *press; // button text, or "" for the Return key
        bool answer;
    } cases[] = {{"Nein", false}, {"Ja", true}, {"", true}};
    for (const auto &c : cases) {
        QString shownText;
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
    SetMessageHandler({});
    qputenv("VELMORA_MSGBOX_LOG", savedLog);
}

TEST(TrayIcon, ImagesByIndexAndNoTrayReported)
{
    QPixmap red(16, 16), green(16, 16);
    red.fill(Qt::red);
    green.fill(Qt::green);
    TrayIcon tray;
    EXPECT_EQ(tray.imageIndex(), -1);
    tray.setImages({QIcon(red), QIcon(green)});
    EXPECT_EQ(tray.imageIndex(), 0);
    tray.setImageIndex(1);
    EXPECT_EQ(tray.imageIndex(), 1);
    for (int bad : {-1, 2, 99}) {
        tray.setImageIndex(bad);
        EXPECT_EQ(tray.imageIndex(), 1) << bad;
    }
    tray.setHint(QStringLiteral("Lurvik"));
    EXPECT_EQ(tray.hint(), QStringLiteral("Lurvik"));
    QMenu menu;
    tray.setPopupMenu(&menu);

    QString error;
    const bool shown = tray.show(&error);
    EXPECT_EQ(shown, TrayIcon::isAvailable());
    if (!shown) { // the offscreen platform has no notification area
        EXPECT_EQ(error, QStringLiteral("Es ist kein Infobereich (System Tray) verfügbar."));
    }
}

TEST(TrayIcon, ShowsWhenANotificationAreaAppearsLater)
{
    bool area = false;
    TrayIcon::setAvailabilityProbe([&] { return area; });
    QPixmap green(16, 16);
    green.fill(Qt::green);
    TrayIcon tray;
    tray.setImages({QIcon(green)});
    QSignalSpy appeared(&tray, &TrayIcon::appeared);
    QString error;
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
    hidden.hide();
    area = true;
    EXPECT_FALSE(hiddenAppeared.wait(1500));
    EXPECT_FALSE(hidden.isVisible());
    TrayIcon::setAvailabilityProbe({});
}

TEST(Screen, PointerMovesFivePixelsRightAndDown)
{
    QCursor::setPos(100, 100);
    const QPoint before = QCursor::pos();
    EndScreenSaver();
    EXPECT_EQ(QCursor::pos(), before + QPoint(5, 5));
}

TEST(QtSoundPlayer, NoWaveOutputMeansNothingPlays)
{
    QtSoundPlayer player;
    EXPECT_EQ(player.waveOutputCount(), QMediaDevices::audioOutputs().size());
    if (player.canPlay())
        GTEST_SKIP() << "this machine has an audio output";
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("ring.wav"));
    QFile f(wav);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RIFF");
    f.close();
    EXPECT_FALSE(player.play(wav, true));
    EXPECT_FALSE(player.isPlaying());
}

TEST(Shell, OpenDocumentReportsMissingFilesAndFolders)
{
    QTemporaryDir dir;
    EXPECT_EQ(OpenDocument(QString()), kShellFileNotFound);
    EXPECT_EQ(OpenDocument(dir.filePath(QStringLiteral("export.rtf"))), kShellFileNotFound);
    EXPECT_EQ(OpenDocument(dir.filePath(QStringLiteral("nix/export.rtf"))), kShellPathNotFound);
}

TEST(QtTranslations, QtOwnTextsAreGerman)
{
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

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
