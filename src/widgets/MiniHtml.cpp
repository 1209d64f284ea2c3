#include "MiniHtml.h"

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
    if (!name.startsWith(QLatin1String("cl"), Qt::CaseInsensitive))
        return {};
    const QString bare = name.mid(2).toLower();
    for (const NamedColor &c : kColors) {
        if (bare == QLatin1String(c.name))
            return QColor::fromRgb(c.rgb);
    }
    return {};
}

QString MiniHtmlToRichText(const QString &text)
{
    // The colour value inside a FONT tag, quoted or bare.
    static const QRegularExpression fontColor(
        QStringLiteral(R"((<font\b[^>]*?\bcolor\s*=\s*)("?)([^"\s>]+))"),
        QRegularExpression::CaseInsensitiveOption);

    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    auto it = fontColor.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QColor color = MiniHtmlColor(m.captured(3));
        if (!color.isValid())
            continue;
        out += QStringView(text).mid(last, m.capturedStart(3) - last);
        out += color.name();
        last = m.capturedEnd(3);
    }
    out += QStringView(text).mid(last);
    return out;
}
