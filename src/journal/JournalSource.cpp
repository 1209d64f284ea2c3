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
    if (!v.isValid() || (qstrcmp(v.typeName(), "PGconn*") != 0 && qstrcmp(v.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<const void *const *>(v.constData());
}

constexpr int kConnectionBad = 1; // libpq's CONNECTION_BAD

void closeConnection(const QString &name)
{
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

JournalSource::JournalSource(QString connectPath, QObject *parent) : QObject(parent), connectPath_(std::move(connectPath))
{
    static std::atomic<int> counter{0};
    const int n = ++counter;
    listenName_ = QStringLiteral("velmora-journal-listen-%1").arg(n);
    queryName_ = QStringLiteral("velmora-journal-read-%1").arg(n);
    coalesce_.setSingleShot(true);
    connect(&coalesce_, &QTimer::timeout, this, [this] {
        lastChange_.start();
        emit changed();
    });
    retry_.setInterval(1000);
    connect(&retry_, &QTimer::timeout, this, [this] {
        QString error;
        if (connectListener(&error)) {
            retry_.stop();
            emit changed();
        }
    });
}

JournalSource::~JournalSource()
{
    dropListener();
    if (QSqlDatabase::contains(queryName_))
        closeConnection(queryName_);
}

bool JournalSource::start(QString *error)
{
    wanted_ = true;
    if (listening_ || connectListener(error))
        return true;
    retry_.start();
    return false;
}

void JournalSource::stop()
{
    wanted_ = false;
    retry_.stop();
}

bool JournalSource::connectListener(QString *error)
{
    dropListener();
    try {
        *error = OpenServerDatabase(listenName_, connectPath_, true);
    } catch (const EADSDatabaseError &e) {
        *error = e.message();
    }
    if (!error->isEmpty())
        return false;
    {
        QSqlDatabase db = QSqlDatabase::database(listenName_, false);
        QSqlDriver *driver = db.driver();
        if (driver->subscribeToNotification(QString::fromLatin1(kJournalChannel))) {
            connect(driver, &QSqlDriver::notification, this, [this] {
                // The first call of a quiet time is told at once; a burst
                // (a backlog after an outage) at most every kBurstMs.
                if (!coalesce_.isActive())
                    coalesce_.start(lastChange_.isValid() && lastChange_.elapsed() < kBurstMs
                                        ? int(kBurstMs - lastChange_.elapsed())
                                        : kQuietMs);
            });
            // The driver reads the announcements; this sees the connection end.
            const void *handle = serverHandle(db);
            const int fd = handle && serverCalls().socket ? serverCalls().socket(handle) : -1;
            if (fd >= 0) {
                watch_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
                connect(watch_.get(), &QSocketNotifier::activated, this,
                        [this] { QMetaObject::invokeMethod(this, &JournalSource::checkListener, Qt::QueuedConnection); });
            }
        } else {
            *error = SqlErrorText(driver->lastError());
        }
    }
    if (!error->isEmpty()) {
        dropListener();
        return false;
    }
    listening_ = true;
    return true;
}

void JournalSource::checkListener()
{
    if (!listening_)
        return;
    {
        const QSqlDatabase db = QSqlDatabase::database(listenName_, false);
        const void *handle = serverHandle(db);
        if (handle && serverCalls().status && serverCalls().status(handle) != kConnectionBad)
            return;
    }
    dropListener();
    // The reading connection died with it.
    if (QSqlDatabase::contains(queryName_))
        closeConnection(queryName_);
    if (wanted_)
        retry_.start();
}

void JournalSource::dropListener()
{
    watch_.reset();
    if (QSqlDatabase::contains(listenName_))
        closeConnection(listenName_);
    listening_ = false;
}

std::vector<JournalCall> JournalSource::readDay(QDate day, const QString &desk)
{
    if (!QSqlDatabase::contains(queryName_)) {
        const QString error = OpenServerDatabase(queryName_, connectPath_, true);
        if (!error.isEmpty())
            throw EADSDatabaseError(error);
    }
    try {
        QSqlDatabase db = QSqlDatabase::database(queryName_, false);
        return ReadJournalDay(db, day, desk);
    } catch (const EADSDatabaseError &) {
        // The next read connects anew (a server restart ends every session).
        closeConnection(queryName_);
        throw;
    }
}
