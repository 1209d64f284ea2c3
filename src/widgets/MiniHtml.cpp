/*
 * Implements a small HTML-like markup: a tokenizer that splits text into text runs and tags, a
 * plain-text extractor, a converter for "cl" colour names, and MiniHtmlDocument, which lays the
 * tokens out as positioned fragments and paints them. Each setter stores its value and sets
 * dirty_. height, idealWidth, fragments, anchorAt and paint all call layout first, and layout
 * rebuilds fragments_ only when dirty_ is set, so several settings can change before one layout.
 * Layout keeps a stack of styles for B, I, U, S, A and FONT, places text left to right with
 * optional word wrap, and finishes each line by putting its fragments on one baseline.
 */
#include "MiniHtml.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>

#include <array>

namespace {

struct NamedColor {
    const char *name; // lower case, without the "cl" prefix
    QRgb rgb;
};

const std::array<NamedColor, 22> kColors = {{
    {"black", 0x000000},  {"maroon", 0x800000},     {"green", 0x008000},   {"olive", 0x808000},
    {"navy", 0x000080},   {"purple", 0x800080},     {"teal", 0x008080},    {"gray", 0x808080},
    {"silver", 0xC0C0C0}, {"red", 0xFF0000},        {"lime", 0x00FF00},    {"yellow", 0xFFFF00},
    {"blue", 0x0000FF},   {"fuchsia", 0xFF00FF},    {"aqua", 0x00FFFF},    {"white", 0xFFFFFF},
    {"ltgray", 0xC0C0C0}, {"dkgray", 0x808080},     {"moneygreen", 0xC0DCC0},
    {"skyblue", 0xA6CAF0}, {"cream", 0xFFFBF0},     {"medgray", 0xA4A0A0},
}};

} // namespace

QColor MiniHtmlColor(const QString &name)
{
    // The prefix is matched in any case and the rest is lowered, so "clRed" and "CLRED" both give
    // red; names without the prefix give an invalid colour.
    if (!name.startsWith(QLatin1String("cl"), Qt::CaseInsensitive))
        return {};
    const QString bare = name.mid(2).toLower();
    for (const NamedColor &c : kColors) {
        if (bare == QLatin1String(c.name))
            return QColor::fromRgb(c.rgb);
    }
    return {};
}

// Rewrites "cl" colour names inside FONT tags as #rrggbb and copies all other text unchanged, so
// `<font color=clRed>` becomes `<font color=#ff0000>`. Capture 3 is the value; capture 2 is an
// optional opening quote.
QString MiniHtmlToRichText(const QString &text)
{
    // The colour value inside a FONT tag, quoted or bare.
    static const QRegularExpression fontColor(
        QStringLiteral(R"((<font\b[^>]*?\bcolor\s*=\s*)("?)([^"\s>]+))"),
        QRegularExpression::CaseInsensitiveOption);

    // Most texts have no FONT tag: no match to look for.
    if (!text.contains(QLatin1String("<font"), Qt::CaseInsensitive))
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    auto it = fontColor.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QColor color = MiniHtmlColor(m.captured(3));
        // For an unknown name, last is not advanced, so that stretch is copied as is together with
        // the next copied piece.
        if (!color.isValid())
            continue;
        out += QStringView(text).mid(last, m.capturedStart(3) - last);
        out += color.name();
        last = m.capturedEnd(3);
    }
    out += QStringView(text).mid(last);
    return out;
}

// ---------------------------------------------------------------------------
// Tokens

QString MiniHtmlToken::attribute(const QString &lowerName) const
{
    // parseTag stores attribute names in lower case, so callers must pass lower-case names.
    for (const auto &a : attributes)
        if (a.first == lowerName)
            return a.second;
    return {};
}

namespace {

// Replaces named and numeric character references; unknown or malformed ones stay as written.
QString decodeEntities(QStringView s)
{
    if (!s.contains(QLatin1Char('&')))
        return s.toString();
    static const std::pair<const char *, char16_t> kEntities[] = {
        {"amp", u'&'},    {"lt", u'<'},      {"gt", u'>'},     {"quot", u'"'},   {"apos", u'\''},
        {"nbsp", 0x00A0}, {"trade", 0x2122}, {"euro", 0x20AC}, {"copy", 0x00A9}, {"para", 0x00B6},
        {"sect", 0x00A7}, {"reg", 0x00AE},
    };
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('&')) {
            const qsizetype semi = s.indexOf(QLatin1Char(';'), i + 1);
            // The name must be 1 to 7 characters long: "&trade;" has its semicolon 6 places after
            // the "&", while "&;" is rejected.
            if (semi > i + 1 && semi - i <= 8) {
                const QStringView name = s.mid(i + 1, semi - i - 1);
                bool found = false;
                if (name.startsWith(QLatin1Char('#'))) {
                    bool ok = false;
                    const uint code = name.startsWith(QLatin1String("#x"), Qt::CaseInsensitive)
                        ? name.mid(2).toUInt(&ok, 16)
                        : name.mid(1).toUInt(&ok, 10);
                    // Zero and values beyond the last Unicode code point stay literal; fromUcs4
                    // writes a surrogate pair for code points above U+FFFF.
                    if (ok && code > 0 && code < 0x110000) {
                        out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
                        found = true;
                    }
                } else {
                    for (const auto &e : kEntities)
                        if (name == QLatin1String(e.first)) {
                            out += QChar(e.second);
                            found = true;
                            break;
                        }
                }
                if (found) {
                    i = semi;
                    continue;
                }
            }
        }
        // An "&" that starts no valid reference is copied as a plain character.
        out += s[i];
    }
    return out;
}

bool isTagNameChar(QChar c) { return c.isLetterOrNumber(); }

// Known tag names; a name glued to its first attribute ("FONTsize='4'") is
// split after the longest known name it begins with.
const char *const kTagNames[] = {"FONT", "BODY", "IND", "IMG", "BR", "HR", "B", "U", "I", "S", "A", "P", "Z"};

// Parses the part between "<" and ">" into a tag token with an upper-case name and lower-case
// attribute names. For "FONTsize='4'", the name run is "FONTSIZE", which is unknown, so it is cut
// to "FONT" and attribute parsing starts at "size".
MiniHtmlToken parseTag(QStringView body)
{
    MiniHtmlToken t;
    t.isTag = true;
    qsizetype i = 0;
    while (i < body.size() && body[i].isSpace())
        ++i;
    if (i < body.size() && body[i] == QLatin1Char('/')) {
        t.closing = true;
        ++i;
    }
    qsizetype j = i;
    while (j < body.size() && isTagNameChar(body[j]))
        ++j;
    QString name = body.mid(i, j - i).toString().toUpper();
    if (!name.isEmpty()) {
        bool known = false;
        for (const char *k : kTagNames)
            if (name == QLatin1String(k)) {
                known = true;
                break;
            }
        if (!known) {
            for (const char *k : kTagNames) {
                const qsizetype len = qsizetype(qstrlen(k));
                // Single-letter names are never used for the cut, so an unknown "BOLD" stays whole
                // and is not read as B.
                if (len > 1 && name.startsWith(QLatin1String(k))) {
                    j = i + len;
                    name = name.left(len);
                    break;
                }
            }
        }
    }
    t.name = name;
    // Attributes: name = "value" | 'value' | value
    i = j;
    while (i < body.size()) {
        // Skipping "/" lets forms like "<br/>" parse with no attributes.
        while (i < body.size() && (body[i].isSpace() || body[i] == QLatin1Char('/')))
            ++i;
        qsizetype n = i;
        while (n < body.size() && !body[n].isSpace() && body[n] != QLatin1Char('='))
            ++n;
        // A stray "=" with no name before it ends attribute parsing.
        if (n == i)
            break;
        const QString attrName = body.mid(i, n - i).toString().toLower();
        i = n;
        while (i < body.size() && body[i].isSpace())
            ++i;
        QString value;
        if (i < body.size() && body[i] == QLatin1Char('=')) {
            ++i;
            while (i < body.size() && body[i].isSpace())
                ++i;
            if (i < body.size() && (body[i] == QLatin1Char('"') || body[i] == QLatin1Char('\''))) {
                const QChar q = body[i];
                qsizetype e = body.indexOf(q, i + 1);
                // An unclosed quote takes the value to the end of the tag.
                if (e < 0)
                    e = body.size();
                value = decodeEntities(body.mid(i + 1, e - i - 1));
                i = e + 1;
            } else {
                qsizetype e = i;
                while (e < body.size() && !body[e].isSpace())
                    ++e;
                value = decodeEntities(body.mid(i, e - i));
                i = e;
            }
        }
        // An attribute without "=" is kept with an empty value.
        t.attributes.append({attrName, value});
    }
    return t;
}

} // namespace

// Splits text into tag tokens and entity-decoded text tokens. Carriage returns and line feeds are
// dropped everywhere, so line breaks come only from tags.
std::vector<MiniHtmlToken> MiniHtmlTokens(const QString &text)
{
    std::vector<MiniHtmlToken> out;
    QString pending;
    auto flush = [&] {
        if (!pending.isEmpty()) {
            MiniHtmlToken t;
            t.text = decodeEntities(pending);
            out.push_back(std::move(t));
            pending.clear();
        }
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            continue;
        if (c == QLatin1Char('<')) {
            // A tag only when a name or "/" follows; a lone "<" is text.
            const bool tagStart = i + 1 < n && (text[i + 1].isLetter() || text[i + 1] == QLatin1Char('/')
                                                || text[i + 1] == QLatin1Char('#'));
            const qsizetype close = tagStart ? text.indexOf(QLatin1Char('>'), i + 1) : -1;
            if (close > i) {
                flush();
                if (text[i + 1] != QLatin1Char('#')) // "<#field>" placeholders left unreplaced vanish
                    out.push_back(parseTag(QStringView(text).mid(i + 1, close - i - 1)));
                i = close;
                continue;
            }
        }
        pending += c;
    }
    flush();
    return out;
}

QString MiniHtmlPlainText(const QString &text)
{
    QString out;
    int hidden = 0;
    for (const MiniHtmlToken &t : MiniHtmlTokens(text)) {
        if (!t.isTag) {
            if (hidden == 0)
                out += t.text;
        } else if (t.name == QLatin1String("Z")) {
            // Z tags nest by counting; a closing Z with no open one is ignored.
            hidden += t.closing ? (hidden > 0 ? -1 : 0) : 1;
        } else if (t.name == QLatin1String("BR") || t.name == QLatin1String("HR")
                   || (t.name == QLatin1String("P") && t.closing)) {
            out += QLatin1Char('\n');
        } else if (t.name == QLatin1String("IND")) {
            out += QLatin1Char('\t');
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Layout

void MiniHtmlDocument::setHtml(const QString &text)
{
    // Identical text keeps the current layout.
    if (text == html_)
        return;
    html_ = text;
    dirty_ = true;
}

void MiniHtmlDocument::setDefaultFont(const QFont &font)
{
    font_ = font;
    dirty_ = true;
}

void MiniHtmlDocument::setImages(const QList<QPixmap> &images)
{
    images_ = images;
    dirty_ = true;
}

void MiniHtmlDocument::setLinkColor(const QColor &color)
{
    linkColor_ = color;
    dirty_ = true;
}

void MiniHtmlDocument::setTextColor(const QColor &color)
{
    textColor_ = color;
    dirty_ = true;
}

void MiniHtmlDocument::setWidth(qreal width)
{
    // An unchanged width keeps the current layout, so repeated resizes to the same width cost
    // nothing.
    if (width == width_)
        return;
    width_ = width;
    dirty_ = true;
}

void MiniHtmlDocument::setWordWrap(bool on)
{
    wrap_ = on;
    dirty_ = true;
}

qreal MiniHtmlDocument::height() const
{
    layout();
    return height_;
}

qreal MiniHtmlDocument::idealWidth() const
{
    layout();
    return idealWidth_;
}

const std::vector<MiniHtmlDocument::Fragment> &MiniHtmlDocument::fragments() const
{
    layout();
    return fragments_;
}

namespace {

struct Style {
    QFont font;
    QColor color;
    QString href;
    // A counter, so nested U tags stay underlined until the last one is closed.
    int underline = 0;
};

QColor parseColor(const QString &value)
{
    QColor c = MiniHtmlColor(value);
    // When the name is not a "cl" name, anything QColor::fromString accepts, such as "#ff0000", is
    // used.
    if (!c.isValid())
        c = QColor::fromString(value);
    return c;
}

} // namespace

void MiniHtmlDocument::layout() const
{
    if (!dirty_)
        return;
    // Cleared before rebuilding, so later const calls reuse the result.
    dirty_ = false;
    fragments_.clear();
    height_ = 0;
    idealWidth_ = 0;

    // The bottom style holds the default font and text colour and is never popped.
    std::vector<Style> styles{Style{font_, textColor_, {}, 0}};
    int hidden = 0;
    Qt::Alignment align = Qt::AlignLeft;
    qreal x = 0;
    qreal y = 0;
    size_t lineStart = 0; // first fragment of the current line
    bool textSinceStop = false; // text placed since the last IND

    auto metricsOf = [](const QFont &f) { return QFontMetricsF(f); };

    // force is used for BR so an empty line still takes a line's height. Without it, a line with
    // no fragments at x 0 is skipped, while a line moved only by IND still finishes.
    auto finishLine = [&](bool force) {
        if (!force && lineStart == fragments_.size() && x == 0)
            return;
        // The current style's metrics give the height of a line with no text, such as an empty
        // line or one holding only pictures.
        const QFontMetricsF fm = metricsOf(styles.back().font);
        qreal ascent = 0, descent = 0;
        bool anyText = false;
        for (size_t i = lineStart; i < fragments_.size(); ++i) {
            const Fragment &f = fragments_[i];
            if (f.image >= 0 || f.rule)
                continue;
            const QFontMetricsF m(f.font);
            ascent = std::max(ascent, m.ascent());
            descent = std::max(descent, m.descent());
            anyText = true;
        }
        if (!anyText) {
            ascent = fm.ascent();
            descent = fm.descent();
        }
        // Middle-aligned pictures centre on the text; others stand on the baseline.
        const qreal centre = (descent - ascent) / 2;
        qreal top = -ascent, bottom = descent;
        for (size_t i = lineStart; i < fragments_.size(); ++i) {
            const Fragment &f = fragments_[i];
            if (f.image < 0)
                continue;
            const qreal h = f.rect.height();
            // Until this line is finished, an image's baseline field holds the IMG tag's middle
            // flag; it is overwritten at the end of this loop.
            if (f.baseline > 0) { // marks align middle
                top = std::min(top, centre - h / 2);
                bottom = std::max(bottom, centre + h / 2);
            } else {
                top = std::min(top, -h);
            }
        }
        // The baseline lies below the line's top by the tallest ascent or picture.
        const qreal baseline = y - top;
        qreal right = 0;
        for (size_t i = lineStart; i < fragments_.size(); ++i) {
            Fragment &f = fragments_[i];
            if (f.image >= 0) {
                const qreal h = f.rect.height();
                f.rect.moveTop(f.baseline > 0 ? baseline + centre - h / 2 : baseline - h);
            } else if (!f.rule) {
                const QFontMetricsF m(f.font);
                f.rect.moveTop(baseline - m.ascent());
                // Text fragments get their font's full height, with the top placed at the baseline
                // minus the ascent.
                f.rect.setHeight(m.height());
            }
            f.baseline = baseline;
            right = std::max(right, f.rect.right());
        }
        // idealWidth_ is the widest line before any alignment shift.
        idealWidth_ = std::max(idealWidth_, right);
        if (width_ > 0 && right < width_ && (align & (Qt::AlignRight | Qt::AlignHCenter))) {
            // Lines are shifted only when a width is set and the line is narrower. With width 200
            // and right edge 120, right alignment moves the line by 80 and centring by 40.
            const qreal shift = (align & Qt::AlignRight) ? width_ - right : (width_ - right) / 2;
            for (size_t i = lineStart; i < fragments_.size(); ++i)
                fragments_[i].rect.translate(shift, 0);
        }
        // The next line starts below the lowest text or picture of this one.
        y = baseline + bottom;
        x = 0;
        lineStart = fragments_.size();
    };

    auto addText = [&](const QString &text) {
        const Style &s = styles.back();
        const QFontMetricsF fm(s.font);
        auto place = [&](const QString &piece) {
            Fragment f;
            f.text = piece;
            f.font = s.font;
            f.color = s.href.isEmpty() ? s.color : linkColor_;
            f.href = s.href;
            f.underline = s.underline > 0 || !s.href.isEmpty();
            const qreal w = fm.horizontalAdvance(piece);
            f.rect = QRectF(x, 0, w, fm.height());
            fragments_.push_back(std::move(f));
            x += w;
            textSinceStop = true;
        };
        // Text that fits, or any text when wrapping is off or no width is set, is placed as one
        // fragment.
        if (!wrap_ || width_ <= 0 || x + fm.horizontalAdvance(text) <= width_) {
            place(text);
            return;
        }
        // Word by word; a word wider than the line stays whole.
        QString run;
        qsizetype i = 0;
        while (i < text.size()) {
            qsizetype j = i;
            while (j < text.size() && text[j] != QLatin1Char(' '))
                ++j;
            // Each word keeps its trailing blanks: "ab  cd" splits into "ab  " and "cd".
            while (j < text.size() && text[j] == QLatin1Char(' '))
                ++j;
            const QString word = text.mid(i, j - i);
            // Measured without the word's trailing blanks, so a word may end exactly at the right
            // edge.
            const qreal runW = fm.horizontalAdvance(run + word.trimmed());
            // When the run plus this word overflows, the run is placed, the line is finished, and
            // the word starts a new run.
            if (!run.isEmpty() && x + runW > width_) {
                // The blanks at a wrapped line's end take no room.
                qsizetype end = run.size();
                while (end > 0 && run[end - 1] == QLatin1Char(' '))
                    --end;
                place(run.left(end));
                finishLine(false);
                run.clear();
            } else if (run.isEmpty() && x > 0 && x + fm.horizontalAdvance(word.trimmed()) > width_
                       && lineStart < fragments_.size()) {
                finishLine(false);
            }
            run += word;
            i = j;
        }
        // The last run stays on the open line, so following text or tags continue after it.
        if (!run.isEmpty())
            place(run);
    };

    for (const MiniHtmlToken &t : MiniHtmlTokens(html_)) {
        if (!t.isTag) {
            if (hidden == 0)
                addText(t.text);
            continue;
        }
        const QString &n = t.name;
        if (n == QLatin1String("Z")) {
            hidden = t.closing ? std::max(0, hidden - 1) : hidden + 1;
        } else if (hidden > 0) {
            continue;
        } else if (n == QLatin1String("BR")) {
            finishLine(true);
        } else if (n == QLatin1String("IND")) {
            bool ok = false;
            const qreal to = t.attribute(QStringLiteral("x")).toDouble(&ok);
            // Text that reached the stop keeps a blank's gap to the next
            // column, whatever the font: "06:00:37 Aufgelegt", never run together.
            const qreal gap = QFontMetricsF(styles.back().font).horizontalAdvance(QLatin1Char(' '));
            // Moves x to the stop given by the x attribute in pixels. Text ending at 95 with a 4
            // px blank and a stop at 96 moves x to 99; text ending at 40 moves it to 96. A
            // non-numeric x leaves x unchanged but still resets textSinceStop.
            if (ok)
                x = textSinceStop && x > 0 && x + gap > to ? x + gap : std::max(x, to);
            textSinceStop = false;
        } else if (n == QLatin1String("HR")) {
            finishLine(false);
            Fragment f;
            f.rule = true;
            const qreal h = 8;
            // The rule spans the layout width or, with no width set, the widest line so far, at
            // least 1 px. It adds 8 px of height.
            f.rect = QRectF(0, y, width_ > 0 ? width_ : std::max<qreal>(idealWidth_, 1), h);
            fragments_.push_back(std::move(f));
            y += h;
            // Moving lineStart past the rule keeps it out of the next line's finishing pass.
            lineStart = fragments_.size();
        } else if (n == QLatin1String("P")) {
            // The open line is finished first so it keeps the old alignment; the new one applies
            // to the lines that follow.
            finishLine(false);
            if (t.closing) {
                align = Qt::AlignLeft;
            } else {
                const QString a = t.attribute(QStringLiteral("align")).toLower();
                align = a == QLatin1String("right") ? Qt::AlignRight
                    : a == QLatin1String("center") ? Qt::AlignHCenter
                                                  : Qt::AlignLeft;
            }
        } else if (n == QLatin1String("IMG")) {
            const QString src = t.attribute(QStringLiteral("src"));
            bool ok = false;
            // Only "idx:N" sources with N inside images_ draw a picture; all other IMG tags are
            // skipped.
            const int idx = src.startsWith(QLatin1String("idx:"), Qt::CaseInsensitive) ? src.mid(4).toInt(&ok) : -1;
            if (ok && idx >= 0 && idx < images_.size()) {
                const QPixmap &pm = images_[idx];
                // Sizes are in device-independent pixels: a 32x32 pixmap with ratio 2 takes 16x16.
                const QSizeF size = QSizeF(pm.size()) / pm.devicePixelRatio();
                Fragment f;
                f.image = idx;
                // A picture inside A carries the link, so anchorAt finds it as well.
                f.href = styles.back().href;
                f.rect = QRectF(x, 0, size.width(), size.height());
                f.baseline = t.attribute(QStringLiteral("align")).compare(QLatin1String("middle"), Qt::CaseInsensitive) == 0
                    ? 1 : 0;
                fragments_.push_back(std::move(f));
                x += size.width();
            }
        } else if (t.closing) {
            // Any of these closing tags pops the top style, whichever tag pushed it; the default
            // style at the bottom stays.
            if (styles.size() > 1 && (n == QLatin1String("B") || n == QLatin1String("U") || n == QLatin1String("I")
                                      || n == QLatin1String("S") || n == QLatin1String("A")
                                      || n == QLatin1String("FONT")))
                styles.pop_back();
        } else {
            // Copying the current style lets nested tags inherit the font, colour and link.
            Style s = styles.back();
            if (n == QLatin1String("B")) {
                s.font.setBold(true);
            } else if (n == QLatin1String("I")) {
                s.font.setItalic(true);
            } else if (n == QLatin1String("U")) {
                ++s.underline;
            } else if (n == QLatin1String("S")) {
                s.font.setStrikeOut(true);
            } else if (n == QLatin1String("A")) {
                // An A tag without href gives an empty href, so the text inside is not a link.
                s.href = t.attribute(QStringLiteral("href"));
            } else if (n == QLatin1String("FONT")) {
                const QString color = t.attribute(QStringLiteral("color"));
                if (!color.isEmpty()) {
                    const QColor c = parseColor(color);
                    if (c.isValid())
                        s.color = c;
                }
                bool ok = false;
                const qreal size = t.attribute(QStringLiteral("size")).toDouble(&ok);
                // The size is in points; a zero, negative or non-numeric size keeps the current
                // size.
                if (ok && size > 0)
                    s.font.setPointSizeF(size);
                const QString face = t.attribute(QStringLiteral("face"));
                if (!face.isEmpty())
                    s.font.setFamilies({face});
            } else {
                // Unknown opening tags push nothing; their closing tags are not in the pop list
                // either.
                continue; // unknown tags are ignored
            }
            styles.push_back(std::move(s));
        }
    }
    finishLine(false);
    // The height is the bottom of the last finished line or rule.
    height_ = y;
}

QString MiniHtmlDocument::anchorAt(const QPointF &pos) const
{
    layout();
    // The first fragment in layout order that contains the point wins; linked pictures count too.
    for (const Fragment &f : fragments_)
        if (!f.href.isEmpty() && f.rect.contains(pos))
            return f.href;
    return {};
}

void MiniHtmlDocument::paint(QPainter *painter, const QPointF &origin) const
{
    layout();
    const QPen pen = painter->pen();
    for (const Fragment &f : fragments_) {
        // Only the rect is moved by origin; the stored baseline gets origin's y added separately
        // when text is drawn.
        const QRectF r = f.rect.translated(origin);
        if (f.rule) {
            painter->setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
            // The rule is a 1 px grey line at the middle of its 8 px band; the caller's pen is
            // restored afterwards.
            painter->drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
            painter->setPen(pen);
        } else if (f.image >= 0) {
            // The index was checked against images_ during layout, and setImages marks the
            // document dirty, so the layout above has already rechecked it.
            painter->drawPixmap(r.topLeft(), images_[f.image]);
        } else {
            QFont font = f.font;
            font.setUnderline(f.underline);
            painter->setFont(font);
            // A fragment with an invalid colour uses the pen the painter had on entry.
            painter->setPen(f.color.isValid() ? QPen(f.color) : pen);
            painter->drawText(QPointF(r.left(), f.baseline + origin.y()), f.text);
        }
    }
    painter->setPen(pen);
}
