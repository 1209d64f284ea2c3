#include "viewer/contacts/PhoneNumberSplit.h"

#include <QHash>

#include <phonenumbers/phonenumberutil.h>

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

namespace {

// Finding the area code's length formats the whole number, the dearest step
// of a split. The length follows from the country, the number's length and
// its leading digits (area codes are prefix-free and at most five digits
// long), so a large import asks libphonenumber once per area.
int areaCodeLength(PhoneNumberUtil *util, const PhoneNumber &parsed, const std::string &national)
{
    thread_local QHash<QByteArray, int> known;
    const QByteArray key = QByteArray::number(parsed.country_code()) + '/' + QByteArray::number(national.size())
                         + '/' + QByteArray::fromStdString(national.substr(0, 6));
    if (const auto it = known.constFind(key); it != known.cend())
        return it.value();
    const int length = util->GetLengthOfNationalDestinationCode(parsed);
    if (known.size() > 20000)
        known.clear();
    known.insert(key, length);
    return length;
}

} // namespace

SplitPhoneNumber SplitPhone(const QString &text, const QString &defaultRegion)
{
    SplitPhoneNumber out;
    const QString trimmed = text.trimmed();
    out.number = trimmed;
    PhoneNumberUtil *util = PhoneNumberUtil::GetInstance();
    PhoneNumber parsed;
    if (util->Parse(trimmed.toStdString(), defaultRegion.toStdString(), &parsed) != PhoneNumberUtil::NO_PARSING_ERROR)
        return out;
    // A short local number ("12345") carries no area code: guessing one from
    // its first digits would store a number that never calls.
    // An extension (";ext=99", "x99", "ext. 99") is dialled after the
    // number: it stays with it as " x99", so the entry still names that desk
    // (its digits are the number a call from it shows) and reads back alike.
    const QString extension = parsed.has_extension()
                                ? QStringLiteral(" x") + QString::fromStdString(parsed.extension())
                                : QString();
    std::string national;
    if (!util->IsValidNumber(parsed)) {
        // Written with its country code, the code is certain even when the
        // rest fits no known plan: keep the two apart, so the number is one
        // with "0800 123456" however it was spelt.
        if (trimmed.startsWith(QLatin1Char('+'))) {
            util->GetNationalSignificantNumber(parsed, &national);
            out.lc = QLatin1Char('+') + QString::number(parsed.country_code());
            out.number = QString::fromStdString(national) + extension;
        }
        return out;
    }
    util->GetNationalSignificantNumber(parsed, &national);
    const int ndc = areaCodeLength(util, parsed, national);
    const QString nsn = QString::fromStdString(national);
    out.lc = QLatin1Char('+') + QString::number(parsed.country_code());
    out.vorw = nsn.left(ndc);
    out.number = nsn.mid(ndc) + extension;
    return out;
}
