#pragma once
// The monitor's caller lookup against a database server. A ringing call
// must never wait on a network: the lookup runs on a thread of its own with
// its own read-only connection, and the call path waits for the answer at
// most a given time. A lost connection is dropped and made again at the next
// lookup; the first lookup after a server restart finds the old connection
// dead and reconnects at once. State changes (lost, back) are reported once
// each through the notice hook.
#include "CallerMatch.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class ServerLookup {
public:
    using Notice = std::function<void(const QString &text)>;

    // connectPath: the server URI; statement: the lookup with three
    // parameters (p1 to p3), read from the columns contbez and autoreject.
    ServerLookup(QString connectPath, QStringList statement, Notice notice);
    // Waits a moment for a running statement, then leaves the thread to end
    // on its own: closing the program never hangs on a dead server.
    ~ServerLookup();
    ServerLookup(const ServerLookup &) = delete;
    ServerLookup &operator=(const ServerLookup &) = delete;

    // Connects and checks the tables; false with the reason in *error.
    bool connect(int waitMs, QString *error);
    // nullopt when the server did not answer within waitMs or failed.
    std::optional<CallerMatch> lookup(const QString &key, int waitMs);
    bool isConnected() const;

private:
    struct Shared;
    struct Job;
    std::shared_ptr<Job> submit(int kind, const QString &key);
    bool wait(const std::shared_ptr<Job> &job, int waitMs);
    void report(bool ok, const QString &error);

    std::shared_ptr<Shared> shared_;
    Notice notice_;
    bool reachable_ = true; // as last reported
};
