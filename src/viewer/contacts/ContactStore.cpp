/*
 * Writes edited contacts into the contact, addr, com and kat tables and reads one back, reporting
 * each failure through the error_ hook instead of throwing. Whole operations (insertConData,
 * editConData, deleteDS) run inside a write transaction: saveWhole opens it, runs a write callback
 * built from the single-step methods, and then either commits, marks the contact saved, reloads it
 * and calls refresh_, or rolls back and restores the category id. BeginWrite, commitWrite and
 * rollbackWrite share depth_, so nested levels become savepoints. exec keeps one query object per
 * distinct statement text for reuse. editConData compares the stored row with the row loaded
 * earlier, and on a difference asks before it overwrites.
 */
#include "viewer/contacts/ContactStore.h"

#include "platform/Exceptions.h"
#include "platform/MessageBox.h"
#include "shared/Dataset.h"
#include "shared/ContactNumbers.h"


namespace viewer {

namespace {

// Closing lines of the error texts: kSaveTail follows the failure of a single step or id lookup,
// kContactSaveTail follows the failure of a whole save.
const char kSaveTail[] = "Kontaktdaten können nicht gespeichert werden.";
const char kContactSaveTail[] = "Kontakt kann nicht gespeichert werden.";
const char kContactNotFound[] = "Kontakt konnte in der Datenbank nicht gefunden werden!";
const char kNumberNotFound[] = "Rufnummer konnte in der Datenbank nicht gefunden werden!";
// Separates the heading, the cause and the closing line of every message built below.
const QString kCrLf = QStringLiteral("\r\n");

// The literals are UTF-8 and hold umlauts, so they go through fromUtf8 rather than Latin-1.
QString text(const char *utf8) { return QString::fromUtf8(utf8); }

// NULL would read back the same, but other tools and the duplicate check of
// the import see an empty text more plainly.
QVariant textParam(const QString &s) { return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s); }

QString describe(const std::exception &e) { return platform::describeException(e); }

// Reads the current record of a contactforlistview query into a StoredContactRow. Both the
// snapshot taken on load and the fresh read in checkUnchanged come through here, so the two are
// compared over exactly the same columns.
StoredContactRow storedRowOf(const DatabaseQuery &q)
{
    auto s = [&q](const char *col) { return q.fieldByName(QLatin1String(col)).asString(); };
    StoredContactRow r;
    r.anrede = s("anrede");
    r.titel = s("titel");
    r.vname = s("vname");
    r.name = s("name");
    r.firma = s("firma");
    r.contbez = s("contbez");
    r.str = s("str");
    r.plz = s("plz");
    r.ort = s("ort");
    r.zusatz = s("zusatz");
    // kat is the only field read as a number; all the other fields are compared as text.
    r.kat = q.fieldByName(QStringLiteral("kat")).asInteger();
    return r;
}

} // namespace

// The question editConData asks when the stored row no longer equals the one that was loaded.
const QString ContactStore::kChangedMeanwhile =
    QStringLiteral("Der Kontakt wurde inzwischen geändert. Trotzdem speichern?");

// Hourglass while a statement runs; also on the way out through an error.
class ContactStore::Busy {
public:
    // Tells the hook true on construction and false on destruction, so an early return or an
    // exception still ends the busy state. Guards can nest (editAddrDB calls insertAddrDB), and
    // the hook then sees true, true, false, false.
    explicit Busy(const BusyHook &hook) : hook_(hook)
    {
        if (hook_)
            hook_(true);
    }
    ~Busy()
    {
        if (hook_)
            hook_(false);
    }
    // Not copyable: each guard gives exactly one true and one false.
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;

private:
    // A reference to the store's hook: the store must outlive the guard, and whatever hook is set
    // when the guard dies receives the false.
    const BusyHook &hook_;
};

// error_ and ask_ default to the platform message box and yes/no question. A hook left empty
// silences the messages or, for ask_, refuses the overwrite.
ContactStore::ContactStore(DatabaseConnection *connection)
    : connection_(connection), error_([](const QString &t) { platform::ShowError(t); }),
      ask_([](const QString &t) { return platform::AskYesNo(t); })
{
}

// Needs both a connection object and a live connection; every whole operation checks this first.
bool ContactStore::IsConnected() const { return connection_ && connection_->IsConnected(); }

// With no error hook the message is dropped.
void ContactStore::showText(const QString &t)
{
    if (error_)
        error_(t);
}

// Builds "# Kalvio - <heading>", the exception text and an optional tail, each on its own line.
// deleteDS passes no tail and gets two lines.
void ContactStore::showFailure(const char *heading, const std::exception &e, const char *tail)
{
    QString t = QStringLiteral("# Kalvio - ") + text(heading) + kCrLf + describe(e);
    if (tail)
        t += kCrLf + text(tail);
    showText(t);
}

ContactStore::~ContactStore() = default;

// Runs a statement and returns the number of rows it changed; the edit steps treat 0 as "row not
// found". Exceptions from the database pass through to the caller.
int ContactStore::exec(const QStringList &sql, const std::vector<QVariant> &params)
{
    // The key is the statement's lines joined by newlines, so a repeated statement reuses its
    // prepared query. operator[] inserts an empty pointer on first use, and that pointer is filled
    // just below.
    std::unique_ptr<DatabaseQuery> &kept = statements_[sql.join(QLatin1Char('\n'))];
    if (!kept) {
        kept = std::make_unique<DatabaseQuery>(connection_);
        kept->SQL = sql;
    }
    DatabaseQuery &q = *kept;
    // Parameters bind by position, so the order of params must follow the order of the :names in
    // the text.
    for (size_t i = 0; i < params.size(); ++i) {
        const QVariant &v = params[i];
        QueryParameter &p = q.Params(int(i));
        // Only bool and int keep their type. Any other variant, the strings from textParam
        // included, is bound as text.
        if (v.typeId() == QMetaType::Bool)
            p.setAsBoolean(v.toBool());
        else if (v.typeId() == QMetaType::Int)
            p.setAsInteger(v.toInt());
        else
            p.setAsString(v.toString());
    }
    q.execSQL();
    return q.RowsAffected();
}

// Used when an UPDATE changed no row: heading, what was not found, and the closing line.
void ContactStore::showNotFound(const char *operation, const char *what, const char *tail)
{
    showText(QStringLiteral("# Kalvio - ") + text(operation) + kCrLf + text(what) + kCrLf + text(tail));
}

// ---------------------------------------------------------------- transactions

namespace {
// Runs a transaction statement directly, outside the cached queries.
void runPlain(DatabaseConnection *connection, const QString &statement)
{
    // Throws instead of returning, so a lost connection takes the same catch paths as a failing
    // statement.
    if (!connection || !connection->IsConnected())
        throw EADSDatabaseError(QStringLiteral("Keine Verbindung zur Datenbank."));
    connection->execDirect(statement);
}
} // namespace

// depth_ counts the open levels. Level 0 uses the dialect's begin, and deeper levels open
// savepoint w<depth>: a second call at depth 1 issues SAVEPOINT w1. The count rises only after the
// statement succeeded.
void ContactStore::BeginWrite()
{
    // The next id cannot be taken by another writer between reading and
    // inserting: the dialect's begin keeps other writers out until the end.
    runPlain(connection_, depth_ == 0 ? QString::fromLatin1(connection_->Dialect().beginWrite)
                                      : QStringLiteral("SAVEPOINT w%1").arg(depth_));
    ++depth_;
}

void ContactStore::commitWrite()
{
    // With nothing open, nothing happens.
    if (depth_ <= 0)
        return;
    // At depth 1 this commits. Deeper, it releases the innermost savepoint: at depth 2 it issues
    // RELEASE w1, the one opened by the second BeginWrite. If the statement throws, depth_ stays,
    // so a later rollbackWrite still ends the level.
    runPlain(connection_, depth_ == 1 ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE w%1").arg(depth_ - 1));
    --depth_;
}

void ContactStore::rollbackWrite()
{
    if (depth_ <= 0)
        return;
    // The count drops before the statement runs, so a throwing rollback (swallowed in saveWhole)
    // still leaves depth_ matching what the connection has dropped.
    --depth_;
    if (depth_ == 0) {
        runPlain(connection_, QStringLiteral("ROLLBACK"));
    } else {
        // ROLLBACK TO undoes the savepoint's work but keeps the savepoint, so RELEASE has to
        // remove it too. From depth 2 that is ROLLBACK TO w1, then RELEASE w1.
        runPlain(connection_, QStringLiteral("ROLLBACK TO w%1").arg(depth_));
        runPlain(connection_, QStringLiteral("RELEASE w%1").arg(depth_));
    }
}

// ---------------------------------------------------------------- ids and categories

int ContactStore::getNewID(const QString &table)
{
    // Returns the table's highest id plus one, or -1 after showing why, which every caller treats
    // as failure.
    const QString heading = QStringLiteral("# Kalvio - GetNewID (") + table + QStringLiteral(")") + kCrLf;
    Busy busy(busy_);
    try {
        DatabaseQuery q(connection_);
        // The table name becomes part of the statement text; the callers here pass only the
        // literals "kat" and "contact".
        q.SQL << QStringLiteral("SELECT MAX(id) +1 as maxid FROM ") + table;
        q.Open();
        if (!q.Active()) {
            showText(heading + text("Datenbank konnte nicht geöffnet werden!") + kCrLf + text(kSaveTail));
            return -1;
        }
        // The aggregate returns exactly one row, so any other count means the read failed.
        if (q.RecordCount() != 1) {
            showText(heading + text("Aktueller Index konnte nicht ermittelt werden!") + kCrLf + text(kSaveTail));
            return -1;
        }
        q.First();
        const int id = q.fieldByName(QStringLiteral("maxid")).asInteger();
        // A result of 0 becomes 1, so ids start at 1 and saveWhole's test id > 0 holds.
        return id == 0 ? 1 : id;
    } catch (const std::exception &e) {
        showText(heading + describe(e) + kCrLf + text(kSaveTail));
        return -1;
    }
}

// Creates a category only when the contact names one (katbez) but has no id for it (kat 0). It
// then stores the new id in the contact, and saveWhole undoes that if the save rolls back.
bool ContactStore::insertKatDB(EditedContact *contact)
{
    // Nothing to create counts as success, so the save goes on.
    if (!contact || contact->kat() != 0 || contact->katbez().isEmpty())
        return true;
    const int id = getNewID(QStringLiteral("kat"));
    // A failed lookup has already been shown by getNewID. kat stays 0 and the save goes on.
    if (id == -1)
        return true;
    Busy busy(busy_);
    try {
        exec({QStringLiteral("INSERT INTO kat"), QStringLiteral("(id,katbez)"), QStringLiteral("VALUES"),
              QStringLiteral("(:i,:kb)")},
             {id, textParam(contact->katbez())});
        contact->setKat(id);
        return true;
    } catch (const std::exception &e) {
        showFailure("InsertKatDB", e, "Kategorie konnte nicht angelegt werden.");
        return false;
    }
}

// Returns the categories as name and id, sorted by name under the DE collation.
std::vector<contactedit::Category> ContactStore::getKategorien()
{
    std::vector<contactedit::Category> list;
    // Empty when not connected.
    if (!IsConnected())
        return list;
    Busy busy(busy_);
    try {
        DatabaseQuery q(connection_);
        // The collation goes on the selected column: a server sorts a DISTINCT
        // result only by what it selects.
        q.SQL << QStringLiteral("SELECT DISTINCT katbez COLLATE DE AS katbez, id FROM kat ORDER BY katbez");
        q.Open();
        for (q.First(); !q.eof(); q.Next())
            list.push_back({q.fieldByName(QStringLiteral("katbez")).asString(),
                            q.fieldByName(QStringLiteral("id")).asInteger()});
    } catch (const std::exception &e) {
        // After an error the list holds whatever rows were read before the throw.
        showText(QStringLiteral("# Contacteditform - GetKategorien") + kCrLf + describe(e));
    }
    return list;
}

// ---------------------------------------------------------------- single steps

bool ContactStore::insertContactDB(int id, EditedContact *c)
{
    Busy busy(busy_);
    try {
        // Writes only the person fields. The address goes to addr under the same id as its cid,
        // and the numbers go to com.
        exec({QStringLiteral("INSERT INTO contact"), QStringLiteral("(id,anrede,vname,name,firma,titel,contbez,kat)"),
              QStringLiteral("VALUES"), QStringLiteral("(:id,:anrede,:vname,:name,:firma,:titel,:contbez,:kat)")},
             {id, textParam(c->anrede()), textParam(c->vname()), textParam(c->name()), textParam(c->firma()),
              textParam(c->titel()), textParam(c->contbez()), c->kat()});
        return true;
    } catch (const std::exception &e) {
        showFailure("InsertContactDB", e, kSaveTail);
        return false;
    }
}

bool ContactStore::insertAddrDB(int id, EditedContact *c)
{
    Busy busy(busy_);
    try {
        // One address row per contact, linked by cid.
        exec({QStringLiteral("INSERT INTO addr"), QStringLiteral("(cid,str,plz,ort,zusatz)"), QStringLiteral("VALUES"),
              QStringLiteral("(:c,:s,:p,:o,:z)")},
             {id, textParam(c->str()), textParam(c->plz()), textParam(c->ort()), textParam(c->zusatz())});
        return true;
    } catch (const std::exception &e) {
        showFailure("InsertAddrDB", e, kSaveTail);
        return false;
    }
}

// The id column is left out, so the database assigns the number's id.
bool ContactStore::insertOneCom(int cid, const EditedNumber &k)
{
    Busy busy(busy_);
    try {
        // Derived here again: whatever the entry holds, the row gets the forms
        // that belong to its parts.
        const StoredNumberForms f = storedNumberFormsOf(k.lc, k.vorw, k.number);
        exec({QStringLiteral("INSERT INTO com"),
              QStringLiteral("(cid,kommbez,lc,vorw,number,vorwnumber,lcvorwnumber,bemerkung,autoreject,numberof)"),
              QStringLiteral("VALUES"), QStringLiteral("(:c,:k,:lc,:v,:n,:vn,:lvn,:b,:a,:no)")},
             {cid, textParam(k.kommbez), textParam(k.lc), textParam(k.vorw), textParam(k.number),
              textParam(f.vorwnumber), textParam(f.lcvorwnumber), textParam(k.bemerkung), k.autoreject,
              textParam(f.numberof)});
        return true;
    } catch (const std::exception &e) {
        showFailure("InsertComDB", e, kSaveTail);
        return false;
    }
}

// Numbers of a new contact. It stops at the first failing entry, which was already reported, and
// saveWhole then rolls back the rows inserted so far.
bool ContactStore::insertComDB(int id, EditedContact *c)
{
    try {
        for (const EditedNumber &k : c->kommData()) {
            // An entry deleted in the editor before its first save has no row to write.
            if (k.state == EditedNumber::Deleted)
                continue;
            if (!insertOneCom(id, k))
                return false;
        }
        return true;
    } catch (const std::exception &e) {
        showFailure("InsertComDB", e, kSaveTail);
        return false;
    }
}

// Updates the contact row with the contact's own id. Changing 0 rows means another desk deleted
// it.
bool ContactStore::editContactDB(EditedContact *c)
{
    Busy busy(busy_);
    try {
        const int changed =
            exec({QStringLiteral("UPDATE contact SET"),
                  QStringLiteral("anrede = :a,vname = :v,name = :n,firma = :f,titel = :t,contbez = :c,kat = :k"),
                  QStringLiteral("WHERE id = :id")},
                 {textParam(c->anrede()), textParam(c->vname()), textParam(c->name()), textParam(c->firma()),
                  textParam(c->titel()), textParam(c->contbez()), c->kat(), c->id()});
        if (changed == 0) {
            showNotFound("EditContactDB", kContactNotFound, kSaveTail);
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        showFailure("EditContactDB", e, kSaveTail);
        return false;
    }
}

bool ContactStore::editAddrDB(EditedContact *c)
{
    Busy busy(busy_);
    try {
        // Matches by cid, the contact's id.
        const int changed =
            exec({QStringLiteral("UPDATE addr SET"), QStringLiteral("str = :s,plz = :p,ort = :o,zusatz = :z"),
                  QStringLiteral("WHERE cid = :ci")},
                 {textParam(c->str()), textParam(c->plz()), textParam(c->ort()), textParam(c->zusatz()), c->id()});
        // A contact made by another tool may have no address row yet.
        if (changed == 0)
            return insertAddrDB(c->id(), c);
        return true;
    } catch (const std::exception &e) {
        showFailure("EditAddrDB", e, kSaveTail);
        return false;
    }
}

// Matches both id and cid, so a number whose id now belongs to another contact changes nothing and
// is reported as not found.
bool ContactStore::editOneComData(const EditedNumber &k)
{
    Busy busy(busy_);
    try {
        const StoredNumberForms f = storedNumberFormsOf(k.lc, k.vorw, k.number);
        const int changed =
            exec({QStringLiteral("UPDATE com SET"),
                  QStringLiteral("kommbez = :kb,lc = :lc,vorw = :vw,number = :n,vorwnumber = :vn,"),
                  QStringLiteral("lcvorwnumber = :lvn,bemerkung = :b,autoreject = :aj,numberof = :nof"),
                  QStringLiteral("WHERE (id = :id)and(cid = :ci)")},
                 {textParam(k.kommbez), textParam(k.lc), textParam(k.vorw), textParam(k.number),
                  textParam(f.vorwnumber), textParam(f.lcvorwnumber), textParam(k.bemerkung), k.autoreject,
                  textParam(f.numberof), k.id, k.cid});
        if (changed == 0) {
            showNotFound("EditOneComData", kNumberNotFound, kSaveTail);
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        showFailure("EditOneComData", e, kSaveTail);
        return false;
    }
}

// The number of changed rows is not checked: deleting a row that is already gone counts as
// success.
bool ContactStore::delOneComData(int id, int cid)
{
    Busy busy(busy_);
    try {
        exec({QStringLiteral("DELETE FROM com"), QStringLiteral("WHERE (id = :id)and(cid = :ci)")}, {id, cid});
        return true;
    } catch (const std::exception &e) {
        showFailure("DelOneComData", e, kSaveTail);
        return false;
    }
}

// Applies each entry by its state; entries in any other state, such as Stored, are left as they
// are.
bool ContactStore::editComDB(EditedContact *c)
{
    try {
        for (const EditedNumber &k : c->kommData()) {
            bool ok = true;
            switch (k.state) {
            // Only this contact's rows: a number that was moved elsewhere is not found.
            case EditedNumber::New: ok = insertOneCom(c->id(), k); break;
            // Works on a copy, because kommData hands out const entries and the cid must be this
            // contact's.
            case EditedNumber::Changed: {
                EditedNumber own = k;
                own.cid = c->id();
                ok = editOneComData(own);
                break;
            }
            case EditedNumber::Deleted: ok = delOneComData(k.id, c->id()); break;
            default: break;
            }
            if (!ok)
                return false;
        }
        return true;
    } catch (const std::exception &e) {
        showFailure("EditComDB", e, kSaveTail);
        return false;
    }
}

// ---------------------------------------------------------------- operations

bool ContactStore::getDSID_Data(EditedContact *contact, int id)
{
    // Loads a contact and all its numbers into contact, replacing what it held. It returns false
    // after showing a message when there is no object, no connection, no open table or no such id.
    const QString heading = QStringLiteral("# Kalvio - GetDSID_Data") + kCrLf;
    const QString tail = kCrLf + text("Aufgabe kann nicht durchgeführt werden.");
    if (!contact) {
        showText(heading + text("Typ zum Vorhalten der Daten ist nicht initialisiert!") + tail);
        return false;
    }
    if (!IsConnected()) {
        showText(heading + text("Keine Verbindung zur Datenbank!") + tail);
        return false;
    }
    Busy busy(busy_);
    try {
        DatabaseQuery contactQuery(connection_), numberQuery(connection_);
        // The view provides the address fields and katbez along with the contact, so one row fills
        // every field.
        contactQuery.SQL << QStringLiteral("SELECT * FROM contactforlistview") << QStringLiteral("WHERE id = :id");
        contactQuery.Params(0).setAsInteger(id);
        numberQuery.SQL << QStringLiteral("SELECT * FROM com") << QStringLiteral("WHERE cid = :cid");
        numberQuery.Params(0).setAsInteger(id);
        contactQuery.Open();
        numberQuery.Open();
        if (!contactQuery.Active() || !numberQuery.Active()) {
            showText(heading + text("Eine benötigte Tabelle konnte nicht geöffnet werden!") + tail);
            return false;
        }
        // An id with no row is reported, and contact is left unchanged.
        if (contactQuery.RecordCount() == 0) {
            showText(heading + text("Kontakt konnte in der Datenbank nicht gefunden werden!") + tail);
            return false;
        }
        contactQuery.First();
        const StoredContactRow row = storedRowOf(contactQuery);
        contact->setId(contactQuery.fieldByName(QStringLiteral("id")).asInteger());
        contact->setAnrede(row.anrede);
        contact->setVname(row.vname);
        contact->setName(row.name);
        contact->setFirma(row.firma);
        contact->setTitel(row.titel);
        contact->setContbez(row.contbez);
        contact->setStr(row.str);
        contact->setPlz(row.plz);
        contact->setOrt(row.ort);
        contact->setZusatz(row.zusatz);
        contact->setKat(row.kat);
        contact->setKatbez(contactQuery.fieldByName(QStringLiteral("katbez")).asString());
        // The snapshot that editConData later compares with the stored row to notice changes made
        // by others.
        contact->setLoadedRow(row);

        // Numbers come back marked Stored with their database id and cid, so a following editComDB
        // touches only those the user changes.
        contact->clearKD();
        for (numberQuery.First(); !numberQuery.eof(); numberQuery.Next()) {
            auto f = [&numberQuery](const char *col) { return numberQuery.fieldByName(QLatin1String(col)).asString(); };
            EditedNumber k = contactedit::NumberEntry(f("kommbez"), f("lc"), f("vorw"), f("number"), f("bemerkung"),
                                                 numberQuery.fieldByName(QStringLiteral("autoreject")).asBoolean(),
                                                 EditedNumber::Stored);
            k.id = numberQuery.fieldByName(QStringLiteral("id")).asInteger();
            k.cid = numberQuery.fieldByName(QStringLiteral("cid")).asInteger();
            // A negative result ends the load with the contact partly filled and its number list
            // incomplete.
            if (contact->addKD(k) < 0)
                return false;
        }
        return true;
    } catch (const std::exception &e) {
        showText(heading + describe(e));
        return false;
    }
}

// Runs one write callback as a single transaction. The callback returns the contact's id, or -1
// after a step failed and showed its own message. On success the contact is marked saved,
// reloaded, and refresh_ is told refreshMode and the id.
bool ContactStore::saveWhole(const char *operation, EditedContact *contact,
                             const std::function<int(EditedContact *)> &write, int refreshMode)
{
    const QString heading = QStringLiteral("# Kalvio - ") + text(operation) + kCrLf;
    const QString tail = kCrLf + text(kContactSaveTail);
    // These checks run before BeginWrite, so a refusal leaves no transaction open.
    if (!IsConnected()) {
        showText(heading + text("Keine Verbindung zur Datenbank!") + tail);
        return false;
    }
    if (!contact) {
        showText(heading + text("Datentyp ist nicht initialisiert!") + tail);
        return false;
    }
    // insertKatDB may set kat to a new category whose row the rollback removes again; this value
    // restores it.
    const int katBefore = contact->kat();
    try {
        // A failed begin opens nothing, so there is nothing to roll back.
        BeginWrite();
    } catch (const std::exception &e) {
        showText(heading + describe(e));
        return false;
    }
    const int id = write(contact);
    // Ids start at 1, so any result of 0 or below counts as failure.
    bool ok = id > 0;
    try {
        if (ok)
            commitWrite();
    } catch (const std::exception &e) {
        showText(heading + describe(e));
        ok = false;
    }
    if (ok) {
        // Stored from here on, even if reading it back fails: the next save
        // must change this contact, not insert it again.
        contact->markSaved(id);
    }
    // Also reached when the commit itself threw. depth_ was not lowered then, so rollbackWrite
    // still issues the ROLLBACK.
    if (!ok) {
        // Nothing of it stays: no contact without address or numbers, no
        // half-applied change, and no category whose id the contact would
        // then name wrongly. The entries keep their states for another try.
        try {
            rollbackWrite();
        } catch (const std::exception &) {
            // The connection is gone; SQLite drops the open transaction with it.
        }
        contact->setKat(katBefore);
        return false;
    }
    // A failed reload is shown by getDSID_Data, but the save still counts as done. refresh_ is
    // called only when the reload worked.
    if (getDSID_Data(contact, id) && refresh_)
        refresh_(refreshMode, id);
    return true;
}

// Order: the category first so the contact row can carry its id, then the new contact id, the
// contact row, the address and the numbers. The first failure ends the chain, and the whole insert
// is rolled back.
bool ContactStore::insertConData(EditedContact *contact)
{
    return saveWhole("InsertConData", contact, [this](EditedContact *c) {
        if (!insertKatDB(c))
            return -1;
        const int id = getNewID(QStringLiteral("contact"));
        const bool ok = id != -1 && insertContactDB(id, c) && insertAddrDB(id, c) && insertComDB(id, c);
        return ok ? id : -1;
    }, RefreshNew);
}

// Returns 1 when no snapshot is expected or the stored row equals it, 0 when it differs, and -1
// after a message when the row is missing or the read fails. In every case where the row is read,
// seen receives it, so the caller can adopt it as the new baseline.
int ContactStore::checkUnchanged(const EditedContact *c, const std::optional<StoredContactRow> &expected,
                                 StoredContactRow *seen)
{
    Busy busy(busy_);
    try {
        DatabaseQuery q(connection_);
        q.SQL << QStringLiteral("SELECT * FROM contactforlistview") << QStringLiteral("WHERE id = :id");
        q.Params(0).setAsInteger(c->id());
        q.Open();
        if (q.RecordCount() == 0) {
            showNotFound("EditConData", kContactNotFound, kContactSaveTail);
            return -1;
        }
        q.First();
        *seen = storedRowOf(q);
        // Example: another desk changed ort from Bonn to Köln. seen then holds Köln, the
        // comparison fails, and the result is 0.
        return !expected || *expected == *seen ? 1 : 0;
    } catch (const std::exception &e) {
        showFailure("EditConData", e, kContactSaveTail);
        return -1;
    }
}

// A contact with no loaded snapshot, or a null contact, saves without the change check.
bool ContactStore::editConData(EditedContact *contact)
{
    std::optional<StoredContactRow> expected = contact ? contact->loadedRow() : std::nullopt;
    // Repeats only while the user agrees to overwrite a row changed by someone else.
    for (;;) {
        bool changedMeanwhile = false;
        StoredContactRow seen;
        // A failed check makes the callback return -1, so saveWhole rolls back without writing
        // anything.
        const bool saved = saveWhole("EditConData", contact, [&](EditedContact *c) {
            // Checked under the write lock, so nobody changes it between the check and the write.
            const int check = checkUnchanged(c, expected, &seen);
            changedMeanwhile = check == 0;
            if (check != 1)
                return -1;
            const bool ok = insertKatDB(c) && editContactDB(c) && editAddrDB(c) && editComDB(c);
            return ok ? c->id() : -1;
        }, RefreshChanged);
        // Any other failure has already been shown, and no question follows.
        if (!changedMeanwhile)
            return saved;
        // Asked with the lock released: other desks' saves never wait for the user.
        if (!ask_ || !ask_(kChangedMeanwhile))
            return false;
        // The row the user agreed to overwrite becomes the new baseline. A further change made
        // meanwhile is asked about again.
        expected = seen;
    }
}

// Deletes a contact with its address and numbers in one transaction. It returns false without a
// message when not connected. An id with no rows still counts as deleted.
bool ContactStore::deleteDS(int id)
{
    if (!IsConnected())
        return false;
    try {
        BeginWrite();
        try {
            // The dependent rows go first, ahead of the contact row they point to.
            exec({QStringLiteral("DELETE FROM addr"), QStringLiteral("WHERE cid = :id")}, {id});
            exec({QStringLiteral("DELETE FROM com"), QStringLiteral("WHERE cid = :id")}, {id});
            exec({QStringLiteral("DELETE FROM contact"), QStringLiteral("WHERE id = :id")}, {id});
            commitWrite();
        } catch (...) {
            // Undoes the partial delete and rethrows, so the outer handler shows the cause.
            rollbackWrite();
            throw;
        }
        return true;
    } catch (const std::exception &e) {
        showFailure("DeleteDS", e);
        return false;
    }
}

} // namespace viewer
