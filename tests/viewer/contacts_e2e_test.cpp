// Contacts brought in from a phone's vCard file with the real kalvio (no
// display), then the real lurvik against the simulated exchange names the
// caller in its log record.
#include "common/LogRecords.h"
#include "common/TempFiles.h"
#include "common/WaitFor.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>
#include <sys/stat.h>

namespace {

using testcommon::msnRecord;
using testcommon::waitFor;

const QString kAppDir = QStringLiteral(VELMORA_APP_DIR);
const QString kMkDb = kAppDir + QStringLiteral("/../tools/velmora-mkdb");
const QString kSchema = QStringLiteral(VELMORA_SOURCE_DIR "/data/schema.sql");

const QByteArray kPhoneBook =
    "BEGIN:VCARD\r\n"
    "VERSION:3.0\r\n"
    "N:M\xC3\xBCller;J\xC3\xBCrgen;;;\r\n"
    "FN:J\xC3\xBCrgen M\xC3\xBCller\r\n"
    "TEL;TYPE=HOME,VOICE:030 123\r\n"
    " 4567\r\n"
    "END:VCARD\r\n"
    "BEGIN:VCARD\r\n"
    "VERSION:2.1\r\n"
    "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:B=E4cker;Anna\r\n"
    "TEL;CELL:+49 171 7654321\r\n"
    "END:VCARD\r\n";

// The caller field of a 192-byte log record: length byte at 55, Windows-1252.
QString recordCaller(const QByteArray &record)
{
    const int n = std::min<int>(static_cast<unsigned char>(record[55]), 25);
    return QString::fromLatin1(record.mid(56, n));
}

struct ProcessRun {
    int exitCode = -1;
    QString out, err;
};

class ContactsE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        root_ = tmp_.path();
        for (const char *d : {"app/ads", "app/logs", "reg", "rt", "cfg"})
            QDir().mkpath(root_ + QLatin1Char('/') + QLatin1String(d));
        ::chmod(QFile::encodeName(root_ + QStringLiteral("/rt")).constData(), 0700);
        app_ = root_ + QStringLiteral("/app");
        logs_ = app_ + QStringLiteral("/logs");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root_ + QStringLiteral("/rt")));

        const ProcessRun mk = run(kMkDb, {app_ + QStringLiteral("/ads/contact.add"), kSchema});
        ASSERT_EQ(mk.exitCode, 0) << mk.err.toStdString();

        QFile ini(app_ + QStringLiteral("/ISDNStore"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(("[MoniOptions]\r\nSYSSTART=0\r\nLOGCOUNT=10\r\nLOGPATH=" + logs_.toUtf8()
                   + "\r\nINCOMING_MSN_ONLY=0\r\nSOUND=\r\nPS=0\r\nCLOSE_WND=5\r\nIWND=1\r\nCIWNDA=1\r\n"
                     "WND_POS=3\r\nOUT_SCSA=0\r\nWND_COLOR=1\r\n"));
        QFile msns(app_ + QStringLiteral("/msns"));
        ASSERT_TRUE(msns.open(QIODevice::WriteOnly));
        msns.write(msnRecord("4711", "B\xFCro"));
        QFile reg(root_ + QStringLiteral("/reg/HKEY_CURRENT_USER.ini"));
        ASSERT_TRUE(reg.open(QIODevice::WriteOnly));
        reg.write(("[Software\\Capora\\Path]\nCAPI-Path=" + kAppDir + "/libcapisim.so\n").toUtf8());
    }

    void TearDown() override
    {
        if (monitor_.state() != QProcess::NotRunning) {
            monitor_.kill();
            monitor_.waitForFinished(5000);
        }
    }

    QProcessEnvironment env() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("VELMORA_APPDIR"), app_);
        e.insert(QStringLiteral("VELMORA_REGISTRY_DIR"), root_ + QStringLiteral("/reg"));
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_ + QStringLiteral("/rt"));
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), root_ + QStringLiteral("/cfg"));
        e.insert(QStringLiteral("VELMORA_MSGBOX_LOG"), root_ + QStringLiteral("/msgbox.log"));
        e.insert(QStringLiteral("LSAN_OPTIONS"),
                 QStringLiteral("suppressions=" VELMORA_SOURCE_DIR "/tests/lsan.supp"));
        e.remove(QStringLiteral("VELMORA_CAPISIM_SOCKET"));
        e.remove(QStringLiteral("DISPLAY"));
        e.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return e;
    }

    ProcessRun run(const QString &program, const QStringList &args, bool offscreen = false)
    {
        QProcess p;
        QProcessEnvironment e = env();
        if (offscreen)
            e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        else
            e.remove(QStringLiteral("QT_QPA_PLATFORM")); // no display of any kind
        p.setProcessEnvironment(e);
        p.start(program, args);
        ProcessRun r;
        if (!p.waitForFinished(60000))
            return r;
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    ProcessRun kalvio(const QStringList &args) { return run(kAppDir + QStringLiteral("/kalvio"), args); }

    QString writeFile(const QString &name, const QByteArray &data)
    {
        const QString path = root_ + QLatin1Char('/') + name;
        testcommon::writeAll(path, data);
        return path;
    }

    QList<QByteArray> records() const
    {
        QFile f(logs_ + QStringLiteral("/call_") + QDate::currentDate().toString(QStringLiteral("ddMMyyyy"))
                + QStringLiteral(".log"));
        QList<QByteArray> out;
        if (!f.open(QIODevice::ReadOnly))
            return out;
        const QByteArray all = f.readAll();
        for (qsizetype i = 0; i + 192 <= all.size(); i += 192)
            out.append(all.mid(i, 192));
        return out;
    }

    QTemporaryDir tmp_;
    QString root_, app_, logs_;
    QProcess monitor_;
};

TEST_F(ContactsE2E, ImportedContactIsNamedByTheRunningMonitor)
{
    const QString book = writeFile(QStringLiteral("telefonbuch.vcf"), kPhoneBook);
    ProcessRun r = kalvio({QStringLiteral("--import-vcard"), book});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("2\n"));
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();

    // Again: nothing doubled.
    r = kalvio({QStringLiteral("--import-vcard"), book});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("0\n"));

    // Broken files: a message, a failing exit and nothing imported.
    QByteArray binary(2048, '\0');
    for (qsizetype i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 7919) % 251);
    const QByteArray more = QByteArray(kPhoneBook).replace("M\xC3\xBCller", "Neumann");
    for (const QByteArray &bad : {binary, more.left(more.size() - 20)}) {
        r = kalvio({QStringLiteral("--import-vcard"), writeFile(QStringLiteral("kaputt.vcf"), bad)});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.contains(QStringLiteral("kaputt.vcf"))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("Es wurde nichts importiert."))) << r.err.toStdString();
    }
    QFile huge(root_ + QStringLiteral("/riesig.vcf"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write(kPhoneBook);
    ASSERT_TRUE(huge.resize(50 * 1024 * 1024)); // sparse: refused before it is read
    huge.close();
    r = kalvio({QStringLiteral("--import-vcard"), huge.fileName()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("zu groß"))) << r.err.toStdString();

    r = kalvio({QStringLiteral("--import-vcard"), root_ + QStringLiteral("/fehlt.vcf")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("fehlt.vcf")));

    const QString out = root_ + QStringLiteral("/export.vcf");
    r = kalvio({QStringLiteral("--export-vcard"), out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("2\n"));
    QFile exported(out);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QString card = QString::fromUtf8(exported.readAll());
    EXPECT_TRUE(card.contains(QStringLiteral("FN:Müller\\, Jürgen\r\n"))) << card.toStdString();
    EXPECT_TRUE(card.contains(QStringLiteral("TEL;TYPE=home,voice:+49 30 1234567\r\n"))) << card.toStdString();

    // The monitor, started after the import, names the caller 030 1234567.
    monitor_.setProcessEnvironment([this] {
        QProcessEnvironment e = env();
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return e;
    }());
    monitor_.start(kAppDir + QStringLiteral("/lurvik"), {});
    ASSERT_TRUE(monitor_.waitForStarted(5000));
    ASSERT_TRUE(waitFor([&] {
        return run(kAppDir + QStringLiteral("/isdnsim"), {QStringLiteral("apps")}).out.contains(
            QStringLiteral("listen ctrl"));
    }, 20000)) << monitor_.readAllStandardError().constData();
    r = run(kAppDir + QStringLiteral("/isdnsim"),
            {QStringLiteral("call"), QStringLiteral("0301234567"), QStringLiteral("to"), QStringLiteral("4711")});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    ASSERT_TRUE(waitFor([&] { return !records().isEmpty(); }));
    EXPECT_EQ(recordCaller(records().first()), QStringLiteral("Müller, Jürgen"));
    // And a mobile number imported with its country code.
    run(kAppDir + QStringLiteral("/isdnsim"),
        {QStringLiteral("call"), QStringLiteral("01717654321"), QStringLiteral("to"), QStringLiteral("4711")});
    ASSERT_TRUE(waitFor([&] { return records().size() >= 2; }));
    EXPECT_EQ(recordCaller(records().at(1)), QStringLiteral("Bäcker, Anna"));
}

} // namespace
