// The suite as a user gets it: installed into a scratch root (this build's
// `cmake --install`, or with VELMORA_TEST_DEB=<file> the Debian package
// unpacked by dpkg -x), the monitor started through its /usr/bin link with no
// VELMORA_APPDIR, calls placed with the installed isdnsim on the simulated
// exchange. Each user gets a data folder of their own, made on the first
// start, and their calls are logged there.
#include "common/ScratchDesk.h"
#include "common/TempFiles.h"
#include "common/WaitFor.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

using testcommon::readAll;
using testcommon::waitFor;
using testcommon::writeAll;

// Suite-wide scratch root that holds the installed tree under usr. It stays null when
// SetUpTestSuite returns early, and each SetUp turns that into a skip. TearDownTestSuite deletes
// it, which removes the folder with it.
QTemporaryDir *installRoot = nullptr;
// Merged output of a failed install command. Each test asserts it is empty before it touches the
// tree, so one failed install fails every test with the same output.
QString installError;

// Runs a program to its end and returns stdout and stderr merged. rc gets the exit code only for a
// normal exit within 240 s, otherwise -1, so the caller treats a timeout or a crash as a failure.
QString run(const QString &program, const QStringList &args, int *rc = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool done = p.waitForFinished(240000);
    if (rc)
        *rc = done && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAll());
}

// Installs once for every test; an empty installError means it worked.
void install()
{
    installRoot = new QTemporaryDir;
    // Both install ways put the tree under root/usr: dpkg-deb -x unpacks the package's /usr paths
    // below root, and cmake is given root/usr as its prefix.
    const QString root = installRoot->path();
    int rc = 0;
    const QString deb = qEnvironmentVariable("VELMORA_TEST_DEB");
    QString out;
    if (!deb.isEmpty())
        out = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, root}, &rc);
    else
        out = run(QStringLiteral(VELMORA_CMAKE_COMMAND),
                  {QStringLiteral("--install"), QStringLiteral(VELMORA_BINARY_DIR), QStringLiteral("--prefix"),
                   root + QStringLiteral("/usr")},
                  &rc);
    if (rc != 0)
        installError = out;
}

class InstalledSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // When a package is named but no dpkg-deb is on the PATH, nothing is installed and
        // installRoot stays null.
        if (!qEnvironmentVariableIsEmpty("VELMORA_TEST_DEB") && QStandardPaths::findExecutable(QStringLiteral("dpkg-deb")).isEmpty())
            return;
        install();
    }
    static void TearDownTestSuite()
    {
        delete installRoot;
        installRoot = nullptr;
    }

    void SetUp() override
    {
        if (!installRoot)
            GTEST_SKIP() << "dpkg-deb is missing: the Debian package cannot be unpacked here";
        ASSERT_TRUE(installError.isEmpty()) << installError.toStdString();
        usr_ = installRoot->path() + QStringLiteral("/usr");
        programs_ = usr_ + QStringLiteral("/lib/velmora");
        // Each test gets its own temporary folder for the users' homes and for the runtime folder
        // rt. rt is made owner-only (mode 0700) before any program is started with it.
        root_ = tmp_.path();
        QDir().mkpath(root_ + QStringLiteral("/rt"));
        ::chmod(QFile::encodeName(root_ + QStringLiteral("/rt")).constData(), 0700);
    }

    void TearDown() override
    {
        // Kill rather than terminate, since the test is over; waiting keeps the monitor from
        // outliving the temporary folders it was given.
        if (proc_.state() != QProcess::NotRunning) {
            proc_.kill();
            proc_.waitForFinished(5000);
        }
    }

    // A user of the machine: own settings (driver: the installed simulated
    // exchange), own data home.
    QProcessEnvironment userEnv(const QString &user) const
    {
        const QString config = root_ + QLatin1Char('/') + user + QStringLiteral("/config");
        QDir().mkpath(config + QStringLiteral("/velmora"));
        QFile reg(config + QStringLiteral("/velmora/HKEY_CURRENT_USER.ini"));
        // Written only when absent, so the repeated userEnv calls made through sim keep the user's
        // file. It points the CAPI path at the installed libcapisim.so.
        if (!reg.exists() && reg.open(QIODevice::WriteOnly))
            reg.write(("[Software\\Capora\\Path]\nCAPI-Path=" + programs_ + "/libcapisim.so\n").toUtf8());
        // No programs' folder, data folder or registry of a build: the
        // installed layout decides.
        QProcessEnvironment e = testcommon::programEnvironment(
            root_ + QStringLiteral("/rt"), root_ + QLatin1Char('/') + user + QStringLiteral("/msgbox.log"));
        // Dropping these variables leaves the installed programs to find their folders from the
        // install layout and the XDG homes alone.
        for (const char *v : {"VELMORA_APPDIR", "VELMORA_DATADIR", "VELMORA_REGISTRY_DIR"})
            e.remove(QString::fromLatin1(v));
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        e.insert(QStringLiteral("XDG_DATA_HOME"), root_ + QLatin1Char('/') + user + QStringLiteral("/share"));
        return e;
    }
    QString dataFolder(const QString &user) const
    {
        return root_ + QLatin1Char('/') + user + QStringLiteral("/share/velmora");
    }

    // Runs the installed isdnsim as the given user and returns only its standard output. The exit
    // code is not looked at; callers judge the reply text.
    QString sim(const QString &user, const QStringList &args)
    {
        QProcess p;
        p.setProcessEnvironment(userEnv(user));
        p.start(programs_ + QStringLiteral("/isdnsim"), args);
        p.waitForFinished(15000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    void startMonitor(const QString &user)
    {
        proc_.setProcessEnvironment(userEnv(user));
        proc_.start(usr_ + QStringLiteral("/bin/lurvik"), {});
        ASSERT_TRUE(proc_.waitForStarted(5000));
        // The monitor counts as ready once isdnsim's apps listing contains listen ctrl, polled for
        // up to 20 s. Its stderr is shown if that never happens.
        ASSERT_TRUE(waitFor([&] { return sim(user, {QStringLiteral("apps")}).contains("listen ctrl"); }, 20000))
            << proc_.readAllStandardError().constData();
    }

    void stopMonitor()
    {
        proc_.terminate();
        ASSERT_TRUE(proc_.waitForFinished(15000));
        EXPECT_EQ(proc_.exitCode(), 0) << proc_.readAllStandardError().constData();
    }

    QString todaysLog(const QString &user) const
    {
        // The file name carries today's date as two-digit day, two-digit month and four-digit
        // year, inside the user's logs folder.
        return dataFolder(user) + QStringLiteral("/logs/call_")
            + QDate::currentDate().toString(QStringLiteral("ddMMyyyy")) + QStringLiteral(".log");
    }

    QTemporaryDir tmp_;
    QString root_, usr_, programs_;
    QProcess proc_;
};

TEST_F(InstalledSuite, EachUserGetsADataFolderOfTheirOwnAndTheirCallsLoggedThere)
{
    const struct {
        QString user, caller;
    } users[] = {{QStringLiteral("anna"), QStringLiteral("0301234567")},
                 {QStringLiteral("bernd"), QStringLiteral("0897654321")}};
    for (const auto &u : users) {
        SCOPED_TRACE(u.user.toStdString());
        startMonitor(u.user);
        const QString data = dataFolder(u.user);
        QFileInfo info(data);
        ASSERT_TRUE(info.isDir());
        EXPECT_EQ(info.permissions() & 0x0077, QFileDevice::Permissions()); // no group or other bits
        for (const char *file : {"ISDNStore", "msns", "ads/contact.add"})
            EXPECT_TRUE(QFileInfo(data + QLatin1Char('/') + QLatin1String(file)).isFile()) << file;
        const QByteArray settings = readAll(data + QStringLiteral("/ISDNStore"));
        EXPECT_TRUE(settings.contains(("LOGPATH=" + data + "/logs").toUtf8())) << settings.constData();
        EXPECT_TRUE(settings.contains(("SOUND=" + programs_ + "/sounds/ring.wav").toUtf8())) << settings.constData();

        // Places a call on the simulated exchange from the user's caller number to 4711. The reply
        // starts with OK call, followed by the call's id.
        const QString reply = sim(u.user, {QStringLiteral("call"), u.caller, QStringLiteral("to"), QStringLiteral("4711")});
        ASSERT_TRUE(reply.startsWith(QStringLiteral("OK call"))) << reply.toStdString();
        // The third space-separated word of the reply is the call id; value() yields an empty
        // string if the reply is shorter.
        const QString id = reply.split(QLatin1Char(' ')).value(2);
        ASSERT_TRUE(sim(u.user, {QStringLiteral("hangup"), id, QStringLiteral("caller")}).startsWith(QStringLiteral("OK")));
        // Polls for up to 15 s until today's log file is exactly 192 bytes, the size the test
        // expects once the hung-up call is written.
        ASSERT_TRUE(waitFor([&] { return readAll(todaysLog(u.user)).size() == 192; }, 15000));
        stopMonitor();
        // Read again after the monitor has stopped, so the caller's number must be in the file as
        // the monitor left it.
        EXPECT_TRUE(readAll(todaysLog(u.user)).contains(u.caller.toLatin1()));
    }
    // Anna's log holds only Anna's call.
    EXPECT_FALSE(readAll(todaysLog(QStringLiteral("anna"))).contains(users[1].caller.toLatin1()));

    // The viewer's commands use the same folder.
    QProcess kalvio;
    // Uses Bernd's environment, so the vCard export runs against the data folder made for him in
    // the loop above.
    kalvio.setProcessEnvironment(userEnv(QStringLiteral("bernd")));
    kalvio.start(usr_ + QStringLiteral("/bin/kalvio"),
                 {QStringLiteral("--export-vcard"), root_ + QStringLiteral("/bernd.vcf")});
    ASSERT_TRUE(kalvio.waitForFinished(30000));
    EXPECT_EQ(kalvio.exitCode(), 0) << kalvio.readAllStandardError().constData();
}

// The settings host reads its catalogue from the programs' folder and the
// first page its settings from the user's new data folder: no message.
TEST_F(InstalledSuite, SettingsHostShowsItsFirstPageOnAFirstStart)
{
    QProcessEnvironment e = userEnv(QStringLiteral("dora"));
    // With this variable set, kestrin is expected to end by itself within 30 s and to report first
    // page shown on stderr.
    e.insert(QStringLiteral("VELMORA_KESTRIN_TIMING"), QStringLiteral("exit"));
    QProcess kestrin;
    kestrin.setProcessEnvironment(e);
    kestrin.start(usr_ + QStringLiteral("/bin/kestrin"), {});
    ASSERT_TRUE(kestrin.waitForFinished(30000));
    const QByteArray err = kestrin.readAllStandardError();
    EXPECT_EQ(kestrin.exitCode(), 0) << err.constData();
    EXPECT_TRUE(err.contains("first page shown")) << err.constData();
    EXPECT_TRUE(QFileInfo(dataFolder(QStringLiteral("dora")) + QStringLiteral("/ISDNStore")).isFile());
    // msgbox.log is the message log path given to programEnvironment; holding no bytes means no
    // message was recorded.
    EXPECT_EQ(readAll(root_ + QStringLiteral("/dora/msgbox.log")), QByteArray());
}

TEST_F(InstalledSuite, ADataFolderOthersCanReachIsRefusedAndLeftAlone)
{
    const QString data = dataFolder(QStringLiteral("carla"));
    // Carla's data folder exists before her first start, with mode 0755, so group and others can
    // read and enter it.
    ASSERT_TRUE(QDir().mkpath(data));
    ::chmod(QFile::encodeName(data).constData(), 0755);
    proc_.setProcessEnvironment(userEnv(QStringLiteral("carla")));
    proc_.start(usr_ + QStringLiteral("/bin/lurvik"), {});
    // lurvik is expected to end by itself within 20 s with exit code 1 instead of running on.
    ASSERT_TRUE(proc_.waitForFinished(20000));
    EXPECT_EQ(proc_.exitCode(), 1);
    const QString shown = QString::fromUtf8(readAll(root_ + QStringLiteral("/carla/msgbox.log")));
    EXPECT_TRUE(shown.contains(QStringLiteral("für andere Benutzer zugänglich"))) << shown.toStdString();
    EXPECT_TRUE(QDir(data).isEmpty());
}

} // namespace
