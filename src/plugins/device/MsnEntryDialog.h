#pragma once
// MsnEntryDialog: the dialog that adds or changes one own number.
#include <QDialog>

class QLineEdit;
class QPushButton;

class MsnEntryDialog : public QDialog {
    Q_OBJECT
public:
    explicit MsnEntryDialog(QWidget *parent = nullptr);

    // What the page hands in before showing and reads back afterwards.
    QString msn;
    QString name;
    int result = 0; // 1 when accepted with a number

    void showEvent(QShowEvent *e) override;

    QLineEdit *msnEdit; // number: digits only, 20 at most
    QLineEdit *descriptionEdit; // description, 30 at most
    QPushButton *okButton; // msninclude_ok

private:
    void acceptEntry();
};
