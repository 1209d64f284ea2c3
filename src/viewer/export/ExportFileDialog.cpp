/*
 * A fixed-size dialog in which the user picks a destination folder from a tree of the file system
 * and types a file name without extension. The folder always comes from the tree's selection, and
 * OK is enabled only while a folder is selected and the name is not empty. When shown, the dialog
 * opens the tree at startFolder_ and puts fileName_ into the name field. OK stores the selected
 * folder in chosenFolder_ and the name in fileName_, and sets result_ to 1 before accepting. A
 * context menu on a folder creates a subfolder in it.
 */
#include "viewer/export/ExportFileDialog.h"

#include "viewer/export/ExportFormatDialog.h"
#include "widgets/ShortPath.h"

#include "platform/MessageBox.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

namespace viewer {

ExportFileDialog::ExportFileDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Zielauswahl..."));
    setFixedSize(330, 371);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 10);
    layout->setSpacing(6);

    auto *head = new QHBoxLayout;
    auto *headText = new QLabel(QStringLiteral("Auswahl Exportziel..."), this);
    QFont headFont(QStringLiteral("Verdana"), 11);
    headFont.setBold(true);
    headText->setFont(headFont);
    QPalette headPalette = headText->palette();
    headPalette.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x80));
    headText->setPalette(headPalette);
    auto *picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_DirOpenIcon).pixmap(32, 32));
    head->addWidget(headText, 1);
    head->addWidget(picture);
    layout->addLayout(head);

    auto *prompt = new QLabel(QStringLiteral("Bitte wählen Sie das Exportziel aus."), this);
    QFont bold = prompt->font();
    bold.setBold(true);
    prompt->setFont(bold);
    layout->addWidget(prompt);

    pathField_ = new QLabel(this);
    pathField_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    pathField_->setMinimumWidth(1); // the shortened path decides the width, not the text
    pathField_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(pathField_);

    model_ = new QFileSystemModel(this);
    // Folders only, without the . and .. entries.
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    model_->setReadOnly(true);
    // Loading starts at the file system root and continues in the background, which is why
    // directoryLoaded is watched below.
    model_->setRootPath(QStringLiteral("/"));
    tree_ = new QTreeView(this);
    tree_->setModel(model_);
    tree_->setHeaderHidden(true);
    // Leaves only the name column, hiding the model's size, type and date columns.
    for (int c = 1; c < model_->columnCount(); ++c)
        tree_->hideColumn(c);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree_, &QWidget::customContextMenuRequested, this, &ExportFileDialog::showFolderMenu);
    layout->addWidget(tree_, 1);

    layout->addWidget(new QLabel(QStringLiteral("Dateiname (ohne Erweiterung z.B. .doc):"), this));
    nameEdit_ = new QLineEdit(this);
    nameEdit_->setMaxLength(200);
    layout->addWidget(nameEdit_);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Clicks go through okAction_, so the action's enabled state is the one switch that updateOk
    // sets; the changed signal mirrors that state onto the button.
    okAction_ = new QAction(QStringLiteral("OK"), this);
    okButton_ = new QPushButton(okAction_->text(), this);
    okButton_->setFont(bold);
    okButton_->setDefault(true);
    cancelButton_ = new QPushButton(QStringLiteral("Abbrechen"), this);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    layout->addLayout(buttons);

    connect(okButton_, &QPushButton::clicked, okAction_, &QAction::trigger);
    connect(okAction_, &QAction::changed, this, [this] { okButton_->setEnabled(okAction_->isEnabled()); });
    connect(okAction_, &QAction::triggered, this, &ExportFileDialog::ok);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        showPath();
        updateOk();
    });
    connect(nameEdit_, &QLineEdit::textChanged, this, &ExportFileDialog::updateOk);
    // Folders arrive in the background; keep the selected one in sight.
    connect(model_, &QFileSystemModel::directoryLoaded, this, [this] {
        const QModelIndexList selected = tree_->selectionModel()->selectedRows();
        if (!selected.isEmpty())
            tree_->scrollTo(selected.first(), QAbstractItemView::PositionAtCenter);
    });
    // Starts with OK disabled, as nothing is selected yet and the name is empty.
    updateOk();
}

QString ExportFileDialog::selectedFolder() const
{
    // The selection, not the current item: the view makes its first item
    // current on focus without selecting it.
    const QModelIndexList selected = tree_->selectionModel()->selectedRows();
    return selected.isEmpty() ? QString() : model_->filePath(selected.first());
}

void ExportFileDialog::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // A start folder that is missing or is not a folder leaves the tree as it is.
    if (!startFolder_.isEmpty() && QFileInfo(startFolder_).isDir()) {
        const QModelIndex start = model_->index(QFileInfo(startFolder_).absoluteFilePath());
        // Expands every ancestor so the start folder's row is visible.
        for (QModelIndex up = start.parent(); up.isValid(); up = up.parent())
            tree_->expand(up);
        // In single selection this also selects the row, which is what selectedFolder reads.
        tree_->setCurrentIndex(start);
        tree_->scrollTo(start, QAbstractItemView::PositionAtCenter);
    }
    // The name and path are set on each show, and updateOk runs last so the button matches both.
    nameEdit_->setText(fileName_);
    centerOnScreen(this);
    showPath();
    updateOk();
}

void ExportFileDialog::changeEvent(QEvent *e)
{
    QDialog::changeEvent(e);
    // The path is fitted again each time the dialog becomes the active window.
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        showPath();
}

void ExportFileDialog::showPath()
{
    const QFontMetrics metrics(pathField_->font());
    // Available pixels: the label's content width, less its margin on both sides and 4 pixels of
    // slack.
    const int width = pathField_->contentsRect().width() - 2 * pathField_->margin() - 4;
    // ShortenPath gets a measuring function so it can fit the path in pixels of the label's font.
    pathField_->setText(widgets::ShortenPath(selectedFolder(), width,
                                             [&metrics](const QString &t) { return metrics.horizontalAdvance(t); }));
}

void ExportFileDialog::showFolderMenu(const QPoint &pos)
{
    const QModelIndex folder = tree_->indexAt(pos);
    // A click on empty space opens no menu.
    if (!folder.isValid())
        return;
    QMenu menu(this);
    QAction *create = menu.addAction(QStringLiteral("Neuer Ordner"));
    // Creating a folder is offered only in a writable folder.
    create->setEnabled(QFileInfo(model_->filePath(folder)).isWritable());
    if (menu.exec(tree_->viewport()->mapToGlobal(pos)) != create)
        return;
    bool ok = false;
    const QString name = QInputDialog::getText(this, QStringLiteral("Neuer Ordner"), QStringLiteral("Name des Ordners:"),
                                               QLineEdit::Normal, QStringLiteral("Neuer Ordner"), &ok)
                             .trimmed();
    if (!ok || name.isEmpty())
        return;
    // A name with a slash is refused before mkdir is called. mkdir gives an invalid index when it
    // fails, so both cases lead to the same message.
    const QModelIndex created = name.contains(QLatin1Char('/')) ? QModelIndex() : model_->mkdir(folder, name);
    if (!created.isValid()) {
        platform::ShowError(QStringLiteral("Der Ordner \"%1\" konnte nicht erstellt werden.").arg(name));
        return;
    }
    // Expands the parent and selects the new folder, which makes it the destination.
    tree_->expand(folder);
    tree_->setCurrentIndex(created);
    tree_->scrollTo(created);
}

// The name is not trimmed, so a name made only of spaces enables OK.
void ExportFileDialog::updateOk() { okAction_->setEnabled(!selectedFolder().isEmpty() && !nameEdit_->text().isEmpty()); }

void ExportFileDialog::ok()
{
    // Does nothing unless updateOk last enabled the action.
    if (!okAction_->isEnabled())
        return;
    // result_ and chosenFolder_ record the choice for the caller; fileName_ also keeps the name
    // for the next show.
    result_ = 1;
    chosenFolder_ = selectedFolder();
    fileName_ = nameEdit_->text();
    accept();
}

} // namespace viewer
