/*
 * Keeps two slot tables, ContactEditForms for open edit windows and MiniContacts for their
 * in-memory contacts. Freed entries are set to null, never removed, so slot indices stay stable
 * until freeAll. createConDataEdit reuses the first null slot of each table or appends one, then
 * links the window to its contact through contactSlot. The handlers registered in the constructor
 * route a window's save request (wParam contact slot, lParam 0 insert or 1 edit) to the store and
 * its close request (wParam window slot) to freeing both slots. The store's refresh hook reaches
 * whichever frame setFrames made current.
 */
#include "viewer/contacts/ContactEditWindows.h"

#include "viewer/contacts/ContactCardView.h"
#include "viewer/contacts/ContactEditDialog.h"
#include "viewer/contacts/ContactListView.h"
#include "viewer/contacts/ContactStore.h"
#include "viewer/ViewerMessages.h"

#include "platform/Exceptions.h"
#include "platform/FormMessages.h"
#include "platform/MessageBox.h"
#include "viewer/contacts/EditedContact.h"

namespace viewer {

namespace {

template <typename T>
int appendSlot(std::vector<T *> &table)
{
    // Returns the index of the new null slot, which the caller fills.
    table.push_back(nullptr);
    return int(table.size()) - 1;
}

} // namespace

ContactEditWindows::ContactEditWindows(ContactStore *store, platform::FormMessages *messages, QObject *parent)
    : QObject(parent), store_(store), messages_(messages)
{
    if (messages_) {
        // The two slot kinds differ: the save message carries a contact slot, the close message a
        // window slot.
        messages_->setHandler(viewer::kMsgSaveContact, [this](int w, int l) { saveContact(w, l); });
        messages_->setHandler(viewer::kMsgCloseContactWindow, [this](int w, int) { closeContactWindow(w); });
        messages_->setHandler(viewer::kMsgEditSelectedContact, [this](int, int) { editSelectedContact(); });
    }
    if (store_)
        store_->setRefreshHook([this](int mode, int id) {
            if (list_)
                list_->gridRefresh(mode, id);
            else if (cards_)
                cards_->gridRefresh(id);
        });
}

ContactEditWindows::~ContactEditWindows()
{
    // The hook captures this, so it is cleared here before the object goes away.
    freeAll();
    if (store_)
        store_->setRefreshHook(nullptr);
}

void ContactEditWindows::setFrames(ContactListView *list, ContactCardView *cards)
{
    list_ = list;
    cards_ = cards;
}

int ContactEditWindows::ifArrayItemFree() const
{
    try {
        // Returns the first null window slot, or -1 when all are taken.
        for (size_t i = 0; i < ContactEditForms.size(); ++i)
            if (!ContactEditForms[i])
                return int(i);
        return -1;
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Kalvio - IfArrayItemFree\r\n") + platform::describeException(e));
        return -1;
    }
}

int ContactEditWindows::ifContactDataArrayItemFree() const
{
    try {
        for (size_t i = 0; i < MiniContacts.size(); ++i)
            if (!MiniContacts[i])
                return int(i);
        return -1;
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Kalvio - IfContactDataArrayItemFree\r\n") + platform::describeException(e));
        return -1;
    }
}

bool ContactEditWindows::ifContactDataArrayExists(int id) const
{
    try {
        // Only loaded contacts are compared; null slots are skipped.
        for (const EditedContact *c : MiniContacts)
            if (c && c->id() == id)
                return true;
        return false;
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Kalvio - IfContactDataArrayExists\r\n") + platform::describeException(e));
        return false;
    }
}

void ContactEditWindows::raiseEditWindowOf(int id)
{
    // Finds the first contact slot holding id, then the window whose contactSlot is that slot. If
    // no window points to it, the method returns without showing anything.
    for (size_t c = 0; c < MiniContacts.size(); ++c) {
        if (!MiniContacts[c] || MiniContacts[c]->id() != id)
            continue;
        for (ContactEditDialog *form : ContactEditForms)
            if (form && form->contactSlot == int(c)) {
                form->show();
                form->raise();
                form->activateWindow();
                return;
            }
        return;
    }
}

bool ContactEditWindows::createConDataEdit(int id, const QString &preset)
{
    try {
        // Id 0 stands for a new contact, so every request for a new contact opens another window.
        if (id != 0 && ifContactDataArrayExists(id)) {
            raiseEditWindowOf(id);
            return true;
        }
        int w = ifArrayItemFree();
        if (w < 0)
            w = appendSlot(ContactEditForms);
        // The window receives the whole contact table and finds its own contact through
        // contactSlot. The two slot indices are independent: window slot 2 may edit contact slot
        // 0.
        auto *form = new ContactEditDialog(&MiniContacts, store_);
        ContactEditForms[size_t(w)] = form;
        form->tag = w;
        form->ownerWindow = messages_;
        int c = ifContactDataArrayItemFree();
        if (c < 0)
            c = appendSlot(MiniContacts);
        MiniContacts[size_t(c)] = new EditedContact;
        form->contactSlot = c;
        // Mode 0 (new, with the preset number) always shows the window. Mode 1 shows it only after
        // the store loaded the contact.
        if (id == 0) {
            form->mode = 0;
            form->presetNumber = preset;
            form->show();
        } else if (store_ && store_->getDSID_Data(MiniContacts[size_t(c)], id)) {
            form->mode = 1;
            form->show();
        }
        // A failed load keeps window and contact in their slots, unshown.
        return true;
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Kalvio - CreateConDataEdit\r\n") + platform::describeException(e));
        return false;
    }
}

void ContactEditWindows::saveContact(int wParam, int lParam)
{
    // wParam indexes MiniContacts here, not ContactEditForms.
    if (wParam < 0 || size_t(wParam) >= MiniContacts.size() || !MiniContacts[size_t(wParam)]) {
        platform::ShowError(QStringLiteral("# Kalvio - WMSAVECONDATA\r\nDaten-Item ist nicht initialisiert!\r\n"
                                           "Kontaktdaten können nicht gespeichert werden."));
        return;
    }
    if (!store_)
        return;
    EditedContact *contact = MiniContacts[size_t(wParam)];
    bool saved = false;
    // Any lParam other than 0 or 1 saves nothing and reports false to the windows.
    if (lParam == 0)
        saved = store_->insertConData(contact);
    else if (lParam == 1)
        saved = store_->editConData(contact);
    // Every window linked to that contact slot gets the result.
    for (ContactEditDialog *form : ContactEditForms)
        if (form && form->contactSlot == wParam)
            form->setSaveResult(saved);
}

void ContactEditWindows::closeContactWindow(int wParam)
{
    // An unknown or already freed window slot is ignored, so a repeated close does nothing.
    if (wParam < 0 || size_t(wParam) >= ContactEditForms.size() || !ContactEditForms[size_t(wParam)])
        return;
    ContactEditDialog *form = ContactEditForms[size_t(wParam)];
    const int c = form->contactSlot;
    // The contact is deleted at once. The form goes through deleteLater, which defers its deletion
    // to the event loop, so a close sent from the form's own code does not delete it while that
    // code is still running.
    if (c >= 0 && size_t(c) < MiniContacts.size()) {
        delete MiniContacts[size_t(c)];
        MiniContacts[size_t(c)] = nullptr;
    }
    // The slot is nulled, not erased, so the contactSlot indices held by other windows stay valid.
    ContactEditForms[size_t(wParam)] = nullptr;
    form->deleteLater();
}

int ContactEditWindows::selectedContactId() const
{
    // -1 means no frame or no selection; the list frame is asked first.
    if (list_)
        return list_->SelectedContactId();
    if (cards_)
        return cards_->SelectedContactId();
    return -1;
}

void ContactEditWindows::editSelectedContact()
{
    if (!list_ && !cards_)
        return;
    const int id = selectedContactId();
    if (id >= 0)
        createConDataEdit(id, QString());
}

void ContactEditWindows::onNewContactAction() { createConDataEdit(0, QString()); }

void ContactEditWindows::onEditContactAction()
{
    if (!list_ && !cards_)
        return;
    const int id = selectedContactId();
    // A selection of -1 gets a hint instead of a window.
    if (id < 0)
        platform::ShowInformation(QStringLiteral("Bitte wählen Sie einen Kontakt zum bearbeiten aus."));
    else
        createConDataEdit(id, QString());
}

bool ContactEditWindows::refuseDeleteWhileEdited(int id)
{
    // Only contacts loaded into a slot count as being edited.
    if (!ifContactDataArrayExists(id))
        return false;
    // Deleting under an open window would let its save write to a contact
    // that is gone, or to the next one given the same id.
    platform::ShowInformation(kDeleteWhileEdited);
    raiseEditWindowOf(id);
    return true;
}

void ContactEditWindows::onDeleteContactAction()
{
    if (list_) {
        const int id = list_->SelectedContactId();
        if (id < 0) {
            platform::ShowInformation(QStringLiteral("Bitte wählen Sie einen Kontakt zum löschen aus."));
        } else if (!refuseDeleteWhileEdited(id) && platform::AskYesNo(QStringLiteral("Kontakt löschen?"))) {
            if (store_)
                store_->deleteDS(id);
            list_->gridRefresh(2, id);
        }
    } else if (cards_) {
        const int id = cards_->SelectedContactId();
        if (id < 0) {
            platform::ShowInformation(QStringLiteral("Bitte wählen Sie einen Kontakt zum lösche aus."));
        } else if (!refuseDeleteWhileEdited(id) && platform::AskYesNo(QStringLiteral("Kontakt löschen?"))) {
            if (store_)
                store_->deleteDS(id);
            cards_->gridRefresh(id);
        }
    }
}

ContactEditWindows::Enabled ContactEditWindows::actionStates() const
{
    Enabled e;
    // New needs a frame, a store and a connection; edit and delete also need a selected contact.
    if ((list_ || cards_) && store_ && store_->IsConnected()) {
        e.contNew = true;
        e.contEdit = e.contDel = selectedContactId() != -1;
    }
    return e;
}

void ContactEditWindows::freeAll()
{
    for (ContactEditDialog *&form : ContactEditForms) {
        if (form) {
            // ownerWindow is cleared before the direct delete, so the form has no message target
            // while it is destroyed.
            form->ownerWindow = nullptr;
            delete form;
            form = nullptr;
        }
    }
    for (EditedContact *&c : MiniContacts) {
        delete c;
        c = nullptr;
    }
    // Emptying the tables restarts slot numbering at 0.
    ContactEditForms.clear();
    MiniContacts.clear();
}

} // namespace viewer
