#include "shared/RichTextFile.h"

#include "platform/Cp1252.h"

#include <vector>

namespace {

// Copied into each new group at "{", so a group inherits its parent's formatting and skipping, and
// its changes vanish at "}".
struct GroupState {
    bool skip = false;
    bool bold = false, italic = false, underline = false;
    int unicodeSkip = 1;
};

} // namespace

QString RtfToHtml(const QByteArray &rtf)
{
    QString html;
    std::vector<GroupState> stack{GroupState{}};
    // Tags change only when text or a break is written, so a group that switches bold on and off
    // without text leaves no tags.
    GroupState shown; // the formatting the open tags stand for
    int pendingSkip = 0;
    auto sync = [&] {
        const GroupState &s = stack.back();
        if (shown.underline && !s.underline) html += QStringLiteral("</u>");
        if (shown.italic && !s.italic) html += QStringLiteral("</i>");
        if (shown.bold && !s.bold) html += QStringLiteral("</b>");
        if (!shown.bold && s.bold) html += QStringLiteral("<b>");
        if (!shown.italic && s.italic) html += QStringLiteral("<i>");
        if (!shown.underline && s.underline) html += QStringLiteral("<u>");
        shown.bold = s.bold, shown.italic = s.italic, shown.underline = s.underline;
    };
    auto emitText = [&](const QString &t) {
        if (stack.back().skip)
            return;
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        sync();
        html += t.toHtmlEscaped();
    };
    // Clearing the top state makes sync close every tag still open.
    auto closeTags = [&] {
        stack.back().bold = stack.back().italic = stack.back().underline = false;
        sync();
    };

    const qsizetype n = rtf.size();
    bool groupStart = false;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = rtf[i];
        if (c == '{') {
            stack.push_back(stack.back());
            groupStart = true;
            continue;
        }
        if (c == '}') {
            // The root state is never popped, so a stray "}" leaves the base formatting in place.
            if (stack.size() > 1)
                stack.pop_back();
            groupStart = false;
            continue;
        }
        if (c == '\r' || c == '\n')
            continue;
        if (c != '\\') {
            groupStart = false;
            emitText(platform::FromCp1252(&c, 1));
            continue;
        }
        // A control word or symbol.
        if (i + 1 >= n)
            break;
        const char next = rtf[i + 1];
        if (next == '\\' || next == '{' || next == '}') {
            emitText(QString(QLatin1Char(next)));
            ++i;
            continue;
        }
        if (next == '*') {
            stack.back().skip = true;
            ++i;
            continue;
        }
        if (next == '\'') {
            bool ok = false;
            // Two hex digits give one Windows-1252 byte. For example, \'e4 gives "ä". Adding 3
            // leaves i on the last digit, and the loop's increment moves past it.
            const int code = rtf.mid(i + 2, 2).toInt(&ok, 16);
            i += 3;
            if (ok) {
                const char byte = char(code);
                emitText(platform::FromCp1252(&byte, 1));
            }
            continue;
        }
        if (next == '~') {
            emitText(QString(QChar(0xA0)));
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && ((rtf[j] >= 'a' && rtf[j] <= 'z') || (rtf[j] >= 'A' && rtf[j] <= 'Z')))
            ++j;
        const QByteArray word = rtf.mid(i + 1, j - i - 1);
        if (word.isEmpty()) { // other control symbol
            ++i;
            continue;
        }
        qsizetype k = j;
        // An optional numeric parameter, which may start with a minus sign.
        if (k < n && (rtf[k] == '-' || (rtf[k] >= '0' && rtf[k] <= '9'))) {
            ++k;
            while (k < n && rtf[k] >= '0' && rtf[k] <= '9')
                ++k;
        }
        const bool hasParam = k > j;
        // Without a parameter the value is 1, so \b turns bold on and \b0 turns it off.
        const int param = hasParam ? rtf.mid(j, k - j).toInt() : 1;
        // One space after a control word is its delimiter and not text.
        if (k < n && rtf[k] == ' ')
            ++k;
        i = k - 1;

        GroupState &s = stack.back();
        static const char *const kDestinations[] = {"fonttbl", "colortbl", "stylesheet", "info", "pict",
                                                    "header", "footer", "listtable", "listoverridetable",
                                                    "generator", "themedata", "datastore", "xmlnstbl"};
        bool destination = false;
        for (const char *d : kDestinations)
            if (word == d)
                destination = true;
        // A destination word skips the group only as the group's first token.
        if (destination && groupStart) {
            s.skip = true;
        } else if (word == "par" || word == "line") {
            if (!s.skip) {
                sync();
                html += QStringLiteral("<br>");
            }
        } else if (word == "pard" || word == "plain") {
            if (word == "plain")
                s.bold = s.italic = s.underline = false;
        } else if (word == "tab") {
            emitText(QStringLiteral("\t"));
        } else if (word == "b") {
            s.bold = param != 0;
        } else if (word == "i") {
            s.italic = param != 0;
        } else if (word == "ul") {
            s.underline = param != 0;
        } else if (word == "ulnone") {
            s.underline = false;
        } else if (word == "uc") {
            s.unicodeSkip = param;
        } else if (word == "u") {
            const int code = param < 0 ? param + 65536 : param;
            emitText(QString(QChar(char16_t(code))));
            // Set after emitText, so the Unicode character itself is not counted as fallback.
            pendingSkip = s.unicodeSkip;
        }
        groupStart = false;
    }
    closeTags();
    return html;
}

