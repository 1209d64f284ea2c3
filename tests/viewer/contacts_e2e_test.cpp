// Contacts brought in from a phone's vCard file with the real kalvio (no
// display), then the real lurvik against the simulated exchange names the
// caller in its log record.
#include "common/LogRecords.h"
#include "common/ScratchDesk.h"
#include "common/TempFiles.h"
#include "common/WaitFor.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <algorithm>

namespace {

using testcommon::waitFor;

// Directory of the built kalvio, lurvik and isdnsim programs and of libcapisim.so, fixed at build
// time by a macro.
const QString kAppDir = QStringLiteral(VELMORA_APP_DIR);

// Two cards for the import. The first is version 3.0, and its TEL value is folded onto a
// continuation line that begins with a space, so an unfolding reader joins it into 030 1234567.
// The second is version 2.1 and has a quoted-printable name in a declared charset and no FN line,
// so its display name can only come from N. Every count printed below (2 on import, 2 on export)
// is these two cards.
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
    // The length byte is read unsigned and capped at 25, so a larger value never reads past the
    // caller field. For "Müller, Jürgen" the byte is 14, and bytes 56 to 69 are taken.
    const int n = std::min<int>(static_cast<unsigned char>(record[55]), 25);
    // One byte per character, decoded as Latin-1.
    return QString::fromLatin1(record.mid(56, n));
}

struct ProcessRun {
    // Stays -1 when the process times out or does not end normally, so the exit-code assertions
    // catch both.
    int exitCode = -1;
    QString out, err;
};

class ContactsE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Later steps all use the desk's runtime, so an invalid desk stops the test here.
        ASSERT_TRUE(desk_.isValid());
        root_ = desk_.root;
        desk_.useRuntimeHere();

        // Creates the contact database file under the desk's app directory that kalvio imports
        // into and lurvik reads.
        const QString error = testcommon::makeContactDatabase(desk_.app + QStringLiteral("/ads/contact.add"));
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();

        ASSERT_TRUE(desk_.writeSettings());
        // Registers MSN 4711, the number both simulated calls below are made to.
        ASSERT_TRUE(desk_.writeMsns({{"4711", "B\xFCro"}}));
        // The hive points at the simulated CAPI library, so lurvik talks to the simulated
        // exchange.
        ASSERT_TRUE(desk_.writeHive(kAppDir + QStringLiteral("/libcapisim.so")));
    }

    QProcessEnvironment env() const { return desk_.environment(); }

    // Without offscreen, the Qt platform variable is removed, so the program has to run with no
    // display at all. It waits at most 60 s. On a timeout it returns r unfilled, with exit code -1
    // and empty output.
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
        // A crash yields -1 instead of whatever exitCode() would report.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    ProcessRun kalvio(const QStringList &args) { return run(kAppDir + QStringLiteral("/kalvio"), args); }

    QString writeFile(const QString &name, const QByteArray &data)
    {
        // Files go into the desk root. Writing the same name again replaces the earlier content,
        // as the broken-file loop does with kaputt.vcf.
        const QString path = root_ + QLatin1Char('/') + name;
        testcommon::writeAll(path, data);
        return path;
    }

    QList<QByteArray> records() const { return desk_.records(); }

    testcommon::ScratchDesk desk_;
    QString root_;
    // Held as a member so lurvik keeps running for the whole test and ends with the fixture.
    testcommon::TestProcess monitor_;
};

TEST_F(ContactsE2E, ImportedContactIsNamedByTheRunningMonitor)
{
    const QString book = writeFile(QStringLiteral("telefonbuch.vcf"), kPhoneBook);
    // kalvio prints the number of contacts it added, followed by a newline.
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
    // Fills the 2 KiB with a fixed, repeatable pattern of byte values below 251, which is not
    // vCard text.
    for (qsizetype i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 7919) % 251);
    // The copy renames the surname so it matches no stored contact. Cutting the last 20 bytes
    // removes "7654321\r\n" and "END:VCARD\r\n", so the file stops after "+49 171 ". An
    // all-or-nothing import must add neither card.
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
    // The first bytes are valid cards, but the size is 50 MiB, so the refusal has to come from the
    // size alone.
    ASSERT_TRUE(huge.resize(50 * 1024 * 1024)); // sparse: refused before it is read
    huge.close();
    r = kalvio({QStringLiteral("--import-vcard"), huge.fileName()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("zu groß"))) << r.err.toStdString();

    // A file that does not exist must give a failing exit and a message naming the file.
    r = kalvio({QStringLiteral("--import-vcard"), root_ + QStringLiteral("/fehlt.vcf")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("fehlt.vcf")));

    const QString out = root_ + QStringLiteral("/export.vcf");
    // Export prints its count. The file must hold FN built as surname, comma, first name, with the
    // comma escaped. It must also hold the folded home number rewritten in international form,
    // with lower-case types.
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
    // Waits up to 20 s for lurvik to listen at the simulated exchange, and prints lurvik's stderr
    // on failure.
    ASSERT_TRUE(desk_.listensAtExchange(20000)) << monitor_.readAllStandardError().constData();
    // Places a call from 0301234567 to MSN 4711 on the simulated exchange.
    r = run(kAppDir + QStringLiteral("/isdnsim"),
            {QStringLiteral("call"), QStringLiteral("0301234567"), QStringLiteral("to"), QStringLiteral("4711")});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    // Polls until lurvik has written its first log record.
    ASSERT_TRUE(waitFor([&] { return !records().isEmpty(); }));
    // The caller 0301234567 matches the stored 030 1234567 and is named as surname, comma, first
    // name.
    EXPECT_EQ(recordCaller(records().first()), QStringLiteral("Müller, Jürgen"));
    // And a mobile number imported with its country code.
    run(kAppDir + QStringLiteral("/isdnsim"),
        {QStringLiteral("call"), QStringLiteral("01717654321"), QStringLiteral("to"), QStringLiteral("4711")});
    // The second call's exit code is not checked. The record count reaching two shows the call
    // arrived. Its caller 01717654321 has to match the card's +49 171 7654321.
    ASSERT_TRUE(waitFor([&] { return records().size() >= 2; }));
    EXPECT_EQ(recordCaller(records().at(1)), QStringLiteral("Bäcker, Anna"));
}

} // namespace
