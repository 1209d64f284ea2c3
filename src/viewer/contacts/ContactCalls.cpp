/*
 * Decides whether a logged call belongs to a contact and collects the contact's newest calls from
 * a log folder. A call belongs to the contact if it carries the contact's label, cut to 25
 * characters, or if its number key equals a stored form of one of the contact's numbers.
 * ContactCallMatch builds both tests once. LastCallsOf runs the exact test through SearchLogFolder
 * and stops the search through its flag.
 */
#include "viewer/contacts/ContactCalls.h"

#include "shared/ContactNumbers.h"
#include "viewer/log/CallSearch.h"
#include "viewer/statistics/DaySummary.h"

#include <QSet>
#include <atomic>

namespace viewer {

namespace {

constexpr int kLoggedCallerChars = 25;

QSet<QString> keysOf(const EditedContact &contact)
{
    QSet<QString> keys;
    for (const EditedNumber &k : contact.kommData()) {
        // Deleted entries give no keys, so calls from their numbers are no longer matched.
        if (k.state == EditedNumber::Deleted)
            continue;
        const StoredNumberForms f = storedNumberFormsOf(k.lc, k.vorw, k.number);
        // An entry without digits would claim every withheld call.
        for (const QString &form : {f.numberof, f.vorwnumber, f.lcvorwnumber})
            if (!form.isEmpty())
                keys.insert(form);
    }
    return keys;
}

} // namespace

// Any letter makes the caller a name and gives an empty key. Otherwise the result is
// NormalizeNumber of the text.
QString NumberKeyOfCaller(const QString &caller)
{
    // A logged name is no number, even if it holds digits ("Praxis 2").
    for (const QChar c : caller)
        if (c.isLetter())
            return QString();
    return NormalizeNumber(caller);
}

ContactCallMatch::ContactCallMatch(const EditedContact &contact)
    : label_(contact.contbez().left(kLoggedCallerChars)), keys_(keysOf(contact))
{
}

bool ContactCallMatch::operator()(const CallLogRecord &call) const
{
    // An empty label never matches, so a contact without a label is matched by number only.
    if (!label_.isEmpty() && call.Caller == label_)
        return true;
    const QString key = NumberKeyOfCaller(call.Caller);
    // The empty key of a name is never looked up, since keysOf stores no empty form.
    return !key.isEmpty() && keys_.contains(key);
}

// The test compares against CallerKey of the label because the index stores callers in that form.
// It may accept callers that the exact test later rejects.
bool ContactCallMatch::mayBeCaller(const QString &callerText, const QString &numberKey) const
{
    // The index keeps callers as CallerKey; the exact test follows on the file.
    if (!label_.isEmpty() && callerText == CallerKey(label_))
        return true;
    return !numberKey.isEmpty() && keys_.contains(numberKey);
}

bool CallIsFrom(const CallLogRecord &call, const EditedContact &contact)
{
    return ContactCallMatch(contact)(call);
}

std::vector<ContactCall> LastCallsOf(const EditedContact &contact, const QString &logFolder, int limit)
{
    std::vector<ContactCall> calls;
    const ContactCallMatch match(contact);
    if (match.isEmpty() || limit <= 0)
        return calls;
    // enough is set once limit calls are held, so the search stops. The check inside the loop
    // drops any further hits from the same day.
    std::atomic<bool> enough{false};
    SearchLogFolder(
        logFolder, [&match](const CallLogRecord &item) { return match(item); }, enough,
        [&](std::vector<SearchHit> &&hits) {
            // Days come newest first and each day's hits newest first.
            for (const SearchHit &h : hits) {
                if (int(calls.size()) >= limit)
                    break;
                calls.push_back({h.day, h.row.time, h.row.status, h.row.callTime});
            }
            if (int(calls.size()) >= limit)
                enough = true;
        });
    return calls;
}

} // namespace viewer
