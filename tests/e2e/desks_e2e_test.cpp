// Two desks, one PostgreSQL server: kalvio at the first desk saves contacts
// (a vCard import), lurvik at the second desk names the caller from them.
// Each desk has its own programs' folder and registry with no contact file;
// the registry value Software\Velmora\Database / Connection names the
// server. The server stopped during the calls: the call is logged with its
// number, and the first call after the restart is named again.
#include "common/LogRecords.h"
#include "common/ScratchDesk.h"
#include "common/ScratchPostgres.h"
#include "common/TempFiles.h"
#include "common/WaitFor.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>

namespace {

using testcommon::waitFor;

const QString kAppDir = QStringLiteral(VELMORA_APP_DIR);
const QString kMkDb = kAppDir + QStringLiteral("/../tools/velmora-mkdb");

const QByteArray kPhoneBook = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\xC3\xBCller;J\xC3\xBCrgen;;;\r\n"
                              "TEL;TYPE=WORK:030 1234567\r\nEND:VCARD\r\n";

using Desk = testcommon::ScratchDesk;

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
        ASSERT_TRUE(front_.isValid() && back_.isValid());
        furnish(front_);
        furnish(back_);
    }

    void TearDown() override
    {
        if (server_ && !server_->start())
            ADD_FAILURE() << "the scratch server did not come back";
    }

    // The desk's own files; its contacts are on the server.
    void furnish(const Desk &d)
    {
        ASSERT_TRUE(d.writeSettings());
        ASSERT_TRUE(d.writeMsns({{"4711", "B\xFCro"}}));
        ASSERT_TRUE(d.writeHive(kAppDir + QStringLiteral("/libcapisim.so"),
                                QStringLiteral("[Software\\Velmora\\Database]\nConnection=") + uri_ + QLatin1Char('\n')));
    }

    QProcessEnvironment env(const Desk &d) const { return d.environment(); }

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
        const QByteArray all = testcommon::readAll(back_.todaysLog());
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
    // Both desks on one machine: one runtime folder.
    Desk front_{tmp_.path() + QStringLiteral("/empfang"), tmp_.path() + QStringLiteral("/rt")};
    Desk back_{tmp_.path() + QStringLiteral("/buero"), tmp_.path() + QStringLiteral("/rt")};
    testcommon::TestProcess monitor_;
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
    ASSERT_TRUE(back_.listensAtExchange(20000)) << monitor_.readAllStandardError().constData();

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
