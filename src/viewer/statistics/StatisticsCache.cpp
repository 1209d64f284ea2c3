/*
 * Keeps the summaries of a log folder's days in memory by Julian day and stores them, with the
 * texts they refer to, in one file laid out as an 8-byte magic, a 4-byte version, a payload and
 * the payload's SHA-1. load reads and checks that file. update stats the call_*.log files of a
 * date range, drops days whose file is gone and summarizes again only the new, changed or too
 * recently written ones. save writes everything back whole when changed_ is set. The expected
 * order is load, then update, then save; update starts over whenever the folder differs from the
 * stored one.
 */
#include "viewer/statistics/StatisticsCache.h"

#include "platform/Exceptions.h"
#include "viewer/log/LogDays.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>
#include <sys/stat.h>
#include <time.h>

namespace viewer {
namespace {

constexpr char kMagic[8] = {'V', 'L', 'M', 'S', 'T', 'A', 'T', 'S'};
// 2: a day is marked when it kept only some of its callers apart. A cache
// of version 1 may hold such a day whole (millions of callers): rebuilt.
constexpr quint32 kFormatVersion = 2;
// A file of this version is reported as Outdated rather than Damaged. Either way changed_ stays
// set, so the next save replaces it.
constexpr quint32 kOldFormatVersion = 1;
// A day's buckets as one block: caller and MSN ids, hour, outcome, calls.
constexpr qsizetype kPackedBucket = 14;
constexpr int kHashSize = 20; // SHA-1
// Timestamps of common filesystems advance in steps of a few milliseconds; a
// file changed this close to its reading may have changed again unseen.
constexpr qint64 kRacyWindowNs = 2'000'000'000;

// Uses the same wall clock as file modification times, so readAtNs and fileTimeNs can be
// subtracted from each other.
qint64 nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

struct FileStamp {
    qint64 size = -1;
    qint64 timeNs = 0;
};

// Returns false for a path that cannot be stat'ed and for anything that is not a regular file,
// such as a directory or a FIFO; stamp is then left unchanged.
bool stampOf(const QString &path, FileStamp &stamp)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    stamp.size = qint64(st.st_size);
    stamp.timeNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return true;
}

// A cached day is kept only when size and modification time match exactly and it was read more
// than 2 s after that time. For example, a file stamped at t and read at t+1.5 s is read again
// even if its stamp is unchanged.
bool reusable(const DaySummary &summary, const FileStamp &stamp)
{
    return summary.fileSize == stamp.size && summary.fileTimeNs == stamp.timeNs
        && summary.readAtNs - summary.fileTimeNs > kRacyWindowNs;
}

} // namespace

StatisticsCache::StatisticsCache(QString cacheFile, int maxDayCallers)
    : file_(std::move(cacheFile)), maxDayCallers_(maxDayCallers)
{
}

// Switching folders drops all days and texts. changed_ is set so that the next save writes the new
// folder's cache over the old one.
void StatisticsCache::reset(const QString &folder)
{
    folder_ = folder;
    pool_.clear();
    days_.clear();
    changed_ = true;
}

// State is cleared first, so every failure leaves an empty cache. Missing keeps changed_ false;
// every other failure leaves it set.
StatisticsCache::LoadResult StatisticsCache::load()
{
    pool_.clear();
    days_.clear();
    folder_.clear();
    changed_ = false;
    if (file_.isEmpty())
        return LoadResult::Missing;
    QFile f(file_);
    if (!f.exists())
        return LoadResult::Missing;
    // A damaged cache is dropped and written anew at the next save.
    changed_ = true;
    if (!f.open(QIODevice::ReadOnly))
        return LoadResult::Damaged;
    const QByteArray data = f.readAll();
    // The 12-byte header is the magic plus the version. The smallest acceptable file is 32 bytes:
    // the header and the hash around an empty payload.
    constexpr qsizetype kHeader = sizeof kMagic + 4;
    if (data.size() < kHeader + kHashSize || !data.startsWith(QByteArray::fromRawData(kMagic, sizeof kMagic)))
        return LoadResult::Damaged;
    // Reads with a default QDataStream, which is big-endian, matching the default stream that save
    // uses to write the version.
    QDataStream version(data.mid(sizeof kMagic, 4));
    quint32 v = 0;
    version >> v;
    if (v == kOldFormatVersion)
        return LoadResult::Outdated;
    if (v != kFormatVersion)
        return LoadResult::Damaged;
    const QByteArray payload = data.mid(kHeader, data.size() - kHeader - kHashSize);
    // A hash mismatch and a parse failure are treated alike; anything deserialize filled in before
    // it stopped is discarded.
    if (QCryptographicHash::hash(payload, QCryptographicHash::Sha1) != data.right(kHashSize)
        || !deserialize(payload)) {
        pool_.clear();
        days_.clear();
        folder_.clear();
        return LoadResult::Damaged;
    }
    changed_ = false;
    return LoadResult::Loaded;
}

// Returns true without writing when there is no path or nothing changed. On failure changed_ stays
// set, so a later save tries again; error receives QSaveFile's message.
bool StatisticsCache::save(QString *error)
{
    if (file_.isEmpty() || !changed_)
        return true;
    const QByteArray payload = serialize();
    QByteArray data(kMagic, sizeof kMagic);
    {
        QDataStream header(&data, QIODevice::Append);
        header << kFormatVersion;
    }
    data += payload;
    data += QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
    QSaveFile out(file_);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    changed_ = false;
    return true;
}

// Texts are renumbered in order of first use, so pool entries no longer referenced by any bucket
// are not written. deserialize relies on this numbering being 0, 1, 2 and so on. kOtherCallers is
// a marker, not a pool id, and is written unchanged.
QByteArray StatisticsCache::serialize() const
{
    // Only the texts still used are written, renumbered in order of use.
    QHash<quint32, quint32> renumber;
    QStringList texts;
    // Example: if the first buckets use pool ids 7, then 3, then 7, the ids become 7→0 and 3→1,
    // and texts holds the text of 7 followed by that of 3.
    auto idOf = [&](quint32 id) {
        const auto it = renumber.constFind(id);
        if (it != renumber.constEnd())
            return it.value();
        const auto newId = quint32(texts.size());
        renumber.insert(id, newId);
        texts.append(pool_.text(id));
        return newId;
    };
    // The days are packed into their own block first, because the text table precedes them in the
    // payload but is only complete once every bucket has been seen.
    QByteArray days;
    QDataStream ds(&days, QIODevice::WriteOnly);
    // The stream version is pinned so that the encoding of QString and QByteArray does not follow
    // the Qt version in use.
    ds.setVersion(QDataStream::Qt_6_4);
    ds << quint32(days_.size());
    for (const auto &[julian, s] : days_) {
        // Bucket layout, little-endian: bytes 0–3 caller, 4–7 MSN, 8 hour, 9 outcome, 10–13 calls.
        QByteArray packed(qsizetype(s.buckets.size()) * kPackedBucket, Qt::Uninitialized);
        char *at = packed.data();
        for (const CallBucket &b : s.buckets) {
            qToLittleEndian<quint32>(b.caller == kOtherCallers ? kOtherCallers : idOf(b.caller), at);
            qToLittleEndian<quint32>(idOf(b.msn), at + 4);
            at[8] = char(b.hour);
            at[9] = char(b.outcome);
            qToLittleEndian<quint32>(b.calls, at + 10);
            at += kPackedBucket;
        }
        // The field order of each day record must match the order deserialize reads it in.
        ds << qint64(julian) << s.fileSize << s.fileTimeNs << s.readAtNs << qint32(s.damagedRecords) << s.capped
           << packed;
    }
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    // Payload order: folder, text count, the texts, then the day block.
    out << folder_ << quint32(texts.size());
    for (const QString &t : texts)
        out << t;
    payload += days;
    return payload;
}

// Returns false at the first inconsistency and relies on load to clear what was filled so far. The
// pool must be empty on entry, which load ensures.
bool StatisticsCache::deserialize(const QByteArray &payload)
{
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 textCount = 0;
    in >> folder_ >> textCount;
    // Every text takes at least its 4-byte length.
    if (in.status() != QDataStream::Ok || textCount > quint32(payload.size() / 4))
        return false;
    for (quint32 i = 0; i < textCount; ++i) {
        QString t;
        in >> t;
        // Each text must come back from the pool with the id equal to its position, so the ids
        // stored in the buckets name the same texts as when they were written.
        if (in.status() != QDataStream::Ok || pool_.idOf(t) != i)
            return false;
    }
    quint32 dayCount = 0;
    in >> dayCount;
    // A cheap upper bound that rejects an impossible day count before any day is read.
    if (in.status() != QDataStream::Ok || dayCount > quint32(payload.size() / 40))
        return false;
    for (quint32 d = 0; d < dayCount; ++d) {
        qint64 julian = 0;
        qint32 damaged = 0;
        QByteArray packed;
        DaySummary s;
        in >> julian >> s.fileSize >> s.fileTimeNs >> s.readAtNs >> damaged >> s.capped >> packed;
        s.day = QDate::fromJulianDay(julian);
        // Rejects invalid dates, negative damage counts, a bucket block whose length is not a
        // multiple of 14, and a day stored twice.
        if (in.status() != QDataStream::Ok || !s.day.isValid() || damaged < 0 || packed.size() % kPackedBucket != 0
            || days_.count(julian))
            return false;
        s.damagedRecords = damaged;
        s.buckets.resize(size_t(packed.size() / kPackedBucket));
        const char *at = packed.constData();
        for (CallBucket &b : s.buckets) {
            b.caller = qFromLittleEndian<quint32>(at);
            b.msn = qFromLittleEndian<quint32>(at + 4);
            b.hour = quint8(at[8]);
            b.outcome = quint8(at[9]);
            b.calls = qFromLittleEndian<quint32>(at + 10);
            at += kPackedBucket;
            // A caller is either a text id or the other-callers marker, and the marker is accepted
            // only on a day marked capped.
            const bool caller = b.caller < textCount || (b.caller == kOtherCallers && s.capped);
            if (!caller || b.msn >= textCount || b.hour > 23 || b.outcome >= kOutcomeCount)
                return false;
        }
        days_.emplace(julian, std::move(s));
    }
    // Trailing bytes after the last day make the whole cache count as damaged.
    return in.atEnd();
}

// The report is zeroed on every call. The folder is made absolute and cleaned, so spellings such
// as "logs" and "./logs/" of the same folder do not reset the cache.
std::vector<const DaySummary *> StatisticsCache::update(const QString &folder, const QDate &from, const QDate &to,
                                                        const std::atomic<bool> *cancel, const Progress &progress,
                                                        UpdateReport *report)
{
    UpdateReport local;
    UpdateReport &r = report ? *report : local;
    r = UpdateReport();
    const QString dir = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (dir != folder_)
        reset(dir);

    struct Found {
        QDate day;
        QString path;
        FileStamp stamp;
    };
    // Keyed by Julian day, so the returned summaries come out oldest first.
    std::map<qint64, Found> present;
    const QStringList names = QDir(dir).entryList({QStringLiteral("call_*.log")},
                                                  QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive);
    for (const QString &name : names) {
        const auto day = LogFileDay(name);
        // Names that LogFileDay does not recognise as a day, and days outside from..to, are
        // ignored.
        if (!day || *day < from || *day > to)
            continue;
        Found f{*day, dir + u'/' + name, {}};
        // A file that cannot be stat'ed counts as unreadable and is treated as absent, so its
        // cached day is dropped below.
        if (!stampOf(f.path, f.stamp)) {
            ++r.unreadableFiles;
            continue;
        }
        present.emplace(day->toJulianDay(), f);
    }

    // Days of the range whose file went away leave the cache.
    for (auto it = days_.lower_bound(from.toJulianDay()); it != days_.end() && it->first <= to.toJulianDay();) {
        // Days outside from..to stay in the cache untouched, so a narrower query does not discard
        // what a wider one read.
        if (!present.count(it->first)) {
            it = days_.erase(it);
            changed_ = true;
        } else {
            ++it;
        }
    }

    // These pointers stay valid while other entries of present are erased, as std::map nodes never
    // move.
    std::vector<const Found *> toRead;
    for (const auto &[julian, f] : present) {
        const auto cached = days_.find(julian);
        if (cached == days_.end() || !reusable(cached->second, f.stamp))
            toRead.push_back(&f);
    }
    const int total = int(toRead.size());
    for (int i = 0; i < total; ++i) {
        if (cancel && cancel->load()) {
            r.cancelled = true;
            break;
        }
        const Found &f = *toRead[size_t(i)];
        const qint64 readAt = nowNs();
        try {
            // A day of millions of calls takes seconds: a cancel stops within it.
            std::optional<DaySummary> read = SummarizeDayFile(f.day, f.path, pool_, maxDayCallers_, cancel);
            // An empty result means the read was cancelled. Days read before it stay cached, and
            // days not yet reread keep any older cached summary in the output.
            if (!read) {
                r.cancelled = true;
                break;
            }
            DaySummary &s = *read;
            // The stamp taken before the read: a change during it shows as a
            // newer stamp next time.
            s.fileSize = f.stamp.size;
            s.fileTimeNs = f.stamp.timeNs;
            s.readAtNs = readAt;
            days_[f.day.toJulianDay()] = std::move(s);
            ++r.daysRead;
        } catch (const std::exception &) {
            ++r.unreadableFiles;
            days_.erase(f.day.toJulianDay());
            present.erase(f.day.toJulianDay());
        }
        // Set on failure too, because the cached day may have just been erased.
        changed_ = true;
        if (progress)
            progress(i + 1, total);
    }

    // The pointers refer into days_ and stay valid only until the next update, load or reset.
    std::vector<const DaySummary *> out;
    out.reserve(present.size());
    for (const auto &[julian, f] : present) {
        const auto it = days_.find(julian);
        if (it != days_.end())
            out.push_back(&it->second);
    }
    return out;
}

} // namespace viewer
