#pragma once
// The viewer's writes to the contact database: load one contact with its
// numbers into a EditedContact, save it as a new contact or save its
// changes, delete a contact with address and numbers.
//
// A save runs in one transaction: the contact, its address and its number
// rows (and a category typed for it) are written together or not at all, and
// the monitor's lookup sees the whole contact at once. Saves may be nested in
// an outer write (an import), which then decides for all of them.
//
// Every failure is shown through the error sink (the program's error box by
// default) in the system's words: "# Kalvio - <operation>\r\n<class> / <message>"
// plus a tail line for some steps, and the operation reports false.
#include "viewer/contacts/EditedContact.h"
#include "viewer/contacts/ContactEditRules.h"

#include <QString>
#include <functional>
#include <memory>
#include <map>
#include <vector>

class DatabaseConnection;
class DatabaseQuery;

namespace viewer {

class ContactStore {
public:
    // How the shown frame is refreshed after a save: gridRefresh(mode, id).
    enum RefreshMode { RefreshNew = 0, RefreshChanged = 1, RefreshDeleted = 2 };
    using RefreshHook = std::function<void(int mode, int id)>;
    // Called with true before a statement runs and false after (hourglass cursor).
    using BusyHook = std::function<void(bool busy)>;
    using ErrorSink = std::function<void(const QString &text)>;
    // Asks a Ja/Nein question; true for Ja.
    using QuestionHook = std::function<bool(const QString &text)>;

    // Asked when the contact was changed by someone else since it was read.
    static const QString kChangedMeanwhile;

    // connection: the data module's databaseConnection; it must outlive the store.
    explicit ContactStore(DatabaseConnection *connection);
    ~ContactStore();
    ContactStore(const ContactStore &) = delete;
    ContactStore &operator=(const ContactStore &) = delete;

    void setRefreshHook(RefreshHook hook) { refresh_ = std::move(hook); }
    void setBusyHook(BusyHook hook) { busy_ = std::move(hook); }
    // Default: platform::ShowError.
    void setErrorSink(ErrorSink sink) { error_ = std::move(sink); }
    const ErrorSink &errorSink() const { return error_; }
    // Default: platform::AskYesNo.
    void setQuestionHook(QuestionHook hook) { ask_ = std::move(hook); }
    DatabaseConnection *connection() const { return connection_; }

    // Reads contact id and its numbers into contact (numbers in state 0,
    // stored forms computed afresh).
    bool getDSID_Data(EditedContact *contact, int id);
    // Saves contact as a new one, reads it back (its id and the number ids
    // set) and refreshes with RefreshNew. True when it was saved.
    bool insertConData(EditedContact *contact);
    // Saves the changes of an existing contact (numbers by their state),
    // reads it back and refreshes with RefreshChanged. True when saved.
    // A contact that is gone is not saved ("nicht gefunden"); one that was
    // changed since it was read is saved only when the user says so.
    bool editConData(EditedContact *contact);
    // Deletes the contact's address, numbers and row; the caller refreshes.
    bool deleteDS(int id);

    // The table's largest id plus one (1 when empty), or -1 after a message.
    int getNewID(const QString &table);
    // Creates the typed category when kat is 0 and katbez is set, and sets
    // kat to its id. False only when writing the category failed.
    bool insertKatDB(EditedContact *contact);

    // The single steps of a save; each shows its own message on failure.
    bool insertContactDB(int id, EditedContact *contact);
    bool insertAddrDB(int id, EditedContact *contact);
    bool insertComDB(int id, EditedContact *contact);
    bool editContactDB(EditedContact *contact);
    bool editAddrDB(EditedContact *contact);
    bool editComDB(EditedContact *contact);
    bool editOneComData(const EditedNumber &entry);
    bool delOneComData(int id, int cid);

    // The categories for the edit form's drop-down, sorted as German readers
    // expect; an error shows the form's getKategorien message and keeps what
    // was read before it.
    std::vector<contactedit::Category> getKategorien();

    // Several saves as one: BeginWrite opens a transaction (or a savepoint
    // inside one), commitWrite keeps, rollbackWrite drops everything since
    // the matching BeginWrite. They throw EADSDatabaseError.
    void BeginWrite();
    void commitWrite();
    void rollbackWrite();
    bool inWrite() const { return depth_ > 0; }

    bool IsConnected() const;

private:
    // Checks, one write around `write` (which returns the contact id, or -1
    // after its message), rollback or read-back and refresh.
    bool saveWhole(const char *operation, EditedContact *contact, const std::function<int(EditedContact *)> &write,
                   int refreshMode);
    bool insertOneCom(int cid, const EditedNumber &entry);
    // Inside the save: 1 when the row still holds `expected` (or nothing is
    // expected), 0 when it holds something else (stored in *seen), -1 after
    // the message that it is gone or cannot be read.
    int checkUnchanged(const EditedContact *contact, const std::optional<StoredContactRow> &expected,
                       StoredContactRow *seen);
    // "# Kalvio - <operation>", what was not found, the tail line.
    void showNotFound(const char *operation, const char *what, const char *tail);
    void showFailure(const char *heading, const std::exception &e, const char *tail = nullptr);
    void showText(const QString &text);
    // Runs a write statement given as lines with its parameters in order;
    // returns the number of rows it changed. Each statement is prepared once
    // and kept: an import runs the same few thousands of times.
    int exec(const QStringList &sql, const std::vector<QVariant> &params);

    class Busy;

    DatabaseConnection *connection_;
    RefreshHook refresh_;
    BusyHook busy_;
    ErrorSink error_;
    QuestionHook ask_;
    int depth_ = 0;
    std::map<QString, std::unique_ptr<DatabaseQuery>> statements_; // by statement text
};

} // namespace viewer
