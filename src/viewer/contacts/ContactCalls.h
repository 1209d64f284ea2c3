#pragma once
// The calls of one contact, for its preview and its number window. The
// monitor logs a caller it found in the contacts by the contact's label (cut
// to the 25 characters of the record's caller field) and any other caller by
// number; so a call is the contact's when it carries that label, or when its
// number belongs to one of the contact's numbers by the lookup rule (digits
// without leading zeros equal a stored form of the entry), as for calls that
// came before the number was saved.
#include "shared/CallLog.h"
#include "viewer/contacts/EditedContact.h"

#include <QDate>
#include <QSet>
#include <QString>
#include <vector>

namespace viewer {

struct ContactCall {
    QDate day;
    QString time;   // "hh:nn:ss"
    QString status; // "Angenommen", "Abwesend", ...
    platform::SerialDateTime callTime = 0;
};

// The test of a call against one contact, made once for many calls.
class ContactCallMatch {
public:
    explicit ContactCallMatch(const EditedContact &contact);
    // A contact without label and numbers has no calls.
    bool isEmpty() const { return keys_.isEmpty() && label_.isEmpty(); }
    bool operator()(const CallLogRecord &call) const;
    // Whether calls logged under this caller text (CallerKey of the day
    // summaries) may be the contact's; numberKey is NumberKeyOfCaller of it. Never false for
    // a caller the exact test accepts.
    bool mayBeCaller(const QString &callerText, const QString &numberKey) const;

private:
    QString label_;
    QSet<QString> keys_;
};

// The digits a logged caller is looked up by; empty for a name.
QString NumberKeyOfCaller(const QString &caller);

// Whether the call is the contact's. Entries marked deleted, entries without
// digits and calls without a number never match by number.
bool CallIsFrom(const CallLogRecord &call, const EditedContact &contact);

// The contact's last calls in the log folder, newest first, at most limit.
// Unreadable log files are passed over.
std::vector<ContactCall> LastCallsOf(const EditedContact &contact, const QString &logFolder, int limit = 10);

} // namespace viewer
