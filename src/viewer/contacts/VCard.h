#pragma once
// vCard files (2.1, 3.0 and 4.0) as phones, mail programs and address-book
// servers write them: folded lines, quoted-printable values with their soft
// line breaks, escaped commas and semicolons, UTF-8 or a declared charset
// (ISO-8859-1, Windows-1252). Only what a contact here can hold is read: N,
// FN, ORG, ADR, TEL with its type, CATEGORIES; photos, logos and everything
// else are passed over. Writing produces 3.0 or 4.0 with CRLF lines folded
// at 75 octets.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace viewer {

struct VCardPhone {
    QString number; // as written in the file, "tel:" taken off
    QString label;  // the number's label, derived from its TYPE
    QString remark = {}; // our own X-BEMERKUNG
    bool reject = false; // our own X-ABLEHNEN=1: calls from it are rejected
};

struct VCardContact {
    QString salutation; // N prefix words that are a salutation ("Herr", "Frau", ...)
    QString title;      // the other N prefix words ("Dr.", "Prof.")
    QString givenName;  // N, second component
    QString familyName; // N, first component
    QString formattedName; // FN
    QString organization;  // ORG, first component
    QString street, extended, locality, postalCode; // first ADR
    QString category;   // first of CATEGORIES
    QString uid;        // UID
    std::vector<VCardPhone> phones;
};

struct VCardParseResult {
    std::vector<VCardContact> contacts;
    QString error; // empty on success; otherwise nothing is to be used
    QStringList notes; // what was passed over, with its line
};

// Files larger than this are refused unread.
constexpr qint64 kMaxVCardFileBytes = 32 * 1024 * 1024;
// A TEL value longer than this is no phone number (and would cost the
// number parser dearly): it is passed over with a note.
constexpr int kMaxPhoneChars = 64;

// Reads every card of the file's content. A binary, truncated or otherwise
// broken file gives an error naming what is wrong (with the line) and no
// contacts at all.
VCardParseResult ParseVCards(const QByteArray &data);

// The label a TEL line's types give ("Mobil", "Tel.Büro", "Fax", ...).
QString PhoneLabelOfTypes(const QStringList &types);
// The TYPE values that give label back ({"cell"} for "Mobil"); empty for a
// label of the user's own.
QStringList PhoneTypesOfLabel(const QString &label);

enum class VCardVersion { V3, V4 };

// One card; lines end in CRLF and are folded at 75 octets.
QByteArray WriteVCard(const VCardContact &contact, VCardVersion version);

} // namespace viewer
