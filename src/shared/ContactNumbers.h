#pragma once
// A phone number as the contact database stores it: the parts as entered
// (country code, area code, subscriber number) plus three digit-only forms
// that the caller lookup compares with the normalised calling number.
#include <QString>

// Digits only, leading zeros dropped: "+49 (030) 12-34" -> "4903012 34" -> "490301234".
QString NormalizeNumber(const QString &s);

struct StoredNumberForms {
    QString numberof;     // number alone, at most 15 characters
    QString vorwnumber;   // area code and number, at most 25
    QString lcvorwnumber; // country code, area code and number, at most 29

    friend bool operator==(const StoredNumberForms &, const StoredNumberForms &) = default;
};

// The stored forms of a number entry; derived, never entered by hand.
StoredNumberForms storedNumberFormsOf(const QString &lc, const QString &vorw, const QString &number);
