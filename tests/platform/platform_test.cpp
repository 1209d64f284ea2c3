/*
 * Exercises the platform layer through its public functions: serial day numbers for dates, the
 * single-byte codepage and its length-prefixed fields, cutting text by whole characters, the INI
 * store, the file-backed registry with its autostart folder, the message-box seams and exception
 * text. Each test builds its files in a QTemporaryDir and reads the bytes back with readAll to
 * check what actually reached disk. The INI and registry tests share kBadIniFiles, so every file
 * the INI reader refuses must also be refused as a registry hive. The registry tests rely on
 * RegistryTest setting the environment before any key is opened and clearing it afterwards.
 */
#include "platform/AppDir.h"
#include "platform/Cp1252.h"
#include "platform/TextCut.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // ASSERT_TRUE in a void helper only leaves this helper on failure; the calling test goes on
    // and fails at its own later checks.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

TEST(DateTime, ExactDaysSince1899)
{
    // The whole part counts days and the fraction is the time of day, so 38143.5 is noon and
    // 38143.75 is 18:00 on the same date.
    EXPECT_EQ(DateToDays(QDate(2004, 6, 5)), 38143.0);
    EXPECT_EQ(DateTimeToDays(QDateTime(QDate(2004, 6, 5), QTime(12, 0))), 38143.5);
    EXPECT_EQ(DaysToDateTime(38143.75), QDateTime(QDate(2004, 6, 5), QTime(18, 0)));
    // DaysToDate drops the fraction, so 38143.99 still gives 5 June.
    EXPECT_EQ(DaysToDate(38143.99), QDate(2004, 6, 5));
    // A value a few nanoseconds short of midnight rounds to the next day, not to 24:00.
    EXPECT_EQ(DaysToDateTime(38144.0 - 1e-12), QDateTime(QDate(2004, 6, 6), QTime(0, 0)));
    SerialDateTime d = 0;
    // TryEncodeDate refuses a day the month lacks (31 February) and accepts 29 February in the
    // leap year 2004; d only receives the result.
    EXPECT_FALSE(TryEncodeDate(2004, 2, 31, d));
    EXPECT_TRUE(TryEncodeDate(2004, 2, 29, d));
}

TEST(Cp1252, RoundTripAndShortStrings)
{
    const QString text = QStringLiteral("Hauptanschluß € Ä–");
    // Each character becomes one byte, and FromCp1252 gives the same text back.
    const QByteArray bytes = ToCp1252(text);
    EXPECT_EQ(bytes, QByteArray("Hauptanschlu\xdf \x80 \xc4\x96"));
    EXPECT_EQ(FromCp1252(bytes), text);
    // A character the codepage lacks becomes a single '?'.
    EXPECT_EQ(ToCp1252(QStringLiteral("日")), QByteArray("?"));

    // One byte more than maxChars: the first byte holds the length, the rest hold the characters.
    char field[6];
    std::memset(field, 'x', sizeof field);
    // Seven characters into a five-character field: the length byte becomes 5 and only "abcde" is
    // kept.
    PutShortString(field, 5, QStringLiteral("abcdefg"));
    EXPECT_EQ(QByteArray(field, 6), QByteArray("\x05" "abcde", 6));
    // A shorter text zero-fills the unused bytes, replacing the 'x' from the memset: length 2,
    // "ab", three zeros.
    PutShortString(field, 5, QStringLiteral("ab"));
    EXPECT_EQ(QByteArray(field, 6), QByteArray("\x02" "ab\0\0\0", 6));
    field[0] = 40; // corrupt length byte
    // GetShortString clamps a length byte larger than maxChars, so 40 reads as 5 and the zero
    // padding comes back as part of the string.
    EXPECT_EQ(GetShortString(field, 5), QString::fromLatin1("ab\0\0\0", 5));
}

// A character outside the basic plane (two UTF-16 units) is one character:
// never cut in half, one '?' in the files.
TEST(TextCut, WholeCharactersOnly)
{
    // One character that QString stores as two UTF-16 units.
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600
    struct Case {
        QString text;
        int maxChars;
        QString cut;
        QByteArray field;  // PutShortString with maxChars
    };
    // In the first case the smiley is the fifth character, so it stays whole in the cut and
    // becomes one '?' in the field; in the second it would be the sixth, so it is dropped
    // entirely.
    const Case cases[] = {
        {QStringLiteral("AAAA") + smile + QStringLiteral("B"), 5, QStringLiteral("AAAA") + smile, "\x05" "AAAA?"},
        {QStringLiteral("AAAAA") + smile, 5, QStringLiteral("AAAAA"), "\x05" "AAAAA"},
        {smile + smile, 1, smile, QByteArray("\x01" "?\0\0\0\0", 6)},
        {QStringLiteral("abc"), 5, QStringLiteral("abc"), QByteArray("\x03" "abc\0\0", 6)},
        {QStringLiteral("abc"), 0, QString(), QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QString cut = LeftCharacters(c.text, c.maxChars);
        EXPECT_EQ(cut, c.cut);
        // A cut ending in a high surrogate would mean a character split between its two units.
        EXPECT_FALSE(!cut.isEmpty() && cut.back().isHighSurrogate()) << "half a character";
        // The expected field bytes are compared only for the cases cut at five characters.
        if (c.maxChars == 5) {
            char field[6];
            PutShortString(field, 5, c.text);
            EXPECT_EQ(QByteArray(field, 6), c.field);
        }
    }
    // The smiley's two UTF-16 units give one '?', not two, before the 'x'.
    EXPECT_EQ(ToCp1252(smile + QStringLiteral("x")), QByteArray("?x"));
}

TEST(IniFile, WritesKeepOtherKeysSectionsAndComments)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ISDNStore"));
    // The file has a comment before any section, a second section, and a comment inside the
    // section that is written.
    writeAll(path, "; installed settings\n[Other]\nA=1\n\n[MoniOptions]\n; corner\nWND_POS=2\nLOGPATH=/tmp/x\n");
    IniFile ini(path);
    // Section and key names match without regard to case.
    EXPECT_EQ(ini.readInteger(QStringLiteral("moNIoptions"), QStringLiteral("wnd_pos"), 3), 2);
    ini.writeInteger(QStringLiteral("MoniOptions"), QStringLiteral("WND_POS"), 1);
    ini.writeBool(QStringLiteral("MoniOptions"), QStringLiteral("PS"), true);
    const QByteArray text = readAll(path);
    EXPECT_TRUE(text.contains("; installed settings"));
    EXPECT_TRUE(text.contains("; corner"));
    EXPECT_TRUE(text.contains("A=1\n"));
    EXPECT_TRUE(text.contains("WND_POS=1\n"));
    EXPECT_EQ(ini.readString(QStringLiteral("MoniOptions"), QStringLiteral("LOGPATH"), {}), QStringLiteral("/tmp/x"));
    EXPECT_TRUE(ini.readBool(QStringLiteral("MoniOptions"), QStringLiteral("PS"), false));
    EXPECT_EQ(ini.readInteger(QStringLiteral("MoniOptions"), QStringLiteral("WND_POS"), 3), 1);
    // After the writes the directory holds only the settings file, so nothing used during saving
    // is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("ISDNStore")}) << "no temporary left";
}

TEST(IniFile, BadIntegersAndMissingFileReadAsDefault)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ini"));
    IniFile missing(path);
    // A missing file gives the default without any error.
    EXPECT_EQ(missing.readInteger(QStringLiteral("S"), QStringLiteral("K"), 10), 10);
    // A value must be a whole integer once blanks around it are dropped: "12x" and the empty C
    // give the default 10, " 7 " gives 7 and "-3" gives -3.
    writeAll(path, "[S]\nA=12x\nB= 7 \nC=\nD=-3\n");
    IniFile ini(path);
    EXPECT_EQ(ini.readInteger(QStringLiteral("S"), QStringLiteral("A"), 10), 10);
    EXPECT_EQ(ini.readInteger(QStringLiteral("S"), QStringLiteral("B"), 10), 7);
    EXPECT_EQ(ini.readInteger(QStringLiteral("S"), QStringLiteral("C"), 10), 10);
    EXPECT_EQ(ini.readInteger(QStringLiteral("S"), QStringLiteral("D"), 10), -3);
    EXPECT_FALSE(ini.readBool(QStringLiteral("S"), QStringLiteral("X"), false));
}

TEST(IniFile, ManyKeysShareOneParseUntilTheFileChanges)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ISDNStore"));
    // A 1 MiB (1 << 20 bytes) value comes before the twenty keys K0=0 to K19=19.
    QByteArray text = "[MoniOptions]\nBIG=" + QByteArray(1 << 20, 'x') + "\n";
    for (int i = 0; i < 20; ++i)
        text += "K" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\n";
    writeAll(path, text);
    // The IniFile is const, yet the reads below still notice the changed file, so the parsed
    // content is refreshed from inside const reads.
    const IniFile ini(path);
    // IniParseCount is a process-wide counter, so the test compares the difference, not the
    // absolute value.
    const int before = IniParseCount();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(ini.readInteger(QStringLiteral("MoniOptions"), QStringLiteral("K%1").arg(i), -1), i);
    // Twenty reads cost exactly one parse.
    EXPECT_EQ(IniParseCount() - before, 1);

    // A new version of the file, even of the same size, is read again.
    writeAll(path, QByteArray(text).replace("K3=3\n", "K3=9\n"));
    // "K3=3" and "K3=9" have the same length, so the file size alone does not show the change, yet
    // the new 9 is read.
    EXPECT_EQ(ini.readInteger(QStringLiteral("MoniOptions"), QStringLiteral("K3"), -1), 9);
    QFile::remove(path);
    // Once the file is gone, reads fall back to the default -1 rather than the cached 9.
    EXPECT_EQ(ini.readInteger(QStringLiteral("MoniOptions"), QStringLiteral("K3"), -1), -1);
}

// Files that are not INI text as the programs write it: each would parse as
// a partial or empty document, and a save would drop everything else.
struct BadIniFile {
    // Label shown by SCOPED_TRACE when a case fails.
    const char *what;
    // The exact bytes written; the explicit lengths keep embedded zero bytes in the data.
    QByteArray data;
};

// Each entry must be refused both as an INI file and as a registry hive; the last one opens a
// "<<<" block whose closing line never comes.
const BadIniFile kBadIniFiles[] = {
    {"UTF-16 with BOM", QByteArray("\xFF\xFE[\0S\0]\0\n\0K\0=\0" "1\0\n\0", 18)},
    {"UTF-16 without BOM", QByteArray("[\0S\0]\0\n\0K\0=\0" "1\0\n\0", 16)},
    {"NUL byte", QByteArray("[S]\nK=1\0\nLOGPATH=/x\n", 20)},
    {"binary garbage", QByteArray("\x7F" "ELF\x02\x01\x01\x03[S]\nK=1\n")},
    {"Latin-1 text", "[S]\nK=M\xFCller\n"},
    {"text without keys", "[S]\nthis is a letter, not settings\n"},
    {"unclosed section", "[S\nK=1\n"},
    {"block without end", "[S]\nPassword=<<<secret\n[T]\nK=1\n"},
};

TEST(IniFile, AFileThatIsNotIniTextIsReportedAndNeverWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ISDNStore"));
    // The same path is rewritten for each case, and a fresh IniFile is built each time.
    for (const BadIniFile &c : kBadIniFiles) {
        SCOPED_TRACE(c.what);
        writeAll(path, c.data);
        IniFile ini(path);
        // Reads from a refused file still return the default instead of throwing; only
        // requireReadable and the writers throw.
        EXPECT_EQ(ini.readString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("def")), QStringLiteral("def"));
        try {
            ini.requireReadable();
            ADD_FAILURE() << "read as an INI file";
        } catch (const EIniFileException &e) {
            // The message is German and carries the full path.
            EXPECT_EQ(e.message(), QStringLiteral("Die INI-Datei %1 kann nicht gelesen werden.").arg(path));
        }
        // Both the single-value write and the batch write are refused, and the file bytes stay
        // exactly as written, as checked next.
        EXPECT_THROW(ini.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("2")), EIniFileException);
        EXPECT_THROW(ini.writeStrings(QStringLiteral("S"), {{QStringLiteral("A"), QStringLiteral("1")}}), EIniFileException);
        EXPECT_EQ(readAll(path), c.data);
    }

    // What the programs and a careful hand write is read.
    const QByteArray good[] = {
        "",
        "\xEF\xBB\xBF[S]\r\nK=1\r\n",
        "; comment\n# comment\n\n  [S]  \n K = 1 \n",
        "[S]\rK=1\r",
        "[S]\nNOTE=<<<END_OF_TEXT\n line one\n\nEND_OF_TEXT  \nK=1\nLOGPATH=/home/m\xC3\xBCller\n",
    };
    // Accepted: an empty file, a UTF-8 byte order mark with CRLF lines, ';' and '#' comments with
    // blank lines and blanks around section and key, bare CR line ends, and a "<<<" block closed
    // by its terminator line even with trailing blanks, followed by a UTF-8 value.
    for (const QByteArray &data : good) {
        SCOPED_TRACE(data.toStdString());
        writeAll(path, data);
        IniFile ini(path);
        EXPECT_NO_THROW(ini.requireReadable());
        // The empty file has no K, so K=1 is checked only for the others.
        if (!data.isEmpty()) {
            EXPECT_EQ(ini.readInteger(QStringLiteral("S"), QStringLiteral("K"), 0), 1);
        }
    }
    QFile::remove(path);
    EXPECT_NO_THROW(IniFile(path).requireReadable()) << "a missing file reads as defaults";
}

// Every value written either reads back unchanged or is refused before the
// file is touched.
TEST(IniFile, ValuesReadBackUnchangedOrAreRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ISDNStore"));
    // Two sections, so each case also checks that writing into S leaves T's B=2 intact.
    const QByteArray original = "[S]\nA=1\n[T]\nB=2\n";
    const struct {
        QString value;
        bool storable;
    } cases[] = {
        {QStringLiteral("<<<secret"), false},
        {QStringLiteral("<<<"), false},
        {QStringLiteral("a\nEND_OF_TEXT\nb"), false},
        {QStringLiteral("nul") + QChar(0) + QStringLiteral("x"), false},
        {QStringLiteral("a<<<b"), true},
        {QStringLiteral(" <<<secret"), true},
        {QStringLiteral(" blanks "), true},
        {QStringLiteral("two\nlines"), true},
        {QStringLiteral("Passw\u00f6rt=;#[x]"), true},
    };
    // Refused: a value beginning with "<<<", one holding an END_OF_TEXT line, and one holding a
    // NUL; "<<<" later in the value, even after one leading blank, is stored.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        // The predicate agrees with the writers: every value it rejects makes the write throw
        // below.
        EXPECT_EQ(IsStorableIniValue(c.value), c.storable);
        writeAll(path, original);
        IniFile ini(path);
        if (!c.storable) {
            // The batch also carries a valid A=9, yet the file stays byte-for-byte the original,
            // so one refused value stops the whole batch.
            EXPECT_THROW(ini.writeStrings(QStringLiteral("S"), {{QStringLiteral("A"), QStringLiteral("9")},
                                                                {QStringLiteral("P"), c.value}}),
                         EIniFileException);
            EXPECT_EQ(readAll(path), original);
            continue;
        }
        ini.writeString(QStringLiteral("S"), QStringLiteral("P"), c.value);
        // Fresh IniFile objects read the saved file, not this object's memory; blanks at both ends
        // and an inner newline survive the round trip.
        EXPECT_EQ(IniFile(path).readString(QStringLiteral("S"), QStringLiteral("P"), {}), c.value);
        EXPECT_EQ(IniFile(path).readString(QStringLiteral("T"), QStringLiteral("B"), {}), QStringLiteral("2"));
    }
}

// Fixture that points the registry hives and the XDG config location into a temporary directory
// for each test.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("VELMORA_REGISTRY_DIR", dir.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    }
    void TearDown() override
    {
        // Cleared again so later tests in the same process do not inherit the temporary paths.
        qunsetenv("VELMORA_REGISTRY_DIR");
        qunsetenv("XDG_CONFIG_HOME");
    }
    // As a member, dir is removed only after TearDown has cleared the variables that point into
    // it.
    QTemporaryDir dir;
};

TEST_F(RegistryTest, OpenWithoutCreateFailsThenValuesAndSubkeys)
{
    RegistryKey key;
    // Without create, a missing key fails to open; with create, the same path is made.
    EXPECT_FALSE(key.open(RootKey::CurrentUser, QStringLiteral("Software\\Capora\\Path"), false));
    ASSERT_TRUE(key.open(RootKey::CurrentUser, QStringLiteral("Software\\Capora\\Path"), true));
    key.writeString(QStringLiteral("CAPI-Path"), QStringLiteral("/opt/capi/libcapisim.so"));

    RegistryKey again;
    // Key paths match without regard to case.
    ASSERT_TRUE(again.open(RootKey::CurrentUser, QStringLiteral("software\\capora\\path"), false));
    EXPECT_EQ(again.readString(QStringLiteral("CAPI-Path")), QStringLiteral("/opt/capi/libcapisim.so"));
    EXPECT_TRUE(again.valueExists(QStringLiteral("CAPI-Path")));
    EXPECT_TRUE(again.deleteValue(QStringLiteral("CAPI-Path")));
    EXPECT_FALSE(again.valueExists(QStringLiteral("CAPI-Path")));

    RegistryKey parent;
    ASSERT_TRUE(parent.open(RootKey::LocalMachine, QStringLiteral("Software\\Velmora\\lurvik\\setup\\modules\\b"), true));
    ASSERT_TRUE(parent.open(RootKey::LocalMachine, QStringLiteral("Software\\Velmora\\lurvik\\setup\\modules\\a\\x"), true));
    ASSERT_TRUE(parent.open(RootKey::LocalMachine, QStringLiteral("Software\\Velmora\\lurvik\\setup\\modules"), false));
    // Subkeys come back in creation order, b before a, not sorted; opening a\x with create also
    // made a.
    EXPECT_EQ(parent.subKeyNames(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_TRUE(parent.deleteKey(QStringLiteral("a")));
    EXPECT_EQ(parent.subKeyNames(), QStringList{QStringLiteral("b")});
    // Deleting a subkey that does not exist returns false.
    EXPECT_FALSE(parent.deleteKey(QStringLiteral("nothere")));
}

TEST_F(RegistryTest, RunKeyIsTheAutostartFolder)
{
    RegistryKey run;
    // kRunKeyPath under LocalMachine maps onto AutostartFolder; without that folder it cannot be
    // opened, and create does not make the folder.
    EXPECT_FALSE(run.open(RootKey::LocalMachine, kRunKeyPath, false)) << "missing folder means no access";
    EXPECT_FALSE(run.open(RootKey::LocalMachine, kRunKeyPath, true)) << "the folder is never created";
    QDir().mkpath(AutostartFolder());
    ASSERT_TRUE(run.open(RootKey::LocalMachine, kRunKeyPath, false));
    qputenv("VELMORA_APPDIR", "/opt/velmora");
    // The name is stored as an absolute path joined to VELMORA_APPDIR, here "/opt/velmora/lurvik",
    // and it still reads back that way after the variable is cleared.
    run.writeString(QStringLiteral("lurvik"), QStringLiteral("lurvik"));
    qunsetenv("VELMORA_APPDIR");
    EXPECT_TRUE(run.valueExists(QStringLiteral("lurvik")));
    EXPECT_EQ(run.readString(QStringLiteral("lurvik")), QStringLiteral("/opt/velmora/lurvik"));
    // Each value is a .desktop file named after the value, whose Exec line quotes the path.
    EXPECT_TRUE(readAll(AutostartFolder() + QStringLiteral("/lurvik.desktop")).contains("Exec=\"/opt/velmora/lurvik\"\n"));
    EXPECT_TRUE(run.deleteValue(QStringLiteral("lurvik")));
    EXPECT_FALSE(run.valueExists(QStringLiteral("lurvik")));
}

// An installed monitor starts with the session through /usr/bin/lurvik, not
// through the programs' folder, which a new version may move.
TEST_F(RegistryTest, InstalledProgramStartsThroughItsCommandLink)
{
    const QString prefix = dir.filePath(QStringLiteral("usr"));
    // Creates an empty, owner-executable file named lurvik in the folder and returns its path.
    const auto program = [&](const QString &folder) {
        QDir().mkpath(prefix + folder);
        QFile f(prefix + folder + QStringLiteral("/lurvik"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return f.fileName();
    };
    const QString installed = program(QStringLiteral("/lib/velmora"));
    const QString other = program(QStringLiteral("/lib/other"));
    const QString link = prefix + QStringLiteral("/bin/lurvik");
    QDir().mkpath(prefix + QStringLiteral("/bin"));
    const struct {
        const char *linkTarget; // nullptr: no link
        QString program, expected;
    } cases[] = {
        {"../lib/velmora/lurvik", installed, link},
        {nullptr, installed, installed},
        {"../lib/other/lurvik", installed, installed}, // a link to another program
        {"../lib/other/lurvik", other, other},         // not in <prefix>/lib/velmora
    };
    // CommandPath gives prefix/bin/lurvik only when that link resolves to the given program and
    // the program is the one under prefix/lib/velmora. Otherwise, with no link, a link to another
    // program, or a program outside lib/velmora, it gives the program itself.
    for (const auto &c : cases) {
        // Each case starts without a link; the link targets are relative and resolve from
        // prefix/bin.
        QFile::remove(link);
        if (c.linkTarget) {
            ASSERT_TRUE(QFile::link(QString::fromLatin1(c.linkTarget), link));
        }
        EXPECT_EQ(CommandPath(c.program), c.expected) << (c.linkTarget ? c.linkTarget : "no link");
    }

    QFile::remove(link);
    QFile::link(QStringLiteral("../lib/velmora/lurvik"), link);
    QDir().mkpath(AutostartFolder());
    RegistryKey run;
    ASSERT_TRUE(run.open(RootKey::LocalMachine, kRunKeyPath, false));
    qputenv("VELMORA_APPDIR", QFile::encodeName(prefix + QStringLiteral("/lib/velmora")));
    // The stored "lurvik.exe", under an APPDIR of prefix/lib/velmora, reads back as the command
    // link, not as the program's folder.
    run.writeString(QStringLiteral("lurvik"), QStringLiteral("lurvik.exe"));
    qunsetenv("VELMORA_APPDIR");
    EXPECT_EQ(run.readString(QStringLiteral("lurvik")), link);
}

TEST_F(RegistryTest, AHiveThatIsNotIniTextIsNeverWritten)
{
    // HivePath gives the file that holds CurrentUser inside the temporary directory.
    const QString hive = HivePath(RootKey::CurrentUser);
    for (const BadIniFile &c : kBadIniFiles) {
        SCOPED_TRACE(c.what);
        writeAll(hive, c.data);
        RegistryKey key;
        // A hive that is not INI text refuses even an open with create.
        EXPECT_FALSE(key.open(RootKey::CurrentUser, QStringLiteral("Software\\Velmora\\kalvio"), true));
        try {
            // WriteRegistryValues takes triples of key path, value name and value.
            WriteRegistryValues(RootKey::CurrentUser, {{QStringLiteral("Software\\Capora\\Path"),
                                                        QStringLiteral("CAPI-Path"), QStringLiteral("/x.so")}});
            ADD_FAILURE() << "written";
        } catch (const ERegistryException &e) {
            // German message carrying the hive path.
            EXPECT_EQ(e.message(), QStringLiteral("Registrierung kann nicht gelesen werden: %1").arg(hive));
        }
        EXPECT_EQ(readAll(hive), c.data);
    }
}

TEST_F(RegistryTest, AValueThatWouldNotReadBackIsRefusedAndAPasswordHiveIsTheOwnersOnly)
{
    const QString hive = HivePath(RootKey::CurrentUser);
    const QString account = QStringLiteral("Software\\Capora\\SIP\\Account1");
    // The refused value throws before anything is written: the hive is not even created.
    EXPECT_THROW(WriteRegistryValues(RootKey::CurrentUser, {{account, QStringLiteral("Password"), QStringLiteral("<<<pw")}}),
                 ERegistryException);
    EXPECT_FALSE(QFileInfo::exists(hive));

    // A new hive and one that others could read both end as 0600.
    for (const bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "existing hive" : "new hive");
        QFile::remove(hive);
        if (exists) {
            writeAll(hive, "[Software\\Capora\\Path]\nCAPI-Path=/x.so\n");
            // Others may read this hive, so the write below must also tighten an existing file.
            QFile::setPermissions(hive, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        }
        WriteRegistryValues(RootKey::CurrentUser, {{account, QStringLiteral("Password"), QStringLiteral("pw<<<")}},
                            HiveAccess::OwnerOnly);
        // The mask keeps Qt's permission flags; Qt reports the user flags beside the owner flags
        // for a file the current user owns, so the expected set is owner read and write only,
        // 0600.
        EXPECT_EQ(QFileInfo(hive).permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                               | QFileDevice::ReadUser | QFileDevice::WriteUser);
        RegistryKey key;
        ASSERT_TRUE(key.open(RootKey::CurrentUser, account, false));
        // "<<<" at the end of a value is stored and read back.
        EXPECT_EQ(key.readString(QStringLiteral("Password")), QStringLiteral("pw<<<"));
        // A refused write through an open key leaves the stored value as it was.
        EXPECT_THROW(key.writeString(QStringLiteral("Password"), QStringLiteral("<<<x")), ERegistryException);
        EXPECT_EQ(key.readString(QStringLiteral("Password")), QStringLiteral("pw<<<"));
    }
}

TEST(MessageBox, RecordingHandlerAndLogSeam)
{
    {
        // RecordingMessages collects each message instead of showing it and answers questions with
        // the value given, here no, for as long as this block lasts.
        RecordingMessages rec(false);
        ShowError(QStringLiteral("a\r\nb"));
        EXPECT_FALSE(AskYesNo(QStringLiteral("q?")));
        // Both the error and the question are recorded, and the CRLF in the text is kept as given.
        ASSERT_EQ(rec.records().size(), 2u);
        EXPECT_EQ(rec.records()[0].kind, MessageKind::Error);
        EXPECT_EQ(rec.records()[0].text, QStringLiteral("a\r\nb"));
    }
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("boxes"));
    // With a log path and an answer in the environment, messages go to the log and the question
    // takes its answer from VELMORA_MSGBOX_ANSWER, without reaching the installed handler.
    qputenv("VELMORA_MSGBOX_LOG", log.toLocal8Bit());
    qputenv("VELMORA_MSGBOX_ANSWER", "Nein");
    bool guiShown = false;
    // SetMessageHandler returns the handler it replaces, which is put back below.
    auto prev = SetMessageHandler([&](MessageKind, const QString &) { return guiShown = true; });
    ShowInformation(QStringLiteral("Hinweis"));
    EXPECT_FALSE(AskYesNo(QStringLiteral("Löschen?")));
    SetMessageHandler(prev);
    qunsetenv("VELMORA_MSGBOX_ANSWER");
    qputenv("VELMORA_MSGBOX_LOG", "/dev/null");
    EXPECT_FALSE(guiShown);
    // Each message is one line "kind: text" with German kind names, written as UTF-8.
    EXPECT_EQ(readAll(log), QByteArray("Information: Hinweis\nFrage: L\xc3\xb6schen?\n"));
}

TEST(Exceptions, ClassNameInText)
{
    try {
        throw EFOpenError(QStringLiteral("Datei kann nicht geöffnet werden"));
    } catch (const std::exception &e) {
        // describeException joins the exception's class name and its message with " / ".
        EXPECT_EQ(describeException(e), QStringLiteral("EFOpenError / Datei kann nicht geöffnet werden"));
    }
}
