/*
 * Checks the free functions that map a CIP value to a service index and that index to a display
 * text and an image index. It also checks the texts for reason codes and the HTML escaping helper.
 * Each table row is run through the whole chain: CipToService, then ServiceText, then
 * ServiceImageIndex.
 */
#include "shared/ServiceTexts.h"

#include <gtest/gtest.h>

TEST(Services, TableAndOutOfRangeIndexes)
{
    struct Case {
        int cip;
        int service;
        const char *text;
        int image;
    };
    // CIP 23, -1 and 255 all map to service -1. Service -1 has an empty text and falls back to
    // image index 3, the same index service 0 gets.
    const Case cases[] = {
        {0, 0, "Service unbekannt", 3},
        {1, 1, "Sprachanruf", 0},
        {3, 3, "Datenanruf (beschränkt)", 2},
        {4, 4, "Fax- oder Telefonanruf (analog)", 5},
        {5, 5, "Fax- oder Telefonanruf (analog)", 5},
        {10, 10, "Telefonanruf", 0},
        {11, 11, "Fax (2/3)", 1},
        {12, 12, "Fax (4)", 1},
        {16, 16, "Videotext", 3},
        {22, 22, "Videotelefonat (2ND)", 3},
        {23, -1, "", 3},
        {-1, -1, "", 3},
        {255, -1, "", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cip);
        EXPECT_EQ(CipToService(c.cip), c.service);
        EXPECT_EQ(ServiceText(c.service), QString::fromUtf8(c.text));
        EXPECT_EQ(ServiceImageIndex(c.service), c.image);
    }
    // Services 23 and 99 are asked for directly, without going through CipToService, so the text
    // and image lookups are tested on their own out-of-range input.
    EXPECT_TRUE(ServiceText(23).isEmpty());
    EXPECT_EQ(ServiceImageIndex(99), 3);
}

TEST(Reasons, OwnWordsAndFallback)
{
    EXPECT_EQ(ReasonText(0x3400), QStringLiteral("Abgewiesen"));
    EXPECT_EQ(ReasonText(0x3490), QStringLiteral("Aufgelegt"));
    EXPECT_EQ(ReasonText(0x349A), QStringLiteral("Angenommen"));
    EXPECT_EQ(ReasonText(0x34D1), QStringLiteral("Unbekannt"));
    EXPECT_EQ(ReasonText(0x34E6), QStringLiteral("Abwesend"));
    // Every other reason speaks the CAPI layer's words.
    EXPECT_EQ(ReasonText(0x3491), QStringLiteral("User busy"));
    EXPECT_EQ(ReasonText(0x34A2), QStringLiteral("No circuit / channel available"));
    EXPECT_EQ(ReasonText(0), QStringLiteral("No additional information"));
}

TEST(HtmlEscapeTest, OnlyAmpersandAndFiveSigns)
{
    // Angle brackets pass through unchanged. An existing entity is escaped again, so &amp; becomes
    // &amp;amp;. A null string stays null.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("A&B"), QStringLiteral("A&amp;B")},
        {QStringLiteral("&amp;"), QStringLiteral("&amp;amp;")},
        {QStringLiteral("<b>x</b>"), QStringLiteral("<b>x</b>")},
        {QStringLiteral("™ € © ¶ §"), QStringLiteral("&trade; &euro; &copy; &para; &sect;")},
        {QStringLiteral("Müller & Söhne"), QStringLiteral("Müller &amp; Söhne")},
        {QString(), QString()},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(HtmlEscape(in), out) << in.toStdString();
}
