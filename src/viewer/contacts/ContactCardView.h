#pragma once
// ContactCardView: the contacts as address cards (the "Adresskarten" view
// of the contacts panel), side by side in as many columns as fit, filtered
// by initial letter. The link on a card opens its numbers in the number
// window; a double click on the selected card asks the main window to edit it.
#include "viewer/contacts/ContactCardModel.h"

#include "shared/Dataset.h"

#include <QFrame>

class QTableView;
class CutLabel;
namespace platform {
class FormMessages;
}

namespace viewer {

class ContactCallFinder;
class LetterBar;

class ContactCardView : public QFrame {
    Q_OBJECT
public:
    ContactCardView(DatabaseConnection *connection, platform::FormMessages *messages, QWidget *parent = nullptr);

    bool dbConnect();
    void dbDisconnect();
    void gridRefresh(int id);
    int SelectedContactId() const;
    // Where the call logs are: the number window then lists the last calls.
    void setCallLogFolder(const QString &folder) { callLogFolder_ = folder; }
    // Where the number window finds the contact's calls (see ContactDetailsWindow).
    void setCallFinder(ContactCallFinder *finder) { callFinder_ = finder; }

    void onLetterClicked(int tag);
    // A click on a card's link (the contact id as target).
    void onCardLinkClicked(const QModelIndex &cell, const QString &href);

    QString FilterLetter;
    QString FilterCondition;
    bool Connecting = false;

    CutLabel *captionLabel;
    LetterBar *letters;
    QTableView *contactGrid;
    ContactCardModel *model;
    DatabaseQuery gridQuery;

    // The number window, while one is open (for tests).
    QWidget *openNumberWindow() const { return numberWindow_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setLetterFilter(int tag);
    void updateCaption();
    bool getDBSortFilter();
    bool setSQLFilter();
    void fillGrid();
    void postStatus();
    void fitCardColumns();
    // Cards on screen grow to their text (a long name wraps), never shrink
    // below the standard card.
    void fitShownCardHeights();
    void selectRecord(int record);

    DatabaseConnection *connection_;
    platform::FormMessages *messages_;
    QWidget *numberWindow_ = nullptr;
    QString callLogFolder_;
    ContactCallFinder *callFinder_ = nullptr;
};

} // namespace viewer
