#include "shared/RichTextFile.h"

#include <gtest/gtest.h>

// What the information and hint texts use must come through; anything else
// is dropped rather than shown as RTF.
TEST(RichTextFile, KeepsTextStylesAndCharactersAndDropsTables)
{
    const struct {
        const char *rtf;
        const char *mustContain;
        const char *mustNotContain;
    } cases[] = {
        {R"({\rtf1 {\fonttbl{\f0 Arial;}}Hallo {\b fett} Welt\par})", "fett", "Arial"},
        {R"({\rtf1 {\b fett}})", "<b>", "\\b"},
        {R"({\rtf1 K\'e4se und Gr\'fc\'dfe\par})", "Käse und Grüße", "\\'"},
        {R"({\rtf1 Preis \u8364? 5\par})", "Preis € 5", "u8364"},
        {R"({\rtf1 {\colortbl;\red255\green0\blue0;}Text})", "Text", "red255"},
        {"kein rtf <b>", "kein rtf &lt;b&gt;", "<b>"},
    };
    for (const auto &c : cases) {
        // Each case checks for one text that must appear in the HTML and one that must not.
        const QString html = RtfToHtml(QByteArray(c.rtf));
        EXPECT_TRUE(html.contains(QString::fromUtf8(c.mustContain))) << c.rtf << " -> " << html.toStdString();
        EXPECT_FALSE(html.contains(QString::fromUtf8(c.mustNotContain))) << c.rtf << " -> " << html.toStdString();
    }
}
