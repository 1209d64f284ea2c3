#pragma once
// ContactEditDialog: the window in which the user creates or changes one
// contact (names and address on one tab, phone numbers on the other). It
// edits the in-memory contact of its slot in place and asks the main window
// to store it (saveContact, sent, so the store has finished when it
// returns); when it closes it posts closeContactWindow with its tag. It reads
// only the categories from the database.
#include "viewer/contacts/ContactEditRules.h"

#include <QDialog>
#include <functional>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QToolButton;
class EditedContact;
namespace platform {
class FormMessages;
}

namespace viewer {

class ContactStore;

class ContactEditDialog : public QDialog {
    Q_OBJECT
public:
    // contacts: the main window's table of in-memory contacts (MiniContacts);
    // store: reads the categories (may be null: no categories).
    ContactEditDialog(const std::vector<EditedContact *> *contacts, ContactStore *store, QWidget *parent = nullptr);

    // Set by the main window before showing.
    int tag = -1;
    platform::FormMessages *ownerWindow = nullptr;
    int contactSlot = -1;
    int mode = 0; // 0 new contact, 1 existing contact
    QString presetNumber;

    bool disabledState() const { return disabled_; }
    bool modified() const { return modified_; }
    // Told by the main window while it handles saveContact.
    void setSaveResult(bool saved) { saved_ = saved; }
    bool displayNameFollows() const { return follower_.follows(); }
    EditedContact *contact() const;

    // Controls (public for the tests), with the field each one edits.
    QComboBox *salutationBox;   // Anrede
    QLineEdit *titleEdit;   // Titel/Akad.Grad
    QLineEdit *firstNameEdit;   // Vorname
    QLineEdit *lastNameEdit;   // Name
    QLineEdit *companyEdit;   // Firma
    QLineEdit *displayNameEdit;   // Kontaktbezeichnung
    QToolButton *hintButton;
    QLineEdit *streetEdit;   // Straße
    QLineEdit *postcodeEdit;   // PLZ
    QLineEdit *townEdit;   // Ort
    QLineEdit *addressSupplementEdit;   // Zustellzusatz
    QComboBox *categoryBox; // Kategorie
    QTabWidget *pages;
    QTableWidget *numberGrid;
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
    void getKategorien();
    void disableForm();
    bool fieldInitialNew();
    bool fieldInitialEdit();
    bool setBlankGrid();
    bool setGridLines();
    void checkNewNumber();
    bool getDataToSave();
    int checkKate(const QString &text);
    // Asks the main window to store the contact; true when it was stored.
    bool saveContact();
    void onOkClicked();
    void onApplyClicked();
    void newComData();
    void editComData();
    void delComData();
    // The position (column 6) of the selected grid row, -1 when there is none.
    int selectedPosition() const;
    // The contact being edited; without one, the operation's message and nullptr.
    EditedContact *contactFor(const QString &operation);
    // Applies change to the selected number (its position checked) and redraws
    // the numbers when it returns true; errors give the operation's message.
    void changeSelectedNumber(const QString &operation, const std::function<bool(EditedContact &, int)> &change);
    void numbersChanged();
    bool editNumber(EditedNumber &values);
    void markModified();
    void updateActions();
    QString proposal() const;
    void nameChanged();

    const std::vector<EditedContact *> *contacts_;
    ContactStore *store_;
    std::vector<contactedit::Category> categories_;
    contactedit::DisplayNameFollower follower_;
    bool loading_ = false;
    bool disabled_ = false;
    bool modified_ = false;
    bool closed_ = false;
    bool saved_ = false;
};

} // namespace viewer
