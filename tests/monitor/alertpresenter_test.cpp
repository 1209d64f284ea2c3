// The alert window's monitor side, offscreen: messages per call, the
// removal of ended calls' messages, the reject link and the settings.
#include "pipeline_fixture.h"

#include "monitor/AlertPresenter.h"
#include "widgets/AlertColors.h"
#include "widgets/TAdvAlertWindow.h"

#include <QApplication>

using namespace monitor_test;

namespace {

class AlertPresenterTest : public PipelineTest {
protected:
    void SetUp() override
    {
        PipelineTest::SetUp();
        presenter = std::make_unique<monitor::TAlertPresenter>(window, *pipeline);
        pipeline->setAlertView(presenter.get());
        ASSERT_TRUE(presenter->SetAlertWndDefaults());
    }
    void TearDown() override
    {
        presenter.reset();
        PipelineTest::TearDown();
    }
    QString text(int i) const { return window.message(i).text; }

    TAdvAlertWindow window;
    std::unique_ptr<monitor::TAlertPresenter> presenter;
};

TEST_F(AlertPresenterTest, MessagesFollowTheCallsAndEndedOnesGoWithTheNextCall)
{
    capi::TCustomISDNLine *first = offer("0221999", "12345");
    capi::TCustomISDNLine *second = offer("089", "4799");
    drain();
    ASSERT_EQ(window.messageCount(), 2);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.activeMessage(), 1);
    EXPECT_EQ(window.positionText(), QStringLiteral("2 of 2"));
    EXPECT_EQ(text(0), QStringLiteral("<U>%1</U><br><br>\r\nVon: <B>0221999</B><br><br>\r\nAn: Büro<br><br>\r\n"
                                      "<A href=\"Abweisen\">Anruf ablehnen</A>")
                           .arg(ServiceText(1)));
    EXPECT_TRUE(text(1).contains(QStringLiteral("An: 4799<br><br>")));
    EXPECT_EQ(window.message(1).tag, 1);
    EXPECT_TRUE(window.autoHide());

    first->OnDisconnect(*first, 0x3490);
    drain();
    EXPECT_EQ(window.message(0).tag, -1);
    EXPECT_EQ(window.messageCount(), 2); // stays until the next call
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
    emit window.anchorClicked(0, QStringLiteral("Abweisen"));
    ASSERT_TRUE(waitFor([&] { return pipeline->ops.size() == 2; }));
    EXPECT_EQ(pipeline->ops, (QStringList{"accept ISDNLine1_0", "disconnect ISDNLine1_0"}));
    EXPECT_TRUE(text(0).endsWith(QStringLiteral("<FONT color=\"clred\"><B>abgelehnt</B></FONT>")));
    EXPECT_FALSE(text(0).contains(QStringLiteral("<A href")));
    // Its status is left to the end of the call.
    EXPECT_EQ(pipeline->CallerSet(0)->Status(), QStringLiteral("Anruf"));

    capi::TCustomISDNLine *other = offer("089", "12345");
    drain();
    other->OnDisconnect(*other, 0x3490);
    drain();
    const QString before = text(1);
    pipeline->ops.clear();
    emit window.anchorClicked(1, QStringLiteral("Abweisen"));
    emit window.anchorClicked(5, QStringLiteral("Abweisen"));
    drain();
    EXPECT_TRUE(pipeline->ops.isEmpty());
    EXPECT_EQ(text(1), before);
}

TEST_F(AlertPresenterTest, AutorejectedCallShowsTheNoteAndNoLink)
{
    events.contacts[QStringLiteral("800123456")] = {QStringLiteral("Gewinnspiel-Hotline"), true};
    offer("0800123456", "12345");
    drain();
    ASSERT_EQ(window.messageCount(), 1);
    EXPECT_TRUE(text(0).endsWith(QStringLiteral("<FONT color=\"clred\"><B>automatisch abgelehnt</B></FONT>")));
    EXPECT_FALSE(text(0).contains(QStringLiteral("<A href")));
}

TEST_F(AlertPresenterTest, SettingsDecideWhetherWhereAndHowLong)
{
    ini->IWND = false;
    offer("1", "12345");
    drain();
    EXPECT_EQ(window.messageCount(), 0);
    EXPECT_FALSE(window.isVisible());

    ini->IWND = true;
    ini->CIWNDA = false;
    ini->CLOSE_WND = 10;
    ini->WND_POS = 7;
    ini->WND_COLOR = 0;
    ASSERT_TRUE(presenter->SetAlertWndDefaults());
    TAlertColors blue;
    ASSERT_TRUE(AlertColorScheme(0, blue));
    EXPECT_EQ(window.colors(), blue);
    ini->WND_COLOR = 9; // unknown: the colours stay
    ini->WND_POS = 0;
    ASSERT_TRUE(presenter->SetAlertWndDefaults());
    EXPECT_EQ(window.colors(), blue);
    EXPECT_EQ(window.displayTime(), 10000);
    EXPECT_EQ(window.corner(), Qt::TopLeftCorner);
    offer("2", "12345");
    drain();
    EXPECT_EQ(window.messageCount(), 1);
    EXPECT_FALSE(window.autoHide());

    LurvikIni = nullptr;
    boxes.clear();
    EXPECT_FALSE(presenter->SetAlertWndDefaults());
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("# Lurvik - SetAlertWndDefaults\r\nObjekt mit den "
                                                        "Einstellungen ist nicht initialisiert!\r\nProgramm wird "
                                                        "beendet.")});
    LurvikIni = ini.get();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
