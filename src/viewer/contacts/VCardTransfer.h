#pragma once
// Contacts in and out of the contact database as vCard files. An import is
// one transaction: a broken file or a failing write leaves the database as
// it was. A card whose names and display label equal those of a stored
// contact is that contact again: it is not added twice, only numbers it
// does not have yet are added to it, so importing a file again changes
// nothing.
#include "viewer/contacts/VCard.h"

#include <QByteArray>
#include <QString>

class EditedContact;
class DatabaseConnection;

namespace viewer {

class ContactStore;

struct VCardImportResult {
    bool ok = false;
    int read = 0;    // cards in the file
    int added = 0;   // new contacts
    int updated = 0; // stored contacts that got numbers
    QString error;   // why nothing was imported
};

struct VCardExportResult {
    bool ok = false;
    int written = 0;
    QString error;
};

// The contact a card becomes: names, address, category text and numbers
// (split into country code, area code and number, default region DE); the
// display label by the edit form's rules, FN when there are no names.
void ContactFromVCard(const VCardContact &card, EditedContact &contact);
// The card of a stored contact.
VCardContact VCardFromContact(const EditedContact &contact);
// How a number entry is written in a card: "+49 30 1234567", "030 1234567".
QString PhoneTextOf(const QString &lc, const QString &vorw, const QString &number);

// Imports the cards in data through store (its messages are collected into
// the result instead of being shown).
VCardImportResult ImportVCards(ContactStore &store, const QByteArray &data);
VCardImportResult ImportVCardFile(ContactStore &store, const QString &path);

// Writes every contact, sorted by display label, into path (replaced whole
// or not at all).
VCardExportResult ExportVCardFile(DatabaseConnection *connection, const QString &path,
                                  VCardVersion version = VCardVersion::V3);

} // namespace viewer
