/*
 * Watches the server's call journal over a dedicated connection, run by a Listener on its own
 * thread, and turns the server's announcements into changed() signals on the source's thread. The
 * Listener connects and subscribes to the channel. It also watches the connection's socket, so a
 * lost connection is noticed and retried on a timer. It reports its state back only through queued
 * calls. The source spaces its signals with a single-shot timer, and it reads days through
 * short-lived connections of their own.
 */
#include "journal/JournalSource.h"

#include "journal/JournalRecord.h"
#include "shared/ContactStoreChoice.h"
#include "shared/DatasetError.h"

#include <QSocketNotifier>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <atomic>
#include <dlfcn.h>

namespace {

// libpq's calls for the state of the listening connection, from the copy the
// PostgreSQL driver plug-in loaded (QPSQL keeps no such state).
struct ServerCalls {
    int (*socket)(const void *) = nullptr;
    int (*status)(const void *) = nullptr;
};

const ServerCalls &serverCalls()
{
    // The pointers are resolved once, on first use. RTLD_NOLOAD only finds a libpq that is already
    // loaded, so both pointers stay null when none is.
    static const ServerCalls calls = [] {
        ServerCalls c;
        if (void *lib = dlopen("libpq.so.5", RTLD_LAZY | RTLD_NOLOAD)) {
            c.socket = reinterpret_cast<int (*)(const void *)>(dlsym(lib, "PQsocket"));
            c.status = reinterpret_cast<int (*)(const void *)>(dlsym(lib, "PQstatus"));
        }
        return c;
    }();
    return calls;
}

const void *serverHandle(const QSqlDatabase &db)
{
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    // The driver's handle is a QVariant holding a pointer. The type name is checked before the
    // pointer is read, so any other driver gives null.
    if (!v.isValid() || (qstrcmp(v.typeName(), "PGconn*") != 0 && qstrcmp(v.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<const void *const *>(v.constData());
}

constexpr int kConnectionBad = 1; // libpq's CONNECTION_BAD

void closeConnection(const QString &name)
{
    {
        // The scope ends this copy of the database before removeDatabase, which expects no copies
        // in use.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

// Everything of the listening connection, on the source's thread for it.
class JournalSource::Listener : public QObject {
public:
    Listener(QString connectPath, QString name, JournalSource *source)
        : connectPath_(std::move(connectPath)), name_(std::move(name)), source_(source), retry_(this)
    {
        retry_.setInterval(1000);
        // The timer keeps firing until a connect succeeds or stop() clears wanted_; these retries
        // report no failure.
        connect(&retry_, &QTimer::timeout, this, [this] {
            if (wanted_ && connectListener(nullptr))
                retry_.stop();
        });
    }
    ~Listener() override { dropListener(); }

    void start()
    {
        wanted_ = true;
        // If the listener is already listening or retrying, a second start only sets wanted_.
        if (listening_ || retry_.isActive())
            return;
        QString error;
        if (!connectListener(&error)) {
            // Only the first failure is told; the timed retries after it stay silent.
            tell([error](JournalSource *s) { emit s->failed(error); });
            retry_.start();
        }
    }
    void stop()
    {
        wanted_ = false;
        retry_.stop();
    }
    void setRetryMs(int ms) { retry_.setInterval(ms); }

private:
    // Runs fn on the source's thread (dropped when the source is gone).
    template <typename Fn>
    void tell(Fn fn)
    {
        JournalSource *source = source_;
        // The source is the context object, so Qt drops the queued call once the source is
        // destroyed.
        QMetaObject::invokeMethod(source, [source, fn = std::move(fn)] { fn(source); }, Qt::QueuedConnection);
    }

    // error null: a retry, which says changed() on success.
    bool connectListener(QString *error)
    {
        // Every attempt starts from no connection, so a retry never leaves an old one behind.
        dropListener();
        QString reason;
        try {
            reason = OpenServerDatabase(name_, connectPath_, true);
        } catch (const EADSDatabaseError &e) {
            reason = e.message();
        }
        if (reason.isEmpty()) {
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            QSqlDriver *driver = db.driver();
            if (driver->subscribeToNotification(QString::fromLatin1(kJournalChannel))) {
                connect(driver, &QSqlDriver::notification, this,
                        [this] { tell([](JournalSource *s) { s->announced(); }); });
                // The driver reads the announcements; this sees the connection end.
                const void *handle = serverHandle(db);
                // Without a handle or libpq's PQsocket the socket is not watched, and
                // checkListener is never triggered for this connection.
                const int fd = handle && serverCalls().socket ? serverCalls().socket(handle) : -1;
                if (fd >= 0) {
                    watch_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
                    connect(watch_.get(), &QSocketNotifier::activated, this,
                            [this] { QMetaObject::invokeMethod(this, [this] { checkListener(); }, Qt::QueuedConnection); });
                }
            } else {
                reason = SqlErrorText(driver->lastError());
            }
        }
        if (!reason.isEmpty()) {
            dropListener();
            if (error)
                *error = reason;
            return false;
        }
        listening_ = true;
        // A successful retry passes again=true, so setListening emits changed() to cover
        // announcements missed in the meantime.
        const bool again = !error;
        tell([again](JournalSource *s) { s->setListening(true, again); });
        return true;
    }

    void checkListener()
    {
        if (!listening_)
            return;
        {
            const QSqlDatabase db = QSqlDatabase::database(name_, false);
            const void *handle = serverHandle(db);
            // The connection is dropped unless libpq's status can be asked and is not
            // CONNECTION_BAD; a missing handle or function also leads to the drop.
            if (handle && serverCalls().status && serverCalls().status(handle) != kConnectionBad)
                return;
        }
        dropListener();
        if (wanted_)
            retry_.start();
    }

    void dropListener()
    {
        watch_.reset();
        if (QSqlDatabase::contains(name_))
            closeConnection(name_);
        // Only an actual change from listening to not listening is told.
        if (listening_)
            tell([](JournalSource *s) { s->setListening(false, false); });
        listening_ = false;
    }

    const QString connectPath_;
    const QString name_;
    JournalSource *const source_;
    bool listening_ = false;
    bool wanted_ = false;
    std::unique_ptr<QSocketNotifier> watch_;
    QTimer retry_;
};

JournalSource::JournalSource(QString connectPath, QObject *parent) : QObject(parent), connectPath_(std::move(connectPath))
{
    // The atomic counter gives every source in the process its own connection name.
    static std::atomic<int> counter{0};
    coalesce_.setSingleShot(true);
    connect(&coalesce_, &QTimer::timeout, this, [this] {
        // Each changed() restarts lastChange_, the clock that announced() measures bursts from.
        lastChange_.start();
        emit changed();
    });
    listener_ = new Listener(connectPath_, QStringLiteral("velmora-journal-listen-%1").arg(++counter), this);
    // The listener has no parent, so it can be moved. It is deleted on its own thread when that
    // thread finishes.
    listener_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, listener_, &QObject::deleteLater);
    thread_.setObjectName(QStringLiteral("journal listen"));
    thread_.start();
}

// Waits for a connect under way (the server's connect timeout at most).
JournalSource::~JournalSource()
{
    // quit ends the thread's loop only after the current event, so a connect under way finishes
    // first; the listener's deletion then drops the connection.
    thread_.quit();
    thread_.wait();
}

void JournalSource::start()
{
    // Every call into the Listener is queued onto its thread; none touches it directly.
    QMetaObject::invokeMethod(listener_, [l = listener_] { l->start(); }, Qt::QueuedConnection);
}

void JournalSource::stop()
{
    QMetaObject::invokeMethod(listener_, [l = listener_] { l->stop(); }, Qt::QueuedConnection);
}

void JournalSource::setRetryMs(int ms)
{
    QMetaObject::invokeMethod(listener_, [l = listener_, ms] { l->setRetryMs(ms); }, Qt::QueuedConnection);
}

void JournalSource::announced()
{
    // The first call of a quiet time is told at once; a burst (a backlog
    // after an outage) at most every kBurstMs.
    if (!coalesce_.isActive())
        coalesce_.start(lastChange_.isValid() && lastChange_.elapsed() < kBurstMs ? int(kBurstMs - lastChange_.elapsed())
                                                                                  : kQuietMs);
}

void JournalSource::setListening(bool on, bool again)
{
    // The source's listening_ changes only through these queued calls from the listener.
    listening_ = on;
    // Announcements may have been missed while away.
    if (on && again)
        emit changed();
}

std::vector<JournalCall> JournalSource::readDay(QDate day, const QString &desk) const
{
    // Each read opens its own connection, separate from the listening one.
    return ReadJournalDayFromServer(connectPath_, day, desk);
}

JournalConnection::JournalConnection(const QString &connectPath)
{
    static std::atomic<int> counter{0};
    name_ = QStringLiteral("velmora-journal-read-%1").arg(++counter);
    // A failed open is thrown as EADSDatabaseError, the same error the query itself throws.
    const QString error = OpenServerDatabase(name_, connectPath, true);
    if (!error.isEmpty())
        throw EADSDatabaseError(error);
}

JournalConnection::~JournalConnection() { closeConnection(name_); }

QSqlDatabase JournalConnection::database() const { return QSqlDatabase::database(name_, false); }

std::vector<JournalCall> ReadJournalDayFromServer(const QString &connectPath, QDate day, const QString &desk)
{
    // The connection lives only for this read and closes when the function returns, after the rows
    // are in the vector.
    const JournalConnection connection(connectPath);
    QSqlDatabase db = connection.database();
    return ReadJournalDay(db, day, desk);
}
