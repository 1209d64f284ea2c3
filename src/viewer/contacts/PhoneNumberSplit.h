#pragma once
// Splits a phone number as people write it ("030 1234567", "+49 (30) 123 45 67",
// "0171/1234567") into the three parts a number entry keeps: country code,
// area code and subscriber number. The area code is kept without the trunk
// prefix, so the entry's stored forms match a national call (0301234567 ->
// key 301234567) as well as one presented internationally (key 49301234567).
#include <QString>

struct SplitPhoneNumber {
    QString lc;     // "+49"; empty when the number could not be read
    QString vorw;   // "30"
    QString number; // "1234567", or the text as given when it could not be split
};

// defaultRegion: ISO 3166 code for numbers written without country code.
SplitPhoneNumber SplitPhone(const QString &text, const QString &defaultRegion = QStringLiteral("DE"));
