#pragma once
// One call record on its way from a desk's monitor to the call journal on
// the contact server. A call is known by its desk and call id; every change
// of the call (its outcome) is a newer version of the same record, so the
// key desk + call id + version names one record exactly and sending it twice
// changes nothing.
#include "shared/CallLog.h"

#include <QByteArray>
#include <QString>
#include <optional>

extern const QString kJournalRegistryKey; // "Software\Velmora\Journal"
extern const QString kDeskValue;          // "Desk"
// The channel the server announces new and changed calls on.
inline constexpr char kJournalChannel[] = "velmora_call";
// The queue of records not yet on the server, in the data folder.
inline constexpr char kJournalQueueFile[] = "journal.queue";
inline constexpr int kDeskNameChars = 64;
inline constexpr int kCallIdChars = 40;

struct JournalRecord {
    QString desk;
    QString callId;
    int version = 1;
    // The desk's clock (ms since the epoch) when the record was made; the
    // server dates the call by the record's age when it arrives.
    qint64 madeAtMs = 0;
    CallLogRecord call;
    int durationSeconds = -1; // -1: not known

    // One line of JSON, ending in '\n'.
    QByteArray toLine() const;
    // nullopt for a line that is no record (damaged or cut off).
    static std::optional<JournalRecord> fromLine(QByteArrayView line);

    friend bool operator==(const JournalRecord &, const JournalRecord &) = default;
};

// The desk name from the registry (HKEY_CURRENT_USER, else
// HKEY_LOCAL_MACHINE), by default the host name; cut to kDeskNameChars.
QString ConfiguredDeskName();
