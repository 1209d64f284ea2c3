// The "Leitung" page and the real lurvik over libcapisip.so: an account
// entered on the page and saved is what the monitor registers with at its
// next start, and the page then shows the registration sippeer accepted.
#include "page_probe.h"
#include "settings_fixture.h"

#include "common/FreePort.h"
#include "common/ScratchDesk.h"
#include "common/WaitFor.h"
#include "platform/AppWindow.h"
#include "platform/MessageBox.h"
#include "plugins/line/LinePage.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTest>

using namespace settingstest;
using testcommon::waitFor;

namespace {

// Each test gets a settings folder with its own ads/contact.add, a link to libcapisip.so, monitor
// options with a log folder, and one MSN 620.
class LineE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(folder_.path(QStringLiteral("ads")));
        QDir().mkpath(folder_.path(QStringLiteral("logs")));
        ASSERT_TRUE(QFile::copy(kAppDir + QStringLiteral("/ads/contact.add"), folder_.path(QStringLiteral("ads/contact.add"))));
        ASSERT_TRUE(QFile::link(kAppDir + QStringLiteral("/libcapisip.so"), folder_.path(QStringLiteral("libcapisip.so"))));
        folder_.write(QStringLiteral("ISDNStore"), "[MoniOptions]\r\nLOGPATH=" + folder_.path(QStringLiteral("logs")).toUtf8()
                                                       + "\r\nIWND=0\r\nOUT_SCSA=0\r\nPS=0\r\n");
        folder_.write(QStringLiteral("msns"), msnRecord("620", "B\xfcro"));
        // The programs get their own runtime folder and a message box log inside the settings
        // folder.
        env_ = testcommon::programEnvironment(folder_.root() + QStringLiteral("/rt"),
                                              folder_.root() + QStringLiteral("/msgbox.log"));
        env_.insert(QStringLiteral("VELMORA_CAPISIP_RETRY_MS"), QStringLiteral("200"));
        env_.insert(QStringLiteral("VELMORA_CAPISIP_ATTEMPT_MS"), QStringLiteral("1000"));
        // Removed so a trace setting in the test's own environment does not reach the programs.
        env_.remove(QStringLiteral("VELMORA_CAPISIP_TRACE"));
    }
    // On failure, sippeer's output and lurvik's error output are printed. lurvik is first sent a
    // message through its window title and killed only if it has not exited within 10 s.
    void TearDown() override
    {
        if (HasFailure())
            std::fprintf(stderr, "sippeer:\n%s\nlurvik:\n%s\n", peer_.readAllStandardOutput().constData(),
                         lurvik_.readAllStandardError().constData());
        if (lurvik_.state() != QProcess::NotRunning) {
            platform::PostMessage(QStringLiteral("Velmora Lurvik"), 1735, 0, 0);
            if (!lurvik_.waitForFinished(10000))
                lurvik_.kill();
        }
        if (peer_.state() != QProcess::NotRunning) {
            peer_.kill();
            peer_.waitForFinished(5000);
        }
    }

    SettingsFolder folder_;
    QProcessEnvironment env_;
    QProcess peer_;
    QProcess lurvik_;
    QWidget panel_;
    PageProbe probe_;
};

TEST_F(LineE2E, AnAccountSavedOnThePageRegistersAtTheMonitorsNextStart)
{
    // The line port is free for both kinds of socket; the registrar port only needs UDP.
    const quint16 linePort = testcommon::freeLoopbackPortForBoth();
    const quint16 registrarPort = testcommon::freeLoopbackPort(testcommon::PortKind::Udp);
    peer_.setProcessEnvironment(env_);
    // sippeer listens on the registrar port and sends to lurvik's line port.
    peer_.start(kAppDir + QStringLiteral("/sippeer"),
                {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(registrarPort), QStringLiteral("--target"),
                 QStringLiteral("127.0.0.1:%1").arg(linePort)});
    ASSERT_TRUE(peer_.waitForStarted(5000));

    // Captures message boxes; none may appear when the page saves.
    platform::RecordingMessages messages;
    panel_.resize(530, 400);
    panel_.show();
    // Folder path with a trailing slash, kept in a QByteArray so constData stays valid during
    // CreatePage.
    const QByteArray dir = (folder_.app() + QLatin1Char('/')).toUtf8();
    std::unique_ptr<line::SettingsPageForm> page(
        plugin::CreatePage<line::SettingsPageForm>(&panel_, &PageProbe::proc, &probe_, "Velmora Lurvik", dir.constData()));
    // Selects the SIP button before its fields are typed into.
    QTest::mouseClick(page->sipButton, Qt::LeftButton, {}, QPoint(8, 8));
    QTest::keyClicks(page->registrarEdit, QStringLiteral("127.0.0.1:%1").arg(registrarPort));
    QTest::keyClicks(page->userEdit, QStringLiteral("620"));
    QTest::keyClicks(page->passwordEdit, QStringLiteral("secret"));
    QTest::keyClicks(page->localPortEdit, QString::number(linePort));
    QTest::keyClicks(page->expiresEdit, QStringLiteral("60"));
    ASSERT_TRUE(page->WriteIni());
    ASSERT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    // Before lurvik starts, the page shows the account as not registered.
    EXPECT_TRUE(page->statusLabel->text().startsWith(QStringLiteral("nicht angemeldet")));

    lurvik_.setProcessEnvironment(env_);
    lurvik_.start(kAppDir + QStringLiteral("/lurvik"), {});
    ASSERT_TRUE(lurvik_.waitForStarted(5000));
    // waitFor runs the event loop, so the page can update its status once lurvik has registered at
    // sippeer.
    EXPECT_TRUE(waitFor([&] { return page->statusLabel->text() == QStringLiteral("angemeldet (200 OK)"); }))
        << page->statusLabel->text().toStdString();
}

} // namespace
