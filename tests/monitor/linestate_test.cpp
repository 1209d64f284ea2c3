// The line's state in the tray, from the SIP driver's status file or the
// ISDN controllers, and the one tray message per loss.
#include "monitor/LineState.h"

#include <gtest/gtest.h>

TEST(LineState, FromTheStatusFileAndTheControllers)
{
    const struct {
        const char *status;
        bool up;
        const char *text;
    } cases[] = {
        {"Account1 620@sip.example.net registered 200 OK\n", true, "Leitung: angemeldet"},
        {"Account1 620@sip.example.net failed 401 Unauthorized\n", false, "Leitung: nicht angemeldet (401 Unauthorized)"},
        {"Account1 620@sip.example.net failed (no answer)\n", false, "Leitung: nicht angemeldet (no answer)"},
        {"Account1 620@[::1]:5080 registering\n", false, "Leitung: nicht angemeldet"},
        {"Account1 620@- direct calls only\n", true, "Leitung: ohne Anmeldung"},
        {"", false, "Leitung: nicht angemeldet"},
        {"garbage\n\xff\xfe", false, "Leitung: nicht angemeldet"},
        {"Account1 620@a registered 200 OK\nAccount2 621@b failed 403 Forbidden\n", false,
         "Leitung 1: angemeldet\nLeitung 2: nicht angemeldet (403 Forbidden)"},
    };
    for (const auto &c : cases) {
        const LineState s = sipLineState(c.status);
        EXPECT_EQ(s.up, c.up) << c.status;
        EXPECT_EQ(s.text, QString::fromUtf8(c.text)) << c.status;
    }
    EXPECT_EQ(isdnLineState(1), (LineState{true, QStringLiteral("Leitung: angemeldet")}));
    EXPECT_EQ(isdnLineState(0), (LineState{false, QStringLiteral("Leitung: nicht angemeldet (kein Controller gefunden)")}));
}

TEST(LineState, ATrayMessageOncePerLossAndNeverBeforeTheLineWasUp)
{
    const LineState up{true, QStringLiteral("Leitung: angemeldet")};
    const LineState down{false, QStringLiteral("Leitung: nicht angemeldet (no answer)")};
    LineStateWatch watch;
    EXPECT_FALSE(watch.update(down));  // never up yet: the icon says it
    EXPECT_FALSE(watch.update(up));
    EXPECT_EQ(watch.update(down), down.text);
    EXPECT_FALSE(watch.update(down));
    EXPECT_FALSE(watch.update(up));
    EXPECT_EQ(watch.update(down), down.text);
}
