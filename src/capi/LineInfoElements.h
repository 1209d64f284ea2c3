#pragma once
// The information elements an INFO_IND carries for a line, and their
// decoders. Each decoder reads the element's contents (the bytes after the
// length) and returns false when the element is too short to say anything;
// none reads beyond the bytes given.
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <cstdint>

namespace capi {

// Q.931 message types reported by OnInfoMessage (InfoNumber 0x80xx).
enum class Q931Message : uint8_t {
    Alerting = 0x01,
    CallProceeding = 0x02,
    Connect = 0x07,
    ConnectAcknowledge = 0x0F,
    Progress = 0x03,
    Setup = 0x05,
    SetupAcknowledge = 0x0D,
    Resume = 0x26,
    ResumeAcknowlegde = 0x2E,
    ResumeReject = 0x22,
    Suspend = 0x25,
    SuspendAcknowledge = 0x2D,
    SuspendReject = 0x21,
    UserInformation = 0x20,
    Disconnect = 0x45,
    Release = 0x4D,
    ReleaseComplete = 0x5A,
    Restart = 0x46,
    RestartAcknowledge = 0x4E,
    Segment = 0x60,
    CongestionControl = 0x79,
    Information = 0x7B,
    Facility = 0x62,
    Notify = 0x6E,
    Status = 0x7D,
    StatusEnquiry = 0x75,
};
// False for a type outside the table.
bool Q931MessageOf(uint16_t infoNumber, Q931Message &message);

// ---- decoders of info element contents (the bytes after the length) ----
// Each returns false when the element is too short to say anything; none
// reads beyond the bytes given.

struct ChannelIdInfo {
    bool PrimaryRate = false;
    bool Exclusive = false;
    int ChannelSelection = 0;  // octet 3 bits 2-1
    int ChannelType = 0;       // primary rate: 1 B-channel units, 2 H0, 3 H11, 4 H12, else 0
    int Channel = 0;           // primary rate: channel number
};
bool DecodeInfoChannelID(const QByteArray &element, ChannelIdInfo &out);

struct ProgressInfo {
    int CodingStandard = 0;
    int Location = 0;     // 0..6 for locations 0, 1, 2, 4, 5, 7, 8
    int Description = 0;  // 1-4 kept, 8 gives 4, anything else 5
};
bool DecodeInfoProgress(const QByteArray &element, ProgressInfo &out);

// The 32-bit charge value of InfoNumber 0x4000 / 0x4001.
bool DecodeInfoCharge(const QByteArray &element, uint32_t &value);

// Display text, at most 80 characters.
QString DecodeInfoDisplay(const QByteArray &element);

// The digits of a called party number element (after octet 3).
QString DecodeInfoCalledDigits(const QByteArray &element);

// Date/time element (year, month, day, hour, minute[, second]) as a text in
// the locale's order and separators: day first unless the short date format
// starts with M, two-digit year, seconds 0 when absent. Empty when short.
QString InfoDateTimeText(const QByteArray &element, const QLocale &locale);
// The element's date and time. The two-digit year falls within the 100
// years from 50 years before today's year. False when the element is short
// or names no real date or time (the exchange's bytes are not trusted).
bool DecodeInfoDateTime(const QByteArray &element, const QDate &today, QDateTime &out);

}  // namespace capi
