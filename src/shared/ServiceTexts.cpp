/*
 * Maps a call's service index to a German label and an image index through one fixed 23-entry
 * table, gives the status word for the reason a call ended, and escapes text for mini-HTML.
 * Reasons without their own word fall through to the CAPI info text, and HtmlQuote builds on
 * HtmlEscape.
 */
#include "ServiceTexts.h"

#include "capi/wire/InfoText.h"

#include <array>

namespace {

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

bool validService(int service) { return service >= 0 && service < int(kServices.size()); }

} // namespace

// The index equals the CIP ordinal: 11 stays 11, while 23 or -1 gives -1.
int CipToService(int cipValue) { return validService(cipValue) ? cipValue : -1; }

QString ServiceText(int service)
{
    return validService(service) ? QString::fromUtf8(kServices[size_t(service)].text) : QString();
}

// Outside the table the image is 3, the same as entry 0's.
int ServiceImageIndex(int service) { return validService(service) ? kServices[size_t(service)].image : 3; }

QString ReasonText(uint16_t reason)
{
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
    // The ampersand goes first: the entities added after it start with & and must not be escaped
    // again.
    out.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    out.replace(QChar(0x2122), QStringLiteral("&trade;"));
    out.replace(QChar(0x20AC), QStringLiteral("&euro;"));
    out.replace(QChar(0x00A9), QStringLiteral("&copy;"));
    out.replace(QChar(0x00B6), QStringLiteral("&para;"));
    out.replace(QChar(0x00A7), QStringLiteral("&sect;"));
    return out;
}

QString HtmlQuote(const QString &text)
{
    QString out = HtmlEscape(text);
    // Runs after HtmlEscape, so these entities are not turned into &amp;lt; and the like.
    out.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    out.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    out.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    return out;
}
