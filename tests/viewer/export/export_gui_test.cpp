// The export dialogs offscreen with real clicks and keys, and the whole
// export routine from the format window to the written file.
#include "common/WaitFor.h"
#include "ExportTestSupport.h"
#include "ExportWindowSupport.h"

#include "viewer/export/ExportFileDialog.h"
#include "viewer/export/ExportFolder.h"
#include "viewer/export/ExportFormatDialog.h"
#include "viewer/export/ExportOpeningWindow.h"
#include "viewer/export/ExportRoutine.h"
#include "widgets/ShortPath.h"

#include "platform/MessageBox.h"
#include "platform/Registry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileSystemModel>
#include <QJsonArray>
#include <QLabel>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>

using namespace viewer;
using exporttest::whenShown;
using platform::MessageKind;

namespace {

const auto *const kQtEnvironment = testcommon::AddQtApplication<QApplication>("export_test");

using testcommon::waitFor;

void clickFolder(ExportFileDialog *dialog, const QString &path)
{
    const QModelIndex index = dialog->model()->index(path);
    ASSERT_TRUE(index.isValid()) << qPrintable(path);
    dialog->tree()->scrollTo(index);
    const QRect r = dialog->tree()->visualRect(index);
    ASSERT_FALSE(r.isEmpty());
    QTest::mouseClick(dialog->tree()->viewport(), Qt::LeftButton, {}, r.center());
}

} // namespace

TEST(ShortPath, LeadingFoldersGiveWayOneByOne)
{
    auto chars = [](const QString &t) { return int(t.size()); };
    const struct {
        const char *path;
        int width;
        const char *shown;
    } cases[] = {
        {"/home/user/Export", 17, "/home/user/Export"},
        {"/home/user/Export", 16, "/.../user/Export"},
        {"/home/user/Export", 15, "/.../Export"},
        {"/home/user/Export", 10, ".../Export"},
        {"/home/user/Export", 9, "Export"},
        {"C:/a/b/c.txt", 11, ".../c.txt"},
        {"C:/ab/cd/c.txt", 12, "C:/.../c.txt"},
        {"C:/a/c.txt", 9, ".../c.txt"},
        {"/", 0, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(widgets::ShortenPath(QString::fromUtf8(c.path), c.width, chars), QString::fromUtf8(c.shown))
            << c.path << " in " << c.width;
}

TEST(ExportForm, GivesBackTheChosenFormatAndTheOpenFlag)
{
    {
        ExportFormatDialog form;
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Export..."));
        EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(form.size(), QSize(325, 164));
        EXPECT_TRUE(form.formatButton(ExportFormat::Ascii)->isChecked());
        EXPECT_FALSE(form.openCheck()->isChecked());
        const QStringList captions = {QStringLiteral("ASCII - Datei"), QStringLiteral("CSV - Datei"),
                                      QStringLiteral("Excel - Datei"), QStringLiteral("Word - Dokument"),
                                      QStringLiteral("HTML - Datei")};
        for (int i = 0; i < kExportFormatCount; ++i)
            EXPECT_EQ(form.formatButton(ExportFormat(i))->text(), captions[i]);
        form.show();
        QTest::mouseClick(form.formatButton(ExportFormat::Excel), Qt::LeftButton);
        QTest::mouseClick(form.openCheck(), Qt::LeftButton);
        EXPECT_EQ(form.result(), 0);
        EXPECT_EQ(form.format(), -1);
        QTest::mouseClick(form.nextButton(), Qt::LeftButton);
        EXPECT_EQ(form.result(), 1);
        EXPECT_EQ(form.format(), int(ExportFormat::Excel));
        EXPECT_TRUE(form.openAfterwards());
        EXPECT_FALSE(form.isVisible());
    }
    {
        ExportFormatDialog form;
        form.show();
        QTest::mouseClick(form.formatButton(ExportFormat::Html), Qt::LeftButton);
        QTest::mouseClick(form.cancelButton(), Qt::LeftButton);
        EXPECT_EQ(form.result(), 0);
        EXPECT_EQ(form.format(), -1);
        EXPECT_FALSE(form.openAfterwards());
    }
}

TEST(ExportForm, DraggingTheBackgroundMovesTheWindow)
{
    ExportFormatDialog form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QPoint start = form.pos();
    // Left of the radio buttons, below the title bar: plain background.
    const QPoint grab(6, 70);
    QTest::mousePress(&form, Qt::LeftButton, {}, grab);
    QMouseEvent move(QEvent::MouseMove, QPointF(grab + QPoint(40, 25)), form.mapToGlobal(QPointF(grab + QPoint(40, 25))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &move);
    QTest::mouseRelease(&form, Qt::LeftButton, {}, grab + QPoint(40, 25));
    EXPECT_EQ(form.pos(), start + QPoint(40, 25));
}

class ExportDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir root(dir_.path());
        ASSERT_TRUE(root.mkpath(QStringLiteral("Export")));
        ASSERT_TRUE(root.mkpath(QStringLiteral("my.folder")));
    }
    QTemporaryDir dir_;
};

TEST_F(ExportDialogTest, StartsInTheExportFolderAndEnablesOkWithAFolderAndAName)
{
    ExportFileDialog dialog;
    dialog.setStartFolder(dir_.filePath(QStringLiteral("Export")));
    dialog.setFileName(QStringLiteral("Protokoll_07052004"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Zielauswahl..."));
    EXPECT_EQ(dialog.nameEdit()->maxLength(), 200);
    EXPECT_EQ(dialog.selectedFolder(), dir_.filePath(QStringLiteral("Export")));
    EXPECT_EQ(dialog.nameEdit()->text(), QStringLiteral("Protokoll_07052004"));
    EXPECT_TRUE(dialog.pathField()->text().endsWith(QStringLiteral("/Export")));
    EXPECT_TRUE(dialog.okButton()->isEnabled());

    dialog.nameEdit()->selectAll();
    QTest::keyClick(dialog.nameEdit(), Qt::Key_Delete);
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    QTest::keyClicks(dialog.nameEdit(), QStringLiteral("liste.doc"));
    EXPECT_TRUE(dialog.okButton()->isEnabled());

    clickFolder(&dialog, dir_.filePath(QStringLiteral("my.folder")));
    EXPECT_EQ(dialog.selectedFolder(), dir_.filePath(QStringLiteral("my.folder")));
    EXPECT_TRUE(dialog.pathField()->text().endsWith(QStringLiteral("/my.folder")));

    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(dialog.chosenFolder(), dir_.filePath(QStringLiteral("my.folder")));
    EXPECT_EQ(dialog.fileName(), QStringLiteral("liste.doc"));
}

TEST_F(ExportDialogTest, TreeMenuCreatesAFolderAndSelectsIt)
{
    ExportFileDialog dialog;
    dialog.setStartFolder(dir_.filePath(QStringLiteral("Export")));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    const QModelIndex exportFolder = dialog.model()->index(dir_.filePath(QStringLiteral("Export")));
    const QPoint at = dialog.tree()->visualRect(exportFolder).center();

    whenShown<QMenu>([](QMenu *menu) {
        ASSERT_EQ(menu->actions().size(), 1);
        whenShown<QInputDialog>([](QInputDialog *input) {
            input->setTextValue(QStringLiteral("Mai 2004"));
            input->accept();
        });
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().first()).center());
    });
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, dialog.tree()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(dialog.tree()->viewport(), &menuEvent);

    EXPECT_TRUE(QFileInfo(dir_.filePath(QStringLiteral("Export/Mai 2004"))).isDir());
    EXPECT_EQ(dialog.selectedFolder(), dir_.filePath(QStringLiteral("Export/Mai 2004")));
    EXPECT_TRUE(dialog.pathField()->text().endsWith(QStringLiteral("/Mai 2004")));
}

TEST_F(ExportDialogTest, MissingExportFolderLeavesNoSelectionAndOkDisabled)
{
    ExportFileDialog dialog;
    dialog.setStartFolder(dir_.filePath(QStringLiteral("gone/Export")));
    dialog.setFileName(QStringLiteral("Protokoll_07052004"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_TRUE(dialog.selectedFolder().isEmpty());
    EXPECT_TRUE(dialog.pathField()->text().isEmpty());
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    dialog.close(); // the close box
    EXPECT_EQ(dialog.result(), 0);
}

TEST_F(ExportDialogTest, LongPathIsShortenedToTheField)
{
    QString deep = dir_.path();
    for (int i = 0; i < 8; ++i)
        deep += QStringLiteral("/a_rather_long_folder_name_%1").arg(i);
    ASSERT_TRUE(QDir().mkpath(deep));
    ExportFileDialog dialog;
    dialog.setStartFolder(deep);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    const QString shown = dialog.pathField()->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/.../"))) << qPrintable(shown);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("/a_rather_long_folder_name_7"))) << qPrintable(shown);
    EXPECT_LE(dialog.pathField()->fontMetrics().horizontalAdvance(shown), dialog.pathField()->contentsRect().width());
}

// The routine: format window, folder dialog, question, file, then the
// confirmation or the opening window.
class ExportRoutineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("app/Export")));
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("out.dir")));
        qputenv("VELMORA_APPDIR", dir_.filePath(QStringLiteral("app")).toLocal8Bit());
        qputenv("VELMORA_REGISTRY_DIR", dir_.filePath(QStringLiteral("reg")).toLocal8Bit());
        // Never the tester's own documents folder.
        qputenv("XDG_DOCUMENTS_DIR", dir_.filePath(QStringLiteral("Dokumente")).toLocal8Bit());
        logFile_ = dir_.filePath(QStringLiteral("call_07052004.log"));
        exporttest::writeLog(logFile_, {exporttest::call(1, QString(), QStringLiteral("0301234"), QStringLiteral("555"),
                                                         QStringLiteral("Büro"), QStringLiteral("Angenommen"),
                                                         QDateTime(QDate(2004, 5, 7), QTime(9, 5, 7)))});
        previousOpener_ = ExportOpeningWindow::setOpener([this](const QString &path) {
            opened_ << path;
            return openAnswer_;
        });
    }
    void TearDown() override
    {
        waitFor([] { return ExportOpeningWindow::current() == nullptr; });
        ExportOpeningWindow::setOpener(previousOpener_);
        qunsetenv("VELMORA_APPDIR");
        qunsetenv("VELMORA_REGISTRY_DIR");
        qunsetenv("XDG_DOCUMENTS_DIR");
    }

    // Drives both dialogs: the format (and the open flag), then a folder and a name.
    void answerDialogs(ExportFormat format, bool open, const QString &folder, const QString &name)
    {
        whenShown<ExportFormatDialog>([=](ExportFormatDialog *form) {
            whenShown<ExportFileDialog>([=](ExportFileDialog *dialog) {
                if (folder.isEmpty()) {
                    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
                    return;
                }
                clickFolder(dialog, folder);
                dialog->nameEdit()->selectAll();
                QTest::keyClicks(dialog->nameEdit(), name);
                QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
            });
            QTest::mouseClick(form->formatButton(format), Qt::LeftButton);
            if (open)
                QTest::mouseClick(form->openCheck(), Qt::LeftButton);
            QTest::mouseClick(form->nextButton(), Qt::LeftButton);
        });
    }

    void exportOnce() { runLogExport(nullptr, logFile_, QDate(2004, 5, 7)); }

    QString out(const QString &name) const { return dir_.filePath(QStringLiteral("out.dir/") + name); }

    QTemporaryDir dir_;
    QString logFile_;
    QStringList opened_;
    int openAnswer_ = 42;
    ExportOpeningWindow::Opener previousOpener_;
};

TEST_F(ExportRoutineTest, WritesTheFileUnderTheRuledNameAndConfirms)
{
    platform::RecordingMessages messages;
    answerDialogs(ExportFormat::Excel, false, dir_.filePath(QStringLiteral("out.dir")), QStringLiteral("liste.doc"));
    exportOnce();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Protokoll wurde exportiert.")});
    EXPECT_EQ(exporttest::readBack(QStringLiteral("xls"), out(QStringLiteral("listedoc.xls")))[u"sheets"].toArray(),
              QJsonArray{QStringLiteral("Protokoll vom 07.05.2004")});

    // CSV files end in .txt.
    messages.clear();
    answerDialogs(ExportFormat::Csv, false, dir_.filePath(QStringLiteral("out.dir")), QStringLiteral("liste"));
    exportOnce();
    EXPECT_TRUE(QFile::exists(out(QStringLiteral("liste.txt"))));
    EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(ExportRoutineTest, ProposesTheDatedNameInTheDocumentsFolderThenTheLastFolder)
{
    platform::RecordingMessages messages;
    auto acceptProposal = [](QString *startedIn) {
        whenShown<ExportFormatDialog>([startedIn](ExportFormatDialog *form) {
            whenShown<ExportFileDialog>([startedIn](ExportFileDialog *dialog) {
                *startedIn = dialog->selectedFolder();
                QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
            });
            QTest::mouseClick(form->nextButton(), Qt::LeftButton);
        });
    };
    // The first export: the documents folder, made for it.
    const QString documents = dir_.filePath(QStringLiteral("Dokumente"));
    QString startedIn;
    acceptProposal(&startedIn);
    exportOnce();
    EXPECT_EQ(startedIn, documents);
    EXPECT_TRUE(QFile::exists(documents + QStringLiteral("/Protokoll_07052004.txt")));

    // Then wherever the last export went, kept in the user's hive.
    answerDialogs(ExportFormat::Html, false, dir_.filePath(QStringLiteral("out.dir")), QStringLiteral("mai"));
    exportOnce();
    platform::RegistryKey key;
    ASSERT_TRUE(key.open(platform::RootKey::CurrentUser, QString::fromLatin1(kExportFolderKey), false));
    EXPECT_EQ(key.readString(QString::fromLatin1(kExportFolderValue)), dir_.filePath(QStringLiteral("out.dir")));
    acceptProposal(&startedIn);
    exportOnce();
    EXPECT_EQ(startedIn, dir_.filePath(QStringLiteral("out.dir")));
    EXPECT_TRUE(QFile::exists(out(QStringLiteral("Protokoll_07052004.txt"))));

    // A last folder that is gone: the documents folder again.
    ASSERT_TRUE(QDir(dir_.filePath(QStringLiteral("out.dir"))).removeRecursively());
    EXPECT_EQ(exportStartFolder(), documents);
}

TEST_F(ExportRoutineTest, CancellingEitherDialogEndsSilently)
{
    platform::RecordingMessages messages;
    whenShown<ExportFormatDialog>([](ExportFormatDialog *form) { QTest::mouseClick(form->cancelButton(), Qt::LeftButton); });
    exportOnce();
    answerDialogs(ExportFormat::Html, false, QString(), QString());
    exportOnce();
    EXPECT_TRUE(messages.texts().isEmpty());
    EXPECT_TRUE(QDir(dir_.filePath(QStringLiteral("out.dir"))).isEmpty());
    EXPECT_TRUE(QDir(dir_.filePath(QStringLiteral("app/Export"))).isEmpty());
}

TEST_F(ExportRoutineTest, AsksBeforeOverwriting)
{
    const QString target = out(QStringLiteral("mai.html"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    platform::RecordingMessages messages(false);
    answerDialogs(ExportFormat::Html, false, dir_.filePath(QStringLiteral("out.dir")), QStringLiteral("mai"));
    exportOnce();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Es ist bereits eine Datei mit dem angegebenen\r\nNamen "
                                                           "\"mai.html\" vorhanden.\r\nMöchten Sie diese Datei "
                                                           "überschreiben?")});
    EXPECT_EQ(messages.records()[0].kind, MessageKind::Question);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old"));
    f.close();

    messages.clear();
    messages.setAnswer(true);
    answerDialogs(ExportFormat::Html, false, dir_.filePath(QStringLiteral("out.dir")), QStringLiteral("mai"));
    exportOnce();
    ASSERT_EQ(messages.texts().size(), 2);
    EXPECT_EQ(messages.texts()[1], QStringLiteral("Protokoll wurde exportiert."));
    EXPECT_EQ(exporttest::readBack(QStringLiteral("html"), target)[u"rows"].toArray().size(), 2);
}

TEST_F(ExportRoutineTest, WriteErrorsSayFehlerBeimExportAndOpenNothing)
{
    // A folder that cannot take files, and a Word export without LibreOffice.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc"), dir_.filePath(QStringLiteral("readonly"))));
    const QByteArray savedPath = qgetenv("PATH");
    const struct {
        ExportFormat format;
        const char *folder;
        bool noOffice;
        const char *message;
    } cases[] = {
        {ExportFormat::Html, "readonly", false, "Fehler beim Export!\r\n"},
        {ExportFormat::Word, "out.dir", true,
         "Fehler beim Export!\r\nFür Word-Dokumente wird LibreOffice benötigt (Paket libreoffice-writer)."},
    };
    for (const auto &c : cases) {
        platform::RecordingMessages messages;
        if (c.noOffice)
            qputenv("PATH", dir_.path().toLocal8Bit());
        answerDialogs(c.format, true, dir_.filePath(QString::fromUtf8(c.folder)), QStringLiteral("mai"));
        exportOnce();
        qputenv("PATH", savedPath);
        // The system's text, then the cause or what is missing.
        ASSERT_EQ(messages.texts().size(), 1) << c.folder;
        EXPECT_TRUE(messages.texts()[0].startsWith(QString::fromUtf8(c.message))) << messages.texts()[0].toStdString();
        EXPECT_EQ(messages.records()[0].kind, MessageKind::Error);
        EXPECT_EQ(ExportOpeningWindow::current(), nullptr);
    }
    EXPECT_TRUE(QDir(dir_.filePath(QStringLiteral("out.dir"))).isEmpty());
    EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(ExportRoutineTest, OpensTheFileAfterADelayWithOneWindowAtATime)
{
    platform::RecordingMessages messages;
    answerDialogs(ExportFormat::Html, true, dir_.filePath(QStringLiteral("out.dir")), QStringLiteral("eins"));
    exportOnce();
    ExportOpeningWindow *gauge = ExportOpeningWindow::current();
    ASSERT_NE(gauge, nullptr);
    EXPECT_TRUE(gauge->isVisible());
    EXPECT_TRUE(gauge->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(opened_.isEmpty()); // not before the delay

    // A second export while the window is open writes its file, opens nothing.
    answerDialogs(ExportFormat::Ascii, true, dir_.filePath(QStringLiteral("out.dir")), QStringLiteral("zwei"));
    exportOnce();
    EXPECT_TRUE(QFile::exists(out(QStringLiteral("zwei.txt"))));
    EXPECT_EQ(ExportOpeningWindow::current(), gauge);

    ASSERT_TRUE(waitFor([] { return ExportOpeningWindow::current() == nullptr; }));
    EXPECT_EQ(opened_, QStringList{out(QStringLiteral("eins.html"))});
    EXPECT_TRUE(messages.texts().isEmpty()); // no confirmation with the open flag
}

TEST_F(ExportRoutineTest, FailedOpenShowsTheShellsMessage)
{
    const struct {
        int answer;
        const char *message;
    } cases[] = {
        {31, "Dieser Dateinamenserweiterung ist keine Applikation zugeordnet."},
        {2, "Die angegebene Datei wurde nicht gefunden."},
        {33, nullptr},
    };
    for (const auto &c : cases) {
        platform::RecordingMessages messages;
        openAnswer_ = c.answer;
        (new ExportOpeningWindow(logFile_))->show();
        ASSERT_TRUE(waitFor([] { return ExportOpeningWindow::current() == nullptr; }));
        EXPECT_EQ(messages.texts(), c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList()) << c.answer;
    }
    // A file gone by the time the window opens it: nothing to open, no message.
    platform::RecordingMessages messages;
    opened_.clear();
    (new ExportOpeningWindow(dir_.filePath(QStringLiteral("gone.txt"))))->show();
    ASSERT_TRUE(waitFor([] { return ExportOpeningWindow::current() == nullptr; }));
    EXPECT_TRUE(opened_.isEmpty());
    EXPECT_TRUE(messages.texts().isEmpty());
}
