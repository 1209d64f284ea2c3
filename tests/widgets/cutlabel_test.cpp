// The cut label's "..." rule, measured in characters and on a real label.
#include "widgets/CutLabel.h"

#include <QApplication>
#include <QFontMetrics>
#include <gtest/gtest.h>

namespace {

int chars(const QString &t) { return int(t.size()); }

TEST(CutCaption, Table)
{
    struct Case {
        const char *caption;
        int width;
        const char *shown;
    } cases[] = {
        {"Protokoll", 20, "Protokoll"},     // fits: unchanged
        {"Protokoll", 9, "Protokoll"},      // exactly fits
        {"Protokoll", 8, "Proto..."},       // one too wide: longest front part + "..."
        {"Protokoll", 4, "P..."},
        {"Protokoll", 3, "..."},            // only the dots fit
        {"Protokoll", 0, "..."},            // nothing fits: "..." at worst
        {"", 0, ""},                        // an empty caption always fits
        {"Ab", 1, "..."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(widgets::CutCaption(QString::fromUtf8(c.caption), c.width, chars), QString::fromUtf8(c.shown))
            << c.caption << " in " << c.width;
}

TEST(CutCaption, MeasuresEveryCandidateUntilOneFits)
{
    // Proportional widths: "W" is wide, so cutting the wide tail ends sooner.
    auto measure = [](const QString &t) {
        int w = 0;
        for (QChar ch : t)
            w += ch == u'W' ? 10 : 1;
        return w;
    };
    EXPECT_EQ(widgets::CutCaption(QStringLiteral("abcWW"), 8, measure), QStringLiteral("abc..."));
}

TEST(CutLabel, CutsToItsWidthUnlessAutoSize)
{
    CutLabel label;
    label.setAutoSize(false);
    label.show();
    const QString caption = QStringLiteral("Protokoll vom 05.06.2004 mit einem langen Titel");
    const QFontMetrics fm(label.font());
    label.resize(fm.horizontalAdvance(QStringLiteral("Protokoll vom...")), 20);
    QApplication::processEvents();
    label.setCaption(caption);
    EXPECT_TRUE(label.text().endsWith(QStringLiteral("...")));
    EXPECT_TRUE(caption.startsWith(label.text().chopped(3)));
    EXPECT_LE(fm.horizontalAdvance(label.text()), label.contentsRect().width());
    EXPECT_EQ(label.caption(), caption);

    label.resize(fm.horizontalAdvance(caption) + 10, 20);
    QApplication::processEvents();
    EXPECT_EQ(label.text(), caption);

    label.resize(10, 20);
    label.setAutoSize(true);
    EXPECT_EQ(label.text(), caption);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
