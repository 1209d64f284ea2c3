// Figures of the contact store on a PostgreSQL server on the same machine:
// - the monitor's lookup with 100,000 contacts (three numbers each);
// - what a ringing call waits when the server was stopped, and when it
//   accepts the connection but never answers (a hung server or network).
// Prints milliseconds; exits 1 when no server can be started.
#include "common/ScratchPostgres.h"
#include "platform/MessageBox.h"
#include "shared/ContactDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const int kContacts = 100000;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

// A port that takes connections and never says a word.
int silentListener(int *fd)
{
    *fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(*fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(*fd, 16) != 0
        || ::getsockname(*fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

// One ringing call's lookup, timed.
double timedLookup(ContactDatabase &dm, const QString &key, QString *label)
{
    QElapsedTimer t;
    t.start();
    const CallerMatch r = dm.lookupCaller(key);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (label)
        *label = r.label;
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    platform::RecordingMessages quiet;
    ScratchPostgres *server = ScratchPostgres::shared();
    if (!server) {
        std::fprintf(stderr, "serverstore_bench: %s\n", qPrintable(ScratchPostgres::reason()));
        return 1;
    }
    const QString uri = server->newDatabase();
    const QString database = uri.section(QLatin1Char('/'), -1);
    const bool filled =
        server->psql(database, QString::fromUtf8(R"(
\i )" VELMORA_SCHEMA_SQL R"(
INSERT INTO contact (id, vname, name, contbez, kat)
  SELECT g, 'Vorname' || g, 'Name' || g, 'Name' || g || ', Vorname' || g, 0 FROM generate_series(1, %1) g;
INSERT INTO addr (cid, plz) SELECT g, (10000 + g % 90000)::text FROM generate_series(1, %1) g;
INSERT INTO com (cid, lc, vorw, number, numberof, vorwnumber, lcvorwnumber, autoreject)
  SELECT g, '+49', '030', n::text, n::text, '30' || n, '49030' || n, false
  FROM (SELECT g, 1000000 + g * 3 + k AS n FROM generate_series(1, %1) g, generate_series(0, 2) k) s;
ANALYZE;
)").arg(kContacts));
    if (!filled) {
        std::fprintf(stderr, "serverstore_bench: the contacts could not be written\n");
        return 1;
    }

    ContactDatabase dm(ContactDatabaseRole::Monitor, uri);
    if (!dm.openDatabase())
        return 1;
    std::mt19937 rng(4711);
    std::uniform_int_distribution<int> pick(1, kContacts * 3);
    QString label;
    for (int i = 0; i < 200; ++i) // warm: plan and pages
        timedLookup(dm, QStringLiteral("30%1").arg(1000003 + pick(rng)), nullptr);
    std::vector<double> hits, misses;
    int named = 0;
    for (int i = 0; i < 2000; ++i) {
        const int n = 1000003 + pick(rng);
        const QString key = i % 3 == 0 ? QString::number(n) : i % 3 == 1 ? QStringLiteral("30%1").arg(n)
                                                                          : QStringLiteral("49030%1").arg(n);
        hits.push_back(timedLookup(dm, key, &label));
        named += !label.isEmpty();
        misses.push_back(timedLookup(dm, QStringLiteral("99%1").arg(n), nullptr));
    }
    std::printf("PostgreSQL on this machine, %d contacts, %d numbers\n", kContacts, kContacts * 3);
    std::printf("  lookup, number found:     median %.3f ms, 95%% %.3f ms (%d of %zu named)\n", median(hits),
                percentile(hits, 0.95), named, hits.size());
    std::printf("  lookup, number not found: median %.3f ms, 95%% %.3f ms\n", median(misses), percentile(misses, 0.95));

    // The server stopped while the monitor runs: the next call, and the one after.
    server->stop();
    const double stopped1 = timedLookup(dm, QStringLiteral("301000004"), &label);
    const double stopped2 = timedLookup(dm, QStringLiteral("301000004"), nullptr);
    std::printf("  server stopped: the call waits %.1f ms, the next %.1f ms (label \"%s\": logged by number)\n",
                stopped1, stopped2, qPrintable(label));
    server->start();
    const double back = timedLookup(dm, QStringLiteral("301000004"), &label);
    std::printf("  server started again: the next call waits %.1f ms and is named \"%s\"\n", back, qPrintable(label));

    // A server that takes the connection and never answers.
    int fd = -1;
    const int port = silentListener(&fd);
    ContactDatabase hung(ContactDatabaseRole::Monitor, QStringLiteral("postgresql://velmora@127.0.0.1:%1/contacts").arg(port));
    hung.openDatabase(); // its start-up message is expected
    std::vector<double> waits;
    for (int i = 0; i < 3; ++i)
        waits.push_back(timedLookup(hung, QStringLiteral("301000004"), nullptr));
    std::printf("  server silent: each call waits at most %.1f ms (limit %d ms)\n",
                *std::max_element(waits.begin(), waits.end()), ContactDatabase::kServerLookupWaitMs);
    ::close(fd);
    return 0;
}
