/*
 * Holds the widget-free decisions of the contact edit form and the number dialog: the proposed
 * display name, key filters, OK and apply enabling, category lookup by name, and number entries
 * cut to their limits. Most functions are pure and depend only on their arguments.
 * DisplayNameFollower keeps one flag, follows_, which its handlers change in the order the form
 * calls them: beforeNameKey before a key reaches a name field, afterNameChange after the field
 * changed, and afterDisplayNameChange when the display name itself changes.
 */
#include "viewer/contacts/ContactEditRules.h"

namespace viewer::contactedit {

QStringList SalutationItems()
{
    return {QStringLiteral("Herr"), QStringLiteral("Frau"), QStringLiteral("Firma"), QStringLiteral("Praxis"),
            QStringLiteral("Bürogemeinschaft")};
}

QString ProposedDisplayName(const QString &v, const QString &n, const QString &f)
{
    // Example: v "Anna", n "Meier", f "" gives hv and hn only, so the second branch yields "Meier,
    // Anna".
    const bool hv = !v.isEmpty(), hn = !n.isEmpty(), hf = !f.isEmpty();
    QString joined;
    if (hv && hn && hf)
        joined = f + QStringLiteral(" / ") + n + QStringLiteral(", ") + v;
    else if (hv && hn)
        joined = n + QStringLiteral(", ") + v;
    else if (hv && hf)
        joined = f + QStringLiteral(" / ") + v;
    else if (hn && hf)
        joined = f + QStringLiteral(" / ") + n;
    else if (hv)
        return v;
    else if (hn)
        return n;
    else
        return f;
    // Only the joined forms reach this cut to FieldLimits::contbez (80).
    return joined.left(FieldLimits::contbez);
}

void DisplayNameFollower::beforeNameKey(const QString &displayName, const QString &proposal)
{
    // Example: proposal "Meier, Anna" while the field shows "Meier A." turns following off, so a
    // later afterNameChange keeps "Meier A.".
    if (follows_ && displayName != proposal)
        follows_ = false;
}

QString DisplayNameFollower::afterNameChange(const QString &displayName, const QString &newProposal) const
{
    return follows_ ? newProposal : displayName;
}

void DisplayNameFollower::afterDisplayNameChange(const QString &displayName, const QString &proposal)
{
    // This handler only ever turns following back on; it never turns it off.
    if (displayName == proposal)
        follows_ = true;
}

bool DropsLeadingBlank(QChar typed, int cursorPosition)
{
    // A blank typed anywhere after position 0 passes.
    return typed == QLatin1Char(' ') && cursorPosition == 0;
}

namespace {
// Compares code units, so only '0' to '9' pass, not other Unicode digits.
bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool anyFilled(const QString &a, const QString &b, const QString &c)
{
    return !a.isEmpty() || !b.isEmpty() || !c.isEmpty();
}
} // namespace

bool AcceptsCountryCodeKey(QChar typed) { return isAsciiDigit(typed) || typed == QLatin1Char('+'); }
bool AcceptsAreaCodeKey(QChar typed) { return isAsciiDigit(typed); }

bool OkEnabled(bool disabled, const QString &vname, const QString &name, const QString &firma)
{
    return !disabled && anyFilled(vname, name, firma);
}

bool ApplyEnabled(bool disabled, bool modified, const QString &vname, const QString &name, const QString &firma)
{
    // Apply needs a change on top of every OK condition.
    return modified && OkEnabled(disabled, vname, name, firma);
}

bool NumberOkEnabled(const QString &kommbez) { return !kommbez.isEmpty(); }

QString UpperAsciiLetters(const QString &text)
{
    QString out = text;
    // The loop writes through the reference into the copy out; letters outside a to z, such as
    // 'ä', stay unchanged.
    for (QChar &c : out)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return out;
}

int CategoryIdOf(const QString &text, const std::vector<Category> &categories)
{
    // Example: "kunde" matches "Kunde", but "ärzte" does not match "Ärzte" because 'ä' is not
    // raised. With duplicate names the first one in the list wins.
    const QString key = UpperAsciiLetters(text);
    for (const Category &c : categories)
        if (UpperAsciiLetters(c.katbez) == key)
            return c.id;
    return 0;
}

EditedNumber NumberEntry(const QString &kommbez, const QString &lc, const QString &vorw, const QString &number,
                    const QString &bemerkung, bool autoreject, uint8_t state)
{
    EditedNumber e;
    // left() leaves shorter values as they are and cuts longer ones to the NumberLimits value.
    e.kommbez = kommbez.left(NumberLimits::kommbez);
    e.lc = lc.left(NumberLimits::lc);
    e.vorw = vorw.left(NumberLimits::vorw);
    e.number = number.left(NumberLimits::number);
    e.bemerkung = bemerkung.left(NumberLimits::bemerkung);
    e.autoreject = autoreject;
    e.state = state;
    return e;
}

EditedNumber PresetNumberEntry(const QString &number)
{
    return NumberEntry(QStringLiteral("Telefon"), {}, {}, number, {}, false, EditedNumber::New);
}

std::vector<NumberRow> VisibleNumberRows(const EditedContact &contact)
{
    std::vector<NumberRow> rows;
    const EditedNumbers &all = contact.kommData();
    // position is the index in the full list, deleted entries included, so it can differ from the
    // grid row. The stored pointers point into the contact's list and stay valid only while that
    // list is not changed.
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].state != EditedNumber::Deleted)
            rows.push_back({int(i), &all[i]});
    return rows;
}

} // namespace viewer::contactedit
