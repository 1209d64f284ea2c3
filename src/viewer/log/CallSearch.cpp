/*
 * Searches calls for a typed name or number. SearchPattern turns the query into either a digit
 * string or a case- and accent-folded text, and tests a record's caller number and stored name
 * against it. SearchLogFolder walks the folder's day files newest day first through SearchDayFile,
 * and SearchJournal walks the journal's days from last to first. Both hand each non-empty day's
 * hits to a delivery callback and check the shared cancel flag between days. CallSearch::start
 * runs one such walk as a job on its LatestJob, posts each batch back as hitsFound, and ends with
 * finished and the total count.
 */
#include "viewer/log/CallSearch.h"

#include "viewer/log/LogDays.h"

#include "journal/JournalSource.h"
#include "platform/InputFile.h"
#include "platform/Exceptions.h"
#include "viewer/log/JournalRows.h"
#include "shared/CallLog.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <algorithm>
#include <cstdio>

namespace viewer {

// ASCII A–Z is lowered by adding 32, and other ASCII is kept. ß and ẞ become two letters, so the
// output can be longer than the input and the reserve is only a hint. Any other character is
// decomposed to NFD and its non-spacing marks are dropped: ü becomes u plus a combining diaeresis,
// which becomes u, and is then lowered.
QString FoldForSearch(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 128) {
            out.append(u >= u'A' && u <= u'Z' ? QChar(u + 32) : c);
            continue;
        }
        if (u == u'ß' || u == u'ẞ') {
            out.append(QStringLiteral("ss"));
            continue;
        }
        // Accented letters fall back to their base letter.
        const QString decomposed = QString(c).normalized(QString::NormalizationForm_D);
        // A character without a decomposition comes back as itself and is only lowered; a
        // non-spacing mark typed on its own vanishes from the output.
        for (QChar d : decomposed)
            if (d.category() != QChar::Mark_NonSpacing)
                out.append(d.toLower());
    }
    return out;
}

namespace {

// Keeps only ASCII 0–9, so "+49 (30) 12-34" gives "49301234"; other Unicode digits are dropped.
QString digitsOf(QStringView text)
{
    QString out;
    for (QChar c : text)
        if (c >= u'0' && c <= u'9')
            out.append(c);
    return out;
}

// Uses the Unicode letter category, so any letter, accented or not, turns a query into a text
// search.
bool hasLetter(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

} // namespace

// A query with digits and no letters is a number search: "030 12" gives digits_ "03012". "Müller
// 3" has a letter, so it is folded whole to "muller 3"; its digits_ "3" is kept but not used for
// matching. A blank query leaves both strings empty, which isEmpty reports.
SearchPattern::SearchPattern(const QString &query)
{
    const QString trimmed = query.trimmed();
    digits_ = digitsOf(trimmed);
    // A number may be typed with spaces, dashes, slashes or a leading +.
    byDigits_ = !digits_.isEmpty() && !hasLetter(trimmed);
    if (!byDigits_)
        folded_ = FoldForSearch(trimmed);
}

bool SearchPattern::matchesText(QStringView text) const
{
    // An empty pattern matches nothing, unlike an empty contains(), which would match everything.
    if (isEmpty())
        return false;
    if (byDigits_)
        return digitsOf(text).contains(digits_);
    // Both sides are folded the same way, so "MULLER" and "Müller" both become "muller".
    return FoldForSearch(text).contains(folded_);
}

bool SearchPattern::matches(const CallLogRecord &item) const
{
    // The number is always tested; the name only when the record carries one.
    return matchesText(item.Caller) || (!item.CallerName.isEmpty() && matchesText(item.CallerName));
}

int SearchLogFolder(const QString &folder, const SearchPattern &pattern, const std::atomic<bool> &cancel,
                    const SearchDelivery &deliver)
{
    // A blank query returns 0 without listing the folder or delivering anything.
    if (pattern.isEmpty())
        return 0;
    return SearchLogFolder(folder, [&pattern](const CallLogRecord &item) { return pattern.matches(item); }, cancel,
                           deliver);
}

int SearchLogFolder(const QString &folder, const CallMatch &match, const std::atomic<bool> &cancel,
                    const SearchDelivery &deliver)
{
    struct DayFile {
        QDate day;
        QString name;
    };
    std::vector<DayFile> files;
    // Hidden files are listed too; names that LogFileDay cannot read as a day are dropped before
    // sorting.
    const QStringList names = QDir(folder).entryList({QStringLiteral("call_*.log")}, QDir::Files | QDir::Hidden);
    for (const QString &name : names)
        if (const auto day = LogFileDay(name))
            files.push_back({*day, name});
    // Sorted by descending day, so the newest day is searched and delivered first.
    std::sort(files.begin(), files.end(), [](const DayFile &a, const DayFile &b) { return a.day > b.day; });

    const QString base = QDir(folder).absolutePath() + u'/';
    int count = 0;
    for (const DayFile &f : files) {
        // Cancel is checked between files and is also passed into SearchDayFile, so a stop takes
        // effect inside the file being read.
        if (cancel.load(std::memory_order_relaxed))
            break;
        std::vector<SearchHit> hits = SearchDayFile(f.day, base + f.name, match, &cancel);
        // Days without hits deliver nothing, so the callback only receives non-empty batches.
        if (hits.empty())
            continue;
        count += int(hits.size());
        deliver(std::move(hits));
    }
    // The sum of the delivered hits; a file cut short by cancel contributes none.
    return count;
}

std::vector<SearchHit> SearchDayFile(const QDate &day, const QString &path, const CallMatch &match,
                                     const std::atomic<bool> *cancel)
{
    std::vector<SearchHit> hits;
    // Read in blocks: a day may be too large to hold (millions of calls).
    try {
        // forEachRecord reports false when the walk did not run to the end, as when cancel is set.
        // A partial day then returns no hits, so a day is delivered whole or not at all.
        const bool whole = CallLogReader(path).forEachRecord(
            [&](qint64 index, const CallLogRecord &item) {
                if (match(item))
                    hits.push_back({day, path, LogRowOf(item, int(index)), QString()});
            },
            cancel);
        if (!whole)
            return {};
    } catch (const std::exception &) {
        // Vanished, unreadable, cut short, a pipe or a device: the search
        // goes on without it.
        return {};
    }
    // Newest call first by callTime; stable_sort keeps file order among calls with equal times.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const SearchHit &a, const SearchHit &b) { return a.row.callTime > b.row.callTime; });
    return hits;
}

int SearchJournal(const QString &connectPath, const CallMatch &match, const std::atomic<bool> &cancel,
                  const SearchDelivery &deliver)
{
    // The connection lives for the whole walk, and its one database handle serves every day's
    // read.
    const JournalConnection connection(connectPath);
    QSqlDatabase db = connection.database();
    const auto [first, last] = JournalDayRange(db);
    int count = 0;
    // Runs from the journal's last day back to its first, and does not run at all when last is
    // invalid. Each day's calls are collapsed so that a call seen at several desks appears once,
    // then filtered by match.
    for (QDate day = last; day.isValid() && day >= first; day = day.addDays(-1)) {
        if (cancel.load(std::memory_order_relaxed))
            break;
        std::vector<JournalCall> calls = CollapseSharedCalls(ReadJournalDay(db, day));
        std::erase_if(calls, [&](const JournalCall &c) { return !match(c.call); });
        if (calls.empty())
            continue;
        std::vector<SearchHit> hits;
        // JournalRowsOf orders the day newest first by the server's time and names each row's
        // desk; path stays empty because no file holds these rows.
        for (JournalRow &r : JournalRowsOf(calls))
            hits.push_back({day, QString(), std::move(r.row), std::move(r.desk)});
        count += int(hits.size());
        deliver(std::move(hits));
    }
    return count;
}

CallSearch::CallSearch(QObject *parent) : QObject(parent)
{
    // Registers the hit vector with Qt's meta-type system, as needed for it to travel through
    // queued signal connections.
    qRegisterMetaType<std::vector<viewer::SearchHit>>();
}

CallSearch::~CallSearch() = default;

void CallSearch::cancel()
{
    // running_ is cleared at once, without waiting for the worker to stop.
    job_.cancel();
    running_ = false;
}

void CallSearch::start(const QString &folder, const QString &query, const QString &journal)
{
    // started is emitted before the blank check, so a blank query still produces a started and
    // finished(0) pair.
    cancel();
    const SearchPattern pattern(query);
    running_ = true;
    emit started();
    if (pattern.isEmpty()) {
        // Nothing of the cancelled search arrives any more; no need to wait for it.
        running_ = false;
        emit finished(0);
        return;
    }
    // The cancelled search stops within one file or day.
    auto search = [this, folder, pattern, journal](const std::atomic<bool> &cancelled, auto post) {
        int count = 0;
        // deliver runs on the worker; each batch is moved into a posted closure, and hitsFound is
        // emitted from that closure rather than from the worker.
        const SearchDelivery deliver = [&](std::vector<SearchHit> &&hits) {
            count += int(hits.size());
            post([this, hits = std::move(hits)]() mutable { emit hitsFound(hits); });
        };
        // Refers to the lambda's own copy of the pattern, which stays alive for the whole run.
        const CallMatch match = [&pattern](const CallLogRecord &item) { return pattern.matches(item); };
        bool searched = false;
        // The journal is searched first; the folder is searched only when no journal is given, or
        // when the journal failed before delivering any hit. A failure after 12 hits keeps those
        // 12 and skips the folder.
        if (!journal.isEmpty()) {
            try {
                SearchJournal(journal, match, cancelled, deliver);
                searched = true;
            } catch (const platform::Exception &e) {
                std::fprintf(stderr, "kalvio: %s\n", qPrintable(e.message()));
                // Hits already shown stay; without any, this desk's own days.
                searched = count > 0;
            }
        }
        if (!searched)
            SearchLogFolder(folder, match, cancelled, deliver);
        // The final post clears running_ and reports count as summed in deliver, not the walks'
        // return values, so hits from a journal that later failed are included.
        post([this, count] {
            running_ = false;
            emit finished(count);
        });
    };
    // One worker at a time over the files; a server that does not answer is
    // not waited for.
    if (journal.isEmpty())
        job_.start(std::move(search));
    else
        job_.startBeside(std::move(search));
}

} // namespace viewer
