/*
 * Moves contacts between vCard data and the contact database. Import runs in two stages.
 * PrepareVCards parses the data and converts each card into an EditedContact on several threads.
 * ImportPreparedVCards then writes them in one write transaction, matching each card to a stored
 * contact by its exported UID or its name fields and adding only the numbers not stored yet.
 * numberKey gives one key per number however it is spelt, and both the duplicate check within a
 * card and the check against the database use it. Export groups all numbers by contact, builds
 * each contact and writes the cards to the file in one piece.
 */
#include "viewer/contacts/VCardTransfer.h"

#include "platform/Exceptions.h"
#include "platform/InputFile.h"
#include "platform/OutputFile.h"
#include "viewer/contacts/EditedContact.h"
#include "shared/Dataset.h"
#include "shared/ContactNumbers.h"
#include "viewer/contacts/ContactEditRules.h"
#include "viewer/contacts/ContactStore.h"
#include "viewer/contacts/PhoneNumberSplit.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace viewer {

using contactedit::Category;

namespace {

// One number however it is written: "+49 30 1234567", "030 1234567" and
// "(030) 123 45 67" are the same; a foreign country code stays part of it.
QString numberKey(const QString &lc, const QString &vorw, const QString &number)
{
    // The key is the national form from storedNumberFormsOf. It gets a "country:" prefix only when
    // the country code is present and not 49, so a German number written nationally and one
    // written with +49 give the same key.
    const QString country = NormalizeNumber(lc);
    const QString national = storedNumberFormsOf(QString(), vorw, number).vorwnumber;
    return country.isEmpty() || country == QLatin1String("49") ? national : country + QLatin1Char(':') + national;
}

QString numberKey(const EditedNumber &k) { return numberKey(k.lc, k.vorw, k.number); }

} // namespace

void ContactFromVCard(const VCardContact &card, EditedContact &c)
{
    c.setAnrede(card.salutation);
    c.setTitel(card.title);
    c.setVname(card.givenName);
    c.setName(card.familyName);
    c.setFirma(card.organization);
    // When nothing names the contact, the formatted name is used, or else the first phone as
    // written in the file, unsplit.
    if (c.vname().isEmpty() && c.name().isEmpty() && c.firma().isEmpty()) {
        // A card with only a formatted name, or only numbers, still needs a
        // name for the edit form to accept it.
        if (!card.formattedName.isEmpty())
            c.setName(card.formattedName);
        else if (!card.phones.empty())
            c.setName(card.phones.front().number);
    }
    const QString proposed = contactedit::ProposedDisplayName(c.vname(), c.name(), c.firma());
    c.setContbez(proposed);
    // FN as a name of the user's own ("Opa Jürgen"), not one of the usual
    // spellings of the names, is the display label.
    const QString fn = card.formattedName.simplified();
    // usual covers the spellings FN commonly takes: "John Doe", "Doe John", the form with
    // salutation and title, the organization, and the name set above. Only an FN that differs from
    // all of these, ignoring case, replaces the proposed contbez. An FN that was just used as the
    // name therefore never does.
    const QStringList usual = {proposed,
                               QStringList({card.givenName, card.familyName}).join(QLatin1Char(' ')).simplified(),
                               QStringList({card.familyName, card.givenName}).join(QLatin1Char(' ')).simplified(),
                               QStringList({card.salutation, card.title, card.givenName, card.familyName})
                                   .join(QLatin1Char(' '))
                                   .simplified(),
                               card.organization.simplified(), c.name()};
    if (!fn.isEmpty() && !usual.contains(fn, Qt::CaseInsensitive))
        c.setContbez(fn);
    c.setStr(card.street);
    c.setPlz(card.postalCode);
    c.setOrt(card.locality);
    c.setZusatz(card.extended);
    c.setKatbez(card.category);
    c.clearKD();
    QSet<QString> seen;
    for (const VCardPhone &p : card.phones) {
        const SplitPhoneNumber s = SplitPhone(p.number);
        // With the default region DE, "+49 30 1234567" and "030 1234567" split alike and give one
        // key, so the second is skipped and the first label kept. A number whose key is empty is
        // added without this check.
        if (const QString key = numberKey(s.lc, s.vorw, s.number); !key.isEmpty()) {
            if (seen.contains(key))
                continue; // the same number spelt again
            seen.insert(key);
        }
        c.addKD(contactedit::NumberEntry(p.label, s.lc, s.vorw, s.number, p.remark, p.reject, EditedNumber::New));
    }
}

// Builds the text a card carries: "+49", "030", "1234567" gives "+49 30 1234567", and "", "30",
// "1234567" gives "030 1234567". Blank parts are left out.
QString PhoneTextOf(const QString &lc, const QString &vorw, const QString &number)
{
    QStringList parts;
    QString area = vorw.trimmed();
    if (!lc.trimmed().isEmpty()) {
        parts << lc.trimmed();
        // After a country code the trunk zero is not dialled.
        while (area.startsWith(QLatin1Char('0')))
            area.remove(0, 1);
    } else if (!area.isEmpty() && !area.startsWith(QLatin1Char('0'))) {
        // Without a country code the trunk zero is restored, so the number reads as dialled
        // nationally.
        area.prepend(QLatin1Char('0'));
    }
    if (!area.isEmpty())
        parts << area;
    if (!number.trimmed().isEmpty())
        parts << number.trimmed();
    return parts.join(QLatin1Char(' '));
}

VCardContact VCardFromContact(const EditedContact &c)
{
    VCardContact card;
    card.salutation = c.anrede();
    card.title = c.titel();
    card.givenName = c.vname();
    card.familyName = c.name();
    card.organization = c.firma();
    card.formattedName = c.contbez();
    card.street = c.str();
    card.postalCode = c.plz();
    card.locality = c.ort();
    card.extended = c.zusatz();
    card.category = c.katbez();
    // Only contacts with a positive id get a UID, which ContactIdOfUid can later turn back into
    // that id.
    if (c.id() > 0)
        card.uid = QLatin1String(kContactUidPrefix) + QString::number(c.id());
    // Deleted numbers are left out, and the rest keep the order of kommData.
    for (const EditedNumber &k : c.kommData())
        if (k.state != EditedNumber::Deleted)
            card.phones.push_back({PhoneTextOf(k.lc, k.vorw, k.number), k.kommbez, k.bemerkung, k.autoreject});
    return card;
}

namespace {

QString identityKey(const QString &vname, const QString &name, const QString &firma, const QString &contbez)
{
    // The separator keeps the fields apart: vname "a" with name "bc" and vname "ab" with name "c"
    // give different keys.
    const QChar sep(0x1f);
    return vname + sep + name + sep + firma + sep + contbez;
}

} // namespace

int ContactIdOfUid(const QString &uid)
{
    const QLatin1String prefix(kContactUidPrefix);
    // Only the prefix followed by a positive integer gives an id. "0", "-3", "12x" after the
    // prefix, and any foreign UID, give 0.
    if (!uid.startsWith(prefix))
        return 0;
    bool ok = false;
    const int id = uid.mid(prefix.size()).toInt(&ok);
    return ok && id > 0 ? id : 0;
}

PreparedVCards PrepareVCards(const QByteArray &data, const VCardProgress &progress)
{
    PreparedVCards prepared;
    VCardParseResult parsed = ParseVCards(data);
    prepared.notes = parsed.notes;
    // On a parse error only the error and the notes are returned, and read stays 0.
    if (!parsed.error.isEmpty()) {
        prepared.error = parsed.error;
        return prepared;
    }
    const int total = int(parsed.contacts.size());
    prepared.read = total;
    // Card i is converted into slot i of contacts and uidIds. The order therefore follows the
    // file, and no two threads ever write the same slot.
    prepared.contacts.resize(parsed.contacts.size());
    prepared.uidIds.resize(parsed.contacts.size());
    // Splitting the numbers is the dearest step of an import: the cards are
    // converted on every core, in chunks taken in turn; the calling thread
    // converts too and reports the progress between its chunks.
    constexpr int kChunk = 256;
    // next hands out chunk starts, and done counts converted cards for progress. stop ends every
    // worker after a cancel or an exception.
    std::atomic<int> next{0}, done{0};
    std::atomic<bool> stop{false};
    std::exception_ptr failure;
    std::mutex failureLock;
    const auto convertChunks = [&](bool reporting) {
        try {
            for (;;) {
                // Only the calling thread reports progress. A false return from progress cancels,
                // and the other threads stop before their next chunk.
                if (reporting && progress && !progress(done.load(), total))
                    stop = true;
                // fetch_add can move past total when several threads ask at the end. The check
                // below makes that harmless.
                const int first = next.fetch_add(kChunk);
                if (stop || first >= total)
                    return;
                const int last = std::min(total, first + kChunk);
                for (int i = first; i < last; ++i) {
                    prepared.uidIds[size_t(i)] = ContactIdOfUid(parsed.contacts[size_t(i)].uid);
                    ContactFromVCard(parsed.contacts[size_t(i)], prepared.contacts[size_t(i)]);
                }
                done += last - first;
            }
        } catch (...) {
            // Only the first exception is kept. It is rethrown after all threads have joined, so
            // no helper outlives the shared vectors.
            stop = true;
            const std::lock_guard lock(failureLock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    // One helper per additional core, but no more helpers than full chunks: 600 cards on 8 cores
    // give min(7, 600/256) = 2 helpers. Below 256 cards the caller works alone.
    const int helperCount = std::min(std::max(QThread::idealThreadCount(), 1) - 1, total / kChunk);
    for (int h = 0; h < helperCount; ++h)
        helpers.emplace_back(convertChunks, false);
    convertChunks(true);
    for (std::thread &t : helpers)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
    if (stop) {
        // A cancel returns no contacts and no error, but keeps read and the notes.
        prepared.contacts.clear();
        return prepared;
    }
    // The final report gives total of total, even when the calling thread converted nothing
    // itself.
    if (progress)
        progress(total, total);
    return prepared;
}

VCardImportResult ImportVCards(ContactStore &store, const QByteArray &data)
{
    return ImportPreparedVCards(store, PrepareVCards(data));
}

VCardImportResult ImportPreparedVCards(ContactStore &store, const PreparedVCards &prepared)
{
    // Either all cards are written or none. Any failure rolls back and reports zero added and
    // updated.
    VCardImportResult result;
    result.notes = prepared.notes;
    if (!prepared.error.isEmpty()) {
        result.error = prepared.error;
        return result;
    }
    result.read = prepared.read;
    if (!store.IsConnected()) {
        result.error = QStringLiteral("Keine Verbindung zur Datenbank.");
        return result;
    }

    // The store's messages become the result's error instead of boxes.
    const ContactStore::ErrorSink previous = store.errorSink();
    QString firstMessage;
    store.setErrorSink([&firstMessage](const QString &t) {
        if (firstMessage.isEmpty())
            firstMessage = t;
    });
    struct Restore {
        ContactStore &store;
        const ContactStore::ErrorSink &sink;
        ~Restore() { store.setErrorSink(sink); }
    } restore{store, previous};

    try {
        // A failed BeginWrite returns before the try below, so no rollback is attempted.
        store.BeginWrite();
    } catch (const std::exception &e) {
        result.error = platform::describeException(e);
        return result;
    }
    bool ok = true;
    try {
        std::vector<Category> categories = store.getKategorien();
        // A message reported while the categories load counts as failure.
        ok = firstMessage.isEmpty();

        QHash<QString, int> known; // identity -> contact id
        QHash<int, QString> identityOf; // contact id -> identity
        QHash<int, QSet<QString>> numbersOf; // contact id -> numberKey of its numbers
        if (ok) {
            DatabaseQuery q(store.connection());
            q.SQL << QStringLiteral("SELECT id, vname, name, firma, contbez FROM contact");
            q.Open();
            for (q.First(); !q.eof(); q.Next()) {
                const QString identity = identityKey(q.fieldByName(QStringLiteral("vname")).asString(),
                                                     q.fieldByName(QStringLiteral("name")).asString(),
                                                     q.fieldByName(QStringLiteral("firma")).asString(),
                                                     q.fieldByName(QStringLiteral("contbez")).asString());
                const int id = q.fieldByName(QStringLiteral("id")).asInteger();
                // When two stored contacts share an identity, known keeps the last one read.
                known.insert(identity, id);
                identityOf.insert(id, identity);
            }
            q.SQL.clear();
            q.SQL << QStringLiteral("SELECT cid, lc, vorw, number FROM com");
            q.Open();
            for (q.First(); !q.eof(); q.Next())
                numbersOf[q.fieldByName(QStringLiteral("cid")).asInteger()].insert(
                    numberKey(q.fieldByName(QStringLiteral("lc")).asString(), q.fieldByName(QStringLiteral("vorw")).asString(),
                              q.fieldByName(QStringLiteral("number")).asString()));
        }

        // The write lock is held from BeginWrite on, so the ids can be counted
        // here instead of asking the table for each contact.
        int nextId = ok ? store.getNewID(QStringLiteral("contact")) : -1;
        // A -1 from getNewID aborts the import before any card is written.
        ok = ok && nextId != -1;
        for (size_t i = 0; ok && i < prepared.contacts.size(); ++i) {
            // Each card is copied, because prepared is const and the category id is set here.
            EditedContact contact = prepared.contacts[i];
            contact.setKat(contactedit::CategoryIdOf(contact.katbez(), categories));
            const QString key = identityKey(contact.vname(), contact.name(), contact.firma(), contact.contbez());
            // The UID names the contact it was exported from; in another
            // database that id may be someone else, so the contact must
            // still have the card's names or one of its numbers.
            int match = 0;
            const int uidId = i < prepared.uidIds.size() ? prepared.uidIds[i] : 0;
            if (const auto stored = identityOf.constFind(uidId); uidId > 0 && stored != identityOf.cend()) {
                // A UID match is accepted when the stored identity equals the card's, or when any
                // of the card's numbers is already stored under that id. Otherwise the identity
                // lookup below decides.
                bool same = stored.value() == key;
                const QSet<QString> &have = numbersOf[uidId];
                for (const EditedNumber &k : contact.kommData())
                    same = same || have.contains(numberKey(k));
                if (same)
                    match = uidId;
            }
            if (const auto it = known.constFind(key); match == 0 && it != known.cend())
                match = it.value();
            if (match != 0) {
                // Known contact: only its missing numbers.
                const int id = match;
                EditedContact missing;
                // Each number is added to have as it is queued, so a number repeated on a later
                // card for the same contact is not added twice. updated counts contacts, not
                // numbers.
                QSet<QString> &have = numbersOf[id];
                for (const EditedNumber &k : contact.kommData()) {
                    const QString form = numberKey(k);
                    if (!have.contains(form)) {
                        have.insert(form);
                        missing.addKD(k);
                    }
                }
                if (!missing.kommData().empty()) {
                    ok = store.insertComDB(id, &missing);
                    ++result.updated;
                }
                continue;
            }
            // A category name without an id is new. When insertKatDB gives it one, the name and id
            // are appended to categories so that later cards with that name find it through
            // CategoryIdOf.
            const bool newCategory = contact.kat() == 0 && !contact.katbez().isEmpty();
            ok = store.insertKatDB(&contact);
            if (ok && newCategory && contact.kat() != 0)
                categories.push_back({contact.katbez(), contact.kat()});
            const int id = nextId;
            // The id is reserved by counting, relying on the write lock noted above. nextId
            // advances only after every insert for this contact succeeded.
            ok = ok && store.insertContactDB(id, &contact) && store.insertAddrDB(id, &contact)
                 && store.insertComDB(id, &contact);
            if (ok) {
                ++nextId;
                ++result.added;
                // The new contact enters all three maps. A later card with the same identity or
                // UID then adds only missing numbers instead of a second contact.
                known.insert(key, id);
                identityOf.insert(id, key);
                QSet<QString> &have = numbersOf[id];
                for (const EditedNumber &k : contact.kommData())
                    have.insert(numberKey(k));
            }
        }
        if (ok)
            store.commitWrite();
    } catch (const std::exception &e) {
        // An exception gives the error text only when the store has not reported a message first.
        if (firstMessage.isEmpty())
            firstMessage = platform::describeException(e);
        ok = false;
    }
    if (!ok) {
        try {
            // A failing rollback is ignored, so the first error stays the one reported.
            store.rollbackWrite();
        } catch (const std::exception &) {
        }
        result.added = result.updated = 0;
        result.error = firstMessage.isEmpty() ? QStringLiteral("Die Kontakte konnten nicht gespeichert werden.")
                                              : firstMessage;
        return result;
    }
    result.ok = true;
    return result;
}

PreparedVCards ReadVCardFile(const QString &path, const VCardProgress &progress)
{
    PreparedVCards prepared;
    // A pipe or a device is read too, but never beyond the limit (/dev/zero).
    const platform::BoundedRead read = platform::readBoundedFile(path, kMaxVCardFileBytes, platform::FileKinds::AnyReadable);
    switch (read.status) {
    case platform::BoundedRead::Read: break;
    case platform::BoundedRead::TooLarge:
        // A negative size means the size could not be known beforehand, as with a pipe, so the
        // message leaves the figure out.
        prepared.error = read.size >= 0
                             ? QStringLiteral("Die Datei \"%1\" ist mit %2 MB zu groß für eine vCard-Datei (höchstens %3 MB).")
                                   .arg(path)
                                   .arg(read.size / (1024 * 1024))
                                   .arg(kMaxVCardFileBytes / (1024 * 1024))
                             : QStringLiteral("Die Datei \"%1\" ist zu groß für eine vCard-Datei (höchstens %2 MB).")
                                   .arg(path)
                                   .arg(kMaxVCardFileBytes / (1024 * 1024));
        return prepared;
    case platform::BoundedRead::NotRegular:
        prepared.error = QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden: Es ist ein Ordner.").arg(path);
        return prepared;
    case platform::BoundedRead::OpenFailed:
    case platform::BoundedRead::ReadFailed:
        // Read errors name the full path and the cause reported by the file layer.
        prepared.error = QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden: %2").arg(path, read.cause);
        return prepared;
    }
    prepared = PrepareVCards(read.data, progress);
    // Parse errors get only the file name in front, not the whole path.
    if (!prepared.error.isEmpty())
        prepared.error = QStringLiteral("\"%1\": %2").arg(QFileInfo(path).fileName(), prepared.error);
    return prepared;
}

VCardImportResult ImportVCardFile(ContactStore &store, const QString &path)
{
    const PreparedVCards prepared = ReadVCardFile(path);
    VCardImportResult result = ImportPreparedVCards(store, prepared);
    // Only store errors get the file name added. Read and parse errors already carry it, which a
    // non-empty prepared.error shows.
    if (!result.ok && prepared.error.isEmpty())
        result.error = QStringLiteral("\"%1\": %2").arg(QFileInfo(path).fileName(), result.error);
    return result;
}

VCardExportResult ExportVCardFile(DatabaseConnection *connection, const QString &path, VCardVersion version)
{
    VCardExportResult result;
    if (!connection || !connection->IsConnected()) {
        result.error = QStringLiteral("Keine Verbindung zur Datenbank.");
        return result;
    }
    QByteArray out;
    try {
        DatabaseQuery numbers(connection);
        // All numbers are loaded in one query and grouped by cid before the contacts are read,
        // instead of one query per contact. ORDER BY cid, id keeps each contact's numbers in
        // stored order.
        numbers.SQL << QStringLiteral("SELECT * FROM com ORDER BY cid, id");
        numbers.Open();
        QHash<int, std::vector<EditedNumber>> byContact;
        for (numbers.First(); !numbers.eof(); numbers.Next()) {
            auto f = [&numbers](const char *col) { return numbers.fieldByName(QLatin1String(col)).asString(); };
            byContact[numbers.fieldByName(QStringLiteral("cid")).asInteger()].push_back(
                contactedit::NumberEntry(f("kommbez"), f("lc"), f("vorw"), f("number"), f("bemerkung"),
                                         numbers.fieldByName(QStringLiteral("autoreject")).asBoolean(),
                                         EditedNumber::Stored));
        }
        DatabaseQuery q(connection);
        // Cards are written in contbez order, the order of this query.
        q.SQL << QStringLiteral("SELECT * FROM contactforlistview ORDER BY contbez COLLATE DE ASC");
        q.Open();
        for (q.First(); !q.eof(); q.Next()) {
            auto s = [&q](const char *col) { return q.fieldByName(QLatin1String(col)).asString(); };
            EditedContact c;
            c.setId(q.fieldByName(QStringLiteral("id")).asInteger());
            c.setAnrede(s("anrede"));
            c.setTitel(s("titel"));
            c.setVname(s("vname"));
            c.setName(s("name"));
            c.setFirma(s("firma"));
            c.setContbez(s("contbez"));
            c.setStr(s("str"));
            c.setPlz(s("plz"));
            c.setOrt(s("ort"));
            c.setZusatz(s("zusatz"));
            c.setKatbez(s("katbez"));
            // A contact without numbers gets an empty list from value() and is written with no TEL
            // line.
            for (const EditedNumber &k : byContact.value(q.fieldByName(QStringLiteral("id")).asInteger()))
                c.addKD(k);
            out += WriteVCard(VCardFromContact(c), version);
            ++result.written;
        }
    } catch (const std::exception &e) {
        // Any failed query writes nothing, so the target file is left untouched.
        result.error = platform::describeException(e);
        result.written = 0;
        return result;
    }
    QString cause;
    // The whole file is written in one call after all cards are built. A failed write reports zero
    // cards written.
    if (!platform::writeOutputFile(path, out, &cause)) {
        result.error = QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden: %2").arg(path, cause);
        result.written = 0;
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace viewer
