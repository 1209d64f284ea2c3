#pragma once
// Sends a desk's call records to the journal on the contact server. The call
// path only hands a record over (a lock and a wake-up): a thread of its own
// puts it into the durable queue, then sends the queue in order, in batches
// of one transaction each. While the server cannot be reached the records
// wait in the queue; the thread tries again every retry interval and sends
// the backlog when the server is back. Lost and back are reported once each
// through the notice hook.
#include "journal/JournalRecord.h"

#include <QString>
#include <functional>
#include <memory>

class JournalWriter {
public:
    using Notice = std::function<void(const QString &text)>;

    // connectPath: the server URI; queuePath: the queue file (data folder).
    JournalWriter(QString connectPath, QString queuePath, Notice notice = {});
    // Waits a moment for a batch under way, then leaves the thread to end on
    // its own: closing the monitor never hangs on a dead server.
    ~JournalWriter();
    JournalWriter(const JournalWriter &) = delete;
    JournalWriter &operator=(const JournalWriter &) = delete;

    // Never waits for the disk or the server.
    void add(JournalRecord record);
    // Waits until every record added so far is on the server; false after ms.
    bool waitSent(int ms);
    // Records handed over or queued and not yet on the server.
    size_t pendingCount() const;
    // How long to wait before the next attempt after a failure (default 1000 ms).
    void setRetryMs(int ms);

    // Records per transaction.
    static constexpr int kBatchSize = 500;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};
