#pragma once
// Ten years of call logs for the benches: 3,650 day files of 100 calls from
// 400 callers (0301xxxx), always the same for the same seed; and the best of
// a few timed runs.
#include "platform/DateTime.h"
#include "shared/CallLog.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <random>

namespace bench {

inline constexpr int kDays = 3650;
inline constexpr int kCallsPerDay = 100;

// The days last-kDays+1 .. last, old enough that their time stamps count.
inline void writeLogs(const QString &folder, const QDate &last)
{
    std::mt19937 random(24);
    const QString statuses[] = {QStringLiteral("Angenommen"), QStringLiteral("Aufgelegt"), QStringLiteral("Abwesend"),
                                QStringLiteral("Abgewiesen"), QStringLiteral("Abgelehnt (a)")};
    const QString msns[] = {QStringLiteral("4711"), QStringLiteral("4712"), QStringLiteral("4713")};
    QByteArray data(kCallsPerDay * CallLogRecord::kSize, '\0');
    for (int d = 0; d < kDays; ++d) {
        const QDate day = last.addDays(-d);
        for (int c = 0; c < kCallsPerDay; ++c) {
            CallLogRecord item;
            item.Service = 1;
            item.Caller = QStringLiteral("0301%1").arg(random() % 400, 4, 10, QLatin1Char('0'));
            item.CalledNumber = msns[random() % 3];
            item.Status = statuses[random() % 5];
            item.CallTime = platform::DateToDays(day) + double(random() % 86400) / 86400;
            item.encode(data.data() + c * CallLogRecord::kSize);
        }
        QFile f(folder + QStringLiteral("/call_") + day.toString(QStringLiteral("ddMMyyyy")) + QStringLiteral(".log"));
        // A file written a moment ago may change again unseen: the cache
        // would read it every time.
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()
            || !f.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime))
            std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
    }
}

// Best of a few runs, in milliseconds.
template <typename F> double bestOf(int runs, F run)
{
    double best = 1e12;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace bench
