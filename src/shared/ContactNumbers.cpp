#include "ContactNumbers.h"

QString NormalizeNumber(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            continue;
        if (c == QLatin1Char('0') && out.isEmpty())
            continue;
        out += c;
    }
    return out;
}

StoredNumberForms storedNumberFormsOf(const QString &lc, const QString &vorw, const QString &number)
{
    StoredNumberForms f;
    f.numberof = NormalizeNumber(number).left(15);
    f.vorwnumber = NormalizeNumber((vorw + number).left(25)).left(25);
    // The cut to 29 (not 30) is how the stored data has always been made:
    // a 30-digit number loses its last digit and lookups depend on that.
    f.lcvorwnumber = NormalizeNumber(((lc + vorw).left(15) + number).left(30)).left(29);
    return f;
}
