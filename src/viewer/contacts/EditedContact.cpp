/*
 * Holds the edited contact's fields, each cut to its column length, along with the number list
 * that the save acts on. Setters cut only a changed value. Each number entry gets its editable
 * fields cut and its three stored forms recomputed by storedNumberFormsOf. editKD and deleteKD
 * change an entry's state instead of removing it, so the save can see new, changed and deleted
 * entries. After a commit, markSaved drops the deleted entries, marks the rest stored under the
 * new id, and records the fields as the loaded row for the next conflict check.
 */
#include "viewer/contacts/EditedContact.h"

#include "platform/Exceptions.h"
#include "platform/MessageBox.h"
#include "platform/TextCut.h"
#include "shared/ContactNumbers.h"

namespace {

using platform::Exception;
VELMORA_EXCEPTION(ERangeError, Exception)

void setCut(QString &field, const QString &value, int maxChars)
{
    // An equal value leaves the field untouched. A differing one is cut. For example, a
    // 35-character value passed to setVname keeps its first 30.
    if (value != field)
        field = platform::LeftCharacters(value, maxChars);
}

void showKommError(const char *operation, const std::exception &e)
{
    // The message is the heading line with the operation name, then describeException's text. The
    // callers then return -1 or false.
    platform::ShowError(QStringLiteral("# MiniKontakt - ") + QLatin1String(operation) + QStringLiteral("\r\n")
                        + platform::describeException(e));
}

EditedNumber &entryAt(EditedNumbers &entries, int index)
{
    // Throws instead of returning, so editKD and deleteKD report a bad index through the same
    // catch as other errors. For example, index 3 in a list of 3 entries fails.
    if (index < 0 || size_t(index) >= entries.size())
        throw ERangeError(QStringLiteral("Fehler bei Bereichsprüfung (Index %1)").arg(index));
    return entries[size_t(index)];
}

// id, cid and state are not copied here, so each caller decides them. The limits are the column
// widths noted in EditedNumber.
void copyEditable(EditedNumber &to, const EditedNumber &from)
{
    to.kommbez = from.kommbez.left(20);
    to.lc = from.lc.left(5);
    to.vorw = from.vorw.left(10);
    to.number = from.number.left(15);
    to.bemerkung = from.bemerkung.left(40);
    to.autoreject = from.autoreject;
    // The forms are computed from the cut values, so they match what the row will store.
    const StoredNumberForms forms = storedNumberFormsOf(to.lc, to.vorw, to.number);
    to.numberof = forms.numberof;
    to.vorwnumber = forms.vorwnumber;
    to.lcvorwnumber = forms.lcvorwnumber;
}

} // namespace

void EditedContact::setAnrede(const QString &v) { setCut(anrede_, v, 30); }
void EditedContact::setVname(const QString &v) { setCut(vname_, v, 30); }
void EditedContact::setName(const QString &v) { setCut(name_, v, 30); }
void EditedContact::setFirma(const QString &v) { setCut(firma_, v, 50); }
void EditedContact::setTitel(const QString &v) { setCut(titel_, v, 25); }
void EditedContact::setContbez(const QString &v) { setCut(contbez_, v, 80); }
void EditedContact::setStr(const QString &v) { setCut(str_, v, 40); }
void EditedContact::setPlz(const QString &v) { setCut(plz_, v, 10); }
void EditedContact::setOrt(const QString &v) { setCut(ort_, v, 35); }
void EditedContact::setZusatz(const QString &v) { setCut(zusatz_, v, 30); }
void EditedContact::setKatbez(const QString &v) { setCut(katbez_, v, 30); }

void EditedContact::clearKD()
{
    komm_.clear();
}

int EditedContact::addKD(const EditedNumber &entry)
{
    try {
        EditedNumber added;
        added.id = entry.id;
        added.cid = entry.cid;
        added.state = entry.state;
        // The stored forms are always derived, never taken over.
        copyEditable(added, entry);
        komm_.push_back(std::move(added));
        // The new entry is last, so its index is the size minus one. For example, adding to 2
        // entries returns 2.
        return int(komm_.size()) - 1;
    } catch (const std::exception &e) {
        showKommError("AddKD", e);
        return -1;
    }
}

bool EditedContact::editKD(const EditedNumber &entry, int index)
{
    try {
        EditedNumber &target = entryAt(komm_, index);
        copyEditable(target, entry);
        // A new entry stays new, so that saving inserts it.
        if (target.state == EditedNumber::Stored)
            target.state = EditedNumber::Changed;
        return true;
    } catch (const std::exception &e) {
        showKommError("EditKD", e);
        return false;
    }
}

bool EditedContact::deleteKD(int index)
{
    try {
        // The entry stays listed; saving deletes its row or skips it.
        entryAt(komm_, index).state = EditedNumber::Deleted;
        return true;
    } catch (const std::exception &e) {
        showKommError("DeleteKD", e);
        return false;
    }
}

StoredContactRow EditedContact::fieldsAsRow() const
{
    // Aggregate initialisation, so the order must follow StoredContactRow's members. katbez and
    // the numbers are not part of the row.
    return {anrede_, titel_, vname_, name_, firma_, contbez_, str_, plz_, ort_, zusatz_, kat_};
}

void EditedContact::markSaved(int32_t id)
{
    id_ = id;
    // The deleted entries are removed first, so the indices of the entries that remain shift down.
    // The rest take the new contact id and become Stored.
    std::erase_if(komm_, [](const EditedNumber &k) { return k.state == EditedNumber::Deleted; });
    for (EditedNumber &k : komm_) {
        k.cid = id;
        k.state = EditedNumber::Stored;
    }
    // Records the fields just written, so the next save's unchanged check compares against them.
    loaded_ = fieldsAsRow();
}
