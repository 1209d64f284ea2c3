#pragma once
// Tcontacteditform: the window in which the user creates or changes one
// contact (names and address on one tab, phone numbers on the other). It
// edits the in-memory contact of its slot in place and asks the main window
// to store it (WMSAVECONDATA, sent, so the store has finished when it
// returns); when it closes it posts WMCLOSECONTACTFORM with its tag. It reads
// only the categories from the database.
#include "ContactEditRules.h"

#include <QDialog>
#include <functional>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QToolButton;
class TvmMiniKontakt;
namespace platform {
class FormMessages;
}

namespace viewer {

class ContactStore;

class Tcontacteditform : public QDialog {
    Q_OBJECT
public:
    // contacts: the main window's table of in-memory contacts (MiniContacts);
    // store: reads the categories (may be null: no categories).
    Tcontacteditform(const std::vector<TvmMiniKontakt *> *contacts, ContactStore *store, QWidget *parent = nullptr);

    // Set by the main window before showing.
    int tag = -1;
    platform::FormMessages *ownerWindow = nullptr;
    int contactSlot = -1;
    int mode = 0; // 0 new contact, 1 existing contact
    QString presetNumber;

    bool disabledState() const { return disabled_; }
    bool modified() const { return modified_; }
    bool displayNameFollows() const { return follower_.follows(); }
    TvmMiniKontakt *contact() const;

    // Controls, named as the form has always named them.
    QComboBox *RzCoBo1;   // Anrede
    QLineEdit *RzEdit1;   // Titel/Akad.Grad
    QLineEdit *RzEdit2;   // Vorname
    QLineEdit *RzEdit3;   // Name
    QLineEdit *RzEdit4;   // Firma
    QLineEdit *RzEdit9;   // Kontaktbezeichnung
    QToolButton *hintButton;
    QLineEdit *RzEdit5;   // Straße
    QLineEdit *RzEdit6;   // PLZ
    QLineEdit *RzEdit7;   // Ort
    QLineEdit *RzEdit8;   // Zustellzusatz
    QComboBox *RzComboBox1; // Kategorie
    QTabWidget *pages;
    QTableWidget *SG1;
    QPushButton *addButton, *editButton, *deleteButton;
    QPushButton *okButton, *applyButton, *cancelButton;

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void reject() override;

private:
    // Every way of closing ends here once: the main window hears of it.
    void formClosed();

private:
    void GetKategorien();
    void disableForm();
    bool FieldInitialNew();
    bool FieldInitialEdit();
    bool SetBlankGrid();
    bool SetGridLines();
    void CheckNewNumber();
    bool GetDataToSave();
    int CheckKate(const QString &text);
    void conedit_okExecute();
    void conedit_uebernExecute();
    void NewComData();
    void EditComData();
    void DelComData();
    // The position (column 6) of the selected grid row, -1 when there is none.
    int selectedPosition() const;
    // The contact being edited; without one, the operation's message and nullptr.
    TvmMiniKontakt *contactFor(const QString &operation);
    // Applies change to the selected number (its position checked) and redraws
    // the numbers when it returns true; errors give the operation's message.
    void changeSelectedNumber(const QString &operation, const std::function<bool(TvmMiniKontakt &, int)> &change);
    void numbersChanged();
    bool editNumber(TvmKomm &values);
    void markModified();
    void updateActions();
    QString proposal() const;
    void nameChanged();

    const std::vector<TvmMiniKontakt *> *contacts_;
    ContactStore *store_;
    std::vector<contactedit::Category> categories_;
    contactedit::DisplayNameFollower follower_;
    bool loading_ = false;
    bool disabled_ = false;
    bool modified_ = false;
    bool closed_ = false;
};

} // namespace viewer
