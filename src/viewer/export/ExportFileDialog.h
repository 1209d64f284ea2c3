#pragma once
// ExportFileDialog: the folder and the file name of an export.
#include <QDialog>

class QAction;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace viewer {

class ExportFileDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExportFileDialog(QWidget *parent = nullptr);

    // Before showing: the folder selected first (none when it does not
    // exist) and the proposed file name.
    void setStartFolder(const QString &folder) { startFolder_ = folder; }
    void setFileName(const QString &name) { fileName_ = name; }

    // 1 after OK, else 0.
    int result() const { return result_; }
    QString chosenFolder() const { return chosenFolder_; }
    QString fileName() const { return fileName_; }

    // The selected folder's full path, empty without a selection.
    QString selectedFolder() const;

    QTreeView *tree() const { return tree_; }
    QFileSystemModel *model() const { return model_; }
    QLabel *pathField() const { return pathField_; }
    QLineEdit *nameEdit() const { return nameEdit_; }
    QPushButton *okButton() const { return okButton_; }
    QPushButton *cancelButton() const { return cancelButton_; }

protected:
    void showEvent(QShowEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void showPath();
    // The tree's own menu: a new folder below the one clicked.
    void showFolderMenu(const QPoint &pos);
    void updateOk();
    void ok();

    QFileSystemModel *model_;
    QTreeView *tree_;
    QLabel *pathField_;
    QLineEdit *nameEdit_;
    QAction *okAction_; // OK's action: enabled with a folder and a name
    QPushButton *okButton_;
    QPushButton *cancelButton_;
    QString startFolder_;
    QString chosenFolder_;
    QString fileName_;
    int result_ = 0;
};

} // namespace viewer
