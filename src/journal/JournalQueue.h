#pragma once
// The records a desk has not yet sent to the server, kept in a file of the
// data folder so that they survive an outage, a crash and a restart. The
// file only grows (one JSON line per record); a second file, <queue>.sent,
// holds how far it has been sent. Once everything is sent both start again
// empty. A crash between a send and the note of it sends those records
// again, which the server takes as no change (their key is known).
#include "journal/JournalRecord.h"

#include <QString>
#include <deque>
#include <vector>

class JournalQueue {
public:
    explicit JournalQueue(QString path);
    ~JournalQueue();
    JournalQueue(const JournalQueue &) = delete;
    JournalQueue &operator=(const JournalQueue &) = delete;

    // Opens (creates, mode 0600) the file and reads the records not yet sent.
    // A damaged line is skipped and counted in skippedLines(); a line cut off
    // at the end (a crash while writing) is removed.
    bool open(QString *error);
    // Appends the records and puts them on the disk before returning.
    bool append(const std::vector<JournalRecord> &records, QString *error);
    // The records not yet sent, oldest first.
    const std::deque<JournalRecord> &pending() const { return pending_; }
    // The first `count` pending records are on the server.
    bool markSent(size_t count, QString *error);
    int skippedLines() const { return skipped_; }
    const QString &path() const { return path_; }

private:
    bool writeSentOffset(qint64 offset, QString *error);

    QString path_;
    int fd_ = -1;
    qint64 sentOffset_ = 0;
    std::deque<JournalRecord> pending_;
    std::deque<qint64> ends_; // file offset after each pending record
    int skipped_ = 0;
};
