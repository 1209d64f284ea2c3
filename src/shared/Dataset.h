#pragma once
// A small dataset layer over SQLite, or over a PostgreSQL server when the
// connection path is a postgresql:// URI: a connection that opens an existing
// contact database (never creates one) and queries whose SQL is given line
// by line, with parameters bound by position. Opening a query reads its whole result into memory, so
// no statement stays open on the file between calls and a result can be
// walked, counted and searched freely.
//
// Every failure is thrown as EADSDatabaseError carrying a message.
#include "DatasetError.h"
#include "SqlDialect.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>


class QSqlQuery;
struct sqlite3;
struct sqlite3_stmt;
class DatabaseQuery;

class DatabaseConnection {
public:
    explicit DatabaseConnection(QString name = QStringLiteral("AdsConnection1"));
    ~DatabaseConnection();
    DatabaseConnection(const DatabaseConnection &) = delete;
    DatabaseConnection &operator=(const DatabaseConnection &) = delete;

    // settings; take effect at the next Connect.
    QString Name;        // what a query shows as its databaseName
    QString ConnectPath; // the database file, or a postgresql:// URI
    QString Username;    // SQLite only; a server takes them from the URI
    QString Password;    // kept for completeness; SQLite does not check it
    bool ReadOnly = false;
    bool LoginPrompt = false;

    // Opens the existing file; throws EADSDatabaseError when it is missing,
    // not a database or holds no tables. A server: throws when it cannot be
    // reached or refuses the login. Connecting again first disconnects.
    void Connect();
    // Closes every query on this connection, then the database.
    void Disconnect();
    bool IsConnected() const { return connected_; }

    // The engine behind ConnectPath and its statements that differ.
    SqlEngine Engine() const;
    const SqlDialect &Dialect() const { return DialectOf(Engine()); }
    // ConnectPath for messages: a server's password left out.
    QString DisplayName() const;

    // Runs statements that return nothing and take no parameters
    // (transaction control), separated by "; ". Throws EADSDatabaseError.
    void execDirect(const QString &statements);

    // For the queries: the Qt connection, unique in the process.
    QSqlDatabase database() const;
    QString qtConnectionName() const { return qtName_; }

private:
    friend class DatabaseQuery;
    void attach(DatabaseQuery *q);
    void detach(DatabaseQuery *q);
    // An empty text, or why the file could not be brought up to date.
    QString upgradeFile(QSqlDatabase &db) const;
    void connectFile();
    void connectServer();
    // Server only, around each statement: a connection the server dropped
    // (a restart, a broken network) is opened anew before the next statement.
    // One dropped inside a transaction refuses everything but ROLLBACK, so a
    // save can never go on, half lost, in a new session and report success.
    void prepareServerStatement(const QString &statement);
    bool serverIdle() const;
    bool serverLost() const;
    void reopenServer();
    // After a failed statement; true when it may simply run again (the
    // connection was dropped outside a transaction and is open again).
    bool recoverServer(bool wasIdle);

    QString qtName_;
    bool connected_ = false;
    // The open file's SQLite handle, kept: looking the Qt connection up
    // by name for each statement costs a global lock and a copy.
    sqlite3 *sqliteHandle_ = nullptr;
    bool lostInTransaction_ = false;
    std::vector<DatabaseQuery *> queries_;
};

// One column value of the current row. NULL reads as "", 0 and false.
class QueryField {
public:
    explicit QueryField(QVariant value = {}) : value_(std::move(value)) {}
    bool IsNull() const { return value_.isNull(); }
    QString asString() const;
    // Throws EConvertError for a text that is no integer.
    qint32 asInteger() const;
    bool asBoolean() const;
    const QVariant &value() const { return value_; }

private:
    QVariant value_;
};

// One parameter of the statement, in the order the statement names them.
class QueryParameter {
public:
    explicit QueryParameter(QString name = {}) : name_(std::move(name)) {}
    const QString &Name() const { return name_; }
    void setAsString(const QString &v) { value_ = v; }
    void setAsInteger(qint32 v) { value_ = v; }
    void setAsBoolean(bool v) { value_ = v; }
    void Clear() { value_ = QVariant(); }
    const QVariant &value() const { return value_; }

private:
    QString name_;
    QVariant value_;
};

class DatabaseQuery {
public:
    using Event = std::function<void(DatabaseQuery &)>;

    explicit DatabaseQuery(DatabaseConnection *connection = nullptr);
    ~DatabaseQuery();
    DatabaseQuery(const DatabaseQuery &) = delete;
    DatabaseQuery &operator=(const DatabaseQuery &) = delete;

    // The connection the query runs on; changing it closes the query.
    void setConnection(DatabaseConnection *connection);
    DatabaseConnection *Connection() const { return connection_; }
    QString databaseName() const;

    // The statement, one entry per line; line breaks count as blanks.
    // Parameters are re-read from it (and their values dropped) whenever it changes.
    QStringList SQL;

    // Whether a result may be edited and whether every column is read. The
    // layer never changes rows through a result, so they only document intent.
    bool RequestLive = false;
    bool ReadAllColumns = true;

    int paramCount();
    QueryParameter &Params(int index); // throws EADSDatabaseError when out of range

    // A statement that returns rows; anything else is refused before it runs.
    void Open();
    // INSERT, UPDATE, DELETE; refused on a read-only connection.
    void execSQL();
    // Rows the last execSQL changed.
    int RowsAffected() const { return rowsAffected_; }
    void Close();
    bool Active() const { return active_; }

    int RecordCount() const { return int(rowCount_); }
    void First();
    void Next();
    bool eof() const { return !active_ || row_ >= rowCount_; }
    int RecNo() const { return int(row_) + 1; }

    // Case-insensitive column name; throws EDatabaseError when unknown.
    QueryField fieldByName(const QString &name) const;
    // For grids that show the whole result: a column's index (-1 when
    // unknown) and any cell by row (from 0) and column.
    int fieldIndex(const QString &name) const;
    QVariant Value(int row, int column) const;
    // A text cell without copying it (empty for NULL and non-text cells);
    // valid until the query is closed or opened again.
    QStringView Text(int row, int column) const;
    // Makes row recNo (from 1) the current one, with the scroll events.
    void setRecNo(int recNo);
    QStringList fieldNames() const { return columns_; }

    // Makes the first row whose column equals value the current one
    // (numbers compare as numbers, texts optionally without regard to case).
    bool locate(const QString &field, const QVariant &value, bool caseInsensitive = true);

    void disableControls() { ++controlsDisabled_; }
    void enableControls()
    {
        if (controlsDisabled_ > 0)
            --controlsDisabled_;
    }
    bool controlsDisabled() const { return controlsDisabled_ > 0; }

    Event AfterOpen;
    Event BeforeScroll;
    Event AfterScroll;

private:
    friend class DatabaseConnection;
    struct Prepared;
    void parseIfChanged();
    QString statementText() const;
    void requireConnected(const char *operation) const;
    void moveTo(size_t row);
    int columnIndex(const QString &name) const;
    void openServer();
    void openSqlite();
    [[noreturn]] void failOpen(const QString &what) const;
    void bindSqliteParameters(sqlite3_stmt *stmt) const;
    void readSqliteRows(sqlite3_stmt *stmt);
    void execServer();
    // Binds and runs the server statement; throws naming the operation.
    // mayRepeat: a read, run again once after a dropped connection.
    QSqlQuery &runServerStatement(const char *operation, bool mayRepeat);
    // The statement prepared on the server, kept while SQL stays the same;
    // *prepared false when the server refused to prepare it.
    QSqlQuery &serverStatement(bool *prepared);
    // Drops every kept statement (server, SQLite read and write).
    void dropStatements();

    DatabaseConnection *connection_ = nullptr;
    QStringList parsedSql_;
    bool parsed_ = false;
    QString sqliteText_;          // statement with every parameter as "?"
    std::vector<QueryParameter> params_;
    std::unique_ptr<QSqlQuery> serverStatement_;
    // The SQLite read statement, prepared once and kept while SQL and the
    // connection stay the same (reset after every read, so it holds no lock).
    struct SqliteFinalize {
        void operator()(sqlite3_stmt *stmt) const;
    };
    std::unique_ptr<sqlite3_stmt, SqliteFinalize> sqliteStatement_;
    // execSQL's SQLite statement, prepared once while SQL stays the same: a
    // bulk write repeats one statement thousands of times.
    std::unique_ptr<QSqlQuery> sqliteWriteStatement_;

    bool active_ = false;
    QStringList columns_;
    // The result, read whole: one cell per row and column, the texts in one
    // buffer, so a large result costs few allocations to read and to drop.
    struct Cell {
        enum Type : quint8 { Null, Integer, Real, Text, Blob } type = Null;
        quint32 length = 0;
        union {
            qint64 integer;
            double real;
            quint64 offset;
        };
    };
    QVariant cellValue(size_t row, int column) const;
    // Makes a read result the query's, with the open and scroll events.
    void takeResult(QStringList columns, std::vector<Cell> cells, const std::vector<char16_t> &texts,
                    QByteArray blobs, size_t rows);
    static Cell readSqliteCell(sqlite3_stmt *stmt, int column, std::vector<char16_t> &texts, QByteArray &blobs);
    std::vector<Cell> cells_;
    QString texts_;
    QByteArray blobs_;
    size_t rowCount_ = 0;
    size_t row_ = 0;
    int rowsAffected_ = 0;
    int controlsDisabled_ = 0;
};
