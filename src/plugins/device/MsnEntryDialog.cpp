/*
 * Builds the modal dialog for one MSN and its description. The caller sets msn and name before
 * exec; showEvent copies them into the fields, and acceptEntry copies the fields back and sets
 * result to 1 only when the MSN field is not empty. OK is enabled only while the MSN field holds
 * text.
 */
#include "plugins/device/MsnEntryDialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

MsnEntryDialog::MsnEntryDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("MSNIncludeForm"));
    setWindowTitle(QStringLiteral("MSN's Hinzufügen/Ändern"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(333, 154);
    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("MSN (Telefonnummer)"), this), 0, 0, 1, 3);
    msnEdit = new QLineEdit(this);
    msnEdit->setObjectName(QStringLiteral("E1"));
    // At most 20 digits; the validator below lets nothing else in.
    msnEdit->setMaxLength(20);
    // Only digits ever reach the field; everything else typed is dropped.
    msnEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), msnEdit));
    grid->addWidget(msnEdit, 1, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Bezeichnung (z.B. Hauptanschluß oder Fax)"), this), 2, 0, 1, 3);
    descriptionEdit = new QLineEdit(this);
    descriptionEdit->setObjectName(QStringLiteral("E2"));
    descriptionEdit->setMaxLength(30);
    grid->addWidget(descriptionEdit, 3, 0, 1, 3);
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("msninclude_ok"));
    QFont bold = okButton->font();
    bold.setBold(true);
    okButton->setFont(bold);
    okButton->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    grid->addWidget(okButton, 4, 1);
    grid->addWidget(cancel, 4, 2);
    grid->setColumnStretch(0, 1);
    // Disabled until the MSN field has text; setText in showEvent enables it when an existing MSN
    // is edited.
    okButton->setEnabled(false);
    connect(msnEdit, &QLineEdit::textChanged, this, [this](const QString &t) { okButton->setEnabled(!t.isEmpty()); });
    connect(okButton, &QPushButton::clicked, this, &MsnEntryDialog::acceptEntry);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void MsnEntryDialog::showEvent(QShowEvent *e)
{
    // The fields are filled when the dialog is shown, so values the caller sets after construction
    // still appear.
    msnEdit->setText(msn);
    descriptionEdit->setText(name);
    msnEdit->setFocus();
    QDialog::showEvent(e);
}

void MsnEntryDialog::acceptEntry()
{
    // accept() closes the dialog in every case, but an empty MSN leaves msn, name and result
    // untouched.
    if (!msnEdit->text().isEmpty()) {
        msn = msnEdit->text();
        name = descriptionEdit->text();
        result = 1;
    }
    accept();
}
