// The programs tests start must never wait for the test to read their error
// output: a bench placing calls through sippeer reads only sippeer, and a
// monitor blocked writing a warning stops ringing while its driver still
// says "registered".
#include "common/ScratchDesk.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Polls without an event loop, as a busy bench loop does.
bool appearsWithin(const QString &path, int ms)
{
    for (int waited = 0; waited < ms; waited += 20) {
        if (QFile::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(TestProcessTest, MuchErrorOutputNobodyReadsDoesNotHoldTheProgramUp)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("done"));
    testcommon::TestProcess p;
    // 256 KiB of warnings, far beyond what a pipe holds, then a sign of life.
    const QString script = QStringLiteral("head -c 262144 /dev/zero | tr '\\000' w >&2; echo last >&2; : > '%1'");
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script.arg(marker)});
    ASSERT_TRUE(p.waitForStarted(5000));
    EXPECT_TRUE(appearsWithin(marker, 10000));
    ASSERT_TRUE(p.waitForFinished(5000));
    const QString all = p.errorOutput();
    EXPECT_EQ(all.size(), 262144 + 5);
    EXPECT_TRUE(all.endsWith(QStringLiteral("last\n")));

    // A second start follows the first; what was read is not returned again.
    EXPECT_TRUE(p.readAllStandardError().isEmpty());
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf 'B\\303\\274ro\\n' >&2")});
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_TRUE(p.errorOutput().endsWith(QStringLiteral("last\nBüro\n")));
    p.forgetErrorOutput();
    EXPECT_TRUE(p.errorOutput().isEmpty());
}

} // namespace
