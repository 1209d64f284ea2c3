// The module catalogue read from a registry hive and description files in a
// temporary folder, against a sink that records what the host would show.
#include "settingshost/ModuleCatalogue.h"

#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A sink that logs each catalogue call as one line and can be made to refuse groups. addPageEntry
// deletes each entry it is handed once it has logged it.
class RecordingSink : public CatalogueSink {
public:
    QStringList calls;
    bool refuseGroups = false;
    bool addModuleGroup(int module, const QString &caption) override
    {
        calls << QStringLiteral("group %1 %2").arg(module).arg(caption);
        // Returning false refuses the group; RefusedGroupGetsNoEntries shows that no entries
        // follow a refused group.
        return !refuseGroups;
    }
    bool addPageEntry(int module, vmAppData *entry) override
    {
        // Only the file name of DllPath goes into the log, so the lines don't depend on the
        // temporary folder.
        calls << QStringLiteral("item %1 %2|%3|%4|%5")
                     .arg(module)
                     .arg(entry->Group, entry->SubTitle, QFileInfo(entry->DllPath).fileName(), entry->AppTitle);
        delete entry;
        return true;
    }
};

class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // The registry layer reads its hive files from the folder in this variable, which is why
        // HKEY_LOCAL_MACHINE.ini in the temporary folder acts as the machine hive; TearDown unsets
        // it again.
        qputenv("VELMORA_REGISTRY_DIR", QFile::encodeName(dir_.path()));
    }
    void TearDown() override { qunsetenv("VELMORA_REGISTRY_DIR"); }

    QString path(const QString &name) const { return dir_.filePath(name); }
    void write(const QString &name, const QByteArray &content)
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Subkeys in order; an empty inipath leaves the value out.
    void writeHive(const QList<QPair<QString, QString>> &modules)
    {
        // The modules key is written first, then one subkey per module in list order, because the
        // order of the subkeys decides the module numbers.
        QByteArray hive = "[Software\\Velmora\\lurvik\\setup\\modules]\n";
        for (const auto &m : modules) {
            hive += "[Software\\Velmora\\lurvik\\setup\\modules\\" + m.first.toUtf8() + "]\n";
            if (!m.second.isEmpty())
                hive += "inipath=" + path(m.second).toUtf8() + "\n";
        }
        write(QStringLiteral("HKEY_LOCAL_MACHINE.ini"), hive);
    }
    // The result is checked with EXPECT so the recorded calls still come back on a mismatch;
    // passing a sink lets a test set it up first and inspect it afterwards.
    QStringList build(bool expected = true, RecordingSink *use = nullptr)
    {
        RecordingSink own;
        RecordingSink &sink = use ? *use : own;
        ModuleCatalogue catalogue(sink);
        EXPECT_EQ(catalogue.build(), expected);
        return sink.calls;
    }

    QTemporaryDir dir_;
};

// A description file with one subsection, msn, which gives one page entry for a library named by
// fname.
const QByteArray kDevice = "[currentsection]\ngroup=ISDN\napptitle=Velmora Lurvik\nsubsections=msn\n"
                           "[msn]\nsubtitle=Eigene Rufnummern\nfname=libdoravel.so\n";

// Three kinds of absence (no hive, no modules key, a key without subkeys) all count as success,
// with no calls and no messages.
TEST_F(CatalogueTest, EmptyOrMissingCatalogueIsAnEmptySuccess)
{
    platform::RecordingMessages messages;
    EXPECT_TRUE(build().isEmpty()); // no hive at all
    write(QStringLiteral("HKEY_LOCAL_MACHINE.ini"), "[Software\\Other]\nx=1\n");
    EXPECT_TRUE(build().isEmpty()); // no modules key
    writeHive({});
    EXPECT_TRUE(build().isEmpty()); // the key without subkeys
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(CatalogueTest, SkippedModulesKeepTheirNumbers)
{
    platform::RecordingMessages messages;
    write(QStringLiteral("device.ini"), kDevice);
    write(QStringLiteral("twin.ini"), kDevice);
    // No inipath, then a file that does not exist, then two modules with one group text.
    writeHive({{QStringLiteral("a"), QString()},
               {QStringLiteral("b"), QStringLiteral("missing.ini")},
               {QStringLiteral("c"), QStringLiteral("device.ini")},
               {QStringLiteral("d"), QStringLiteral("twin.ini")}});
    EXPECT_EQ(build(), (QStringList{"group 2 ISDN", "item 2 ISDN|Eigene Rufnummern|libdoravel.so|Velmora Lurvik",
                                    "group 3 ISDN", "item 3 ISDN|Eigene Rufnummern|libdoravel.so|Velmora Lurvik"}));
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(CatalogueTest, DescriptionFileCases)
{
    struct Case {
        const char *name;
        QByteArray file;
        QStringList expected;
    } cases[] = {
        {"no currentsection", "[other]\nx=1\n", {"group 0 "}},
        {"no subsections", "[currentsection]\ngroup=G\n", {"group 0 G"}},
        {"only missing sections", "[currentsection]\ngroup=G\nsubsections=a,b\n", {"group 0 G"}},
        {"defaults of an entry", "[currentsection]\ngroup=G\nsubsections=a\n[a]\n", {"group 0 G", "item 0 G|Einstellungen||"}},
        {"quoted items in order",
         "[currentsection]\ngroup=G\napptitle=T\nsubsections=\"Seite eins\", zwei,\"drei, vier\"\n"
         "[zwei]\nsubtitle=2\nfname=two.so\n[Seite eins]\nsubtitle=1\nfname=one.so\n[drei, vier]\nfname=three.so\n",
         {"group 0 G", "item 0 G|1|one.so|T", "item 0 G|2|two.so|T", "item 0 G|Einstellungen|three.so|T"}},
    };
    // Each case rewrites m.ini and a hive with that single module, so the module number is always
    // 0.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::RecordingMessages messages;
        write(QStringLiteral("m.ini"), c.file);
        writeHive({{QStringLiteral("m"), QStringLiteral("m.ini")}});
        EXPECT_EQ(build(), c.expected);
        EXPECT_TRUE(messages.texts().isEmpty());
    }
}

TEST_F(CatalogueTest, DllPathIsBesideTheDescriptionFile)
{
    write(QStringLiteral("device.ini"), kDevice);
    writeHive({{QStringLiteral("m"), QStringLiteral("device.ini")}});
    struct Sink : CatalogueSink {
        QString dllPath;
        bool addModuleGroup(int, const QString &) override { return true; }
        bool addPageEntry(int, vmAppData *e) override
        {
            dllPath = e->DllPath;
            delete e;
            return true;
        }
    } sink;
    ASSERT_TRUE(ModuleCatalogue(sink).build());
    // DllPath is fname resolved in the description file's folder.
    EXPECT_EQ(sink.dllPath, path(QStringLiteral("libdoravel.so")));
}

TEST_F(CatalogueTest, RelativeIniPathIsBesideThePrograms)
{
    write(QStringLiteral("device.ini"), kDevice);
    // The hive has only the module subkey, and its inipath is relative; it is resolved against the
    // programs' folder, which the app directory variable sets.
    write(QStringLiteral("HKEY_LOCAL_MACHINE.ini"),
          "[Software\\Velmora\\lurvik\\setup\\modules\\m]\ninipath=device.ini\n");
    qputenv("VELMORA_APPDIR", QFile::encodeName(dir_.path()));
    const QStringList calls = build();
    // Unset right away so that later tests resolve nothing against this folder.
    qunsetenv("VELMORA_APPDIR");
    EXPECT_EQ(calls, (QStringList{"group 0 ISDN", "item 0 ISDN|Eigene Rufnummern|libdoravel.so|Velmora Lurvik"}));
}

TEST_F(CatalogueTest, BinaryDescriptionFileIsReportedAndTheOthersStillRead)
{
    platform::RecordingMessages messages;
    write(QStringLiteral("device.ini"), kDevice);
    // The explicit length keeps the NUL bytes, so the file is binary and not INI text.
    write(QStringLiteral("broken.ini"), QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0[currentsection]\ngroup=X\n", 30));
    writeHive({{QStringLiteral("a"), QStringLiteral("broken.ini")}, {QStringLiteral("b"), QStringLiteral("device.ini")}});
    // build reports false for the broken module but still reads the next one, numbered 1, and
    // exactly one message names the exception.
    EXPECT_EQ(build(false), (QStringList{"group 1 ISDN", "item 1 ISDN|Eigene Rufnummern|libdoravel.so|Velmora Lurvik"}));
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].startsWith(QStringLiteral("# vmini - inifiledata\r\nEIniFileException \\ ")))
        << messages.texts()[0].toStdString();
}

TEST_F(CatalogueTest, RefusedGroupGetsNoEntries)
{
    write(QStringLiteral("device.ini"), kDevice);
    writeHive({{QStringLiteral("m"), QStringLiteral("device.ini")}});
    RecordingSink sink;
    sink.refuseGroups = true;
    // A refused group gets no addPageEntry calls, and build still succeeds.
    EXPECT_EQ(build(true, &sink), QStringList{"group 0 ISDN"});
}

TEST(SplitSubsections, Table)
{
    struct Case {
        const char *text;
        QStringList expected;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a,b", {"a", "b"}},
        {" a , b ", {"a", "b"}},
        {"a b", {"a", "b"}}, // a blank separates unless quoted
        {"\"a b\",c", {"a b", "c"}},
        {"\"a,b\"", {"a,b"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"a,,b", {"a", "b"}},
        {"\"open", {"open"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SplitSubsections(QString::fromUtf8(c.text)), c.expected) << c.text;
}

} // namespace

// Reads the hive and description files the build stages next to the programs, and expects the
// three groups in hive order, each with its one page.
TEST_F(CatalogueTest, StagedCatalogueListsTheThreePages)
{
    // The hive and description files the build puts beside the programs.
    qputenv("VELMORA_REGISTRY_DIR", QFile::encodeName(QStringLiteral(VELMORA_APP_DIR "/registry")));
    qputenv("VELMORA_APPDIR", VELMORA_APP_DIR);
    platform::RecordingMessages messages;
    EXPECT_EQ(build(), (QStringList{"group 0 ISDN-Anschluss",
                                    "item 0 ISDN-Anschluss|Eigene Rufnummern (MSN)|libdoravel.so|Velmora Lurvik",
                                    "group 1 Anrufanzeige",
                                    "item 1 Anrufanzeige|Infofenster und Sound|libsenvaro.so|Velmora Lurvik",
                                    "group 2 Leitung", "item 2 Leitung|Treiber und SIP-Konto|libleitung.so|Velmora Lurvik"}));
    EXPECT_TRUE(messages.texts().isEmpty());
    // The app directory is unset here, while TearDown unsets the registry directory.
    qunsetenv("VELMORA_APPDIR");
}
