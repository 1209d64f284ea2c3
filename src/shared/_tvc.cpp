/*
 * Holds the program-wide pointers to the settings object and to the open caller sets, mini
 * contacts, contact edit forms and viewer window. It implements the field setters of
 * TCallerSetObject and TvmMiniKontakt, which cut each value to its column width. TvmMiniKontakt's
 * communication entries are edited through AddKD, EditKD and DeleteKD. These copy only the
 * editable fields, derive the stored number forms and track each entry's save state; errors are
 * shown, not thrown. The service, reason and HTML text functions use the 23-entry service table
 * here.
 */
#include "_tvc.h"

#include "capi/InfoText.h"

#include "contactnumbers.h"

#include "platform/Exceptions.h"
#include "platform/MessageBox.h"

#include <array>

TLurvikIni *LurvikIni = nullptr;
std::vector<TCallerSetObject *> CallerSets;
std::vector<TvmMiniKontakt *> MiniContacts;
std::vector<Tcontacteditform *> ContactEditForms;
QObject *ViewerWindow = nullptr;

namespace {

using platform::Exception;
VELMORA_EXCEPTION(ERangeError, Exception)

void setCut(QString &field, const QString &value, int maxChars)
{
    // Only a changed value is assigned, and it is cut to maxChars: a 40-character name with limit
    // 30 keeps its first 30.
    if (value != field)
        field = value.left(maxChars);
}

struct ServiceEntry {
    const char *text; // UTF-8
    int image;
};

// Indexed by the ordinal of the CIP value.
const std::array<ServiceEntry, 23> kServices = {{
    {"Service unbekannt", 3},
    {"Sprachanruf", 0},
    {"Datenanruf", 2},
    {"Datenanruf (beschränkt)", 2},
    {"Fax- oder Telefonanruf (analog)", 5},
    {"Fax- oder Telefonanruf (analog)", 5},
    {"Videoanruf", 3},
    {"Datenanruf (PM)", 2},
    {"Datenanruf (56KBit)", 2},
    {"Datenanruf (TA)", 2},
    {"Telefonanruf", 0},
    {"Fax (2/3)", 1},
    {"Fax (4)", 1},
    {"Teletext (MM)", 2},
    {"Teletext (PM)", 2},
    {"Teletext (BM)", 2},
    {"Videotext", 3},
    {"Telex", 2},
    {"X400", 2},
    {"X200", 2},
    {"Videotelefonat (Audio)", 3},
    {"Videotelefonat (1ST)", 3},
    {"Videotelefonat (2ND)", 3},
}};

// Valid indexes are 0 to 22, the table's size.
bool validService(int service) { return service >= 0 && service < int(kServices.size()); }

void showKommError(const char *operation, const std::exception &e)
{
    platform::ShowError(QStringLiteral("# TvmMiniKontakt - ") + QLatin1String(operation) + QStringLiteral("\r\n")
                        + platform::describeException(e));
}

TvmKomm &entryAt(TvmKommArray &entries, int index)
{
    // Negative or too-large indexes throw ERangeError, which the KD methods catch and show.
    if (index < 0 || size_t(index) >= entries.size())
        throw ERangeError(QStringLiteral("Fehler bei Bereichsprüfung (Index %1)").arg(index));
    return entries[size_t(index)];
}

void copyEditable(TvmKomm &to, const TvmKomm &from)
{
    // Each editable field is cut to its width, e.g. number to 15 characters; autoreject is copied
    // unchanged.
    to.kommbez = from.kommbez.left(20);
    to.lc = from.lc.left(5);
    to.vorw = from.vorw.left(10);
    to.number = from.number.left(15);
    to.bemerkung = from.bemerkung.left(40);
    to.autoreject = from.autoreject;
    // numberof, vorwnumber and lcvorwnumber are always rebuilt from the cut lc, vorw and number,
    // so they cannot disagree with them.
    const TStoredNumberForms forms = StoredNumberForms(to.lc, to.vorw, to.number);
    to.numberof = forms.numberof;
    to.vorwnumber = forms.vorwnumber;
    to.lcvorwnumber = forms.lcvorwnumber;
}

} // namespace

void TCallerSetObject::setCallerName(const QString &v) { setCut(CallerName_, v, kCallerNameChars); }
void TCallerSetObject::setCaller(const QString &v) { setCut(Caller_, v, kCallerChars); }
void TCallerSetObject::setCallerSubaddress(const QString &v) { setCut(CallerSubaddress_, v, kCallerSubaddressChars); }
void TCallerSetObject::setCalledNumber(const QString &v) { setCut(CalledNumber_, v, kCalledNumberChars); }
void TCallerSetObject::setMsnName(const QString &v) { setCut(MsnName_, v, kMsnNameChars); }
void TCallerSetObject::setStatus(const QString &v) { setCut(Status_, v, kStatusChars); }

void TvmMiniKontakt::setAnrede(const QString &v) { setCut(anrede_, v, 30); }
void TvmMiniKontakt::setVname(const QString &v) { setCut(vname_, v, 30); }
void TvmMiniKontakt::setName(const QString &v) { setCut(name_, v, 30); }
void TvmMiniKontakt::setFirma(const QString &v) { setCut(firma_, v, 50); }
void TvmMiniKontakt::setTitel(const QString &v) { setCut(titel_, v, 25); }
void TvmMiniKontakt::setContbez(const QString &v) { setCut(contbez_, v, 80); }
void TvmMiniKontakt::setStr(const QString &v) { setCut(str_, v, 40); }
void TvmMiniKontakt::setPlz(const QString &v) { setCut(plz_, v, 10); }
void TvmMiniKontakt::setOrt(const QString &v) { setCut(ort_, v, 35); }
void TvmMiniKontakt::setZusatz(const QString &v) { setCut(zusatz_, v, 30); }
void TvmMiniKontakt::setKatbez(const QString &v) { setCut(katbez_, v, 30); }

void TvmMiniKontakt::ClearKD()
{
    komm_.clear();
}

int TvmMiniKontakt::AddKD(const TvmKomm &entry)
{
    try {
        // id, cid and state are taken from the entry; the rest goes through copyEditable, as in an
        // edit.
        TvmKomm added;
        added.id = entry.id;
        added.cid = entry.cid;
        added.state = entry.state;
        // The stored forms are always derived, never taken over.
        copyEditable(added, entry);
        komm_.push_back(std::move(added));
        // The new entry's index, e.g. 0 for the first entry after ClearKD; -1 only after a shown
        // error.
        return int(komm_.size()) - 1;
    } catch (const std::exception &e) {
        showKommError("AddKD", e);
        return -1;
    }
}

bool TvmMiniKontakt::EditKD(const TvmKomm &entry, int index)
{
    try {
        // An out-of-range index throws before anything is copied, so the list stays unchanged.
        TvmKomm &target = entryAt(komm_, index);
        copyEditable(target, entry);
        // A new entry stays new, so that saving inserts it.
        if (target.state == TvmKomm::Stored)
            target.state = TvmKomm::Changed;
        // States other than Stored, Deleted included, are left as they were.
        return true;
    } catch (const std::exception &e) {
        showKommError("EditKD", e);
        return false;
    }
}

bool TvmMiniKontakt::DeleteKD(int index)
{
    try {
        // The entry stays listed; saving deletes its row or skips it.
        entryAt(komm_, index).state = TvmKomm::Deleted;
        return true;
    } catch (const std::exception &e) {
        showKommError("DeleteKD", e);
        return false;
    }
}

// Identity inside the table: 5 stays 5, and 30 gives -1.
int CipToService(int cipValue) { return validService(cipValue) ? cipValue : -1; }

QString ServiceText(int service)
{
    return validService(service) ? QString::fromUtf8(kServices[size_t(service)].text) : QString();
}

// Outside the table the image is 3, entry 0's image.
int ServiceImageIndex(int service) { return validService(service) ? kServices[size_t(service)].image : 3; }

QString ReasonText(uint16_t reason)
{
    // Codes without their own word get the text of capi::InfoText through CapiReasonText.
    switch (reason) {
    case 0x3400: return QStringLiteral("Abgewiesen");
    case 0x3490: return QStringLiteral("Aufgelegt");
    case 0x349A: return QStringLiteral("Angenommen");
    case 0x34D1: return QStringLiteral("Unbekannt");
    case 0x34E6: return QStringLiteral("Abwesend");
    default: return CapiReasonText(reason);
    }
}

QString CapiReasonText(uint16_t reason) { return QString::fromUtf8(capi::InfoText(reason)); }

QString HtmlEscape(const QString &text)
{
    QString out = text;
    // Ampersand first, so the entities added below keep their own &.
    out.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    out.replace(QChar(0x2122), QStringLiteral("&trade;"));
    out.replace(QChar(0x20AC), QStringLiteral("&euro;"));
    out.replace(QChar(0x00A9), QStringLiteral("&copy;"));
    out.replace(QChar(0x00B6), QStringLiteral("&para;"));
    out.replace(QChar(0x00A7), QStringLiteral("&sect;"));
    return out;
}
