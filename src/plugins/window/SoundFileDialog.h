#pragma once
// SoundFileDialog: the sound page's own modal file chooser over the file
// system. The caller sets the start folder and the file types, shows it, and
// reads result and fullPath.
#include <QDialog>
#include <QStringList>

class QComboBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QListView;
class QModelIndex;
class QPushButton;
class QToolButton;
class QTreeView;

class SoundFileDialog : public QDialog {
    Q_OBJECT
public:
    explicit SoundFileDialog(QWidget *parent = nullptr);

    int result = 0;           // 1 when a file was accepted
    QStringList fileTypes;    // e.g. "Wavedatei (*.wav)"
    QString startDirectory = QStringLiteral("/");
    QString fileName;         // name of the last selected file
    QString fullPath;         // full path of the last selected file

    // Folder shown now.
    QString currentFolder() const;
    void setCurrentFolder(const QString &path);
    bool detailsView() const;

    QComboBox *folderBox;  // the folder hierarchy
    QToolButton *upButton, *desktopButton, *newFolderButton, *listButton, *detailsButton;
    QListView *listView;
    QTreeView *detailView;
    QLineEdit *fileNameEdit;
    QComboBox *fileTypeBox;
    QPushButton *openButton, *cancelButton;
    QLabel *statusPane;

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void applyMask();
    void itemSelected(const QModelIndex &index);
    void updateStatus();
    void fillFolderBox();
    void createFolder();

    QFileSystemModel *model_;
};
