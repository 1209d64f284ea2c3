// Figures for the contact preview's last calls over ten years of logs
// (3,650 day files of 100 calls): building the callers' index (no cache file,
// then from its file), one lookup with the index built, for a frequent
// caller, a caller of ten years ago and a contact that never called, and the
// lookup after a check of the folder for new or changed files (the preview
// checks after the monitor's news and once a minute). The walk over every
// file is given for comparison. Then the same with a day of a million
// different callers, which the index searches in its file.
//   contactcalls_bench
#include "TenYearsOfLogs.h"
#include "viewer/contacts/ContactCallIndex.h"
#include "viewer/contacts/ContactDataHtml.h"
#include "viewer/contacts/ContactEditRules.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

using namespace viewer;

namespace {

EditedContact contactWith(const QString &number)
{
    EditedContact c;
    c.setContbez(QStringLiteral("Kontakt ") + number);
    c.addKD(contactedit::NumberEntry(QStringLiteral("Büro"), {}, {}, number, {}, false));
    return c;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(qEnvironmentVariable("BENCH_TMPDIR", QDir::tempPath()) + QStringLiteral("/contactcalls-XXXXXX"));
    const QString logs = dir.filePath(QStringLiteral("logs"));
    QDir().mkpath(logs);
    const QDate last = QDate::currentDate().addDays(-1);
    bench::writeLogs(logs, last);
    // A caller of ten years ago, once.
    {
        QFile f(LogFileNameOfDay(logs, platform::DateToDays(last.addDays(-(bench::kDays - 1)))));
        CallLogRecord item;
        item.Service = 1;
        item.Caller = QStringLiteral("0409998877");
        item.Status = QStringLiteral("Angenommen");
        item.CallTime = platform::DateToDays(last.addDays(-(bench::kDays - 1))) + 0.5;
        char record[CallLogRecord::kSize];
        item.encode(record);
        if (!f.open(QIODevice::Append) || f.write(record, sizeof record) != sizeof record)
            return 1;
        f.close();
        f.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime);
    }
    std::printf("%d day files x %d calls\n", bench::kDays, bench::kCallsPerDay);

    const QString cacheFile = dir.filePath(QStringLiteral("statistics.cache"));
    ContactCallIndex index(cacheFile);
    std::printf("index built, no cache file:        %8.1f ms\n", bench::bestOf(1, [&] { index.update(logs); }));
    std::printf("index built from its cache file:   %8.1f ms\n", bench::bestOf(3, [&] {
                    ContactCallIndex fresh(cacheFile);
                    fresh.update(logs);
                }));
    const struct {
        const char *what;
        EditedContact contact;
    } cases[] = {{"frequent caller", contactWith(QStringLiteral("03010042"))},
                 {"one call ten years ago", contactWith(QStringLiteral("0409998877"))},
                 {"never called", contactWith(QStringLiteral("0891234567"))}};
    for (const auto &c : cases) {
        size_t found = 0;
        const double lookup = bench::bestOf(5, [&] { found = index.lastCallsOf(c.contact, kCardCalls).size(); });
        const double checked = bench::bestOf(5, [&] {
            index.update(logs);
            index.lastCallsOf(c.contact, kCardCalls);
        });
        std::printf("lookup, %-24s %8.1f ms (%zu calls; %.1f ms with the folder check)\n", c.what, lookup, found,
                    checked);
    }
    std::printf("walk over every file, never called: %7.1f ms\n",
                bench::bestOf(1, [&] { LastCallsOf(cases[2].contact, logs, kCardCalls); }));

    // A day of more different callers than a day summary keeps apart (a
    // flood): its file is searched for every contact it may hold.
    {
        constexpr int kFloodCalls = 1'000'000;
        const QDate flood = last.addDays(-100);
        QFile f(LogFileNameOfDay(logs, platform::DateToDays(flood)));
        QByteArray data(qsizetype(kFloodCalls) * CallLogRecord::kSize, '\0');
        for (int i = 0; i < kFloodCalls; ++i) {
            CallLogRecord item;
            item.Service = 1;
            item.Caller = QStringLiteral("0302%1").arg(i, 7, 10, QLatin1Char('0'));
            item.Status = QStringLiteral("Angenommen");
            item.CallTime = platform::DateToDays(flood) + double(i % 86400) / 86400;
            item.encode(data.data() + qsizetype(i) * CallLogRecord::kSize);
        }
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()
            || !f.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime))
            return 1;
        f.close();
        std::printf("with a day of %d different callers:\n", kFloodCalls);
        std::printf("  index updated for that day:        %8.1f ms\n", bench::bestOf(1, [&] { index.update(logs); }));
        for (const auto &c : cases) {
            size_t found = 0;
            const double lookup = bench::bestOf(3, [&] { found = index.lastCallsOf(c.contact, kCardCalls).size(); });
            std::printf("  lookup, %-24s %8.1f ms (%zu calls)\n", c.what, lookup, found);
        }
    }
    return 0;
}
