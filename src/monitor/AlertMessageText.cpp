#include "monitor/AlertMessageText.h"

#include "monitor/CallerRecord.h"
#include "shared/ServiceTexts.h"

QStringList AlertMessageLines(const CallerRecord &call)
{
    // Numbers come from the network and names from the user: they are text,
    // never markup (a "<A href" in a name would otherwise become a link).
    const QString called = (call.MsnName().isEmpty() ? call.CalledNumber() : call.MsnName()).toHtmlEscaped();
    const QString last = call.Status() == QLatin1String(kAutoRejectedStatus)
        ? QStringLiteral("<FONT color=\"clred\"><B>automatisch abgelehnt</B></FONT>")
        : QStringLiteral("<A href=\"%1\">Anruf ablehnen</A>").arg(QLatin1String(kRejectLink));
    return {
        QStringLiteral("<U>") + ServiceText(call.Service()) + QStringLiteral("</U><br><br>"),
        QStringLiteral("Von: <B>") + call.Caller().toHtmlEscaped() + QStringLiteral("</B><br><br>"),
        QStringLiteral("An: ") + called + QStringLiteral("<br><br>"),
        last,
    };
}

QString RejectedAlertText(const QString &message)
{
    QString text = message;
    const qsizetype link = text.indexOf(QLatin1String("<A href"));
    if (link >= 0) {
        text.truncate(link);
        text += QStringLiteral("<FONT color=\"clred\"><B>abgelehnt</B></FONT>");
    }
    return text;
}
