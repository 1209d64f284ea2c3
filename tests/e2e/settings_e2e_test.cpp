// The settings host saving while the real lurvik runs against the simulated
// exchange: a new own number filters the very next call, and a new colour
// scheme colours the very next alert (the monitor reads both again on 1736).
#include "settings_fixture.h"

#include "common/ScratchDesk.h"
#include "common/SimClient.h"

#include "platform/AppWindow.h"
#include "platform/MessageBox.h"
#include "settingshost/GroupBar.h"
#include "settingshost/SettingsWindow.h"
#include "widgets/AlertColors.h"

#include <QComboBox>
#include <QDate>
#include <QLineEdit>
#include <QProcess>

#include <csignal>
#include <QPushButton>
#include <QTest>

using namespace settingstest;

namespace {

// Each test gets its own SettingsFolder with contacts, a log folder, ISDNStore, one MSN and the
// driver path, then a running lurvik listening at the simulated exchange; TearDown ends it.
class SettingsE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pages hand their messages to this process's recorder.
        log_ = qgetenv("VELMORA_MSGBOX_LOG");
        // The previous value is kept in log_ and put back in TearDown.
        qunsetenv("VELMORA_MSGBOX_LOG");
        QDir().mkpath(folder_.path(QStringLiteral("ads")));
        QDir().mkpath(folder_.path(QStringLiteral("logs")));
        ASSERT_TRUE(QFile::copy(kAppDir + QStringLiteral("/ads/contact.add"), folder_.path(QStringLiteral("ads/contact.add"))));
        // Settings as CRLF lines under [MoniOptions]; IWND=1 keeps alerts on for the scheme test.
        folder_.write(QStringLiteral("ISDNStore"),
                      "[MoniOptions]\r\nLOGPATH=" + folder_.path(QStringLiteral("logs")).toUtf8()
                          + "\r\nIWND=1\r\nCIWNDA=0\r\nWND_COLOR=1\r\nOUT_SCSA=0\r\nPS=0\r\n");
        // One own number, 4711, named Büro in Latin-1; 4712 is not yet own.
        folder_.write(QStringLiteral("msns"), msnRecord("4711", "B\xfcro"));
        ASSERT_TRUE(testcommon::pointCapiPathAt(folder_.root() + QStringLiteral("/reg"),
                                                kAppDir + QStringLiteral("/libcapisim.so")));

        // lurvik's message boxes go to msgbox.log in the folder, apart from this process's
        // recorder.
        env_ = testcommon::programEnvironment(folder_.root() + QStringLiteral("/rt"),
                                              folder_.root() + QStringLiteral("/msgbox.log"));
        env_.insert(QStringLiteral("VELMORA_LURVIK_TIMING"), QStringLiteral("1"));
        lurvik_.setProcessEnvironment(env_);
        lurvik_.start(kAppDir + QStringLiteral("/lurvik"), {});
        ASSERT_TRUE(lurvik_.waitForStarted(5000));
        // listen ctrl in the exchange's application list marks lurvik as ready to take calls.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sim({QStringLiteral("apps")}).contains(QStringLiteral("listen ctrl")); },
                                    15000));
    }
    void TearDown() override
    {
        if (!log_.isEmpty())
            qputenv("VELMORA_MSGBOX_LOG", log_);
        // Ends lurvik by 1735 and kills it only if it is still up after 10 s; the second wait lets
        // the killed process finish before the QProcess goes away.
        if (lurvik_.state() != QProcess::NotRunning) {
            platform::PostMessage(QStringLiteral("Velmora Lurvik"), 1735, 0, 0);
            if (!lurvik_.waitForFinished(10000))
                lurvik_.kill();
            lurvik_.waitForFinished(5000);
        }
    }

    QString sim(const QStringList &args)
    {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(kAppDir + QStringLiteral("/isdnsim"), args);
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    int call(const QString &from, const QString &to)
    {
        const QStringList w = sim({QStringLiteral("call"), from, QStringLiteral("to"), to}).split(QLatin1Char(' '));
        // The third space-separated word, or -1 if the output is shorter.
        return w.size() > 2 ? w[2].toInt() : -1;
    }
    // The called number (length byte at 107, then up to 25 characters) of each
    // record of today's log.
    QStringList loggedCalls() const
    {
        QFile f(folder_.path(QStringLiteral("logs/call_") + QDate::currentDate().toString(QStringLiteral("ddMMyyyy"))
                             + QStringLiteral(".log")));
        QStringList out;
        if (!f.open(QIODevice::ReadOnly))
            return out;
        const QByteArray all = f.readAll();
        // Only whole 192-byte records are read: in 400 bytes, records at 0 and 192 count, and the
        // 16 trailing bytes are skipped since 384 + 192 > 400.
        for (qsizetype i = 0; i + 192 <= all.size(); i += 192)
            out << QString::fromLatin1(all.mid(i + 108, quint8(all[i + 107])));
        return out;
    }
    QString lurvikErr()
    {
        // readAllStandardError drains the buffer, so each read is appended to err_ to keep earlier
        // lines for later searches.
        err_ += QString::fromUtf8(lurvik_.readAllStandardError());
        return err_;
    }
    std::unique_ptr<SettingsWindow> startHost()
    {
        // Shown before the catalogue loads; if loading fails the test fails but the window is
        // still returned.
        auto w = std::make_unique<SettingsWindow>();
        w->show();
        EXPECT_TRUE(w->loadCatalogue());
        return w;
    }

    SettingsFolder folder_;
    QProcessEnvironment env_;
    QProcess lurvik_;
    QString err_;
    QByteArray log_;
};

TEST_F(SettingsE2E, ANumberAddedOnTheMsnPageFiltersTheNextCall)
{
    // Catches any box the settings host raises; it must stay empty to the end.
    platform::RecordingMessages messages;
    const int before = call(QStringLiteral("0301234567"), QStringLiteral("4712"));
    // Not an own number: no record. The known number shows the monitor is handling calls.
    const int known = call(QStringLiteral("0301234567"), QStringLiteral("4711"));
    // Exactly one logged call, 4711: the 4712 call was filtered as not own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loggedCalls() == QStringList{"4711"}; }, 10000)) << lurvikErr().toStdString();
    sim({QStringLiteral("hangup"), QString::number(before)});
    sim({QStringLiteral("hangup"), QString::number(known)});

    auto w = startHost();
    QWidget *page = w->pagePanel()->findChild<QWidget *>(QStringLiteral("Lurvik_Stp"));
    ASSERT_NE(page, nullptr);
    // Registered before the click that opens the dialog; it types the number and name and
    // confirms.
    whenModal([](QWidget *dialog) {
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("E1")), QStringLiteral("4712"));
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("E2")), QStringLiteral("Fax"));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("msninclude_ok")), Qt::LeftButton);
    });
    QTest::mouseClick(findByText<QPushButton>(page, QStringLiteral("Hinzufügen")), Qt::LeftButton);
    // Übernehmen writes the msns file at once: the old record followed by the new one.
    QTest::mouseClick(w->applyButton, Qt::LeftButton); // Übernehmen
    EXPECT_EQ(folder_.read(QStringLiteral("msns")), msnRecord("4711", "B\xfcro") + msnRecord("4712", "Fax"));

    // Once the monitor has read the new list, the next call is filtered by it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lurvikErr().contains(QStringLiteral("lurvik: message 1736 handled")); }, 10000));
    // 4712 is own now, so a second record appears.
    const int after = call(QStringLiteral("0301234567"), QStringLiteral("4712"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return loggedCalls() == QStringList{"4711", "4712"}; }, 10000))
        << loggedCalls().join(QLatin1Char(',')).toStdString();
    sim({QStringLiteral("hangup"), QString::number(after)});
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(SettingsE2E, ASchemeChosenOnTheWindowPageColoursTheNextAlert)
{
    platform::RecordingMessages messages;
    // The last space-separated word of the n-th alert shown line of lurvik's stderr, or empty
    // while there are fewer lines.
    auto alertCaption = [&](int n) {
        const QStringList lines = lurvikErr().split(QLatin1Char('\n')).filter(QStringLiteral("lurvik: alert shown"));
        return lines.size() > n ? lines[n].section(QLatin1Char(' '), -1) : QString();
    };
    AlertColors silver, olive;
    // Expected colours for schemes 1 and 2; the first alert is expected in scheme 1, the one set
    // up as WND_COLOR=1.
    ASSERT_TRUE(AlertColorScheme(1, silver));
    ASSERT_TRUE(AlertColorScheme(2, olive));
    const int first = call(QStringLiteral("0301234567"), QStringLiteral("4711"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alertCaption(0).isEmpty(); }, 10000)) << lurvikErr().toStdString();
    EXPECT_EQ(alertCaption(0), silver.captionFrom.name());
    sim({QStringLiteral("hangup"), QString::number(first)});

    auto w = startHost();
    // Opens the second group and clicks its first item to bring the page with the colour box up.
    w->groupBar()->groups()[1]->setOpened(true);
    QTest::mouseClick(w->groupBar()->groups()[1]->items()[0], Qt::LeftButton);
    QWidget *page = w->pagePanel()->findChild<QWidget *>(QStringLiteral("Lurvik_Stp"));
    ASSERT_NE(page, nullptr);
    QComboBox *colour = nullptr;
    // Picks whichever combo box on the page offers Olive.
    for (QComboBox *box : page->findChildren<QComboBox *>())
        if (box->findText(QStringLiteral("Olive")) >= 0)
            colour = box;
    ASSERT_NE(colour, nullptr);
    colour->setCurrentIndex(colour->findText(QStringLiteral("Olive")));
    QTest::mouseClick(w->okButton, Qt::LeftButton); // OK saves and closes
    EXPECT_FALSE(w->isVisible());
    // The new scheme applies only once lurvik reports 1736 handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lurvikErr().contains(QStringLiteral("lurvik: message 1736 handled")); }, 10000));

    const int second = call(QStringLiteral("0301234567"), QStringLiteral("4711"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alertCaption(1).isEmpty(); }, 10000)) << lurvikErr().toStdString();
    EXPECT_EQ(alertCaption(1), olive.captionFrom.name());
    sim({QStringLiteral("hangup"), QString::number(second)});
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(SettingsE2E, KestrinProgramOpensItsFirstPageAndReportsAMissingPlugIn)
{
    // With VELMORA_KESTRIN_TIMING=exit, kestrin is expected to end by itself after its first page;
    // its stderr goes to *errors.
    auto runKestrin = [&](QString *errors) {
        QProcess k;
        QProcessEnvironment e = env_;
        e.insert(QStringLiteral("VELMORA_KESTRIN_TIMING"), QStringLiteral("exit"));
        k.setProcessEnvironment(e);
        k.start(kAppDir + QStringLiteral("/kestrin"), {});
        EXPECT_TRUE(k.waitForFinished(20000));
        *errors = QString::fromUtf8(k.readAllStandardError());
        return k.exitCode();
    };
    const QString boxes = folder_.root() + QStringLiteral("/msgbox.log");
    QString err;
    EXPECT_EQ(runKestrin(&err), 0);
    EXPECT_TRUE(err.contains(QStringLiteral("kestrin: first page shown"))) << err.toStdString();
    // No box was raised, so msgbox.log was never created.
    EXPECT_FALSE(QFile::exists(boxes));

    // The first page's library is gone: reported, and the host still opens.
    QFile::remove(folder_.path(QStringLiteral("libdoravel.so")));
    // The exit code stays 0 despite the missing library.
    EXPECT_EQ(runKestrin(&err), 0);
    QFile log(boxes);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()),
              QStringLiteral("Fehler: # Main - LoadSetupDLL\r\nDLL \"%1\" wurde nicht gefunden!\n")
                  .arg(folder_.path(QStringLiteral("libdoravel.so"))));
}

// Log-out, shut-down and Ctrl+C close kestrin as its window's close does.
TEST_F(SettingsE2E, QuitSignalsCloseKestrinCleanly)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        QProcess k;
        QProcessEnvironment e = env_;
        // TIMING=1 keeps kestrin running until the signal.
        e.insert(QStringLiteral("VELMORA_KESTRIN_TIMING"), QStringLiteral("1"));
        k.setProcessEnvironment(e);
        k.start(kAppDir + QStringLiteral("/kestrin"), {});
        ASSERT_TRUE(k.waitForStarted(5000));
        QByteArray err;
        // stderr is gathered until the first page is up, so the signal arrives after start-up.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            err += k.readAllStandardError();
            return err.contains("first page shown");
        }, 15000)) << err.constData();
        ::kill(pid_t(k.processId()), sig);
        ASSERT_TRUE(k.waitForFinished(10000));
        EXPECT_EQ(k.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(k.exitCode(), 0) << k.readAllStandardError().constData();
    }
}

} // namespace
