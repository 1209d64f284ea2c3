// lurvik-logdump: prints a call-log file as a table, or posts one message to
// a program's application window (the demo and scripts end the monitor this
// way).
//
//   lurvik-logdump <call_ddmmyyyy.log>
//   lurvik-logdump --post "<title>" <msg> [wParam [lParam]]
#include "platform/AppWindow.h"
#include "platform/DateTime.h"
#include "shared/CallLog.h"
#include "shared/ServiceTexts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>

namespace {

// Cuts first, then pads, so every column keeps its width: "Zeit" at width 8 gets four spaces, and
// a 30-character caller at width 25 loses its last five.
QString cell(const QString &text, int width) { return text.left(width).leftJustified(width); }

// The whole file is read before anything is printed, so a read error prints no table at all. It
// gives exit code 1 with the exception's text. An empty log prints only the header and returns 0.
int dump(const QString &path)
{
    std::vector<CallLogRecord> items;
    try {
        items = ReadProtokollItems(path);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "lurvik-logdump: %s\n", e.what());
        return 1;
    }
    // The header uses the same widths as the rows. Status is last and left unpadded, so long
    // status texts do not shift other columns.
    std::printf("%s\n", qPrintable(QStringLiteral("%1 %2 %3 %4 %5 %6")
                                       .arg(cell(QStringLiteral("Zeit"), 8), cell(QStringLiteral("Dienst"), 16),
                                            cell(QStringLiteral("Von"), 25), cell(QStringLiteral("An"), 25),
                                            cell(QStringLiteral("MSN"), 12), QStringLiteral("Status"))));
    for (const CallLogRecord &item : items) {
        // A damaged record may hold any double as its time.
        const QString time = platform::IsValidDays(item.CallTime)
            ? platform::DaysToDateTime(item.CallTime).toString(QStringLiteral("HH:mm:ss"))
            : QStringLiteral("?");
        std::printf("%s\n", qPrintable(QStringLiteral("%1 %2 %3 %4 %5 %6")
                                           .arg(cell(time, 8), cell(ServiceText(item.Service), 16),
                                                cell(item.Caller, 25), cell(item.CalledNumber, 25),
                                                cell(item.MsnName, 12), item.Status)));
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Needs at least a title and a message number. A missing wParam or lParam counts as 0.
    if (args.size() >= 4 && args[1] == QLatin1String("--post")) {
        bool ok = true;
        // Base 0 accepts hex and octal as well, so "0x6C7" gives 1735.
        auto number = [&](int i) { return i < args.size() ? args[i].toInt(&ok, 0) : 0; };
        const int msg = number(3), w = number(4), l = number(5);
        if (!ok) {
            std::fprintf(stderr, "lurvik-logdump: bad number\n");
            return 2;
        }
        // Exit code 0 when the frame was posted, 1 when it was not.
        return platform::PostMessage(args[2], msg, w, l) ? 0 : 1;
    }
    // Usage errors give exit code 2, apart from code 1 for read or post failures.
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: lurvik-logdump <log file>\n"
                             "       lurvik-logdump --post <title> <msg> [wParam [lParam]]\n");
        return 2;
    }
    return dump(args[1]);
}
