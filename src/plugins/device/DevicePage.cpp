/*
 * Builds the device page: a grid of MSNs and descriptions with Hinzufügen, Ändern and Löschen
 * buttons, and a country code field. loadPage loads the information text and the settings with the
 * MSN list file, and fillFields copies them into the grid. Every edit goes through MsnEntryDialog
 * or the field and calls notifyHost(true, true) so the host enables its apply button. WriteIni
 * checks the country code, gathers the rows that have an MSN, writes the MSN list and, only when
 * the country code changed, the settings file, then tells the running programs. A row whose MSN
 * cell is empty counts as no entry everywhere.
 */
#include "DevicePage.h"

#include "plugins/device/MsnEntryDialog.h"
#include "platform/AppDir.h"
#include "platform/Exceptions.h"
#include "platform/MessageBox.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <vector>

namespace doravel {

namespace {

const QString kCountryCodeRule = QStringLiteral("Landesvorwahl: nur Ziffern, ein bis drei Stellen (z.B. 49).");

// A cell that never got an item reads as empty, like an emptied one.
QString cell(const QTableWidget *grid, int row, int column)
{
    const QTableWidgetItem *item = grid->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

SettingsPageForm::SettingsPageForm(QWidget *parent) : plugin::StoreSettingsPage(parent)
{
    body()->addWidget(new QLabel(QStringLiteral("Eingetragene eigene Apparate (MSN's):"), this));
    auto *row = new QHBoxLayout;
    // Starts with one empty row, the placeholder that fillFields and ensureEmptyRow fill first.
    msnTable = new QTableWidget(1, 2, this);
    msnTable->setObjectName(QStringLiteral("SG1"));
    msnTable->setHorizontalHeaderLabels({QStringLiteral("MSN"), QStringLiteral("Bezeichnung")});
    msnTable->verticalHeader()->hide();
    msnTable->setColumnWidth(0, 110);
    msnTable->setColumnWidth(1, 238);
    msnTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    msnTable->setSelectionMode(QAbstractItemView::SingleSelection);
    // No editing in the grid; entries change only through the dialog.
    msnTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    msnTable->setAlternatingRowColors(true);
    msnTable->verticalHeader()->setDefaultSectionSize(20);
    msnTable->setStyleSheet(QStringLiteral("QTableWidget { alternate-background-color: palette(tool-tip-base); "
                                      "selection-background-color: #B6CAEA; selection-color: black; }"));
    row->addWidget(msnTable, 1);
    auto *buttons = new QVBoxLayout;
    addMsnButton = new QPushButton(QStringLiteral("Hinzufügen"), this);
    QFont bold = addMsnButton->font();
    bold.setBold(true);
    addMsnButton->setFont(bold);
    changeMsnButton = new QPushButton(QStringLiteral("Ändern"), this);
    deleteMsnButton = new QPushButton(QStringLiteral("Löschen"), this);
    for (QPushButton *b : {addMsnButton, changeMsnButton, deleteMsnButton})
        buttons->addWidget(b);
    buttons->addStretch(1);
    row->addLayout(buttons);
    body()->addLayout(row, 1);
    auto *country = new QHBoxLayout;
    auto *countryLabel = new QLabel(QStringLiteral("Landesvorwahl der eigenen Rufnummern (ohne +):"), this);
    countryCodeEdit = new QLineEdit(this);
    countryCodeEdit->setObjectName(QStringLiteral("countryCode"));
    // Up to three digits, the empty text included; WriteIni checks the trimmed text again with
    // IsCountryCode.
    countryCodeEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), countryCodeEdit));
    countryCodeEdit->setMaximumWidth(60);
    countryLabel->setBuddy(countryCodeEdit);
    country->addWidget(countryLabel);
    country->addWidget(countryCodeEdit);
    country->addStretch(1);
    body()->addLayout(country);
    // textEdited fires only for the user's typing, so setText in fillFields does not mark the page
    // modified.
    connect(countryCodeEdit, &QLineEdit::textEdited, this, [this] { notifyHost(true, true); });
    connect(addMsnButton, &QPushButton::clicked, this, &SettingsPageForm::addMsn);
    connect(changeMsnButton, &QPushButton::clicked, this, &SettingsPageForm::changeMsn);
    connect(deleteMsnButton, &QPushButton::clicked, this, &SettingsPageForm::deleteMsn);
    // A double click acts like Ändern on the selected row.
    connect(msnTable, &QTableWidget::cellDoubleClicked, this, [this] { changeMsn(); });
}

SettingsPageForm::~SettingsPageForm() = default;

void SettingsPageForm::refuse()
{
    // Every input control is disabled; the information box stays readable.
    for (QWidget *w : {static_cast<QWidget *>(msnTable), static_cast<QWidget *>(addMsnButton), static_cast<QWidget *>(changeMsnButton),
                       static_cast<QWidget *>(deleteMsnButton), static_cast<QWidget *>(countryCodeEdit)})
        w->setEnabled(false);
}

void SettingsPageForm::loadPage()
{
    loadInfoBox(QStringLiteral("infoboxmsn.rtf"));
    // readValues is true because the country code comes from the settings values, not from the MSN
    // list.
    loadSettings(SettingsRole::DevicePage, QStringLiteral("msns"), true);
}

void SettingsPageForm::fillFields()
{
    // The override cursor is set only after this check, so an early return leaves the cursor
    // unchanged.
    if (!settingsLoaded())
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    countryCodeEdit->setText(settings_->countryCode);
    // As ensureEmptyRow for each entry, in one pass: the empty rows are
    // filled first, then the rest go to new rows added at once.
    std::vector<const MsnEntry *> entries;
    for (const MsnEntry &r : settings_->msns)
        if (!r.MSN.isEmpty())
            entries.push_back(&r);
    size_t next = 0;
    // Entries without an MSN are left out. E.g. one empty row and three entries: row 0 gets entry
    // 0, the grid grows from one row to three, and rows 1 and 2 get entries 1 and 2.
    for (int row = 0; row < msnTable->rowCount() && next < entries.size(); ++row) {
        if (cell(msnTable, row, 0).isEmpty()) {
            setRow(row, entries[next]->MSN, entries[next]->Name);
            ++next;
        }
    }
    const int first = msnTable->rowCount();
    // All remaining rows are added with a single setRowCount before they are filled.
    msnTable->setRowCount(first + int(entries.size() - next));
    for (int row = first; next < entries.size(); ++row, ++next)
        setRow(row, entries[next]->MSN, entries[next]->Name);
    QGuiApplication::restoreOverrideCursor();
    // Freshly loaded values: nothing to apply.
    notifyHost(false, false);
}

// The grid keeps one data row; an empty one only as its only data row, so
// the row to fill is the empty one or a new last row.
int SettingsPageForm::ensureEmptyRow()
{
    for (int row = 0; row < msnTable->rowCount(); ++row)
        if (cell(msnTable, row, 0).isEmpty())
            return row;
    // No empty row left: a new last row is appended.
    msnTable->insertRow(msnTable->rowCount());
    return msnTable->rowCount() - 1;
}

void SettingsPageForm::setRow(int row, const QString &msn, const QString &name)
{
    // Each call replaces both items of the row.
    msnTable->setItem(row, 0, new QTableWidgetItem(msn));
    msnTable->setItem(row, 1, new QTableWidgetItem(name));
}

int SettingsPageForm::selectedRow() const
{
    // The selection mode is single, so the first selected row is the only one; -1 when nothing is
    // selected.
    const auto rows = msnTable->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void SettingsPageForm::addMsn()
{
    MsnEntryDialog dialog(this);
    dialog.exec();
    // Only the dialog's acceptEntry sets result to 1, and only for a non-empty MSN; Abbrechen
    // leaves the grid as it was.
    if (dialog.result != 1)
        return;
    const int row = ensureEmptyRow();
    setRow(row, dialog.msn, dialog.name);
    msnTable->selectRow(row);
    notifyHost(true, true);
}

void SettingsPageForm::changeMsn()
{
    const int row = selectedRow();
    // The empty placeholder row cannot be changed or deleted.
    if (row < 0 || cell(msnTable, row, 0).isEmpty())
        return;
    MsnEntryDialog dialog(this);
    dialog.msn = cell(msnTable, row, 0);
    dialog.name = cell(msnTable, row, 1);
    dialog.exec();
    if (dialog.result != 1)
        return;
    setRow(row, dialog.msn, dialog.name);
    notifyHost(true, true);
}

void SettingsPageForm::deleteMsn()
{
    const int row = selectedRow();
    if (row < 0 || cell(msnTable, row, 0).isEmpty())
        return;
    if (!platform::AskYesNo(QStringLiteral("Ausgewählte MSN löschen?")))
        return;
    // The last row is emptied instead of removed, so the grid keeps its placeholder row.
    if (msnTable->rowCount() > 1)
        msnTable->removeRow(row);
    else
        setRow(row, QString(), QString());
    notifyHost(true, true);
}

bool SettingsPageForm::WriteIni()
{
    if (!settings_) {
        // The host's apply button is turned off before the error box, since this page cannot save.
        notifyHost(false, false);
        platform::ShowError(QStringLiteral("Objekt ist nicht initialisiert!\r\nVorgang wird abgebrochen."));
        refuse();
        return false;
    }
    const QString countryCode = countryCodeEdit->text().trimmed();
    // A failed check keeps the page modified, so the user can correct the field and apply again.
    if (!IsCountryCode(countryCode)) {
        platform::ShowError(QStringLiteral("# Lurvik_Stp - WriteIni\r\nNicht gespeichert \\ ") + kCountryCodeRule);
        notifyHost(true, true);
        return false;
    }
    // With no rows at all nothing is written, and the save still counts as done.
    if (msnTable->rowCount() == 0)
        return true;
    MsnEntries list;
    for (int row = 0; row < msnTable->rowCount(); ++row) {
        const QString msn = cell(msnTable, row, 0);
        if (msn.isEmpty())
            continue;
        // Both columns are cut to the lengths MsnEntry allows.
        list.push_back({msn.left(MsnEntry::kMsnChars), cell(msnTable, row, 1).left(MsnEntry::kNameChars)});
    }
    // Writes are unlocked only for this save and locked again whatever its outcome.
    settings_->writeLocked = false;
    settings_->msns = list;
    // The settings file is only touched for a new country code.
    const bool countryChanged = countryCode != settings_->countryCode;
    settings_->countryCode = countryCode;
    // The && short-circuits: the settings file is written only after the MSN list succeeded, and
    // only for a changed country code.
    const bool written = settings_->writeMsnList(list) && (!countryChanged || settings_->writeSettings());
    settings_->writeLocked = true;
    // A failed save (the settings object showed why) keeps Übernehmen usable.
    if (!written) {
        notifyHost(true, true);
        return false;
    }
    // After a successful save the programs read the settings again and the page is no longer
    // modified.
    notifyPrograms();
    notifyHost(false, false);
    return true;
}

} // namespace doravel
