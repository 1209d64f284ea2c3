/*
 * Builds the byte images that end-to-end tests compare against the monitor's files. It lays out
 * fields by fixed offsets rather than through the production record code, and it holds the SQL
 * that fills a small contact database.
 */
#include "common/LogRecords.h"

#include <cstdint>
#include <cstring>

namespace testcommon {

const char kE2eContactsSql[] =
    "INSERT INTO kat (id, katbez) VALUES (1, 'Familie');\n"
    "INSERT INTO contact (id, anrede, titel, vname, name, firma, contbez, kat) VALUES\n"
    "  (1, 'Herr', '', 'Jürgen', 'Müller', '', 'Müller, Jürgen', 1),\n"
    "  (2, 'Firma', '', '', '', 'Werbung', 'Gewinnspiel-Hotline', 1);\n"
    "INSERT INTO addr (cid, str, plz, ort, zusatz) VALUES (1, '', '', '', ''), (2, '', '', '', '');\n"
    "INSERT INTO com (cid, kommbez, lc, vorw, number, numberof, vorwnumber, lcvorwnumber, bemerkung, autoreject) VALUES\n"
    "  (1, 'Tel.Privat', '+49', '030', '1234567', '1234567', '301234567', '490301234567', '', 0),\n"
    "  (2, 'Tel.Büro', '+49', '0800', '123456', '123456', '800123456', '490800123456', '', 1);\n";

QByteArray msnRecord(const QByteArray &msn, const QByteArray &name)
{
    // 52 bytes are a length byte and 20 bytes of number, then a length byte and 30 bytes of name;
    // the number must fit in 20 bytes and the name in 30.
    QByteArray r(52, '\0');
    r[0] = char(msn.size());
    std::memcpy(r.data() + 1, msn.constData(), size_t(msn.size()));
    r[21] = char(name.size());
    std::memcpy(r.data() + 22, name.constData(), size_t(name.size()));
    return r;
}

QByteArray expectedRecord(const LoggedCall &c, const QByteArray &actual)
{
    QByteArray r(192, '\0');
    const int32_t service = c.service;
    std::memcpy(r.data(), &service, 4);
    // Each text field is a length byte followed by its characters; text longer than the field is
    // cut to the field's width first.
    auto put = [&r](int offset, int chars, const QString &text) {
        const QByteArray b = text.left(chars).toLatin1();
        r[offset] = char(b.size());
        std::memcpy(r.data() + offset + 1, b.constData(), size_t(b.size()));
    };
    // CallerName's 51 bytes from offset 4 stay zero, so Caller starts at 4 + 51 = 55; the empty
    // subaddress fills 81..106, which puts CalledNumber at 107.
    put(55, 25, c.caller);
    put(107, 25, c.called);
    put(133, 30, c.msnName);
    put(164, 15, c.status);
    // Copying the actual time lets the whole record be compared byte for byte; the time itself is
    // checked separately with recordTime.
    std::memcpy(r.data() + 184, actual.constData() + 184, 8);
    return r;
}

double recordTime(const QByteArray &record)
{
    double t = 0;
    std::memcpy(&t, record.constData() + 184, 8);
    return t;
}

} // namespace testcommon
