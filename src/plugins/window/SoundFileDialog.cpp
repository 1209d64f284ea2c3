/*
 * Builds a modal open-file dialog over one QFileSystemModel shown by a list view and a details
 * view, with a folder-chain combo box, tool buttons, name and type fields and a status line. The
 * caller fills startDirectory and fileTypes before showing it. Each program-requested show moves
 * to that folder and turns the selected type into a name filter. Selecting a file in either view
 * stores fileName and fullPath, enables Öffnen and puts the path, shortened to fit, in the status
 * pane; Öffnen sets result to 1 before accepting.
 */
#include "plugins/window/SoundFileDialog.h"

#include "plugins/window/FileDialogRules.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QShowEvent>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Draws the 32-pixel header picture, a folder with a note, in code rather than loading an image
// file.
QPixmap headPicture()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x06, 0x3A, 0x95), 2));
    p.setBrush(QColor(0xFF, 0xE0, 0x8A));
    p.drawRect(QRectF(3, 9, 26, 18));
    p.drawRect(QRectF(3, 5, 11, 4));
    p.setBrush(QColor(0x06, 0x3A, 0x95));
    p.drawEllipse(QRectF(12, 16, 6, 6)); // a note on the folder
    p.drawLine(QPointF(18, 19), QPointF(18, 11));
    return pm;
}

} // namespace

SoundFileDialog::SoundFileDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("vmFileOpenDialog"));
    setWindowTitle(QStringLiteral("Datei öffnen..."));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setMinimumSize(515, 377);
    resize(560, 400);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xEC, 0xE9, 0xD8));
    setPalette(pal);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto *head = new QWidget(this);
    head->setFixedHeight(49);
    head->setAutoFillBackground(true);
    QPalette headPal = head->palette();
    headPal.setColor(QPalette::Window, Qt::white);
    head->setPalette(headPal);
    auto *headRow = new QHBoxLayout(head);
    auto *title = new QLabel(QStringLiteral("Auswahl Datei..."), head);
    QFont titleFont(QStringLiteral("Verdana"), 10);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: navy;"));
    headRow->addWidget(title, 1);
    auto *picture = new QLabel(head);
    picture->setPixmap(headPicture());
    headRow->addWidget(picture);
    layout->addWidget(head);

    model_ = new QFileSystemModel(this);
    model_->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
    // Files that do not match the filter are hidden rather than shown greyed out.
    model_->setNameFilterDisables(false);
    model_->setRootPath(QString());
    // Writable for "Neuen Ordner erstellen"; the views never start renaming on their own.
    model_->setReadOnly(false);

    auto *tools = new QHBoxLayout;
    tools->setContentsMargins(8, 0, 8, 0);
    folderBox = new QComboBox(this);
    folderBox->setObjectName(QStringLiteral("folderBox"));
    folderBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    tools->addWidget(folderBox, 1);
    // Adds an auto-raised tool button with a standard style icon to the tool row. It captures the
    // row by reference and is only called while the constructor runs.
    auto tool = [&](QStyle::StandardPixmap icon, const QString &hint) {
        auto *b = new QToolButton(this);
        b->setIcon(style()->standardIcon(icon));
        b->setToolTip(hint);
        b->setAutoRaise(true);
        tools->addWidget(b);
        return b;
    };
    upButton = tool(QStyle::SP_FileDialogToParent, QStringLiteral("Übergeordneter Ordner"));
    desktopButton = tool(QStyle::SP_DesktopIcon, QStringLiteral("Desktop anzeigen"));
    newFolderButton = tool(QStyle::SP_FileDialogNewFolder, QStringLiteral("Neuen Ordner erstellen"));
    listButton = tool(QStyle::SP_FileDialogListView, QStringLiteral("Liste"));
    detailsButton = tool(QStyle::SP_FileDialogDetailedView, QStringLiteral("Details"));
    for (QToolButton *b : {listButton, detailsButton})
        b->setCheckable(true);
    // The exclusive group keeps at most one of List and Details checked; detailsView() reads that
    // state.
    auto *views = new QButtonGroup(this);
    views->setExclusive(true);
    views->addButton(listButton);
    views->addButton(detailsButton);
    layout->addLayout(tools);

    listView = new QListView(this);
    listView->setModel(model_);
    listView->setViewMode(QListView::ListMode);
    listView->setFlow(QListView::TopToBottom);
    listView->setWrapping(true);
    listView->setResizeMode(QListView::Adjust);
    // With no edit triggers, renaming starts only through the explicit edit() call in
    // createFolder, which opens an editor regardless of triggers.
    listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    detailView = new QTreeView(this);
    detailView->setModel(model_);
    detailView->setRootIsDecorated(false);
    detailView->setItemsExpandable(false);
    detailView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    detailView->header()->resizeSection(0, 220);
    // Both views share one selection model, so the currentChanged connection below reports
    // selections from either view.
    detailView->setSelectionModel(listView->selectionModel());
    auto *viewBox = new QVBoxLayout;
    viewBox->setContentsMargins(8, 0, 8, 0);
    viewBox->addWidget(listView);
    viewBox->addWidget(detailView);
    // The list view is shown first; the List and Details buttons swap which view is visible.
    detailView->hide();
    layout->addLayout(viewBox, 1);

    auto *bottom = new QGridLayout;
    bottom->setContentsMargins(8, 0, 8, 0);
    bottom->addWidget(new QLabel(QStringLiteral("Dateiname:"), this), 0, 0);
    fileNameEdit = new QLineEdit(this);
    fileNameEdit->setMaxLength(255);
    bottom->addWidget(fileNameEdit, 0, 1);
    bottom->addWidget(new QLabel(QStringLiteral("Dateityp:"), this), 1, 0);
    fileTypeBox = new QComboBox(this);
    bottom->addWidget(fileTypeBox, 1, 1);
    openButton = new QPushButton(QStringLiteral("Öffnen"), this);
    QFont bold = openButton->font();
    bold.setBold(true);
    openButton->setFont(bold);
    openButton->setDefault(true);
    openButton->setEnabled(false);
    cancelButton = new QPushButton(QStringLiteral("Abbrechen"), this);
    bottom->addWidget(openButton, 0, 2);
    bottom->addWidget(cancelButton, 1, 2);
    bottom->setColumnStretch(1, 1);
    layout->addLayout(bottom);

    statusPane = new QLabel(this);
    statusPane->setObjectName(QStringLiteral("statusPane"));
    statusPane->setFrameShape(QFrame::StyledPanel);
    statusPane->setFrameShadow(QFrame::Sunken);
    statusPane->setFixedHeight(20);
    // An Ignored horizontal policy keeps a long path from widening the dialog; updateStatus
    // shortens the path to the pane's width instead.
    statusPane->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(statusPane);

    // Changing the file type re-filters the shown files at once.
    connect(fileTypeBox, &QComboBox::currentIndexChanged, this, &SoundFileDialog::applyMask);
    connect(listView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { itemSelected(current); });
    // Double-clicking enters folders only; a file is never opened this way and still needs Öffnen.
    auto enter = [this](const QModelIndex &index) {
        if (model_->isDir(index))
            setCurrentFolder(model_->filePath(index));
    };
    connect(listView, &QListView::doubleClicked, this, enter);
    connect(detailView, &QTreeView::doubleClicked, this, enter);
    connect(upButton, &QToolButton::clicked, this, [this] {
        QDir dir(currentFolder());
        if (dir.cdUp())
            setCurrentFolder(dir.absolutePath());
    });
    connect(desktopButton, &QToolButton::clicked, this, [this] {
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        setCurrentFolder(QDir(desktop).exists() ? desktop : QDir::homePath());
    });
    connect(newFolderButton, &QToolButton::clicked, this, &SoundFileDialog::createFolder);
    connect(listButton, &QToolButton::clicked, this, [this] {
        detailView->hide();
        listView->show();
    });
    connect(detailsButton, &QToolButton::clicked, this, [this] {
        listView->hide();
        detailView->show();
    });
    connect(folderBox, &QComboBox::activated, this,
            [this](int index) { setCurrentFolder(folderBox->itemData(index).toString()); });
    connect(openButton, &QPushButton::clicked, this, [this] {
        // result is set before accept(); Abbrechen only rejects and leaves result unchanged.
        result = 1;
        accept();
    });
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

QString SoundFileDialog::currentFolder() const { return model_->filePath(listView->rootIndex()); }

bool SoundFileDialog::detailsView() const { return detailsButton->isChecked(); }

void SoundFileDialog::setCurrentFolder(const QString &path)
{
    // A path the model cannot index leaves the views and the folder box as they were.
    const QModelIndex root = model_->index(path);
    if (!root.isValid())
        return;
    listView->setRootIndex(root);
    detailView->setRootIndex(root);
    fillFolderBox();
}

// Lists the folder and each of its ancestors, root first. For "/home/user" the entries are "/", "
// home" and "    user", indented two spaces per level and each with its absolute path as data. The
// last entry, the current folder, is selected.
void SoundFileDialog::fillFolderBox()
{
    folderBox->clear();
    QDir dir(currentFolder());
    QStringList chain;
    do {
        chain.prepend(dir.absolutePath());
    } while (dir.cdUp());
    for (int i = 0; i < chain.size(); ++i) {
        // The top entry shows its whole path; the others show only their folder name.
        const QString name = i == 0 ? chain[i] : QDir(chain[i]).dirName();
        folderBox->addItem(style()->standardIcon(QStyle::SP_DirIcon), QString(i * 2, QLatin1Char(' ')) + name, chain[i]);
    }
    folderBox->setCurrentIndex(folderBox->count() - 1);
}

void SoundFileDialog::showEvent(QShowEvent *e)
{
    // Only a show the program asks for (show or exec), not one the window system causes, resets
    // the dialog to startDirectory and fileTypes.
    if (!e->spontaneous()) {
        setCurrentFolder(startDirectory);
        // Clearing and refilling the box already emit currentIndexChanged and so run applyMask.
        // The explicit call below also covers an empty type list, where nothing is emitted and the
        // mask is "*.*".
        fileTypeBox->clear();
        fileTypeBox->addItems(fileTypes);
        if (!fileTypes.isEmpty())
            fileTypeBox->setCurrentIndex(0);
        applyMask();
        fileNameEdit->clear();
        listButton->setChecked(true);
        detailView->hide();
        listView->show();
    }
    QDialog::showEvent(e);
}

void SoundFileDialog::applyMask()
{
    // Example: "Wavedatei (*.wav)" gives the filter {"*.wav"}, while "*.*" or no selected type
    // gives no filter, which shows every file. Because the model's filter includes AllDirs,
    // folders stay visible under any name filter.
    const QString mask = fileTypeBox->currentIndex() >= 0 ? MaskFromFileType(fileTypeBox->currentText()) : QStringLiteral("*.*");
    model_->setNameFilters(mask == QLatin1String("*.*") ? QStringList() : QStringList{mask});
}

void SoundFileDialog::itemSelected(const QModelIndex &index)
{
    if (!index.isValid()) {
        statusPane->clear();
        return;
    }
    // Selecting a folder leaves the previously chosen file, the name field and the Öffnen state as
    // they were.
    if (model_->isDir(index))
        return;
    fileName = model_->fileName(index);
    fullPath = model_->filePath(index);
    fileNameEdit->setText(fileName);
    openButton->setEnabled(true);
    updateStatus();
}

void SoundFileDialog::updateStatus()
{
    const QFontMetrics fm(statusPane->font());
    // Fits the full path, less a small margin, into the pane's current width, measured in the
    // pane's own font.
    statusPane->setText(ShortenPath(fullPath, statusPane->width() - 8,
                                    [&fm](const QString &t) { return fm.horizontalAdvance(t); }));
}

void SoundFileDialog::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    // Re-shortens the path for the new width, but only once a file has been chosen.
    if (!fullPath.isEmpty())
        updateStatus();
}

void SoundFileDialog::createFolder()
{
    QDir dir(currentFolder());
    QString name = QStringLiteral("Neuer Ordner");
    // Picks the first free name: "Neuer Ordner", then "Neuer Ordner (2)", "(3)" and so on.
    for (int i = 2; dir.exists(name); ++i)
        name = QStringLiteral("Neuer Ordner (%1)").arg(i);
    const QModelIndex created = model_->mkdir(listView->rootIndex(), name);
    if (created.isValid()) {
        // The new folder is selected and opened for renaming in whichever view is showing;
        // renaming works only because the model is writable.
        QAbstractItemView *view = detailsView() ? static_cast<QAbstractItemView *>(detailView) : listView;
        view->setCurrentIndex(created);
        view->edit(created);
    }
}
