// What a user waits for when keeping contacts: pressing OK on a contact with
// five numbers (save, read back), and bringing in a phone's whole address
// book of 10,000 contacts from one vCard file.
#include "platform/MessageBox.h"
#include "shared/DatabaseCreation.h"
#include "shared/ContactDatabase.h"
#include "viewer/contacts/ContactEditRules.h"
#include "viewer/contacts/ContactStore.h"
#include "viewer/contacts/PhoneNumberSplit.h"
#include "viewer/contacts/VCardTransfer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>

using namespace viewer;

namespace {

struct BenchDb {
    QTemporaryDir dir{qEnvironmentVariable("BENCH_TMPDIR", QDir::tempPath()) + QStringLiteral("/contacts-XXXXXX")};
    QString path;
    std::unique_ptr<ContactDatabase> dm;
    std::unique_ptr<ContactStore> store;

    explicit BenchDb(bool wal = false)
    {
        path = dir.filePath(QStringLiteral("contact.add"));
        CreateDatabaseFromSql(path, {QStringLiteral(VELMORA_SCHEMA_SQL)}, false);
        if (wal) {
            // The journal mode stays with the file.
            sqlite3 *raw = nullptr;
            sqlite3_open(QFile::encodeName(path).constData(), &raw);
            sqlite3_exec(raw, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
            sqlite3_close(raw);
        }
        dm = std::make_unique<ContactDatabase>(ContactDatabaseRole::Viewer, path);
        dm->openDatabase();
        store = std::make_unique<ContactStore>(&dm->databaseConnection);
        store->setErrorSink([](const QString &t) { throw std::runtime_error(t.toStdString()); });
    }
};

// A phone's export: mixed 3.0 cards with folded lines, a quoted-printable
// Latin-1 name now and then, three numbers in national and international form.
// withNote: each card also carries a folded NOTE (100,000 such cards pass
// the 32 MB a vCard file may have).
QByteArray phoneBook(int contacts, bool withNote = true)
{
    QByteArray out;
    out.reserve(contacts * 330);
    for (int i = 0; i < contacts; ++i) {
        const QByteArray n = QByteArray::number(i);
        out += "BEGIN:VCARD\r\nVERSION:3.0\r\n";
        if (i % 10 == 0)
            out += "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller" + n + ";J=FCrgen;;;\r\n";
        else
            out += "N:Schmidt" + n + ";Anna;;Frau;\r\n";
        out += "FN:Anna Schmidt" + n + "\r\n";
        out += "ORG:Firma " + n + " GmbH\\, Niederlassung S\xC3\xBC""d\r\n";
        out += "ADR;TYPE=WORK:;;Hauptstra\xC3\x9F""e " + n + ";Berlin;;10115;Deutschland\r\n";
        out += "TEL;TYPE=WORK,VOICE:030 " + QByteArray::number(2000000 + i) + "\r\n";
        out += "TEL;TYPE=CELL:+49 171 " + QByteArray::number(3000000 + i) + "\r\n";
        out += "TEL;TYPE=HOME:089 " + QByteArray::number(4000000 + i) + "\r\n";
        out += "CATEGORIES:Gruppe " + QByteArray::number(i % 20) + "\r\n";
        if (withNote)
            out += "NOTE:Eine l\xC3\xA4ngere Notiz, die auf mehrere Zeilen gefaltet ist, weil sie l\xC3\xA4nger als\r\n"
               " f\xC3\xBCnfundsiebzig Zeichen ist.\r\n";
        out += "END:VCARD\r\n";
    }
    return out;
}

// Arg 0: the file as staged today; 1: the same file in WAL mode.
void BM_SaveContactWithFiveNumbers(benchmark::State &state)
{
    BenchDb db(state.range(0) == 1);
    // An address book of some size already.
    const VCardImportResult seeded = ImportVCards(*db.store, phoneBook(2000));
    if (!seeded.ok)
        state.SkipWithError(seeded.error.toUtf8().constData());
    int i = 0;
    for (auto _ : state) {
        EditedContact c;
        c.setVname(QStringLiteral("Jürgen"));
        c.setName(QStringLiteral("Müller %1").arg(i));
        c.setFirma(QStringLiteral("Müller & Söhne"));
        c.setContbez(contactedit::ProposedDisplayName(c.vname(), c.name(), c.firma()));
        c.setStr(QStringLiteral("Hauptstraße 1"));
        c.setOrt(QStringLiteral("Berlin"));
        c.setKatbez(QStringLiteral("Kunden"));
        for (int k = 0; k < 5; ++k)
            c.addKD(contactedit::NumberEntry(QStringLiteral("Nummer %1").arg(k), QStringLiteral("+49"),
                                             QStringLiteral("030"), QString::number(5000000 + i * 5 + k), {}, false));
        if (!db.store->insertConData(&c))
            state.SkipWithError("save failed");
        ++i;
    }
}
BENCHMARK(BM_SaveContactWithFiveNumbers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ImportVCardOf10000Contacts(benchmark::State &state)
{
    const QByteArray file = phoneBook(10000);
    state.counters["file_MB"] = double(file.size()) / (1024 * 1024);
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<BenchDb>();
        state.ResumeTiming();
        const VCardImportResult r = ImportVCards(*db->store, file);
        if (!r.ok || r.added != 10000)
            state.SkipWithError(r.error.toUtf8().constData());
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportVCardOf10000Contacts)->Unit(benchmark::kMillisecond)->Iterations(2);

// A large address book: read and converted before the write lock, then written.
void BM_ImportVCardOf100000Contacts(benchmark::State &state)
{
    const QByteArray file = phoneBook(100000, false);
    state.counters["file_MB"] = double(file.size()) / (1024 * 1024);
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<BenchDb>();
        state.ResumeTiming();
        const VCardImportResult r = ImportVCards(*db->store, file);
        if (!r.ok || r.added != 100000) {
            state.SkipWithError(r.error.toUtf8().constData());
            break;
        }
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportVCardOf100000Contacts)->Unit(benchmark::kMillisecond)->Iterations(1);

// One TEL value of 10 MB (and one of 30,000 digits): passed over, not parsed.
void BM_OverlongTel(benchmark::State &state)
{
    const QByteArray file = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lang;Lea;;;\r\nTEL:" + QByteArray(state.range(0), '7') +
                            "\r\nEND:VCARD\r\n";
    for (auto _ : state) {
        const PreparedVCards prepared = PrepareVCards(file);
        if (prepared.notes.size() != 1)
            state.SkipWithError("the overlong number was not passed over");
    }
}
BENCHMARK(BM_OverlongTel)->Arg(30000)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

// The part of an import spent on reading the file.
void BM_ParseVCardOf10000Contacts(benchmark::State &state)
{
    const QByteArray file = phoneBook(10000);
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseVCards(file));
}
BENCHMARK(BM_ParseVCardOf10000Contacts)->Unit(benchmark::kMillisecond);

// The part of an import spent on splitting numbers.
void BM_SplitPhone(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(SplitPhone(QStringLiteral("+49 171 %1").arg(3000000 + (i++ % 1000))));
}
BENCHMARK(BM_SplitPhone)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
