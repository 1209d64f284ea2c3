#include "monitor/CallerRecord.h"

#include "platform/TextCut.h"

namespace {

// A longer text is cut to its log-file field; an unchanged one is left alone.
void setCut(QString &field, const QString &value, int maxChars)
{
    if (value != field)
        field = platform::LeftCharacters(value, maxChars);
}

} // namespace

void TCallerSetObject::setCallerName(const QString &v) { setCut(CallerName_, v, kCallerNameChars); }
void TCallerSetObject::setCaller(const QString &v) { setCut(Caller_, v, kCallerChars); }
void TCallerSetObject::setCallerSubaddress(const QString &v) { setCut(CallerSubaddress_, v, kCallerSubaddressChars); }
void TCallerSetObject::setCalledNumber(const QString &v) { setCut(CalledNumber_, v, kCalledNumberChars); }
void TCallerSetObject::setMsnName(const QString &v) { setCut(MsnName_, v, kMsnNameChars); }
void TCallerSetObject::setStatus(const QString &v) { setCut(Status_, v, kStatusChars); }

TProtokollItem LogItemOf(const TCallerSetObject &caller)
{
    TProtokollItem item;
    item.Service = caller.Service();
    item.CallerName = caller.CallerName();
    item.Caller = caller.Caller();
    item.CallerSubaddress = caller.CallerSubaddress();
    item.CalledNumber = caller.CalledNumber();
    item.MsnName = caller.MsnName();
    item.Status = caller.Status();
    item.CallTime = caller.CallTime();
    return item;
}
