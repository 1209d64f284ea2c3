/*
 * Turns each record written to the day file into the next version of that call and hands it to the
 * writer without waiting; a per-slot counter gives the version.
 */
#include "journal/DeskJournal.h"

#include <QDateTime>

DeskJournal::DeskJournal(QString connectPath, QString queuePath, QString desk, JournalWriter::Notice notice)
    : writer_(std::move(connectPath), std::move(queuePath), std::move(notice)),
      desk_(desk.left(kDeskNameChars)),
      runId_(QString::number(QDateTime::currentMSecsSinceEpoch(), 36))
{
}

void DeskJournal::recordWritten(int slot, const CallLogRecord &item)
{
    JournalRecord r;
    r.desk = desk_;
    r.callId = runId_ + QLatin1Char('-') + QString::number(slot);
    r.version = ++versions_[slot];
    r.madeAtMs = QDateTime::currentMSecsSinceEpoch();
    r.call = item;
    writer_.add(std::move(r));
    // std::map is ordered by slot, so the lowest slots are forgotten first; a forgotten slot
    // written again starts at version 1.
    while (versions_.size() > kKeptSlots)
        versions_.erase(versions_.begin());
}
