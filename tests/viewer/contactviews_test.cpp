// The contact views offscreen with real clicks and keys: the list with its
// letter buttons, sorting, grouping and refresh; the cards; creating,
// changing and deleting a contact with numbers through the edit windows;
// and what a missing, read-only or locked database does to them.
#include "../shared/contactdb_fixture.h"
#include "platform/FormMessages.h"
#include "platform/MessageBox.h"
#include "shared/ContactDatabase.h"
#include "viewer/contacts/ContactCardView.h"
#include "viewer/contacts/ContactDetailsWindow.h"
#include "viewer/contacts/ContactEditDialog.h"
#include "viewer/contacts/ContactEditWindows.h"
#include "viewer/contacts/ContactListView.h"
#include "viewer/contacts/ContactStore.h"
#include "viewer/contacts/ContactViewParts.h"
#include "viewer/contacts/NumberDialogs.h"
#include "viewer/ViewerMessages.h"
#include "widgets/CutLabel.h"
#include "widgets/HtmlLabel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace viewer;

namespace {

// Types text key by key as a keyboard would (QTest's own key clicks know
// ASCII only; names here have umlauts).
void type(QWidget *w, const QString &text)
{
    // A space gets its own key code; any other character goes as Key_unknown carrying the
    // character as event text, which line edits insert.
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, c == QLatin1Char(' ') ? Qt::Key_Space : Qt::Key_unknown, Qt::NoModifier,
                        QString(c));
        // Press and release are delivered directly rather than queued, so the text is in the
        // widget when type returns.
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, c == QLatin1Char(' ') ? Qt::Key_Space : Qt::Key_unknown,
                          Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// Ten contacts, two of them with categories, labelled so that each letter case is covered: A and
// Ä, two under M, Ö, S and ß, Ü and U, and one label made of markup. There are five towns (Berlin
// three times, Ulm three times, Bremen twice, Augsburg, Köln), and contact 1 has two numbers.
const QByteArray kContacts = "INSERT INTO kat VALUES (1,'Familie'),(2,'Kunden');\n"
                             "INSERT INTO contact (id,vname,name,firma,contbez,kat) VALUES\n"
                             " (1,'Anna','Adler','','Adler, Anna',1),\n"
                             " (2,'Paul','Ärger','','Ärger, Paul',2),\n"
                             " (3,'','','Müller & Söhne','Müller & Söhne',2),\n"
                             " (4,'Max','Mayer','','Mayer, Max',0),\n"
                             " (5,'Ali','Öztürk','','Öztürk, Ali',0),\n"
                             " (6,'Eva','Schmidt','','Schmidt, Eva',0),\n"
                             " (7,'','ßeltsam','','ßeltsam',0),\n"
                             " (8,'','','Überall GmbH','Überall GmbH',0),\n"
                             " (9,'Udo','Umbach','','Umbach, Udo',0),\n"
                             " (10,'','','<b>Tag</b>','<b>Tag</b>',0);\n"
                             "INSERT INTO addr (cid,str,plz,ort) VALUES (1,'Hauptstraße 1','10115','Berlin'),\n"
                             " (2,'','86150','Augsburg'),(3,'','10117','Berlin'),(4,'','28195','Bremen'),\n"
                             " (5,'','89073','Ulm'),(6,'','10119','Berlin'),(7,'','89075','Ulm'),\n"
                             " (8,'','89077','Ulm'),(9,'','28199','Bremen'),(10,'','50667','Köln');\n"
                             "INSERT INTO com (cid,kommbez,lc,vorw,number,numberof,vorwnumber,lcvorwnumber,autoreject)\n"
                             " VALUES (1,'Büro','+49','030','1234567','1234567','301234567','490301234567',0),\n"
                             " (1,'Fax','','','99','99','99','99',0);\n";

// Members initialise in declaration order, and each needs the one before: the fixture database's
// path opens dm_, and store_ works on dm_'s connection.
class ContactViewsTest : public ::testing::Test {
protected:
    ContactViewsTest() : db_(kContacts), dm_(ContactDatabaseRole::Viewer, db_.path), store_(&dm_.databaseConnection)
    {
        dm_.openDatabase();
        // Store errors go to the error box, so the tests can find them among boxes_'s texts.
        store_.setErrorSink([this](const QString &text) { platform::ShowError(text); });
        // Each status-panel message's two values are kept; after loading the ten fixture rows the
        // tests expect (10, 1).
        messages_.setHandler(kMsgStatusPanel, [this](int w, int l) { status_.push_back({w, l}); });
    }

    // Each frame's caption is the CutLabel named CL1.
    QString caption(QWidget *frame) { return frame->findChild<CutLabel *>(QStringLiteral("CL1"))->caption(); }

    void clickLetter(QWidget *frame, int tag)
    {
        // Buttons are named from AdvToolButton1, one above their tag, so tag 0 is AdvToolButton1.
        auto *b = frame->findChild<QToolButton *>(QStringLiteral("AdvToolButton%1").arg(tag + 1));
        ASSERT_TRUE(b);
        QTest::mouseClick(b, Qt::LeftButton);
    }

    QStringList labels(ContactListView &list)
    {
        QStringList out;
        // Looks up where the model currently shows the label, which moves when grouping adds the
        // node column; header rows are read too.
        const int column = list.model->columnOfField(FieldContbez);
        for (int r = 0; r < list.model->rowCount(); ++r)
            out << list.model->index(r, column).data().toString();
        return out;
    }

    void clickCell(QTableView *view, int row, int column, bool dbl = false)
    {
        // A cell outside the viewport has an invalid rect, and the assertion stops the helper
        // there.
        const QRect rect = view->visualRect(view->model()->index(row, column));
        ASSERT_TRUE(rect.isValid());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
        // A double click is sent after a single click, as a real double click is.
        if (dbl)
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // Returns the first column of the first result row as an integer; meant for count(*) and
    // single values.
    int count(const QString &sql)
    {
        DatabaseQuery q(&dm_.databaseConnection);
        q.SQL << sql;
        q.Open();
        return q.fieldByName(q.fieldNames().first()).asInteger();
    }

    ContactDb db_;
    ContactDatabase dm_;
    ContactStore store_;
    platform::FormMessages messages_;
    // Answers each question box with yes until setAnswer changes it, and keeps every box text.
    platform::RecordingMessages boxes_{true};
    std::vector<std::pair<int, int>> status_;
};

TEST_F(ContactViewsTest, LetterButtonsTakeUmlautsAndTheSortColumn)
{
    ContactListView list(&dm_.databaseConnection, &messages_);
    list.resize(700, 500);
    list.show();
    // An empty grouping string loads the list flat; the id column is loaded but hidden.
    ASSERT_TRUE(list.dbConnect(QString()));
    EXPECT_EQ(list.model->rowCount(), 10);
    EXPECT_TRUE(list.contactGrid->isColumnHidden(list.model->idColumn()));
    // The status message arrives through the event loop, so events must run before status_ holds
    // it.
    QCoreApplication::processEvents();
    ASSERT_FALSE(status_.empty());
    EXPECT_EQ(status_.back(), std::make_pair(10, 1));

    struct Case {
        int tag;
        QStringList labels;
    };
    // Labels come in German order, so Ä follows A and ß follows S. Tag 26 matches no fixture
    // label.
    const Case cases[] = {
        {1, {QStringLiteral("Adler, Anna"), QStringLiteral("Ärger, Paul")}},
        {13, {QStringLiteral("Mayer, Max"), QStringLiteral("Müller & Söhne")}},
        {15, {QStringLiteral("Öztürk, Ali")}},
        {19, {QStringLiteral("Schmidt, Eva"), QStringLiteral("ßeltsam")}},
        {21, {QStringLiteral("Überall GmbH"), QStringLiteral("Umbach, Udo")}},
        {26, {}},
    };
    for (const Case &c : cases) {
        clickLetter(&list, c.tag);
        EXPECT_EQ(labels(list), c.labels) << c.tag;
        EXPECT_EQ(list.letters->downTag(), c.tag);
    }
    clickLetter(&list, 19);
    clickLetter(&list, 19); // the same letter again keeps the filter
    EXPECT_EQ(labels(list).size(), 2);
    // The caption names "Kontakt" while the label column is sorted on.
    EXPECT_EQ(caption(&list), QStringLiteral("Kontakte (Kontakt gefiltert nach \"S\")"));
    // Tag 0 drops the filter.
    clickLetter(&list, 0);
    EXPECT_EQ(list.model->rowCount(), 10);
    EXPECT_EQ(caption(&list), QStringLiteral("Kontakte (alle)"));
    QCoreApplication::processEvents();
    EXPECT_EQ(status_.back(), std::make_pair(10, 1));

    // The database sorts by the clicked header; a second click turns it round.
    QHeaderView *header = list.contactGrid->horizontalHeader();
    // Clicks 5 px inside the header section at mid height.
    auto clickHeader = [&](int section) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
    };
    // Ungrouped, the section number equals the field number. The first click sorts ascending
    // (Augsburg first), and the second turns the sort to DESC (Ulm first).
    clickHeader(FieldOrt);
    EXPECT_EQ(list.SortColumn, QStringLiteral("ort"));
    EXPECT_EQ(list.model->index(0, FieldOrt).data().toString(), QStringLiteral("Augsburg"));
    clickHeader(FieldOrt);
    EXPECT_EQ(list.SortDirection, QStringLiteral("DESC"));
    EXPECT_EQ(list.model->index(0, FieldOrt).data().toString(), QStringLiteral("Ulm"));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // The letter now filters towns.
    clickLetter(&list, 2);
    // Sorted by town, letter B matches three Berlin and two Bremen rows, so five.
    EXPECT_EQ(list.model->rowCount(), 5);
    EXPECT_EQ(caption(&list), QStringLiteral("Kontakte (Ort gefiltert nach \"B\")"));
    // Nothing in this test may raise a message box.
    EXPECT_TRUE(boxes_.texts().isEmpty()) << boxes_.texts().join(QStringLiteral("|")).toStdString();
}

TEST_F(ContactViewsTest, PreviewFollowsTheSelectionAndShowsTextsAsTheyAre)
{
    ContactListView list(&dm_.databaseConnection, &messages_);
    list.resize(700, 500);
    list.show();
    ASSERT_TRUE(list.dbConnect(QString()));
    const QStringList all = labels(list);
    // Rows are found by label, because the database decides the order.
    clickCell(list.contactGrid, int(all.indexOf(QStringLiteral("Adler, Anna"))), 0);
    EXPECT_EQ(list.SelectedContactId(), 1);
    // The preview fills after the selection changes, so the test waits until the contact appears.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.previewLabel->plainText().contains(QStringLiteral("Adler")); }));
    const QString text = list.previewLabel->plainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Adler, Anna  -  Familie"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("+49 (030) - 1234567   Büro"))) << text.toStdString();

    // A label made of markup must appear as literal text in the preview.
    clickCell(list.contactGrid, int(all.indexOf(QStringLiteral("<b>Tag</b>"))), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.previewLabel->plainText().contains(QStringLiteral("<b>Tag</b>")); }));
    clickCell(list.contactGrid, int(all.indexOf(QStringLiteral("Müller & Söhne"))), 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return list.previewLabel->plainText().contains(QStringLiteral("Müller & Söhne  -  Kunden")); }));

    // A double click asks the main window to edit.
    int edits = 0;
    messages_.setHandler(kMsgEditSelectedContact, [&](int, int) { ++edits; });
    // The double click goes to row 0 and must post exactly one edit request.
    clickCell(list.contactGrid, 0, 0, true);
    QCoreApplication::processEvents();
    EXPECT_EQ(edits, 1);
}

TEST_F(ContactViewsTest, AFocusedGroupHeaderShowsAFocusFrame)
{
    ContactListView list(&dm_.databaseConnection, &messages_);
    list.resize(700, 500);
    list.show();
    // Focus only moves within an active window, so the test waits for activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    // Grouped by town, row 1 is the Berlin header.
    ASSERT_TRUE(list.dbConnect(QStringLiteral("ort")));
    ASSERT_TRUE(list.model->isHeader(1));
    list.contactGrid->setCurrentIndex(list.model->index(1, 1));
    // The rect spans the header row from its text column to its last column.
    const QRect row = list.contactGrid->visualRect(list.model->index(1, 1)).united(
        list.contactGrid->visualRect(list.model->index(1, list.model->columnCount() - 1)));
    auto headerRow = [&] { return list.contactGrid->viewport()->grab(row).toImage(); };
    // Focus is first moved off the grid to grab the row without a focus frame.
    list.setFocus();
    QCoreApplication::processEvents();
    const QImage unfocused = headerRow();
    list.contactGrid->setFocus(Qt::TabFocusReason);
    QTest::qWait(20);
    ASSERT_TRUE(list.contactGrid->hasFocus());
    // Once the grid has focus, the header row's pixels must differ.
    EXPECT_NE(headerRow(), unfocused);
    // Tab leaves the grid for the next control.
    QTest::keyClick(list.contactGrid, Qt::Key_Tab);
    EXPECT_FALSE(list.contactGrid->hasFocus());
}

TEST_F(ContactViewsTest, GroupingOpensClosesAndRefreshKeepsOpenGroups)
{
    ContactListView list(&dm_.databaseConnection, &messages_);
    list.resize(700, 500);
    list.show();
    // Passing a column name connects straight into the grouped state.
    ASSERT_TRUE(list.dbConnect(QStringLiteral("ort")));
    EXPECT_TRUE(list.Grouped);
    // Five towns, all closed, bold headers with their prefix.
    ASSERT_EQ(list.model->rowCount(), 5);
    for (int r = 0; r < 5; ++r)
        EXPECT_TRUE(list.model->isHeader(r));
    EXPECT_EQ(list.model->index(1, 1).data(ContactListModel::MiniHtmlRole).toString(),
              QStringLiteral("<B>Ort: Berlin</B>"));
    EXPECT_EQ(list.model->fieldOfColumn(3), FieldPlz);

    // Opening Berlin adds its three contacts below it: 5 + 3 = 8.
    clickCell(list.contactGrid, 1, 0); // Berlin's node
    EXPECT_EQ(list.model->rowCount(), 8);
    EXPECT_EQ(list.model->openHeaders(), QStringList{QStringLiteral("Berlin")});
    list.toGroup(QStringLiteral("ort"), false); // the same grouping again: nothing changes
    EXPECT_EQ(list.model->rowCount(), 8);

    // A header row selects nobody; a data row its contact.
    clickCell(list.contactGrid, 1, 1);
    EXPECT_EQ(list.SelectedContactId(), -1);
    clickCell(list.contactGrid, 2, 1);
    EXPECT_EQ(list.SelectedContactId(), 1);

    // Umbach (Bremen, closed) was changed: Bremen opens, Berlin stays open.
    list.gridRefresh(1, 9);
    EXPECT_EQ(list.model->openHeaders(), (QStringList{QStringLiteral("Berlin"), QStringLiteral("Bremen")}));
    // The refresh makes contact 9's row current.
    EXPECT_EQ(list.model->idAt(list.contactGrid->currentIndex().row()), QStringLiteral("9"));
    EXPECT_EQ(list.SelectedContactId(), 9);

    // After a delete the row at the same place, or the last, is selected.
    const int before = list.contactGrid->currentIndex().row();
    // The contact is deleted from the database first; the refresh then drops its row.
    ASSERT_TRUE(store_.deleteDS(9));
    list.gridRefresh(2, 9);
    // The selection keeps its row index, which now holds the next contact.
    EXPECT_EQ(list.contactGrid->currentIndex().row(), before);
    EXPECT_NE(list.SelectedContactId(), 9);

    // Sorting by a column inside the groups; the node column sorts nothing.
    list.sortByHeader(0);
    list.sortByHeader(1);
    // After the call on column 1 the model sorts descending, the frame records DESC, and both open
    // groups stay open.
    EXPECT_EQ(list.model->sortOrder(), Qt::DescendingOrder);
    EXPECT_EQ(list.SortDirection, QStringLiteral("DESC"));
    EXPECT_EQ(list.model->openHeaders().size(), 2);

    list.noGroup();
    EXPECT_FALSE(list.Grouped);
    // Flat again: nine rows once contact 9 is gone.
    EXPECT_EQ(list.model->rowCount(), 9);
    EXPECT_TRUE(boxes_.texts().isEmpty()) << boxes_.texts().join(QStringLiteral("|")).toStdString();
}

TEST_F(ContactViewsTest, NameColumnsTakeTheSpareWidth)
{
    ContactListView list(&dm_.databaseConnection, &messages_);
    list.resize(700, 500);
    list.show();
    ASSERT_TRUE(list.dbConnect(QString()));
    QCoreApplication::processEvents();
    auto width = [&](int field) { return list.contactGrid->columnWidth(list.model->columnOfField(field)); };
    // Widths at 700 px, to compare after widening to 1100 px.
    const int name = width(FieldContbez), street = width(FieldStr), postcode = width(FieldPlz), town = width(FieldOrt);
    list.resize(1100, 500);
    QCoreApplication::processEvents();
    // The extra width goes to the label and street columns only, and no horizontal scroll bar
    // appears.
    EXPECT_GT(width(FieldContbez), name);
    EXPECT_GT(width(FieldStr), street);
    EXPECT_EQ(width(FieldPlz), postcode);
    EXPECT_EQ(width(FieldOrt), town);
    EXPECT_FALSE(list.contactGrid->horizontalScrollBar()->isVisible());
}

TEST(ContactCards, ACardGrowsToShowItsLinkBelowALongName)
{
    // The second contact has a long company label and a long address addition, so its card wraps
    // onto several lines.
    ContactDb db("INSERT INTO contact (id,vname,name,firma,contbez,kat) VALUES\n"
                 " (1,'Anna','Adler','','Adler, Anna',0),\n"
                 " (2,'','','Bäckerei & Konditorei Größmann-Schusterbauer GmbH & Co. KG Filiale Nord',"
                 "'Bäckerei & Konditorei Größmann-Schusterbauer GmbH & Co. KG Filiale Nord',0);\n"
                 "INSERT INTO addr (cid,str,plz,ort,zusatz) VALUES (1,'','10115','Berlin',''),\n"
                 " (2,'Lange Straße 100','10117','Berlin','Hinterhaus, dritter Hof, Aufgang C, bei Familie Schulze');\n");
    ContactDatabase dm(ContactDatabaseRole::Viewer, db.path);
    dm.openDatabase();
    platform::FormMessages messages;
    ContactCardView cards(&dm.databaseConnection, &messages);
    cards.resize(700, 700);
    cards.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cards));
    ASSERT_TRUE(cards.dbConnect());
    QTest::qWait(50); // the rows on screen are measured as they are painted
    // Lays out each card's HTML at the cell width less 6 px, with the 16 px picture and word wrap,
    // and keeps the last fragment that has a link.
    for (int r = 0; r < cards.model->recordCount(); ++r) {
        const QModelIndex index = cards.model->indexOfRecord(r);
        const QRect rect = cards.contactGrid->visualRect(index);
        MiniHtmlDocument doc;
        doc.setDefaultFont(cards.contactGrid->font());
        doc.setImages({ContactCardPicture(16)});
        doc.setWordWrap(true);
        doc.setWidth(rect.width() - 6);
        doc.setHtml(index.data().toString());
        QRectF link;
        for (const auto &f : doc.fragments())
            if (!f.href.isEmpty())
                link = f.rect;
        ASSERT_FALSE(link.isEmpty()) << r;
        // The link's bottom, moved down by the 3 px top margin, must fall inside the cell;
        // QRect::bottom is inclusive, hence + 1.
        EXPECT_LE(rect.top() + 3 + link.bottom(), rect.bottom() + 1) << r;
    }
}

TEST_F(ContactViewsTest, CardsColumnsLinksAndFilter)
{
    ContactCardView cards(&dm_.databaseConnection, &messages_);
    cards.resize(900, 600);
    cards.show();
    ASSERT_TRUE(cards.dbConnect());
    EXPECT_EQ(cards.model->recordCount(), 10);
    // The frame's width beyond the grid, so that each resize below gives the grid exactly the
    // tested width.
    const int extra = cards.width() - cards.contactGrid->width();
    struct Width {
        int grid, columns, columnWidth;
    };
    for (const Width &w : {Width{768, 2, 374}, Width{769, 3, 250}, Width{200, 1, 181}}) {
        cards.resize(w.grid + extra, 600);
        QCoreApplication::processEvents();
        ASSERT_EQ(cards.contactGrid->width(), w.grid);
        EXPECT_EQ(cards.model->columnCount(), w.columns) << w.grid;
        EXPECT_EQ(cards.contactGrid->columnWidth(0), w.columnWidth) << w.grid;
    }
    // Back to three columns for the rest of the test.
    cards.resize(769 + extra, 600);
    QCoreApplication::processEvents();
    // The ampersand shows as itself; markup in a label stays text.
    auto card = [&](const QString &label) {
        for (int r = 0; r < cards.model->recordCount(); ++r)
            if (MiniHtmlPlainText(cards.model->indexOfRecord(r).data().toString()).contains(label))
                return cards.model->indexOfRecord(r);
        return QModelIndex();
    };
    const QModelIndex mueller = card(QStringLiteral("Müller & Söhne"));
    ASSERT_TRUE(mueller.isValid());
    EXPECT_TRUE(card(QStringLiteral("<b>Tag</b>")).isValid());
    EXPECT_TRUE(MiniHtmlPlainText(mueller.data().toString()).contains(QStringLiteral("Müller & Söhne")));

    // A click on "Kommunikationsdaten" of Adler's card opens its number window.
    const QModelIndex adler = card(QStringLiteral("Adler, Anna"));
    // Another card is current first, so the click must both select this card and follow its link.
    cards.contactGrid->setCurrentIndex(mueller);
    const QRect rect = cards.contactGrid->visualRect(adler);
    MiniHtmlDocument doc;
    doc.setDefaultFont(cards.contactGrid->font());
    doc.setImages({ContactCardPicture(16)});
    doc.setWordWrap(true);
    doc.setWidth(rect.width() - 6);
    doc.setHtml(adler.data().toString());
    // The link whose target is the contact's id, here 1.
    QRectF link;
    for (const auto &f : doc.fragments())
        if (f.href == QLatin1String("1"))
            link = f.rect;
    ASSERT_FALSE(link.isEmpty());
    QString shown;
    // The number window opens modally, so the click below does not return until it closes. This
    // zero timer runs inside that loop, reads the text and clicks the close link.
    QTimer::singleShot(0, [&] {
        auto *window = qobject_cast<ContactDetailsWindow *>(QApplication::activeModalWidget());
        if (!window)
            return;
        shown = window->text()->plainText();
        const QRect close = window->text()->anchorRect(QStringLiteral("close"));
        QTest::mouseClick(window->text(), Qt::LeftButton, {}, close.center());
    });
    // Cell corner plus the 3 px margin plus the link centre gives the click point inside the
    // laid-out text.
    QTest::mouseClick(cards.contactGrid->viewport(), Qt::LeftButton, {},
                      rect.topLeft() + QPoint(3, 3) + link.center().toPoint());
    EXPECT_TRUE(shown.contains(QStringLiteral("Kommunikationsdaten von:\n\tAdler, Anna"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("\t+49  (030) - 1234567  Büro"))) << shown.toStdString();
    // After closing, the frame holds no number window.
    EXPECT_EQ(cards.openNumberWindow(), nullptr);
    EXPECT_EQ(cards.SelectedContactId(), 1);

    // Letters: U takes Ü; an empty cell after the last card cannot be chosen.
    clickLetter(&cards, 21);
    // U matches both the Ü and the U label.
    EXPECT_EQ(cards.model->recordCount(), 2);
    EXPECT_EQ(caption(&cards), QStringLiteral("Kontakte (gefiltert nach \"U\")"));
    cards.contactGrid->setCurrentIndex(cards.model->indexOfRecord(1));
    const int chosen = cards.SelectedContactId();
    // Two cards in three columns leave column 2 of row 0 empty; clicking it must not change the
    // selection.
    clickCell(cards.contactGrid, 0, 2);
    EXPECT_EQ(cards.SelectedContactId(), chosen);

    // Refresh after a delete: the cards start at the first one.
    ASSERT_TRUE(store_.deleteDS(chosen));
    // After the delete one card is left, and it becomes current.
    cards.gridRefresh(chosen);
    EXPECT_EQ(cards.model->recordCount(), 1);
    EXPECT_EQ(cards.contactGrid->currentIndex(), cards.model->indexOfRecord(0));
}

// Runs `fill` on the number dialog once it is up, then presses its OK.
void onNumberDialog(const std::function<void(NumberDialog *)> &fill)
{
    // The timer fires inside the dialog's modal loop once the caller's click has opened it. fill
    // is copied because the lambda runs after this function has returned.
    QTimer::singleShot(0, [fill] {
        auto *dialog = qobject_cast<NumberDialog *>(QApplication::activeModalWidget());
        // A failing ASSERT here only leaves the lambda.
        ASSERT_TRUE(dialog);
        fill(dialog);
        QTest::mouseClick(dialog->okButton, Qt::LeftButton);
    });
}

TEST_F(ContactViewsTest, EnterOpensTheContactAndEscapeAsksBeforeDroppingChanges)
{
    ContactListView list(&dm_.databaseConnection, &messages_);
    list.resize(700, 500);
    list.show();
    ASSERT_TRUE(list.dbConnect(QString()));
    ContactEditWindows windows(&store_, &messages_);
    // A list frame only, no card frame.
    windows.setFrames(&list, nullptr);
    // With tab navigation off, Tab leaves the grid instead of moving between cells.
    EXPECT_FALSE(list.contactGrid->tabKeyNavigation());

    clickCell(list.contactGrid, 2, 1);
    // Return on a selected row opens that contact in mode 1, an existing contact.
    QTest::keyClick(list.contactGrid, Qt::Key_Return);
    QCoreApplication::processEvents();
    ASSERT_EQ(windows.ContactEditForms.size(), 1u);
    viewer::ContactEditDialog *form = windows.ContactEditForms[0];
    ASSERT_TRUE(form && form->isVisible());
    EXPECT_EQ(form->mode, 1);
    const QString town = form->townEdit->text();

    // Unchanged: Escape closes at once.
    QTest::keyClick(form, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes_.texts().isEmpty());
    // Closing clears the slot to null; the vector keeps its size.
    EXPECT_EQ(windows.ContactEditForms[0], nullptr);

    // Keypad Enter does the same as Return.
    QTest::keyClick(list.contactGrid, Qt::Key_Enter, Qt::KeypadModifier);
    QCoreApplication::processEvents();
    form = windows.ContactEditForms[0];
    ASSERT_TRUE(form && form->isVisible());
    // Appends to the town, which marks the form changed.
    type(form->townEdit, QStringLiteral("x"));
    // Changed: "Nein" keeps the window and the typed text.
    boxes_.setAnswer(false);
    QTest::keyClick(form, Qt::Key_Escape);
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes_.texts().size(), 1);
    EXPECT_TRUE(boxes_.texts()[0].contains(QStringLiteral("Änderungen verwerfen?")));
    ASSERT_EQ(windows.ContactEditForms[0], form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->townEdit->text(), town + QStringLiteral("x"));
    // "Ja" drops the change: nothing was stored.
    boxes_.setAnswer(true);
    QTest::keyClick(form, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes_.texts().size(), 2);
    EXPECT_EQ(windows.ContactEditForms[0], nullptr);
    // No town ending in x reached the database.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM addr WHERE ort LIKE '%x'")), 0);
}

TEST_F(ContactViewsTest, CreateChangeAndDeleteAContactThroughTheWindows)
{
    ContactListView list(&dm_.databaseConnection, &messages_);
    list.resize(700, 500);
    list.show();
    ASSERT_TRUE(list.dbConnect(QString()));
    ContactEditWindows windows(&store_, &messages_);
    windows.setFrames(&list, nullptr);
    // With a working database, the new-contact action is on.
    EXPECT_TRUE(windows.actionStates().contNew);

    windows.onNewContactAction();
    ASSERT_EQ(windows.ContactEditForms.size(), 1u);
    viewer::ContactEditDialog *form = windows.ContactEditForms[0];
    ASSERT_TRUE(form->isVisible());
    // OK stays off until a name is given.
    EXPECT_FALSE(form->okButton->isEnabled());
    type(form->firstNameEdit, QStringLiteral(" Max")); // the leading blank is dropped
    type(form->lastNameEdit, QStringLiteral("O'Brien"));
    type(form->companyEdit, QStringLiteral("Zett & <Co>"));
    // The display name is derived as "company / last, first".
    EXPECT_EQ(form->displayNameEdit->text(), QStringLiteral("Zett & <Co> / O'Brien, Max"));
    EXPECT_TRUE(form->okButton->isEnabled());
    type(form->townEdit, QStringLiteral("Göttingen"));
    // The category typed in lower case matches the existing Kunden, so no category is added.
    type(form->categoryBox->lineEdit(), QStringLiteral("kunden"));

    form->pages->setCurrentIndex(1);
    // The input filters drop the x and the a, which the grid checks after Add.
    onNumberDialog([](NumberDialog *d) {
        type(d->labelEdit, QStringLiteral("Büro"));
        type(d->countryCodeEdit, QStringLiteral("+49x"));
        type(d->areaCodeEdit, QStringLiteral("0551a"));
        type(d->numberEdit, QStringLiteral("12 34 56"));
        QTest::mouseClick(d->autoRejectBox, Qt::LeftButton);
    });
    // Add opens the number dialog, which the timer above fills and confirms.
    QTest::mouseClick(form->addButton, Qt::LeftButton);
    EXPECT_EQ(form->numberGrid->item(0, 1)->text(), QStringLiteral("Büro"));
    EXPECT_EQ(form->numberGrid->item(0, 2)->text(), QStringLiteral("+49"));
    EXPECT_EQ(form->numberGrid->item(0, 3)->text(), QStringLiteral("0551"));
    QTest::mouseClick(form->okButton, Qt::LeftButton);
    QCoreApplication::processEvents(); // the close message frees the slot
    EXPECT_EQ(windows.ContactEditForms[0], nullptr);
    EXPECT_EQ(windows.MiniContacts[0], nullptr);

    // The new contact gets id 11.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM contact")), 11);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM kat")), 2); // "kunden" is "Kunden"
    EXPECT_EQ(count(QStringLiteral("SELECT kat FROM contact WHERE id = 11")), 2);
    // lcvorwnumber is the digits run together without + or blanks: 49, 0551 and 123456 give
    // 490551123456.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM com WHERE cid = 11 AND lcvorwnumber = '490551123456' "
                                   "AND autoreject = 1")),
              1);
    // The list was refreshed with the new contact selected.
    EXPECT_EQ(list.SelectedContactId(), 11);
    EXPECT_TRUE(labels(list).contains(QStringLiteral("Zett & <Co> / O'Brien, Max")));

    // Double click edits; asking again for the same contact opens nothing new.
    clickCell(list.contactGrid, list.contactGrid->currentIndex().row(), 0, true);
    QCoreApplication::processEvents();
    form = windows.ContactEditForms[0];
    ASSERT_TRUE(form && form->isVisible());
    EXPECT_EQ(form->mode, 1);
    EXPECT_EQ(form->townEdit->text(), QStringLiteral("Göttingen"));
    // A freshly opened window has nothing to apply.
    EXPECT_FALSE(form->applyButton->isEnabled());
    windows.onEditContactAction();
    // Asking again for a contact that already has a window reuses it.
    EXPECT_EQ(windows.ContactEditForms.size(), 1u);

    // Change the number, take it over, then delete it and press OK.
    form->pages->setCurrentIndex(1);
    form->numberGrid->selectRow(0);
    onNumberDialog([](NumberDialog *d) {
        EXPECT_EQ(d->numberEdit->text(), QStringLiteral("12 34 56"));
        d->numberEdit->clear();
        type(d->numberEdit, QStringLiteral("999"));
    });
    // Edit opens the dialog on the selected row, and the timer replaces the number with 999.
    QTest::mouseClick(form->editButton, Qt::LeftButton);
    EXPECT_TRUE(form->applyButton->isEnabled());
    // Apply stores the change and leaves the window open.
    QTest::mouseClick(form->applyButton, Qt::LeftButton);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM com WHERE cid = 11 AND numberof = '999'")), 1);
    form->numberGrid->selectRow(0);
    QTest::mouseClick(form->deleteButton, Qt::LeftButton); // "Kommunikationsdaten löschen?" answered Ja
    // The deleted number row is either removed or left empty.
    EXPECT_TRUE(form->numberGrid->item(0, 1) == nullptr || form->numberGrid->item(0, 1)->text().isEmpty());
    QTest::mouseClick(form->okButton, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM com WHERE cid = 11")), 0);

    // Delete the contact from the menu.
    boxes_.clear();
    windows.onDeleteContactAction();
    // One question is raised, answered yes by boxes_, and the contact goes away; the list refresh
    // brings it back to ten rows.
    EXPECT_EQ(boxes_.texts(), QStringList{QStringLiteral("Kontakt löschen?")});
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM contact WHERE id = 11")), 0);
    EXPECT_EQ(list.model->rowCount(), 10);
}

// A save that fails (the contact was deleted at another desk) keeps the
// window open with what was typed, for OK and for "Übernehmen" alike; a
// contact with an open window is not deleted from under it.
TEST_F(ContactViewsTest, AFailedSaveKeepsTheFormOpenAndModified)
{
    ContactListView list(&dm_.databaseConnection, &messages_);
    list.resize(700, 500);
    list.show();
    ASSERT_TRUE(list.dbConnect(QString()));
    ContactEditWindows windows(&store_, &messages_);
    windows.setFrames(&list, nullptr);
    // Opens the window for contact 4 directly, without a selection.
    ASSERT_TRUE(windows.createConDataEdit(4, QString()));
    viewer::ContactEditDialog *form = windows.ContactEditForms[0];
    ASSERT_TRUE(form && form->isVisible());

    list.gridRefresh(1, 4); // selects contact 4
    ASSERT_EQ(list.SelectedContactId(), 4);
    boxes_.clear();
    // A contact with an open edit window is not deleted, and the box says why.
    windows.onDeleteContactAction();
    EXPECT_EQ(boxes_.texts(), QStringList{ContactEditWindows::kDeleteWhileEdited});
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM contact WHERE id = 4")), 1);

    DatabaseQuery gone(&dm_.databaseConnection);
    // Removes the contact behind the form's back, as another desk would.
    gone.SQL << QStringLiteral("DELETE FROM contact WHERE id = 4");
    gone.execSQL();
    type(form->townEdit, QStringLiteral("-Nord"));
    // Apply, then OK twice: every attempt must fail the same way, and the second OK shows that the
    // first failure left the form unchanged.
    for (QPushButton *button : {form->applyButton, form->okButton, form->okButton}) {
        boxes_.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
        ASSERT_EQ(windows.ContactEditForms[0], form);
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(form->modified());
        EXPECT_TRUE(form->applyButton->isEnabled());
        // The typed text was appended to the stored town.
        EXPECT_EQ(form->townEdit->text(), QStringLiteral("Bremen-Nord"));
        ASSERT_EQ(boxes_.texts().size(), 1);
        EXPECT_TRUE(boxes_.texts()[0].contains(QStringLiteral("nicht gefunden"))) << boxes_.texts()[0].toStdString();
    }
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM addr WHERE ort = 'Bremen-Nord'")), 0);
    QTest::mouseClick(form->cancelButton, Qt::LeftButton);
    QCoreApplication::processEvents();
    // Cancel frees the slot.
    EXPECT_EQ(windows.ContactEditForms[0], nullptr);
}

TEST_F(ContactViewsTest, EditFormLimitsDisplayNameRulesAndCancel)
{
    ContactEditWindows windows(&store_, &messages_);
    // Three new windows take slots 0 to 2.
    windows.onNewContactAction();
    windows.onNewContactAction();
    windows.onNewContactAction();
    ASSERT_EQ(windows.ContactEditForms.size(), 3u);
    QTest::mouseClick(windows.ContactEditForms[1]->cancelButton, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(windows.ContactEditForms[1], nullptr);
    windows.onNewContactAction();
    // The next new window reuses the freed slot 1 instead of growing the vector, and takes its
    // tag.
    ASSERT_EQ(windows.ContactEditForms.size(), 3u); // slot 1 reused
    viewer::ContactEditDialog *form = windows.ContactEditForms[1];
    ASSERT_TRUE(form);
    EXPECT_EQ(form->tag, 1);

    type(form->firstNameEdit, QStringLiteral("A"));
    type(form->lastNameEdit, QStringLiteral("B"));
    type(form->companyEdit, QStringLiteral("C"));
    EXPECT_EQ(form->displayNameEdit->text(), QStringLiteral("C / B, A"));
    form->companyEdit->clear();
    // Without a company the " / " part disappears.
    EXPECT_EQ(form->displayNameEdit->text(), QStringLiteral("B, A"));
    // A display name of one's own survives later name changes.
    form->displayNameEdit->selectAll();
    type(form->displayNameEdit, QString(85, QLatin1Char('x')));
    // The display name field takes at most 80 characters.
    EXPECT_EQ(form->displayNameEdit->text().size(), 80);
    type(form->lastNameEdit, QStringLiteral("ecker"));
    EXPECT_EQ(form->displayNameEdit->text(), QString(80, QLatin1Char('x')));
    type(form->streetEdit, QString(45, QLatin1Char('s')));
    // The street field takes at most 40 characters.
    EXPECT_EQ(form->streetEdit->text().size(), 40);

    // Abbrechen stores nothing and asks nothing.
    boxes_.clear();
    QTest::mouseClick(form->cancelButton, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM contact")), 10);
    EXPECT_TRUE(boxes_.texts().isEmpty());

    // A preset number without any change: OK stores nothing.
    windows.createConDataEdit(0, QStringLiteral("0301234567890123456"));
    form = windows.ContactEditForms[1];
    ASSERT_TRUE(form);
    EXPECT_EQ(form->numberGrid->item(0, 1)->text(), QStringLiteral("Telefon"));
    EXPECT_EQ(form->numberGrid->item(0, 4)->text(), QStringLiteral("030123456789012"));
    type(form->lastNameEdit, QStringLiteral("X"));
    form->lastNameEdit->clear(); // a change, and no name left: OK is off again
    EXPECT_FALSE(form->okButton->isEnabled());
    // Closing every remaining window must store nothing.
    for (viewer::ContactEditDialog *f : windows.ContactEditForms)
        if (f)
            f->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM contact")), 10);
}

TEST_F(ContactViewsTest, NumberDialogKeysAndHints)
{
    NumberDialog dialog;
    dialog.kommbez = QStringLiteral("Tel");
    dialog.show();
    // The preset label enables OK, and clearing it disables it.
    EXPECT_TRUE(dialog.okButton->isEnabled());
    dialog.labelEdit->clear();
    EXPECT_FALSE(dialog.okButton->isEnabled());
    type(dialog.labelEdit, QStringLiteral(" Tel.Büro"));
    EXPECT_EQ(dialog.labelEdit->text(), QStringLiteral("Tel.Büro"));
    // The country code keeps + and digits, so "+4a9-" gives "+49". The area code keeps digits
    // only, so "+03x0" gives "030". The number stops at 15 characters.
    type(dialog.countryCodeEdit, QStringLiteral("+4a9-"));
    EXPECT_EQ(dialog.countryCodeEdit->text(), QStringLiteral("+49"));
    type(dialog.areaCodeEdit, QStringLiteral("+03x0"));
    EXPECT_EQ(dialog.areaCodeEdit->text(), QStringLiteral("030"));
    type(dialog.numberEdit, QStringLiteral("123 45 67 890 12345"));
    EXPECT_EQ(dialog.numberEdit->text(), QStringLiteral("123 45 67 890 1"));
    QTest::mouseClick(dialog.cancelButton, Qt::LeftButton);
    // Cancel leaves result 0 and does not copy the typed label back into kommbez.
    EXPECT_EQ(dialog.result, 0);
    EXPECT_EQ(dialog.kommbez, QStringLiteral("Tel"));

    QString hint;
    // The hint window is modal too, so this timer reads its text and closes it from inside its
    // loop.
    QTimer::singleShot(0, [&] {
        auto *w = qobject_cast<AutoRejectHint *>(QApplication::activeModalWidget());
        if (!w)
            return;
        hint = w->text()->plainText();
        QTest::mouseClick(w->closeButton(), Qt::LeftButton);
    });
    dialog.show();
    QTest::mouseClick(dialog.autoRejectHintButton, Qt::LeftButton);
    EXPECT_TRUE(hint.startsWith(QStringLiteral("Hinweis zum automatischen Ablehnen:\n\nIst der Haken bei \"Ablehnen\" "
                                               "gesetzt")))
        << hint.toStdString();
    // The display-name hint's text is there without showing the window.
    DisplayNameHint names;
    EXPECT_TRUE(names.text()->plainText().contains(
        QStringLiteral("\t'Firma / Name, Vorname'\tbei Kontakten mit Firmen- und Personenangabe bzw.")));
}

TEST(ContactViewsBadDatabase, MissingReadOnlyAndLocked)
{
    platform::RecordingMessages boxes(true);
    platform::FormMessages messages;
    {
        // Missing: the connect fails, and every view says so in its words.
        ContactDatabase dm(ContactDatabaseRole::Viewer, QStringLiteral("/nonexistent/ads/contact.add"));
        // Opening a missing file throws EADSDatabaseError, which the test catches.
        EXPECT_THROW(dm.openDatabase(), EADSDatabaseError);
        ContactListView list(&dm.databaseConnection, &messages);
        EXPECT_FALSE(list.dbConnect(QString()));
        // A refresh without a connection raises the second box.
        list.gridRefresh(0, 1);
        ContactCardView cards(&dm.databaseConnection, &messages);
        EXPECT_FALSE(cards.dbConnect());
        const QStringList texts = boxes.texts();
        // Exactly three boxes: list connect, list refresh and card connect. Each starts with "#
        // <frame> - <step>" and CR LF.
        ASSERT_EQ(texts.size(), 3) << texts.join(QStringLiteral("|")).toStdString();
        EXPECT_TRUE(texts[0].startsWith(QStringLiteral("# Contactlistframe - DBConnect\r\nEADSDatabaseError / ")));
        EXPECT_EQ(texts[1], QStringLiteral("# Contactlistframe - GridRefresh\r\nKeine Verbindung zur Datenbank!\r\n"
                                           "Anzeige kann nicht aktualisiert werden."));
        EXPECT_TRUE(texts[2].startsWith(QStringLiteral("# Contactcardframe - DBConnect\r\n")));
        HtmlLabel preview;
        // Without a connection the preview falls back to the empty card.
        fillContactCard(&preview, &dm.databaseConnection, 1);
        EXPECT_EQ(preview.lines(), QStringList{QStringLiteral("<BR>  <IMG src=\"idx:0\" align=\"middle\">")});
        ContactStore store(&dm.databaseConnection);
        ContactEditWindows windows(&store, &messages);
        windows.setFrames(&list, nullptr);
        // Without a connection the new-contact action is off.
        EXPECT_FALSE(windows.actionStates().contNew);
    }
    // One fixture database serves both remaining blocks.
    ContactDb db(kContacts);
    {
        // Read-only: the save is refused with a message, nothing is written.
        boxes.clear();
        ContactDatabase dm(ContactDatabaseRole::Viewer, db.path);
        // The flag is set before opening so that the connection opens read-only.
        dm.databaseConnection.ReadOnly = true;
        dm.openDatabase();
        ContactStore store(&dm.databaseConnection);
        ContactEditWindows windows(&store, &messages);
        windows.onNewContactAction();
        viewer::ContactEditDialog *form = windows.ContactEditForms[0];
        type(form->lastNameEdit, QStringLiteral("Neu"));
        QTest::mouseClick(form->applyButton, Qt::LeftButton);
        EXPECT_EQ(form->mode, 0); // still new: the next try inserts again
        ASSERT_FALSE(boxes.texts().isEmpty());
        // The refusal text starts with the message-box header.
        EXPECT_TRUE(boxes.texts().first().startsWith(QStringLiteral("# Kalvio - "))) << boxes.texts().first().toStdString();
        DatabaseQuery q(&dm.databaseConnection);
        q.SQL << QStringLiteral("SELECT count(*) AS n FROM contact");
        q.Open();
        // Only the ten fixture contacts remain.
        EXPECT_EQ(q.fieldByName(QStringLiteral("n")).asInteger(), 10);
        form->close();
        QCoreApplication::processEvents();
    }
    {
        // Locked by another writer: the list still reads; the save reports the lock.
        sqlite3 *writer = nullptr;
        // A second plain SQLite connection takes the write lock with BEGIN IMMEDIATE, which blocks
        // other writers while readers can still read.
        ASSERT_EQ(sqlite3_open(QFile::encodeName(db.path).constData(), &writer), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        boxes.clear();
        ContactDatabase dm(ContactDatabaseRole::Viewer, db.path);
        dm.openDatabase();
        ContactListView list(&dm.databaseConnection, &messages);
        EXPECT_TRUE(list.dbConnect(QString()));
        EXPECT_EQ(list.model->rowCount(), 10);
        ContactStore store(&dm.databaseConnection);
        EditedContact contact;
        contact.setName(QStringLiteral("Gesperrt"));
        contact.setContbez(QStringLiteral("Gesperrt"));
        // The insert meets the lock and fails with a box.
        EXPECT_FALSE(store.insertConData(&contact));
        EXPECT_FALSE(boxes.texts().isEmpty());
        // Releasing the lock before the refresh.
        sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(writer);
        list.gridRefresh(0, 0);
        // After the lock is gone, the list reads the same ten rows.
        EXPECT_EQ(list.model->rowCount(), 10);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // The widgets need a QApplication. It takes Qt's own arguments out of argv before gtest reads
    // the rest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
