#pragma once
// The caller record of one incoming call in the monitor: what the alert
// window shows and the call log stores, and the line the call rings on.
#include "platform/DateTime.h"
#include "shared/CallLog.h"

#include <QString>
#include <cstdint>

namespace capi {
class IsdnLine;
}

// One incoming call in the monitor. Text setters ignore an unchanged text and
// cut a longer one to the length of its log-file field.
class CallerRecord {
public:
    static constexpr int kCallerNameChars = 50;
    static constexpr int kCallerChars = 25;
    static constexpr int kCallerSubaddressChars = 25;
    static constexpr int kCalledNumberChars = 25;
    static constexpr int kMsnNameChars = 30;
    static constexpr int kStatusChars = 15;

    int32_t Service() const { return Service_; }
    void setService(int32_t v) { Service_ = v; }
    const QString &CallerName() const { return CallerName_; }
    void setCallerName(const QString &v);
    const QString &Caller() const { return Caller_; }
    void setCaller(const QString &v);
    const QString &callerSubaddress() const { return CallerSubaddress_; }
    void setCallerSubaddress(const QString &v);
    const QString &CalledNumber() const { return CalledNumber_; }
    void setCalledNumber(const QString &v);
    const QString &MsnName() const { return MsnName_; }
    void setMsnName(const QString &v);
    const QString &Status() const { return Status_; }
    void setStatus(const QString &v);
    platform::SerialDateTime CallTime() const { return CallTime_; }
    void setCallTime(platform::SerialDateTime v) { CallTime_ = v; }
    capi::IsdnLine *Line() const { return Line_; }
    void setLine(capi::IsdnLine *v) { Line_ = v; }
    int32_t logPosition() const { return LogPosition_; }
    void setLogPosition(int32_t v) { LogPosition_ = v; }
    // The call-log file the record was appended to.
    const QString &LogFile() const { return LogFile_; }
    void setLogFile(const QString &v) { LogFile_ = v; }
    // A silent block rule's call: logged, never shown.
    bool Silent() const { return Silent_; }
    void setSilent(bool v) { Silent_ = v; }

private:
    int32_t Service_ = -1;
    QString CallerName_;
    QString Caller_;
    QString CallerSubaddress_;
    QString CalledNumber_;
    QString MsnName_;
    QString Status_;
    platform::SerialDateTime CallTime_ = 0;
    capi::IsdnLine *Line_ = nullptr;
    int32_t LogPosition_ = -1;
    QString LogFile_;
    bool Silent_ = false;
};

// The call-log record of a caller record.
CallLogRecord LogItemOf(const CallerRecord &caller);
