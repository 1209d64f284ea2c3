#include "viewer/contacts/ContactCalls.h"

#include "shared/ContactNumbers.h"
#include "viewer/log/CallSearch.h"

#include <QSet>
#include <atomic>

namespace viewer {

namespace {

constexpr int kLoggedCallerChars = 25;

bool matches(const CallLogRecord &call, const QString &label, const QSet<QString> &keys)
{
    if (!label.isEmpty() && call.Caller == label)
        return true;
    // A logged name is no number, even if it holds digits ("Praxis 2").
    for (const QChar c : call.Caller)
        if (c.isLetter())
            return false;
    const QString key = NormalizeNumber(call.Caller);
    return !key.isEmpty() && keys.contains(key);
}

QSet<QString> keysOf(const EditedContact &contact)
{
    QSet<QString> keys;
    for (const EditedNumber &k : contact.kommData()) {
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

bool CallIsFrom(const CallLogRecord &call, const EditedContact &contact)
{
    return matches(call, contact.contbez().left(kLoggedCallerChars), keysOf(contact));
}

std::vector<ContactCall> LastCallsOf(const EditedContact &contact, const QString &logFolder, int limit)
{
    std::vector<ContactCall> calls;
    const QSet<QString> keys = keysOf(contact);
    const QString label = contact.contbez().left(kLoggedCallerChars);
    if ((keys.isEmpty() && label.isEmpty()) || limit <= 0)
        return calls;
    std::atomic<bool> enough{false};
    SearchLogFolder(
        logFolder,
        [&keys, &label](const CallLogRecord &item) { return matches(item, label, keys); },
        enough,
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
