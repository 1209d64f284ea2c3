#pragma once
// A desk's monitor feeding the call journal: each time a call's record was
// written to the day file (first when the call comes, again with its
// outcome) the same record goes to the server as the next version of that
// call. The call id is the monitor's start time and the call's slot, so it
// stays unique over restarts of the monitor.
#include "journal/JournalWriter.h"
#include "shared/CallLog.h"

#include <QString>
#include <map>

class DeskJournal {
public:
    DeskJournal(QString connectPath, QString queuePath, QString desk, JournalWriter::Notice notice = {});

    // Never waits for the disk or the server.
    void recordWritten(int slot, const CallLogRecord &item);
    const QString &desk() const { return desk_; }
    JournalWriter &writer() { return writer_; }

    // Slots remembered for their next version; far more than lines ring at once.
    static constexpr size_t kKeptSlots = 256;

private:
    JournalWriter writer_;
    QString desk_;
    QString runId_;
    std::map<int, int> versions_; // slot -> last version sent
};
