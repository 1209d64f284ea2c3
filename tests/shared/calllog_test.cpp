/*
 * Tests the call log: the fixed 192-byte record layout, and the day file names derived from a call
 * time. It also covers how log files are created, rotated, appended to, patched in place, listed,
 * read and deleted below a settings object's log folder. Free functions are called directly with
 * paths. LogsTest gives each case a fresh temporary folder as logFolder and a RecordingMessages
 * object that collects message boxes, so each test checks both the results and the exact texts
 * shown. Error texts begin with a "#_logs - <function>" heading followed by CR LF.
 */
#include "shared/Settings.h"
#include "shared/CallLog.h"

#include "platform/Exceptions.h"
#include "platform/MessageBox.h"
#include "common/TempFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <limits>
#include <sys/stat.h>

using platform::DateTimeToDays;
using platform::DateToDays;
using platform::RecordingMessages;
using platform::SerialDateTime;
using testcommon::readAll;
using testcommon::writeAll;

namespace {

// Serial day number of a local date and time, whole days plus the fraction of the day, which is
// the form the log functions take; 12:00 adds 0.5.
SerialDateTime day(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return DateTimeToDays(QDateTime(QDate(y, m, d), QTime(h, min, s)));
}

// A record with most kinds of field filled, non-ASCII text included, used wherever a test needs
// one typical entry.
CallLogRecord sampleItem()
{
    CallLogRecord item;
    item.Service = 10;
    item.Caller = QStringLiteral("Müller");
    item.callerSubaddress = QStringLiteral("7");
    item.CalledNumber = QStringLiteral("12345");
    item.MsnName = QStringLiteral("Büro");
    item.Status = QStringLiteral("Anruf");
    item.CallTime = day(2004, 6, 5, 12);
    return item;
}

// A settings object whose LOGPATH is a fresh temporary folder.
class LogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        settings.logFolder = dir.path();
        settings.logFilesKept = 10;
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    QStringList files() const
    {
        // Hidden entries and folders are included so leftovers of any kind are visible, and the
        // list is sorted so it can be compared with a fixed expected list.
        QStringList names = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }

    QTemporaryDir dir;
    Settings settings{SettingsRole::Viewer};
    // Collects the text of each message box raised during the test; tests that expect none check
    // that it stays empty.
    RecordingMessages messages;
};

} // namespace

TEST(ProtokollItem, RecordLayoutIsByteExact)
{
    CallLogRecord item = sampleItem();
    item.CallerName = QStringLiteral("N");
    item.Caller = QString(30, QLatin1Char('c')); // cut to 25
    item.Service = -1;
    item.CallTime = 38143.5; // 2004-06-05 12:00

    char record[CallLogRecord::kSize];
    // Prefilling with 0x55 proves that encode writes all 192 bytes: the unused part of each string
    // slot must come out as zeros.
    std::memset(record, 0x55, sizeof record);
    item.encode(record);
    const QByteArray bytes(record, sizeof record);

    // Expected layout: Service as a 4-byte integer at 0, then strings stored as a length byte plus
    // characters, each in a fixed slot. The slots are CallerName at 4, Caller at 55,
    // callerSubaddress at 81, CalledNumber at 107, MsnName at 133 and Status at 164, with the call
    // time as a double at 184. The 30-character Caller is stored with length 0x19, that is 25.
    QByteArray expected(192, '\0');
    expected.replace(0, 4, QByteArray("\xff\xff\xff\xff"));
    expected.replace(4, 2, QByteArray("\x01N"));
    expected.replace(55, 26, QByteArray("\x19") + QByteArray(25, 'c'));
    expected.replace(81, 2, QByteArray("\x01" "7"));
    expected.replace(107, 6, QByteArray("\x05" "12345"));
    expected.replace(133, 5, QByteArray("\x04" "B\xfcro"));
    expected.replace(164, 6, QByteArray("\x05" "Anruf"));
    // 38143.5 as a little-endian IEEE double: 0x40E29FF000000000.
    expected.replace(184, 8, QByteArray("\x00\x00\x00\x00\xf0\x9f\xe2\x40", 8));
    EXPECT_EQ(bytes.toHex(), expected.toHex());

    // Decoding returns only the 25 stored characters; once Caller is restored, every other field
    // must survive the round trip unchanged.
    CallLogRecord back = CallLogRecord::decode(record);
    EXPECT_EQ(back.Caller, QString(25, QLatin1Char('c')));
    back.Caller = item.Caller;
    EXPECT_EQ(back, item);
}

TEST(LogFileNames, DayFileBelowTheLogFolder)
{
    // The name is built from the day, month and four-digit year of the call's date. 23:59:58 still
    // names the 5th, and a trailing slash on the folder is not doubled.
    EXPECT_EQ(LogFileNameOfDay(QStringLiteral("/var/calls"), day(2004, 6, 5, 23, 59, 58)),
              QStringLiteral("/var/calls/call_05062004.log"));
    EXPECT_EQ(LogFileNameOfDay(QStringLiteral("/var/calls/"), day(2004, 12, 31)),
              QStringLiteral("/var/calls/call_31122004.log"));
    // No log folder: beside the programs, never in the filesystem root.
    qputenv("VELMORA_APPDIR", "/opt/velmora");
    EXPECT_EQ(LogFileNameOfDay(QString(), day(2004, 6, 5)), QStringLiteral("/opt/velmora/call_05062004.log"));
    qunsetenv("VELMORA_APPDIR");
    // NaN, infinity and serials outside the accepted date range raise EConvertError instead of
    // producing a file name.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -1e9, 1e12})
        EXPECT_THROW(LogFileNameOfDay(QStringLiteral("/x"), bad), platform::EConvertError) << bad;
    // The accepted range runs from 1 January of year 1 to the last moment of 31 December 9999.
    EXPECT_TRUE(platform::IsValidDays(DateToDays(QDate(1, 1, 1))));
    EXPECT_TRUE(platform::IsValidDays(DateToDays(QDate(9999, 12, 31)) + 0.99));
}

TEST(LogFileNames, FileDatesFromNames)
{
    RecordingMessages messages;
    struct Case {
        const char *name;
        QDate date; // invalid: dates as now
        bool reported;
    };
    // Names not of the form call_DDMMYYYY.log are dated as now without a message. Names of that
    // form whose digits are no real date (31 February, letters, a dash) are also dated as now, but
    // report one EConvertError message.
    const Case cases[] = {
        {"call_05062004.log", QDate(2004, 6, 5), false},
        {"call_29022004.log", QDate(2004, 2, 29), false},
        {"call_x.log", QDate(), false},
        {"call_05062004.log.bak", QDate(), false},
        {"call_31022004.log", QDate(), true},
        {"call_ab062004.log", QDate(), true},
        {"call_05-62004.log", QDate(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        // Reading now before and after the call brackets the time GetFileDate used for a name it
        // could not date.
        const SerialDateTime before = platform::NowDays();
        const SerialDateTime got = GetFileDate(QString::fromLatin1(c.name));
        if (c.date.isValid()) {
            EXPECT_EQ(got, DateToDays(c.date));
        } else {
            EXPECT_GE(got, before);
            EXPECT_LE(got, platform::NowDays());
        }
        if (c.reported) {
            ASSERT_EQ(messages.texts().size(), 1);
            EXPECT_TRUE(messages.texts()[0].startsWith(QStringLiteral("#_logs - GetFileDate\r\nEConvertError / ")));
        } else {
            EXPECT_TRUE(messages.texts().isEmpty());
        }
    }
}

TEST_F(LogsTest, RotationKeepsAtMostLogcountFilesAndDeletesOddNamesLast)
{
    for (const char *name : {"call_03012004.log", "call_01012004.log", "call_x.log", "call_02012004.log", "other.txt"})
        writeAll(path(QString::fromLatin1(name)), "old");

    int count = -1;
    // Counts the call_*.log names, the undatable call_x.log included, but not other.txt: four.
    EXPECT_TRUE(LogFileCount(dir.path(), count));
    EXPECT_EQ(count, 4);

    // With three allowed, the new file makes the two oldest go.
    EXPECT_TRUE(CreateLogFile(path(QStringLiteral("call_04012004.log")), 3));
    EXPECT_EQ(files(), QStringList({"call_03012004.log", "call_04012004.log", "call_x.log", "other.txt"}));

    // A limit below 1 behaves like 1; the undatable name goes after all dated ones.
    EXPECT_TRUE(CreateLogFile(path(QStringLiteral("call_05012004.log")), 0));
    // With a limit of one, 03, 04 and finally x are deleted, leaving only the new file. The file
    // is created empty, and other.txt is never touched.
    EXPECT_EQ(files(), QStringList({"call_05012004.log", "other.txt"}));
    EXPECT_EQ(QFileInfo(path(QStringLiteral("call_05012004.log"))).size(), 0);
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(LogsTest, RotationStopsWhenTheOldestCannotBeDeleted)
{
    // A folder with a log name cannot be deleted as a file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("call_01012000.log")));
    writeAll(path(QStringLiteral("call_02012000.log")), "");
    // CreateLogFile still succeeds and creates the new file; the failed deletion only adds one
    // message and ends the removal of older files.
    EXPECT_TRUE(CreateLogFile(path(QStringLiteral("call_03012000.log")), 1));
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_EQ(messages.texts()[0], QStringLiteral("#_logs - DeleteOlderFile\r\nProtokolldatei \r\n\r\n") + dir.path()
                                       + QStringLiteral("/call_01012000.log\r\n\r\nkonnte nicht gelöscht werden!"));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("call_03012000.log"))));
}

TEST_F(LogsTest, AppendThenChangeStatusRewritesTheWholeRecord)
{
    CallLogRecord first = sampleItem(), second = sampleItem();
    // A call just before midnight stays in the file of the day it began.
    first.CallTime = day(2004, 6, 5, 23, 59, 58);
    second.CallTime = day(2004, 6, 5, 23, 59, 59);

    int32_t firstAt = 99, secondAt = 99;
    ASSERT_TRUE(AddItemToLog(&settings, first, firstAt));
    ASSERT_TRUE(AddItemToLog(&settings, second, secondAt));
    // The reported position is the record's byte offset in the day file, so consecutive appends
    // land 192 bytes apart.
    EXPECT_EQ(firstAt, 0);
    EXPECT_EQ(secondAt, 192);
    const QString file = path(QStringLiteral("call_05062004.log"));
    ASSERT_EQ(QFileInfo(file).size(), 384);

    first.Status = QStringLiteral("Aufgelegt");
    first.Caller = QStringLiteral("Meier");
    // ChangeStatus writes the whole record at the given offset, so the changed Caller is stored as
    // well. The second record and the file size stay as they were.
    EXPECT_TRUE(ChangeStatus(&settings, first, firstAt));
    const std::vector<CallLogRecord> items = ReadProtokollItems(file);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], first);
    EXPECT_EQ(items[1].Status, QStringLiteral("Anruf"));
    EXPECT_EQ(QFileInfo(file).size(), 384);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(LogsTest, AppendAfterADamagedTailStaysAligned)
{
    const QString file = path(QStringLiteral("call_05062004.log"));
    QByteArray whole(192, '\0');
    sampleItem().encode(whole.data());
    // A whole record followed by 100 bytes of a partial one.
    writeAll(file, whole + QByteArray(100, 'x'));

    int32_t position = -1;
    ASSERT_TRUE(AddItemToLog(&settings, sampleItem(), position));
    // The new record starts at the next record boundary, 192, and overwrites the partial tail, so
    // the file ends at exactly 384 bytes and not at 292 + 192.
    EXPECT_EQ(position, 192);
    EXPECT_EQ(QFileInfo(file).size(), 384);
    const std::vector<CallLogRecord> items = ReadProtokollItems(file);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1], sampleItem());
}

TEST_F(LogsTest, ChangeStatusRefusals)
{
    const QString file = path(QStringLiteral("call_05062004.log"));
    CallLogRecord item;
    item.CallTime = day(2004, 6, 5, 10);
    const QString heading = QStringLiteral("#_logs - ChangeStatus\r\n");

    // There is no day file for the 5th yet, so this is the not-found refusal.
    EXPECT_FALSE(ChangeStatus(&settings, item, 0));
    // 383 bytes: one whole record plus an incomplete second one.
    writeAll(file, QByteArray(192 + 191, 'r'));
    // A negative offset and an offset that is not a multiple of 192 both give the position
    // message. 192 passes that check, but 192 + 192 exceeds 383, which gives the size message.
    EXPECT_FALSE(ChangeStatus(&settings, item, -1));
    EXPECT_FALSE(ChangeStatus(&settings, item, 100)); // not the start of a record
    EXPECT_FALSE(ChangeStatus(&settings, item, 192)); // ends beyond the file
    EXPECT_EQ(messages.texts(),
              QStringList({heading + QStringLiteral("Protokolldatei konnte nicht gefunden werden!"),
                           heading + QStringLiteral("Position des Protokolleintrages konnte nicht ermittelt werden!"),
                           heading + QStringLiteral("Position des Protokolleintrages konnte nicht ermittelt werden!"),
                           heading + QStringLiteral("Die Größe der Protokolldatei stimmt nicht!")}));
    // No refusal writes anything: the file keeps its original 383 bytes.
    EXPECT_EQ(readAll(file), QByteArray(383, 'r'));

    // A day file that is a folder cannot be opened: an exception for the caller.
    const QString folderFile = path(QStringLiteral("call_06062004.log"));
    ASSERT_TRUE(QDir().mkdir(folderFile));
    item.CallTime = day(2004, 6, 6, 10);
    // Unlike the refusals above, an open failure is thrown instead of being reported and returned
    // as false.
    EXPECT_THROW(ChangeStatus(&settings, item, 0), platform::EFOpenError);
}

TEST_F(LogsTest, WithoutSettingsObjectEveryOperationRefuses)
{
    int32_t position = 5;
    QStringList list;
    EXPECT_FALSE(AddItemToLog(nullptr, sampleItem(), position));
    // position is reset to -1 even though the call is refused at once.
    EXPECT_EQ(position, -1);
    EXPECT_FALSE(ChangeStatus(nullptr, sampleItem(), 0));
    EXPECT_FALSE(GetLogFiles(nullptr, &list));
    EXPECT_TRUE(GetFileNameOfDate(nullptr, day(2004, 6, 5)).isEmpty());
    EXPECT_FALSE(DeleteLogFile(nullptr, day(2004, 6, 5)));
    const QString text = QStringLiteral("\r\nObjekt mit den Einstellungen ist nicht initialisiert!");
    // DeleteLogFile's refusal, the fifth text, carries the GetFileNameOfDate heading.
    EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("#_logs - AddItemToLog") + text,
                                             QStringLiteral("#_logs - ChangeStatus") + text,
                                             QStringLiteral("#_logs - GetLogFiles") + text,
                                             QStringLiteral("#_logs - GetFileNameOfDate") + text,
                                             QStringLiteral("#_logs - GetFileNameOfDate") + text}));
    // None of the refused calls leaves a file or folder behind.
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(LogsTest, MissingOrUnusableLogFolder)
{
    // A folder below a plain file can never be created, not even by root.
    writeAll(path(QStringLiteral("plain")), "x");
    settings.logFolder = path(QStringLiteral("plain/logs"));
    int count = -1;
    // A log folder that cannot exist counts as zero files and lists as empty, replacing the stale
    // entry, all without a message; only writing to it fails.
    EXPECT_TRUE(LogFileCount(settings.logFolder, count));
    EXPECT_EQ(count, 0);
    QStringList list{QStringLiteral("stale")};
    EXPECT_TRUE(GetLogFiles(&settings, &list));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_TRUE(messages.texts().isEmpty());

    int32_t position = 7;
    EXPECT_THROW(AddItemToLog(&settings, sampleItem(), position), platform::EFOpenError);
    EXPECT_EQ(position, -1);
    // AddItemToLog shows the creation error and its own message, sets position to -1 and still
    // throws EFOpenError to the caller.
    ASSERT_EQ(messages.texts().size(), 2);
    EXPECT_TRUE(messages.texts()[0].startsWith(QStringLiteral("EFCreateError / Datei ")));
    EXPECT_EQ(messages.texts()[1], QStringLiteral("#_logs - AddItemToLog\r\nProtokolldatei konnte nicht erstellt "
                                                  "oder geöffnet werden.\r\nEs wird kein Protokoll erstellt."));
}

TEST_F(LogsTest, ListsAndDeletesDays)
{
    for (const char *name : {"call_01012004.log", "call_x.log", "calls.log", "call_02012004.txt"})
        writeAll(path(QString::fromLatin1(name)), "");
    QStringList list;
    EXPECT_FALSE(GetLogFiles(&settings, nullptr));
    EXPECT_EQ(messages.texts(),
              QStringList(QStringLiteral("#_logs - GetLogFiles\r\nÜbergebenes Objekt ist nicht initialisiert!")));
    messages.clear();
    EXPECT_TRUE(GetLogFiles(&settings, &list));
    list.sort();
    // Only names of the call_*.log form count, the undatable call_x.log included; calls.log and
    // the .txt file do not.
    EXPECT_EQ(list, QStringList({"call_01012004.log", "call_x.log"}));
    // A pipe, a link to a device and a folder under day names are no days;
    // a link to a day file is one.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("call_05012004.log"))).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path(QStringLiteral("call_06012004.log"))));
    ASSERT_TRUE(QDir().mkdir(path(QStringLiteral("call_07012004.log"))));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("call_01012004.log")), path(QStringLiteral("call_08012004.log"))));
    EXPECT_TRUE(GetLogFiles(&settings, &list));
    list.sort();
    // Of the new entries, only the symbolic link to a regular day file counts; the pipe, the link
    // to a device and the folder are left out.
    EXPECT_EQ(list, QStringList({"call_01012004.log", "call_08012004.log", "call_x.log"}));
    for (const char *name : {"call_05012004.log", "call_06012004.log", "call_08012004.log"})
        EXPECT_TRUE(QFile::remove(path(QString::fromLatin1(name)))) << name;
    EXPECT_TRUE(QDir().rmdir(path(QStringLiteral("call_07012004.log"))));

    // Any time within a day maps to that day's file: 13:00 on 1 January gives call_01012004.log.
    EXPECT_EQ(GetFileNameOfDate(&settings, day(2004, 1, 1, 13)), path(QStringLiteral("call_01012004.log")));
    EXPECT_TRUE(DeleteLogFile(&settings, day(2004, 1, 1)));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("call_01012004.log"))));
    // A second delete of the same day finds no file, and a folder under a day name cannot be
    // deleted; each refusal adds one message.
    EXPECT_FALSE(DeleteLogFile(&settings, day(2004, 1, 1)));
    ASSERT_TRUE(QDir().mkdir(path(QStringLiteral("call_03012004.log"))));
    EXPECT_FALSE(DeleteLogFile(&settings, day(2004, 1, 3)));
    EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("Protokoll konnte nicht gefunden werden!"),
                                             QStringLiteral("Protokoll konnte nicht gelöscht werden!")}));
}

TEST_F(LogsTest, ReaderTakesWholeRecordsOnly)
{
    const QString file = path(QStringLiteral("call_05062004.log"));
    QByteArray record(192, '\0');
    sampleItem().encode(record.data());
    // Every combination of 0, 1 or 2 records with 0, 1 or 191 trailing bytes yields exactly the
    // whole records, each one equal to the sample.
    for (int records : {0, 1, 2}) {
        for (int extra : {0, 1, 191}) {
            writeAll(file, record.repeated(records) + QByteArray(extra, '\x07'));
            const std::vector<CallLogRecord> items = ReadProtokollItems(file);
            EXPECT_EQ(items.size(), size_t(records)) << records << "+" << extra;
            for (const CallLogRecord &item : items)
                EXPECT_EQ(item, sampleItem());
        }
    }
    // A missing file raises an exception instead of giving an empty list.
    EXPECT_THROW(ReadProtokollItems(path(QStringLiteral("missing.log"))), platform::EFOpenError);
}
