#include "DevicePage.h"

#include "MsnIncludeForm.h"
#include "platform/AppDir.h"
#include "platform/Exceptions.h"
#include "platform/MessageBox.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace doravel {

namespace {

QString cell(const QTableWidget *grid, int row, int column)
{
    const QTableWidgetItem *item = grid->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

TLurvik_Stp::TLurvik_Stp(QWidget *parent) : plugin::StoreSettingsPage(parent)
{
    body()->addWidget(new QLabel(QStringLiteral("Eingetragene eigene Apparate (MSN's):"), this));
    auto *row = new QHBoxLayout;
    SG1 = new QTableWidget(1, 2, this);
    SG1->setObjectName(QStringLiteral("SG1"));
    SG1->setHorizontalHeaderLabels({QStringLiteral("MSN"), QStringLiteral("Bezeichnung")});
    SG1->verticalHeader()->hide();
    SG1->setColumnWidth(0, 110);
    SG1->setColumnWidth(1, 238);
    SG1->setSelectionBehavior(QAbstractItemView::SelectRows);
    SG1->setSelectionMode(QAbstractItemView::SingleSelection);
    SG1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SG1->setAlternatingRowColors(true);
    SG1->verticalHeader()->setDefaultSectionSize(20);
    SG1->setStyleSheet(QStringLiteral("QTableWidget { alternate-background-color: palette(tool-tip-base); "
                                      "selection-background-color: #B6CAEA; selection-color: black; }"));
    row->addWidget(SG1, 1);
    auto *buttons = new QVBoxLayout;
    B1 = new QPushButton(QStringLiteral("Hinzufügen"), this);
    QFont bold = B1->font();
    bold.setBold(true);
    B1->setFont(bold);
    B2 = new QPushButton(QStringLiteral("Ändern"), this);
    B3 = new QPushButton(QStringLiteral("Löschen"), this);
    for (QPushButton *b : {B1, B2, B3})
        buttons->addWidget(b);
    buttons->addStretch(1);
    row->addLayout(buttons);
    body()->addLayout(row, 1);
    connect(B1, &QPushButton::clicked, this, &TLurvik_Stp::B1Click);
    connect(B2, &QPushButton::clicked, this, &TLurvik_Stp::B2Click);
    connect(B3, &QPushButton::clicked, this, &TLurvik_Stp::B3Click);
    connect(SG1, &QTableWidget::cellDoubleClicked, this, [this] { B2Click(); });
}

TLurvik_Stp::~TLurvik_Stp() = default;

void TLurvik_Stp::refuse()
{
    for (QWidget *w : {static_cast<QWidget *>(SG1), static_cast<QWidget *>(B1), static_cast<QWidget *>(B2),
                       static_cast<QWidget *>(B3)})
        w->setEnabled(false);
}

void TLurvik_Stp::FormShow()
{
    loadInfoBox(QStringLiteral("infoboxmsn.rtf"));
    loadSettings(TLurvikIniUser::DevicePage, QStringLiteral("msns"), false);
}

void TLurvik_Stp::SetValuesToFields()
{
    if (!settingsLoaded())
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    for (const TMSNRecord &r : ini_->MSNS) {
        if (r.MSN.isEmpty())
            continue;
        setRow(ensureEmptyRow(), r.MSN, r.Name);
    }
    QGuiApplication::restoreOverrideCursor();
    notifyHost(false, false);
}

// The grid keeps one data row; an empty one only as its only data row, so
// the row to fill is the empty one or a new last row.
int TLurvik_Stp::ensureEmptyRow()
{
    for (int row = 0; row < SG1->rowCount(); ++row)
        if (cell(SG1, row, 0).isEmpty())
            return row;
    SG1->insertRow(SG1->rowCount());
    return SG1->rowCount() - 1;
}

void TLurvik_Stp::setRow(int row, const QString &msn, const QString &name)
{
    SG1->setItem(row, 0, new QTableWidgetItem(msn));
    SG1->setItem(row, 1, new QTableWidgetItem(name));
}

int TLurvik_Stp::selectedRow() const
{
    const auto rows = SG1->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TLurvik_Stp::B1Click()
{
    TMSNIncludeForm dialog(this);
    dialog.exec();
    if (dialog.result != 1)
        return;
    const int row = ensureEmptyRow();
    setRow(row, dialog.msn, dialog.name);
    SG1->selectRow(row);
    notifyHost(true, true);
}

void TLurvik_Stp::B2Click()
{
    const int row = selectedRow();
    if (row < 0 || cell(SG1, row, 0).isEmpty())
        return;
    TMSNIncludeForm dialog(this);
    dialog.msn = cell(SG1, row, 0);
    dialog.name = cell(SG1, row, 1);
    dialog.exec();
    if (dialog.result != 1)
        return;
    setRow(row, dialog.msn, dialog.name);
    notifyHost(true, true);
}

void TLurvik_Stp::B3Click()
{
    const int row = selectedRow();
    if (row < 0 || cell(SG1, row, 0).isEmpty())
        return;
    if (!platform::AskYesNo(QStringLiteral("Ausgewählte MSN löschen?")))
        return;
    if (SG1->rowCount() > 1)
        SG1->removeRow(row);
    else
        setRow(row, QString(), QString());
    notifyHost(true, true);
}

bool TLurvik_Stp::WriteIni()
{
    if (!ini_) {
        notifyHost(false, false);
        platform::ShowError(QStringLiteral("Objekt ist nicht initialisiert!\r\nVorgang wird abgebrochen."));
        refuse();
        return false;
    }
    if (SG1->rowCount() == 0)
        return true;
    TMSNRecordArray list;
    for (int row = 0; row < SG1->rowCount(); ++row) {
        const QString msn = cell(SG1, row, 0);
        if (msn.isEmpty())
            continue;
        list.push_back({msn.left(TMSNRecord::kMsnChars), cell(SG1, row, 1).left(TMSNRecord::kNameChars)});
    }
    ini_->WriteLocked = false;
    ini_->MSNS = list;
    const bool written = ini_->WriteMSNSToFile(list);
    ini_->WriteLocked = true;
    // A failed save (the settings object showed why) keeps Übernehmen usable.
    if (!written) {
        notifyHost(true, true);
        return false;
    }
    notifyPrograms();
    notifyHost(false, false);
    return true;
}

} // namespace doravel
