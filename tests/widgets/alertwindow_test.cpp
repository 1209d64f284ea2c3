// The alert window on the offscreen platform: what it shows, its pager and
// buttons under real clicks, link clicks, hiding, colours, corners, fading.
#include "common/WaitFor.h"
#include "widgets/AlertWindow.h"
#include "widgets/MiniHtml.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include "common/QtTestApplication.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// The offscreen platform has no window opacity nor stacking and says so on
// every fade step; that noise hides real warnings.
void quietPlatformNotes(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    // Only notes that begin with this text are dropped. Everything else still reaches stderr, with
    // a "Qt: " prefix for anything above debug level.
    if (msg.startsWith(QLatin1String("This plugin does not support")))
        return;
    fprintf(stderr, "%s%s\n", type == QtDebugMsg ? "" : "Qt: ", qPrintable(msg));
}


// Registers the shared QApplication for this binary through the test helper and hands it the
// lambda that installs the quieter handler.
const auto *const kQtEnvironment = testcommon::AddQtApplication<QApplication>("alertwindow_test", [] { qInstallMessageHandler(quietPlatformNotes); });

// The lines of a call's message as the monitor builds them: a reject link
// while it rings, a red note once rejected automatically.
QStringList callLines(const char *caller, bool autoRejected = false)
{
    // The caller line and the last line are the ones tests vary. When autoRejected is set, the red
    // note replaces the link with href "Abweisen", so no link is shown at all.
    return {QStringLiteral("<U>Sprachanruf</U><br><br>"),
            QStringLiteral("Von: <B>") + QString::fromUtf8(caller) + QStringLiteral("</B><br><br>"),
            QStringLiteral("An: Büro<br><br>"),
            autoRejected ? QStringLiteral("<FONT color=\"clred\"><B>automatisch abgelehnt</B></FONT>")
                         : QStringLiteral("<A href=\"Abweisen\">Anruf ablehnen</A>")};
}

// Gives each test a fresh AlertWindow and pointers to its children, found by object name. The
// tests rely on those names staying as they are.
class AlertWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        w = std::make_unique<AlertWindow>();
        next = w->findChild<QToolButton *>(QStringLiteral("nextButton"));
        previous = w->findChild<QToolButton *>(QStringLiteral("previousButton"));
        close = w->findChild<QToolButton *>(QStringLiteral("closeButton"));
        pager = w->findChild<QLabel *>(QStringLiteral("pagerLabel"));
        text = w->findChild<AlertTextView *>(QStringLiteral("textView"));
        // If any child name is missing, the test stops here instead of crashing later on a null
        // pointer.
        ASSERT_TRUE(next && previous && close && pager && text);
    }

    void showNow()
    {
        w->show();
        // Waits until the platform reports the window exposed, so the geometry, grabs and clicks
        // that follow act on a laid-out window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }

    // The first point of the shown text that lies on a link to `href`.
    QPoint linkPoint(const QString &href) const
    {
        // Scans every second row and column and returns a point 2 px further in, so a click lands
        // inside the link rather than on its edge. (-1, -1) means the link is not drawn, and tests
        // use it to prove a link is gone.
        for (int y = 0; y < text->height(); y += 2) {
            for (int x = 0; x < text->width(); x += 2) {
                if (text->anchorAt(QPoint(x, y)) == href)
                    return QPoint(x + 2, y + 2);
            }
        }
        return QPoint(-1, -1);
    }

    std::unique_ptr<AlertWindow> w;
    QToolButton *next = nullptr;
    QToolButton *previous = nullptr;
    QToolButton *close = nullptr;
    QLabel *pager = nullptr;
    AlertTextView *text = nullptr;
};

// Compares only the RGB bits, ignoring alpha. It returns at the first match and scans the whole
// image on a miss.
bool hasColour(const QImage &image, QRgb rgb)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF))
                return true;
        }
    }
    return false;
}

TEST_F(AlertWindowTest, LongCallerNameEndsInAnEllipsisWithTheWholeNameAsTooltip)
{
    showNow();
    // Each row pairs a caller with whether the view must elide it at the default width; the short
    // name fits and the two long ones do not.
    const struct {
        const char *caller;
        bool elided;
    } cases[] = {{"Anna", false},
                 {"Bäckerei & Konditorei Größmann-Schusterbauer GmbH & Co. KG Filiale Nord", true},
                 {"Donaudampfschifffahrtsgesellschaftskapitänswitwenrentenkasse", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.caller);
        // Cleared each round, so the window holds exactly one message.
        w->clearMessages();
        w->addMessage(callLines(c.caller), 0, 1);
        EXPECT_EQ(text->elided(), c.elided);
        // plainText keeps the whole name even when it is elided, while shownText is what the view
        // actually draws.
        EXPECT_TRUE(text->plainText().contains(QString::fromUtf8(c.caller)));
        const QStringList shown = text->shownText().split(QLatin1Char('\n'));
        QString from;
        // Picks the caller's drawn line by its prefix; the other lines start differently.
        for (const QString &line : shown)
            if (line.startsWith(QStringLiteral("Von: ")))
                from = line;
        // The name's start, then "…" where the window ends; the link stays.
        EXPECT_TRUE(from.startsWith(QStringLiteral("Von: ") + QString::fromUtf8(c.caller).left(4))) << qPrintable(from);
        EXPECT_EQ(from.endsWith(QChar(0x2026)), c.elided) << qPrintable(from);
        EXPECT_TRUE(text->shownText().contains(QStringLiteral("Anruf ablehnen")));
        // The tooltip carries the full plain text only when something was cut, and is empty
        // otherwise.
        EXPECT_EQ(text->toolTip(), c.elided ? text->plainText() : QString());
        // Eliding the caller line must not cost the link below it; it must stay drawn and
        // hittable.
        EXPECT_NE(linkPoint(QStringLiteral("Abweisen")), QPoint(-1, -1));
    }
    // A wider window shows more of the name.
    w->clearMessages();
    w->addMessage(callLines(cases[1].caller), 0, 1);
    const qsizetype narrow = text->shownText().size();
    // A 700 px wide window must draw more characters, so the elided length follows the current
    // width.
    w->setPopupSize(QSize(700, 150));
    EXPECT_GT(text->shownText().size(), narrow);
}

// Texts laid out earlier are kept; one that comes back, after others, a
// resize or a new font, must look exactly as if laid out afresh.
TEST_F(AlertWindowTest, ATextThatComesBackLooksAsIfLaidOutAfresh)
{
    // These callers exercise kept layouts: a text seen before, a long one, several others in
    // between, and then the earlier ones again.
    const QStringList callers = {QStringLiteral("Anna"),
                                 QStringLiteral("Bäckerei & Konditorei Größmann-Schusterbauer GmbH & Co. KG"),
                                 QStringLiteral("Bernd"), QStringLiteral("Carla"), QStringLiteral("Dora"),
                                 QStringLiteral("Emil")};
    auto html = [](const QString &caller, bool autoRejected = false) {
        return callLines(caller.toUtf8().constData(), autoRejected).join(QString());
    };
    // A standalone view rather than the window's, so the test sets its size and font directly.
    AlertTextView view;
    view.resize(220, 110);
    view.show(); // resized as the alert window resizes it, visible
    QString shownHtml;
    // Builds a new view with the same font, size and HTML, then demands the same drawn text, full
    // text, elision, tooltip, pixels and anchor. Any state left over from an earlier layout shows
    // up as a difference.
    auto expectFresh = [&](const char *step) {
        SCOPED_TRACE(step);
        AlertTextView fresh;
        fresh.setFont(view.font());
        fresh.resize(view.size());
        fresh.show();
        fresh.setHtml(shownHtml);
        EXPECT_EQ(view.shownText(), fresh.shownText());
        EXPECT_EQ(view.plainText(), fresh.plainText());
        EXPECT_EQ(view.elided(), fresh.elided());
        EXPECT_EQ(view.toolTip(), fresh.toolTip());
        // The pixel comparison catches shifted or stale lines that the text strings alone would
        // not reveal.
        EXPECT_EQ(view.grab().toImage(), fresh.grab().toImage());
        // The first anchored point found in the fresh view at 2 px steps. In auto-rejected steps
        // there is no link, and the anchor check is skipped.
        const QPoint link = [&] {
            for (int y = 0; y < fresh.height(); y += 2)
                for (int x = 0; x < fresh.width(); x += 2)
                    if (!fresh.anchorAt(QPoint(x, y)).isEmpty())
                        return QPoint(x, y);
            return QPoint(-1, -1);
        }();
        if (link != QPoint(-1, -1)) {
            EXPECT_EQ(view.anchorAt(link), fresh.anchorAt(link));
        }
    };
    // The later steps change only the caller word of the same text. They cover longer, shorter and
    // clipping words, and a caller equal to a tag name, so an in-place word change must match a
    // fresh layout.
    const struct {
        const char *step;
        QString caller;
        bool autoRejected;
    } steps[] = {{"first", callers[0], false},     {"long", callers[1], false},
                 {"back", callers[0], false},      {"ended", callers[0], true},
                 {"long back", callers[1], false}, {"others", callers[2], false},
                 {"others", callers[3], false},    {"others", callers[4], false},
                 {"others", callers[5], false},    {"dropped, back", callers[1], false},
                 // One word changed in a kept text: changed in place.
                 {"number", QStringLiteral("022112"), false},
                 {"next number", QStringLiteral("022113"), false},
                 {"longer number", QStringLiteral("0221987654321"), false},
                 {"one long word", QStringLiteral("Donaudampfschifffahrtsgesellschaftskapitänswitwe"), false},
                 {"short after long", QStringLiteral("Jürgen"), false},
                 {"the name's word a markup word", QStringLiteral("B"), false},
                 {"ended, one word more", QStringLiteral("Jürgen"), true}};
    for (const auto &step : steps) {
        shownHtml = html(step.caller, step.autoRejected);
        view.setHtml(shownHtml);
        expectFresh(step.step);
    }
    // Widening, narrowing back and enlarging the font must each make kept layouts match a fresh
    // one at the new size or font.
    view.resize(420, 110);
    expectFresh("wider");
    view.resize(220, 110);
    expectFresh("narrow again");
    QFont big = view.font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    view.setFont(big);
    expectFresh("bigger font");
    // A text laid out before the font change must come back in the new font, not in its old
    // layout.
    shownHtml = html(callers[0]);
    view.setHtml(shownHtml);
    expectFresh("bigger font, earlier text");
}

TEST_F(AlertWindowTest, WindowKindAndSize)
{
    const Qt::WindowFlags flags = w->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    // Masking with WindowType_Mask isolates the window type from the hint bits tested above.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool); // no taskbar entry
    EXPECT_TRUE(w->testAttribute(Qt::WA_ShowWithoutActivating));
    showNow();
    // 300 x 150 is the size the corner test below builds its expected positions from.
    EXPECT_EQ(w->size(), QSize(300, 150));
}

TEST_F(AlertWindowTest, RendersTheMessageText)
{
    // Message image 0 and tag 0; only the text matters here.
    w->addMessage(callLines("Erika Mustermann"), 0, 0);
    showNow();
    const QString shown = text->plainText();
    for (const char *part : {"Sprachanruf", "Von: Erika Mustermann", "An: Büro", "Anruf ablehnen"}) {
        SCOPED_TRACE(part);
        EXPECT_TRUE(shown.contains(QString::fromUtf8(part)));
    }
    // No '<' left in the plain text shows that the markup was interpreted and not printed.
    EXPECT_FALSE(shown.contains(QLatin1Char('<')));
    // The whole text fits: its last line lies inside the view.
    EXPECT_NE(linkPoint(QStringLiteral("Abweisen")), QPoint(-1, -1));
}

// The text view lays each line out on its own; what it draws must be what
// Qt's rich text makes of the whole text, over the window's background.
TEST_F(AlertWindowTest, TheTextLooksAsTheRichTextLaysItOut)
{
    showNow();
    // The call texts are joined with CRLF, as the window is fed. One text has repeated breaks and
    // mixed styles, and one is a single word.
    const QString texts[] = {
        callLines("Anna").join(QStringLiteral("\r\n")),
        callLines("0221123456", true).join(QStringLiteral("\r\n")),
        QStringLiteral("<B>fett</B><br><U>unterstrichen</U><br><br><br><I>schräg</I> und <B>fett</B><br>"),
        QStringLiteral("Fax"),
    };
    // An empty message first, so this grab holds the bare background that the reference rendering
    // is painted over.
    w->addMessage(QString(), 0, 1);
    const QImage background = text->grab().toImage();
    for (const QString &html : texts) {
        SCOPED_TRACE(html.toStdString());
        w->setMessageText(0, html);
        // An elided text differs from the document by design, so each case must fit at the default
        // size.
        ASSERT_FALSE(text->elided());
        // The reference document has no margin, the view's font and width, no wrapping and the
        // converted HTML. The view must match it pixel for pixel.
        QTextDocument doc;
        doc.setDocumentMargin(0);
        doc.setDefaultFont(text->font());
        QTextOption option = doc.defaultTextOption();
        option.setWrapMode(QTextOption::NoWrap);
        doc.setDefaultTextOption(option);
        doc.setTextWidth(text->width());
        doc.setHtml(MiniHtmlToRichText(html));
        QImage expected = background;
        QPainter painter(&expected);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = text->palette();
        // The text colour is forced to black, so the view must draw its default text in black too.
        context.palette.setColor(QPalette::Text, Qt::black);
        doc.documentLayout()->draw(&painter, context);
        painter.end();
        EXPECT_EQ(text->grab().toImage(), expected);
    }
}

TEST_F(AlertWindowTest, ColourNamesRenderInTheirColour)
{
    // In the auto-rejected form the note replaces the link, so linkPoint must find nothing below.
    w->addMessage(callLines("Max", true), 0, 0);
    showNow();
    EXPECT_TRUE(text->plainText().contains(QStringLiteral("automatisch abgelehnt")));
    EXPECT_TRUE(linkPoint(QStringLiteral("Abweisen")) == QPoint(-1, -1));
    // Pure red 255,0,0 is what "clred" must turn into after conversion.
    EXPECT_TRUE(hasColour(text->grab().toImage(), qRgb(255, 0, 0)));

    // Without the colour name nothing is drawn in pure red.
    w->setMessageText(0, callLines("Max").join(QStringLiteral("\r\n")));
    // The same text without the colour name must not produce pure red anywhere, so the red above
    // comes from the name.
    EXPECT_FALSE(hasColour(text->grab().toImage(), qRgb(255, 0, 0)));
}

// The pager shows "<position> von <count>" with a 1-based position; the first message is active
// after adding.
TEST_F(AlertWindowTest, PagerTextAndNavigationByClicks)
{
    for (const char *name : {"Anna", "Bernd", "Carla"})
        w->addMessage(callLines(name), 0, 0);
    showNow();
    EXPECT_EQ(pager->text(), QStringLiteral("1 von 3"));
    EXPECT_FALSE(previous->isEnabled());

    struct Step {
        QToolButton *button;
        const char *pagerText;
        const char *caller;
    };
    // The third click on next comes at the end, where the button is disabled, so nothing changes.
    const Step steps[] = {
        {next, "2 von 3", "Bernd"},
        {next, "3 von 3", "Carla"},
        {next, "3 von 3", "Carla"}, // disabled at the end
        {previous, "2 von 3", "Bernd"},
        {previous, "1 von 3", "Anna"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.pagerText);
        QTest::mouseClick(s.button, Qt::LeftButton);
        EXPECT_EQ(pager->text(), QString::fromLatin1(s.pagerText));
        // positionText returns the same string the pager label shows.
        EXPECT_EQ(w->positionText(), QString::fromLatin1(s.pagerText));
        EXPECT_TRUE(text->plainText().contains(QString::fromLatin1(s.caller)));
    }
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_TRUE(next->isEnabled());

    // lastMessage jumps straight to the end, which disables next.
    w->lastMessage();
    EXPECT_EQ(pager->text(), QStringLiteral("3 von 3"));
    EXPECT_FALSE(next->isEnabled());

    // A wider pager text pushes the next button along instead of hiding under it.
    for (int i = 0; i < 9; ++i)
        w->addMessage(callLines("Dora"), 0, 0);
    // "12 von 12" is wider than "3 von 3". The label must grow to its size hint, and next must
    // start right of the label's right edge, which is inclusive.
    w->lastMessage();
    EXPECT_EQ(pager->text(), QStringLiteral("12 von 12"));
    EXPECT_GE(pager->width(), pager->sizeHint().width());
    EXPECT_GT(next->geometry().left(), pager->geometry().right());
}

TEST_F(AlertWindowTest, PositionFormatTakesTwoNumbers)
{
    // Two messages, with the second made active, so the position reads 2.
    w->addMessage(QStringLiteral("a"), 0, 0);
    w->addMessage(QStringLiteral("b"), 0, 0);
    w->setActiveMessage(1);
    // The format takes position then count. A single %d uses only the position, a third %d stays
    // literal, and a % not followed by d stays as written.
    const std::pair<const char *, const char *> cases[] = {
        {"%d of %d", "2 of 2"}, {"%d von %d", "2 von 2"}, {"Meldung %d", "Meldung 2"},
        {"%d/%d %d", "2/2 %d"}, {"100%", "100%"},
    };
    for (const auto &[format, expected] : cases) {
        SCOPED_TRACE(format);
        w->setPositionFormat(QString::fromLatin1(format));
        EXPECT_EQ(w->positionText(), QString::fromLatin1(expected));
        EXPECT_EQ(pager->text(), QString::fromLatin1(expected));
    }
    w->clearMessages();
    w->setPositionFormat(QStringLiteral("%d of %d"));
    // With no messages, both numbers print as 0.
    EXPECT_EQ(pager->text(), QStringLiteral("0 of 0"));
}

TEST_F(AlertWindowTest, ButtonHints)
{
    const std::pair<const char *, const char *> cases[] = {
        {"nextButton", "nächste Meldung"},
        {"previousButton", "vorhegehende Meldung"},
        {"closeButton", "Infofenster schließen"},
        {"deleteButton", "Meldung löschen"},
    };
    for (const auto &[name, hint] : cases) {
        SCOPED_TRACE(name);
        const auto *button = w->findChild<QToolButton *>(QString::fromLatin1(name));
        ASSERT_TRUE(button);
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(hint));
    }
    // Checked after showing, since isVisible is false for every child of a hidden window.
    showNow();
    // The delete button is there but not shown unless asked for.
    EXPECT_FALSE(w->findChild<QToolButton *>(QStringLiteral("deleteButton"))->isVisible());
}

TEST_F(AlertWindowTest, CloseButtonHidesAndKeepsMessages)
{
    // Tags 7 and 8; the second is made active before closing.
    w->addMessage(callLines("Anna"), 0, 7);
    w->addMessage(callLines("Bernd"), 0, 8);
    w->lastMessage();
    showNow();
    // A real click on close hides the window. Showing it again brings back the same active
    // message, and nothing is removed.
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->messageCount(), 2);

    showNow();
    EXPECT_EQ(pager->text(), QStringLiteral("2 von 2"));
    EXPECT_TRUE(text->plainText().contains(QStringLiteral("Bernd")));
}

TEST_F(AlertWindowTest, DeleteButtonRemovesTheShownMessage)
{
    // Made visible before showing; by default the delete button stays hidden.
    w->setDeleteButtonVisible(true);
    w->addMessage(QStringLiteral("erste"), 0, 1);
    w->addMessage(QStringLiteral("zweite"), 0, 2);
    w->lastMessage();
    showNow();
    QSignalSpy deleted(w.get(), &AlertWindow::deleteMessage);
    auto *del = w->findChild<QToolButton *>(QStringLiteral("deleteButton"));
    ASSERT_TRUE(del->isVisible());
    // The delete button sits left of the close button, without overlap.
    EXPECT_LT(del->geometry().right(), close->geometry().left());
    QTest::mouseClick(del, Qt::LeftButton);
    ASSERT_EQ(deleted.count(), 1);
    // The signal carries index 1, the shown message, not its tag 2. The one left is the message
    // tagged 1, and the pager drops to 1 of 1.
    EXPECT_EQ(deleted.at(0).at(0).toInt(), 1);
    EXPECT_EQ(w->messageCount(), 1);
    EXPECT_EQ(w->message(0).tag, 1);
    EXPECT_EQ(pager->text(), QStringLiteral("1 von 1"));
}

TEST_F(AlertWindowTest, LinkClickReportsMessageAndTarget)
{
    w->addMessage(callLines("Anna"), 0, 3);
    w->addMessage(callLines("Bernd"), 0, 4);
    showNow();
    // anchorClicked carries the message index, then the link's href.
    QSignalSpy clicks(w.get(), &AlertWindow::anchorClicked);

    // Beside the link nothing happens.
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks.count(), 0);

    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        // Only the active message is in the view, so each one is shown before its link is
        // searched.
        w->setActiveMessage(index);
        const QPoint at = linkPoint(QStringLiteral("Abweisen"));
        ASSERT_NE(at, QPoint(-1, -1));
        // Cleared, so the count refers to this click alone.
        clicks.clear();
        QTest::mouseClick(text, Qt::LeftButton, {}, at);
        ASSERT_EQ(clicks.count(), 1);
        EXPECT_EQ(clicks.at(0).at(0).toInt(), index);
        EXPECT_EQ(clicks.at(0).at(1).toString(), QStringLiteral("Abweisen"));
    }

    // The owner turns the link into the red note; the link is gone.
    QStringList rejected = callLines("Bernd");
    rejected.last() = QStringLiteral("<FONT color=\"clred\"><B>abgelehnt</B></FONT>");
    // Message 1 is still the shown one after the loop, so its link disappears from the view at
    // once.
    w->setMessageText(1, rejected.join(QStringLiteral("\r\n")));
    EXPECT_EQ(linkPoint(QStringLiteral("Abweisen")), QPoint(-1, -1));
    EXPECT_TRUE(text->plainText().contains(QStringLiteral("abgelehnt")));
}

TEST_F(AlertWindowTest, PressOnLinkReleaseElsewhereIsNoClick)
{
    w->addMessage(callLines("Anna"), 0, 3);
    showNow();
    QSignalSpy clicks(w.get(), &AlertWindow::anchorClicked);
    const QPoint at = linkPoint(QStringLiteral("Abweisen"));
    ASSERT_NE(at, QPoint(-1, -1));
    // A press on the link and a release elsewhere: a click counts only when both happen on the
    // link.
    QTest::mousePress(text, Qt::LeftButton, {}, at);
    QTest::mouseRelease(text, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks.count(), 0);
}

TEST_F(AlertWindowTest, HidesAfterTheDisplayTime)
{
    w->addMessage(callLines("Anna"), 0, 0);
    // 150 ms of display time with auto-hide. QTRY below polls for up to 3000 ms, so slow timers do
    // not fail the test.
    w->setDisplayTime(150);
    w->setAutoHide(true);
    showNow();
    // The countdown runs as soon as the window shows.
    EXPECT_TRUE(w->hideCountdownActive());
    QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 3000);
    EXPECT_EQ(w->messageCount(), 1); // hiding keeps the messages
}

TEST_F(AlertWindowTest, StaysWithoutAutoHide)
{
    w->addMessage(callLines("Anna"), 0, 0);
    // Even a 50 ms display time must not hide the window without auto-hide; the 400 ms wait is
    // eight times longer.
    w->setDisplayTime(50);
    w->setAutoHide(false);
    showNow();
    EXPECT_FALSE(w->hideCountdownActive());
    QTest::qWait(400);
    EXPECT_TRUE(w->isVisible());
}

TEST_F(AlertWindowTest, SwitchingAutoHideOnRestartsTheCountdown)
{
    // How the monitor adds a message: off, show, on again.
    w->setDisplayTime(1000);
    w->setAutoHide(true);
    w->addMessage(callLines("Anna"), 0, 0);
    showNow();
    // Waits until less than 700 of the 1000 ms remain, so at least 300 ms of the first countdown
    // have passed.
    ASSERT_TRUE(testcommon::waitFor([&] { return w->hideCountdownRemaining() < 700; }));
    ASSERT_TRUE(w->isVisible());
    // Turning auto-hide off stops the countdown, and show() on the already visible window does not
    // start a new one.
    w->setAutoHide(false);
    w->addMessage(callLines("Bernd"), 0, 1);
    w->show();
    EXPECT_FALSE(w->hideCountdownActive());
    // Switching auto-hide on again starts a fresh countdown from the full display time, which is
    // why more than 700 ms remain.
    w->setAutoHide(true);
    ASSERT_TRUE(w->hideCountdownActive());
    // Started anew: more time left than the old countdown had.
    EXPECT_GT(w->hideCountdownRemaining(), 700);
    EXPECT_TRUE(w->isVisible());
    // The restarted countdown still hides the window on its own.
    EXPECT_TRUE(testcommon::waitFor([&] { return !w->isVisible(); }));
}

TEST_F(AlertWindowTest, ColourSchemesSetTheGradients)
{
    // Scheme values 0 to 3 are the ones AlertColorScheme accepts.
    for (int scheme = 0; scheme < 4; ++scheme) {
        SCOPED_TRACE(scheme);
        AlertColors colors;
        ASSERT_TRUE(AlertColorScheme(scheme, colors));
        w->setColors(colors);
        EXPECT_EQ(w->colors(), colors);

        // Each gradient has exactly two stops, at 0 with the from colour and at 1 with the to
        // colour.
        const QGradientStops window = w->windowGradient().stops();
        ASSERT_EQ(window.size(), 2);
        EXPECT_EQ(window[0], QGradientStop(0.0, colors.windowFrom));
        EXPECT_EQ(window[1], QGradientStop(1.0, colors.windowTo));
        const QLinearGradient caption = w->captionGradient();
        ASSERT_EQ(caption.stops().size(), 2);
        EXPECT_EQ(caption.stops()[0], QGradientStop(0.0, colors.captionFrom));
        EXPECT_EQ(caption.stops()[1], QGradientStop(1.0, colors.captionTo));
        // Vertical: top to bottom.
        EXPECT_EQ(caption.start().x(), caption.finalStop().x());
        EXPECT_LT(caption.start().y(), caption.finalStop().y());

        // And the painted window uses them: caption at the top, window
        // colour near the bottom.
        const QImage image = w->grab().toImage();
        // A tolerance of 12 per channel, since a painted pixel lies between gradient stops rather
        // than on one.
        auto near = [](QRgb got, const QColor &want) {
            return std::abs(qRed(got) - want.red()) < 12 && std::abs(qGreen(got) - want.green()) < 12
                && std::abs(qBlue(got) - want.blue()) < 12;
        };
        // x = 150 is mid-width of the 300 px window. Row 1 sits at the caption's top, and the
        // second-last row sits near the window gradient's end.
        EXPECT_TRUE(near(image.pixel(150, 1), colors.captionFrom));
        EXPECT_TRUE(near(image.pixel(150, image.height() - 2), colors.windowTo));
        // A new size is painted anew, not left with the last paint's size.
        w->resize(w->width(), w->height() + 30);
        const QImage taller = w->grab().toImage();
        EXPECT_TRUE(near(taller.pixel(150, taller.height() - 2), colors.windowTo));
    }
}

TEST_F(AlertWindowTest, SitsInEachCornerWithItsMargins)
{
    // The primary screen's available area, with the same margins of 4 horizontally and 1
    // vertically as in the geometry test, and the default 300 x 150 size.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const std::pair<Qt::Corner, QPoint> cases[] = {
        {Qt::TopLeftCorner, {area.left() + 4, area.top() + 1}},
        {Qt::TopRightCorner, {area.left() + area.width() - 300 - 4, area.top() + 1}},
        {Qt::BottomLeftCorner, {area.left() + 4, area.top() + area.height() - 150 - 1}},
        {Qt::BottomRightCorner, {area.left() + area.width() - 300 - 4, area.top() + area.height() - 150 - 1}},
    };
    w->addMessage(callLines("Anna"), 0, 0);
    for (const auto &[corner, topLeft] : cases) {
        SCOPED_TRACE(int(corner));
        // Hidden before each change, so placement is checked as it happens on show.
        w->hide();
        w->setCorner(corner);
        showNow();
        EXPECT_EQ(w->geometry(), QRect(topLeft, QSize(300, 150)));
    }
    // Changing the corner of a shown window moves it.
    w->setCorner(Qt::TopLeftCorner);
    // A shown window moves at once when its corner changes, without hiding and showing again.
    EXPECT_EQ(w->pos(), QPoint(area.left() + 4, area.top() + 1));
}

TEST_F(AlertWindowTest, FadesInToTwoHundred)
{
    w->addMessage(callLines("Anna"), 0, 0);
    QElapsedTimer clock;
    clock.start();
    w->show();
    // Right after show(), before any fade step, both the fade value and the opacity are 0.
    EXPECT_EQ(w->fadeValue(), 0);
    EXPECT_EQ(w->windowOpacity(), 0.0);
    int last = 0;
    bool stepsOfFive = true;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const int v = w->fadeValue();
            // Each sample must be a multiple of 5 and not below the previous one, so the fade only
            // climbs in whole steps.
            stepsOfFive = stepsOfFive && v % 5 == 0 && v >= last;
            last = v;
            return v == 200;
        }(),
        5000);
    EXPECT_TRUE(stepsOfFive);
    // 40 steps of 10 ms; timers may fire a little early, never much.
    EXPECT_GE(clock.elapsed(), 350);
    // Opacity is the fade value over 255: 200 / 255 is about 0.784, which rounds back to 200.
    EXPECT_EQ(qRound(w->windowOpacity() * 255), 200);
    QTest::qWait(50);
    EXPECT_EQ(w->fadeValue(), 200); // and stays there

    // A new appearance fades in again from 0.
    w->hide();
    w->show();
    // hide() then show() resets the fade, so every appearance starts from transparent.
    EXPECT_EQ(w->fadeValue(), 0);
}

TEST_F(AlertWindowTest, BatchUpdateRedrawsOnce)
{
    QSignalSpy redraws(w.get(), &AlertWindow::contentChanged);
    // Nested batches: only the outer endUpdate redraws, and only if something changed inside.
    w->beginUpdate();
    w->beginUpdate();
    w->addMessage(callLines("Anna"), 0, 1);
    w->addMessage(callLines("Bernd"), 0, 2);
    w->removeMessage(0);
    w->lastMessage();
    w->endUpdate();
    EXPECT_EQ(redraws.count(), 0); // still inside the outer batch
    // Inside the batch even the pager keeps its old "0 von 0".
    EXPECT_EQ(pager->text(), QStringLiteral("0 von 0"));
    w->endUpdate();
    EXPECT_EQ(redraws.count(), 1);
    // Two messages added, index 0 removed, the last one shown: one message is left, the one tagged
    // 2.
    EXPECT_EQ(pager->text(), QStringLiteral("1 von 1"));
    EXPECT_TRUE(text->plainText().contains(QStringLiteral("Bernd")));

    // Outside a batch each change redraws, and a batch without change does not.
    w->addMessage(callLines("Carla"), 0, 3);
    // A single change outside any batch emits contentChanged exactly once.
    EXPECT_EQ(redraws.count(), 2);
    w->beginUpdate();
    w->endUpdate();
    w->endUpdate(); // unbalanced end is harmless
    EXPECT_EQ(redraws.count(), 2);
}

TEST_F(AlertWindowTest, RemovingKeepsTheShownMessage)
{
    for (int tag : {10, 11, 12})
        w->addMessage(QStringLiteral("Meldung %1").arg(tag), 0, tag);
    struct Case {
        int active;
        int remove;
        int shownTag;
    };
    // Each row gives the active index, the index removed, and the tag that must then be shown. For
    // example, removing index 2 while it is shown leaves index 1, tag 11.
    const Case cases[] = {
        {2, 0, 12}, // an earlier one goes: the same message stays shown
        {1, 0, 11},
        {0, 2, 10}, // a later one goes
        {2, 2, 11}, // the shown last one goes: its predecessor
        {0, 0, 11}, // the shown first one goes: its successor
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.remove);
        // Rebuilt for every row, so each case starts from the three messages tagged 10, 11 and 12.
        w->clearMessages();
        for (int tag : {10, 11, 12})
            w->addMessage(QStringLiteral("Meldung %1").arg(tag), 0, tag);
        w->setActiveMessage(c.active);
        w->removeMessage(c.remove);
        EXPECT_EQ(w->message(w->activeMessage()).tag, c.shownTag);
        // Each text contains its tag number, so the view's plain text shows which message is
        // displayed.
        EXPECT_TRUE(text->plainText().contains(QString::number(c.shownTag)));
    }
    w->clearMessages();
    // Once emptied, there is no active message (-1) and the view shows no text.
    EXPECT_EQ(w->activeMessage(), -1);
    EXPECT_TRUE(text->plainText().isEmpty());
}

TEST_F(AlertWindowTest, TagsFindAndMarkMessages)
{
    w->addMessage(QStringLiteral("a"), 0, 5);
    w->addMessage(QStringLiteral("b"), 0, 6);
    w->addMessage(QStringLiteral("c"), 0, 5);
    // indexOfTag returns the first match, and -1 when no message carries the tag.
    EXPECT_EQ(w->indexOfTag(5), 0);
    EXPECT_EQ(w->indexOfTag(6), 1);
    EXPECT_EQ(w->indexOfTag(-1), -1);
    // Retagging the first message tagged 5 to -1 makes the third message the first with tag 5,
    // while the text of the first stays the same.
    w->setMessageTag(w->indexOfTag(5), -1);
    EXPECT_EQ(w->indexOfTag(-1), 0);
    EXPECT_EQ(w->indexOfTag(5), 2);
    EXPECT_EQ(w->message(0).text, QStringLiteral("a"));
}

TEST_F(AlertWindowTest, ShowsTheMessageImage)
{
    auto *image = w->findChild<QLabel *>(QStringLiteral("imageLabel"));
    ASSERT_TRUE(image);
    // Image numbers 1 and 42 index AlertWindow::defaultImages. A number past the end of that list
    // leaves the label without a pixmap.
    w->addMessage(QStringLiteral("a"), 1, 0);
    w->addMessage(QStringLiteral("b"), 42, 0);
    const QList<QPixmap> images = AlertWindow::defaultImages();
    ASSERT_GE(images.size(), 6);
    EXPECT_EQ(image->pixmap().toImage(), images[1].toImage());
    w->nextMessage();
    EXPECT_TRUE(image->pixmap().isNull()); // no image under that number
}

// Counts the paint events of the window's parts.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(const QList<QWidget *> &parts)
    {
        // Installs the filter on each given widget, so the object names of the widgets painted can
        // be collected.
        for (QWidget *part : parts)
            part->installEventFilter(this);
    }
    // The names of the parts painted, in order of name.
    std::string painted() const
    {
        // A set holds each name once, however often that part painted, and sorting gives a stable
        // string to compare.
        QStringList names = painted_.values();
        names.sort();
        return names.join(QLatin1Char(' ')).toStdString();
    }
    void clear() { painted_.clear(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted_.insert(watched->objectName());
        // Returns false, so every paint still reaches its widget.
        return false;
    }

private:
    QSet<QString> painted_;
};

// A new message in an open window repaints only the parts it changes, and
// what reaches the screen is what a full paint of the window shows.
TEST_F(AlertWindowTest, AChangeRepaintsOnlyItsPartsAndTheScreenShowsTheWholeWindow)
{
    // Watches every descendant widget; the expected strings use their object names.
    PaintCounter counter(w->findChildren<QWidget *>());
    // How much of the text is painted: a caller's line alone when only the
    // caller changed in the shown text.
    struct TextPaints : QObject {
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent *>(event)->region();
            return false;
        }
        QRegion painted;
    } textPaints;
    text->installEventFilter(&textPaints);
    w->addMessage(callLines("Anna"), 0, 1);
    showNow();
    // Lets the first full paint settle, so the cases count only the repaints that their own change
    // causes.
    QTest::qWait(50);

    const int wholeText = text->height();
    // One line is the font height plus 2 px of slack.
    const int oneLine = text->fontMetrics().height() + 2;
    struct Case {
        const char *change;
        std::function<void()> apply;
        std::string painted;
        int textPainted; // the height of the text painted at most
    };
    // Replaces the only message with a new caller in one batch, as a single change.
    const auto nextCaller = [&](const char *caller, int tag) {
        return [this, caller, tag] {
            w->beginUpdate();
            w->removeMessage(0);
            w->addMessage(callLines(caller), 0, tag);
            w->lastMessage();
            w->endUpdate();
        };
    };
    // Swapping only the caller word must repaint just its line, even when the new name gets
    // elided. Another text may repaint the whole view, and a second message or a fax image also
    // repaints the pager, buttons or image label.
    const Case cases[] = {
        {"the next caller, as the monitor shows it", nextCaller("Bernd", 2), "textView", oneLine},
        {"the next caller, too long for the window", nextCaller("Donaudampfschifffahrtsgesellschaftskapitän", 5),
         "textView", oneLine},
        {"the next caller, another text", nextCaller("Bernd Müller", 6), "textView", wholeText},
        {"a second message: pager and back button",
         [&] {
             w->addMessage(callLines("Carla"), 0, 3);
             w->lastMessage();
         },
         "nextButton pagerLabel previousButton textView", wholeText},
        {"a fax: another image",
         [&] {
             w->addMessage(QStringLiteral("Fax"), 1, 4);
             w->lastMessage();
         },
         "imageLabel nextButton pagerLabel textView", wholeText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.change);
        counter.clear();
        textPaints.painted = QRegion();
        c.apply();
        // Waits up to 2000 ms for the text view's paint, then 20 ms more, so that paints of other
        // parts arrive before counting.
        ASSERT_TRUE(testcommon::waitFor([&] { return counter.painted().find("textView") != std::string::npos; }, 2000));
        QTest::qWait(20);
        EXPECT_EQ(counter.painted(), c.painted);
        EXPECT_LE(textPaints.painted.boundingRect().height(), c.textPainted);
        // The native window's screen grab must equal a full widget grab. Both are converted to
        // RGB32, so only pixel values are compared, not image formats.
        const QImage screen = w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(screen, w->grab().toImage().convertToFormat(QImage::Format_RGB32));
    }
}

} // namespace
