// The line's state in the tray, from the SIP driver's status file or the
// ISDN controllers, and the one tray message per loss.
#include "monitor/LineState.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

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

// Read every second, parsed only when the file changed: a change of the
// same size, a file replaced, removed and written again must all show; an
// unchanged file is not parsed again (checked through a change the stat
// cannot see), but for every tenth time.
TEST(LineState, TheStatusFileIsReadAgainWhenItChanges)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("capisip.status"));
    auto write = [&](const char *text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    SipStatusReader reader(path);
    EXPECT_EQ(reader.read(), (LineState{false, kLineDown}));
    write("Account1 620@a registered 200 OK\n");
    EXPECT_EQ(reader.read(), (LineState{true, kLineUp}));
    EXPECT_EQ(reader.read(), (LineState{true, kLineUp}));
    QThread::msleep(50);  // a file time moves in steps of some milliseconds
    write("Account1 620@a failed 403 Forbid\n");  // the same size
    EXPECT_EQ(reader.read().up, false);
    {
        // Written back with the file time it had: not read again...
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write("Account1 620@a registered 200 OK\n");
        f.close();
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(reader.read().up, false) << i;
    EXPECT_EQ(reader.read().up, true);  // ...until the tenth time
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(reader.read(), (LineState{false, kLineDown}));
    const QString other = dir.filePath(QStringLiteral("new"));
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Account1 620@a registered 200 OK\n");
    }
    ASSERT_TRUE(QFile::rename(other, path));  // how a status file is best replaced
    EXPECT_EQ(reader.read(), (LineState{true, kLineUp}));
}
