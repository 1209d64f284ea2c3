#pragma once
// The contact shown as formatted text: the preview card of the contact list
// (SetHTMLStaticText) and the number window Tcomviewdataform.
#include <QDialog>

class TAdsConnection;
class THTMLStaticText;
class QStatusBar;

namespace viewer {

// Fills the control with the contact's card, or the empty card for an id
// below 1, a closed connection or a contact that is not there.
// With a call-log folder the contact's last calls follow.
void SetHTMLStaticText(THTMLStaticText *control, TAdsConnection *connection, int id,
                       const QString &callLogFolder = {});

// The number window: one contact's numbers and a link that closes it.
class Tcomviewdataform : public QDialog {
    Q_OBJECT
public:
    explicit Tcomviewdataform(TAdsConnection *connection, QWidget *parent = nullptr);

    void setContactId(int id) { contactId_ = id; }
    // Where the call logs are: the page then lists the contact's last calls.
    void setCallLogFolder(const QString &folder) { callLogFolder_ = folder; }
    int contactId() const { return contactId_; }
    QString contactLabel() const { return contactLabel_; }
    THTMLStaticText *text() const { return HTMLStaticText1; }

protected:
    void showEvent(QShowEvent *e) override;

private:
    void SetCommHTMLStaticText();

    TAdsConnection *connection_;
    int contactId_ = -1;
    QString contactLabel_;
    QString callLogFolder_;
    THTMLStaticText *HTMLStaticText1;
    QStatusBar *statusBar_;
};

} // namespace viewer
