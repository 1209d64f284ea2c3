// The export without a display: file names, the five formats read back by
// independent readers, and writes that fail without leaving a file.
#include "ExportTestSupport.h"

#include "platform/Exceptions.h"
#include "viewer/export/CompoundFile.h"
#include "viewer/export/ExportCommand.h"
#include "viewer/export/ExportFormat.h"
#include "viewer/export/ExportWriter.h"
#include "viewer/export/LogTable.h"
#include "viewer/export/WordExport.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThread>

#include <stdexcept>
#include <sys/stat.h>
#include <thread>

using namespace viewer;
using exporttest::call;
using exporttest::readBack;
using exporttest::writeLog;

namespace {

// The log's day; every time built by at() and every table in these tests uses it.
const QDate kDay(2004, 5, 7);

QDateTime at(int h, int m, int s) { return QDateTime(kDay, QTime(h, m, s)); }

// Calls in file order: a named caller (two lines), a text needing escapes and
// quotes, an unknown service, two calls in the same second.
std::vector<CallLogRecord> sampleCalls()
{
    // By kExpectedRows, service 1 shows as Sprachanruf, 11 as Fax (2/3), 10 as Telefonanruf and -1
    // as an empty cell; a caller's name goes above the number in parentheses, and the 555 call
    // shows its name Büro in place of the number.
    return {
        call(1, QString(), QStringLiteral("0301234"), QStringLiteral("555"), QStringLiteral("Büro"),
             QStringLiteral("Angenommen"), at(9, 5, 7)),
        call(11, QStringLiteral("Meier"), QStringLiteral("0301234"), QStringLiteral("556"), QString(),
             QStringLiteral("Abgewiesen"), at(10, 0, 0)),
        call(-1, QString(), QStringLiteral("Müller & <b>Söhne</b>, \"X\""), QStringLiteral("557"),
             QStringLiteral("Fax €"), QStringLiteral("Anruf"), at(8, 0, 1)),
        call(10, QString(), QStringLiteral("first"), QStringLiteral("1"), QString(), QStringLiteral("Aufgelegt"),
             at(7, 0, 0)),
        call(10, QString(), QStringLiteral("second"), QStringLiteral("1"), QString(), QStringLiteral("Aufgelegt"),
             at(7, 0, 0)),
    };
}

// The grid's rows, newest first, as every text format must show them.
const std::vector<QStringList> kExpectedRows = {
    {QString(), QStringLiteral("Anrufer"), QStringLiteral("An"), QStringLiteral("Zeit"), QStringLiteral("Status")},
    {QStringLiteral("Fax (2/3)"), QStringLiteral("Meier\n(0301234)"), QStringLiteral("556"), QStringLiteral("10:00:00"),
     QStringLiteral("Abgewiesen")},
    {QStringLiteral("Sprachanruf"), QStringLiteral("0301234"), QStringLiteral("Büro"), QStringLiteral("09:05:07"),
     QStringLiteral("Angenommen")},
    {QString(), QStringLiteral("Müller & <b>Söhne</b>, \"X\""), QStringLiteral("Fax €"), QStringLiteral("08:00:01"),
     QStringLiteral("Anruf")},
    {QStringLiteral("Telefonanruf"), QStringLiteral("first"), QStringLiteral("1"), QStringLiteral("07:00:00"),
     QStringLiteral("Aufgelegt")},
    {QStringLiteral("Telefonanruf"), QStringLiteral("second"), QStringLiteral("1"), QStringLiteral("07:00:00"),
     QStringLiteral("Aufgelegt")},
};

// Turns a reader's JSON rows into string lists comparable with kExpectedRows; a cell that is not a
// string becomes an empty string.
std::vector<QStringList> jsonRows(const QJsonArray &rows)
{
    std::vector<QStringList> out;
    for (const QJsonValue &row : rows) {
        QStringList cells;
        for (const QJsonValue &cell : row.toArray())
            cells << cell.toString();
        out.push_back(cells);
    }
    return out;
}

// Gives each test a fresh temporary folder; table() builds the grid from sampleCalls anew on every
// call.
class ExportCore : public ::testing::Test {
protected:
    QString path(const QString &name) const { return dir_.filePath(name); }
    LogTable table() const { return buildLogTable(sampleCalls(), kDay); }
    QTemporaryDir dir_;
};

} // namespace

TEST(ExportNames, TypedNameLosesItsDotsAndGetsTheFormatsExtension)
{
    // Dots anywhere in the typed name are dropped before the format's extension is added, so
    // "liste.doc" as Excel becomes "listedoc.xls"; CSV files take .txt like plain text.
    const struct {
        const char *typed;
        ExportFormat format;
        const char *file;
    } cases[] = {
        {"Protokoll_07052004", ExportFormat::Ascii, "Protokoll_07052004.txt"},
        {"Protokoll_07052004", ExportFormat::Csv, "Protokoll_07052004.txt"},
        {"liste.doc", ExportFormat::Excel, "listedoc.xls"},
        {"a.b.c.", ExportFormat::Word, "abc.doc"},
        {"x", ExportFormat::Html, "x.html"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(exportFileName(QString::fromUtf8(c.typed), c.format), QString::fromUtf8(c.file)) << c.typed;

    // Only the typed name loses its dots; the folder keeps them, and the root folder gets no
    // second slash.
    EXPECT_EQ(exportTargetPath(QStringLiteral("/data/my.folder"), QStringLiteral("a.b"), ExportFormat::Excel),
              QStringLiteral("/data/my.folder/ab.xls"));
    EXPECT_EQ(exportTargetPath(QStringLiteral("/"), QStringLiteral("x"), ExportFormat::Html), QStringLiteral("/x.html"));
    // The proposed name carries the day as ddMMyyyy, the sheet name as dd.MM.yyyy.
    EXPECT_EQ(proposedExportName(kDay), QStringLiteral("Protokoll_07052004"));
    EXPECT_EQ(exportSheetName(kDay), QStringLiteral("Protokoll vom 07.05.2004"));
}

TEST_F(ExportCore, PlainTextShowsTheGridInAlignedColumns)
{
    ASSERT_TRUE(writeLogExport(table(), ExportFormat::Ascii, path(QStringLiteral("log.txt"))));
    QFile f(path(QStringLiteral("log.txt")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // The header and six lines for five rows, Meier's row taking two, must be there before the
    // indexing below.
    ASSERT_GE(lines.size(), 8);
    // The name and the caller in parentheses stand on two lines of one row,
    // and every column starts where its header starts.
    const qsizetype callerColumn = lines[0].indexOf(QStringLiteral("Anrufer"));
    const qsizetype timeColumn = lines[0].indexOf(QStringLiteral("Zeit"));
    EXPECT_EQ(lines[1].indexOf(QStringLiteral("Meier")), callerColumn);
    EXPECT_EQ(lines[1].indexOf(QStringLiteral("10:00:00")), timeColumn);
    EXPECT_EQ(lines[2].trimmed(), QStringLiteral("(0301234)"));
    EXPECT_EQ(lines[2].indexOf(QStringLiteral("(0301234)")), callerColumn);
    // The Sprachanruf row follows right after the two Meier lines, so a one-line row takes exactly
    // one line; the Müller row's time lines up with the header as well.
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Sprachanruf")));
    EXPECT_EQ(lines[4].indexOf(QStringLiteral("08:00:01")), timeColumn);
}

TEST_F(ExportCore, CsvReadsBackWithPythonsCsvModule)
{
    ASSERT_TRUE(writeLogExport(table(), ExportFormat::Csv, path(QStringLiteral("log.txt"))));
    // The reader's rows must equal the grid cell for cell, including Meier's embedded newline and
    // the quotes, comma and euro sign of the Müller cell.
    EXPECT_EQ(jsonRows(readBack(QStringLiteral("csv"), path(QStringLiteral("log.txt")))[u"rows"].toArray()),
              kExpectedRows);
}

TEST_F(ExportCore, HtmlIsOneFullWidthTableWithEscapedTexts)
{
    ASSERT_TRUE(writeLogExport(table(), ExportFormat::Html, path(QStringLiteral("log.html"))));
    const QJsonObject page = readBack(QStringLiteral("html"), path(QStringLiteral("log.html")));
    const QJsonArray tables = page[u"tables"].toArray();
    ASSERT_EQ(tables.size(), 1);
    EXPECT_EQ(tables[0].toObject()[u"width"].toString(), QStringLiteral("100%"));
    EXPECT_FALSE(page[u"xhtml"].toBool());
    // "<b>" arrives as text, not as markup.
    EXPECT_EQ(jsonRows(page[u"rows"].toArray()), kExpectedRows);
}

TEST_F(ExportCore, ExcelWorkbookReadsBackWithXlrd)
{
    ASSERT_TRUE(writeLogExport(table(), ExportFormat::Excel, path(QStringLiteral("log.xls"))));
    const QJsonObject book = readBack(QStringLiteral("xls"), path(QStringLiteral("log.xls")));
    // One sheet, named after the day and selected, with both the date and the time number formats
    // present in the workbook.
    EXPECT_EQ(book[u"sheets"].toArray(), QJsonArray{QStringLiteral("Protokoll vom 07.05.2004")});
    EXPECT_TRUE(book[u"selected"].toBool());
    EXPECT_TRUE(book[u"formats"].toArray().contains(QStringLiteral("dd.mm.yyyy")));
    EXPECT_TRUE(book[u"formats"].toArray().contains(QStringLiteral("hh:mm:ss")));

    // The first sheet row stays empty; the grid starts in row 2.
    const QJsonArray cells = book[u"cells"].toArray();
    // One empty row plus the six grid rows makes seven.
    ASSERT_EQ(book[u"nrows"].toInt(), 1 + int(kExpectedRows.size()));
    for (const QJsonValue &cell : cells[0].toArray())
        EXPECT_EQ(cell.toObject()[u"value"].toString(), QString());

    // Cell type codes as the reader reports them for text, date and empty cells.
    constexpr int kText = 1, kDate = 3, kEmpty = 0;
    for (size_t r = 0; r < kExpectedRows.size(); ++r) {
        const QJsonArray row = cells[int(r) + 1].toArray();
        for (int c = 0; c < 5; ++c) {
            const QJsonObject cell = row[c].toObject();
            // The workbook names the service column, which the grid leaves blank.
            const QString expected = r == 0 && c == LogTable::ServiceColumn ? QStringLiteral("Dienst") : kExpectedRows[r][c];
            if (r > 0 && c == LogTable::TimeColumn) {
                // A date-time value shown as a time, carrying the log's day.
                EXPECT_EQ(cell[u"type"].toInt(), kDate) << r;
                EXPECT_EQ(cell[u"format"].toString(), QStringLiteral("hh:mm:ss"));
                const QJsonArray date = cell[u"date"].toArray();
                // The reader gives the date as year, month, day, hour, minute, second; formatted
                // back, [2004,5,7,10,0,0] becomes "07.05.2004 10:00:00", which must equal the
                // log's day plus the grid's time text.
                EXPECT_EQ(QStringLiteral("%1.%2.%3 %4:%5:%6")
                              .arg(date[2].toInt(), 2, 10, QLatin1Char('0'))
                              .arg(date[1].toInt(), 2, 10, QLatin1Char('0'))
                              .arg(date[0].toInt())
                              .arg(date[3].toInt(), 2, 10, QLatin1Char('0'))
                              .arg(date[4].toInt(), 2, 10, QLatin1Char('0'))
                              .arg(date[5].toInt(), 2, 10, QLatin1Char('0')),
                          QStringLiteral("07.05.2004 ") + expected);
            } else {
                // Blank grid cells, such as the Müller row's service, must be empty cells rather
                // than empty text.
                EXPECT_EQ(cell[u"type"].toInt(), expected.isEmpty() ? kEmpty : kText) << r << "," << c;
                EXPECT_EQ(cell[u"value"].toString(), expected) << r << "," << c;
                // Only cells with a line break, here Meier's caller, are set to wrap.
                EXPECT_EQ(cell[u"wrap"].toBool(), expected.contains(QLatin1Char('\n'))) << r << "," << c;
            }
        }
    }
}

TEST_F(ExportCore, ExcelKeepsTenThousandDistinctTextsAcrossContinuedStringTables)
{
    std::vector<CallLogRecord> calls;
    // Call i falls i*8 seconds after midnight, at most 79,992 s for i = 9,999, so all calls stay
    // on the day and no two times are equal.
    for (int i = 0; i < 10000; ++i)
        calls.push_back(call(1, QString(), QStringLiteral("Anrufer Nr. %1 äöü").arg(i), QStringLiteral("1"), QString(),
                             QStringLiteral("Anruf"), QDateTime(kDay, QTime(0, 0).addSecs(i * 8))));
    ASSERT_TRUE(writeLogExport(buildLogTable(calls, kDay), ExportFormat::Excel, path(QStringLiteral("big.xls"))));
    const QJsonArray cells = readBack(QStringLiteral("xls"), path(QStringLiteral("big.xls")))[u"cells"].toArray();
    // An empty row, the header and 10,000 calls.
    ASSERT_EQ(cells.size(), 10002);
    for (int r = 2; r < 10002; ++r) {
        const QString caller = cells[r].toArray()[1].toObject()[u"value"].toString();
        // Newest first: row 2 holds call 9,999 and row 10,001 holds call 0, so row r holds call
        // 10001 - r.
        ASSERT_EQ(caller, QStringLiteral("Anrufer Nr. %1 äöü").arg(10001 - r)) << r;
    }
}

TEST(CompoundFile, LargeStreamNeedsExtraFatListsAndReadsBackWhole)
{
    // 8 MB need more FAT sectors than the header can list.
    QByteArray stream(8 * 1024 * 1024 + 123, '\0');
    // Bytes vary with their position so a lost or zeroed sector changes the checksum; the 123
    // extra bytes leave the last block only partly filled.
    for (qsizetype i = 0; i < stream.size(); ++i)
        stream[i] = char((i * 7919) >> 3);
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("big.cfb")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(compoundFileWithStream(QStringLiteral("Workbook"), stream));
    f.close();
    const QJsonObject read = readBack(QStringLiteral("compound"), f.fileName());
    qint64 sum = 0;
    for (char c : stream)
        sum += uchar(c);
    // The stream comes back padded with zeros to a multiple of 4096.
    EXPECT_EQ(read[u"size"].toInt(), 8 * 1024 * 1024 + 4096);
    // 8,388,731 bytes round up to 8,388,608 + 4,096; the zero padding adds nothing to the byte
    // sum, so the sum modulo 1000003 must match the written stream's.
    EXPECT_EQ(read[u"sum"].toInteger(), sum % 1000003);
}

// Names from a vCard or an MSN name that a spreadsheet would run as a formula.
TEST_F(ExportCore, SpreadsheetCellsThatLookLikeFormulasStayText)
{
    // Texts starting with =, +, - or @, or with a tab, get a leading apostrophe; an equals sign
    // inside the text and a plain number stay as they are.
    const struct {
        const char *name;
        const char *written;
    } cases[] = {
        {"=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"},
        {"+49 30 1", "'+49 30 1"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", "'\t=1"},
        {"Müller = Meier", "Müller = Meier"},
        {"0301234", "0301234"},
    };
    std::vector<CallLogRecord> calls;
    for (const auto &c : cases)
        calls.push_back(call(1, QString(), QString::fromUtf8(c.name), QStringLiteral("555"), QString(),
                             QStringLiteral("Anruf"), at(9, 0, 0)));
    // All calls share 09:00:00, so the grid keeps their file order and row i + 1, after the
    // header, holds case i.
    const LogTable t = buildLogTable(calls, kDay);
    ASSERT_TRUE(writeLogExport(t, ExportFormat::Csv, path(QStringLiteral("log.csv"))));
    ASSERT_TRUE(writeLogExport(t, ExportFormat::Html, path(QStringLiteral("log.html"))));
    const auto csvRows = jsonRows(readBack(QStringLiteral("csv"), path(QStringLiteral("log.csv")))[u"rows"].toArray());
    const auto htmlRows = jsonRows(readBack(QStringLiteral("html"), path(QStringLiteral("log.html")))[u"rows"].toArray());
    ASSERT_EQ(csvRows.size(), std::size(cases) + 1);
    ASSERT_EQ(htmlRows.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(csvRows[i + 1][LogTable::CallerColumn], QString::fromUtf8(cases[i].written)) << cases[i].name;
        EXPECT_EQ(htmlRows[i + 1][LogTable::CallerColumn], QString::fromUtf8(cases[i].written)) << cases[i].name;
    }
}

// The grid as shown: the user's order, no empty rows; an empty day is its header.
TEST(ShownLogTable, KeepsTheGridsOrderAndAnEmptyDayExportsItsHeader)
{
    std::vector<LogRow> rows;
    for (const char *caller : {"b", "c", "a"}) {
        LogRow row;
        row.caller = QString::fromLatin1(caller);
        row.time = QStringLiteral("09:00:00");
        row.record = int(rows.size());
        rows.push_back(row);
    }
    rows.push_back(LogRow{}); // the grid's empty last row
    // The rows keep their given order b, c, a rather than being sorted, and the empty last row is
    // dropped.
    const LogTable shown = shownLogTable(rows, kDay);
    ASSERT_EQ(shown.rows.size(), 3u);
    EXPECT_EQ(shown.cellText(0, LogTable::CallerColumn), QStringLiteral("b"));
    EXPECT_EQ(shown.cellText(2, LogTable::CallerColumn), QStringLiteral("a"));

    QTemporaryDir dir;
    // An empty day: the grid holds its single empty row only.
    const LogTable empty = shownLogTable({LogRow{}}, kDay);
    // Word is left out since it needs the office converter; the file names carry the format number
    // because the export writes to the path exactly as given.
    for (ExportFormat format : {ExportFormat::Ascii, ExportFormat::Csv, ExportFormat::Excel, ExportFormat::Html}) {
        const QString file = dir.filePath(QStringLiteral("empty%1").arg(int(format)));
        ASSERT_TRUE(writeLogExport(empty, format, file)) << int(format);
    }
    // The empty day's CSV holds the header row alone.
    EXPECT_EQ(jsonRows(readBack(QStringLiteral("csv"), dir.filePath(QStringLiteral("empty%1").arg(int(ExportFormat::Csv))))[u"rows"].toArray()),
              std::vector<QStringList>{kExpectedRows[0]});
}

// /dev/null, a pipe, a folder, a link: the export never puts a regular file
// in the place of something else.
TEST_F(ExportCore, TargetsThatAreNoRegularFileAreNeverReplaced)
{
    const QString fifo = path(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QByteArray fromPipe;
    // Opening a pipe for reading blocks until a writer opens it, so the reader runs on its own
    // thread.
    std::thread reader([&] {
        QFile f(fifo);
        if (f.open(QIODevice::ReadOnly))
            fromPipe = f.readAll();
    });
    // Waits for the reader: a pipe nobody reads is refused, not waited on.
    for (int i = 0; i < 200 && !writeLogExport(table(), ExportFormat::Csv, fifo); ++i)
        QThread::msleep(10);
    // The loop above retries up to 200 times 10 ms until the reader has the pipe open; the join
    // then waits for it to read to the end.
    reader.join();
    // CSV starts with the header, its first cell empty, and ends its lines with CR LF.
    EXPECT_TRUE(fromPipe.startsWith(",Anrufer,An,Zeit,Status\r\n")) << fromPipe.left(60).toStdString();
    EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());

    QString error;
    EXPECT_FALSE(writeLogExport(table(), ExportFormat::Csv, fifo, &error)); // nobody reads now
    EXPECT_TRUE(error.startsWith(fifo + QStringLiteral(": "))) << error.toStdString();

    // Writing to /dev/null succeeds and leaves it a character device.
    ASSERT_TRUE(writeLogExport(table(), ExportFormat::Html, QStringLiteral("/dev/null")));
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("folder")));
    EXPECT_FALSE(writeLogExport(table(), ExportFormat::Csv, path(QStringLiteral("folder")), &error));
    EXPECT_EQ(error, path(QStringLiteral("folder")) + QStringLiteral(": ist ein Ordner"));

    // A link to a regular file: the file it names is replaced, the link stays.
    const QString real = path(QStringLiteral("real.txt"));
    viewerfixture::writeFile(real, "old");
    // The 0640 mode is set so the check below can tell that the replaced file kept it.
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(real, path(QStringLiteral("link.txt"))));
    ASSERT_TRUE(writeLogExport(table(), ExportFormat::Csv, path(QStringLiteral("link.txt"))));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("link.txt"))).isSymLink());
    EXPECT_EQ(jsonRows(readBack(QStringLiteral("csv"), real)[u"rows"].toArray()), kExpectedRows);
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Three entries remain, the pipe, real.txt and link.txt: none of the writes left another file
    // beside them.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size(), 3);
}

// A failed export says why, in the system's words.
TEST_F(ExportCore, FailedExportsSayTheirCause)
{
    // More calls than a workbook takes are refused before any is read.
    struct Endless : LogRowSource {
        QDate date() const override { return kDay; }
        // One call more than kMaxXlsSheets sheets of kMaxXlsCalls each can hold; row() throws, so
        // the test fails if the export reads any row before refusing.
        qsizetype rowCount() const override { return qsizetype(kMaxXlsCalls) * kMaxXlsSheets + 1; }
        LogRow row(qsizetype) override { throw std::logic_error("no row is read"); }
    } big;
    const struct {
        LogRowSource *table;
        ExportFormat format;
        QString target;
        QString cause;
    } cases[] = {
        {nullptr, ExportFormat::Csv, path(QStringLiteral("missing/log.txt")), QStringLiteral("No such file or directory")},
        {nullptr, ExportFormat::Html, QStringLiteral("/proc/velmora-export.html"), QStringLiteral("/proc/velmora-export.html: ")},
        {&big, ExportFormat::Excel, path(QStringLiteral("big.xls")), QString::fromUtf8(kTooManyRowsForXls)},
    };
    // A null table means the sample grid through LogTableRows; the missing folder gives the
    // system's own text, and /proc gives a message starting with the path.
    for (const auto &c : cases) {
        QString error;
        const LogTable sample = table();
        LogTableRows small(sample);
        EXPECT_FALSE(writeLogExport(c.table ? *c.table : small, c.format, c.target, &error));
        EXPECT_TRUE(error.contains(c.cause)) << error.toStdString();
        // The user's message puts the cause on a second line after a CR LF; with no cause it is
        // the heading alone.
        EXPECT_EQ(exportFailureText(c.format, error), QStringLiteral("Fehler beim Export!\r\n") + error);
    }
    EXPECT_EQ(exportFailureText(ExportFormat::Csv, QString()), QStringLiteral("Fehler beim Export!"));
}

TEST_F(ExportCore, ExcelContinuesOnFurtherSheetsWithAllCalls)
{
    // A day of 70,000 calls, one a second, exported from its file.
    std::vector<CallLogRecord> calls;
    constexpr int kCalls = 70000;
    // Call i falls i seconds after midnight, up to 69,999 s, all on the same day and each at its
    // own second.
    for (int i = 0; i < kCalls; ++i)
        calls.push_back(call(1, QString(), QStringLiteral("Anrufer %1").arg(i), QStringLiteral("1"), QString(),
                             QStringLiteral("Anruf"), QDateTime(kDay, QTime(0, 0).addSecs(i))));
    writeLog(path(QStringLiteral("day.dat")), calls);
    // exportLogFile reads the day's file itself, with no table built first.
    ASSERT_EQ(exportLogFile(path(QStringLiteral("day.dat")), kDay, ExportFormat::Excel, path(QStringLiteral("day.xls"))),
              ExportResult::Written);
    const QJsonArray sheets = readBack(QStringLiteral("xlsvalues"), path(QStringLiteral("day.xls")))[u"sheets"].toArray();
    ASSERT_EQ(sheets.size(), 2);
    EXPECT_EQ(sheets[0].toObject()[u"name"].toString(), QStringLiteral("Protokoll vom 07.05.2004"));
    EXPECT_EQ(sheets[1].toObject()[u"name"].toString(), QStringLiteral("Protokoll vom 07.05.2004 (2)"));
    EXPECT_TRUE(sheets[0].toObject()[u"selected"].toBool());
    EXPECT_FALSE(sheets[1].toObject()[u"selected"].toBool());
    // Each sheet: an empty first row, the header, then its calls, newest first.
    int next = kCalls - 1;
    // The first sheet holds kMaxXlsCalls calls, the second holds the remainder.
    const int perSheet[] = {kMaxXlsCalls, kCalls - kMaxXlsCalls};
    for (int s = 0; s < 2; ++s) {
        const QJsonArray rows = sheets[s].toObject()[u"rows"].toArray();
        // Two more rows per sheet: the empty first row and the header.
        ASSERT_EQ(rows.size(), 2 + perSheet[s]) << s;
        EXPECT_EQ(rows[1].toArray()[LogTable::ServiceColumn].toString(), QStringLiteral("Dienst"));
        EXPECT_EQ(rows[1].toArray()[LogTable::CallerColumn].toString(), QStringLiteral("Anrufer"));
        for (int r = 2; r < rows.size(); ++r, --next)
            ASSERT_EQ(rows[r].toArray()[LogTable::CallerColumn].toString(), QStringLiteral("Anrufer %1").arg(next))
                << s << "," << r;
    }
    // Counting down from 69,999 to -1 shows that every call appears once, in order, across both
    // sheets.
    EXPECT_EQ(next, -1);
}

// A day's file exported as it is read writes what the grid's table writes,
// in the grid's order (newest first, equal times in file order, a damaged
// time last), for every format made a row at a time.
TEST_F(ExportCore, ADayFileExportedWhileReadEqualsTheTableExport)
{
    std::vector<CallLogRecord> sample = sampleCalls();
    CallLogRecord damaged = sample[0];
    damaged.Caller = QStringLiteral("kaputt");
    // A time of -1e300 days cannot be a real date; the grid puts such a call after all the others.
    damaged.CallTime = -1e300;
    sample.insert(sample.begin() + 2, damaged);
    // Many calls whose equal times lie far apart in the file.
    std::vector<CallLogRecord> interleaved;
    for (int i = 0; i < 10000; ++i) {
        // Each copy gets its own caller and a time of i % 3000 seconds, so second 0 is shared by
        // calls 0, 3,000, 6,000 and 9,000, far apart in the file.
        CallLogRecord item = sample[size_t(i % 3)];
        item.Caller = QString::number(i);
        item.CallTime = platform::DateTimeToDays(at(0, 0, 0).addSecs(i % 3000));
        interleaved.push_back(item);
    }
    for (const auto &calls : {sample, interleaved}) {
        const QString log = path(QStringLiteral("call_07052004.log"));
        exporttest::writeLog(log, calls);
        // The reference grid is built from all records read into memory at once.
        const LogTable inMemory = buildLogTable(ReadProtokollItems(log), kDay);
        for (const ExportFormat format :
             {ExportFormat::Ascii, ExportFormat::Csv, ExportFormat::Html, ExportFormat::Excel}) {
            const QString fromTable = path(QStringLiteral("table"));
            const QString fromFile = path(QStringLiteral("file"));
            // Both exports reuse the same two paths for each format, so each one also replaces the
            // previous format's file.
            ASSERT_TRUE(writeLogExport(inMemory, format, fromTable));
            QString error;
            ASSERT_EQ(exportLogFile(log, kDay, format, fromFile, &error), ExportResult::Written)
                << error.toStdString();
            QFile a(fromTable), b(fromFile);
            ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
            EXPECT_EQ(a.readAll(), b.readAll()) << calls.size() << " calls, format " << int(format);
        }
    }
}

// A file cut short while it is exported is a read error: the target is
// neither written nor left half done.
TEST_F(ExportCore, ADayFileCutShortDuringTheExportWritesNothing)
{
    const QString log = path(QStringLiteral("call_07052004.log"));
    std::vector<CallLogRecord> calls(10000, sampleCalls()[0]);
    for (size_t i = 0; i < calls.size(); ++i)
        calls[i].CallTime += double(i) / 86400;
    exporttest::writeLog(log, calls);
    DayFileRows rows(log, kDay);
    // The rows are counted while the file is whole; cutting it to 100 records afterwards makes the
    // later reads fail.
    ASSERT_EQ(rows.rowCount(), 10000);
    ASSERT_TRUE(QFile::resize(log, 100 * CallLogRecord::kSize));
    const QString target = path(QStringLiteral("out.txt"));
    EXPECT_THROW(writeLogExport(rows, ExportFormat::Csv, target), platform::EReadError);
    // Only the log remains: neither the target nor any partial file next to it.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{QStringLiteral("call_07052004.log")});
}

TEST_F(ExportCore, FailedWritesLeaveNoFileAndKeepAnExistingOne)
{
    // A folder nobody may create files in, even root.
    EXPECT_FALSE(writeLogExport(table(), ExportFormat::Html, QStringLiteral("/proc/velmora-export.html")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/velmora-export.html")));
    EXPECT_FALSE(writeLogExport(table(), ExportFormat::Ascii, path(QStringLiteral("missing/log.txt"))));

    const QString target = path(QStringLiteral("old.doc"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    // No LibreOffice on the path: the Word export fails and the file stays.
    const QByteArray savedPath = qgetenv("PATH");
    // PATH is narrowed to the empty temporary folder so no converter is found; it is restored
    // right after the export.
    qputenv("PATH", dir_.path().toLocal8Bit());
    EXPECT_TRUE(findOfficeConverter().isEmpty());
    EXPECT_FALSE(writeLogExport(table(), ExportFormat::Word, target));
    qputenv("PATH", savedPath);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old"));
    // Nothing from the failed conversion is left beside the old file.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{QStringLiteral("old.doc")});
}

TEST_F(ExportCore, ExportReplacesAnExistingFileWhole)
{
    const QString target = path(QStringLiteral("log.html"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The old content is longer than the export, so any of it left at the end would spoil the
        // read back.
        f.write(QByteArray(100000, 'x'));
    }
    ASSERT_TRUE(writeLogExport(table(), ExportFormat::Html, target));
    EXPECT_EQ(jsonRows(readBack(QStringLiteral("html"), target)[u"rows"].toArray()), kExpectedRows);
}

TEST_F(ExportCore, WordDocumentThroughLibreOffice)
{
    if (findOfficeConverter().isEmpty())
        GTEST_SKIP() << "no LibreOffice installed";
    const QString target = path(QStringLiteral("log.doc"));
    ASSERT_TRUE(writeLogExport(table(), ExportFormat::Word, target));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The first eight bytes must be the compound file signature that Word 97 documents begin with.
    EXPECT_TRUE(f.read(8) == QByteArray::fromHex("D0CF11E0A1B11AE1"));
}

TEST(ExportCommandLine, WrongArgumentsAreUsageErrors)
{
    // Too few arguments, no target, an impossible date, a date not in dd.MM.yyyy, an unknown
    // format and an empty path.
    const QStringList cases[] = {
        {QStringLiteral("--export")},
        {QStringLiteral("--export"), QStringLiteral("07.05.2004"), QStringLiteral("xls")},
        {QStringLiteral("--export"), QStringLiteral("31.02.2004"), QStringLiteral("xls"), QStringLiteral("/tmp/x.xls")},
        {QStringLiteral("--export"), QStringLiteral("2004-05-07"), QStringLiteral("xls"), QStringLiteral("/tmp/x.xls")},
        {QStringLiteral("--export"), QStringLiteral("07.05.2004"), QStringLiteral("pdf"), QStringLiteral("/tmp/x.pdf")},
        {QStringLiteral("--export"), QStringLiteral("07.05.2004"), QStringLiteral("xls"), QString()},
    };
    for (const QStringList &args : cases) {
        testing::internal::CaptureStderr();
        // Each case must end with exit code 2 and usage text naming "kalvio --export" on stderr.
        EXPECT_EQ(runExportCommand(args), 2) << qPrintable(args.join(QLatin1Char(' ')));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("kalvio --export"), std::string::npos);
    }
}

namespace {

// A stand-in for LibreOffice's command line: converts by copying the page
// behind a marker, or fails as told by FAKE_SOFFICE_MODE.
void installFakeOffice(const QString &folder)
{
    QFile script(folder + QStringLiteral("/soffice"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script accepts a conversion only with a user profile option, --headless and the target
    // "doc:MS Word 97", and otherwise exits 3; it writes FAKEDOC and the input page to the output
    // folder under the input's name with .doc; FAKE_SOFFICE_MODE=fail exits 1, and silent exits 0
    // without writing.
    script.write(R"(#!/bin/sh
profile= headless= target= outdir= input=
while [ $# -gt 0 ]; do
  case "$1" in
    -env:UserInstallation=file://*) profile=1 ;;
    --headless) headless=1 ;;
    --convert-to) shift; target=$1 ;;
    --outdir) shift; outdir=$1 ;;
    -*) ;;
    *) input=$1 ;;
  esac
  shift
done
[ "$FAKE_SOFFICE_MODE" = fail ] && exit 1
[ "$FAKE_SOFFICE_MODE" = silent ] && exit 0
[ -n "$profile" ] && [ -n "$headless" ] && [ "$target" = "doc:MS Word 97" ] || exit 3
name=$(basename "$input" .html)
{ printf 'FAKEDOC\n'; cat "$input"; } > "$outdir/$name.doc"
)");
    script.close();
    // The script must be executable to be found and run through PATH.
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

} // namespace

TEST_F(ExportCore, WordGoesThroughTheOfficeConverterAndItsFailuresLeaveNoFile)
{
    const QString bin = path(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    installFakeOffice(bin);
    const QByteArray savedPath = qgetenv("PATH");
    // The fake comes first on PATH; /usr/bin and /bin stay on it for sh, basename and cat, which
    // the script uses.
    qputenv("PATH", bin.toLocal8Bit() + ":/usr/bin:/bin");

    const QString target = path(QStringLiteral("log.doc"));
    ASSERT_TRUE(writeLogExport(table(), ExportFormat::Word, target));
    QFile doc(target);
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly));
    const QByteArray written = doc.readAll();
    // The .doc holds the HTML export behind the marker, with the Müller text escaped.
    EXPECT_TRUE(written.startsWith("FAKEDOC\n<!DOCTYPE html>"));
    EXPECT_TRUE(written.contains("M\xc3\xbcller &amp; &lt;b&gt;S\xc3\xb6hne&lt;/b&gt;"));
    doc.close();

    // An exit of 1 and a success that wrote nothing both count as failures, and neither leaves a
    // target behind.
    for (const char *mode : {"fail", "silent"}) {
        qputenv("FAKE_SOFFICE_MODE", mode);
        EXPECT_FALSE(writeLogExport(table(), ExportFormat::Word, path(QStringLiteral("other.doc")))) << mode;
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("other.doc")))) << mode;
    }
    qunsetenv("FAKE_SOFFICE_MODE");
    qputenv("PATH", savedPath);
}
