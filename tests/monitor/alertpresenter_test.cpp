// The alert window's monitor side, offscreen: messages per call, the
// removal of ended calls' messages, the reject link and the settings.
#include "pipeline_fixture.h"

#include "monitor/AlertPresenter.h"
#include "widgets/AlertColors.h"
#include "widgets/AlertWindow.h"

#include <QApplication>
#include <QTest>

#include <climits>

using namespace monitor_test;

namespace {

// Puts an AlertPresenter between a real AlertWindow and the fixture's pipeline, so calls offered
// through the pipeline become messages in the window.
class AlertPresenterTest : public PipelineTest {
protected:
    // The order matters: applyWindowSettings only succeeds once the presenter has its settings,
    // and the presenter must be the pipeline's alert view before the first call is offered.
    void SetUp() override
    {
        PipelineTest::SetUp();
        presenter = std::make_unique<monitor::AlertPresenter>(window, *pipeline);
        presenter->setSettings(ini.get());
        pipeline->setAlertView(presenter.get());
        ASSERT_TRUE(presenter->applyWindowSettings());
    }
    void TearDown() override
    {
        // The presenter goes first, while the window it was built on and the pipeline that holds
        // it as alert view still exist.
        presenter.reset();
        PipelineTest::TearDown();
    }
    QString text(int i) const { return window.message(i).text; }

    // Declared before the presenter, so as a member it is destroyed after it.
    AlertWindow window;
    std::unique_ptr<monitor::AlertPresenter> presenter;
};

TEST_F(AlertPresenterTest, MessagesFollowTheCallsAndEndedOnesGoWithTheNextCall)
{
    capi::IsdnLineBase *first = offer("0221999", "12345");
    capi::IsdnLineBase *second = offer("089", "4799");
    drain();
    // Two offers give two messages; the newest is shown, hence index 1 and 2 von 2.
    ASSERT_EQ(window.messageCount(), 2);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.activeMessage(), 1);
    EXPECT_EQ(window.positionText(), QStringLiteral("2 von 2"));
    // Lines are joined with CRLF; MSN 12345 has the name Büro in the fixture, whereas 4799 has
    // none and shows as the number.
    EXPECT_EQ(text(0), QStringLiteral("<U>%1</U><br><br>\r\nVon: <B>0221999</B><br><br>\r\nAn: Büro<br><br>\r\n"
                                      "<A href=\"Abweisen\">Anruf ablehnen</A>")
                           .arg(ServiceText(1)));
    EXPECT_TRUE(text(1).contains(QStringLiteral("An: 4799<br><br>")));
    // A message's tag ties it to its call; the second call carries 1.
    EXPECT_EQ(window.message(1).tag, 1);
    EXPECT_TRUE(window.autoHide());

    first->OnDisconnect(*first, 0x3490);
    drain();
    // Once the call ends, its message is marked with tag -1 rather than removed.
    EXPECT_EQ(window.message(0).tag, -1);
    EXPECT_EQ(window.messageCount(), 2); // stays until the next call
    // The next call clears the ended message, so the ringing call's message moves to index 0 and
    // the new one, tag 2, is appended.
    offer("333", "12345");
    drain();
    ASSERT_EQ(window.messageCount(), 2);
    EXPECT_EQ(window.message(0).tag, 1); // the ringing call's message is kept
    EXPECT_EQ(window.message(1).tag, 2);
    (void)second;
}

TEST_F(AlertPresenterTest, LinkRejectsARingingCallOnly)
{
    offer("0221999", "12345");
    drain();
    // Clicking the Abweisen anchor of a ringing call's message takes the call and then clears it.
    emit window.anchorClicked(0, QStringLiteral("Abweisen"));
    // The line operations arrive after the click, so the test polls until both are recorded.
    ASSERT_TRUE(waitFor([&] { return pipeline->ops.size() == 2; }));
    EXPECT_EQ(pipeline->ops, (QStringList{"accept ISDNLine1_0", "disconnect ISDNLine1_0"}));
    EXPECT_TRUE(text(0).endsWith(QStringLiteral("<FONT color=\"clred\"><B>abgelehnt</B></FONT>")));
    EXPECT_FALSE(text(0).contains(QStringLiteral("<A href")));
    // The clearing cause that follows does not replace it.
    EXPECT_EQ(pipeline->callerRecord(0)->Status(), QStringLiteral("Abgelehnt"));

    capi::IsdnLineBase *other = offer("089", "12345");
    drain();
    other->OnDisconnect(*other, 0x3490);
    drain();
    const QString before = text(1);
    pipeline->ops.clear();
    // Neither an ended call's message nor an index past the list leads to a line operation or a
    // changed text.
    emit window.anchorClicked(1, QStringLiteral("Abweisen"));
    emit window.anchorClicked(5, QStringLiteral("Abweisen"));
    drain();
    EXPECT_TRUE(pipeline->ops.isEmpty());
    EXPECT_EQ(text(1), before);
}

TEST_F(AlertPresenterTest, AutorejectedCallShowsTheNoteAndNoLink)
{
    // The contact is stored without the leading zero and with its second field set, the mark that
    // makes the call rejected automatically.
    events.contacts[QStringLiteral("800123456")] = {QStringLiteral("Gewinnspiel-Hotline"), true};
    offer("0800123456", "12345");
    drain();
    ASSERT_EQ(window.messageCount(), 1);
    EXPECT_TRUE(text(0).endsWith(QStringLiteral("<FONT color=\"clred\"><B>automatisch abgelehnt</B></FONT>")));
    EXPECT_FALSE(text(0).contains(QStringLiteral("<A href")));
}

TEST_F(AlertPresenterTest, SettingsDecideWhetherWhereAndHowLong)
{
    // The enabled flag takes effect for the next call without applyWindowSettings, so nothing is
    // shown.
    ini->alertWindowEnabled = false;
    offer("1", "12345");
    drain();
    EXPECT_EQ(window.messageCount(), 0);
    EXPECT_FALSE(window.isVisible());

    ini->alertWindowEnabled = true;
    ini->alertClosesItself = false;
    ini->alertSeconds = 10;
    ini->alertCorner = 7;
    ini->alertColorScheme = 0;
    ASSERT_TRUE(presenter->applyWindowSettings());
    AlertColors blue;
    ASSERT_TRUE(AlertColorScheme(0, blue));
    EXPECT_EQ(window.colors(), blue);
    ini->alertColorScheme = 9; // unknown: the colours stay
    ini->alertCorner = 0;
    ASSERT_TRUE(presenter->applyWindowSettings());
    EXPECT_EQ(window.colors(), blue);
    // 10 seconds become 10000 milliseconds of display time.
    EXPECT_EQ(window.displayTime(), 10000);
    EXPECT_EQ(window.corner(), Qt::TopLeftCorner);
    // Seconds too many for milliseconds in an int: as long as it gets, not negative.
    ini->alertSeconds = 3000000;
    ASSERT_TRUE(presenter->applyWindowSettings());
    // 3000000 s is 3000000000 ms, more than INT_MAX (2147483647), so the display time is clamped
    // to INT_MAX.
    EXPECT_EQ(window.displayTime(), INT_MAX);
    ini->alertSeconds = 10;
    ASSERT_TRUE(presenter->applyWindowSettings());
    offer("2", "12345");
    drain();
    EXPECT_EQ(window.messageCount(), 1);
    // With alertClosesItself false, the new message leaves auto-hiding off.
    EXPECT_FALSE(window.autoHide());

    presenter->setSettings(nullptr);
    boxes.clear();
    // Without a settings object the call fails and reports this in a message box.
    EXPECT_FALSE(presenter->applyWindowSettings());
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("# Lurvik - SetAlertWndDefaults\r\nObjekt mit den "
                                                        "Einstellungen ist nicht initialisiert!\r\nProgramm wird "
                                                        "beendet.")});
    presenter->setSettings(ini.get());
}

TEST_F(AlertPresenterTest, RealClickOnTheLinkRejectsTheShownCall)
{
    offer("0221999", "12345");
    offer("089", "4799");
    drain();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The newest call is shown; its link is the one clicked.
    ASSERT_EQ(window.activeMessage(), 1);
    auto *view = window.findChild<AlertTextView *>(QStringLiteral("textView"));
    ASSERT_NE(view, nullptr);
    QPoint link(-1, -1);
    // Scans the view in 2-pixel steps for the first point over the Abweisen anchor, then clicks 2
    // pixels further right and down, inside the link.
    for (int y = 0; y < view->height() && link.x() < 0; y += 2)
        for (int x = 0; x < view->width() && link.x() < 0; x += 2)
            if (view->anchorAt(QPoint(x, y)) == QLatin1String("Abweisen"))
                link = QPoint(x + 2, y + 2);
    ASSERT_GE(link.x(), 0);
    QTest::mouseClick(view, Qt::LeftButton, {}, link);
    ASSERT_TRUE(waitFor([&] { return pipeline->ops.size() == 2; }));
    // Only the shown second call, on ISDNLine1_1, is taken and cleared; the first message keeps
    // its link.
    EXPECT_EQ(pipeline->ops, (QStringList{"accept ISDNLine1_1", "disconnect ISDNLine1_1"}));
    EXPECT_TRUE(text(1).endsWith(QStringLiteral("<br><br>\r\n<FONT color=\"clred\"><B>abgelehnt</B></FONT>")));
    EXPECT_TRUE(text(0).endsWith(QStringLiteral("<A href=\"Abweisen\">Anruf ablehnen</A>")));
}

// The third argument of offer is the CIP value; each value maps to an image index and a heading,
// and 0 (unknown) shares image 3 with video.
TEST_F(AlertPresenterTest, ServiceGivesTheImageAndTheFirstLine)
{
    const struct {
        uint16_t cip;
        int image;
        QString line;
    } cases[] = {
        {1, 0, QStringLiteral("<U>Sprachanruf</U><br><br>")},     {11, 1, QStringLiteral("<U>Fax (2/3)</U><br><br>")},
        {2, 2, QStringLiteral("<U>Datenanruf</U><br><br>")},      {6, 3, QStringLiteral("<U>Videoanruf</U><br><br>")},
        {4, 5, QStringLiteral("<U>Fax- oder Telefonanruf (analog)</U><br><br>")},
        {0, 3, QStringLiteral("<U>Service unbekannt</U><br><br>")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cip);
        offer("0221999", "12345", c.cip);
        drain();
        const int last = window.messageCount() - 1;
        ASSERT_GE(last, 0);
        EXPECT_EQ(window.message(last).imageIndex, c.image);
        // The heading is the text up to the first CRLF.
        EXPECT_EQ(text(last).split(QStringLiteral("\r\n")).value(0), c.line);
    }
}

TEST_F(AlertPresenterTest, PositionAndColoursFollowTheSettingsAndUnknownValuesAsDesigned)
{
    const struct {
        int pos;
        Qt::Corner corner;
    } cases[] = {{0, Qt::TopLeftCorner},     {1, Qt::TopRightCorner},     {2, Qt::BottomLeftCorner},
                 {0, Qt::TopLeftCorner},     {3, Qt::BottomRightCorner},  {1, Qt::TopRightCorner},
                 {7, Qt::BottomRightCorner}, {2, Qt::BottomLeftCorner},   {-1, Qt::BottomRightCorner}};
    // Values repeat in mixed order, so each result depends only on the current setting; 7 and -1
    // both end in the bottom right corner.
    for (const auto &c : cases) {
        ini->alertCorner = c.pos;
        ASSERT_TRUE(presenter->applyWindowSettings());
        EXPECT_EQ(window.corner(), c.corner) << c.pos;
    }
    // Each scheme replaces the colours; an unknown value keeps the last one.
    const int colours[] = {1, 9, 2, 3, -1, 0, 4};
    // expected starts as the current colours and is changed by AlertColorScheme only for a known
    // scheme, so for 9, -1 and 4 it keeps what the window should keep.
    AlertColors expected = window.colors();
    for (int c : colours) {
        ini->alertColorScheme = c;
        AlertColorScheme(c, expected);
        ASSERT_TRUE(presenter->applyWindowSettings());
        EXPECT_EQ(window.colors(), expected) << c;
    }
    AlertColors blue, silver;
    ASSERT_TRUE(AlertColorScheme(0, blue) && AlertColorScheme(1, silver));
    // The last known scheme in the list was 0, so blue remains.
    EXPECT_EQ(window.colors(), blue);
    EXPECT_NE(blue, silver);
}

TEST_F(AlertPresenterTest, WithCiwndaTheWindowHidesDisplayTimeAfterTheLastNewMessage)
{
    // With alertClosesItself set, the window hides alertSeconds after the last new message: here a
    // 2000 ms countdown.
    ini->alertClosesItself = true;
    ini->alertSeconds = 2;
    ASSERT_TRUE(presenter->applyWindowSettings());
    offer("1", "12345");
    drain();
    ASSERT_TRUE(window.isVisible());
    EXPECT_TRUE(window.hideCountdownActive());
    // Part of the display time passes; a new message starts the countdown anew.
    ASSERT_TRUE(waitFor([&] { return window.hideCountdownRemaining() < 1500; }));
    ASSERT_TRUE(window.isVisible());
    offer("2", "12345");
    drain();
    // The second message restarted the countdown at about 2000 ms, so more than 1500 remain.
    EXPECT_GT(window.hideCountdownRemaining(), 1500);
    ASSERT_TRUE(waitFor([&] { return !window.isVisible(); }));
    // Hiding keeps the messages; the next call shows them again.
    EXPECT_EQ(window.messageCount(), 2);
    offer("3", "12345");
    drain();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.messageCount(), 3);
    EXPECT_EQ(window.positionText(), QStringLiteral("3 von 3"));

    // Without CIWNDA it stays until closed.
    ini->alertClosesItself = false;
    // alertClosesItself is read when the call arrives, without applyWindowSettings.
    offer("4", "12345");
    drain();
    EXPECT_FALSE(window.autoHide());
    EXPECT_FALSE(window.hideCountdownActive());
    EXPECT_TRUE(window.isVisible());
}

} // namespace

int main(int argc, char **argv)
{
    // Widgets need a QApplication, created before gtest runs the tests.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
