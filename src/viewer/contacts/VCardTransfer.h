#pragma once
// Contacts in and out of the contact database as vCard files. An import is
// one transaction: a broken file or a failing write leaves the database as
// it was. A card whose UID names a stored contact that still has its names
// or one of its numbers, or whose names and display label equal those of a
// stored contact, is that contact again: it is not added twice, only numbers
// it does not have yet are added to it, so importing a file again changes
// nothing, also after the contact was renamed.
#include "viewer/contacts/EditedContact.h"
#include "viewer/contacts/VCard.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class DatabaseConnection;

namespace viewer {

class ContactStore;

struct VCardImportResult {
    bool ok = false;
    int read = 0;    // cards in the file
    int added = 0;   // new contacts
    int updated = 0; // stored contacts that got numbers
    QString error;   // why nothing was imported
    QStringList notes; // what the file held that was passed over
};

// A file's cards read and turned into contacts, ready to be written. This is
// the slow part of an import; it needs no database, so it runs before the
// write lock is taken, and the window runs it on a worker thread.
struct PreparedVCards {
    QString error; // why nothing can be imported
    QStringList notes;
    int read = 0;
    std::vector<EditedContact> contacts;
    // Per contact: the stored contact its card's UID names, else 0.
    std::vector<int> uidIds;
};

// The UID an exported card carries: this prefix and the contact's id.
inline constexpr char kContactUidPrefix[] = "urn:velmora:kontakt:";
// The contact id a UID of ours names; 0 for any other UID.
int ContactIdOfUid(const QString &uid);
// Told (done, total) cards now and then; returns false to give up (the
// result's error is then empty and it holds no contacts).
using VCardProgress = std::function<bool(int done, int total)>;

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

PreparedVCards PrepareVCards(const QByteArray &data, const VCardProgress &progress = {});
// Reads at most kMaxVCardFileBytes from path, of whatever kind, and prepares them.
PreparedVCards ReadVCardFile(const QString &path, const VCardProgress &progress = {});
// Writes prepared contacts through store in one transaction (its messages are
// collected into the result instead of being shown).
VCardImportResult ImportPreparedVCards(ContactStore &store, const PreparedVCards &prepared);

// Both steps at once.
VCardImportResult ImportVCards(ContactStore &store, const QByteArray &data);
VCardImportResult ImportVCardFile(ContactStore &store, const QString &path);

// Writes every contact, sorted by display label, into path (replaced whole
// or not at all).
VCardExportResult ExportVCardFile(DatabaseConnection *connection, const QString &path,
                                  VCardVersion version = VCardVersion::V3);

} // namespace viewer
