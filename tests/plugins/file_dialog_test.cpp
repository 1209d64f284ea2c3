// The sound-file dialog: its mask and path-shortening rules as tables, then
// the dialog itself in a temporary folder.
#include "settings_fixture.h"

#include "plugins/window/FileDialogRules.h"
#include "plugins/window/SoundFileDialog.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using namespace settingstest;

namespace {

// Each case pairs a file-type label with the mask that must be derived from its bracket: an
// extension longer than three letters is cut ("*.aiff" gives "*.aif"), only the first of several
// masks is used ("*.wav;*.mp3" gives "*.wav"), and a label without a usable mask, an empty label
// and a bare "*." all fall back to "*.*".
TEST(FileDialogRules, MaskFromFileType)
{
    const struct {
        const char *type, *mask;
    } cases[] = {
        {"Wavedatei (*.wav)", "*.wav"},
        {"Alle Dateien (*.*)", "*.*"},
        {"Klang (*.aiff)", "*.aif"}, // longer extensions are cut to three letters
        {"Kurz (*.au)", "*.au"},     // the bracket is no part of the mask
        {"Mehrere (*.wav;*.mp3)", "*.wav"},
        {"Text ohne Maske", "*.*"},
        {"", "*.*"},
        {"*.", "*.*"},
    };
    // Streaming the label into the failure message shows which row broke.
    for (const auto &c : cases)
        EXPECT_EQ(MaskFromFileType(QString::fromUtf8(c.type)), QString::fromUtf8(c.mask)) << c.type;
}

// Counting one unit per character makes the widths easy to trace. "/home/anna/sounds/ring.wav" is
// 26 wide. At 25, "home" becomes "..." (25 wide). At 24, "/.../anna/sounds/ring.wav" is still 25,
// so "anna" goes too. The leading slash or "C:/" is kept until even "/.../ring.wav" (13) is too
// wide; at 12 it drops to ".../ring.wav". Below that, only the bare file name is returned, even
// when it is wider than the limit.
TEST(FileDialogRules, ShortenPath)
{
    // One unit per character.
    auto width = [](const QString &t) { return int(t.size()); };
    const struct {
        const char *path;
        int max;
        const char *shown;
    } cases[] = {
        {"/home/anna/sounds/ring.wav", 100, "/home/anna/sounds/ring.wav"},
        {"/home/anna/sounds/ring.wav", 25, "/.../anna/sounds/ring.wav"},
        {"/home/anna/sounds/ring.wav", 24, "/.../sounds/ring.wav"},
        {"/home/anna/sounds/ring.wav", 20, "/.../sounds/ring.wav"},
        {"/home/anna/sounds/ring.wav", 14, "/.../ring.wav"},
        {"/home/anna/sounds/ring.wav", 12, ".../ring.wav"},
        {"/home/anna/sounds/ring.wav", 5, "ring.wav"},
        {"ring.wav", 3, "ring.wav"},
        {"C:/Windows/Media/ding.wav", 21, "C:/.../Media/ding.wav"},
        {"C:/Windows/Media/ding.wav", 20, "C:/.../ding.wav"},
        {"C:/Windows/Media/ding.wav", 14, ".../ding.wav"},
        {"C:ding.wav", 5, "ding.wav"},
        {"/ring.wav", 5, "ring.wav"},
        {"sounds/ring.wav", 12, ".../ring.wav"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShortenPath(QString::fromUtf8(c.path), c.max, width), QString::fromUtf8(c.shown))
            << c.path << " in " << c.max;
}

// Each test gets a fresh temporary folder holding one subfolder and three empty files, so
// case-insensitive masks and the "*.*" type can be told apart.
class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // QTemporaryDir removes the folder and its contents when the fixture is destroyed.
        ASSERT_TRUE(dir_.isValid());
        QDir(dir_.path()).mkdir(QStringLiteral("sub"));
        // Opening write-only creates the empty file, and QFile closes it at the end of each loop
        // pass; an ASSERT here returns from SetUp only.
        for (const char *name : {"a.wav", "b.WAV", "c.txt"}) {
            QFile f(dir_.filePath(QLatin1String(name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }
    // The view's model may fill in after the dialog is shown, so this waits up to 3000 ms for a
    // first row. Rows that are either hidden or disabled count as filtered out, so the check holds
    // whichever way the dialog filters.
    QStringList shown(SoundFileDialog &d)
    {
        QStringList names;
        QAbstractItemModel *m = d.listView->model();
        const QModelIndex root = d.listView->rootIndex();
        EXPECT_TRUE(QTest::qWaitFor([&] { return m->rowCount(root) > 0; }, 3000));
        for (int r = 0; r < m->rowCount(root); ++r) {
            const QModelIndex i = m->index(r, 0, root);
            if (!d.listView->isRowHidden(r) && (m->flags(i) & Qt::ItemIsEnabled))
                names << i.data().toString();
        }
        names.sort();
        return names;
    }
    // Returns the first row in the current folder with that display text, or an invalid index if
    // none matches.
    QModelIndex find(SoundFileDialog &d, const QString &name)
    {
        QAbstractItemModel *m = d.listView->model();
        const QModelIndex root = d.listView->rootIndex();
        for (int r = 0; r < m->rowCount(root); ++r)
            if (m->index(r, 0, root).data().toString() == name)
                return m->index(r, 0, root);
        return {};
    }

    QTemporaryDir dir_;
};

TEST_F(FileDialogTest, ShowsTheStartFolderMaskedByTheFirstTypeAndReturnsTheSelectedFile)
{
    SoundFileDialog d;
    d.startDirectory = dir_.path();
    d.fileTypes = {QStringLiteral("Wavedatei (*.wav)"), QStringLiteral("Alle (*.*)")};
    d.show();
    EXPECT_EQ(d.currentFolder(), dir_.path());
    EXPECT_EQ(d.fileTypeBox->count(), 2);
    EXPECT_TRUE(d.listButton->isChecked());
    EXPECT_FALSE(d.openButton->isEnabled());
    // "b.WAV" passes the "*.wav" mask, so matching ignores case; the folder "sub" is listed under
    // every mask.
    EXPECT_EQ(shown(d), (QStringList{"a.wav", "b.WAV", "sub"}));
    d.fileTypeBox->setCurrentIndex(1);
    // Choosing the second type refilters the listing, which may happen later, so the count is
    // polled before the names are compared.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(d).size() == 4; }, 3000));
    EXPECT_EQ(shown(d), (QStringList{"a.wav", "b.WAV", "c.txt", "sub"}));

    // Selecting a file copies its name into the edit and enables the open button; the status pane
    // then holds text about it.
    d.listView->setCurrentIndex(find(d, QStringLiteral("a.wav")));
    EXPECT_EQ(d.fileNameEdit->text(), QStringLiteral("a.wav"));
    EXPECT_TRUE(d.openButton->isEnabled());
    EXPECT_FALSE(d.statusPane->text().isEmpty());
    // A folder selected afterwards changes nothing.
    d.listView->setCurrentIndex(find(d, QStringLiteral("sub")));
    EXPECT_TRUE(d.openButton->isEnabled());
    QTest::mouseClick(d.detailsButton, Qt::LeftButton);
    EXPECT_TRUE(d.detailView->isVisible());
    QTest::mouseClick(d.detailsButton, Qt::LeftButton); // already down: stays down
    EXPECT_TRUE(d.detailsButton->isChecked());
    // Open reports result 1 and gives the file selected before the folder, both as a full path and
    // as a bare name.
    QTest::mouseClick(d.openButton, Qt::LeftButton);
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.fullPath, dir_.filePath(QStringLiteral("a.wav")));
    EXPECT_EQ(d.fileName, QStringLiteral("a.wav"));
}

// With no file types the box stays empty and nothing is filtered. The new-folder button creates
// its folder on disk, and the up button moves to the parent of the temporary folder.
TEST_F(FileDialogTest, WithoutTypesEveryFileShowsAndClosingGivesNoResult)
{
    SoundFileDialog d;
    d.startDirectory = dir_.path();
    d.show();
    EXPECT_EQ(d.fileTypeBox->count(), 0);
    EXPECT_EQ(shown(d), (QStringList{"a.wav", "b.WAV", "c.txt", "sub"}));
    QTest::mouseClick(d.newFolderButton, Qt::LeftButton);
    EXPECT_TRUE(QDir(dir_.filePath(QStringLiteral("Neuer Ordner"))).exists());
    QTest::mouseClick(d.upButton, Qt::LeftButton);
    EXPECT_EQ(d.currentFolder(), QFileInfo(dir_.path()).absolutePath());
    // Closing without Open leaves result at 0.
    d.close();
    EXPECT_EQ(d.result, 0);
}

} // namespace
