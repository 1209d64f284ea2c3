/*
 * Decodes the contents of INFO_IND information elements into plain values, and dispatches a line's
 * INFO_IND in doInfo to the event its info number selects. Numbers with bit 0x8000 report Q.931
 * message types, numbers with bit 0x4000 report charges, and the rest select one element decoder
 * or fall through to OnInfo. Each event is raised only when its handler is set and, except OnInfo,
 * when the line's Infos set holds the matching flag.
 */
#include "capi/LineInfoElements.h"

#include "capi/IsdnLine.h"
#include "capi/StructBytes.h"

#include <algorithm>
#include <iterator>

namespace capi {

namespace {

// First separator of a QLocale date or time format ("dd.MM.yy" -> '.').
QChar separatorOf(const QString &format, QChar fallback)
{
    // Letters and quote marks are format fields; the first other character is the separator, e.g.
    // "dd.MM.yy" gives '.', and a format with none gives the fallback.
    for (QChar ch : format)
        if (!ch.isLetter() && ch != QLatin1Char('\''))
            return ch;
    return fallback;
}

} // namespace

bool Q931MessageOf(uint16_t infoNumber, Q931Message &message)
{
    static constexpr uint8_t types[] = {0x01, 0x02, 0x07, 0x0F, 0x03, 0x05, 0x0D, 0x26, 0x2E,
                                        0x22, 0x25, 0x2D, 0x21, 0x20, 0x45, 0x4D, 0x5A, 0x46,
                                        0x4E, 0x60, 0x79, 0x7B, 0x62, 0x6E, 0x7D, 0x75};
    // Only numbers with bit 0x8000 carry a message type, in the low byte: 0x8001 gives type 0x01,
    // while 0x0001 is rejected.
    if (!(infoNumber & 0x8000))
        return false;
    const uint8_t type = static_cast<uint8_t>(infoNumber & 0xFF);
    // Checking the table first means the cast below only yields a value listed in Q931Message.
    if (std::find(std::begin(types), std::end(types), type) == std::end(types))
        return false;
    message = static_cast<Q931Message>(type);
    return true;
}

bool DecodeInfoChannelID(const QByteArray &e, ChannelIdInfo &out)
{
    if (e.isEmpty())
        return false;
    // out is cleared only once the element is non-empty, so an empty element leaves it untouched.
    out = {};
    const uint8_t o3 = byteAt(e, 0);
    out.PrimaryRate = o3 & 0x20;
    out.Exclusive = o3 & 0x08;
    out.ChannelSelection = o3 & 0x03;
    // Only primary rate elements carry the channel type and channel number octets; a basic rate
    // element stops after octet 3.
    if (!out.PrimaryRate)
        return true;
    int at = 1;
    if (o3 & 0x40) {
        // Interface identifier (octets 3.1) up to the byte with bit 8 set.
        while (at < e.size() && !(byteAt(e, at) & 0x80))
            ++at;
        // Steps past the byte with bit 8 set; when no byte has it, at lands beyond the element and
        // the checks below skip both octets.
        ++at;
    }
    if (at < e.size()) {
        // The low nibble gives the type: 3, 6, 8 and 9 map to 1..4 as listed in ChannelIdInfo,
        // anything else to 0.
        switch (byteAt(e, at) & 0x0F) {
        case 3: out.ChannelType = 1; break;
        case 6: out.ChannelType = 2; break;
        case 8: out.ChannelType = 3; break;
        case 9: out.ChannelType = 4; break;
        default: out.ChannelType = 0; break;
        }
    }
    // The channel number is the octet after the type octet, without its extension bit.
    if (at + 1 < e.size())
        out.Channel = byteAt(e, at + 1) & 0x7F;
    return true;
}

bool DecodeInfoProgress(const QByteArray &e, ProgressInfo &out)
{
    if (e.size() < 2)
        return false;
    // Indexed by the location nibble. -1 marks nibbles with no slot; these, and nibbles 9 and
    // above, give 0. E.g. nibble 4 gives 3, nibble 7 gives 5.
    static constexpr int locations[] = {0, 1, 2, -1, 3, 4, -1, 5, 6};
    const int loc = byteAt(e, 0) & 0x0F;
    out.CodingStandard = (byteAt(e, 0) >> 5) & 0x03;
    out.Location = loc < 9 && locations[loc] >= 0 ? locations[loc] : 0;
    const int desc = byteAt(e, 1) & 0x7F;
    // E.g. 2 stays 2, 8 gives 4, and 0 or 9 give 5.
    out.Description = desc >= 1 && desc <= 4 ? desc : (desc == 8 ? 4 : 5);
    return true;
}

bool DecodeInfoCharge(const QByteArray &e, uint32_t &value)
{
    if (e.size() < 4)
        return false;
    value = dwordAt(e, 0);
    return true;
}

// left(80) caps the text at 80 bytes, each byte read as one Latin-1 character.
QString DecodeInfoDisplay(const QByteArray &e) { return QString::fromLatin1(e.left(80)); }

// Octet 3 is dropped; an empty element gives an empty string.
QString DecodeInfoCalledDigits(const QByteArray &e) { return QString::fromLatin1(e.mid(1)); }

QString InfoDateTimeText(const QByteArray &e, const QLocale &locale)
{
    if (e.size() < 5)
        return {};
    const QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    const QChar dateSep = separatorOf(dateFormat, QLatin1Char('/'));
    const QChar timeSep = separatorOf(locale.timeFormat(QLocale::ShortFormat), QLatin1Char(':'));
    auto two = [](int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    // E.g. bytes 5, 3, 9 with the format "dd.MM.yy" give the date "09.03.05"; the year is taken
    // mod 100.
    const QString year = two(byteAt(e, 0) % 100), month = two(byteAt(e, 1)), day = two(byteAt(e, 2));
    const QString date = dateFormat.startsWith(QLatin1Char('M')) ? month + dateSep + day + dateSep + year
                                                                 : day + dateSep + month + dateSep + year;
    // Seconds are written as 00 when only five bytes came.
    return date + QLatin1Char(' ') + two(byteAt(e, 3)) + timeSep + two(byteAt(e, 4)) + timeSep +
           two(e.size() > 5 ? byteAt(e, 5) : 0);
}

bool DecodeInfoDateTime(const QByteArray &e, const QDate &today, QDateTime &out)
{
    // A first byte above 99 is no two-digit year and is rejected.
    if (e.size() < 5 || byteAt(e, 0) > 99)
        return false;
    const int first = today.year() - 50;
    // Example: today's year 2024 gives first 1974 and base 1900; byte 80 gives 1980, and byte 5
    // gives 1905, below first, so 2005.
    int year = first - first % 100 + byteAt(e, 0);
    if (year < first)
        year += 100;
    const QDate date(year, byteAt(e, 1), byteAt(e, 2));
    const QTime time(byteAt(e, 3), byteAt(e, 4), e.size() > 5 ? byteAt(e, 5) : 0);
    // QDate and QTime take the raw bytes, so a month 13 or hour 25 makes an invalid value that is
    // rejected here.
    if (!date.isValid() || !time.isValid())
        return false;
    out = QDateTime(date, time);
    return true;
}

// A line's INFO_IND: the element goes to the event its number names.
void IsdnLineBase::doInfo()
{
    const uint16_t number = lastMessage_.InfoNumber;
    const QByteArray element = structContent(lastMessage_.InfoElement);

    if (number & 0x8000) {
        Q931Message message;
        // For 0x8000 numbers the progress flag gates OnInfoMessage; types outside the table are
        // dropped.
        if (Infos.Contains(infoProgress) && Q931MessageOf(number, message) && OnInfoMessage)
            OnInfoMessage(*this, message);
        return;
    }
    if (number & 0x4000) {
        uint32_t value = 0;
        if (!Infos.Contains(infoCharge) || !OnCharge || !DecodeInfoCharge(element, value))
            return;
        // 0x4000 reports units and 0x4001 currency; other numbers in the 0x4000 range are decoded
        // but raise nothing.
        if (number == 0x4000)
            OnCharge(*this, value, 0, ckUnits);
        else if (number == 0x4001)
            OnCharge(*this, 0, value, ckCurrency);
        return;
    }
    switch (number) {
    case 0x18: {
        ChannelIdInfo c;
        if (Infos.Contains(infoChannelID) && OnInfoChannelID && DecodeInfoChannelID(element, c))
            OnInfoChannelID(*this, c.PrimaryRate, c.Exclusive, c.ChannelSelection, c.ChannelType, c.Channel);
        return;
    }
    case 0x1E: {
        ProgressInfo pr;
        if (Infos.Contains(infoProgress) && OnInfoProgress && DecodeInfoProgress(element, pr))
            OnInfoProgress(*this, pr.CodingStandard, pr.Location, pr.Description);
        return;
    }
    case 0x28:
        if (Infos.Contains(infoDisplay) && OnInfoDisplay)
            OnInfoDisplay(*this, DecodeInfoDisplay(element));
        return;
    case 0x29:
        if (Infos.Contains(infoDateTime) && OnInfoDateTime) {
            QDateTime when;
            Debug(QStringLiteral("Info date/time: ") + InfoDateTimeText(element, QLocale()));
            // A date the exchange got wrong is dropped, not turned into a failure.
            if (DecodeInfoDateTime(element, QDate::currentDate(), when))
                OnInfoDateTime(*this, when);
        }
        return;
    case 0x70:
        // Digits accumulate across INFO_INDs even when OnInfoCPN is not raised, so each event
        // reports every digit collected so far.
        collectedDigits_ += DecodeInfoCalledDigits(element);
        if (Infos.Contains(infoCPN) && OnInfoCPN)
            OnInfoCPN(*this, collectedDigits_);
        return;
    case 0x7E:
        if (Infos.Contains(infoUUS)) {
            // Capped at 128 bytes and stored only when infoUUS is set.
            UUSDataReceived = element.left(128);
            if (OnInfoUUS)
                OnInfoUUS(*this, QString::fromLatin1(UUSDataReceived));
        }
        return;
    default:
        // Any other number reaches OnInfo with the raw contents, whatever Infos holds.
        if (OnInfo)
            OnInfo(*this, number, element);
        return;
    }
}

} // namespace capi
