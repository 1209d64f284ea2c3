// The main form without a driver, offscreen: the menu as designed, the
// pause and the application hook.
#include "monitor/MainForm.h"
#include "monitor/MonitorMessages.h"
#include "platform/MessageBox.h"
#include "shared/_LurvikIniValues.h"
#include "shared/_tvc.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

namespace {

// Points the application and registry folders at a temporary directory through environment
// variables. It then writes an ISDNStore ini with a log path, WND_POS 0 and CLOSE_WND 7, so the
// form starts from known settings.
class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("VELMORA_APPDIR", QFile::encodeName(dir.path()));
        qputenv("VELMORA_REGISTRY_DIR", QFile::encodeName(dir.filePath(QStringLiteral("reg"))));
        // The logs folder is created beforehand; the first test then expects exactly one file in
        // it after the start.
        QDir(dir.path()).mkpath(QStringLiteral("logs"));
        QFile ini(dir.filePath(QStringLiteral("ISDNStore")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[MoniOptions]\nLOGPATH=%1\nWND_POS=0\nCLOSE_WND=7\n")
                      .arg(dir.filePath(QStringLiteral("logs")))
                      .toUtf8());
    }
    void TearDown() override
    {
        // Unsets the folders again so they do not leak into the next test.
        qunsetenv("VELMORA_APPDIR");
        qunsetenv("VELMORA_REGISTRY_DIR");
    }

    // Collects the texts of message boxes raised during the test. The start test requires none.
    platform::RecordingMessages boxes;
    QTemporaryDir dir;
};

TEST_F(MainFormTest, StartsActiveWithTheDesignedMenuAndToggledPause)
{
    monitor::TForm1 form(nullptr);
    ASSERT_TRUE(form.FormCreate());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('\n')).toStdString();
    ASSERT_NE(LurvikIni, nullptr);
    // Reading back 7 shows that the ini written in SetUp was loaded into LurvikIni.
    EXPECT_EQ(LurvikIni->CLOSE_WND, 7);

    QStringList captions;
    // Separators are written as "-", so the comparison covers the menu's layout as well as its
    // captions.
    for (QAction *a : form.PopupMenu()->actions())
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(captions, (QStringList{"Kalvio öffnen", "Einstellungen", "-", "Anhalten", "-", "Lurvik beenden", "-",
                                     "Info"}));
    // The day's log exists after the start.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("logs"))).entryList(QDir::Files).size(), 1);

    QAction *stop = form.Action(QStringLiteral("Moni_Stop"));
    ASSERT_NE(stop, nullptr);
    EXPECT_FALSE(stop->isChecked());
    EXPECT_EQ(form.TrayImageIndex(), 0);
    EXPECT_FALSE(form.Stopped());
    // Triggering the pause checks the action, switches the tray image from 0 to 1 and sets
    // Stopped.
    stop->trigger();
    EXPECT_TRUE(stop->isChecked());
    EXPECT_EQ(form.TrayImageIndex(), 1);
    EXPECT_TRUE(form.Stopped());
    // The viewer's 1740 does the same; unknown numbers pass on.
    EXPECT_TRUE(form.AppMessage({monitor::WM_STOPMONITOR, 0, 0}));
    EXPECT_FALSE(stop->isChecked());
    EXPECT_EQ(form.TrayImageIndex(), 0);
    // An unknown message number returns false, leaving it to other handling.
    EXPECT_FALSE(form.AppMessage({1729, 0, 0}));
}

TEST_F(MainFormTest, SettingsChangeRereadsAndCloseWritesNothing)
{
    QFile msns(dir.filePath(QStringLiteral("msns")));
    monitor::TForm1 form(nullptr);
    ASSERT_TRUE(form.FormCreate());
    EXPECT_TRUE(form.Manager().CallResponse.MSNs.isEmpty());

    ASSERT_TRUE(msns.open(QIODevice::WriteOnly));
    // Builds a 52-byte record whose first byte gives the length 4 of the digits that follow. The
    // remaining bytes stay zero.
    QByteArray rec(52, '\0');
    rec[0] = 4;
    std::memcpy(rec.data() + 1, "4711", 4);
    msns.write(rec);
    msns.close();
    // The settings message makes the form read the msns file again, so the manager's MSN list goes
    // from empty to "4711".
    EXPECT_TRUE(form.AppMessage({monitor::WM_SETTINGSCHANGED, 0, 0}));
    EXPECT_EQ(form.Manager().CallResponse.MSNs, QStringList{QStringLiteral("4711")});

    QFile ini(dir.filePath(QStringLiteral("ISDNStore")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray before = ini.readAll();
    ini.close();
    // Closing frees LurvikIni and empties CallerSets, while ISDNStore stays byte for byte as it
    // was.
    EXPECT_TRUE(form.AppMessage({monitor::WM_CLOSEMONITOR, 0, 0}));
    EXPECT_TRUE(form.Closed());
    EXPECT_EQ(LurvikIni, nullptr);
    EXPECT_TRUE(CallerSets.empty());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_EQ(ini.readAll(), before);
    // After the close, messages change nothing and do not crash.
    EXPECT_TRUE(form.AppMessage({monitor::WM_STOPMONITOR, 0, 0}));
    EXPECT_TRUE(form.AppMessage({monitor::WM_SETTINGSCHANGED, 0, 0}));
}

} // namespace

int main(int argc, char **argv)
{
    // QApplication rather than QCoreApplication, because the form builds widgets, actions and
    // menus.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
