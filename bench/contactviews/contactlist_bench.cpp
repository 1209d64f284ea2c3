// The contact list must open, filter and group an address book of 100,000
// contacts without the user waiting: open below 300 ms, a letter filter
// below 100 ms, grouping by town below 500 ms. Prints the median of runs.
#include "platform/MessageBox.h"
#include "shared/DatabaseCreation.h"
#include "shared/ContactDatabase.h"
#include "viewer/contacts/ContactCardView.h"
#include "viewer/contacts/ContactListView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <stdexcept>
#include <time.h>

namespace {

// SQLITE_DONE and SQLITE_ROW count as success next to SQLITE_OK because sqlite3_step returns them.
// Any other code throws with the connection's message, and nothing in main catches it.
void check(int rc, sqlite3 *db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

void bindText(sqlite3_stmt *s, int i, const QString &v)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because u is a local that is
    // freed when the function returns.
    const QByteArray u = v.toUtf8();
    sqlite3_bind_text(s, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
}

// Fills a fresh database: 12 categories, then contacts, each with one addr row. The fixed seed
// 4711 gives the same 100,000 contacts on every run.
void makeDb(const QString &path, int contacts)
{
    CreateDatabaseFromSql(path, {QStringLiteral(VELMORA_SCHEMA_SQL)}, false);
    sqlite3 *db = nullptr;
    check(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    // All inserts share one transaction; without BEGIN/COMMIT each insert would commit on its own.
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    for (int k = 1; k <= 12; ++k) {
        const QByteArray sql = QStringLiteral("INSERT INTO kat (id, katbez) VALUES (%1, 'Kategorie %1')").arg(k).toUtf8();
        check(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), db);
    }
    sqlite3_stmt *contact = nullptr, *addr = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO contact (id, anrede, vname, name, firma, contbez, kat)"
                             " VALUES (?1, 'Herr', ?2, ?3, ?4, ?5, ?6)",
                             -1, &contact, nullptr), db);
    check(sqlite3_prepare_v2(db, "INSERT INTO addr (cid, str, plz, ort) VALUES (?1, ?2, ?3, ?4)", -1, &addr, nullptr),
          db);
    const QStringList first = {"Anna", "Bernd", "Clara", "Dieter", "Emil", "Frieda", "Günter", "Hanna", "Ilse",
                               "Jörg", "Karl", "Lena", "Max", "Nina", "Otto", "Paula", "Rita", "Stefan", "Tina",
                               "Uwe", "Vera", "Walter", "Xaver", "Yvonne", "Zoe", "Ärne", "Ömer", "Ülla"};
    const QStringList syllables = {"Mül", "ler", "Schm", "idt", "Wag", "ner", "Beck", "er", "Hof", "mann", "Öz",
                                   "Über", "Äb", "ßen", "Kra", "use", "Lan", "ge", "Zim", "mer", "Fi", "scher"};
    std::mt19937 rng(4711);
    // kat draws 0..12, but only ids 1..12 are inserted, so some contacts point to a category with
    // no row. town gives up to 2,500 towns to group by.
    std::uniform_int_distribution<int> syl(0, int(syllables.size()) - 1), fn(0, int(first.size()) - 1),
        town(1, 2500), kat(0, 12), house(1, 200);
    for (int id = 1; id <= contacts; ++id) {
        // A surname is three syllables with the last two lowercased; for example "Mül", "ler",
        // "mann" gives "Müllermann". Some names start with Ä, Ö or Ü, and some contain ß.
        const QString name = syllables[syl(rng)] + syllables[syl(rng)].toLower() + syllables[syl(rng)].toLower();
        const QString vname = first[fn(rng)];
        const int t = town(rng);
        sqlite3_bind_int(contact, 1, id);
        bindText(contact, 2, vname);
        bindText(contact, 3, name);
        // Only every fifth id gets a company, cycling through 977 names.
        bindText(contact, 4, id % 5 == 0 ? QStringLiteral("Firma %1").arg(id % 977) : QString());
        bindText(contact, 5, name + QStringLiteral(", ") + vname);
        sqlite3_bind_int(contact, 6, kat(rng));
        check(sqlite3_step(contact), db);
        // The statement is reset after each step so it can run again; the next loop overwrites
        // every binding.
        sqlite3_reset(contact);
        sqlite3_bind_int(addr, 1, id);
        bindText(addr, 2, QStringLiteral("Hauptstraße %1").arg(house(rng)));
        // The postcode is 10000 + t·31, padded to five digits: t = 1 gives 10031 and t = 2500
        // gives 87500.
        bindText(addr, 3, QStringLiteral("%1").arg(10000 + t * 31, 5, 10, QLatin1Char('0')));
        bindText(addr, 4, QStringLiteral("Stadt %1").arg(t));
        check(sqlite3_step(addr), db);
        sqlite3_reset(addr);
    }
    sqlite3_finalize(contact);
    sqlite3_finalize(addr);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

struct Figure {
    double wall = 0; // ms, what the user waits on this (shared) machine
    double cpu = 0;  // ms of this thread's processor time: the figure without other load
};

// CLOCK_THREAD_CPUTIME_ID counts only this thread's processor time, so waiting and other processes
// are left out of the figure.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// prepare runs before each timing starts and is not measured. wall and cpu are sorted separately,
// so with 5 runs each figure is the value at index 2, and the two medians may come from different
// runs.
Figure median(const std::function<void()> &prepare, const std::function<void()> &work, int runs = 5)
{
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        prepare();
        QElapsedTimer t;
        const double c0 = threadCpuMs();
        t.start();
        work();
        wall.push_back(double(t.nsecsElapsed()) / 1e6);
        cpu.push_back(threadCpuMs() - c0);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

void print(const char *what, const Figure &f, const char *goal, const QString &extra)
{
    std::printf("  %-26s %8.1f %8.1f  %-7s %s\n", what, f.wall, f.cpu, goal, qPrintable(extra));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Messages raised during the runs are collected here and printed at the end instead of being
    // shown.
    platform::RecordingMessages quiet;
    const int contacts = 100000;
    QTemporaryDir dir(qEnvironmentVariable("BENCH_TMPDIR", QDir::tempPath()) + QStringLiteral("/contacts-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("contact.add"));
    makeDb(path, contacts);
    ContactDatabase dm(ContactDatabaseRole::Viewer, path);
    dm.openDatabase();

    viewer::ContactListView list(&dm.databaseConnection, nullptr);
    // The list is shown and pending events are handled before any timing, so the first show is not
    // counted in the open figure.
    list.resize(760, 540);
    list.show();
    QApplication::processEvents();

    std::printf("contact list, %d contacts; median of 5 runs in ms: wall, thread CPU, goal\n", contacts);
    const Figure open = median([] {}, [&] { list.dbConnect(QString()); });
    print("open (DBConnect)", open, "< 300", QStringLiteral("rows %1").arg(list.model->rowCount()));
    // Each run first resets to letter index 0, so filtering to index 13 (M) always starts from the
    // same state. The S run below uses index 19 in the same way.
    const Figure letter = median([&] { list.onLetterClicked(0); }, [&] { list.onLetterClicked(13); });
    print("letter filter M", letter, "< 100", QStringLiteral("rows %1").arg(list.model->rowCount()));
    const Figure letterS = median([&] { list.onLetterClicked(0); }, [&] { list.onLetterClicked(19); });
    print("letter filter S (with ß)", letterS, "< 100", QStringLiteral("rows %1").arg(list.model->rowCount()));
    // Grouping is removed before each run, so every run groups by town from an ungrouped list.
    const Figure group = median([&] { list.noGroup(); }, [&] { list.toGroup(QStringLiteral("ort"), false); });
    print("group by town (ToGroup)", group, "< 500", QStringLiteral("group rows %1").arg(list.model->rowCount()));
    // This refresh runs on the list as the last grouping run left it, that is, still grouped by
    // town.
    const Figure refresh = median([] {}, [&] { list.gridRefresh(1, 4711); });
    print("refresh grouped, mode 1", refresh, "", QString());
    // Grouping is removed again before the card view opens on the same connection.
    list.noGroup();

    viewer::ContactCardView cards(&dm.databaseConnection, nullptr);
    cards.resize(800, 540);
    cards.show();
    QApplication::processEvents();
    std::printf("address cards\n");
    const Figure cardsOpen = median([] {}, [&] { cards.dbConnect(); });
    print("open (DBConnect)", cardsOpen, "", QStringLiteral("cards %1").arg(cards.model->recordCount()));
    // The message texts are printed only if something was recorded during the runs.
    if (!quiet.records().empty())
        std::printf("messages: %s\n", qPrintable(quiet.texts().join(QStringLiteral(" | "))));
    return 0;
}
