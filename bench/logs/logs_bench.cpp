// Figures for the call-log files on local disk: the monitor's append and
// status rewrite per call, and the viewer's read of a busy day's file.
#include "shared/Settings.h"
#include "shared/CallLog.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace {

// Builds the template for QTemporaryDir, which replaces the trailing XXXXXX with unique
// characters. BENCH_TMPDIR picks the parent folder, and /tmp is used when it is unset or empty;
// for example, BENCH_TMPDIR=/mnt/ssd gives "/mnt/ssd/logs-XXXXXX".
QString scratchTemplate()
{
    const QByteArray base = qgetenv("BENCH_TMPDIR");
    return (base.isEmpty() ? QStringLiteral("/tmp") : QString::fromLocal8Bit(base)) + QStringLiteral("/logs-XXXXXX");
}

// One record reused by both benchmarks. The caller and MSN name contain non-ASCII letters, so
// encoding goes through more than plain ASCII.
CallLogRecord sampleItem()
{
    CallLogRecord item;
    item.Service = 10;
    item.Caller = QStringLiteral("Müller, Hans");
    item.CalledNumber = QStringLiteral("0301234567");
    item.MsnName = QStringLiteral("Büro");
    item.Status = QStringLiteral("Anruf");
    item.CallTime = platform::NowDays();
    return item;
}

// Each iteration writes into the same temporary log folder. It appends the record, then rewrites
// its status at the position that AddItemToLog reported, so the figure covers both steps of one
// call.
void BM_AddItemThenChangeStatus(benchmark::State &state)
{
    QTemporaryDir dir(scratchTemplate());
    Settings settings(SettingsRole::Viewer);
    settings.logFolder = dir.path();
    CallLogRecord item = sampleItem();
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // AddItemToLog sets position, and ChangeStatus uses it to find the record it just wrote.
        int32_t position = -1;
        AddItemToLog(&settings, item, position);
        item.Status = QStringLiteral("Aufgelegt");
        if (!ChangeStatus(&settings, item, position))
            state.SkipWithError("ChangeStatus failed");
        // The status is reset so that every iteration appends the same record as the first.
        item.Status = QStringLiteral("Anruf");
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    // The median is the middle element after sorting; with 4 samples that is index 2, the upper of
    // the two middle values.
    std::sort(micros.begin(), micros.end());
    if (!micros.empty())
        state.counters["median_us"] = micros[micros.size() / 2];
}
BENCHMARK(BM_AddItemThenChangeStatus)->Unit(benchmark::kMicrosecond);

// The day file of state.range(0) records is written once, before the timed loop, so only
// ReadProtokollItems is measured.
void BM_ReadDayFile(benchmark::State &state)
{
    QTemporaryDir dir(scratchTemplate());
    const QString path = dir.filePath(QStringLiteral("call_05062004.log"));
    const CallLogRecord item = sampleItem();
    // The buffer holds count × kSize bytes, and record i is encoded at offset i × kSize; for
    // example, 10000 records fill 10000 × kSize bytes.
    QByteArray data(qsizetype(state.range(0)) * CallLogRecord::kSize, '\0');
    for (qsizetype i = 0; i < state.range(0); ++i)
        item.encode(data.data() + i * CallLogRecord::kSize);
    QFile f(path);
    // A short write is treated the same as a failed open.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) {
        state.SkipWithError("cannot write the day file");
        return;
    }
    f.close();
    for (auto _ : state) {
        std::vector<CallLogRecord> items = ReadProtokollItems(path);
        benchmark::DoNotOptimize(items.data());
    }
    // Dividing by time gives records read per second: iterations × records per file.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadDayFile)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
