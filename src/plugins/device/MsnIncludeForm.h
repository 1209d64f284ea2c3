#pragma once
// TMSNIncludeForm: the dialog that adds or changes one own number.
#include <QDialog>

class QLineEdit;
class QPushButton;

class TMSNIncludeForm : public QDialog {
    Q_OBJECT
public:
    explicit TMSNIncludeForm(QWidget *parent = nullptr);

    // What the page hands in before showing and reads back afterwards.
    QString msn;
    QString name;
    int result = 0; // 1 when accepted with a number

    void showEvent(QShowEvent *e) override;

    QLineEdit *E1; // number: digits only, 20 at most
    QLineEdit *E2; // description, 30 at most
    QPushButton *okButton; // msninclude_ok

private:
    void msninclude_okExecute();
};
