/*
 * Checks the two text helpers of the alert window against tables of cases. AlertMessageLines turns
 * a call record into four HTML lines: the service underlined, the caller in bold, the called
 * party, then either the reject link or the note of an automatic rejection. RejectedAlertText
 * takes a joined message text, cuts it from the first link onward and puts the red rejection note
 * in its place.
 */
#include "monitor/AlertMessageText.h"

#include "monitor/CallerRecord.h"

#include <gtest/gtest.h>

namespace {

// Fills only the five fields the message lines read; each C string is taken as UTF-8, so umlauts
// such as in Büro reach the record intact.
CallerRecord call(int service, const char *caller, const char *called, const char *msnName, const char *status)
{
    CallerRecord c;
    c.setService(service);
    c.setCaller(QString::fromUtf8(caller));
    c.setCalledNumber(QString::fromUtf8(called));
    c.setMsnName(QString::fromUtf8(msnName));
    c.setStatus(QString::fromUtf8(status));
    return c;
}

TEST(AlertMessageText, LinesOfACall)
{
    struct Case {
        const char *what;
        CallerRecord call;
        QStringList lines;
    };
    // The cases show how each part is chosen: service 11 reads Fax (2/3), 16 Videotext and -1
    // nothing; an empty MSN name falls back to the called number; status Abgelehnt (a) swaps the
    // link for the red note while Aufgelegt keeps it; and <, >, & and quotes in a caller or number
    // become entities.
    const Case cases[] = {
        {"ringing call to a described MSN",
         call(1, "Erika Mustermann", "12345", "Büro", "Anruf"),
         {"<U>Sprachanruf</U><br><br>", "Von: <B>Erika Mustermann</B><br><br>", "An: Büro<br><br>",
          "<A href=\"Abweisen\">Anruf ablehnen</A>"}},
        {"MSN without description shows the called number",
         call(11, "0301234567", "5550001", "", "Anruf"),
         {"<U>Fax (2/3)</U><br><br>", "Von: <B>0301234567</B><br><br>", "An: 5550001<br><br>",
          "<A href=\"Abweisen\">Anruf ablehnen</A>"}},
        {"automatic rejection has no link",
         call(16, "Nummer unterdrückt", "12345", "Privat", "Abgelehnt (a)"),
         {"<U>Videotext</U><br><br>", "Von: <B>Nummer unterdrückt</B><br><br>", "An: Privat<br><br>",
          "<FONT color=\"clred\"><B>automatisch abgelehnt</B></FONT>"}},
        {"markup in a contact name or number is shown as text",
         call(1, "<A href=\"x\">T&J</A>", "<b>1</b>", "", "Anruf"),
         {"<U>Sprachanruf</U><br><br>", "Von: <B>&lt;A href=&quot;x&quot;&gt;T&amp;J&lt;/A&gt;</B><br><br>",
          "An: &lt;b&gt;1&lt;/b&gt;<br><br>", "<A href=\"Abweisen\">Anruf ablehnen</A>"}},
        {"unknown service gives an empty service line; an ended status keeps the link",
         call(-1, "Max", "1", "", "Aufgelegt"),
         {"<U></U><br><br>", "Von: <B>Max</B><br><br>", "An: 1<br><br>",
          "<A href=\"Abweisen\">Anruf ablehnen</A>"}},
    };
    for (const Case &c : cases) {
        // Names the failing case in gtest's output, since all cases share one assertion.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AlertMessageLines(c.call), c.lines);
    }
}

TEST(AlertMessageText, RejectionReplacesTheLinkOnward)
{
    struct Case {
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        {"<U>Sprachanruf</U><br><br>\r\nVon: <B>Max</B><br><br>\r\nAn: 1<br><br>\r\n"
         "<A href=\"Abweisen\">Anruf ablehnen</A>",
         "<U>Sprachanruf</U><br><br>\r\nVon: <B>Max</B><br><br>\r\nAn: 1<br><br>\r\n"
         "<FONT color=\"clred\"><B>abgelehnt</B></FONT>"},
        // Everything after the first link goes, a second link included.
        {"a <A href=\"x\">1</A> b <A href=\"y\">2</A>", "a <FONT color=\"clred\"><B>abgelehnt</B></FONT>"},
        // Already rejected, or automatically rejected: nothing to cut.
        {"An: 1<br><br>\r\n<FONT color=\"clred\"><B>abgelehnt</B></FONT>",
         "An: 1<br><br>\r\n<FONT color=\"clred\"><B>abgelehnt</B></FONT>"},
        // The search is case-sensitive, as the monitor writes its links.
        {"<a href=\"x\">1</a>", "<a href=\"x\">1</a>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(RejectedAlertText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
}

} // namespace
