/*
 * Implements the caller record's text setters, each passing its field and that field's character
 * limit to setCut, and LogItemOf, which copies the logged fields into a CallLogRecord. The line,
 * log position, log file and silent flag stay out of the log item.
 */
#include "monitor/CallerRecord.h"

#include "platform/TextCut.h"

namespace {

// A longer text is cut to its log-file field; an unchanged one is left alone.
void setCut(QString &field, const QString &value, int maxChars)
{
    // The stored text is already cut, so a value longer than maxChars never equals it and is cut
    // again on every call; only a value equal to the stored one skips the copy.
    if (value != field)
        field = platform::LeftCharacters(value, maxChars);
}

} // namespace

void CallerRecord::setCallerName(const QString &v) { setCut(CallerName_, v, kCallerNameChars); }
void CallerRecord::setCaller(const QString &v) { setCut(Caller_, v, kCallerChars); }
void CallerRecord::setCallerSubaddress(const QString &v) { setCut(CallerSubaddress_, v, kCallerSubaddressChars); }
void CallerRecord::setCalledNumber(const QString &v) { setCut(CalledNumber_, v, kCalledNumberChars); }
void CallerRecord::setMsnName(const QString &v) { setCut(MsnName_, v, kMsnNameChars); }
void CallerRecord::setStatus(const QString &v) { setCut(Status_, v, kStatusChars); }

CallLogRecord LogItemOf(const CallerRecord &caller)
{
    CallLogRecord item;
    item.Service = caller.Service();
    item.CallerName = caller.CallerName();
    item.Caller = caller.Caller();
    item.callerSubaddress = caller.callerSubaddress();
    item.CalledNumber = caller.CalledNumber();
    item.MsnName = caller.MsnName();
    item.Status = caller.Status();
    item.CallTime = caller.CallTime();
    return item;
}
