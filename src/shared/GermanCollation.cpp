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

int sign(int v) { return (v > 0) - (v < 0); }

// Comparing without building keys: a sort of many rows compares each text
// many times, and most comparisons are decided within a few letters.
struct Utf16Reader {
    QStringView s;
    qsizetype i = 0;
    bool next(char32_t &c)
    {
        if (i >= s.size())
            return false;
        const QChar h = s[i++];
        if (h.isHighSurrogate() && i < s.size() && s[i].isLowSurrogate())
            c = QChar::surrogateToUcs4(h, s[i++]);
        else
            c = h.unicode();
        return true;
    }
};

struct Utf8Reader {
    const unsigned char *p;
    const unsigned char *end;
    bool next(char32_t &c)
    {
        if (p >= end)
            return false;
        const unsigned char b = *p++;
        if (b < 0x80) {
            c = b;
            return true;
        }
        const int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
        if (more < 0) {
            c = 0xFFFD;
            return true;
        }
        c = more == 3 ? b & 0x07 : more == 2 ? b & 0x0F : b & 0x1F;
        for (int k = 0; k < more; ++k) {
            if (p >= end || (*p & 0xC0) != 0x80) {
                c = 0xFFFD;
                return true;
            }
            c = (c << 6) | (*p++ & 0x3F);
        }
        return true;
    }
};

char32_t foldedBase(char32_t c) { return QChar::toCaseFolded(baseLetter(c)); }

// Primary weight of one code point; Latin letters come from a table.
char32_t primaryOf(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    static const std::vector<char32_t> latin = [] {
        std::vector<char32_t> t(0x250);
        for (char32_t i = 0; i < 0x250; ++i)
            t[i] = foldedBase(i);
        return t;
    }();
    return c < 0x250 ? latin[c] : foldedBase(c);
}

char32_t secondaryOf(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    return QChar::toCaseFolded(c);
}

template <class Reader>
struct PrimaryStream {
    Reader r;
    char32_t pending = 0;
    bool next(char32_t &out)
    {
        if (pending) {
            out = pending;
            pending = 0;
            return true;
        }
        char32_t c;
        if (!r.next(c))
            return false;
        switch (c) {
        case 0x00DF: case 0x1E9E: out = U's'; pending = U's'; return true; // ß, capital ß
        case 0x00E6: case 0x00C6: out = U'a'; pending = U'e'; return true; // æ
        case 0x0153: case 0x0152: out = U'o'; pending = U'e'; return true; // œ
        default: out = primaryOf(c); return true;
        }
    }
};

template <class Reader>
struct SecondaryStream {
    Reader r;
    bool next(char32_t &out)
    {
        char32_t c;
        if (!r.next(c))
            return false;
        out = secondaryOf(c);
        return true;
    }
};

template <class Stream>
int compareStreams(Stream a, Stream b)
{
    for (;;) {
        char32_t x = 0, y = 0;
        const bool hasA = a.next(x);
        const bool hasB = b.next(y);
        if (!hasA || !hasB)
            return hasA == hasB ? 0 : (hasA ? 1 : -1);
        if (x != y)
            return x < y ? -1 : 1;
    }
}

// Base letters without regard to case first, then accents and case; 0 when
// only the exact spelling is left to decide.
template <class Reader>
int compareGerman(Reader a, Reader b)
{
    if (int r = compareStreams(PrimaryStream<Reader>{a}, PrimaryStream<Reader>{b}))
        return r;
    return compareStreams(SecondaryStream<Reader>{a}, SecondaryStream<Reader>{b});
}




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

// Upper case of UTF-8 text in Latin scripts into `out`, which must hold
// `n` bytes: the result is never longer. Gives the result's length, or -1
// for anything beyond Latin or a letter that becomes several (other than
// ß): the caller then takes the full Unicode route.
int upperLatinUtf8(const unsigned char *text, int n, char *out)
{
    int o = 0;
    for (int i = 0; i < n;) {
        const unsigned char b = text[i];
        if (b < 0x80) {
            out[o++] = char(b >= 'a' && b <= 'z' ? b - 32 : b);
            ++i;
            continue;
        }
        if (b < 0xC2 || b > 0xC8 || i + 1 >= n || (text[i + 1] & 0xC0) != 0x80)
            return -1;
        const char32_t c = char32_t(b & 0x1F) << 6 | (text[i + 1] & 0x3F);
        i += 2;
        if (c == 0xDF) { // ß
            out[o++] = 'S';
            out[o++] = 'S';
            continue;
        }
        if (c == 0x149 || c == 0x1F0) // ŉ, ǰ
            return -1;
        const char32_t u = QChar::toUpper(c);
        if (u < 0x80) {
            out[o++] = char(u);
        } else if (u < 0x800) {
            out[o++] = char(0xC0 | (u >> 6));
            out[o++] = char(0x80 | (u & 0x3F));
        } else {
            return -1;
        }
    }
    return o;
}

// A letter filter such as (UPPER(x) LIKE 'S%')or(UPPER(x) LIKE 'ß%') asks
// for the same upper case twice per row: the connection keeps the last one.
struct UpperCache {
    std::string in;
    std::string out;
};

void upperFunc(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const auto *text = sqlite3_value_text(argv[0]);
    const int n = sqlite3_value_bytes(argv[0]);
    if (!text)
        return sqlite3_result_error_nomem(ctx);
    auto &cache = *static_cast<UpperCache *>(sqlite3_user_data(ctx));
    if (cache.in.size() != size_t(n) || std::memcmp(cache.in.data(), text, size_t(n)) != 0) {
        cache.in.assign(reinterpret_cast<const char *>(text), size_t(n));
        cache.out.resize(size_t(n));
        const int length = upperLatinUtf8(text, n, cache.out.data());
        if (length >= 0)
            cache.out.resize(size_t(length));
        else
            cache.out = UnicodeUpper(valueText(argv[0])).toStdString();
    }
    sqlite3_result_text(ctx, cache.out.data(), int(cache.out.size()), SQLITE_TRANSIENT);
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
    // The letter filters ask "begins with": compare the beginning only.
    const auto *pattern = sqlite3_value_text(argv[0]);
    const int patternBytes = sqlite3_value_bytes(argv[0]);
    if (escape == 0 && patternBytes > 0 && pattern[patternBytes - 1] == '%') {
        bool plainPrefix = true;
        for (int i = 0; i + 1 < patternBytes && plainPrefix; ++i)
            plainPrefix = pattern[i] != '%' && pattern[i] != '_';
        if (plainPrefix) {
            Utf8Reader p{pattern, pattern + patternBytes - 1};
            const auto *text = sqlite3_value_text(argv[1]);
            Utf8Reader t{text, text + sqlite3_value_bytes(argv[1])};
            char32_t pc = 0, tc = 0;
            auto fold = [](char32_t c) { return c < 0x80 ? secondaryOf(c) : QChar::toCaseFolded(c); };
            while (p.next(pc)) {
                if (!t.next(tc) || fold(pc) != fold(tc))
                    return sqlite3_result_int(ctx, 0);
            }
            return sqlite3_result_int(ctx, 1);
        }
    }
    sqlite3_result_int(ctx, UnicodeLike(valueText(argv[0]), valueText(argv[1]), escape) ? 1 : 0);
}

int collateDE(void *, int na, const void *a, int nb, const void *b)
{
    // Neighbours in a sorted list share their beginning: identical leading
    // characters weigh the same on every level, so the comparison starts at
    // the first character that differs.
    const int shorter = na < nb ? na : nb;
    int skip = 0;
    while (skip < shorter && static_cast<const unsigned char *>(a)[skip] == static_cast<const unsigned char *>(b)[skip])
        ++skip;
    if (skip == na && skip == nb)
        return 0;
    const auto isContinuation = [](const void *text, int size, int at) {
        return at < size && (static_cast<const unsigned char *>(text)[at] & 0xC0) == 0x80;
    };
    while (skip > 0 && (isContinuation(a, na, skip) || isContinuation(b, nb, skip)))
        --skip;
    const auto *pa = static_cast<const unsigned char *>(a) + skip;
    const auto *pb = static_cast<const unsigned char *>(b) + skip;
    na -= skip;
    nb -= skip;
    // Plain ASCII letters decide most comparisons: the first pair that
    // differs after folding the case settles the order.
    const int n = na < nb ? na : nb;
    int i = 0;
    for (; i < n && pa[i] < 0x80 && pb[i] < 0x80; ++i) {
        const int ca = pa[i] >= 'A' && pa[i] <= 'Z' ? pa[i] + 32 : pa[i];
        const int cb = pb[i] >= 'A' && pb[i] <= 'Z' ? pb[i] + 32 : pb[i];
        if (ca != cb)
            return sign(ca - cb);
    }
    int result = 0;
    if (i == n)
        result = sign(na - nb);
    else
        result = compareGerman(Utf8Reader{pa, pa + na}, Utf8Reader{pb, pb + nb});
    if (result != 0)
        return result;
    // Last resort for byte sequences that decode alike (invalid UTF-8).
    result = n > 0 ? sign(std::memcmp(pa, pb, size_t(n))) : 0;
    return result != 0 ? result : sign(na - nb);
}

} // namespace

int GermanCompare(QStringView a, QStringView b)
{
    if (int r = compareGerman(Utf16Reader{a}, Utf16Reader{b}))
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
    int rc = sqlite3_create_function_v2(db, "upper", 1, flags, new UpperCache, upperFunc, nullptr, nullptr,
                                        [](void *cache) { delete static_cast<UpperCache *>(cache); });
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
