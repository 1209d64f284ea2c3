// kalvio as a user starts it: the real executable offscreen in a private
// programs' folder. One window at a time, the command line, and the
// messages of the other programs (including a malformed one) never end it.
#include "common/WaitFor.h"
#include "platform/AppWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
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
        ASSERT_TRUE(dir_.isValid());
        QDir root(dir_.path());
        root.mkpath(QStringLiteral("app/ads"));
        // The contacts panel opens the contact database at start.
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_APP_DIR "/ads/contact.add"),
                                dir_.filePath(QStringLiteral("app/ads/contact.add"))));
        root.mkpath(QStringLiteral("logs"));
        root.mkpath(QStringLiteral("rt"));
        QFile::setPermissions(dir_.filePath(QStringLiteral("rt")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile ini(dir_.filePath(QStringLiteral("app/ISDNStore")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[MoniOptions]\r\nLOGPATH=%1\r\n").arg(dir_.filePath(QStringLiteral("logs"))).toUtf8());
        ini.close();
        // This process looks for kalvio's window in the same runtime folder.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.filePath(QStringLiteral("rt"))));
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("VELMORA_APPDIR"), dir_.filePath(QStringLiteral("app")));
        env_.insert(QStringLiteral("VELMORA_REGISTRY_DIR"), dir_.filePath(QStringLiteral("reg")));
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("cfg")));
        env_.insert(QStringLiteral("VELMORA_MSGBOX_LOG"), dir_.filePath(QStringLiteral("msgbox.log")));
        env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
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

    QTemporaryDir dir_;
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
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("msgbox.log"))));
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

} // namespace
