#include "Dataset.h"

#include "ContactStoreChoice.h"
#include "BlockRuleSchema.h"
#include "GermanCollation.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QUrl>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <limits>

namespace {

std::atomic<quint64> connectionCounter{0};

[[noreturn]] void failStatement(const char *operation, const QSqlError &e, const QString &sql)
{
    throw EADSDatabaseError(QStringLiteral("%1: %2\r\nSQL: %3")
                                .arg(QLatin1String(operation), SqlErrorText(e), sql.simplified()));
}

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

PGconn *serverHandle(const QSqlDatabase &db)
{
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    // PGconn is a typedef of struct pg_conn; the driver's type name varies.
    if (!v.isValid() || (qstrcmp(v.typeName(), "PGconn*") != 0 && qstrcmp(v.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(v.constData());
}

// libpq's status calls, looked up once a server connection exists (the
// PostgreSQL driver plug-in has then loaded libpq): a program on a contact
// file never loads libpq and the libraries it pulls in.
struct ServerStatusCalls {
    decltype(&PQstatus) status = nullptr;
    decltype(&PQtransactionStatus) transactionStatus = nullptr;
};

const ServerStatusCalls &serverStatusCalls()
{
    static const ServerStatusCalls calls = [] {
        ServerStatusCalls c;
        if (void *lib = dlopen("libpq.so.5", RTLD_LAZY)) {
            c.status = reinterpret_cast<decltype(&PQstatus)>(dlsym(lib, "PQstatus"));
            c.transactionStatus = reinterpret_cast<decltype(&PQtransactionStatus)>(dlsym(lib, "PQtransactionStatus"));
        }
        return c;
    }();
    return calls;
}

sqlite3_stmt *statementHandle(const QSqlQuery &q)
{
    const QVariant v = q.result() ? q.result()->handle() : QVariant();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3_stmt*") != 0)
        return nullptr;
    return *static_cast<sqlite3_stmt *const *>(v.constData());
}

bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

bool isNumeric(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// Appends UTF-8 as UTF-16; plain ASCII goes byte by byte.
void appendUtf8(std::vector<char16_t> &out, const unsigned char *p, int n)
{
    int i = 0;
    while (i < n && p[i] < 0x80)
        ++i;
    const size_t start = out.size();
    out.resize(start + size_t(i));
    for (int k = 0; k < i; ++k)
        out[start + size_t(k)] = char16_t(p[k]);
    if (i < n) {
        const QString rest = QString::fromUtf8(reinterpret_cast<const char *>(p + i), n - i);
        out.insert(out.end(), reinterpret_cast<const char16_t *>(rest.utf16()),
                   reinterpret_cast<const char16_t *>(rest.utf16()) + rest.size());
    }
}

} // namespace

// ---------------------------------------------------------------- connection

DatabaseConnection::DatabaseConnection(QString name)
    : Name(std::move(name)),
      qtName_(QStringLiteral("velmora-ads-%1-%2").arg(++connectionCounter).arg(Name))
{
}

DatabaseConnection::~DatabaseConnection()
{
    Disconnect();
    for (DatabaseQuery *q : queries_)
        q->connection_ = nullptr;
}

QSqlDatabase DatabaseConnection::database() const { return QSqlDatabase::database(qtName_, false); }

void DatabaseConnection::attach(DatabaseQuery *q) { queries_.push_back(q); }

void DatabaseConnection::detach(DatabaseQuery *q) { std::erase(queries_, q); }

SqlEngine DatabaseConnection::Engine() const
{
    return IsServerConnection(ConnectPath) ? SqlEngine::PostgreSQL : SqlEngine::SQLite;
}

QString DatabaseConnection::DisplayName() const { return RedactedConnection(ConnectPath); }

void DatabaseConnection::Connect()
{
    Disconnect();
    if (Engine() == SqlEngine::PostgreSQL)
        connectServer();
    else
        connectFile();
    connected_ = true;
}

void DatabaseConnection::connectServer()
{
    const QString error = OpenServerDatabase(qtName_, ConnectPath, ReadOnly);
    if (!error.isEmpty())
        throw EADSDatabaseError(error);
    // A role that may not create tables still works with the contacts; the
    // block list says why it cannot be read.
    if (!ReadOnly) {
        QSqlDatabase db = database();
        addBlockRuleTable(db, SqlEngine::PostgreSQL);
    }
}

void DatabaseConnection::execDirect(const QString &statements)
{
    if (!IsConnected())
        throw EADSDatabaseError(QStringLiteral("Keine Verbindung zur Datenbank."));
    const bool server = Engine() == SqlEngine::PostgreSQL;
    for (const QString &statement : statements.split(QStringLiteral("; "), Qt::SkipEmptyParts)) {
        if (server)
            prepareServerStatement(statement);
        const bool wasIdle = server && serverIdle();
        QSqlError error;
        bool ok = false;
        // Transaction control changes nothing when it fails, so it may run again.
        for (int attempt = 0; attempt < 2 && !ok && (attempt == 0 || (server && recoverServer(wasIdle))); ++attempt) {
            QSqlQuery q(database());
            ok = q.exec(statement);
            error = q.lastError();
        }
        if (!ok)
            throw EADSDatabaseError(QStringLiteral("%1: %2").arg(statement, SqlErrorText(error)));
    }
}

bool DatabaseConnection::serverIdle() const
{
    PGconn *c = serverHandle(database());
    if (!c)
        return false;
    const auto transactionStatus = serverStatusCalls().transactionStatus;
    return transactionStatus && transactionStatus(c) == PQTRANS_IDLE;
}

bool DatabaseConnection::serverLost() const
{
    PGconn *c = serverHandle(database());
    if (!c)
        return true;
    const auto status = serverStatusCalls().status;
    return status && status(c) == CONNECTION_BAD;
}

void DatabaseConnection::reopenServer()
{
    for (DatabaseQuery *q : queries_)
        q->dropStatements(); // they lived in the old session
    QSqlDatabase db = database();
    db.close();
    if (!db.open())
        throw EADSDatabaseError(QStringLiteral("Die Datenbank \"%1\" konnte nicht geöffnet werden: %2")
                                    .arg(DisplayName(), SqlErrorText(db.lastError())));
}

void DatabaseConnection::prepareServerStatement(const QString &statement)
{
    if (lostInTransaction_) {
        if (statement.trimmed().compare(QLatin1String("ROLLBACK"), Qt::CaseInsensitive) != 0)
            throw EADSDatabaseError(QStringLiteral("Die Verbindung zum Datenbankserver ist während einer Änderung "
                                                   "abgebrochen; die Änderung wurde nicht gespeichert."));
        // The server dropped the transaction with the connection.
        reopenServer();
        lostInTransaction_ = false;
        return;
    }
    if (serverLost())
        reopenServer();
}

bool DatabaseConnection::recoverServer(bool wasIdle)
{
    if (!serverLost())
        return false;
    if (!wasIdle) {
        lostInTransaction_ = true;
        return false;
    }
    try {
        reopenServer();
        return true;
    } catch (const EADSDatabaseError &) {
        return false; // still gone: the statement's own error stands
    }
}

void DatabaseConnection::connectFile()
{
    const QFileInfo file(ConnectPath);
    // Checked first so that a wrong path can never leave a new empty file behind.
    if (ConnectPath.isEmpty() || !file.exists())
        throw EADSDatabaseError(QStringLiteral("Die Datenbank \"%1\" wurde nicht gefunden.").arg(ConnectPath));
    if (!file.isFile())
        throw EADSDatabaseError(QStringLiteral("\"%1\" ist keine Datenbankdatei.").arg(ConnectPath));

    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), qtName_);
        QUrl url = QUrl::fromLocalFile(file.absoluteFilePath());
        // mode=rw / mode=ro: SQLite must never create the file.
        // A WAL file in a folder nobody may write to (an installation on
        // read-only media) is read as unchanging: no -shm file can be made.
        const bool immutable = ReadOnly && !QFileInfo(file.absolutePath()).isWritable();
        url.setQuery(ReadOnly ? (immutable ? QStringLiteral("mode=ro&immutable=1") : QStringLiteral("mode=ro"))
                              : QStringLiteral("mode=rw"));
        db.setDatabaseName(url.toString(QUrl::FullyEncoded));
        db.setUserName(Username);
        db.setPassword(Password);
        QString options = QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000");
        if (ReadOnly)
            options += QStringLiteral(";QSQLITE_OPEN_READONLY");
        db.setConnectOptions(options);

        sqlite3 *handle = nullptr;
        if (!db.isValid())
            error = QStringLiteral("Der SQLite-Treiber ist nicht verfügbar.");
        else if (!db.open())
            error = QStringLiteral("Die Datenbank \"%1\" konnte nicht geöffnet werden: %2")
                        .arg(ConnectPath, SqlErrorText(db.lastError()));
        else if (!(handle = sqliteHandle(db)))
            error = QStringLiteral("Die Datenbank \"%1\" wird nicht von SQLite geöffnet.").arg(ConnectPath);
        else if (RegisterGermanSqlFunctions(handle) != SQLITE_OK)
            error = QStringLiteral("Die Textfunktionen der Datenbank konnten nicht angemeldet werden: %1")
                        .arg(QString::fromUtf8(sqlite3_errmsg(handle)));
        if (error.isEmpty()) {
            // Reading the catalogue is the first access to the file: it tells
            // a foreign or damaged file and an empty one from a database.
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type IN ('table','view')"))) {
                // Busy or locked (another program's transaction) is no damage.
                const int code = q.lastError().nativeErrorCode().toInt() & 0xff;
                error = (code == SQLITE_BUSY || code == SQLITE_LOCKED
                             ? QStringLiteral("Die Datenbank \"%1\" konnte nicht geöffnet werden: %2")
                             : QStringLiteral("Die Datei \"%1\" ist keine gültige Datenbank: %2"))
                            .arg(ConnectPath, SqlErrorText(q.lastError()));
            }
            else if (!q.next() || q.value(0).toInt() == 0)
                error = QStringLiteral("Die Datenbank \"%1\" enthält keine Tabellen.").arg(ConnectPath);
            // A large address book is sorted by two threads.
            else if (!q.exec(QStringLiteral("PRAGMA threads = 2")))
                error = SqlErrorText(q.lastError());
            else if (ReadOnly && !q.exec(QStringLiteral("PRAGMA query_only = 1")))
                error = SqlErrorText(q.lastError());
            else if (!ReadOnly)
                error = upgradeFile(db);
        }
        if (!error.isEmpty())
            db.close();
        else
            sqliteHandle_ = handle;
    }
    if (!error.isEmpty()) {
        QSqlDatabase::removeDatabase(qtName_);
        throw EADSDatabaseError(error);
    }
}

// Files made before the schema named no collation of ours declare DE on
// their text columns, which no other SQLite tool can open; the first
// connection that may write turns them into plain files (no index uses
// those columns, so only the declarations change) and into WAL mode, so a
// writer never holds up a reader. A read-only connection reads either kind.
QString DatabaseConnection::upgradeFile(QSqlDatabase &db) const
{
    QSqlQuery q(db);
    auto failed = [&](const QString &what) {
        const QString text = QStringLiteral("Die Datenbank \"%1\" konnte nicht umgestellt werden (%2): %3")
                                 .arg(ConnectPath, what, SqlErrorText(q.lastError()));
        q.exec(QStringLiteral("ROLLBACK"));
        return text;
    };
    const QString declared = QStringLiteral("instr(sql, ' COLLATE DE') > 0");
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND ") + declared) || !q.next())
        return failed(QStringLiteral("Schema"));
    if (q.value(0).toInt() > 0) {
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return failed(QStringLiteral("BEGIN"));
        if (!q.exec(QStringLiteral("PRAGMA schema_version")) || !q.next())
            return failed(QStringLiteral("schema_version"));
        const qint64 version = q.value(0).toLongLong();
        q.finish();
        if (!q.exec(QStringLiteral("PRAGMA writable_schema = ON"))
            || !q.exec(QStringLiteral("UPDATE sqlite_master SET sql = replace(sql, ' COLLATE DE', '') "
                                      "WHERE type = 'table' AND ")
                       + declared)
            || !q.exec(QStringLiteral("PRAGMA schema_version = %1").arg(version + 1))
            || !q.exec(QStringLiteral("PRAGMA writable_schema = OFF")) || !q.exec(QStringLiteral("COMMIT")))
            return failed(QStringLiteral("Spalten"));
    }
    const QString blockRules = addBlockRuleTable(db, SqlEngine::SQLite);
    if (!blockRules.isEmpty())
        return QStringLiteral("Die Datenbank \"%1\" konnte nicht umgestellt werden (blockrule): %2").arg(ConnectPath, blockRules);
    // A file on a medium without shared memory stays in its journal mode.
    q.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    return QString();
}

void DatabaseConnection::Disconnect()
{
    for (DatabaseQuery *q : queries_) {
        q->Close();
        q->dropStatements();
    }
    sqliteHandle_ = nullptr;
    if (QSqlDatabase::contains(qtName_)) {
        {
            QSqlDatabase db = QSqlDatabase::database(qtName_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(qtName_);
    }
    connected_ = false;
    lostInTransaction_ = false;
}

// ---------------------------------------------------------------- field

QString QueryField::asString() const
{
    if (value_.isNull())
        return QString();
    if (value_.typeId() == QMetaType::Double)
        return QString::number(value_.toDouble(), 'g', 15);
    return value_.toString();
}

qint32 QueryField::asInteger() const
{
    if (value_.isNull())
        return 0;
    bool ok = false;
    qlonglong v = 0;
    if (value_.typeId() == QMetaType::Double)
        v = qRound64(value_.toDouble()), ok = true;
    else if (value_.typeId() == QMetaType::Bool)
        v = value_.toBool() ? 1 : 0, ok = true;
    else
        v = value_.toString().trimmed().toLongLong(&ok);
    if (!ok || v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        throw platform::EConvertError(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(value_.toString()));
    return qint32(v);
}

bool QueryField::asBoolean() const
{
    if (value_.isNull())
        return false;
    if (isNumeric(value_))
        return value_.toDouble() != 0.0;
    const QString s = value_.toString().trimmed().toLower();
    bool ok = false;
    const double d = s.toDouble(&ok);
    if (ok)
        return d != 0.0;
    return s == QLatin1String("true") || s == QLatin1String("t") || s == QLatin1String("y")
        || s == QLatin1String("yes") || s == QLatin1String("j") || s == QLatin1String("ja");
}

// ---------------------------------------------------------------- query

DatabaseQuery::DatabaseQuery(DatabaseConnection *connection) { setConnection(connection); }

DatabaseQuery::~DatabaseQuery()
{
    if (connection_)
        connection_->detach(this);
}

void DatabaseQuery::setConnection(DatabaseConnection *connection)
{
    if (connection == connection_)
        return;
    Close();
    dropStatements();
    if (connection_)
        connection_->detach(this);
    connection_ = connection;
    if (connection_)
        connection_->attach(this);
}

QString DatabaseQuery::databaseName() const { return connection_ ? connection_->Name : QString(); }

QString DatabaseQuery::statementText() const { return SQL.join(QLatin1Char('\n')); }

// Turns ":name" into "?" outside quotes and comments, one parameter per
// occurrence, so that binding by position works however often a name recurs.
void DatabaseQuery::parseIfChanged()
{
    if (parsed_ && parsedSql_ == SQL)
        return;
    const QString text = statementText();
    QString out;
    out.reserve(text.size());
    std::vector<QueryParameter> params;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = text[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            qsizetype j = i + 1;
            while (j < n && text[j] != close)
                ++j;
            j = std::min(j + 1, n);
            out += QStringView(text).mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('-') && i + 1 < n && text[i + 1] == QLatin1Char('-')) {
            qsizetype j = text.indexOf(QLatin1Char('\n'), i);
            j = j < 0 ? n : j;
            out += QStringView(text).mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < n && text[i + 1] == QLatin1Char('*')) {
            qsizetype j = text.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out += QStringView(text).mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char(':') && i + 1 < n && isNameChar(text[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(text[j]))
                ++j;
            params.emplace_back(text.mid(i + 1, j - i - 1));
            out += QLatin1Char('?');
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    sqliteText_ = out;
    dropStatements();
    params_ = std::move(params);
    parsedSql_ = SQL;
    parsed_ = true;
}

int DatabaseQuery::paramCount()
{
    parseIfChanged();
    return int(params_.size());
}

QueryParameter &DatabaseQuery::Params(int index)
{
    parseIfChanged();
    if (index < 0 || size_t(index) >= params_.size())
        throw EADSDatabaseError(QStringLiteral("Parameter %1 existiert nicht (die Anweisung hat %2).")
                                    .arg(index)
                                    .arg(params_.size()));
    return params_[size_t(index)];
}

void DatabaseQuery::requireConnected(const char *operation) const
{
    if (!connection_)
        throw EADSDatabaseError(QStringLiteral("%1: Der Abfrage ist keine Verbindung zugewiesen.")
                                    .arg(QLatin1String(operation)));
    if (!connection_->IsConnected())
        throw EADSDatabaseError(QStringLiteral("%1: Keine Verbindung zur Datenbank \"%2\".")
                                    .arg(QLatin1String(operation), connection_->Name));
}

void DatabaseQuery::Open()
{
    requireConnected("Open");
    Close();
    parseIfChanged();
    if (connection_->Engine() == SqlEngine::PostgreSQL)
        openServer();
    else
        openSqlite();
}

void DatabaseQuery::failOpen(const QString &what) const
{
    throw EADSDatabaseError(QStringLiteral("Open: %1\r\nSQL: %2").arg(what, statementText().simplified()));
}

void DatabaseQuery::openSqlite()
{
    sqlite3 *db = connection_->sqliteHandle_;
    if (!db)
        throw EADSDatabaseError(QStringLiteral("Open: Die Datenbank wird nicht von SQLite geöffnet."));
    if (sqliteStatement_ && sqlite3_db_handle(sqliteStatement_.get()) != db)
        sqliteStatement_.reset();
    if (!sqliteStatement_) {
        const QByteArray utf8 = sqliteText_.toUtf8();
        sqlite3_stmt *stmt = nullptr;
        const char *tail = nullptr;
        if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &stmt, &tail) != SQLITE_OK || !stmt) {
            const QString error = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_finalize(stmt);
            failOpen(stmt ? error : (error.isEmpty() || error == QLatin1String("not an error")
                                         ? QStringLiteral("Die Anweisung ist leer.") : error));
        }
        std::unique_ptr<sqlite3_stmt, SqliteFinalize> prepared(stmt);
        // One statement at a time.
        for (const char *p = tail; p && p < utf8.constData() + utf8.size(); ++p)
            if (!QChar::isSpace(uchar(*p)) && *p != ';')
                failOpen(QStringLiteral("Es kann nur eine Anweisung auf einmal ausgeführt werden."));
        // Open only reads: a writing statement is refused before it runs.
        if (!sqlite3_stmt_readonly(stmt) || sqlite3_column_count(stmt) == 0)
            failOpen(QStringLiteral("Die Anweisung liefert keine Ergebnismenge."));
        sqliteStatement_ = std::move(prepared);
    }
    sqlite3_stmt *stmt = sqliteStatement_.get();
    // Reset whatever happens: a statement left stepping would keep the file locked.
    struct Reset {
        sqlite3_stmt *s;
        ~Reset()
        {
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
    } reset{stmt};
    bindSqliteParameters(stmt);
    readSqliteRows(stmt);
}

void DatabaseQuery::SqliteFinalize::operator()(sqlite3_stmt *stmt) const { sqlite3_finalize(stmt); }

void DatabaseQuery::bindSqliteParameters(sqlite3_stmt *stmt) const
{
    for (int i = 0; i < int(params_.size()); ++i) {
        const QVariant &v = params_[size_t(i)].value();
        int rc = SQLITE_OK;
        if (v.isNull()) {
            rc = sqlite3_bind_null(stmt, i + 1);
        } else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
            rc = sqlite3_bind_double(stmt, i + 1, v.toDouble());
        } else if (isNumeric(v)) {
            rc = sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
        } else {
            const QString text = v.toString();
            rc = sqlite3_bind_text16(stmt, i + 1, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            failOpen(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(stmt))));
    }
}

// Copies every row into the query's own cells: texts as UTF-16 in one
// buffer, blobs in another.
void DatabaseQuery::readSqliteRows(sqlite3_stmt *stmt)
{
    const int count = sqlite3_column_count(stmt);
    QStringList columns;
    for (int i = 0; i < count; ++i)
        columns << QString::fromUtf8(sqlite3_column_name(stmt, i));
    std::vector<Cell> cells;
    std::vector<char16_t> texts;
    QByteArray blobs;
    size_t rows = 0;
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            failOpen(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(stmt))));
        for (int i = 0; i < count; ++i)
            cells.push_back(readSqliteCell(stmt, i, texts, blobs));
        ++rows;
    }
    takeResult(std::move(columns), std::move(cells), texts, std::move(blobs), rows);
}

DatabaseQuery::Cell DatabaseQuery::readSqliteCell(sqlite3_stmt *stmt, int column, std::vector<char16_t> &texts,
                                                  QByteArray &blobs)
{
    Cell cell;
    cell.integer = 0;
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
        break;
    case SQLITE_INTEGER:
        cell.type = Cell::Integer;
        cell.integer = sqlite3_column_int64(stmt, column);
        break;
    case SQLITE_FLOAT:
        cell.type = Cell::Real;
        cell.real = sqlite3_column_double(stmt, column);
        break;
    case SQLITE_BLOB: {
        cell.type = Cell::Blob;
        const auto *data = static_cast<const char *>(sqlite3_column_blob(stmt, column));
        cell.length = quint32(sqlite3_column_bytes(stmt, column));
        cell.offset = quint64(blobs.size());
        blobs.append(data, qsizetype(cell.length));
        break;
    }
    default: {
        cell.type = Cell::Text;
        const auto *data = sqlite3_column_text(stmt, column);
        const int bytes = sqlite3_column_bytes(stmt, column);
        cell.offset = quint64(texts.size());
        appendUtf8(texts, data, bytes);
        cell.length = quint32(texts.size() - cell.offset);
        break;
    }
    }
    return cell;
}

void DatabaseQuery::takeResult(QStringList columns, std::vector<Cell> cells, const std::vector<char16_t> &texts,
                           QByteArray blobs, size_t rows)
{
    columns_ = std::move(columns);
    cells_ = std::move(cells);
    texts_ = QString(reinterpret_cast<const QChar *>(texts.data()), qsizetype(texts.size()));
    blobs_ = std::move(blobs);
    rowCount_ = rows;
    row_ = 0;
    active_ = true;
    if (AfterOpen)
        AfterOpen(*this);
    if (AfterScroll)
        AfterScroll(*this);
}

QVariant DatabaseQuery::cellValue(size_t row, int column) const
{
    const Cell &c = cells_[row * size_t(columns_.size()) + size_t(column)];
    switch (c.type) {
    case Cell::Integer: return QVariant(qlonglong(c.integer));
    case Cell::Real: return QVariant(c.real);
    case Cell::Text: return QVariant(QString(texts_.constData() + c.offset, qsizetype(c.length)));
    case Cell::Blob: return QVariant(blobs_.mid(qsizetype(c.offset), qsizetype(c.length)));
    default: return QVariant();
    }
}

void DatabaseQuery::execSQL()
{
    requireConnected("ExecSQL");
    Close();
    rowsAffected_ = 0;
    parseIfChanged();
    if (connection_->Engine() == SqlEngine::PostgreSQL) {
        execServer();
        return;
    }
    if (!sqliteWriteStatement_) {
        auto prepared = std::make_unique<QSqlQuery>(connection_->database());
        prepared->setForwardOnly(true);
        if (!prepared->prepare(sqliteText_))
            failStatement("ExecSQL", prepared->lastError(), statementText());
        sqlite3_stmt *stmt = statementHandle(*prepared);
        if (connection_->ReadOnly && (!stmt || !sqlite3_stmt_readonly(stmt)))
            throw EADSDatabaseError(QStringLiteral("ExecSQL: Die Verbindung \"%1\" ist schreibgeschützt.\r\nSQL: %2")
                                        .arg(connection_->Name, statementText().simplified()));
        sqliteWriteStatement_ = std::move(prepared);
    }
    QSqlQuery &q = *sqliteWriteStatement_;
    for (int i = 0; i < int(params_.size()); ++i) {
        const QVariant &v = params_[size_t(i)].value();
        q.bindValue(i, v.typeId() == QMetaType::Bool ? QVariant(v.toInt()) : v);
    }
    if (!q.exec()) {
        const QSqlError e = q.lastError();
        dropStatements(); // prepared anew next time, whatever state the failure left
        failStatement("ExecSQL", e, statementText());
    }
    rowsAffected_ = q.numRowsAffected();
}

// ---------------------------------------------------------------- server

namespace {

// Open runs only statements that read; on a server the first word tells.
bool readsOnly(const QString &sql)
{
    const QString s = sql.trimmed();
    qsizetype end = 0;
    while (end < s.size() && s[end].isLetter())
        ++end;
    const QStringView word = QStringView(s).left(end);
    return word.compare(QLatin1String("SELECT"), Qt::CaseInsensitive) == 0
        || word.compare(QLatin1String("VALUES"), Qt::CaseInsensitive) == 0;
}

} // namespace

QSqlQuery &DatabaseQuery::serverStatement(bool *prepared)
{
    *prepared = true;
    if (!serverStatement_) {
        auto q = std::make_unique<QSqlQuery>(connection_->database());
        q->setForwardOnly(true);
        // Prepared once on the server; the lookup then costs one round trip.
        if (!params_.empty())
            *prepared = q->prepare(sqliteText_);
        serverStatement_ = std::move(q);
    }
    return *serverStatement_;
}

void DatabaseQuery::dropStatements()
{
    serverStatement_.reset();
    sqliteStatement_.reset();
    sqliteWriteStatement_.reset();
}

QSqlQuery &DatabaseQuery::runServerStatement(const char *operation, bool mayRepeat)
{
    connection_->prepareServerStatement(sqliteText_);
    for (int attempt = 0;; ++attempt) {
        const bool wasIdle = connection_->serverIdle();
        bool ok = false;
        QSqlQuery &q = serverStatement(&ok);
        if (!ok) {
            // not prepared: fails below
        } else if (params_.empty()) {
            ok = q.exec(sqliteText_);
        } else {
            for (int i = 0; i < int(params_.size()); ++i)
                q.bindValue(i, params_[size_t(i)].value());
            ok = q.exec();
        }
        if (ok)
            return q;
        const QSqlError e = q.lastError();
        dropStatements(); // a lost connection leaves no usable statement
        // A read outside a transaction runs again at once on a new
        // connection; a write is not repeated (it may have been done).
        if (!(connection_->recoverServer(wasIdle) && mayRepeat && attempt == 0))
            failStatement(operation, e, statementText());
    }
}

void DatabaseQuery::openServer()
{
    if (!readsOnly(sqliteText_))
        throw EADSDatabaseError(QStringLiteral("Open: Die Anweisung liefert keine Ergebnismenge.\r\nSQL: %1")
                                    .arg(statementText().simplified()));
    QSqlQuery &q = runServerStatement("Open", true);
    const QSqlRecord record = q.record();
    const int count = record.count();
    QStringList columns;
    for (int i = 0; i < count; ++i)
        columns << record.fieldName(i);
    std::vector<Cell> cells;
    std::vector<char16_t> texts;
    QByteArray blobs;
    size_t rows = 0;
    while (q.next()) {
        for (int i = 0; i < count; ++i) {
            const QVariant v = q.value(i);
            Cell cell;
            cell.integer = 0;
            if (v.isNull()) {
                // stays Null
            } else if (v.typeId() == QMetaType::Bool) {
                cell.type = Cell::Integer; // as SQLite stores it
                cell.integer = v.toBool() ? 1 : 0;
            } else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
                cell.type = Cell::Real;
                cell.real = v.toDouble();
            } else if (isNumeric(v)) {
                cell.type = Cell::Integer;
                cell.integer = v.toLongLong();
            } else if (v.typeId() == QMetaType::QByteArray) {
                cell.type = Cell::Blob;
                const QByteArray data = v.toByteArray();
                cell.length = quint32(data.size());
                cell.offset = quint64(blobs.size());
                blobs.append(data);
            } else {
                cell.type = Cell::Text;
                const QString text = v.toString();
                cell.offset = quint64(texts.size());
                texts.insert(texts.end(), reinterpret_cast<const char16_t *>(text.utf16()),
                             reinterpret_cast<const char16_t *>(text.utf16()) + text.size());
                cell.length = quint32(text.size());
            }
            cells.push_back(cell);
        }
        ++rows;
    }
    q.finish();
    takeResult(std::move(columns), std::move(cells), texts, std::move(blobs), rows);
}

void DatabaseQuery::execServer()
{
    QSqlQuery &q = runServerStatement("ExecSQL", false);
    rowsAffected_ = q.numRowsAffected();
    q.finish();
}

void DatabaseQuery::Close()
{
    active_ = false;
    columns_.clear();
    cells_.clear();
    cells_.shrink_to_fit();
    texts_.clear();
    blobs_.clear();
    rowCount_ = 0;
    row_ = 0;
}

void DatabaseQuery::moveTo(size_t row)
{
    if (BeforeScroll)
        BeforeScroll(*this);
    row_ = row;
    if (AfterScroll)
        AfterScroll(*this);
}

void DatabaseQuery::First()
{
    if (!active_)
        throw EADSDatabaseError(QStringLiteral("First: Die Abfrage ist nicht geöffnet."));
    moveTo(0);
}

void DatabaseQuery::Next()
{
    if (!active_)
        throw EADSDatabaseError(QStringLiteral("Next: Die Abfrage ist nicht geöffnet."));
    if (row_ + 1 < rowCount_)
        moveTo(row_ + 1);
    else
        row_ = rowCount_; // end of the result: no row to scroll to
}

int DatabaseQuery::columnIndex(const QString &name) const
{
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    throw platform::EDatabaseError(QStringLiteral("Feld '%1' nicht gefunden").arg(name));
}

int DatabaseQuery::fieldIndex(const QString &name) const
{
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant DatabaseQuery::Value(int row, int column) const
{
    if (row < 0 || size_t(row) >= rowCount_ || column < 0 || column >= columns_.size())
        return QVariant();
    return cellValue(size_t(row), column);
}

QStringView DatabaseQuery::Text(int row, int column) const
{
    if (row < 0 || size_t(row) >= rowCount_ || column < 0 || column >= columns_.size())
        return {};
    const Cell &c = cells_[size_t(row) * size_t(columns_.size()) + size_t(column)];
    if (c.type != Cell::Text)
        return {};
    return QStringView(texts_.constData() + c.offset, qsizetype(c.length));
}

void DatabaseQuery::setRecNo(int recNo)
{
    if (!active_ || recNo < 1 || size_t(recNo) > rowCount_ || size_t(recNo - 1) == row_)
        return;
    moveTo(size_t(recNo - 1));
}

QueryField DatabaseQuery::fieldByName(const QString &name) const
{
    const int i = columnIndex(name);
    if (row_ >= rowCount_)
        return QueryField();
    return QueryField(cellValue(row_, i));
}

bool DatabaseQuery::locate(const QString &field, const QVariant &value, bool caseInsensitive)
{
    if (!active_)
        return false;
    const int col = columnIndex(field);
    const bool numeric = isNumeric(value);
    for (size_t r = 0; r < rowCount_; ++r) {
        const QVariant cell = cellValue(r, col);
        bool match = false;
        if (cell.isNull() || value.isNull()) {
            match = cell.isNull() && value.isNull();
        } else if (numeric) {
            bool ok = false;
            const double d = cell.toString().toDouble(&ok);
            match = ok && d == value.toDouble();
        } else {
            match = cell.toString().compare(value.toString(),
                                            caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
        }
        if (match) {
            moveTo(r);
            return true;
        }
    }
    return false;
}
