// Two desks, one PostgreSQL server: kalvio at the first desk saves contacts
// (a vCard import), lurvik at the second desk names the caller from them.
// Each desk has its own programs' folder and registry with no contact file;
// the registry value Software\Velmora\Database / Connection names the
// server. The server stopped during the calls: the call is logged with its
// number, and the first call after the restart is named again.
#include "common/LogRecords.h"
#include "common/ScratchPostgres.h"
#include "common/TempFiles.h"
#include "common/WaitFor.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/stat.h>

namespace {

using testcommon::waitFor;

const QString kAppDir = QStringLiteral(VELMORA_APP_DIR);
const QString kMkDb = kAppDir + QStringLiteral("/../tools/velmora-mkdb");

const QByteArray kPhoneBook = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\xC3\xBCller;J\xC3\xBCrgen;;;\r\n"
                              "TEL;TYPE=WORK:030 1234567\r\nEND:VCARD\r\n";

struct Desk {
    QString root, app, logs;
};

class DesksE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_ = ScratchPostgres::shared();
        if (!server_)
            GTEST_SKIP() << "PostgreSQL unavailable: " << ScratchPostgres::reason().toStdString();
        uri_ = server_->newDatabase();
        ASSERT_FALSE(uri_.isEmpty());
        ASSERT_TRUE(tmp_.isValid());
        QDir().mkpath(tmp_.path() + QStringLiteral("/rt"));
        ::chmod(QFile::encodeName(tmp_.path() + QStringLiteral("/rt")).constData(), 0700);
        front_ = makeDesk(QStringLiteral("empfang"));
        back_ = makeDesk(QStringLiteral("buero"));
    }

    void TearDown() override
    {
        if (server_ && !server_->start())
            ADD_FAILURE() << "the scratch server did not come back";
        if (monitor_.state() != QProcess::NotRunning) {
            monitor_.kill();
            monitor_.waitForFinished(5000);
        }
    }

    Desk makeDesk(const QString &name)
    {
        Desk d;
        d.root = tmp_.path() + QLatin1Char('/') + name;
        d.app = d.root + QStringLiteral("/app");
        d.logs = d.app + QStringLiteral("/logs");
        for (const char *sub : {"/app/logs", "/reg", "/cfg"})
            QDir().mkpath(d.root + QLatin1String(sub));
        testcommon::writeAll(d.app + QStringLiteral("/ISDNStore"),
                             "[MoniOptions]\r\nSYSSTART=0\r\nLOGCOUNT=10\r\nLOGPATH=" + d.logs.toUtf8()
                                 + "\r\nINCOMING_MSN_ONLY=0\r\nSOUND=\r\nPS=0\r\nCLOSE_WND=5\r\nIWND=1\r\n"
                                   "CIWNDA=1\r\nWND_POS=3\r\nOUT_SCSA=0\r\nWND_COLOR=1\r\n");
        testcommon::writeAll(d.app + QStringLiteral("/msns"), testcommon::msnRecord("4711", "B\xFCro"));
        testcommon::writeAll(d.root + QStringLiteral("/reg/HKEY_CURRENT_USER.ini"),
                             ("[Software\\Capora\\Path]\nCAPI-Path=" + kAppDir + "/libcapisim.so\n"
                              "[Software\\Velmora\\Database]\nConnection=" + uri_ + "\n")
                                 .toUtf8());
        return d;
    }

    QProcessEnvironment env(const Desk &d) const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("VELMORA_APPDIR"), d.app);
        e.insert(QStringLiteral("VELMORA_REGISTRY_DIR"), d.root + QStringLiteral("/reg"));
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), tmp_.path() + QStringLiteral("/rt"));
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), d.root + QStringLiteral("/cfg"));
        e.insert(QStringLiteral("VELMORA_MSGBOX_LOG"), d.root + QStringLiteral("/msgbox.log"));
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        e.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=" VELMORA_SOURCE_DIR "/tests/lsan.supp"));
        e.remove(QStringLiteral("VELMORA_CAPISIM_SOCKET"));
        return e;
    }

    int run(const Desk &d, const QString &program, const QStringList &args, QString *out = nullptr)
    {
        QProcess p;
        p.setProcessEnvironment(env(d));
        p.start(program, args);
        if (!p.waitForFinished(60000))
            return -1;
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    void call(const QString &number)
    {
        QString out;
        ASSERT_EQ(run(back_, kAppDir + QStringLiteral("/isdnsim"),
                      {QStringLiteral("call"), number, QStringLiteral("to"), QStringLiteral("4711")}, &out),
                  0)
            << out.toStdString();
    }

    // The caller fields of the back desk's log today, in order.
    QStringList callers() const
    {
        const QByteArray all = testcommon::readAll(back_.logs + QStringLiteral("/call_")
                                                   + QDate::currentDate().toString(QStringLiteral("ddMMyyyy"))
                                                   + QStringLiteral(".log"));
        QStringList out;
        for (qsizetype i = 0; i + 192 <= all.size(); i += 192) {
            const int n = std::min<int>(static_cast<unsigned char>(all[i + 55]), 25);
            out << QString::fromLatin1(all.mid(i + 56, n));
        }
        return out;
    }

    ScratchPostgres *server_ = nullptr;
    QString uri_;
    QTemporaryDir tmp_;
    Desk front_, back_;
    QProcess monitor_;
};

TEST_F(DesksE2E, ContactSavedAtOneDeskNamesTheCallerAtTheOther)
{
    QString out;
    ASSERT_EQ(run(front_, kMkDb, {QStringLiteral("--connection"), uri_}, &out), 0) << out.toStdString();
    testcommon::writeAll(front_.root + QStringLiteral("/book.vcf"), kPhoneBook);
    ASSERT_EQ(run(front_, kAppDir + QStringLiteral("/kalvio"),
                  {QStringLiteral("--import-vcard"), front_.root + QStringLiteral("/book.vcf")}, &out),
              0)
        << out.toStdString();
    EXPECT_EQ(out, QStringLiteral("1\n"));

    monitor_.setProcessEnvironment(env(back_));
    monitor_.start(kAppDir + QStringLiteral("/lurvik"), {});
    ASSERT_TRUE(monitor_.waitForStarted(5000));
    ASSERT_TRUE(waitFor([&] {
        QString apps;
        run(back_, kAppDir + QStringLiteral("/isdnsim"), {QStringLiteral("apps")}, &apps);
        return apps.contains(QStringLiteral("listen ctrl"));
    }, 20000)) << monitor_.readAllStandardError().constData();

    call(QStringLiteral("0301234567"));
    ASSERT_TRUE(waitFor([&] { return callers().size() == 1; }));
    EXPECT_EQ(callers().last(), QStringLiteral("Müller, Jürgen"));

    // The server goes away while the monitor runs: the call keeps its number.
    ASSERT_TRUE(server_->stop());
    call(QStringLiteral("0301234567"));
    ASSERT_TRUE(waitFor([&] { return callers().size() == 2; }));
    EXPECT_EQ(callers().last(), QStringLiteral("0301234567"));

    ASSERT_TRUE(server_->start());
    call(QStringLiteral("0301234567"));
    ASSERT_TRUE(waitFor([&] { return callers().size() == 3; }));
    EXPECT_EQ(callers().last(), QStringLiteral("Müller, Jürgen"));

    EXPECT_FALSE(QFileInfo::exists(back_.app + QStringLiteral("/ads/contact.add")));
    EXPECT_FALSE(QFileInfo::exists(back_.root + QStringLiteral("/msgbox.log"))) << "no box during the calls";
    monitor_.terminate();
    ASSERT_TRUE(monitor_.waitForFinished(10000));
    const QString err = QString::fromUtf8(monitor_.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("Kontaktdatenbank ist nicht erreichbar"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("besteht wieder"))) << err.toStdString();
}

} // namespace
