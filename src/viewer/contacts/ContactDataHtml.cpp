/*
 * Turns a contact's database fields into lists of lines in a small HTML dialect for two displays.
 * The card is a bold head line with the address and, beside it, the numbers. The number window's
 * page lists the numbers under a header and ends in a close link. Every database text goes through
 * HtmlQuote before being placed in markup. The read functions open DatabaseQuery objects against
 * the contact list view and the com table and return nothing when a contact is missing; database
 * errors are thrown to the caller. Optional last-call lines are found by building an EditedContact
 * from the label and numbers.
 */
#include "viewer/contacts/ContactDataHtml.h"

#include "shared/ServiceTexts.h"
#include "viewer/contacts/ContactCalls.h"
#include "viewer/contacts/EditedContact.h"
#include "shared/Dataset.h"

namespace viewer {

namespace {

const QString kCardImage = QStringLiteral("<BR>  <IMG src=\"idx:0\" align=\"middle\">");

QString q(const QString &text) { return HtmlQuote(text); }

// A number line starts at indent 310 and skips each empty part. Example: lc "49", vorw "30",
// number "1234", kommbez "Tel" give "49 (30) - 1234   <B>Tel</B> " after the indent tag.
QString numberLine(const ContactNumberData &n)
{
    QString line = QStringLiteral("<IND x=\"310\">");
    if (!n.lc.isEmpty())
        line += q(n.lc) + QLatin1Char(' ');
    if (!n.vorw.isEmpty())
        line += QLatin1Char('(') + q(n.vorw) + QStringLiteral(") - ");
    if (!n.number.isEmpty())
        line += q(n.number) + QLatin1Char(' ');
    if (!n.kommbez.isEmpty())
        line += QStringLiteral("  <B>") + q(n.kommbez) + QStringLiteral("</B> ");
    if (!n.bemerkung.isEmpty())
        line += QStringLiteral("  / ") + q(n.bemerkung);
    return line;
}

ContactNumberData numberOf(const DatabaseQuery &query)
{
    return {query.fieldByName(QStringLiteral("kommbez")).asString(), query.fieldByName(QStringLiteral("lc")).asString(),
            query.fieldByName(QStringLiteral("vorw")).asString(), query.fieldByName(QStringLiteral("number")).asString(),
            query.fieldByName(QStringLiteral("bemerkung")).asString()};
}

} // namespace

QStringList EmptyContactCard() { return {kCardImage}; }

// Pairs address lines with number lines by position. Example: 3 address lines and 5 numbers give 3
// combined lines and then 2 lines holding only a number; with more address lines than numbers, the
// extra address lines stand alone.
QStringList ContactCardLines(const ContactCardData &c, const std::vector<ContactNumberData> &numbers)
{
    QStringList numberLines;
    for (const ContactNumberData &n : numbers)
        numberLines << numberLine(n);

    QStringList out;
    QString head = kCardImage + QStringLiteral("  <B>") + q(c.contbez);
    if (!c.katbez.isEmpty())
        head += QStringLiteral("  -  ") + q(c.katbez);
    out << head + QStringLiteral("</B><BR><BR>");

    QStringList address;
    const QString indent = QStringLiteral("<IND x=\"35\">");
    if (!c.anrede.isEmpty())
        address << indent + q(c.anrede);
    // The name part is added even when empty, as long as a title or first name is present.
    if (!c.titel.isEmpty() || !c.vname.isEmpty() || !c.name.isEmpty()) {
        QString line;
        if (!c.titel.isEmpty())
            line += q(c.titel) + QLatin1Char(' ');
        if (!c.vname.isEmpty())
            line += q(c.vname) + QLatin1Char(' ');
        line += q(c.name);
        address << indent + line;
    }
    if (!c.firma.isEmpty())
        address << indent + q(c.firma);
    if (!c.str.isEmpty())
        address << indent + q(c.str);
    if (!c.plz.isEmpty() || !c.ort.isEmpty())
        address << indent + (c.plz.isEmpty() ? QString() : q(c.plz) + QLatin1Char(' ')) + q(c.ort);

    // next counts the number lines used up by the address loop, so the loop after it continues
    // with the first unused one.
    qsizetype next = 0;
    for (const QString &line : address)
        out << line + (next < numberLines.size() ? numberLines[next++] : QString()) + QStringLiteral("<BR>");
    for (; next < numberLines.size(); ++next)
        out << numberLines[next] + QStringLiteral("<BR>");
    return out;
}

QStringList NumberPageLines(const QString &label, const std::vector<ContactNumberData> &numbers)
{
    // The first five lines are the page's header.
    QStringList out{QStringLiteral("<BR>"), QStringLiteral("  <IMG src=\"idx:0\" align=\"middle\">"),
                    QStringLiteral("<IND x=\"30\"><B>Kommunikationsdaten von:</B><BR>"),
                    QStringLiteral("<IND x=\"30\"><B>") + q(label) + QStringLiteral("</B>"),
                    QStringLiteral("<BR><HR><BR>")};
    for (const ContactNumberData &n : numbers) {
        QString line = QStringLiteral("<IND x=\"15\">");
        if (!n.lc.isEmpty())
            line += q(n.lc) + QStringLiteral("  ");
        if (!n.vorw.isEmpty())
            line += QLatin1Char('(') + q(n.vorw) + QStringLiteral(") - ");
        if (!n.number.isEmpty())
            line += q(n.number) + QLatin1Char(' ');
        if (!n.kommbez.isEmpty())
            line += QStringLiteral(" <B>") + q(n.kommbez) + QStringLiteral("</B>");
        if (!n.bemerkung.isEmpty())
            line += QStringLiteral("  / ") + q(n.bemerkung);
        out << line + QStringLiteral("<BR>");
    }
    // Pages end in exactly three lines: a break, the close link and a break. The number window
    // inserts its call lines before these three, so this ending must keep its length.
    out << QStringLiteral("<BR><BR>") << QStringLiteral("<IND x=\"15\"><A href=\"close\">Schließen</A>")
        << QStringLiteral("<BR><BR>");
    return out;
}

QStringList NoNumberDataPage(const QString &label)
{
    return {QStringLiteral("<BR>"),
            QStringLiteral("  <IMG src=\"idx:0\" align=\"middle\">"),
            QStringLiteral("<IND x=\"30\"><B>Kommunikationsdaten von:</B><BR>"),
            QStringLiteral("<IND x=\"30\"><B>") + q(label) + QStringLiteral("</B>"),
            QStringLiteral("<BR><HR><BR>"),
            QStringLiteral("<IND x=\"15\">Keine Kommunikationsdaten vorhanden."),
            QStringLiteral("<BR><BR>"),
            QStringLiteral("<IND x=\"15\"><A href=\"close\">Schließen</A>"),
            QStringLiteral("<BR><BR>")};
}

QStringList LastCallLines(const std::vector<ContactCall> &calls)
{
    if (calls.empty())
        return {};
    QStringList out{QStringLiteral("<BR>"), QStringLiteral("<IND x=\"35\"><B>Letzte Anrufe:</B><BR>")};
    // Each call gives the day as dd.MM.yyyy, then the quoted time and, at indent 160, the quoted
    // status.
    for (const ContactCall &c : calls)
        out << QStringLiteral("<IND x=\"35\">") + c.day.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral("  ")
                   + q(c.time) + QStringLiteral("<IND x=\"160\">") + q(c.status) + QStringLiteral("<BR>");
    return out;
}

QStringList ContactCallLines(const QString &label, const std::vector<ContactNumberData> &numbers,
                             const QString &callLogFolder)
{
    // Without a folder the call logs are not searched at all.
    if (callLogFolder.isEmpty())
        return {};
    return LastCallLines(LastCallsOf(ContactForCalls(label, numbers), callLogFolder, kCardCalls));
}

EditedContact ContactForCalls(const QString &label, const std::vector<ContactNumberData> &numbers)
{
    EditedContact contact;
    contact.setContbez(label);
    // Only lc, vorw and number are copied into each entry; the description and remark play no part
    // in finding calls.
    for (const ContactNumberData &n : numbers) {
        EditedNumber entry;
        entry.lc = n.lc;
        entry.vorw = n.vorw;
        entry.number = n.number;
        contact.addKD(entry);
    }
    return contact;
}

std::optional<ContactCardRead> ReadContactCardData(DatabaseConnection *connection, int id)
{
    // Returns nothing before any query is built when the id is below 1 or the connection is null
    // or not connected.
    if (id < 1 || !connection || !connection->IsConnected())
        return std::nullopt;
    DatabaseQuery contact(connection);
    contact.SQL = QStringList{QStringLiteral("SELECT * FROM contactforlistview"), QStringLiteral("WHERE id = :id")};
    contact.Params(0).setAsInteger(id);
    DatabaseQuery numbers(connection);
    numbers.SQL = QStringList{QStringLiteral("SELECT kommbez,lc,vorw,number,bemerkung FROM com"),
                              QStringLiteral("WHERE cid = :cid")};
    numbers.Params(0).setAsInteger(id);
    contact.Open();
    numbers.Open();
    // Both queries are opened before this check, so an error in either is thrown to the caller
    // rather than turned into nothing.
    if (!contact.Active() || !numbers.Active() || contact.RecordCount() == 0)
        return std::nullopt;
    auto f = [&](const char *name) { return contact.fieldByName(QLatin1String(name)).asString(); };
    // The initialiser follows the member order of ContactCardData, so the field names must stay in
    // that order.
    const ContactCardData card{f("contbez"), f("katbez"), f("anrede"), f("titel"), f("vname"),
                               f("name"),    f("firma"),  f("str"),    f("plz"),   f("ort")};
    std::vector<ContactNumberData> list;
    for (numbers.First(); !numbers.eof(); numbers.Next())
        list.push_back(numberOf(numbers));
    return ContactCardRead{card, std::move(list)};
}

std::optional<QStringList> ReadContactCard(DatabaseConnection *connection, int id, const QString &callLogFolder)
{
    const std::optional<ContactCardRead> read = ReadContactCardData(connection, id);
    if (!read)
        return std::nullopt;
    QStringList lines = ContactCardLines(read->card, read->numbers);
    lines << ContactCallLines(read->card.contbez, read->numbers, callLogFolder);
    return lines;
}

std::optional<QString> ReadContactLabel(DatabaseConnection *connection, int id)
{
    DatabaseQuery query(connection);
    query.SQL = QStringList{QStringLiteral("SELECT contbez FROM contact"), QStringLiteral("WHERE id = :id")};
    query.Params(0).setAsInteger(id);
    query.Open();
    if (!query.Active() || query.RecordCount() == 0)
        return std::nullopt;
    return query.fieldByName(QStringLiteral("contbez")).asString();
}

std::vector<ContactNumberData> ReadContactNumbers(DatabaseConnection *connection, int id)
{
    DatabaseQuery query(connection);
    query.SQL = QStringList{QStringLiteral("SELECT * FROM com"), QStringLiteral("WHERE cid = :cid")};
    query.Params(0).setAsInteger(id);
    query.Open();
    std::vector<ContactNumberData> list;
    // The Active check makes a query that did not open yield an empty list instead of reading
    // fields.
    for (query.First(); query.Active() && !query.eof(); query.Next())
        list.push_back(numberOf(query));
    return list;
}

} // namespace viewer
