// The mini-HTML text control: where IND, IMG, P align and HR put things,
// what Z hides, entities, and a real click on a link.
#include "widgets/HtmlLabel.h"
#include "widgets/MiniHtml.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const MiniHtmlDocument::Fragment *find(const MiniHtmlDocument &doc, const QString &text)
{
    for (const auto &f : doc.fragments())
        if (f.text == text)
            return &f;
    return nullptr;
}

TEST(MiniHtmlLayout, IndentsAreTabStopsInPixels)
{
    MiniHtmlDocument doc;
    doc.setWidth(600);
    doc.setHtml(QStringLiteral("<IND x=\"35\">Herr<IND x=\"310\">030 1<BR>\r\n<IND x=\"35\">Hans Meier"));
    const auto *herr = find(doc, QStringLiteral("Herr"));
    const auto *num = find(doc, QStringLiteral("030 1"));
    const auto *name = find(doc, QStringLiteral("Hans Meier"));
    ASSERT_TRUE(herr && num && name);
    EXPECT_EQ(herr->rect.left(), 35);
    EXPECT_EQ(num->rect.left(), 310);
    EXPECT_EQ(name->rect.left(), 35);
    EXPECT_GT(name->rect.top(), herr->rect.top());
    // A text already past the stop is not overwritten: the tab goes nowhere.
    doc.setHtml(QStringLiteral("<IND x=\"5\">a rather long label<IND x=\"10\">next"));
    EXPECT_GE(find(doc, QStringLiteral("next"))->rect.left(), find(doc, QStringLiteral("a rather long label"))->rect.right());
    // A time that reaches the status column, in a font larger than the
    // stops were set for, keeps a blank's gap; a stop still ahead is kept.
    QFont large = doc.fragments().front().font;
    large.setPointSize(20);
    doc.setDefaultFont(large);
    const qreal blank = QFontMetricsF(large).horizontalAdvance(QLatin1Char(' '));
    doc.setHtml(QStringLiteral("<IND x=\"35\">07.05.2004  06:00:37<IND x=\"160\">Aufgelegt<IND x=\"900\">x"));
    const auto *time = find(doc, QStringLiteral("07.05.2004  06:00:37"));
    const auto *status = find(doc, QStringLiteral("Aufgelegt"));
    ASSERT_TRUE(time && status);
    ASSERT_GT(time->rect.right(), 160);
    EXPECT_NEAR(status->rect.left(), time->rect.right() + blank, 0.5);
    EXPECT_EQ(find(doc, QStringLiteral("x"))->rect.left(), 900);
}

TEST(MiniHtmlLayout, PicturesRulesAlignmentHiddenTextAndEntities)
{
    QPixmap picture(24, 24);
    picture.fill(Qt::red);
    MiniHtmlDocument doc;
    doc.setImages({picture});
    doc.setWidth(300);
    doc.setHtml(QStringLiteral("<BR>  <IMG src=\"idx:0\" align=\"middle\">  <B>A&amp;B &lt;x&gt;</B><HR>"
                               "<FONTsize='4'><Z>hidden</Z></FONT><P align=\"right\"><A href=\"7\">Link</A></P>"
                               "<IMG src=\"idx:9\">"));
    const auto &fs = doc.fragments();
    const auto image = std::find_if(fs.begin(), fs.end(), [](const auto &f) { return f.image == 0; });
    ASSERT_NE(image, fs.end());
    const auto *label = find(doc, QStringLiteral("A&B <x>"));
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->font.bold());
    // Middle alignment: the picture's centre is the text's centre, give or take a pixel.
    EXPECT_NEAR(image->rect.center().y(), label->rect.center().y(), 2.0);
    EXPECT_EQ(std::count_if(fs.begin(), fs.end(), [](const auto &f) { return f.rule; }), 1);
    EXPECT_FALSE(find(doc, QStringLiteral("hidden")));
    const auto *link = find(doc, QStringLiteral("Link"));
    ASSERT_TRUE(link);
    EXPECT_NEAR(link->rect.right(), 300, 0.5);
    EXPECT_EQ(link->href, QStringLiteral("7"));
    EXPECT_EQ(doc.anchorAt(link->rect.center()), QStringLiteral("7"));
    EXPECT_EQ(MiniHtmlPlainText(QStringLiteral("a<BR>b<IND x=\"9\">c<Z>no</Z>&amp;")), QStringLiteral("a\nb\tc&"));
    // A lone "<" is text, an unknown tag is dropped, a broken entity stays.
    EXPECT_EQ(MiniHtmlPlainText(QStringLiteral("1 < 2 <blink>&bogus;")), QStringLiteral("1 < 2 &bogus;"));
}

TEST(MiniHtmlLayout, WrapsAtBlanksWhenAsked)
{
    MiniHtmlDocument doc;
    doc.setWidth(60);
    doc.setWordWrap(true);
    doc.setHtml(QStringLiteral("one two three four five six"));
    qreal lastTop = -1;
    int lines = 0;
    for (const auto &f : doc.fragments()) {
        EXPECT_LE(f.rect.right(), 60.5) << f.text.toStdString();
        if (f.rect.top() != lastTop)
            ++lines, lastTop = f.rect.top();
    }
    EXPECT_GT(lines, 1);
}

TEST(HtmlLabel, ClickOnALinkReportsItsTarget)
{
    HtmlLabel label;
    label.resize(300, 100);
    label.setAutoSizing(true);
    label.setLines({QStringLiteral("<BR>"), QStringLiteral("<IND x=\"15\"><A href=\"close\">Schließen</A>")});
    label.show();
    QSignalSpy clicked(&label, &HtmlLabel::anchorClicked);
    const QRect link = label.anchorRect(QStringLiteral("close"));
    ASSERT_FALSE(link.isEmpty());
    EXPECT_GE(link.left(), 15);
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, link.center().y())); // beside the link
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseClick(&label, Qt::LeftButton, {}, link.center());
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toString(), QStringLiteral("close"));
    EXPECT_EQ(label.plainText(), QStringLiteral("\n\tSchließen"));
    // Auto-sizing: the control is as high as its two lines.
    EXPECT_EQ(label.height(), label.heightForWidth(label.width()));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
