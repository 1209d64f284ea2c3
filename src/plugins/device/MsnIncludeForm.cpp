/*
 * Shows a fixed-size dialog for one number and its description. The caller sets msn and name
 * before showing; showEvent copies them into the two fields, and OK copies the fields back and
 * sets result to 1. The number field takes only digits, and OK is enabled only while that field
 * holds text. result is set only by the OK handler and is not cleared by Cancel or by a new
 * showing.
 */
#include "MsnIncludeForm.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

TMSNIncludeForm::TMSNIncludeForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("MSNIncludeForm"));
    setWindowTitle(QStringLiteral("MSN's Hinzufügen/Ändern"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(333, 154);
    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("MSN (Telefonnummer)"), this), 0, 0, 1, 3);
    E1 = new QLineEdit(this);
    E1->setObjectName(QStringLiteral("E1"));
    E1->setMaxLength(20);
    // Only digits ever reach the field; everything else typed is dropped.
    E1->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), E1));
    grid->addWidget(E1, 1, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Bezeichnung (z.B. Hauptanschluß oder Fax)"), this), 2, 0, 1, 3);
    E2 = new QLineEdit(this);
    E2->setObjectName(QStringLiteral("E2"));
    E2->setMaxLength(30);
    grid->addWidget(E2, 3, 0, 1, 3);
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
    okButton->setEnabled(false);
    // setText in showEvent also emits textChanged, so a non-empty msn handed in enables OK as soon
    // as the dialog shows.
    connect(E1, &QLineEdit::textChanged, this, [this](const QString &t) { okButton->setEnabled(!t.isEmpty()); });
    connect(okButton, &QPushButton::clicked, this, &TMSNIncludeForm::msninclude_okExecute);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TMSNIncludeForm::showEvent(QShowEvent *e)
{
    // The fields are filled again on every showing, so edits made before an earlier Cancel are not
    // kept.
    E1->setText(msn);
    E2->setText(name);
    E1->setFocus();
    QDialog::showEvent(e);
}

void TMSNIncludeForm::msninclude_okExecute()
{
    // This repeats the button's enable rule. With an empty number, msn, name and result keep their
    // values, but the dialog is still accepted.
    if (!E1->text().isEmpty()) {
        msn = E1->text();
        name = E2->text();
        result = 1;
    }
    accept();
}
