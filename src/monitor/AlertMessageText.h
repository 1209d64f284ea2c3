#pragma once
// The texts of the monitor's alert messages, built from the call's caller
// record. Plain functions, so they are tested without a display.
#include <QString>
#include <QStringList>

class CallerRecord;

// The status of a call from a number marked for automatic rejection.
inline constexpr char kAutoRejectedStatus[] = "Abgelehnt (a)";
// A call the user rejected with "Anruf ablehnen"; kept over the clearing
// cause, which only says that we ended the call ourselves.
inline constexpr char kUserRejectedStatus[] = "Abgelehnt";
// The target of the link that rejects a ringing call.
inline constexpr char kRejectLink[] = "Abweisen";

// The lines of a call's message: service, caller, called number (or its
// MSN description) and either the reject link or the automatic-rejection note.
QStringList AlertMessageLines(const CallerRecord &call);

// The message text (lines joined with CR LF) once the user rejected the
// call: everything from the first link on becomes a red "abgelehnt". A text
// without a link comes back unchanged.
QString RejectedAlertText(const QString &text);
