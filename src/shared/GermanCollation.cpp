#include "GermanCollation.h"

#include <QList>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Strips accents by following canonical decompositions to the base letter.
char32_t baseLetter(char32_t c)
{
    for (int guard = 0; guard < 4 && QChar::decompositionTag(c) == QChar::Canonical; ++guard) {
        const QString d = QChar::decomposition(c);
        if (d.isEmpty())
            break;
        c = d.at(0).isHighSurrogate() && d.size() > 1 ? QChar::surrogateToUcs4(d.at(0), d.at(1)) : d.at(0).unicode();
    }
    return c;
}

void appendPrimary(char32_t c, std::u32string &out)
{
    switch (c) {
    case 0x00DF: case 0x1E9E: out += U"ss"; return; // ß, capital ß
    case 0x00E6: case 0x00C6: out += U"ae"; return; // æ
    case 0x0153: case 0x0152: out += U"oe"; return; // œ
    default: out += QChar::toCaseFolded(baseLetter(c)); return;
    }
}

struct SortKey {
    std::u32string primary;
    std::u32string secondary;
};

SortKey sortKey(QStringView s)
{
    SortKey k;
    k.primary.reserve(size_t(s.size()));
    k.secondary.reserve(size_t(s.size()));
    for (char32_t c : s.toUcs4()) {
        appendPrimary(c, k.primary);
        k.secondary += QChar::toCaseFolded(c);
    }
    return k;
}

int sign(int v) { return (v > 0) - (v < 0); }

int compareU32(const std::u32string &a, const std::u32string &b) { return sign(a.compare(b)); }

struct Token {
    enum Kind { Any, One, Literal } kind;
    char32_t c;
};

// SQLite hands text over as UTF-8 with a length, not zero-terminated.
QString fromSqliteText(const void *data, int size)
{
    return QString::fromUtf8(static_cast<const char *>(data), size);
}

QString valueText(sqlite3_value *v)
{
    return fromSqliteText(sqlite3_value_text(v), sqlite3_value_bytes(v));
}

void resultText(sqlite3_context *ctx, const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    sqlite3_result_text(ctx, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void upperFunc(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    resultText(ctx, UnicodeUpper(valueText(argv[0])));
}

void lowerFunc(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    resultText(ctx, UnicodeLower(valueText(argv[0])));
}

// like(pattern, text [, escape]): X LIKE Y ESCAPE Z calls like(Y, X, Z).
void likeFunc(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL)
            return sqlite3_result_null(ctx);
    char32_t escape = 0;
    if (argc == 3) {
        const QList<uint> e = valueText(argv[2]).toUcs4();
        if (e.size() != 1)
            return sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
        escape = e.front();
    }
    const QString pattern = valueText(argv[0]);
    const QString text = valueText(argv[1]);
    sqlite3_result_int(ctx, UnicodeLike(pattern, text, escape) ? 1 : 0);
}

bool isAscii(const unsigned char *p, int n)
{
    for (int i = 0; i < n; ++i)
        if (p[i] >= 0x80)
            return false;
    return true;
}

int collateDE(void *, int na, const void *a, int nb, const void *b)
{
    const auto *pa = static_cast<const unsigned char *>(a);
    const auto *pb = static_cast<const unsigned char *>(b);
    int result = 0;
    if (isAscii(pa, na) && isAscii(pb, nb)) {
        // Most names are plain ASCII: compare folded bytes without allocating.
        const int n = na < nb ? na : nb;
        for (int i = 0; i < n && result == 0; ++i) {
            const int ca = pa[i] >= 'A' && pa[i] <= 'Z' ? pa[i] + 32 : pa[i];
            const int cb = pb[i] >= 'A' && pb[i] <= 'Z' ? pb[i] + 32 : pb[i];
            result = sign(ca - cb);
        }
        if (result == 0)
            result = sign(na - nb);
    } else {
        result = GermanCompare(fromSqliteText(a, na), fromSqliteText(b, nb));
    }
    if (result != 0)
        return result;
    // Last resort for byte sequences that decode alike (invalid UTF-8).
    const int n = na < nb ? na : nb;
    result = n > 0 ? sign(std::memcmp(a, b, size_t(n))) : 0;
    return result != 0 ? result : sign(na - nb);
}

} // namespace

int GermanCompare(QStringView a, QStringView b)
{
    const SortKey ka = sortKey(a);
    const SortKey kb = sortKey(b);
    if (int r = compareU32(ka.primary, kb.primary))
        return r;
    if (int r = compareU32(ka.secondary, kb.secondary))
        return r;
    return sign(a.compare(b, Qt::CaseSensitive));
}

QString UnicodeUpper(const QString &text) { return text.toUpper(); }

QString UnicodeLower(const QString &text) { return text.toLower(); }

bool UnicodeLike(QStringView pattern, QStringView text, char32_t escape)
{
    std::vector<Token> tokens;
    const QList<uint> p = pattern.toUcs4();
    for (qsizetype i = 0; i < p.size(); ++i) {
        const char32_t c = p[i];
        if (escape != 0 && c == escape && i + 1 < p.size())
            tokens.push_back({Token::Literal, QChar::toCaseFolded(char32_t(p[++i]))});
        else if (c == U'%')
            tokens.push_back({Token::Any, 0});
        else if (c == U'_')
            tokens.push_back({Token::One, 0});
        else
            tokens.push_back({Token::Literal, QChar::toCaseFolded(c)});
    }
    std::u32string t;
    for (char32_t c : text.toUcs4())
        t += QChar::toCaseFolded(c);

    // Greedy match with one backtrack point: the last "%" seen.
    size_t pi = 0, ti = 0;
    size_t starP = std::string::npos, starT = 0;
    while (ti < t.size()) {
        if (pi < tokens.size()
            && (tokens[pi].kind == Token::One || (tokens[pi].kind == Token::Literal && tokens[pi].c == t[ti]))) {
            ++pi;
            ++ti;
        } else if (pi < tokens.size() && tokens[pi].kind == Token::Any) {
            starP = pi++;
            starT = ti;
        } else if (starP != std::string::npos) {
            pi = starP + 1;
            ti = ++starT;
        } else {
            return false;
        }
    }
    while (pi < tokens.size() && tokens[pi].kind == Token::Any)
        ++pi;
    return pi == tokens.size();
}

int RegisterGermanSqlFunctions(sqlite3 *db)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    int rc = sqlite3_create_function_v2(db, "upper", 1, flags, nullptr, upperFunc, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "lower", 1, flags, nullptr, lowerFunc, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "like", 2, flags, nullptr, likeFunc, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "like", 3, flags, nullptr, likeFunc, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_collation_v2(db, "DE", SQLITE_UTF8, nullptr, collateDE, nullptr);
    return rc;
}
