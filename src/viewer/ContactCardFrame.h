#pragma once
// Tcontactcardframe: the contacts as address cards (the "Adresskarten" view
// of the contacts panel), side by side in as many columns as fit, filtered
// by initial letter. The link on a card opens its numbers in the number
// window; a double click on the selected card asks the main window to edit it.
#include "ContactCardModel.h"

#include "shared/Dataset.h"

#include <QFrame>

class QTableView;
class TVMCutLabel;
namespace platform {
class FormMessages;
}

namespace viewer {

class LetterBar;

class Tcontactcardframe : public QFrame {
    Q_OBJECT
public:
    Tcontactcardframe(TAdsConnection *connection, platform::FormMessages *messages, QWidget *parent = nullptr);

    bool DBConnect();
    void DBDisconnect();
    void GridRefresh(int id);
    int SelectedContactId() const;
    // Where the call logs are: the number window then lists the last calls.
    void setCallLogFolder(const QString &folder) { callLogFolder_ = folder; }

    void AdvToolButton1Click(int tag);
    // A click on a card's link (the contact id as target).
    void DBAdvStringGrid1AnchorClick(const QModelIndex &cell, const QString &href);

    QString FilterLetter;
    QString FilterCondition;
    bool Connecting = false;

    TVMCutLabel *CL1;
    LetterBar *letters;
    QTableView *DBAdvStringGrid1;
    ContactCardModel *model;
    TAdsQuery GridQuery;

    // The number window, while one is open (for tests).
    QWidget *openNumberWindow() const { return numberWindow_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SetLetterFilter(int tag);
    void UpdateCaption();
    bool GetDBSortFilter();
    bool SetSQLFilter();
    void fillGrid();
    void postStatus();
    void DBAdvStringGrid1Resize();
    void selectRecord(int record);

    TAdsConnection *connection_;
    platform::FormMessages *messages_;
    QWidget *numberWindow_ = nullptr;
    QString callLogFolder_;
};

} // namespace viewer
