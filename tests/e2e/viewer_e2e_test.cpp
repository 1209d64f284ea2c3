// kalvio as a user starts it: the real executable offscreen in a private
// programs' folder. One window at a time, the command line, and the
// messages of the other programs (including a malformed one) never end it.
#include "common/ScratchDesk.h"
#include "common/TempFiles.h"
#include "common/WaitFor.h"
#include "platform/AppWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>

#include <csignal>

namespace {

const QString kKalvio = QStringLiteral(VELMORA_APP_DIR "/kalvio");
const QString kTitle = QStringLiteral("Velmora Kalvio");

using testcommon::waitFor;

class ViewerE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desk_.isValid());
        // The contacts panel opens the contact database at start.
        ASSERT_TRUE(desk_.copyContacts(QStringLiteral(VELMORA_APP_DIR "/ads/contact.add")));
        testcommon::writeAll(desk_.app + QStringLiteral("/ISDNStore"), "[MoniOptions]\r\nLOGPATH=" + desk_.logs.toUtf8() + "\r\n");
        // This process looks for kalvio's window in the same runtime folder.
        desk_.useRuntimeHere();
        env_ = desk_.environment();
    }
    void TearDown() override
    {
        if (viewer_.state() != QProcess::NotRunning) {
            viewer_.terminate();
            if (!viewer_.waitForFinished(5000))
                viewer_.kill();
            viewer_.waitForFinished(5000);
        }
    }
    bool running() const { return platform::FindWindow(QStringLiteral("TApplication"), kTitle); }

    testcommon::ScratchDesk desk_;
    QProcessEnvironment env_;
    QProcess viewer_;
};

TEST_F(ViewerE2E, UnknownOptionIsRefusedWithoutADisplay)
{
    QProcess p;
    auto env = env_;
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(kKalvio, {QStringLiteral("--gibtsnicht")});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.readAllStandardError().contains("Aufruf: kalvio"));
}

TEST_F(ViewerE2E, OneWindowAtATimeAndMessagesNeverEndIt)
{
    viewer_.setProcessEnvironment(env_);
    viewer_.start(kKalvio, {});
    ASSERT_TRUE(viewer_.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return running(); })) << viewer_.readAllStandardError().toStdString();

    // A second start ends at once and silently.
    QProcess second;
    second.setProcessEnvironment(env_);
    second.start(kKalvio, {});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);

    // The monitor's notifications, a settings change, unknown numbers and a
    // malformed frame: kalvio goes on.
    for (int msg : {1729, 1733, 1736, 1735, 4711})
        EXPECT_TRUE(platform::PostMessage(kTitle, msg, 1, 0)) << msg;
    QString error;
    QLocalSocket socket;
    socket.connectToServer(platform::AppWindowPath(kTitle, &error));
    ASSERT_TRUE(socket.waitForConnected(3000));
    socket.write(QByteArray(5, '\x7f'));
    socket.waitForBytesWritten(3000);
    socket.disconnectFromServer();
    QThread::msleep(200);
    EXPECT_EQ(viewer_.state(), QProcess::Running);
    EXPECT_TRUE(running());
    EXPECT_FALSE(QFile::exists(desk_.msgLog));
}

// Log-out, shut-down and Ctrl+C close kalvio as its window's close does.
TEST_F(ViewerE2E, QuitSignalsCloseTheWindowCleanly)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        viewer_.setProcessEnvironment(env_);
        viewer_.start(kKalvio, {});
        ASSERT_TRUE(viewer_.waitForStarted());
        ASSERT_TRUE(waitFor([&] { return running(); })) << viewer_.readAllStandardError().toStdString();
        ::kill(pid_t(viewer_.processId()), sig);
        ASSERT_TRUE(viewer_.waitForFinished(10000));
        EXPECT_EQ(viewer_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(viewer_.exitCode(), 0) << viewer_.readAllStandardError().toStdString();
        EXPECT_FALSE(running());
    }
}

// A signal while a start-up message box waits for its OK (here: a damaged
// contact database) ends kalvio instead of being lost.
TEST_F(ViewerE2E, QuitSignalEndsKalvioWhileAStartUpBoxIsOpen)
{
    testcommon::writeAll(desk_.app + QStringLiteral("/ads/contact.add"), QByteArray(4096, '\x5a'));
    auto env = env_;
    env.remove(QStringLiteral("VELMORA_MSGBOX_LOG")); // a real box, offscreen
    viewer_.setProcessEnvironment(env);
    viewer_.start(kKalvio, {});
    ASSERT_TRUE(viewer_.waitForStarted());
    QThread::msleep(1500);
    ASSERT_EQ(viewer_.state(), QProcess::Running);
    ::kill(pid_t(viewer_.processId()), SIGTERM);
    ASSERT_TRUE(viewer_.waitForFinished(10000)) << "the signal was lost behind the box";
    EXPECT_EQ(viewer_.exitStatus(), QProcess::NormalExit);
}

} // namespace
