#pragma once
// The contact as formatted text (the unit _getHTMLcontactdata): the card of
// the contact list's preview and the page of the number window. Database
// texts are quoted, so whatever a field holds shows as itself.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class DatabaseConnection;
class EditedContact;

namespace viewer {

struct ContactCardData {
    QString contbez, katbez, anrede, titel, vname, name, firma, str, plz, ort;
};

struct ContactNumberData {
    QString kommbez, lc, vorw, number, bemerkung;
};

// The card with nothing in it but the picture.
QStringList EmptyContactCard();
// Head line, then the address lines with the numbers beside them at 310
// pixels; numbers beyond the address lines get lines of their own.
QStringList ContactCardLines(const ContactCardData &contact, const std::vector<ContactNumberData> &numbers);

// The number window's page for a contact with numbers, and the page without.
QStringList NumberPageLines(const QString &label, const std::vector<ContactNumberData> &numbers);
QStringList NoNumberDataPage(const QString &label);

// The card's fields and numbers of contact id, read as ReadContactCard does.
struct ContactCardRead {
    ContactCardData card;
    std::vector<ContactNumberData> numbers;
};
std::optional<ContactCardRead> ReadContactCardData(DatabaseConnection *connection, int id);

// Reads the card of contact id (R5, R6). Nothing when the id is below 1, the
// connection is closed or the contact does not exist; throws on a database
// error. With a call-log folder the contact's last calls follow the card.
std::optional<QStringList> ReadContactCard(DatabaseConnection *connection, int id, const QString &callLogFolder = {});

// How many last calls the card lists.
inline constexpr int kCardCalls = 5;
// The lines of a contact's last calls under its card; none without calls.
struct ContactCall;
QStringList LastCallLines(const std::vector<ContactCall> &calls);
// The contact with this label and these numbers, as its calls are found.
EditedContact ContactForCalls(const QString &label, const std::vector<ContactNumberData> &numbers);
// The last calls of a contact with this label and these numbers in the
// call-log folder, as lines; none without a folder or without calls.
QStringList ContactCallLines(const QString &label, const std::vector<ContactNumberData> &numbers,
                             const QString &callLogFolder);

// The number window's reads: the label (R7; nothing when the contact is not
// there) and the numbers (R8). Both throw on a database error.
std::optional<QString> ReadContactLabel(DatabaseConnection *connection, int id);
std::vector<ContactNumberData> ReadContactNumbers(DatabaseConnection *connection, int id);

} // namespace viewer
