/*
 * Sends queued call records to the server journal from one detached worker thread. A Shared block,
 * held both by the writer and by that thread, keeps the queue file, an inbox, counters and two
 * condition variables, all guarded by one mutex. add() only pushes into the inbox and wakes the
 * thread. run() opens the queue, moves inbox records into the queue file, and sends up to
 * kBatchSize pending records per transaction through sendBatch(); after a failure it waits retryMs
 * before the next attempt. Each change to the queued count notifies settled, which is what
 * waitSent() and the destructor wait on.
 */
#include "journal/JournalWriter.h"

#include "journal/JournalQueue.h"
#include "shared/ContactStoreChoice.h"
#include "shared/DatasetError.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The server computes the received time as its own now() minus the record's age in milliseconds,
// so a record that sat in the queue still gets the time it was made: a record made 90,000 ms
// before the send is stamped 90 seconds before the server's now. The thirteen placeholders are
// bound in the order that sendRecords adds them.
const char kInsertCall[] =
    "INSERT INTO call (desk, callid, version, received, calltime, service, callername, caller, callersub, "
    "msn, msnname, status, duration) "
    "VALUES (?, ?, ?, now() - ? * interval '1 millisecond', ?, ?, ?, ?, ?, ?, ?, ?, ?)";

} // namespace

// Held through a shared_ptr by the writer and by the thread's lambda, so it stays alive when the
// destructor gives up after 3 s while the thread is still sending.
struct JournalWriter::Shared {
    QString connectPath;
    Notice notice;
    JournalQueue queue;

    // Guards inbox, queued, stop, opened, finished and retryMs. The queue and the connection
    // fields are used only on the worker thread once it has started.
    mutable std::mutex mutex;
    std::condition_variable wake;    // to the thread: records, stop
    std::condition_variable settled; // from the thread: something was sent
    std::vector<JournalRecord> inbox;
    // Also includes records just taken from the inbox and not yet appended, so a record is never
    // counted as sent while it is on its way to the file.
    size_t queued = 0; // in the queue file, not yet sent
    bool stop = false;
    bool opened = false; // the queue file was read
    bool finished = false;
    int retryMs = 1000;

    QString connectionName;
    bool connected = false;
    // Starts true, so a first successful send says nothing and a first failure is reported.
    bool reachable = true; // as last reported

    Shared(QString uri, QString queuePath, Notice n)
        : connectPath(std::move(uri)), notice(std::move(n)), queue(std::move(queuePath))
    {
        // QSqlDatabase connections are found by name, so each writer gets its own suffix: the
        // second writer created uses 2.
        static std::atomic<int> counter{0};
        connectionName = QStringLiteral("velmora-journal-writer-%1").arg(++counter);
    }

    void say(const QString &text)
    {
        if (notice)
            notice(text);
    }

    void report(bool ok, const QString &why)
    {
        // Only changes are announced, so a server that stays away for many retries gives a single
        // notice.
        if (ok == reachable)
            return;
        reachable = ok;
        say(ok ? QStringLiteral("the call journal on the server is reachable again")
               : QStringLiteral("the call journal on the server cannot be reached (%1); calls wait in %2")
                     .arg(why, queue.path()));
    }

    void disconnect()
    {
        {
            // The handle is kept in an inner scope so it is released before removeDatabase; Qt
            // warns when a connection that is still referenced gets removed.
            QSqlDatabase db = QSqlDatabase::database(connectionName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(connectionName);
        connected = false;
    }

    // Sends one batch; false when the server failed (the batch stays queued).
    bool sendBatch()
    {
        // Connects lazily on the first send after start or after a disconnect. A failure returns
        // false, and run() then schedules the next try retryMs later.
        if (!connected) {
            QString error;
            try {
                error = OpenServerDatabase(connectionName, connectPath, false);
            } catch (const EADSDatabaseError &e) {
                error = e.message();
            }
            if (!error.isEmpty()) {
                report(false, error);
                return false;
            }
            connected = true;
        }
        QString error;
        // With 1,200 pending records the loop sends batches of 500, 500 and 200, one per pass.
        const size_t count = std::min(queue.pending().size(), size_t(kBatchSize));
        if (sendRecords(count, &error)) {
            report(true, QString());
            noteSent(count);
            return true;
        }
        // Runs SELECT 1 to tell a lost server from data the server refused; only a lost server
        // drops the connection.
        if (!serverAnswers()) {
            disconnect();
            report(false, error);
            return false;
        }
        // The server is there but refused the batch: one record it can never
        // take (a damaged queue line) must not hold up every call after it.
        report(true, QString());
        // Each record is retried in its own transaction. noteSent(1) also runs for a refused
        // record, so after the notice it leaves the queue. front() is always the record in hand
        // because every noteSent removes the head.
        for (size_t i = 0; i < count; ++i) {
            if (!sendRecords(1, &error)) {
                if (!serverAnswers()) {
                    disconnect();
                    report(false, error);
                    return false;
                }
                const JournalRecord &bad = queue.pending().front();
                say(QStringLiteral("the server refused the journal record %1/%2/%3, left out: %4")
                        .arg(bad.desk.left(kDeskNameChars), bad.callId.left(kCallIdChars))
                        .arg(bad.version)
                        .arg(error));
            }
            noteSent(1);
        }
        return true;
    }

    // Removes count records from the front of the queue file. queued is recounted and the waiters
    // are woken even when markSent fails.
    void noteSent(size_t count)
    {
        QString error;
        if (!queue.markSent(count, &error))
            say(error);
        std::lock_guard lock(mutex);
        queued = queue.pending().size();
        settled.notify_all();
    }

    bool serverAnswers()
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        QSqlQuery q(db);
        return db.isOpen() && q.exec(QStringLiteral("SELECT 1"));
    }

    // One transaction; false with the server's reason.
    bool sendRecords(size_t count, QString *why)
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        const auto &pending = queue.pending();
        // One timestamp serves the whole batch. The age is clamped at zero, so a madeAtMs later
        // than now binds 0 rather than a negative age.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QString error;
        bool ok = db.transaction();
        if (ok) {
            QSqlQuery q(db);
            ok = q.prepare(QString::fromLatin1(kInsertCall));
            for (size_t i = 0; ok && i < count; ++i) {
                const JournalRecord &r = pending[i];
                const CallLogRecord &c = r.call;
                q.addBindValue(r.desk);
                q.addBindValue(r.callId);
                q.addBindValue(r.version);
                q.addBindValue(double(std::max<qint64>(0, now - r.madeAtMs)));
                q.addBindValue(c.CallTime);
                q.addBindValue(c.Service);
                q.addBindValue(c.CallerName);
                q.addBindValue(c.Caller);
                q.addBindValue(c.callerSubaddress);
                q.addBindValue(c.CalledNumber);
                q.addBindValue(c.MsnName);
                q.addBindValue(c.Status);
                // A negative duration binds a null integer instead of the number.
                q.addBindValue(r.durationSeconds < 0 ? QVariant(QMetaType(QMetaType::Int)) : QVariant(r.durationSeconds));
                ok = q.exec();
            }
            if (!ok)
                error = SqlErrorText(q.lastError());
            // Commit is attempted only when every insert succeeded. Any failure rolls back the
            // whole batch, so the batch stays queued in full.
            ok = ok && db.commit();
        }
        if (!ok) {
            *why = error.isEmpty() ? SqlErrorText(db.lastError()) : error;
            if (db.isOpen())
                db.rollback();
        }
        return ok;
    }

    void run()
    {
        QString error;
        if (!queue.open(&error))
            say(QStringLiteral("the call journal's queue cannot be opened: %1; calls are not sent").arg(error));
        else if (queue.skippedLines() > 0)
            say(QStringLiteral("%1 damaged records in %2 skipped").arg(queue.skippedLines()).arg(queue.path()));
        // Depends on open() leaving error empty on success. When open fails, incoming records are
        // neither written nor sent for the rest of this writer's life.
        const bool usable = error.isEmpty();
        {
            std::lock_guard lock(mutex);
            queued = queue.pending().size();
            // opened keeps waitSent from returning true before the backlog already in the file has
            // been counted.
            opened = true;
            settled.notify_all();
        }
        // Starts at now, so records left pending from an earlier run are sent without waiting a
        // retry interval.
        auto nextTry = std::chrono::steady_clock::now();
        for (;;) {
            std::vector<JournalRecord> incoming;
            bool stopping = false;
            {
                std::unique_lock lock(mutex);
                // Wakes on stop, on new records, or when the retry time passes with records still
                // queued. With nothing queued there is no deadline, and the wait lasts until add()
                // or the destructor.
                auto due = [&] { return stop || !inbox.empty() || (queued > 0 && std::chrono::steady_clock::now() >= nextTry); };
                if (queued > 0)
                    wake.wait_until(lock, nextTry, due);
                else
                    wake.wait(lock, due);
                incoming.swap(inbox);
                // Counted under the lock so that pendingCount and waitSent see these records while
                // the lock is released for the disk write.
                queued += incoming.size(); // still unsent while being written
                stopping = stop;
            }
            // Once stop is set, no send is attempted; the records just received are written to the
            // file only.
            if (stopping) {
                // Records handed over just before the end wait in the queue for the next start.
                if (!incoming.empty() && usable && !queue.append(incoming, &error))
                    say(QStringLiteral("the call journal's queue cannot be written: %1").arg(error));
                break;
            }
            if (!incoming.empty() && usable) {
                if (!queue.append(incoming, &error))
                    say(QStringLiteral("the call journal's queue cannot be written: %1").arg(error));
                std::lock_guard lock(mutex);
                // Recounts from the queue itself after the append, whether or not the append
                // succeeded.
                queued = queue.pending().size();
                settled.notify_all();
            }
            // Before nextTry the loop goes back to the wait, which sleeps until nextTry unless new
            // records or stop arrive first.
            if (!usable || queue.pending().empty() || std::chrono::steady_clock::now() < nextTry)
                continue;
            // A successful send leaves nextTry in the past, so the next batch goes out at once. A
            // failure moves it retryMs ahead, and retryMs is read under the lock because
            // setRetryMs writes it from another thread.
            if (!sendBatch()) {
                std::lock_guard lock(mutex);
                nextTry = std::chrono::steady_clock::now() + std::chrono::milliseconds(retryMs);
            }
        }
        // The connection is closed on the thread that opened it, as Qt connections require.
        if (connected)
            disconnect();
        std::lock_guard lock(mutex);
        // Lets the destructor return before its 3 s limit.
        finished = true;
        settled.notify_all();
    }
};

JournalWriter::JournalWriter(QString connectPath, QString queuePath, Notice notice)
    : shared_(std::make_shared<Shared>(std::move(connectPath), std::move(queuePath), std::move(notice)))
{
    // The thread is detached and keeps its own copy of shared_, so Shared lives until run()
    // returns.
    std::thread([shared = shared_] { shared->run(); }).detach();
}

JournalWriter::~JournalWriter()
{
    std::unique_lock lock(shared_->mutex);
    shared_->stop = true;
    shared_->wake.notify_all();
    // Waits at most 3 s for finished. After that the writer is gone while the thread finishes on
    // its own through its reference to Shared.
    shared_->settled.wait_for(lock, std::chrono::seconds(3), [this] { return shared_->finished; });
}

void JournalWriter::add(JournalRecord record)
{
    std::lock_guard lock(shared_->mutex);
    shared_->inbox.push_back(std::move(record));
    shared_->wake.notify_all();
}

bool JournalWriter::waitSent(int ms)
{
    std::unique_lock lock(shared_->mutex);
    // True once the queue file has been read, the inbox is empty and nothing is queued; false when
    // ms passes first.
    return shared_->settled.wait_for(lock, std::chrono::milliseconds(ms),
                                     [this] { return shared_->opened && shared_->inbox.empty() && shared_->queued == 0; });
}

size_t JournalWriter::pendingCount() const
{
    std::lock_guard lock(shared_->mutex);
    // The sum of records still in the inbox and records queued but not yet on the server.
    return shared_->inbox.size() + shared_->queued;
}

void JournalWriter::setRetryMs(int ms)
{
    std::lock_guard lock(shared_->mutex);
    shared_->retryMs = ms;
}
