/*
 * Runs contact lookups on one detached worker thread that owns its own read-only database
 * connection. Callers submit jobs to a shared queue under a mutex and wait for an answer up to a
 * timeout. The object and the thread hold the Shared state jointly through shared_ptr, so the
 * thread may outlive the object. A job whose caller gave up is marked unwanted; the worker skips
 * it and submit purges it. report announces each change of reachability once through the notice
 * callback.
 */
#include "ServerLookup.h"

#include "ContactSchema.h"
#include "platform/Exceptions.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {
enum JobKind { Connect, Lookup };
}

// The worker writes these fields under the mutex, and done tells the waiting caller that they are
// final.
struct ServerLookup::Job {
    int kind = Lookup;
    QString key;
    bool done = false;
    bool wanted = true; // false once the caller gave up waiting
    bool ok = false;
    CallerMatch result;
    QString error;
};

struct ServerLookup::Shared {
    QString connectPath;
    QStringList statement;
    std::mutex mutex;
    std::condition_variable wake;     // a job or the end for the thread
    std::condition_variable finished; // a job done, or the thread ended
    std::deque<std::shared_ptr<Job>> jobs;
    bool stop = false;
    bool ended = false;
    // Atomic because isConnected reads it without taking the mutex.
    std::atomic<bool> connected{false};

    void run();
};

void ServerLookup::Shared::run()
{
    {
        // Connection and query live and die on this thread, as Qt's SQL
        // connections must.
        DatabaseConnection connection(QStringLiteral("AdsConnection1"));
        connection.ConnectPath = connectPath;
        connection.ReadOnly = true;
        DatabaseQuery query(&connection);
        query.RequestLive = true;
        query.ReadAllColumns = false;
        query.SQL = statement;

        // Connects lazily on the first job after a failure, and checks the schema only for Connect
        // jobs. When no row is found, the result keeps its defaults and the job still counts as
        // ok.
        auto attempt = [&](Job &job) {
            if (!connection.IsConnected()) {
                connection.Connect();
                if (job.kind == Connect)
                    checkContactSchema(connection);
            }
            connected = true;
            if (job.kind == Connect)
                return;
            // A connection from before a server restart is made anew by Open.
            for (int i = 0; i < 3; ++i)
                query.Params(i).setAsString(job.key);
            query.Open();
            if (query.RecordCount() > 0) {
                query.First();
                job.result.label = query.fieldByName(QStringLiteral("contbez")).asString();
                job.result.reject = query.fieldByName(QStringLiteral("autoreject")).asBoolean();
                job.result.known = true;
                job.result.contactId = query.fieldByName(QStringLiteral("id")).asInteger();
            }
            query.Close();
        };

        for (;;) {
            std::shared_ptr<Job> job;
            Job work;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stop || !jobs.empty(); });
                if (stop)
                    break;
                job = jobs.front();
                jobs.pop_front();
                if (!job->wanted)
                    continue;
                // The caller may give up meanwhile: work on a copy taken under the lock.
                work = *job;
            }
            try {
                attempt(work);
                work.ok = true;
            } catch (const std::exception &e) {
                work.ok = false;
                work.error = platform::describeException(e, QStringLiteral(": "));
                query.Close();
                connection.Disconnect();
                connected = false;
            }
            {
                // Results are copied back under the lock so that wait and the callers see them
                // complete together with done.
                std::lock_guard lock(mutex);
                job->ok = work.ok;
                job->result = work.result;
                job->error = work.error;
                job->done = true;
            }
            finished.notify_all();
        }
        connection.Disconnect();
    }
    // Ended is set only after the connection has been destroyed, which is what the destructor
    // waits for.
    std::lock_guard lock(mutex);
    ended = true;
    finished.notify_all();
}

ServerLookup::ServerLookup(QString connectPath, QStringList statement, Notice notice)
    : shared_(std::make_shared<Shared>()), notice_(std::move(notice))
{
    shared_->connectPath = std::move(connectPath);
    shared_->statement = std::move(statement);
    // The lambda holds its own copy of the shared pointer, which keeps Shared alive after the
    // object is destroyed.
    std::thread([shared = shared_] { shared->run(); }).detach();
}

ServerLookup::~ServerLookup()
{
    std::unique_lock lock(shared_->mutex);
    shared_->stop = true;
    shared_->wake.notify_all();
    // Waits at most two seconds. A thread busy with a query finishes on its own later, since it
    // holds its own reference to Shared.
    shared_->finished.wait_for(lock, std::chrono::seconds(2), [this] { return shared_->ended; });
}

std::shared_ptr<ServerLookup::Job> ServerLookup::submit(int kind, const QString &key)
{
    auto job = std::make_shared<Job>();
    job->kind = kind;
    job->key = key;
    std::lock_guard lock(shared_->mutex);
    // Calls that were given up on are not asked for any more.
    std::erase_if(shared_->jobs, [](const std::shared_ptr<Job> &j) { return !j->wanted; });
    shared_->jobs.push_back(job);
    shared_->wake.notify_all();
    return job;
}

bool ServerLookup::wait(const std::shared_ptr<Job> &job, int waitMs)
{
    std::unique_lock lock(shared_->mutex);
    // On timeout, the job is marked unwanted. A job not yet started is then skipped, and a running
    // one finishes unread.
    if (!shared_->finished.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return job->done; })) {
        job->wanted = false;
        return false;
    }
    return true;
}

void ServerLookup::report(bool ok, const QString &error)
{
    // Only a change is announced, so repeated failures give one notice.
    if (ok == reachable_)
        return;
    reachable_ = ok;
    if (notice_)
        notice_(ok ? QStringLiteral("Die Verbindung zur Kontaktdatenbank besteht wieder.")
                   : QStringLiteral("Die Kontaktdatenbank ist nicht erreichbar (%1); Anrufe werden mit ihrer "
                                    "Nummer protokolliert.")
                         .arg(error));
}

bool ServerLookup::connect(int waitMs, QString *error)
{
    const auto job = submit(Connect, QString());
    const bool answered = wait(job, waitMs);
    std::lock_guard lock(shared_->mutex);
    if (answered && job->ok)
        return true;
    if (error)
        *error = answered ? job->error : QStringLiteral("Der Datenbankserver antwortet nicht.");
    // Marked unreachable without a notice, so the first successful lookup reports the recovery.
    reachable_ = false; // the start-up message has said so
    return false;
}

std::optional<CallerMatch> ServerLookup::lookup(const QString &key, int waitMs)
{
    const auto job = submit(Lookup, key);
    const bool answered = wait(job, waitMs);
    bool ok = false;
    QString error;
    CallerMatch result;
    {
        std::lock_guard lock(shared_->mutex);
        ok = answered && job->ok;
        // A timeout reports the wait that was used, for example "keine Antwort nach 500 ms".
        error = answered ? job->error : QStringLiteral("keine Antwort nach %1 ms").arg(waitMs);
        result = job->result;
    }
    report(ok, error);
    if (!ok)
        return std::nullopt;
    return result;
}

bool ServerLookup::isConnected() const { return shared_->connected; }
