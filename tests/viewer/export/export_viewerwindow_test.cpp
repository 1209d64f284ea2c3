// The main window's "Exportieren..." with a day shown: the export windows
// come up and write that day's log under the proposed name.
#include "ExportTestSupport.h"
#include "ExportWindowSupport.h"
#include "common/TempFiles.h"

#include "platform/AppWindow.h"
#include "platform/MessageBox.h"
#include "viewer/ViewerWindow.h"
#include "viewer/log/LogDayView.h"
#include "viewer/ViewerMessages.h"
#include "viewer/export/ExportFileDialog.h"
#include "viewer/export/ExportFormatDialog.h"
#include "widgets/NavigationBar.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QJsonArray>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QMenu>

using namespace viewer;
using exporttest::whenShown;

namespace {

const auto *const kQtEnvironment = testcommon::AddQtApplication<QApplication>("export_test");

} // namespace



// Protokoll > Exportieren... with the format given; the file dialog's proposal is taken.
void exportShownDay(ViewerWindow &form, ExportFormat format)
{
    whenShown<ExportFormatDialog>([format](ExportFormatDialog *exportForm) {
        whenShown<ExportFileDialog>([](ExportFileDialog *dialog) { QTest::mouseClick(dialog->okButton(), Qt::LeftButton); });
        QTest::mouseClick(exportForm->formatButton(format), Qt::LeftButton);
        QTest::mouseClick(exportForm->nextButton(), Qt::LeftButton);
    });
    auto *menu = form.findChild<QMenu *>(QStringLiteral("menuProtokoll"));
    ASSERT_NE(menu, nullptr);
    menu->popup(form.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QAction *exportAction = form.action(QStringLiteral("LogFo_Export"));
    ASSERT_TRUE(exportAction->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(exportAction).center());
}

// The user sorted the grid by caller; the day's file is gone meanwhile: the
// export writes the grid as shown, in that order.
TEST(ExportFromTheMainWindow, WritesTheGridInTheUsersOrder)
{
    testcommon::PrivateRuntimeFolder runtime; // the viewer's title is taken here
    QTemporaryDir dir;
    const QString app = dir.filePath(QStringLiteral("app"));
    ASSERT_TRUE(QDir().mkpath(app));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("logs"))));
    viewerfixture::writeFile(app + QStringLiteral("/ISDNStore"),
                             "[MoniOptions]\r\nLOGPATH=" + dir.filePath(QStringLiteral("logs")).toUtf8() + "\r\n");
    const QDate day(2004, 6, 5);
    viewerfixture::writeDay(dir.filePath(QStringLiteral("logs")), day,
                            {viewerfixture::call(QStringLiteral("0402"), day, QTime(12, 0)),
                             viewerfixture::call(QStringLiteral("0403"), day, QTime(13, 30)),
                             viewerfixture::call(QStringLiteral("0401"), day, QTime(14, 0))});
    qputenv("VELMORA_APPDIR", QFile::encodeName(app));
    qputenv("VELMORA_REGISTRY_DIR", QFile::encodeName(dir.filePath(QStringLiteral("reg"))));
    // A first export goes to the documents folder.
    const QString documents = dir.filePath(QStringLiteral("Dokumente"));
    qputenv("XDG_DOCUMENTS_DIR", QFile::encodeName(documents));
    platform::RecordingMessages messages;
    QStringList shown;
    {
        platform::ApplicationWindow appWindow(kViewerTitle);
        ViewerWindow form(&appWindow);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        QTest::mouseClick(form.navigationBar()->panelButton(ViewerWindow::ListPanel), Qt::LeftButton);
        ASSERT_NE(form.logFrame(), nullptr);
        QHeaderView *header = form.logFrame()->grid()->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(ColCaller) + 5, header->height() / 2));
        for (const LogRow &row : form.logFrame()->rows())
            shown << row.caller;
        for (const QFileInfo &f : QDir(dir.filePath(QStringLiteral("logs"))).entryInfoList(QDir::Files))
            QFile::remove(f.filePath());
        exportShownDay(form, ExportFormat::Csv);
    }
    qunsetenv("VELMORA_APPDIR");
    qunsetenv("VELMORA_REGISTRY_DIR");
    qunsetenv("XDG_DOCUMENTS_DIR");
    EXPECT_TRUE(messages.texts().contains(QStringLiteral("Protokoll wurde exportiert."))) << qPrintable(messages.texts().join(u'|'));
    const QJsonArray rows =
        exporttest::readBack(QStringLiteral("csv"), documents + QStringLiteral("/Protokoll_05062004.txt"))[u"rows"].toArray();
    QStringList exported;
    for (qsizetype r = 1; r < rows.size(); ++r)
        exported << rows[r].toArray()[1].toString();
    EXPECT_EQ(exported, shown);
    EXPECT_NE(exported, (QStringList{"0401", "0403", "0402"})) << "newest first, not as the user sorted";
}

TEST(ExportFromTheMainWindow, WritesTheShownDayUnderTheProposedName)
{
    testcommon::PrivateRuntimeFolder runtime; // the viewer's title is taken here
    QTemporaryDir dir;
    const QString app = dir.filePath(QStringLiteral("app"));
    ASSERT_TRUE(QDir().mkpath(app + QStringLiteral("/Export")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("logs"))));
    viewerfixture::writeFile(app + QStringLiteral("/ISDNStore"),
                             "[MoniOptions]\r\nLOGPATH=" + dir.filePath(QStringLiteral("logs")).toUtf8() + "\r\n");
    const QDate day(2004, 6, 5);
    viewerfixture::writeDay(dir.filePath(QStringLiteral("logs")), day,
                            {viewerfixture::call(QStringLiteral("0401234"), day, QTime(12, 0)),
                             viewerfixture::call(QStringLiteral("0405678"), day, QTime(13, 30))});
    qputenv("VELMORA_APPDIR", QFile::encodeName(app));
    qputenv("VELMORA_REGISTRY_DIR", QFile::encodeName(dir.filePath(QStringLiteral("reg"))));
    // The first export goes to the documents folder, never the tester's own.
    const QString documents = dir.filePath(QStringLiteral("Dokumente"));
    qputenv("XDG_DOCUMENTS_DIR", QFile::encodeName(documents));
    platform::RecordingMessages messages;
    {
        platform::ApplicationWindow appWindow(kViewerTitle);
        ViewerWindow form(&appWindow);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        QTest::mouseClick(form.navigationBar()->panelButton(ViewerWindow::ListPanel), Qt::LeftButton);
        ASSERT_NE(form.logFrame(), nullptr);

        exportShownDay(form, ExportFormat::Excel);
    }
    qunsetenv("VELMORA_APPDIR");
    qunsetenv("VELMORA_REGISTRY_DIR");
    qunsetenv("XDG_DOCUMENTS_DIR");

    EXPECT_TRUE(messages.texts().contains(QStringLiteral("Protokoll wurde exportiert."))) << qPrintable(messages.texts().join(u'|'));
    const QJsonObject book = exporttest::readBack(QStringLiteral("xls"), documents + QStringLiteral("/Protokoll_05062004.xls"));
    EXPECT_EQ(book[u"sheets"].toArray(), QJsonArray{QStringLiteral("Protokoll vom 05.06.2004")});
    const QJsonArray cells = book[u"cells"].toArray();
    ASSERT_EQ(cells.size(), 4);
    EXPECT_EQ(cells[2].toArray()[1].toObject()[u"value"].toString(), QStringLiteral("0405678"));
    EXPECT_EQ(cells[3].toArray()[1].toObject()[u"value"].toString(), QStringLiteral("0401234"));
}
