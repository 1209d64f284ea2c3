#pragma once
// ContactListView: the contacts as a table (the "Liste" view of the
// contacts panel). The database filters by initial letter and sorts by the
// clicked column; grouped by category, postcode or town the grid keeps its
// own copy of the rows in groups and sorts in memory. The preview below the
// grid shows the selected contact 500 ms after the selection settles.
//
// How it talks to the main window: it posts updateStatusPanel after every query
// and refreshSelectedContact on a double click; the main window calls
// dbConnect, toGroup, noGroup, gridRefresh and SelectedContactId.
#include "viewer/contacts/ContactListModel.h"

#include "shared/Dataset.h"

#include <QFrame>
#include <QTimer>

class QSplitter;
class QTableView;
class QScrollArea;
class CutLabel;
class HtmlLabel;
namespace platform {
class FormMessages;
}

namespace viewer {

class ContactCallFinder;
class ContactCallsAsker;
struct ContactCall;
class LetterBar;

class ContactListView : public QFrame {
    Q_OBJECT
public:
    // connection: the data module's databaseConnection; messages: the main window's.
    ContactListView(DatabaseConnection *connection, platform::FormMessages *messages, QWidget *parent = nullptr);
    ~ContactListView() override;

    bool dbConnect(const QString &groupColumn);
    void dbDisconnect();
    void toGroup(const QString &column, bool force);
    void noGroup();
    // mode 0 new contact, 1 changed contact, 2 deleted contact.
    void gridRefresh(int mode, int id);
    int SelectedContactId() const { return SelectedId; }
    // Where the call logs are: the preview then lists the contact's last calls.
    void setCallLogFolder(const QString &folder) { callLogFolder_ = folder; }
    // With a finder the calls are looked up on its worker thread and added
    // to the card when found; without, the preview reads the logs itself.
    void setCallFinder(ContactCallFinder *finder);

    // The letter buttons' click (tag 0 "..." to 26 "Z").
    void onLetterClicked(int tag);
    // A click on a column header of the grid.
    void sortByHeader(int column);

    // State, readable for the main window and tests.
    QString FilterLetter;
    QString FilterCondition;
    QString SortColumn = QStringLiteral("contbez");
    QString SortDirection = QStringLiteral("ASC");
    int SelectedId = -1;
    bool Grouped = false;
    QString GroupColumn;
    bool Busy = false;

    CutLabel *captionLabel;
    LetterBar *letters;
    QSplitter *previewSplitter;
    QTableView *contactGrid;
    ContactListModel *model;
    QScrollArea *previewBox;
    HtmlLabel *previewLabel;
    DatabaseQuery gridQuery;
    QTimer previewTimer;

private:
    void setLetterFilter(int tag);
    void updateCaption();
    bool sortByField(const QString &field);
    bool getDBSortFilter(const QString &column, const QString &direction);
    bool setSQLFilter(const QString &column, const QString &direction);
    void fillGrid();
    void postStatus();
    void sizeColumns();
    void groupGrid(int field);
    void ungroupGrid();
    void setGroupedLook(bool grouped);
    void selectRow(int row);
    int currentRow() const;
    int searchRow(int id);
    int groupedRowAfterRefresh(int mode, int id, int previousRow);
    void moveQueryAfterRefresh(int mode, int id, int previousRow);
    int searchRow_DBID(int id);
    int searchRowOnNode(int id);
    void openLastNodes(const QStringList &headers);
    void readSelectedFromRow(int row, const char *heading);

    void onQueryScrolled();
    void onQueryScrolling();
    void onGridRowChanged(int row);
    void expandGroup(int row);
    void onGridDoubleClicked(int row);
    void onGridColumnMoved(int fromIndex, int toIndex);
    void onPreviewTimeout();

    DatabaseConnection *connection_;
    platform::FormMessages *messages_;
    bool syncing_ = false;
    QString callLogFolder_;
    ContactCallsAsker *previewCalls_;
    QStringList previewCard_;
};

} // namespace viewer
