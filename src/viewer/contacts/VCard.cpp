/*
 * Reads vCard text into VCardContact records and writes contacts back as 3.0 or 4.0 cards.
 * ParseVCards checks size and binary content, turns UTF-16 with a byte-order mark into UTF-8,
 * splits and unfolds the lines, and hands each logical line to parseLine, which yields a Line
 * whose value lineText decodes only when a property needs its text. A BEGIN/END state machine
 * fills one card at a time, and the first hard error discards every card read so far.
 * PhoneLabelOfTypes and PhoneTypesOfLabel map TEL types to labels and back. WriteVCard escapes
 * values, quotes the custom parameters with "^" escapes and folds each line through appendFolded.
 */
#include "viewer/contacts/VCard.h"

#include "viewer/contacts/ContactEditRules.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <optional>

namespace viewer {

namespace {

// One logical line of a card, unfolded.
struct Line {
    QByteArray name;            // upper case, group ("item1.") taken off
    QList<QByteArray> types;    // TYPE values and bare 2.1 parameters, lower case
    QByteArray charset;         // CHARSET, upper case
    QByteArray encoding;        // ENCODING, upper case
    QByteArray label;           // our own X-KOMMBEZ
    QByteArray remark;          // our own X-BEMERKUNG
    bool reject = false;        // our own X-ABLEHNEN
    // These bytes are still encoded. lineText undoes quoted-printable and the charset only for
    // properties whose text is used, so binary properties are never decoded.
    QByteArray value;           // raw bytes after the first unquoted colon
};

bool isQuotedPrintable(const QByteArray &head)
{
    return head.toUpper().contains("QUOTED-PRINTABLE");
}

// Splits at sep outside double quotes.
QList<QByteArray> splitUnquoted(const QByteArray &s, char sep)
{
    QList<QByteArray> parts;
    QByteArray cur;
    bool quoted = false;
    for (char c : s) {
        // A quote toggles the state and is kept in the part, so unquote can strip it later. An
        // unbalanced quote turns the rest of s into one part.
        if (c == '"')
            quoted = !quoted;
        if (c == sep && !quoted) {
            parts << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last part is always pushed. An empty s therefore gives one empty part, and a trailing
    // separator gives an empty last part. parseLine relies on head.first() existing.
    parts << cur;
    return parts;
}

QByteArray unquote(QByteArray v)
{
    // Trims first, then strips one pair of quotes only when both ends carry one: "\"work\"" gives
    // "work", while a lone "\"" stays as it is.
    v = v.trimmed();
    if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
        v = v.mid(1, v.size() - 2);
    return v;
}

// Parameter values escape with "^" (RFC 6868): ^' quote, ^n line break, ^^.
QByteArray unescapeParam(const QByteArray &v)
{
    QByteArray out;
    for (qsizetype i = 0; i < v.size(); ++i) {
        // A "^" followed by any other character, or standing as the last byte, is kept literally,
        // so "a^b" stays "a^b".
        if (v[i] == '^' && i + 1 < v.size()) {
            const char n = v[i + 1];
            if (n == '\'' || n == 'n' || n == '^') {
                out += n == '\'' ? '"' : n == 'n' ? '\n' : '^';
                ++i;
                continue;
            }
        }
        out += v[i];
    }
    return out;
}

QByteArray decodeQuotedPrintable(const QByteArray &in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        // Needs two bytes after "=": "=C3=A4" gives the bytes 0xC3 0xA4. An "=" followed by
        // non-hex characters, such as "=ZZ", is kept as text.
        if (c == '=' && i + 2 < in.size()) {
            bool ok = false;
            const int v = in.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += char(v);
                i += 2;
                continue;
            }
        }
        // Only a final "=" is dropped. An "=" with a single byte after it, such as "=4" at the
        // end, is kept unchanged.
        if (c == '=' && i == in.size() - 1)
            continue; // a soft break left at the very end
        out += c;
    }
    return out;
}

QString decodeText(const QByteArray &bytes, const QByteArray &charset)
{
    // A declared charset other than UTF-8 wins when Qt knows its name. An unknown name falls
    // through to the same guessing as an undeclared one.
    if (!charset.isEmpty() && charset != "UTF-8" && charset != "UTF8") {
        QStringDecoder dec(charset.constData());
        if (dec.isValid())
            return dec.decode(bytes);
    }
    // Undeclared: UTF-8 when the bytes are UTF-8, else the Windows charset
    // that older programs wrote without saying so.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The whole value is decoded once. A single invalid sequence sends all of it to Windows-1252,
    // not just the bad bytes.
    const QString s = utf8.decode(bytes);
    if (!utf8.hasError())
        return s;
    QStringDecoder win("windows-1252");
    if (win.isValid())
        return win.decode(bytes);
    // Latin-1 maps every byte to a character, so a value is never lost even when Qt has no
    // windows-1252 codec.
    return QString::fromLatin1(bytes);
}

// Splits a structured value at unescaped sep (none: the whole value) and
// unescapes each part.
QStringList splitValue(const QString &value, std::optional<QChar> sep)
{
    QStringList parts;
    QString cur;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash takes the next character literally, and "\n" or "\N" becomes a line break.
        // So "a\;b" stays one part "a;b", while "a;b" splits into two. A backslash as the last
        // character is kept.
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar n = value[++i];
            cur += (n == QLatin1Char('n') || n == QLatin1Char('N')) ? QChar(QLatin1Char('\n')) : n;
        } else if (sep && c == *sep) {
            parts << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last part is always added, so the list never comes back empty. unescapeValue's first()
    // depends on this.
    parts << cur;
    return parts;
}

// With no separator the loop never splits, so first() is the whole value, unescaped.
QString unescapeValue(const QString &value) { return splitValue(value, std::nullopt).first(); }

// A single-line field of a contact: line breaks of the file become blanks.
QString oneLine(const QString &s) { return s.simplified(); }

QString part(const QStringList &parts, int index)
{
    // A missing trailing component gives an empty string instead of an index error; "Doe;John" has
    // no prefix field, for example. Components that are present are collapsed to a single line.
    return index < parts.size() ? oneLine(parts[index]) : QString();
}

bool parseLine(const QByteArray &raw, Line &line)
{
    // The first colon outside double quotes ends name and parameters.
    qsizetype colon = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == '"')
            quoted = !quoted;
        else if (raw[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    // A colon at index 0 means an empty name, and -1 means there is no colon at all. Either makes
    // the line unreadable, and ParseVCards treats that as an error inside a card.
    if (colon <= 0)
        return false;
    const QList<QByteArray> head = splitUnquoted(raw.left(colon), ';');
    QByteArray name = head.first().trimmed().toUpper();
    // lastIndexOf is used, so a nested group such as "A.B.TEL" also leaves "TEL".
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
        name = name.mid(dot + 1);
    line.name = name;
    for (qsizetype i = 1; i < head.size(); ++i) {
        const QByteArray p = head[i].trimmed();
        const qsizetype eq = p.indexOf('=');
        if (eq < 0) {
            line.types << p.toLower(); // 2.1: "TEL;CELL;VOICE:"
            continue;
        }
        const QByteArray key = p.left(eq).trimmed().toUpper();
        const QByteArray val = unquote(p.mid(eq + 1));
        // Values are unquoted before they are split at commas outside quotes, so TYPE=work,voice
        // and TYPE="work,voice" both give two types.
        if (key == "TYPE") {
            for (const QByteArray &t : splitUnquoted(val, ','))
                line.types << unquote(t).toLower();
        } else if (key == "CHARSET") {
            line.charset = val.toUpper();
        } else if (key == "ENCODING") {
            line.encoding = val.toUpper();
        } else if (key == "X-KOMMBEZ") {
            line.label = unescapeParam(val);
        } else if (key == "X-BEMERKUNG") {
            line.remark = unescapeParam(val);
        } else if (key == "X-ABLEHNEN") {
            // Any other value, including "0" or "yes", leaves reject false.
            line.reject = val == "1" || val.toUpper() == "TRUE";
        }
    }
    // The value keeps its bytes after the colon, untrimmed. Each property trims or decodes it as
    // it needs.
    line.value = raw.mid(colon + 1);
    return true;
}

QString lineText(const Line &line)
{
    QByteArray bytes = line.value;
    // Quoted-printable is undone before charset decoding, because its escapes encode bytes, not
    // characters: "=C3=A4" with CHARSET=UTF-8 gives "ä".
    if (line.encoding == "QUOTED-PRINTABLE")
        bytes = decodeQuotedPrintable(bytes);
    return decodeText(bytes, line.charset);
}

// Properties that carry binary data; never decoded.
bool isBinaryProperty(const QByteArray &name)
{
    return name == "PHOTO" || name == "LOGO" || name == "SOUND" || name == "KEY";
}

QString failure(int lineNo, const QString &what)
{
    // Messages are German and name the 1-based line where the logical line starts, as in "Zeile
    // 12: ...".
    return QStringLiteral("Zeile %1: %2").arg(lineNo).arg(what);
}

} // namespace

// Checks the types in priority order: fax first, then the mobile kinds, then pager, then work or
// home voice. So {"work","cell","voice"} gives "Mobil Büro", while {"home","cell"} gives plain
// "Mobil", since home has no mobile label. Types match case-insensitively, and a set of unknown
// types gives "Telefon".
QString PhoneLabelOfTypes(const QStringList &types)
{
    auto has = [&types](const char *t) { return types.contains(QLatin1String(t), Qt::CaseInsensitive); };
    const bool work = has("work"), home = has("home");
    if (has("fax"))
        return work ? QStringLiteral("Fax Büro") : home ? QStringLiteral("Fax Privat") : QStringLiteral("Fax");
    if (has("cell") || has("mobile") || has("iphone"))
        return work ? QStringLiteral("Mobil Büro") : QStringLiteral("Mobil");
    if (has("pager"))
        return QStringLiteral("Pager");
    if (work)
        return QStringLiteral("Tel.Büro");
    if (home)
        return QStringLiteral("Tel.Privat");
    return QStringLiteral("Telefon");
}

// Matches exactly and case-sensitively against the labels PhoneLabelOfTypes produces, so reading
// the types back yields the same label: "Mobil Büro" gives work,cell, which gives "Mobil Büro"
// again. Any other label gives an empty list, and WriteVCard then writes it as X-KOMMBEZ.
QStringList PhoneTypesOfLabel(const QString &label)
{
    static const struct {
        const char *label;
        const char *types;
    } table[] = {{"Fax Büro", "work,fax"}, {"Fax Privat", "home,fax"}, {"Fax", "fax"},
                 {"Mobil Büro", "work,cell"}, {"Mobil", "cell"}, {"Pager", "pager"},
                 {"Tel.Büro", "work,voice"}, {"Tel.Privat", "home,voice"}, {"Telefon", "voice"}};
    for (const auto &row : table)
        if (label == QString::fromUtf8(row.label))
            return QString::fromLatin1(row.types).split(QLatin1Char(','));
    return {};
}

VCardParseResult ParseVCards(const QByteArray &data)
{
    VCardParseResult result;
    // The limit is checked before any decoding. The MB figures in the message are truncated by
    // integer division.
    if (data.size() > kMaxVCardFileBytes) {
        result.error = QStringLiteral("Die Datei ist mit %1 MB zu groß für eine vCard-Datei (höchstens %2 MB).")
                           .arg(data.size() / (1024 * 1024))
                           .arg(kMaxVCardFileBytes / (1024 * 1024));
        return result;
    }
    // Windows address books write UTF-16 with a byte-order mark.
    QByteArray converted;
    // UTF-16 with a byte-order mark is re-encoded to UTF-8 without the mark, so every later step
    // works on 8-bit text. Without such a mark the bytes are used unchanged.
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(data.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        converted = QString(utf16.decode(data.mid(2))).toUtf8();
    }
    const QByteArray &input = converted.isEmpty() ? data : converted;
    // Text files hold no NUL and hardly any other control characters.
    qsizetype controls = 0;
    for (char c : input) {
        const auto u = static_cast<unsigned char>(c);
        // A NUL sets the count to the input size, which always fails the test below.
        if (u == 0) {
            controls = input.size();
            break;
        }
        if (u < 0x20 && u != '\r' && u != '\n' && u != '\t')
            ++controls;
    }
    // Rejects more than 16 control bytes, or more than one percent of the input. A 1000-byte file
    // fails at 11 control bytes, a 500-byte file at 6.
    if (controls > 16 || (input.size() > 0 && controls * 100 > input.size())) {
        result.error = QStringLiteral("Die Datei enthält Binärdaten und ist keine vCard-Datei.");
        return result;
    }

    QByteArray text = input;
    // The UTF-8 byte-order mark is dropped so that the first line reads "BEGIN:VCARD".
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.mid(3);
    // CR LF, LF and a lone CR (old Macs) all end a line.
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    const QList<QByteArray> physical = text.split('\n');

    // Unfold: a line starting with a blank or tab continues the previous one;
    // a quoted-printable value ending in "=" continues on the next line.
    struct Logical {
        QByteArray bytes;
        int lineNo;
    };
    std::vector<Logical> logical;
    for (qsizetype i = 0; i < physical.size(); ++i) {
        QByteArray l = physical[i];
        const int lineNo = int(i + 1);
        // A continuation drops exactly one leading blank or tab. A continuation line that comes
        // before any other line starts a logical line of its own. lineNo stays that of the first
        // physical line.
        if (!logical.empty() && (l.startsWith(' ') || l.startsWith('\t'))) {
            logical.back().bytes += l.mid(1);
            continue;
        }
        if (!logical.empty()) {
            QByteArray &prev = logical.back().bytes;
            const qsizetype colon = prev.indexOf(':');
            // Only a value whose head, the text before its first colon, names quoted-printable is
            // joined this way. The trailing "=" is removed and the next line appended directly.
            // Because prev is checked again for each line, a value keeps growing across several
            // soft breaks.
            if (prev.endsWith('=') && colon > 0 && isQuotedPrintable(prev.left(colon))) {
                prev.chop(1);
                prev += l;
                continue;
            }
        }
        logical.push_back({l, lineNo});
    }

    // A broken line after the last END:VCARD means the file was cut off.
    qsizetype lastEnd = -1;
    // lastEnd is an index into the logical lines. A parse failure after it is reported as
    // truncation from the card's BEGIN line, not as a bad line.
    for (qsizetype i = 0; i < qsizetype(logical.size()); ++i)
        if (logical[size_t(i)].bytes.trimmed().toUpper() == "END:VCARD")
            lastEnd = i;
    const auto truncated = [](int fromLine) {
        return QStringLiteral("Die Datei endet mitten in der vCard ab Zeile %1 (END:VCARD fehlt).").arg(fromLine);
    };

    bool inCard = false;
    bool binaryValue = false; // inside a base64 value of 2.1 (continues without folding)
    VCardContact card;
    int cardLine = 0;
    for (qsizetype index = 0; index < qsizetype(logical.size()); ++index) {
        const Logical &ll = logical[size_t(index)];
        const QByteArray trimmed = ll.bytes.trimmed();
        // An empty line ends a 2.1 base64 block. Outside such a block it is simply skipped.
        if (trimmed.isEmpty()) {
            binaryValue = false;
            continue;
        }
        // Inside a base64 block, lines without a colon are data and are skipped. The first line
        // with a colon ends the block and is parsed normally.
        if (binaryValue && !trimmed.contains(':'))
            continue;
        binaryValue = false;
        Line line;
        if (!parseLine(trimmed, line)) {
            if (!inCard)
                continue; // text around the cards
            // The error names either truncation, when the bad line lies after the last END:VCARD,
            // or the line itself. The cards already found are discarded, so the caller gets all
            // cards or none.
            result.error = index > lastEnd ? truncated(cardLine)
                                           : failure(ll.lineNo, QStringLiteral("keine gültige vCard-Zeile."));
            result.contacts.clear();
            return result;
        }
        // A NUL hidden as "=00" is refused here, because the binary check above saw only the
        // escaped text.
        if (line.encoding == "QUOTED-PRINTABLE" && decodeQuotedPrintable(line.value).contains('\0')) {
            result.error = failure(ll.lineNo, QStringLiteral("Der Wert enthält ein NUL-Zeichen."));
            result.contacts.clear();
            return result;
        }
        const QByteArray upperValue = line.value.trimmed().toUpper();
        if (line.name == "BEGIN" && upperValue == "VCARD") {
            if (inCard) {
                result.error = failure(ll.lineNo, QStringLiteral("BEGIN:VCARD ohne vorheriges END:VCARD."));
                result.contacts.clear();
                return result;
            }
            inCard = true;
            // Each BEGIN starts from an empty contact. cardLine is the line the truncation message
            // names.
            card = VCardContact();
            cardLine = ll.lineNo;
            continue;
        }
        // Properties outside BEGIN/END, such as text around the cards, are ignored.
        if (!inCard)
            continue;
        if (line.name == "END" && upperValue == "VCARD") {
            inCard = false;
            // A card with no name, organization, formatted name or phone is dropped without an
            // error, for example one holding only an address or a UID.
            if (!card.givenName.isEmpty() || !card.familyName.isEmpty() || !card.organization.isEmpty()
                || !card.formattedName.isEmpty() || !card.phones.empty())
                result.contacts.push_back(std::move(card));
            continue;
        }
        if (isBinaryProperty(line.name)) {
            // 2.1 writes base64 as unfolded lines that end with an empty line.
            binaryValue = line.encoding == "BASE64" || line.encoding == "B";
            continue;
        }
        if (line.name == "N") {
            // N holds family;given;additional;prefix;suffix, and only components 0, 1 and 3 are
            // read. The prefix is split at blanks and commas. Each word that SalutationItems lists
            // goes to salutation, and every other word goes to title, so "Herr Dr." gives title
            // "Dr.", plus salutation "Herr" when that word is listed.
            const QStringList p = splitValue(lineText(line), QLatin1Char(';'));
            card.familyName = part(p, 0);
            card.givenName = part(p, 1);
            const QStringList salutations = contactedit::SalutationItems();
            QStringList sal, title;
            static const QRegularExpression separators(QStringLiteral("[ ,]+"));
            for (const QString &w : part(p, 3).split(separators, Qt::SkipEmptyParts))
                (salutations.contains(w, Qt::CaseInsensitive) ? sal : title) << w;
            card.salutation = sal.join(QLatin1Char(' '));
            card.title = title.join(QLatin1Char(' '));
        } else if (line.name == "FN") {
            card.formattedName = oneLine(unescapeValue(lineText(line)));
        } else if (line.name == "UID") {
            card.uid = oneLine(unescapeValue(lineText(line)));
        } else if (line.name == "ORG") {
            // Only the first ORG component, the organization itself without its units, is kept.
            card.organization = part(splitValue(lineText(line), QLatin1Char(';')), 0);
        } else if (line.name == "ADR") {
            if (!card.street.isEmpty() || !card.locality.isEmpty() || !card.postalCode.isEmpty())
                continue; // one address per contact: the first one
            const QStringList p = splitValue(lineText(line), QLatin1Char(';'));
            // ADR holds pobox;extended;street;locality;region;code;country. extended falls back to
            // the post-office box when it is empty, and region and country are dropped.
            card.extended = part(p, 1).isEmpty() ? part(p, 0) : part(p, 1);
            card.street = part(p, 2);
            card.locality = part(p, 3);
            card.postalCode = part(p, 5);
        } else if (line.name == "TEL") {
            const auto passOver = [&](qsizetype chars) {
                result.notes << failure(ll.lineNo, QStringLiteral("TEL mit %1 Zeichen ist keine Rufnummer und wird übergangen.")
                                                       .arg(chars));
            };
            // Checked on the raw value first, so a huge one is never decoded.
            if (line.value.size() > kMaxPhoneChars * 4) {
                // With 64 characters allowed, the raw value may hold 256 bytes. That leaves room
                // for escapes and multi-byte characters before the exact check on the decoded text
                // below.
                passOver(line.value.size());
                continue;
            }
            QString number = oneLine(unescapeValue(lineText(line)));
            // The "tel:" prefix of a 4.0 URI is removed case-insensitively. The number is what
            // remains up to the first ";".
            if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
                number = number.mid(4);
            // "+49-30-123;ext=99;phone-context=x" becomes "+49-30-123;ext=99", which is the
            // ";ext=" form SplitPhone reads as an extension. All other URI parameters are dropped.
            if (const qsizetype semi = number.indexOf(QLatin1Char(';')); semi >= 0) {
                // Of a tel: URI's parameters only the extension is the number's.
                QString extension;
                for (const QString &param : number.mid(semi + 1).split(QLatin1Char(';')))
                    if (param.startsWith(QLatin1String("ext="), Qt::CaseInsensitive))
                        extension = param.mid(4);
                number = number.left(semi);
                if (!extension.isEmpty())
                    number += QStringLiteral(";ext=") + extension;
            }
            // A value that is empty after stripping is skipped without a note.
            if (number.isEmpty())
                continue;
            // This is the exact limit on decoded characters. A longer value gets a note, not an
            // error, so the rest of the file still imports.
            if (number.size() > kMaxPhoneChars) {
                passOver(number.size());
                continue;
            }
            QStringList types;
            for (const QByteArray &t : line.types)
                types << QString::fromLatin1(t);
            // A label written by this program as X-KOMMBEZ wins over the types. It is decoded as
            // undeclared text, that is UTF-8 or else Windows-1252.
            const QString label = line.label.isEmpty() ? PhoneLabelOfTypes(types)
                                                       : decodeText(line.label, QByteArray());
            // Phones are kept in file order, duplicates included. Removing duplicates happens when
            // the card is converted to a contact.
            card.phones.push_back({number, label, decodeText(line.remark, QByteArray()), line.reject});
        } else if (line.name == "CATEGORIES") {
            // Only the first entry of the first CATEGORIES line is kept.
            if (card.category.isEmpty())
                card.category = part(splitValue(lineText(line), QLatin1Char(',')), 0);
        }
    }
    // Input that ends inside a card is truncation, even when every line parsed.
    if (inCard) {
        result.error = truncated(cardLine);
        result.contacts.clear();
        return result;
    }
    // A file with no card and no BEGIN:VCARD anywhere is not a vCard file. A file whose cards were
    // all dropped as empty gives no contacts and no error.
    if (result.contacts.empty() && !text.toUpper().contains("BEGIN:VCARD"))
        result.error = QStringLiteral("Die Datei enthält keine vCard (BEGIN:VCARD fehlt).");
    return result;
}

// ---------------------------------------------------------------- writing

namespace {

// Puts a backslash before backslash, comma and semicolon, and writes line breaks as "\n". This is
// the inverse of splitValue: "Müller; Co" is written "Müller\; Co".
QString escapeValue(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        if (c == QLatin1Char('\\') || c == QLatin1Char(',') || c == QLatin1Char(';'))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('\n')) {
            out += QStringLiteral("\\n");
            continue;
        }
        out += c;
    }
    return out;
}

// A quoted parameter value, escaped with "^" (RFC 6868).
QString paramValue(const QString &v)
{
    // The value is always quoted, so commas, colons and semicolons in a label need no escaping.
    // "^" is doubled first so that the escapes added afterwards are not doubled again: Büro "A"
    // becomes "Büro ^'A^'".
    return QLatin1Char('"')
         + QString(v)
               .replace(QLatin1Char('^'), QStringLiteral("^^"))
               .replace(QLatin1Char('"'), QStringLiteral("^'"))
               .replace(QLatin1Char('\n'), QStringLiteral("^n"))
         + QLatin1Char('"');
}

// Folds at 75 octets without cutting a UTF-8 sequence.
void appendFolded(QByteArray &out, const QString &line)
{
    // Works on UTF-8 bytes. The first physical line takes 75 octets, and each continuation 74 plus
    // its leading blank, so no written line exceeds 75.
    const QByteArray bytes = line.toUtf8();
    qsizetype start = 0;
    int limit = 75;
    while (bytes.size() - start > limit) {
        qsizetype cut = start + limit;
        // UTF-8 continuation bytes match 10xxxxxx. Stepping back while they do lands on a
        // character's first byte, so the cut falls before that character.
        while (cut > start && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
            --cut;
        out += bytes.mid(start, cut - start);
        out += "\r\n ";
        start = cut;
        limit = 74; // the leading blank counts
    }
    out += bytes.mid(start);
    out += "\r\n";
}

} // namespace

// Always writes N and FN, even when they are empty; UID, ORG, ADR and CATEGORIES are written only
// when set. Salutation and title are joined into N's prefix field, which the parser splits again
// using SalutationItems.
QByteArray WriteVCard(const VCardContact &c, VCardVersion version)
{
    QByteArray out;
    const bool v4 = version == VCardVersion::V4;
    appendFolded(out, QStringLiteral("BEGIN:VCARD"));
    appendFolded(out, v4 ? QStringLiteral("VERSION:4.0") : QStringLiteral("VERSION:3.0"));
    const QString prefix = QStringList({c.salutation, c.title}).join(QLatin1Char(' ')).trimmed();
    appendFolded(out, QStringLiteral("N:%1;%2;;%3;").arg(escapeValue(c.familyName), escapeValue(c.givenName),
                                                          escapeValue(prefix)));
    appendFolded(out, QStringLiteral("FN:") + escapeValue(c.formattedName));
    if (!c.uid.isEmpty())
        appendFolded(out, QStringLiteral("UID:") + escapeValue(c.uid));
    if (!c.organization.isEmpty())
        appendFolded(out, QStringLiteral("ORG:") + escapeValue(c.organization));
    // The post-office box, region and country are left empty and extended goes to the extended
    // field, matching what the parser reads back.
    if (!c.street.isEmpty() || !c.locality.isEmpty() || !c.postalCode.isEmpty() || !c.extended.isEmpty())
        appendFolded(out, QStringLiteral("ADR:;%1;%2;%3;;%4;").arg(escapeValue(c.extended), escapeValue(c.street),
                                                                    escapeValue(c.locality),
                                                                    escapeValue(c.postalCode)));
    for (const VCardPhone &p : c.phones) {
        QStringList types = PhoneTypesOfLabel(p.label);
        QString head = QStringLiteral("TEL");
        // A known label becomes TYPE values, quoted in 4.0. Any other label is written as voice
        // plus X-KOMMBEZ, which the parser prefers to TYPE when reading back.
        if (!types.isEmpty())
            head += v4 ? QStringLiteral(";TYPE=\"%1\"").arg(types.join(QLatin1Char(',')))
                       : QStringLiteral(";TYPE=%1").arg(types.join(QLatin1Char(',')));
        else
            head += QStringLiteral(";TYPE=voice;X-KOMMBEZ=") + paramValue(p.label);
        if (!p.remark.isEmpty())
            head += QStringLiteral(";X-BEMERKUNG=") + paramValue(p.remark);
        if (p.reject)
            head += QStringLiteral(";X-ABLEHNEN=1");
        if (v4) {
            // An extension kept as " x99" is the URI's ";ext=" parameter.
            QString uri = QString(p.number).simplified();
            QString extension;
            // Only the last " x" after position 0 counts, matching the " x99" form that SplitPhone
            // appends. "+49 30 1234567 x99" becomes ";VALUE=uri:tel:+49-30-1234567;ext=99".
            if (const qsizetype x = uri.lastIndexOf(QLatin1String(" x")); x > 0) {
                extension = uri.mid(x + 2);
                uri = uri.left(x);
            }
            head += QStringLiteral(";VALUE=uri:tel:") + uri.replace(QLatin1Char(' '), QLatin1Char('-'));
            if (!extension.isEmpty())
                head += QStringLiteral(";ext=") + extension;
        }
        else
            head += QStringLiteral(":") + escapeValue(p.number);
        appendFolded(out, head);
    }
    if (!c.category.isEmpty())
        appendFolded(out, QStringLiteral("CATEGORIES:") + escapeValue(c.category));
    appendFolded(out, QStringLiteral("END:VCARD"));
    return out;
}

} // namespace viewer
