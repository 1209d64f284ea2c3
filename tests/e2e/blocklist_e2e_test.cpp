// Block lists with the real programs: kalvio imports and exports them from
// the command line, the running lurvik takes the new rules at once and
// rejects or silences callers over the simulated exchange.
#include "common/ScratchDesk.h"
#include "common/TempFiles.h"
#include "common/WaitFor.h"
#include "shared/CallLog.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

namespace {

using testcommon::waitFor;

// Folder of the programs under test; kalvio, lurvik and libcapisim.so are all taken from it.
const QString kAppDir = QStringLiteral(VELMORA_APP_DIR);

// Result of one kalvio run. exitCode stays -1 when the program did not finish within the wait or
// did not exit normally, so a test expecting 0, 1 or 2 fails in either case.
struct ProcessRun {
    int exitCode = -1;
    QString out, err;
};

// Each test gets a fresh scratch desk with contacts, settings, one MSN 4711 and a registry naming
// the simulated CAPI library; only tests that call startMonitor run lurvik.
class BlockListE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desk_.isValid());
        desk_.useRuntimeHere();
        // An empty text means the contacts were added; otherwise the text is the reason, shown
        // with the failed assertion.
        const QString error = desk_.addE2eContacts();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_TRUE(desk_.writeSettings());
        ASSERT_TRUE(desk_.writeMsns({{"4711", "B\xFCro"}}));
        ASSERT_TRUE(desk_.writeHive(kAppDir + QStringLiteral("/libcapisim.so")));
    }

    // Runs kalvio to the end, up to 60 s, and reads both outputs only after it has exited.
    ProcessRun kalvio(const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment e = desk_.environment();
        e.remove(QStringLiteral("QT_QPA_PLATFORM")); // no display of any kind
        p.setProcessEnvironment(e);
        p.start(kAppDir + QStringLiteral("/kalvio"), args);
        ProcessRun r;
        if (!p.waitForFinished(60000))
            return r;
        // A crash is reported as -1, like a timeout, so a killed process's code is never taken for
        // kalvio's answer.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // Writes into the desk's root and returns the full path for kalvio's command line. writeAll
    // asserts inside its own function, so a failed write ends only that helper; the path is
    // returned regardless.
    QString writeFile(const QString &name, const QByteArray &data)
    {
        const QString path = desk_.root + QLatin1Char('/') + name;
        testcommon::writeAll(path, data);
        return path;
    }

    // Starts lurvik with the desk's environment plus VELMORA_LURVIK_TIMING, then waits up to 20 s
    // for the desk to report it listening at the exchange, showing lurvik's error output if not.
    void startMonitor()
    {
        QProcessEnvironment e = desk_.environment();
        e.insert(QStringLiteral("VELMORA_LURVIK_TIMING"), QStringLiteral("1"));
        monitor_.setProcessEnvironment(e);
        monitor_.start(kAppDir + QStringLiteral("/lurvik"), {});
        ASSERT_TRUE(monitor_.waitForStarted(5000));
        ASSERT_TRUE(desk_.listensAtExchange(20000)) << monitor_.errorOutput().toStdString();
    }

    // The simulator's reply is split on spaces and its third word taken as the call id, e.g. "OK
    // call 7" gives 7. Fewer than three words give -1; a non-numeric third word gives 0.
    int call(const QString &from)
    {
        int rc = 0;
        const QString out = desk_.sim({QStringLiteral("call"), from, QStringLiteral("to"), QStringLiteral("4711")}, &rc);
        EXPECT_EQ(rc, 0) << out.toStdString();
        const QStringList w = out.split(QLatin1Char(' '));
        return w.size() > 2 ? w[2].toInt() : -1;
    }

    QString state(int id) { return desk_.sim({QStringLiteral("state"), QString::number(id)}); }

    // Waits until the log holds more than i records, then decodes record i. On timeout the failure
    // is recorded and a default record returned, so the following checks fail instead of indexing
    // past the end.
    CallLogRecord record(int i)
    {
        EXPECT_TRUE(waitFor([&] { return desk_.records().size() > i; })) << monitor_.errorOutput().toStdString();
        const auto all = desk_.records();
        return all.size() > i ? CallLogRecord::decode(all[i].constData()) : CallLogRecord();
    }

    // Counts over lurvik's whole error output so far, so a caller takes a count before and
    // compares after.
    int alertsShown() { return int(monitor_.errorOutput().count(QStringLiteral("lurvik: alert shown"))); }

    testcommon::ScratchDesk desk_;
    testcommon::TestProcess monitor_;
};

} // namespace

TEST_F(BlockListE2E, ImportedRulesActInTheRunningMonitor)
{
    startMonitor();
    // Waiting for the empty rule set first means the later "block rules read: 4" can only come
    // from a reread prompted by the import.
    ASSERT_TRUE(waitFor([&] { return monitor_.errorOutput().contains(QStringLiteral("block rules read: 0")); }))
        << monitor_.errorOutput().toStdString();

    const QString list = writeFile(QStringLiteral("liste.txt"), "# von den Nachbarn\n"
                                                               "0900*;Werbung\n"
                                                               "030*;Berlin\n"
                                                               "0137*;Gewinnspiel;still\n"
                                                               "\n"
                                                               "unterdr\xC3\xBC" "ckt;Anonym;still\n"
                                                               "09x0*;kaputt\n");
    ProcessRun r = kalvio({QStringLiteral("--import-blocklist"), list});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("4 hinzugefügt, 0 aktualisiert, 1 abgelehnt\n"));
    EXPECT_TRUE(r.err.contains(QStringLiteral("Zeile 7: "))) << r.err.toStdString();
    // The import told the running monitor.
    ASSERT_TRUE(waitFor([&] { return monitor_.errorOutput().contains(QStringLiteral("block rules read: 4")); }))
        << monitor_.errorOutput().toStdString();

    // A premium-rate caller: taken and cleared as a marked number, logged with the label.
    const int premium = call(QStringLiteral("09005551234"));
    // The premium caller is both taken ("answer accept") and ended, and is logged under the rule's
    // label.
    ASSERT_TRUE(waitFor([&] { return state(premium).contains(QStringLiteral("state ended")); }))
        << state(premium).toStdString();
    EXPECT_TRUE(state(premium).contains(QStringLiteral("answer accept")));
    CallLogRecord item = record(0);
    EXPECT_EQ(item.CallerName, QStringLiteral("Werbung"));
    EXPECT_EQ(item.Caller, QStringLiteral("09005551234"));
    EXPECT_EQ(item.Status, QStringLiteral("Abgelehnt (a)"));

    // A contact in a blocked range rings as ever.
    const int friendCall = call(QStringLiteral("0301234567"));
    // 0301234567 falls within 030* but is a contact: it is logged with the contact's name and
    // keeps ringing, so a contact wins over a block rule.
    item = record(1);
    EXPECT_EQ(item.Caller, QStringLiteral("Müller, Jürgen"));
    EXPECT_EQ(item.Status, QStringLiteral("Anruf"));
    EXPECT_TRUE(state(friendCall).contains(QStringLiteral("state alerting")));

    // Silent rules: logged, no alert window, the call left ringing.
    const int alerts = alertsShown();
    const int quiet = call(QStringLiteral("01371234"));
    item = record(2);
    EXPECT_EQ(item.CallerName, QStringLiteral("Gewinnspiel"));
    EXPECT_EQ(item.Status, QStringLiteral("Anruf"));
    // "-" is a withheld caller here; the record shows the withheld text and the label of the
    // withheld rule.
    const int withheld = call(QStringLiteral("-"));
    item = record(3);
    EXPECT_EQ(item.CallerName, QStringLiteral("Anonym"));
    EXPECT_EQ(item.Caller, QStringLiteral("Nummer unterdrückt"));
    // A later ordinary call shows its alert, so the silent ones had their chance.
    call(QStringLiteral("0401234567"));
    record(4);
    ASSERT_TRUE(waitFor([&] { return alertsShown() > alerts; }));
    // Exactly one new alert, the ordinary call's; the two silent calls added none, yet both still
    // ring.
    EXPECT_EQ(alertsShown(), alerts + 1);
    EXPECT_TRUE(state(quiet).contains(QStringLiteral("state alerting")));
    EXPECT_TRUE(state(withheld).contains(QStringLiteral("state alerting")));

    // The same list in another form updates, never doubles.
    r = kalvio({QStringLiteral("--import-blocklist"), writeFile(QStringLiteral("zwei.txt"), "+49 900*;Premium\n")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("0 hinzugefügt, 1 aktualisiert, 0 abgelehnt\n"));

    const QString out = desk_.root + QStringLiteral("/export.txt");
    r = kalvio({QStringLiteral("--export-blocklist"), out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Still four rules after the update, so nothing was doubled.
    EXPECT_EQ(r.out, QStringLiteral("4\n"));
    QFile exported(out);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(exported.readAll());
    // The leading newline makes the rule start a line, so a longer pattern ending in the same text
    // cannot match.
    EXPECT_TRUE(text.contains(QStringLiteral("\n0900*;Premium\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nunterdrückt;Anonym;still\n"))) << text.toStdString();
}

// Bad input exits 1 and imports nothing; a missing argument exits 2; exporting into a missing
// folder exits 1; exporting an empty list succeeds with a count of 0.
TEST_F(BlockListE2E, BrokenListsAndCommandLinesImportNothing)
{
    // 2048 bytes of a fixed non-text pattern, with no line structure.
    QByteArray binary(2048, '\0');
    for (qsizetype i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 7919) % 251);
    // The second case is a single rule whose label bytes are not valid UTF-8; one bad line rejects
    // the whole file.
    for (const QByteArray &bad : {binary, QByteArray("0900*;Gr\xFC\xDF" "e\n")}) {
        // Both rounds use the same name; writeAll truncates, so the second file holds none of the
        // first.
        const ProcessRun r = kalvio({QStringLiteral("--import-blocklist"), writeFile(QStringLiteral("kaputt.txt"), bad)});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.contains(QStringLiteral("kaputt.txt"))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("Es wurde nichts importiert."))) << r.err.toStdString();
    }
    ProcessRun r = kalvio({QStringLiteral("--import-blocklist"), desk_.root + QStringLiteral("/fehlt.txt")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("fehlt.txt")));
    r = kalvio({QStringLiteral("--import-blocklist")});
    EXPECT_EQ(r.exitCode, 2);
    r = kalvio({QStringLiteral("--export-blocklist"), desk_.root + QStringLiteral("/kein/ordner/liste.txt")});
    EXPECT_EQ(r.exitCode, 1);
    // No rules were imported in this test, so the export writes an empty list and reports 0.
    r = kalvio({QStringLiteral("--export-blocklist"), desk_.root + QStringLiteral("/leer.txt")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("0\n"));
}
