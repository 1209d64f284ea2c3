/*
 * Exercises Settings, which reads and writes one INI section and a binary MSN list file, once for
 * each SettingsRole. The tests cover which key groups a role reads and writes, how bad values fall
 * back, and when destruction saves. They also cover the autostart desktop entry, the 52-byte MSN
 * records and the locking that keeps a reader from seeing a half-written list. Each fixture test
 * works in a fresh temporary folder and catches message boxes in RecordingMessages, so reported
 * errors are checked as texts. Tests that leave a Monitor or device page unlocked set writeLocked
 * before destruction, because those roles save when destroyed unlocked.
 */
#include "shared/Settings.h"

#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "common/TempFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <climits>
#include <memory>
#include <thread>
#include <sys/file.h>

using platform::RecordingMessages;
using testcommon::readAll;
using testcommon::ScopedEnv;
using testcommon::writeAll;

namespace {

// Every object under test uses this one section. Keys in other sections, such as [Keep], must
// survive any save.
const QString kSection = QStringLiteral("MoniOptions");

// Gives each test its own temporary folder, holding the settings file ISDNStore and the list file
// msns. Neither file exists until a test writes it.
class LurvikIniTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ini = dir.filePath(QStringLiteral("ISDNStore"));
        msns = dir.filePath(QStringLiteral("msns"));
    }

    // Builds a Settings for one role and points it at the fixture files. setFiles already reads
    // the MSN list, so msns is filled as soon as this returns. An empty msnName leaves msnListFile
    // empty. appFile names the program the autostart entry starts.
    std::unique_ptr<Settings> make(SettingsRole user, const QString &msnName = QStringLiteral("msns"),
                                     const QString &appFile = QString())
    {
        auto o = std::make_unique<Settings>(user);
        o->setFiles(ini, kSection, appFile, msnName);
        return o;
    }

    // Reads one key straight from disk with a fresh IniFile, so it sees what was saved rather than
    // the object's fields. A key that is absent yields the marker <missing>.
    QString value(const QString &key) const
    {
        return platform::IniFile(ini).readString(kSection, key, QStringLiteral("<missing>"));
    }

    QTemporaryDir dir;
    QString ini;
    QString msns;
    // Records every message the code under test shows for the life of the fixture; tests compare
    // these texts and clear them between phases.
    RecordingMessages messages;
};

// The nine fields whose values differ between a freshly built object and one that read a file
// lacking the keys.
struct KeyValues {
    bool startWithSession;
    int logFilesKept;
    int alertSeconds;
    int contactWindowSeconds;
    bool alertWindowEnabled;
    bool alertClosesItself;
    int alertCorner;
    bool endScreenSaver;
    int alertColorScheme;
};

void expectValues(const Settings &o, const KeyValues &v)
{
    EXPECT_EQ(o.startWithSession, v.startWithSession);
    EXPECT_EQ(o.logFilesKept, v.logFilesKept);
    EXPECT_EQ(o.alertSeconds, v.alertSeconds);
    EXPECT_EQ(o.contactWindowSeconds, v.contactWindowSeconds);
    EXPECT_EQ(o.alertWindowEnabled, v.alertWindowEnabled);
    EXPECT_EQ(o.alertClosesItself, v.alertClosesItself);
    EXPECT_EQ(o.alertCorner, v.alertCorner);
    EXPECT_EQ(o.endScreenSaver, v.endScreenSaver);
    EXPECT_EQ(o.alertColorScheme, v.alertColorScheme);
    // Sound and log folder stay off and empty in both states.
    EXPECT_FALSE(o.soundEnabled);
    EXPECT_FALSE(o.soundLoops);
    EXPECT_TRUE(o.soundFile().isEmpty());
    EXPECT_TRUE(o.logFolder.isEmpty());
}

// After construction, alertSeconds and contactWindowSeconds are 5 and endScreenSaver is true.
// Reading a section without these keys sets them to 10, 10 and false, so reading applies its own
// defaults instead of keeping the constructed ones.
const KeyValues kAfterConstruction{false, 10, 5, 5, true, true, 3, true, 1};
const KeyValues kMissingKeys{false, 10, 10, 10, true, true, 3, false, 1};

} // namespace

TEST_F(LurvikIniTest, MissingFileKeepsConstructionValuesAndIsNeverCreated)
{
    auto o = make(SettingsRole::Monitor);
    expectValues(*o, kAfterConstruction);
    EXPECT_FALSE(o->writeLocked);
    EXPECT_TRUE(o->msns.empty());

    // Neither call creates the missing file. Each reports it once, and the object keeps its
    // construction values.
    EXPECT_FALSE(o->readSettings());
    o->writeSettings();
    EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("INI-Datei konnte nicht gefunden werden."),
                                             QStringLiteral("INI-Datei konnte nicht gefunden werden.")}));
    expectValues(*o, kAfterConstruction);
    EXPECT_FALSE(QFileInfo::exists(ini));

    o->writeLocked = true; // nothing more from the destruction
}

// An empty file path and an empty section name are reported with the same text, one message per
// read.
TEST_F(LurvikIniTest, UndefinedFileOrSectionIsReported)
{
    writeAll(ini, "[MoniOptions]\n");
    Settings noFile(SettingsRole::Viewer);
    noFile.setFiles(QString(), kSection, QString(), QString());
    Settings noSection(SettingsRole::Viewer);
    noSection.setFiles(ini, QString(), QString(), QString());
    EXPECT_FALSE(noFile.readSettings());
    EXPECT_FALSE(noSection.readSettings());
    EXPECT_EQ(messages.texts(), QStringList(2, QStringLiteral("INI-Datei nicht definiert oder Sektion ungültig.")));
}

// A file whose only section is a different one still counts as read. readSettings returns true
// without a message, and every key takes its read default (kMissingKeys), not the construction
// value.
TEST_F(LurvikIniTest, FileWithoutSectionReadsEveryDefault)
{
    writeAll(ini, "[Other]\nCLOSE_WND=33\n");
    auto o = make(SettingsRole::Viewer);
    EXPECT_TRUE(o->readSettings());
    expectValues(*o, kMissingKeys);
    EXPECT_TRUE(messages.texts().isEmpty());
}

// Bad integers fall back to the key's read default: LOGCOUNT=abc gives 10 and
// CLOSE_WND_CONTACT=12x gives 10, while CLOSE_WND=7 is taken. INCOMING_MSN_ONLY=2 counts as set,
// IGNORE_INCOMING_DATA=x counts as clear, and an empty WND_COLOR leaves scheme 1.
TEST_F(LurvikIniTest, ReadsValuesAndFallsBackOnBadIntegers)
{
    const QString sound = dir.filePath(QStringLiteral("ring.wav"));
    // The sound file must exist on disk, or soundFile() stays empty after reading and soundEnabled
    // cannot be confirmed.
    writeAll(sound, "RIFF");
    writeAll(ini, "[MoniOptions]\n"
                  "SYSSTART=1\nLOGCOUNT=abc\nLOGPATH=/var/log/calls\nINCOMING_MSN_ONLY=2\n"
                  "KNOWN_CUSTOMERS_ONLY=1\nIGNORE_INCOMING_TELEPHONY=1\nIGNORE_INCOMING_FAX=0\n"
                  "IGNORE_INCOMING_DATA=x\nSOUND="
                  + sound.toUtf8()
                  + "\nSOUNDLOOP=1\nPS=1\nCLOSE_WND=7\nCLOSE_WND_CONTACT=12x\n"
                    "IWND=0\nCIWNDA=0\nWND_POS=1\nOUT_SCSA=1\nWND_COLOR=\n");
    auto o = make(SettingsRole::Monitor);
    EXPECT_TRUE(o->readSettings());
    EXPECT_TRUE(o->startWithSession);
    EXPECT_EQ(o->logFilesKept, 10);
    EXPECT_EQ(o->logFolder, QStringLiteral("/var/log/calls"));
    EXPECT_TRUE(o->callerNumberRequired);
    EXPECT_TRUE(o->knownCallersOnly);
    EXPECT_TRUE(o->ignoreTelephony);
    EXPECT_FALSE(o->ignoreFax);
    EXPECT_FALSE(o->ignoreData);
    EXPECT_EQ(o->soundFile(), sound);
    EXPECT_TRUE(o->soundLoops);
    EXPECT_TRUE(o->soundEnabled);
    EXPECT_EQ(o->alertSeconds, 7);
    EXPECT_EQ(o->contactWindowSeconds, 10);
    EXPECT_FALSE(o->alertWindowEnabled);
    EXPECT_FALSE(o->alertClosesItself);
    EXPECT_EQ(o->alertCorner, 1);
    EXPECT_TRUE(o->endScreenSaver);
    EXPECT_EQ(o->alertColorScheme, 1);
    o->writeLocked = true;
}

// setSoundFile accepts only an existing regular file. A missing path, a folder or an empty string
// each leave the previous choice in force.
TEST_F(LurvikIniTest, SoundOnlyTakesExistingFiles)
{
    const QString first = dir.filePath(QStringLiteral("a.wav"));
    writeAll(first, "x");
    Settings o(SettingsRole::Viewer);
    o.setSoundFile(dir.filePath(QStringLiteral("missing.wav")));
    EXPECT_TRUE(o.soundFile().isEmpty());
    o.setSoundFile(dir.path()); // a folder is no sound file
    EXPECT_TRUE(o.soundFile().isEmpty());
    o.setSoundFile(first);
    EXPECT_EQ(o.soundFile(), first);
    o.setSoundFile(QString());
    EXPECT_EQ(o.soundFile(), first);

    // Reading a missing sound file keeps the path in force.
    writeAll(ini, "[MoniOptions]\nSOUND=/no/such/file.wav\n");
    o.setFiles(ini, kSection, QString(), QString());
    EXPECT_TRUE(o.readSettings());
    EXPECT_EQ(o.soundFile(), first);
}

TEST_F(LurvikIniTest, EachUserReadsAndWritesOnlyItsGroups)
{
    const QByteArray original = "; installed\n[MoniOptions]\nLOGCOUNT=4\nCLOSE_WND=8\n[Keep]\nA=1\n";

    // The window page reads group W only and writes group W only.
    writeAll(ini, original);
    {
        auto page = make(SettingsRole::WindowPage, QString());
        EXPECT_TRUE(page->readSettings());
        // LOGCOUNT lies outside the window page's group, so logFilesKept keeps its default 10
        // while CLOSE_WND=8 is taken.
        EXPECT_EQ(page->logFilesKept, 10);
        EXPECT_EQ(page->alertSeconds, 8);
        EXPECT_TRUE(page->msnListFile.isEmpty());
        page->logFilesKept = 99;
        page->alertCorner = 0;
        page->writeSettings();
    }
    // LOGCOUNT keeps 4 even though the page set 99. WND_POS gets the page's 0. SYSSTART from
    // another group is not added, and the [Keep] section and the leading comment line survive the
    // rewrite.
    EXPECT_EQ(value(QStringLiteral("LOGCOUNT")), QStringLiteral("4"));
    EXPECT_EQ(value(QStringLiteral("WND_POS")), QStringLiteral("0"));
    EXPECT_EQ(value(QStringLiteral("SYSSTART")), QStringLiteral("<missing>"));
    EXPECT_EQ(platform::IniFile(ini).readString(QStringLiteral("Keep"), QStringLiteral("A"), QString()),
              QStringLiteral("1"));
    EXPECT_TRUE(readAll(ini).startsWith("; installed"));
    // An empty msnName gives the page no list file, so nothing creates msns.
    EXPECT_FALSE(QFileInfo::exists(msns));

    // The viewer never writes, not even when destroyed unlocked.
    writeAll(ini, original);
    {
        auto viewer = make(SettingsRole::Viewer);
        EXPECT_TRUE(viewer->readSettings());
        viewer->alertSeconds = 1;
        viewer->msns = {{QStringLiteral("1"), QStringLiteral("x")}};
        viewer->writeSettings();
    }
    EXPECT_EQ(readAll(ini), original);
    EXPECT_FALSE(QFileInfo::exists(msns));

    // The device page writes its list when destroyed unlocked, never the settings file.
    {
        auto device = make(SettingsRole::DevicePage);
        EXPECT_TRUE(device->readSettings());
        // 5 is the construction value, unchanged by the file's CLOSE_WND=8.
        EXPECT_EQ(device->alertSeconds, 5); // reads no keys at all
        device->msns = {{QStringLiteral("123"), QStringLiteral("Büro")}};
    }
    EXPECT_EQ(readAll(ini), original);
    // One record is 52 bytes, so the single entry written on destruction fills exactly one record.
    EXPECT_EQ(readAll(msns).size(), 52);
    // Its one settings key, COUNTRYCODE, only on an explicit save.
    {
        auto device = make(SettingsRole::DevicePage);
        EXPECT_TRUE(device->readSettings());
        // The file has no COUNTRYCODE, so the device page falls back to 49.
        EXPECT_EQ(device->countryCode, QStringLiteral("49"));
        device->countryCode = QStringLiteral("43");
        device->alertSeconds = 1;
        EXPECT_TRUE(device->writeSettings());
        device->writeLocked = true;
    }
    EXPECT_EQ(value(QStringLiteral("COUNTRYCODE")), QStringLiteral("43"));
    // alertSeconds = 1 is not saved because CLOSE_WND is outside the device page's group, and
    // SYSSTART is still absent.
    EXPECT_EQ(value(QStringLiteral("CLOSE_WND")), QStringLiteral("8"));
    EXPECT_EQ(value(QStringLiteral("SYSSTART")), QStringLiteral("<missing>"));
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

// 049 fails on its leading zero despite having three digits, 4930 fails on its length, and +49 and
// " 49" fail on their first character.
TEST(Settings, CountryCodesAreOneToThreeDigitsWithoutALeadingZero)
{
    const struct {
        const char *text;
        bool ok;
    } cases[] = {{"49", true}, {"1", true}, {"353", true}, {"", false}, {"0", false},
                 {"049", false}, {"4930", false}, {"4a", false}, {"+49", false}, {" 49", false}};
    for (const auto &c : cases)
        EXPECT_EQ(IsCountryCode(QString::fromLatin1(c.text)), c.ok) << c.text;
}

// A locked Monitor writes nothing even with changed fields. An unlocked one writes the eighteen
// keys below and the MSN list when destroyed.
TEST_F(LurvikIniTest, MonitorWritesEverythingUnlessLocked)
{
    writeAll(ini, "[MoniOptions]\n");
    {
        auto locked = make(SettingsRole::Monitor);
        locked->alertSeconds = 42;
        locked->writeLocked = true;
        locked->writeSettings();
    }
    EXPECT_EQ(readAll(ini), QByteArray("[MoniOptions]\n"));
    EXPECT_FALSE(QFileInfo::exists(msns));

    {
        auto monitor = make(SettingsRole::Monitor);
        monitor->logFolder = QStringLiteral("/srv/logs");
        monitor->knownCallersOnly = true;
        monitor->msns = {{QStringLiteral("555"), QStringLiteral("Fax")}};
    } // destruction writes
    const QStringList keys = {"SYSSTART", "LOGCOUNT", "LOGPATH", "INCOMING_MSN_ONLY", "KNOWN_CUSTOMERS_ONLY",
                              "IGNORE_INCOMING_TELEPHONY", "IGNORE_INCOMING_FAX", "IGNORE_INCOMING_DATA",
                              "SOUND", "SOUNDLOOP", "PS", "CLOSE_WND", "CLOSE_WND_CONTACT", "IWND", "CIWNDA",
                              "WND_POS", "OUT_SCSA", "WND_COLOR"};
    // These are the construction values written as text: booleans as 0 or 1, an empty SOUND
    // because no sound file was chosen, and 5 for both window timeouts.
    const QStringList expected = {"0", "10", "/srv/logs", "0", "1", "0", "0", "0", "", "0", "0", "5", "5",
                                  "1", "1", "3", "1", "1"};
    for (qsizetype i = 0; i < keys.size(); ++i)
        EXPECT_EQ(value(keys[i]), expected[i]) << keys[i].toStdString();
    // Keys keep the order of the table.
    const QByteArray text = readAll(ini);
    EXPECT_LT(text.indexOf("SYSSTART"), text.indexOf("IGNORE_INCOMING_DATA"));
    // The leading newline anchors the match to the start of the SOUND line.
    EXPECT_LT(text.indexOf("IGNORE_INCOMING_DATA"), text.indexOf("\nSOUND="));
    EXPECT_LT(text.indexOf("\nSOUND="), text.indexOf("WND_COLOR"));

    // A new Monitor loads the list that the previous one's destructor wrote, which proves the list
    // was saved.
    auto again = make(SettingsRole::Monitor);
    ASSERT_EQ(again->msns.size(), 1u);
    EXPECT_EQ(again->msns[0].Name, QStringLiteral("Fax"));
    again->writeLocked = true;
}

// The autostart entry starts the real program, from a folder with blanks or
// quotes in its name too, and an entry that already works is left alone.
TEST_F(LurvikIniTest, AutostartEntryStartsTheInstalledProgram)
{
    const QString config = dir.filePath(QStringLiteral("config"));
    ScopedEnv xdg("XDG_CONFIG_HOME", config.toUtf8());
    ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/autostart")));
    const QString desktop = config + QStringLiteral("/autostart/lurvik.desktop");
    writeAll(ini, "[MoniOptions]\n");
    // Returns the text after Exec= on the first line that starts with it, or an empty array when
    // no such line exists.
    auto execLine = [&] {
        for (const QByteArray &line : readAll(desktop).split('\n'))
            if (line.startsWith("Exec="))
                return line.mid(5);
        return QByteArray();
    };
    struct Case {
        const char *folder;
        QByteArray quoted; // the folder as the Exec line has it inside the quotes
    };
    // The second folder needs both escape layers of an Exec line. A quote and a dollar sign each
    // get a backslash, which is then doubled, and the percent sign is doubled, so the file holds
    // say \\"hi\\" \\$HOME 100%%.
    const Case cases[] = {
        {"Velmora Suite", "Velmora Suite"},
        {"say \"hi\" $HOME 100%", "say \\\\\"hi\\\\\" \\\\$HOME 100%%"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        QFile::remove(desktop);
        const QString programs = dir.filePath(QString::fromUtf8(c.folder));
        ASSERT_TRUE(QDir().mkpath(programs));
        const QString program = programs + QStringLiteral("/lurvik");
        writeAll(program, "#!/bin/sh\n");
        // The program must be executable, which the final isExecutable check on the unquoted path
        // relies on.
        ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The environment variable set here gives the folder in which the Exec path is built.
        ScopedEnv appdir("VELMORA_APPDIR", programs.toUtf8());
        // The .exe extension of appFile is dropped, so Exec names the extensionless file created
        // above.
        auto monitor = make(SettingsRole::Monitor, QStringLiteral("msns"), QStringLiteral("lurvik.exe"));
        monitor->startWithSession = true;
        monitor->writeSettings();
        EXPECT_EQ(value(QStringLiteral("SYSSTART")), QStringLiteral("1"));
        const QByteArray exec = execLine();
        EXPECT_EQ(exec, "\"" + dir.path().toUtf8() + "/" + c.quoted + "/lurvik\"");
        // Unquoted as a desktop does it, it names the program.
        QString unquoted = QString::fromUtf8(exec).replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        unquoted.replace(QStringLiteral("%%"), QStringLiteral("%"));
        unquoted = unquoted.mid(1, unquoted.size() - 2);
        unquoted.replace(QRegularExpression(QStringLiteral(R"(\\([\\"`$]))")), QStringLiteral("\\1"));
        EXPECT_EQ(unquoted, program);
        EXPECT_TRUE(QFileInfo(unquoted).isExecutable());
        monitor->writeLocked = true;
    }

    // A working entry of the user's is not replaced.
    const QString own = dir.filePath(QStringLiteral("bin/lurvik"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("bin"))));
    writeAll(own, "#!/bin/sh\n");
    ASSERT_TRUE(QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray entry = "[Desktop Entry]\nType=Application\nName=lurvik\nExec=" + own.toUtf8() + " --quiet\n";
    writeAll(desktop, entry);
    ScopedEnv appdir("VELMORA_APPDIR", dir.filePath(QStringLiteral("Velmora Suite")).toUtf8());
    auto monitor = make(SettingsRole::Monitor, QStringLiteral("msns"), QStringLiteral("lurvik.exe"));
    EXPECT_TRUE(monitor->setAutostart(true));
    EXPECT_EQ(readAll(desktop), entry);
    monitor->writeLocked = true;
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('\n')).toStdString();
}

TEST_F(LurvikIniTest, AutostartFollowsSysstartAndFallsBackWithoutRunKey)
{
    const QString config = dir.filePath(QStringLiteral("config"));
    ScopedEnv xdg("XDG_CONFIG_HOME", config.toUtf8());
    ScopedEnv appdir("VELMORA_APPDIR", dir.path().toUtf8());
    const QString desktop = config + QStringLiteral("/autostart/lurvik.desktop");
    writeAll(ini, "[MoniOptions]\n");

    // No autostart folder: the Run key cannot be opened, SYSSTART is written as 0.
    auto monitor = make(SettingsRole::Monitor, QStringLiteral("msns"), QStringLiteral("lurvik"));
    monitor->startWithSession = true;
    monitor->writeSettings();
    // writeSettings also clears the field, so the object and the file agree after the failed
    // registration.
    EXPECT_FALSE(monitor->startWithSession);
    EXPECT_EQ(value(QStringLiteral("SYSSTART")), QStringLiteral("0"));
    EXPECT_FALSE(QDir(config + QStringLiteral("/autostart")).exists());

    // Once the folder exists, the same save creates the entry with the program path in quotes.
    ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/autostart")));
    monitor->startWithSession = true;
    monitor->writeSettings();
    EXPECT_EQ(value(QStringLiteral("SYSSTART")), QStringLiteral("1"));
    EXPECT_TRUE(readAll(desktop).contains("Exec=\"" + dir.filePath(QStringLiteral("lurvik")).toUtf8() + "\""));

    monitor->startWithSession = false;
    monitor->writeSettings();
    // Switching off removes the desktop file rather than rewriting it.
    EXPECT_FALSE(QFileInfo::exists(desktop));
    EXPECT_EQ(value(QStringLiteral("SYSSTART")), QStringLiteral("0"));
    // Switching off again when nothing is registered still succeeds.
    EXPECT_TRUE(monitor->setAutostart(false));

    // A Windows-style name loses its extension; no program file means no autostart.
    monitor->programFile = QStringLiteral("lurvik.exe");
    EXPECT_TRUE(monitor->setAutostart(true));
    EXPECT_TRUE(QFileInfo::exists(desktop));
    // An empty programFile makes setAutostart(true) return false, and no message is shown.
    monitor->programFile.clear();
    EXPECT_FALSE(monitor->setAutostart(true));
    EXPECT_TRUE(messages.texts().isEmpty());
    monitor->writeLocked = true;
}

// Each MSN record is 52 bytes: a length byte and 20 characters of MSN, then a length byte and 30
// characters of name. Characters are stored one byte each and the rest is zero-padded; for example
// ß is written as 0xDF.
TEST_F(LurvikIniTest, MsnRecordsAreByteExact)
{
    auto o = make(SettingsRole::DevicePage);
    o->writeLocked = true;
    o->writeMsnList({{QStringLiteral("0301234"), QStringLiteral("Hauptanschluß")},
                        {QString(21, QLatin1Char('9')) + QStringLiteral("X"), QString(31, QLatin1Char('n'))}});
    const QByteArray file = readAll(msns);
    ASSERT_EQ(file.size(), 104);

    QByteArray first(52, '\0');
    first.replace(0, 8, QByteArray("\x07" "0301234"));
    first.replace(21, 14, QByteArray("\x0d" "Hauptanschlu\xdf"));
    EXPECT_EQ(file.left(52), first);
    // Longer texts are cut so that both fields are completely filled.
    EXPECT_EQ(file.mid(52, 21), QByteArray("\x14") + QByteArray(20, '9'));
    EXPECT_EQ(file.mid(73, 31), QByteArray("\x1e") + QByteArray(30, 'n'));

    o->readMsnList();
    ASSERT_EQ(o->msns.size(), 2u);
    EXPECT_EQ(o->msns[0], (MsnEntry{QStringLiteral("0301234"), QStringLiteral("Hauptanschluß")}));
    // The cut MSN has lost its trailing X, so reading back gives the twenty nines.
    EXPECT_EQ(o->msns[1].MSN, QString(20, QLatin1Char('9')));

    // An empty list still replaces the file, which then exists with size zero instead of being
    // removed.
    o->writeMsnList({});
    EXPECT_TRUE(QFileInfo::exists(msns));
    EXPECT_EQ(QFileInfo(msns).size(), 0);
}

// Only whole 52-byte records are read, and a trailing partial record is dropped. A name length
// byte of 200 is held to the 30-byte field, giving all 30 stored characters.
TEST_F(LurvikIniTest, DamagedMsnFilesGiveWholeRecordsOnly)
{
    QByteArray record(52, '\0');
    record.replace(0, 4, QByteArray("\x03" "123"));
    record[21] = char(200); // length byte beyond the field
    record.replace(22, 30, QByteArray(30, 'a'));

    struct Case {
        const char *name;
        QByteArray data;
        size_t entries;
    };
    const Case cases[] = {
        {"51 bytes", record.left(51), 0},
        {"52 bytes", record, 1},
        {"53 bytes", record + "x", 1},
        {"104 bytes", record + record, 2},
        {"empty", QByteArray(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(msns, c.data);
        auto o = make(SettingsRole::Viewer);
        ASSERT_EQ(o->msns.size(), c.entries);
        for (const MsnEntry &r : o->msns) {
            EXPECT_EQ(r.MSN, QStringLiteral("123"));
            EXPECT_EQ(r.Name, QString(30, QLatin1Char('a')));
        }
    }
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(LurvikIniTest, MissingMsnFileKeepsTheList)
{
    // A missing list file is not an error; readMsnList leaves whatever msns already holds.
    auto o = make(SettingsRole::Monitor);
    o->msns = {{QStringLiteral("1"), QStringLiteral("a")}};
    o->readMsnList();
    EXPECT_EQ(o->msns.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(msns));
    EXPECT_TRUE(messages.texts().isEmpty());
    o->writeLocked = true;
}

// The device page saves the list while the monitor reads it: every read that
// succeeds gets the old list or the new one, never an empty or partial list.
TEST_F(LurvikIniTest, MsnListIsReplacedWholeWhileOthersRead)
{
    const MsnEntries shortList{{QStringLiteral("4711"), QStringLiteral("Büro")}};
    MsnEntries longList;
    for (int i = 0; i < 40; ++i)
        longList.push_back({QStringLiteral("47%1").arg(i), QStringLiteral("Nummer %1").arg(i)});
    WriteMsnList(msns, shortList);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, bad{0};
    // The reader loops until the writer finishes. An exception counts as a refused read, and any
    // list whose size is neither 1 nor 40 counts as bad.
    std::thread reader([&] {
        while (!done) {
            try {
                const MsnEntries got = ReadMsnList(msns);
                ++reads;
                if (got.size() != shortList.size() && got.size() != longList.size())
                    ++bad;
            } catch (const std::exception &) {
                // in use by the writer this moment: refused, not half read
            }
        }
    });
    auto page = make(SettingsRole::DevicePage);
    page->writeLocked = true;
    // Alternating between lists of 1 and 40 records means a partial write would show up as some
    // other size.
    for (int i = 0; i < 3000; ++i)
        page->writeMsnList(i % 2 ? shortList : longList);
    done = true;
    reader.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(bad, 0) << "of " << reads.load() << " reads";
    const size_t last = ReadMsnList(msns).size(); // a write refused while in use leaves the old list
    EXPECT_TRUE(last == shortList.size() || last == longList.size()) << last;
    // Filtering for names that contain msns catches any file left next to the list.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).filter(QStringLiteral("msns")), QStringList{QStringLiteral("msns")})
        << "no temporary file left";
}

TEST_F(LurvikIniTest, MsnFileInUseOrUnwritableIsReported)
{
    writeAll(msns, QByteArray(52, '\0'));
    auto o = make(SettingsRole::DevicePage);
    o->writeLocked = true;
    ASSERT_EQ(o->msns.size(), 1u);
    {
        // Another program is writing the list right now.
        QFile other(msns);
        ASSERT_TRUE(other.open(QIODevice::ReadWrite));
        // An exclusive flock held through another open file makes the list busy for the object.
        ASSERT_EQ(::flock(other.handle(), LOCK_EX), 0);
        o->readMsnList();
        // The refused read empties msns; it does not keep the one record read at construction.
        EXPECT_TRUE(o->msns.empty());
        EXPECT_FALSE(o->createMsnFile());
        ASSERT_EQ(messages.texts().size(), 2);
        EXPECT_TRUE(messages.texts()[0].startsWith(
            QStringLiteral("# _LurvikIniValues - ReadMSNSFromFile\r\nEFOpenError / Datei ")));
        EXPECT_TRUE(messages.texts()[1].startsWith(QStringLiteral("# _LurvikIniValues - CreateMSNFile\r\nEFOpenError / ")));
    }
    EXPECT_EQ(readAll(msns).size(), 52); // the other program's file was left alone

    messages.clear();
    const QString blocker = dir.filePath(QStringLiteral("plainfile"));
    writeAll(blocker, "x");
    // A path below a regular file cannot be created, which gives a create error instead of an open
    // error.
    o->msnListFile = blocker + QStringLiteral("/msns");
    o->writeMsnList({{QStringLiteral("1"), QString()}});
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].startsWith(QStringLiteral("# _LurvikIniValues - CreateMSNFile\r\nEFCreateError / ")));
}

// A settings file that is not INI text (UTF-16, a NUL byte, binary data) is
// reported and never rewritten with only the keys one program knows.
TEST_F(LurvikIniTest, AFileThatIsNotIniTextIsReportedAndNeverWritten)
{
    const struct {
        const char *what;
        QByteArray data;
    } cases[] = {
        {"UTF-16", QByteArray("\xFF\xFE[\0M\0]\0\n\0L\0O\0G\0=\0" "1\0\n\0", 22)},
        {"NUL byte", QByteArray("[MoniOptions]\nLOGCOUNT=4\0\nLOGPATH=/x\n", 37)},
        {"binary", QByteArray("\x89PNG\r\n\x1A\n\x00\x00\x00\rIHDR", 16)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is read and then saved, by both a Monitor and a window page. Reading reports
        // the file once, the save reports again and returns false, and the bytes stay as they
        // were.
        for (const SettingsRole role : {SettingsRole::Monitor, SettingsRole::WindowPage}) {
            writeAll(ini, c.data);
            messages.clear();
            auto o = make(role);
            EXPECT_FALSE(o->readSettings());
            EXPECT_FALSE(o->writeSettings());
            ASSERT_EQ(messages.texts().size(), 2);
            EXPECT_EQ(messages.texts()[0],
                      QStringLiteral("# _LurvikIniValues - ReadFromIni\r\nEIniFileException / Die INI-Datei %1 kann "
                                     "nicht gelesen werden.").arg(ini));
            EXPECT_TRUE(messages.texts()[1].startsWith(QStringLiteral("# _LurvikIniValues - WriteToIni\r\n")));
            o->writeLocked = true;
            EXPECT_EQ(readAll(ini), c.data);
        }
    }
}

// All keys of a save land in one replacement of the file, or none of them.
TEST_F(LurvikIniTest, ASaveIsOneReplacementOfTheFile)
{
    const QByteArray original = "[MoniOptions]\nLOGCOUNT=4\nCLOSE_WND=8\n";
    writeAll(ini, original);
    auto page = make(SettingsRole::WindowPage, QString());
    ASSERT_TRUE(page->readSettings());
    page->alertCorner = 0;
    page->alertColorScheme = 2;
    // IniParseCount counts parses of INI text, so a difference of one means all of the page's keys
    // went through a single read-modify-write.
    const int parses = platform::IniParseCount();
    EXPECT_TRUE(page->writeSettings());
    EXPECT_EQ(platform::IniParseCount() - parses, 1) << "one read-modify-write for the ten keys";
    EXPECT_EQ(value(QStringLiteral("WND_POS")), QStringLiteral("0"));
    EXPECT_EQ(value(QStringLiteral("WND_COLOR")), QStringLiteral("2"));
    page->writeLocked = true;

    // A value that cannot be stored stops the whole save before the file is touched.
    writeAll(ini, original);
    auto monitor = make(SettingsRole::Monitor);
    ASSERT_TRUE(monitor->readSettings());
    monitor->logFilesKept = 7;
    // Because the LOGPATH value is refused, LOGCOUNT=7 is not written either, even though it is
    // valid, and the one message names LOGPATH.
    monitor->logFolder = QStringLiteral("<<<logs");
    EXPECT_FALSE(monitor->writeSettings());
    EXPECT_EQ(readAll(ini), original);
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("LOGPATH"))) << messages.texts()[0].toStdString();
    monitor->writeLocked = true;
}

// A sound file missing at load (an unplugged drive) keeps its stored path
// through saves of other settings; a newly chosen file replaces it.
TEST_F(LurvikIniTest, AStoredSoundPathIsKeptUnlessANewFileIsChosen)
{
    const QString chosen = dir.filePath(QStringLiteral("ring.wav"));
    writeAll(chosen, "RIFF");
    for (const SettingsRole role : {SettingsRole::WindowPage, SettingsRole::Monitor}) {
        writeAll(ini, "[MoniOptions]\nSOUND=/media/usb/ring.wav\nWND_POS=1\n");
        auto o = make(role);
        ASSERT_TRUE(o->readSettings());
        // The stored path names no existing file, so soundFile() reads empty. Both saves below
        // still write the stored path back.
        EXPECT_TRUE(o->soundFile().isEmpty());
        o->alertCorner = 2;
        EXPECT_TRUE(o->writeSettings());
        EXPECT_EQ(value(QStringLiteral("SOUND")), QStringLiteral("/media/usb/ring.wav"));
        EXPECT_EQ(value(QStringLiteral("WND_POS")), QStringLiteral("2"));
        EXPECT_TRUE(o->writeSettings());
        EXPECT_EQ(value(QStringLiteral("SOUND")), QStringLiteral("/media/usb/ring.wav")) << "kept on the next save too";
        // Choosing an existing file ends the keeping, and the next save writes the chosen path.
        o->setSoundFile(chosen);
        EXPECT_TRUE(o->writeSettings());
        EXPECT_EQ(value(QStringLiteral("SOUND")), chosen);
        o->writeLocked = true;
    }
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

// A list that could not be read (another program was writing it) is never
// replaced by the empty one the object holds then; a later good read lifts that.
TEST_F(LurvikIniTest, AnMsnListThatWasNotReadIsNeverWritten)
{
    const QByteArray list = QByteArray("\x04" "4711", 5) + QByteArray(47, '\0');
    writeAll(msns, list);
    std::unique_ptr<Settings> monitor;
    {
        QFile other(msns);
        ASSERT_TRUE(other.open(QIODevice::ReadWrite));
        ASSERT_EQ(::flock(other.handle(), LOCK_EX), 0);
        monitor = make(SettingsRole::Monitor);
        // This is false because the read during make was refused while the exclusive lock was
        // held.
        EXPECT_FALSE(monitor->msnListRead());
    }
    EXPECT_TRUE(monitor->msns.empty());
    messages.clear();
    // Writing while the list is unread is refused with a message and leaves the file untouched, so
    // the empty msns cannot overwrite the stored record.
    EXPECT_FALSE(monitor->writeMsnList(monitor->msns));
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].startsWith(QStringLiteral("# _LurvikIniValues - WriteMSNSToFile\r\n")));
    EXPECT_EQ(readAll(msns), list);

    // A successful read lifts the block, and the appended entry then yields a two-record file.
    EXPECT_TRUE(monitor->readMsnList());
    ASSERT_EQ(monitor->msns.size(), 1u);
    monitor->msns.push_back({QStringLiteral("0815"), QString()});
    EXPECT_TRUE(monitor->writeMsnList(monitor->msns));
    EXPECT_EQ(readAll(msns).size(), 2 * 52);
    monitor->writeLocked = true;
}

// alertMilliseconds multiplies by 1000, gives 0 for negative seconds and caps at INT_MAX. 2147483
// s fits as 2147483000 ms, but 2147484 s would be 2147484000, above 2147483647, so it is capped.
TEST(Settings, AlertDisplayTimeStaysWithinInt)
{
    const struct {
        int seconds;
        int milliseconds;
    } cases[] = {{5, 5000}, {0, 0}, {-3, 0}, {2147483, 2147483000}, {2147484, INT_MAX}, {INT_MAX, INT_MAX}};
    Settings o(SettingsRole::Viewer);
    for (const auto &c : cases) {
        o.alertSeconds = c.seconds;
        EXPECT_EQ(o.alertMilliseconds(), c.milliseconds) << c.seconds;
    }
}
