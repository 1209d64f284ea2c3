#include "RtfText.h"

#include "platform/Cp1252.h"

#include <cctype>
#include <vector>

namespace {

struct State {
    bool bold = false, italic = false, underline = false, skip = false;
    int ucSkip = 1;
};

} // namespace

QString RtfToHtml(const QByteArray &rtf)
{
    QString html;
    // The base state is never popped, so back() stays valid even when the braces are unbalanced.
    std::vector<State> stack{State{}};
    State shown; // the formatting currently open in html
    // Closes underline, italic and bold in that order, then opens bold, italic and underline; e.g.
    // with bold and italic shown and only bold on top, it emits </i> and shown becomes bold only.
    auto sync = [&] {
        const State &s = stack.back();
        if (shown.underline && !s.underline) html += QStringLiteral("</u>");
        if (shown.italic && !s.italic) html += QStringLiteral("</i>");
        if (shown.bold && !s.bold) html += QStringLiteral("</b>");
        if (!shown.bold && s.bold) html += QStringLiteral("<b>");
        if (!shown.italic && s.italic) html += QStringLiteral("<i>");
        if (!shown.underline && s.underline) html += QStringLiteral("<u>");
        shown.bold = s.bold;
        shown.italic = s.italic;
        shown.underline = s.underline;
    };
    auto put = [&](const QString &text) {
        if (stack.back().skip)
            return;
        sync();
        html += text.toHtmlEscaped();
    };
    int pendingSkip = 0; // characters to drop after \uN
    const qsizetype n = rtf.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = rtf[i];
        if (c == '{') {
            stack.push_back(stack.back());
            // A group opening with {\* is hidden, and so are the groups nested in it, which copy
            // skip.
            if (i + 2 < n && rtf[i + 1] == '\\' && rtf[i + 2] == '*')
                stack.back().skip = true;
        } else if (c == '}') {
            if (stack.size() > 1)
                stack.pop_back();
        } else if (c == '\\' && i + 1 < n) {
            const char d = rtf[i + 1];
            // An escaped backslash or brace is literal text.
            if (d == '\\' || d == '{' || d == '}') {
                put(QString(QLatin1Char(d)));
                ++i;
            } else if (d == '\'' && i + 3 < n) {
                bool ok = false;
                // \'hh is two hex digits decoded as one CP1252 byte, e.g. \'e4 gives the byte
                // 0xE4; i += 3 leaves i on the second digit.
                const int code = rtf.mid(i + 2, 2).toInt(&ok, 16);
                if (ok && pendingSkip == 0)
                    put(platform::FromCp1252(QByteArray(1, char(code))));
                else if (pendingSkip > 0)
                    --pendingSkip;
                i += 3;
            } else if (std::isalpha(static_cast<unsigned char>(d))) {
                // A control word is a run of letters, then an optional parameter made of an
                // optional '-' and digits.
                qsizetype j = i + 1;
                while (j < n && std::isalpha(static_cast<unsigned char>(rtf[j])))
                    ++j;
                const QByteArray word = rtf.mid(i + 1, j - i - 1);
                qsizetype k = j;
                if (k < n && (rtf[k] == '-' || std::isdigit(static_cast<unsigned char>(rtf[k])))) {
                    ++k;
                    while (k < n && std::isdigit(static_cast<unsigned char>(rtf[k])))
                        ++k;
                }
                const QByteArray param = rtf.mid(j, k - j);
                // Only an explicit 0 turns a style off: "\b" and "\b1" both turn bold on.
                const bool off = param == "0";
                // One space after a control word is its delimiter, not text; i = k - 1 because the
                // loop adds 1 again.
                if (k < n && rtf[k] == ' ')
                    ++k;
                i = k - 1;
                State &s = stack.back();
                if (word == "par" || word == "line")
                    put(QStringLiteral("\n"));
                else if (word == "tab")
                    put(QStringLiteral("\t"));
                else if (word == "b")
                    s.bold = !off;
                else if (word == "i")
                    s.italic = !off;
                else if (word == "ul")
                    s.underline = !off;
                else if (word == "ulnone")
                    s.underline = false;
                else if (word == "plain")
                    s.bold = s.italic = s.underline = false;
                else if (word == "uc")
                    s.ucSkip = param.toInt();
                else if (word == "u") {
                    int code = param.toInt();
                    if (code < 0)
                        code += 65536;
                    put(QString(QChar(char16_t(code))));
                    pendingSkip = s.ucSkip;
                } else if (word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "info"
                           || word == "pict")
                    s.skip = true;
            } else {
                // Any other control symbol is skipped together with its one character.
                ++i; // a control symbol we do not show
            }
        } else if (c == '\r' || c == '\n') {
            // Raw line breaks in RTF are not text; only \par and \line make new lines.
            continue;
        } else {
            if (pendingSkip > 0) {
                --pendingSkip;
                continue;
            }
            put(QString(QLatin1Char(c)));
        }
    }
    // A plain base state makes sync close every tag that is still open.
    stack.assign(1, State{});
    sync();
    // The \n from \par and \line survive escaping and become <br> here.
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}
