#pragma once
// The main window's bookkeeping of its contact edit windows: two slot tables
// (open windows, in-memory contacts) that grow and never shrink, opening a
// window for a new or an existing contact (or bringing the open one to the
// front), storing on a window's request, freeing on its close, and the
// "Kontakt" menu commands with their enabling.
//
// How it talks: the edit windows send saveContact and post
// closeContactWindow to the main window's messages, the frames post
// editSelectedContact; this object handles the three there. The store
// refreshes whichever contact frame is shown through the frames set here.
#include <QObject>
#include <QString>
#include <vector>

class EditedContact;
namespace platform {
class FormMessages;
}

namespace viewer {

class ContactStore;
class ContactEditDialog;
class ContactListView;
class ContactCardView;

class ContactEditWindows : public QObject {
    Q_OBJECT
public:
    ContactEditWindows(ContactStore *store, platform::FormMessages *messages, QObject *parent = nullptr);
    ~ContactEditWindows() override;

    // The contact frame that is shown (at most one of them), or none.
    void setFrames(ContactListView *list, ContactCardView *cards);

    int ifArrayItemFree() const;
    int ifContactDataArrayItemFree() const;
    bool ifContactDataArrayExists(int id) const;
    void raiseEditWindowOf(int id);
    bool createConDataEdit(int id, const QString &preset);

    void saveContact(int wParam, int lParam);
    void closeContactWindow(int wParam);
    void editSelectedContact();

    // Menu "Kontakt".
    void onNewContactAction();
    void onEditContactAction();
    void onDeleteContactAction();
    struct Enabled {
        bool contNew = false, contEdit = false, contDel = false;
    };
    Enabled actionStates() const;

    // Shown instead of deleting a contact that an edit window has open.
    static inline const QString kDeleteWhileEdited =
        QStringLiteral("Der Kontakt ist zum Bearbeiten geöffnet. Bitte schließen Sie zuerst sein Fenster.");

    // Frees every window and contact (the main window closing).
    void freeAll();

    std::vector<ContactEditDialog *> ContactEditForms;
    std::vector<EditedContact *> MiniContacts;

private:
    int selectedContactId() const;
    // True (after a message) when an edit window has contact id open.
    bool refuseDeleteWhileEdited(int id);

    ContactStore *store_;
    platform::FormMessages *messages_;
    ContactListView *list_ = nullptr;
    ContactCardView *cards_ = nullptr;
};

} // namespace viewer
