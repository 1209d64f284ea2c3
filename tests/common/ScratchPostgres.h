#pragma once
// A PostgreSQL server of its own for tests and benchmarks: a scratch cluster
// made with initdb in a temporary folder, started on a free local port and
// stopped and removed when the process ends. PostgreSQL refuses to run as
// root, so as root the server runs as the user "nobody". Connections go over
// TCP with a password (the folder's socket is trusted for the set-up).
// VELMORA_PG_BINDIR names the server's programs; default: the newest
// /usr/lib/postgresql/*/bin.
#include <QString>

class ScratchPostgres {
public:
    // The process's server, started at the first call; nullptr when
    // PostgreSQL is not installed or did not start (reason() says why).
    static ScratchPostgres *shared();
    static QString reason();

    ~ScratchPostgres();
    ScratchPostgres(const ScratchPostgres &) = delete;
    ScratchPostgres &operator=(const ScratchPostgres &) = delete;

    static QString password(); // has characters a URI must encode
    int port() const { return port_; }
    // postgresql://velmora:<password>@127.0.0.1:<port>/<database>
    QString uri(const QString &database) const;
    // A new empty database; its URI. Empty after a failure.
    QString newDatabase();
    // Runs SQL as the superuser over the folder's socket; false on failure.
    bool psql(const QString &database, const QString &sql) const;

    // Fast shutdown (every connection ends) and start again on the same port;
    // start on a running server does nothing.
    bool stop();
    bool start();

private:
    ScratchPostgres() = default;
    bool init(QString *why);
    QString run(const QString &command) const; // "" on success, else the output
    QString asServerUser(const QString &command) const;

    QString bin_;
    QString dir_;
    int port_ = 0;
    int databases_ = 0;
    bool running_ = false;
};
