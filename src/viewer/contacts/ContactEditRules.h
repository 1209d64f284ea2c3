#pragma once
// What the contact edit form and the number dialog decide, without widgets:
// the proposed display name and when it follows the name fields, the length
// limits of every field, the key filters, when OK and Übernehmen are enabled,
// the category id of a typed category, and the number entries as the grid
// shows them. The forms only wire their controls to these.
#include "viewer/contacts/EditedContact.h"

#include <QChar>
#include <QString>
#include <QStringList>
#include <vector>

namespace viewer::contactedit {

// Input limits of the edit form's fields (characters).
struct FieldLimits {
    static constexpr int anrede = 30, titel = 25, vname = 30, name = 30, firma = 50, contbez = 80;
    static constexpr int str = 40, plz = 10, ort = 35, zusatz = 30, katbez = 30;
};

// Input limits of the number dialog (characters).
struct NumberLimits {
    static constexpr int kommbez = 20, lc = 5, vorw = 10, number = 15, bemerkung = 40;
};

// The salutations the "Anrede" drop-down offers; free text is accepted too.
QStringList SalutationItems();

// The display name proposed for first name V, last name N and company F:
// "F / N, V", "N, V", "F / V", "F / N", or the one non-empty part; a
// proposal made of two or three parts is cut to 80 characters.
QString ProposedDisplayName(const QString &vname, const QString &name, const QString &firma);

// Whether the display name field still follows the proposal. The form keeps
// one per open contact and calls it from its change and key handlers (not
// while it fills its controls).
class DisplayNameFollower {
public:
    bool follows() const { return follows_; }
    void setFollows(bool follows) { follows_ = follows; }

    // A key is about to be typed into Vorname, Name or Firma: a display name
    // that differs from the current proposal is the user's own from now on.
    void beforeNameKey(const QString &displayName, const QString &proposal);
    // Vorname, Name or Firma changed: the text the display name field should
    // show now (the new proposal while following, else displayName unchanged).
    QString afterNameChange(const QString &displayName, const QString &newProposal) const;
    // The display name field changed: it follows again once it equals the proposal.
    void afterDisplayNameChange(const QString &displayName, const QString &proposal);

private:
    bool follows_ = true;
};

// Key filter of Vorname, Name, Firma, Kontaktbezeichnung, Kategorie and the
// number's Bezeichnung: true when the typed character is to be dropped
// (a blank at the very beginning).
bool DropsLeadingBlank(QChar typed, int cursorPosition);
// Key filters of the number dialog: the country code takes digits and "+",
// the area code digits only (backspace is always let through by the editor).
bool AcceptsCountryCodeKey(QChar typed);
bool AcceptsAreaCodeKey(QChar typed);

// OK: not disabled and one of Vorname, Name, Firma filled; Übernehmen also
// needs a change.
bool OkEnabled(bool disabled, const QString &vname, const QString &name, const QString &firma);
bool ApplyEnabled(bool disabled, bool modified, const QString &vname, const QString &name, const QString &firma);
// The number dialog's OK: a designation is given.
bool NumberOkEnabled(const QString &kommbez);

// One category as the form lists it (vmKategorieDaten).
struct Category {
    QString katbez;
    int id = 0;
};

// The id of the first category whose name equals text when the letters a to
// z are compared without regard to case (checkKate); 0 when none does, so
// the store creates it.
int CategoryIdOf(const QString &text, const std::vector<Category> &categories);
// Upper case of the letters a to z only, as the category comparison uses it.
QString UpperAsciiLetters(const QString &text);

// A number entry from the dialog's values, each cut to its limit, in the given
// state (EditedNumber::New for "Hinzufügen"). The stored forms are left to addKD/editKD.
EditedNumber NumberEntry(const QString &kommbez, const QString &lc, const QString &vorw, const QString &number,
                    const QString &bemerkung, bool autoreject, uint8_t state = EditedNumber::New);
// The entry a new contact starts with when it is opened for a caller's number:
// "Telefon" and the number cut to 15 characters, state new.
EditedNumber PresetNumberEntry(const QString &number);

// A row of the number grid: the entry's position in the contact's list (the
// hidden "id" column) and the entry. Deleted entries are not shown.
struct NumberRow {
    int position = 0;
    const EditedNumber *entry = nullptr;
};
std::vector<NumberRow> VisibleNumberRows(const EditedContact &contact);

} // namespace viewer::contactedit
