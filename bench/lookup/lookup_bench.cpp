// The monitor looks every incoming caller up while the phone rings: the
// lookup must stay fast and barely grow with the size of the address book.
// Databases of N contacts with three numbers each are made once per size.
#include "platform/MessageBox.h"
#include "shared/ContactNumbers.h"
#include "shared/DatabaseCreation.h"
#include "shared/ContactDatabase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <map>
#include <memory>
#include <random>
#include <stdexcept>

namespace {

// Owns one benchmark database. The temporary folder, and with it the file, is deleted together
// with the struct. hitKeys holds number forms that were actually stored, for the hit runs.
struct BenchDb {
    QTemporaryDir dir{qEnvironmentVariable("BENCH_TMPDIR", QDir::tempPath()) + QStringLiteral("/lookup-XXXXXX")};
    QString path;
    std::vector<QString> hitKeys;
};

// SQLITE_OK, SQLITE_DONE and SQLITE_ROW count as success. Any other code throws with the
// connection's last error message.
void check(int rc, sqlite3 *db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

void bindText(sqlite3_stmt *s, int i, const QString &v)
{
    const QByteArray u = v.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because u is destroyed when this function
    // returns.
    sqlite3_bind_text(s, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
}

// Creates the schema, then writes each contact as one contact row, one addr row and three com
// rows. The fixed seed 4711 gives the same numbers on every run.
std::unique_ptr<BenchDb> makeDb(int contacts)
{
    auto b = std::make_unique<BenchDb>();
    b->path = b->dir.filePath(QStringLiteral("contact.add"));
    CreateDatabaseFromSql(b->path, {QStringLiteral(VELMORA_SCHEMA_SQL)}, false);

    sqlite3 *db = nullptr;
    check(sqlite3_open_v2(QFile::encodeName(b->path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    // All inserts run inside one transaction. Without it, each insert would commit on its own.
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt *contact = nullptr, *addr = nullptr, *com = nullptr;
    // No collated column is written, so the plain connection needs no "DE".
    check(sqlite3_prepare_v2(db, "INSERT INTO contact (id, vname, name, contbez, kat) VALUES (?1, ?2, ?3, ?4, 0)",
                             -1, &contact, nullptr), db);
    check(sqlite3_prepare_v2(db, "INSERT INTO addr (cid, plz) VALUES (?1, ?2)", -1, &addr, nullptr), db);
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO com (cid, lc, vorw, number, numberof, vorwnumber, lcvorwnumber, autoreject)"
                             " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                             -1, &com, nullptr), db);
    std::mt19937 rng(4711);
    // Area codes become "0" followed by 20 to 9999, for example "020" or "09999". Subscriber
    // numbers run from 100000 to 99999999. pick chooses one of the three stored forms.
    std::uniform_int_distribution<int> area(20, 9999), subscriber(100000, 99999999), pick(0, 2);
    for (int id = 1; id <= contacts; ++id) {
        sqlite3_bind_int(contact, 1, id);
        bindText(contact, 2, QStringLiteral("Vorname%1").arg(id));
        bindText(contact, 3, QStringLiteral("Name%1").arg(id));
        bindText(contact, 4, QStringLiteral("Name%1, Vorname%1").arg(id));
        check(sqlite3_step(contact), db);
        sqlite3_reset(contact);
        sqlite3_bind_int(addr, 1, id);
        bindText(addr, 2, QString::number(10000 + id % 90000));
        check(sqlite3_step(addr), db);
        sqlite3_reset(addr);
        for (int n = 0; n < 3; ++n) {
            // Only the first of a contact's three numbers gets the country code "+49".
            const QString lc = n == 0 ? QStringLiteral("+49") : QString();
            const QString vorw = QLatin1Char('0') + QString::number(area(rng));
            const QString number = QString::number(subscriber(rng));
            const StoredNumberForms f = storedNumberFormsOf(lc, vorw, number);
            sqlite3_bind_int(com, 1, id);
            bindText(com, 2, lc);
            bindText(com, 3, vorw);
            bindText(com, 4, number);
            bindText(com, 5, f.numberof);
            bindText(com, 6, f.vorwnumber);
            bindText(com, 7, f.lcvorwnumber);
            // Every 50th contact has all three numbers flagged for auto-reject.
            sqlite3_bind_int(com, 8, id % 50 == 0);
            check(sqlite3_step(com), db);
            sqlite3_reset(com);
            // The sampling step is contacts / 1365, with a minimum of 1. With 1000 contacts the
            // step is 1, giving 3000 keys. With 100000 the step is 73, so 1369 ids × 3 would give
            // 4107 keys, and the cap stops at 4096.
            if (b->hitKeys.size() < 4096 && id % std::max(1, contacts / 1365) == 0) {
                const QString forms[] = {f.numberof, f.vorwnumber, f.lcvorwnumber};
                b->hitKeys.push_back(forms[pick(rng)]);
            }
        }
    }
    sqlite3_finalize(contact);
    sqlite3_finalize(addr);
    sqlite3_finalize(com);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
    return b;
}

// Databases are cached by contact count for the whole process. The hit and miss runs of one size
// therefore share a single build, and the files stay until the program exits.
BenchDb &database(int contacts)
{
    static std::map<int, std::unique_ptr<BenchDb>> cache;
    auto &slot = cache[contacts];
    if (!slot)
        slot = makeDb(contacts);
    return *slot;
}

void BM_LookupCaller(benchmark::State &state)
{
    BenchDb &db = database(int(state.range(0)));
    const bool hit = state.range(1) != 0;
    platform::RecordingMessages quiet;
    ContactDatabase dm(ContactDatabaseRole::Monitor, db.path);
    if (!dm.openDatabase()) {
        state.SkipWithError("database did not open");
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        // Hit runs cycle through the sampled keys. Miss runs use "1" followed by a counter, so the
        // first key is "10", then "11", and so on.
        const QString key = hit ? db.hitKeys[i++ % db.hitKeys.size()] : QStringLiteral("1") + QString::number(i++);
        CallerMatch r = dm.lookupCaller(key);
        benchmark::DoNotOptimize(r);
        // A hit run aborts if a sampled stored number comes back with an empty label.
        if (hit && r.label.isEmpty()) {
            state.SkipWithError("a stored number was not found");
            return;
        }
    }
    state.counters["contacts"] = double(state.range(0));
}

} // namespace

// Four runs: two address-book sizes, each with stored and with made-up numbers.
BENCHMARK(BM_LookupCaller)
    ->ArgNames({"contacts", "hit"})
    ->Args({1000, 1})
    ->Args({100000, 1})
    ->Args({1000, 0})
    ->Args({100000, 0})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
