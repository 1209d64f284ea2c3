// The per-user data folder of an installed suite: made from the defaults
// beside the programs in one step, used only when it is the user's own, and
// never made from an incomplete programs' folder.
#include "shared/DataFolder.h"

#include "common/TempFiles.h"
#include "platform/AppDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testcommon::readAll;
using testcommon::ScopedEnv;
using testcommon::writeAll;

// Each test gets a programs folder with the defaults, registry and sounds laid out below. The home
// share folder is where the data folder goes, and it is not created here.
class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        programs_ = tmp_.filePath(QStringLiteral("programs"));
        share_ = tmp_.filePath(QStringLiteral("home/.local/share"));
        // data_ is the folder the tests expect PrepareDataFolder to make, beside nothing else in
        // share_.
        data_ = share_ + QStringLiteral("/velmora");
        QDir().mkpath(programs_ + QStringLiteral("/defaults/ads"));
        QDir().mkpath(programs_ + QStringLiteral("/registry"));
        QDir().mkpath(programs_ + QStringLiteral("/sounds"));
        // LOGPATH and SOUND are empty in the defaults. The first start must fill them with the
        // data folder's logs and the programs' sound, and keep LOGCOUNT.
        writeAll(programs_ + QStringLiteral("/defaults/ISDNStore"), "[MoniOptions]\r\nLOGCOUNT=10\r\nLOGPATH=\r\nSOUND=\r\n");
        writeAll(programs_ + QStringLiteral("/defaults/msns"), "");
        writeAll(programs_ + QStringLiteral("/defaults/ads/contact.add"), "empty database");
        // This file and ads/contact.add are the two whose absence is tested as an incomplete
        // programs folder.
        writeAll(programs_ + QStringLiteral("/registry/HKEY_LOCAL_MACHINE.ini"), "[Software\\Velmora\\lurvik\\setup\\modules]\n");
        writeAll(programs_ + QStringLiteral("/sounds/ring.wav"), "RIFF");
    }

    // Nothing but the data folder itself may be in its parent afterwards.
    QStringList leftovers() const
    {
        // Hidden and system entries are listed too, so a leftover temporary folder with a dot name
        // would still be seen.
        return QDir(share_).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir tmp_;
    QString programs_, share_, data_;
    // All three variables start each test empty. Only VELMORA_APPDIR and VELMORA_DATADIR are set
    // again by the tests.
    ScopedEnv appDir_{"VELMORA_APPDIR", QByteArray()};
    ScopedEnv dataDir_{"VELMORA_DATADIR", QByteArray()};
    ScopedEnv registryDir_{"VELMORA_REGISTRY_DIR", QByteArray()};
};

TEST_F(DataFolderTest, FirstStartMakesAPrivateFolderFromTheDefaults)
{
    ScopedEnv app("VELMORA_APPDIR", QFile::encodeName(programs_));
    ScopedEnv data("VELMORA_DATADIR", QFile::encodeName(data_));
    QString error;
    ASSERT_TRUE(PrepareDataFolder(&error)) << error.toStdString();

    struct stat st{};
    ASSERT_EQ(::lstat(QFile::encodeName(data_).constData(), &st), 0);
    // The mask 07777 keeps the setuid, setgid and sticky bits as well, so only exactly 0700
    // passes.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(readAll(data_ + QStringLiteral("/ads/contact.add")), "empty database");
    EXPECT_TRUE(QFileInfo(data_ + QStringLiteral("/msns")).isFile());
    EXPECT_TRUE(QFileInfo(data_ + QStringLiteral("/logs")).isDir());
    const QByteArray settings = readAll(data_ + QStringLiteral("/ISDNStore"));
    EXPECT_TRUE(settings.contains(("LOGPATH=" + data_ + "/logs").toUtf8())) << settings.constData();
    EXPECT_TRUE(settings.contains(("SOUND=" + programs_ + "/sounds/ring.wav").toUtf8())) << settings.constData();
    EXPECT_TRUE(settings.contains("LOGCOUNT=10"));
    // Nothing but velmora may remain in share_ after the folder is made.
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("velmora")});

    // The next start uses the folder as the user left it.
    writeAll(data_ + QStringLiteral("/ISDNStore"), "[MoniOptions]\r\nLOGCOUNT=3\r\n");
    // The second call must keep the user's edited file, not copy the defaults over it again.
    ASSERT_TRUE(PrepareDataFolder(&error)) << error.toStdString();
    EXPECT_EQ(readAll(data_ + QStringLiteral("/ISDNStore")), "[MoniOptions]\r\nLOGCOUNT=3\r\n");
}

TEST_F(DataFolderTest, BadFoldersAreRefusedWithAReasonAndLeftAsTheyWere)
{
    const struct {
        const char *name;
        std::function<void(const QString &data)> prepare;
        const char *reason;
        // The exists-or-symlink check below is compared against this flag.
        bool folderAfterwards; // the data folder (whatever it is) is still there
    } cases[] = {
        {"open to others", [](const QString &d) { QDir().mkpath(d); ::chmod(QFile::encodeName(d).constData(), 0755); },
         "für andere Benutzer zugänglich", true},
        {"a symlink to an own folder",
         [](const QString &d) {
             QDir().mkpath(d + QStringLiteral("-real"));
             ::chmod(QFile::encodeName(d + QStringLiteral("-real")).constData(), 0700);
             // The link points at an owner-only folder, so only the link itself is wrong.
             QFile::link(d + QStringLiteral("-real"), d);
         },
         "ist kein Ordner", true},
        {"a file", [](const QString &d) { QDir().mkpath(QFileInfo(d).path()); writeAll(d, "x"); }, "ist kein Ordner", true},
        {"its parent a file",
         [](const QString &d) {
             const QString parent = QFileInfo(d).path();
             QDir().mkpath(QFileInfo(parent).path());
             // The data folder's parent share/sub becomes a file, so the data path cannot exist
             // and the flag is false.
             writeAll(parent, "x");
         },
         "nicht zugänglich", false},
        {"another user's",
         [](const QString &d) {
             QDir().mkpath(d);
             ::chmod(QFile::encodeName(d).constData(), 0700);
             // Giving the folder to another uid needs root. On failure the case is reported, but
             // still run.
             if (::geteuid() == 0 && ::chown(QFile::encodeName(d).constData(), 4242, 4242) != 0)
                 ADD_FAILURE() << "chown";
         },
         "gehört einem anderen Benutzer", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without root, prepare cannot give the folder away, so the case is skipped.
        if (QLatin1String(c.name) == QLatin1String("another user's") && ::geteuid() != 0)
            continue; // only root can give a folder away
        QTemporaryDir scratch;
        QString data = scratch.filePath(QStringLiteral("share/velmora"));
        if (QLatin1String(c.name) == QLatin1String("its parent a file"))
            data = scratch.filePath(QStringLiteral("share/sub/velmora"));
        c.prepare(data);
        // The parent is listed before the call, to show that a refusal creates and removes nothing
        // there. A parent that is a file lists as empty both times.
        const QStringList before = QDir(QFileInfo(data).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        ScopedEnv app("VELMORA_APPDIR", QFile::encodeName(programs_));
        ScopedEnv own("VELMORA_DATADIR", QFile::encodeName(data));
        QString error;
        EXPECT_FALSE(PrepareDataFolder(&error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << error.toStdString();
        // exists() follows a link, so isSymLink() is needed to see the link itself still in place.
        EXPECT_EQ(QFileInfo(data).exists() || QFileInfo(data).isSymLink(), c.folderAfterwards);
        EXPECT_EQ(QDir(QFileInfo(data).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), before);
    }
}

TEST_F(DataFolderTest, AnIncompleteProgramsFolderMakesNoDataFolder)
{
    ScopedEnv app("VELMORA_APPDIR", QFile::encodeName(programs_));
    ScopedEnv data("VELMORA_DATADIR", QFile::encodeName(data_));
    for (const char *missing : {"registry/HKEY_LOCAL_MACHINE.ini", "defaults/ads/contact.add"}) {
        SCOPED_TRACE(missing);
        const QString path = programs_ + QLatin1Char('/') + QLatin1String(missing);
        // The file is moved aside only for this round and put back at the end, so the next round
        // misses just its own file.
        QFile::rename(path, path + QStringLiteral(".away"));
        QString error;
        EXPECT_FALSE(PrepareDataFolder(&error));
        EXPECT_TRUE(error.contains(QStringLiteral("ist unvollständig"))) << error.toStdString();
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        // The check on the programs folder must come before anything is made, so no data folder
        // and no leftover remains.
        EXPECT_FALSE(QFileInfo::exists(data_));
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
        QFile::rename(path + QStringLiteral(".away"), path);
    }
}

TEST_F(DataFolderTest, BuildAndCopiedFoldersKeepTheirDataBesideThePrograms)
{
    ScopedEnv app("VELMORA_APPDIR", QFile::encodeName(programs_));
    // With only VELMORA_APPDIR set and VELMORA_DATADIR empty, the data lives in the programs
    // folder itself.
    EXPECT_EQ(platform::DataFolder(), programs_);
    EXPECT_FALSE(platform::SeparateDataFolder());
    ::chmod(QFile::encodeName(programs_).constData(), 0755); // a build folder is not private
    QString error;
    EXPECT_TRUE(PrepareDataFolder(&error)) << error.toStdString();
    // share_ is never created when the data stays beside the programs.
    EXPECT_FALSE(QFileInfo::exists(share_));
}

} // namespace
