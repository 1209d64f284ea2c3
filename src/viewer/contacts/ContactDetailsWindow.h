#pragma once
// The contact shown as formatted text: the preview card of the contact list
// (fillContactCard) and the number window ContactDetailsWindow.
#include "viewer/contacts/ContactDataHtml.h"

#include <QDialog>

class DatabaseConnection;
class HtmlLabel;
class QStatusBar;

namespace viewer {

class ContactCallFinder;
class ContactCallsAsker;

// Fills the control with the contact's card, or the empty card for an id
// below 1, a closed connection or a contact that is not there.
// With a call-log folder the contact's last calls follow. Returns what was
// read (nothing for the empty card).
std::optional<ContactCardRead> fillContactCard(HtmlLabel *control, DatabaseConnection *connection, int id,
                                               const QString &callLogFolder = {});

// The number window: one contact's numbers and a link that closes it.
class ContactDetailsWindow : public QDialog {
    Q_OBJECT
public:
    explicit ContactDetailsWindow(DatabaseConnection *connection, QWidget *parent = nullptr);

    void setContactId(int id) { contactId_ = id; }
    // Where the call logs are: the page then lists the contact's last calls.
    void setCallLogFolder(const QString &folder) { callLogFolder_ = folder; }
    // The calls then come from the index on its worker and follow the page;
    // without one the logs are read before the page shows.
    void setCallFinder(ContactCallFinder *finder);
    int contactId() const { return contactId_; }
    QString contactLabel() const { return contactLabel_; }
    HtmlLabel *text() const { return textLabel_; }

protected:
    void showEvent(QShowEvent *e) override;

private:
    void fillNumberPage();

    DatabaseConnection *connection_;
    int contactId_ = -1;
    QString contactLabel_;
    QString callLogFolder_;
    ContactCallsAsker *calls_;
    QStringList pageWithoutCalls_;
    HtmlLabel *textLabel_;
    QStatusBar *statusBar_;
};

} // namespace viewer
