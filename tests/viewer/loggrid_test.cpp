// The log grid's table: a day's file shown without holding its calls, rows
// decoded only as the grid paints them, the same rows and order as a table
// built in memory, and the shown rows exported in the grid's order.
#include "LogFixture.h"
#include "viewer/export/LogTable.h"
#include "viewer/log/LogGridModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <limits>
#include <memory>

using namespace viewer;

namespace {

const QDate kDay(2005, 3, 9);

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "loggrid_test";
        static char *argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};
const auto *const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

std::vector<CallLogRecord> mixedDay()
{
    using viewerfixture::call;
    std::vector<CallLogRecord> items = {
        call(QStringLiteral("030 10"), kDay, QTime(9, 0), 1, QStringLiteral("verpasst")),
        call(QStringLiteral("030 2"), kDay, QTime(11, 0)),
        call(QStringLiteral("0401"), kDay, QTime(9, 0), 4, QStringLiteral("Anruf")),
        call(QStringLiteral("0402"), kDay, QTime(10, 30), 7, QStringLiteral("besetzt")),
        call(QStringLiteral("0403"), kDay, QTime(9, 0)),
    };
    items[1].CallerName = QStringLiteral("bert");
    items[3].CallerName = QStringLiteral("Ärger GmbH");
    items[4].CallTime = std::numeric_limits<double>::quiet_NaN(); // a damaged time
    items[2].MsnName.clear();
    return items;
}

QStringList callers(const std::vector<LogRow> &rows)
{
    QStringList out;
    for (const LogRow &r : rows)
        out << r.caller;
    return out;
}

class LogGrid : public ::testing::Test {
protected:
    void writeDay(const std::vector<CallLogRecord> &items)
    {
        path_ = dir_.filePath(viewerfixture::logName(kDay));
        viewerfixture::writeFile(path_, viewerfixture::encode(items));
    }
    QTemporaryDir dir_;
    QString path_;
};

} // namespace

// Newest first, equal times in file order, a damaged time last; every cell as
// the rows built in memory show it.
TEST_F(LogGrid, ShowsTheFileAsTheRowsBuiltInMemory)
{
    const std::vector<CallLogRecord> items = mixedDay();
    writeDay(items);
    LogGridModel model;
    model.setFile(path_);
    EXPECT_EQ(model.decodedRecords(), 0) << "showing a day decodes nothing yet";
    const LogTable expected = buildLogTable(items, kDay);
    ASSERT_EQ(model.rowCount(), int(expected.rows.size()));
    EXPECT_EQ(callers(model.rows()), callers(expected.rows));
    for (int r = 0; r < model.rowCount(); ++r) {
        const LogRow &want = expected.rows[size_t(r)];
        EXPECT_EQ(model.row(r).record, want.record);
        EXPECT_EQ(model.data(model.index(r, ColTime), Qt::DisplayRole).toString(), want.time) << r;
        EXPECT_EQ(model.data(model.index(r, ColTo), Qt::DisplayRole).toString(), want.to) << r;
        EXPECT_EQ(model.data(model.index(r, ColStatus), Qt::DisplayRole).toString(), want.status) << r;
        EXPECT_EQ(model.data(model.index(r, ColHint), Qt::ToolTipRole).toString(), want.hint) << r;
        EXPECT_EQ(model.data(model.index(r, ColCaller), Qt::DisplayRole).toString(),
                  QString(want.caller).replace(u'\r', u'\n'));
        EXPECT_EQ(model.hasTwoLines(r), want.caller.contains(u'\r')) << r;
        EXPECT_EQ(model.data(model.index(r, ColImage), Qt::DecorationRole).isNull(), want.time.isEmpty()) << r;
    }
    EXPECT_EQ(model.emptyTimeCells(), 1);
    EXPECT_EQ(model.rowOfRecord(3), 1);
    EXPECT_EQ(model.rowOfRecord(99), -1);
}

// A column sorts the same whether its rows come from the file or are held,
// both ways, stable for equal keys; texts in German order with numbers as
// numbers.
TEST_F(LogGrid, SortsFileRowsAsHeldRows)
{
    const std::vector<CallLogRecord> items = mixedDay();
    writeDay(items);
    for (int column = 0; column < LogColumnCount; ++column)
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            LogGridModel fromFile, held;
            fromFile.setFile(path_);
            held.setRows(buildLogTable(items, kDay).rows);
            fromFile.sort(column, order);
            held.sort(column, order);
            EXPECT_EQ(callers(fromFile.rows()), callers(held.rows())) << column << ' ' << order;
        }
    LogGridModel model;
    model.setFile(path_);
    model.sort(ColCaller, Qt::AscendingOrder);
    EXPECT_EQ(callers(model.rows()),
              (QStringList{QStringLiteral("030 10"), QStringLiteral("0401"), QStringLiteral("0403"),
                           QStringLiteral("Ärger GmbH\r(0402)"), QStringLiteral("bert\r(030 2)")}));
}

// Scrolling a grid through 100,000 calls decodes only the rows it paints,
// each once, and keeps no more of them than the small cache.
TEST_F(LogGrid, DecodesOnlyThePaintedRows)
{
    constexpr int kCalls = 100000;
    std::vector<CallLogRecord> items;
    items.reserve(kCalls);
    for (int i = 0; i < kCalls; ++i)
        items.push_back(viewerfixture::call(QString::number(i), kDay, QTime(0, 0).addSecs(i % 86000)));
    writeDay(items);
    LogGridModel model;
    model.setFile(path_);
    QTableView grid;
    grid.resize(400, 300);
    grid.setModel(&model);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QScrollBar *bar = grid.verticalScrollBar();
    for (int step = 0; step < 20; ++step) {
        bar->setValue(bar->maximum() * step / 19);
        QApplication::processEvents();
    }
    const int visible = grid.viewport()->height() / grid.verticalHeader()->defaultSectionSize() + 2;
    EXPECT_GT(model.decodedRecords(), 0);
    EXPECT_LE(model.decodedRecords(), 20 * 2 * visible) << "the grid decoded rows it never painted";
    // Reading every row once decodes each once and the cache stays small.
    LogGridModel walked;
    walked.setFile(path_);
    for (int r = 0; r < kCalls; ++r)
        ASSERT_FALSE(walked.data(walked.index(r, ColCaller), Qt::DisplayRole).toString().isEmpty());
    EXPECT_EQ(walked.decodedRecords(), kCalls);
    EXPECT_LE(walked.cachedRows(), LogGridModel::kCachedRows);
}

// The export of the shown rows: the grid's order, a call the grid appended
// itself, without the grid's empty row, from the file the grid opened even
// when that file is gone.
TEST_F(LogGrid, ExportsTheShownRowsInTheGridsOrder)
{
    writeDay(mixedDay());
    LogGridModel model;
    model.setFile(path_);
    model.sort(ColCaller, Qt::DescendingOrder);
    ASSERT_TRUE(model.insertRows(model.rowCount(), 1));
    model.setLastRow(LogRowOf(viewerfixture::call(QStringLiteral("0999"), kDay, QTime(23, 0)), 5));
    ASSERT_TRUE(model.insertRows(model.rowCount(), 1)); // the empty row stays out
    const std::vector<LogRow> shown = model.rows();
    ASSERT_TRUE(QFile::remove(path_));
    DayFileRows rows(model.shownRows(), kDay);
    ASSERT_EQ(rows.rowCount(), qsizetype(shown.size()) - 1);
    QStringList exported;
    for (qsizetype r = 0; r < rows.rowCount(); ++r)
        exported << rows.row(r).caller;
    EXPECT_EQ(exported, callers(shown).mid(0, int(shown.size()) - 1));
    EXPECT_EQ(exported.last(), QStringLiteral("0999"));
}
