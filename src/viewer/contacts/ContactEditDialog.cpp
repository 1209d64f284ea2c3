/*
 * Drives the window for creating or changing one contact. The constructor builds both tabs and
 * connects every field to markModified or the display-name follower; loading_ guards these
 * handlers, so text the code fills in never counts as a user change. Each programmatic show loads
 * the contact at contactSlot: blank fields for mode 0, its stored values otherwise. Name and
 * address fields reach that in-memory contact only on OK or Apply, through getDataToSave. Number
 * changes reach it at once. Saving is a synchronous send to ownerWindow, which answers through
 * setSaveResult, and every way of closing ends once in formClosed.
 */
#include "viewer/contacts/ContactEditDialog.h"

#include "viewer/contacts/ContactStore.h"
#include "viewer/contacts/ContactViewParts.h"
#include "viewer/contacts/NumberDialogs.h"
#include "viewer/ViewerMessages.h"

#include "platform/Exceptions.h"
#include "platform/FormMessages.h"
#include "platform/MessageBox.h"
#include "viewer/contacts/EditedContact.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace viewer {

using namespace contactedit;

namespace {

const QString kCrLf = QStringLiteral("\r\n");
// Each error message starts with this, then the operation name and kCrLf, then the text.
const QString kHeading = QStringLiteral("# Contacteditform - ");

// A sunken horizontal rule; the form lays each one across all three grid columns to separate the
// field groups.
QFrame *line(QWidget *parent)
{
    auto *f = new QFrame(parent);
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

// Reports a key about to be typed into a name field.
class BeforeKey : public QObject {
public:
    // before_ is stored by move. Each name edit is the parent of its filter, so the edit's
    // lifetime bounds the filter's.
    BeforeKey(std::function<void()> before, QObject *parent) : QObject(parent), before_(std::move(before)) {}

protected:
    // The call comes before the QLineEdit handles the key. The follower therefore sees the display
    // name and the proposal as they were before the keystroke changes a name.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            // Only keys that can change the text count: printable text, Backspace and Delete.
            // Arrow keys and bare modifiers have empty text and are skipped.
            if (!key->text().isEmpty() || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete)
                before_();
        }
        // False lets the key go on to the edit, so typing behaves normally.
        return false;
    }

private:
    std::function<void()> before_;
};

} // namespace

ContactEditDialog::ContactEditDialog(const std::vector<EditedContact *> *contacts, ContactStore *store, QWidget *parent)
    : QDialog(parent), contacts_(contacts), store_(store)
{
    setWindowTitle(QStringLiteral("Kontakt hinzufügen/ändern"));
    // The window stays above its owner, and its fixed size matches setFixedSize below.
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::WindowStaysOnTopHint);
    setFixedSize(536, 473);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    // Head
    auto *head = new QFrame(this);
    head->setAutoFillBackground(true);
    QPalette hp = head->palette();
    hp.setColor(QPalette::Window, Qt::white);
    head->setPalette(hp);
    auto *headLayout = new QHBoxLayout(head);
    auto *headText = new QLabel(QStringLiteral("Kontaktdaten  hinzufügen/ändern"), head);
    QFont hf(QStringLiteral("Verdana"));
    hf.setBold(true);
    hf.setPointSize(10);
    headText->setFont(hf);
    QPalette tp = headText->palette();
    tp.setColor(QPalette::WindowText, QColor(0, 0, 0x80));
    headText->setPalette(tp);
    auto *headPicture = new QLabel(head);
    headPicture->setPixmap(ContactCardPicture(32));
    headLayout->addWidget(headText, 1);
    headLayout->addWidget(headPicture);
    layout->addWidget(head);

    pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("pages"));
    layout->addWidget(pages, 1);

    // Tab " Kontaktdaten"
    auto *dataPage = new QWidget;
    auto *form = new QGridLayout(dataPage);
    form->setVerticalSpacing(4);
    // Makes a line edit with an object name and a maximum length taken from FieldLimits.
    auto edit = [dataPage](const char *name, int limit) {
        auto *e = new QLineEdit(dataPage);
        e->setObjectName(QLatin1String(name));
        e->setMaxLength(limit);
        return e;
    };
    salutationBox = new QComboBox(dataPage);
    salutationBox->setObjectName(QStringLiteral("RzCoBo1"));
    salutationBox->setEditable(true);
    // NoInsert keeps typed text out of the item list; the typed text stays only as the edit text.
    salutationBox->setInsertPolicy(QComboBox::NoInsert);
    salutationBox->addItems(SalutationItems());
    salutationBox->lineEdit()->setMaxLength(FieldLimits::anrede);
    titleEdit = edit("RzEdit1", FieldLimits::titel);
    firstNameEdit = edit("RzEdit2", FieldLimits::vname);
    lastNameEdit = edit("RzEdit3", FieldLimits::name);
    companyEdit = edit("RzEdit4", FieldLimits::firma);
    displayNameEdit = edit("RzEdit9", FieldLimits::contbez);
    streetEdit = edit("RzEdit5", FieldLimits::str);
    postcodeEdit = edit("RzEdit6", FieldLimits::plz);
    townEdit = edit("RzEdit7", FieldLimits::ort);
    addressSupplementEdit = edit("RzEdit8", FieldLimits::zusatz);
    categoryBox = new QComboBox(dataPage);
    categoryBox->setObjectName(QStringLiteral("RzComboBox1"));
    categoryBox->setEditable(true);
    categoryBox->setInsertPolicy(QComboBox::NoInsert);
    categoryBox->lineEdit()->setMaxLength(FieldLimits::katbez);
    hintButton = new QToolButton(dataPage);
    hintButton->setObjectName(QStringLiteral("hintButton"));
    hintButton->setIcon(HintPicture(16));
    hintButton->setToolTip(QStringLiteral("Hinweis"));
    hintButton->setAutoRaise(true);

    int row = 0;
    // Puts the label in column 0 and the control in column 1, with an optional third widget in
    // column 2, then advances the shared row counter.
    auto add = [&](const QString &label, QWidget *w, QWidget *extra = nullptr) {
        form->addWidget(new QLabel(label, dataPage), row, 0);
        form->addWidget(w, row, 1);
        if (extra)
            form->addWidget(extra, row, 2);
        ++row;
    };
    add(QStringLiteral("Anrede"), salutationBox);
    add(QStringLiteral("Titel/Akad.Grad"), titleEdit);
    add(QStringLiteral("Vorname"), firstNameEdit);
    add(QStringLiteral("Name"), lastNameEdit);
    add(QStringLiteral("Firma"), companyEdit);
    form->addWidget(line(dataPage), row++, 0, 1, 3);
    add(QStringLiteral("Kontaktbezeichnung"), displayNameEdit, hintButton);
    form->addWidget(line(dataPage), row++, 0, 1, 3);
    add(QStringLiteral("Straße"), streetEdit);
    add(QStringLiteral("PLZ"), postcodeEdit);
    add(QStringLiteral("Ort"), townEdit);
    add(QStringLiteral("Zustellzusatz"), addressSupplementEdit);
    form->addWidget(line(dataPage), row++, 0, 1, 3);
    add(QStringLiteral("Kategorie"), categoryBox);
    // The stretch goes to the row below the last field, so the fields stay packed at the top.
    form->setRowStretch(row, 1);
    form->setColumnStretch(1, 1);
    pages->addTab(dataPage, QStringLiteral(" Kontaktdaten"));

    // Tab " Kommunikationsdaten"
    auto *numberPage = new QWidget;
    auto *numberLayout = new QVBoxLayout(numberPage);
    // The table starts with one empty row, which setBlankGrid and setGridLines also keep as the
    // minimum. Column 6 holds the number's position in the contact and is hidden below.
    numberGrid = new QTableWidget(1, 7, numberPage);
    numberGrid->setObjectName(QStringLiteral("SG1"));
    numberGrid->setHorizontalHeaderLabels({QString(), QStringLiteral("Bezeichnung"), QStringLiteral("Land"),
                                    QStringLiteral("Vorwahl"), QStringLiteral("Nummer"), QStringLiteral("Bemerkung"),
                                    QStringLiteral("id")});
    numberGrid->verticalHeader()->hide();
    numberGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    numberGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    numberGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    numberGrid->setAlternatingRowColors(true);
    QPalette sp = numberGrid->palette();
    sp.setColor(QPalette::AlternateBase, sp.color(QPalette::ToolTipBase));
    sp.setColor(QPalette::Base, Qt::white);
    sp.setColor(QPalette::Highlight, QColor(0xB6, 0xCA, 0xEA));
    sp.setColor(QPalette::HighlightedText, Qt::black);
    numberGrid->setPalette(sp);
    // These are widths for the six visible columns only; the hidden column 6 gets none.
    const int widths[] = {20, 117, 40, 60, 93, 88};
    for (int c = 0; c < 6; ++c)
        numberGrid->setColumnWidth(c, widths[c]);
    numberGrid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    numberGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    numberGrid->setColumnHidden(6, true);
    numberLayout->addWidget(numberGrid, 1);
    auto *numberButtons = new QHBoxLayout;
    addButton = new QPushButton(QStringLiteral("Hinzufügen"), numberPage);
    QFont bold = addButton->font();
    bold.setBold(true);
    addButton->setFont(bold);
    editButton = new QPushButton(QStringLiteral("Bearbeiten"), numberPage);
    deleteButton = new QPushButton(QStringLiteral("Löschen"), numberPage);
    numberButtons->addWidget(addButton);
    numberButtons->addWidget(editButton);
    numberButtons->addWidget(deleteButton);
    numberButtons->addStretch(1);
    numberLayout->addLayout(numberButtons);
    pages->addTab(numberPage, QStringLiteral(" Kommunikationsdaten"));

    // Buttons
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 0, 8, 0);
    buttons->addStretch(1);
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("conedit_ok"));
    okButton->setFont(bold);
    applyButton = new QPushButton(QStringLiteral("Übernehmen"), this);
    applyButton->setObjectName(QStringLiteral("conedit_uebern"));
    cancelButton = new QPushButton(QStringLiteral("Abbrechen"), this);
    cancelButton->setObjectName(QStringLiteral("conedit_exit"));
    buttons->addWidget(okButton);
    buttons->addWidget(applyButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    // With autoDefault off, no button becomes the default, so Return in a field presses none of
    // them.
    okButton->setAutoDefault(false);
    applyButton->setAutoDefault(false);
    cancelButton->setAutoDefault(false);

    // Key filters: no blank at the very beginning of the name fields.
    for (QLineEdit *e : {firstNameEdit, lastNameEdit, companyEdit, displayNameEdit, categoryBox->lineEdit()})
        KeyFilter::install(e, DropsLeadingBlank);
    // These filters report a key before it reaches a name field. The follower then records the
    // state before the edit, unless the dialog is loading.
    for (QLineEdit *e : {firstNameEdit, lastNameEdit, companyEdit})
        e->installEventFilter(new BeforeKey(
            [this] {
                if (!loading_)
                    follower_.beforeNameKey(displayNameEdit->text(), proposal());
            },
            e));

    for (QLineEdit *e : {firstNameEdit, lastNameEdit, companyEdit})
        connect(e, &QLineEdit::textChanged, this, &ContactEditDialog::nameChanged);
    // Any change to the display name, typed or set by nameChanged, marks the form modified and
    // tells the follower the new text along with the current proposal.
    connect(displayNameEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (loading_)
            return;
        markModified();
        follower_.afterDisplayNameChange(text, proposal());
    });
    for (QLineEdit *e : {titleEdit, streetEdit, postcodeEdit, townEdit, addressSupplementEdit})
        connect(e, &QLineEdit::textChanged, this, [this] {
            if (!loading_)
                markModified();
        });
    for (QComboBox *c : {salutationBox, categoryBox})
        connect(c, &QComboBox::currentTextChanged, this, [this] {
            if (!loading_)
                markModified();
        });

    connect(okButton, &QPushButton::clicked, this, &ContactEditDialog::onOkClicked);
    connect(applyButton, &QPushButton::clicked, this, &ContactEditDialog::onApplyClicked);
    // close() leads to closeEvent, which calls formClosed without asking. Only reject, used by
    // Escape, asks about unsaved changes.
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::close);
    connect(addButton, &QPushButton::clicked, this, &ContactEditDialog::newComData);
    connect(editButton, &QPushButton::clicked, this, &ContactEditDialog::editComData);
    connect(numberGrid, &QTableWidget::cellDoubleClicked, this, &ContactEditDialog::editComData);
    // Deleting asks first; delComData itself does not ask.
    connect(deleteButton, &QPushButton::clicked, this, [this] {
        if (platform::AskYesNo(QStringLiteral("Kommunikationsdaten löschen?")))
            delComData();
    });
    connect(hintButton, &QToolButton::clicked, this, [this] {
        DisplayNameHint hint(this);
        hint.exec();
    });

    // Fills the categories before the first show, keeping whatever category text is already in the
    // box.
    getKategorien();
    updateActions();
}

EditedContact *ContactEditDialog::contact() const
{
    // A slot of -1 (the default), a slot past the end or a missing table all give nullptr. Callers
    // treat nullptr as "no contact to edit".
    if (!contacts_ || contactSlot < 0 || size_t(contactSlot) >= contacts_->size())
        return nullptr;
    return (*contacts_)[size_t(contactSlot)];
}

QString ContactEditDialog::proposal() const
{
    // The display name proposed from the three name fields; the follower compares the displayed
    // name against this.
    return ProposedDisplayName(firstNameEdit->text(), lastNameEdit->text(), companyEdit->text());
}

void ContactEditDialog::nameChanged()
{
    // Changes made by code during loading neither mark the form nor move the display name. The
    // buttons are still updated, because OK and Apply depend on the name fields.
    if (!loading_) {
        markModified();
        if (follower_.follows())
            displayNameEdit->setText(follower_.afterNameChange(displayNameEdit->text(), proposal()));
    }
    updateActions();
}

void ContactEditDialog::markModified()
{
    modified_ = true;
    updateActions();
}

void ContactEditDialog::updateActions()
{
    // Both button states come from the three name fields and the disabled flag; Apply also needs
    // modified_.
    okButton->setEnabled(OkEnabled(disabled_, firstNameEdit->text(), lastNameEdit->text(), companyEdit->text()));
    applyButton->setEnabled(ApplyEnabled(disabled_, modified_, firstNameEdit->text(), lastNameEdit->text(), companyEdit->text()));
}

void ContactEditDialog::disableForm()
{
    // Only the tabs are disabled. Cancel stays usable, and disabled_ lets OkEnabled and
    // ApplyEnabled turn off OK and Apply.
    pages->setEnabled(false);
    disabled_ = true;
    updateActions();
}

void ContactEditDialog::getKategorien()
{
    // The previous flag is restored at the end, so a call made while loading is in progress does
    // not end that loading early.
    const bool wasLoading = loading_;
    loading_ = true;
    const QString text = categoryBox->currentText();
    categoryBox->clear();
    categories_.clear();
    if (store_ && store_->IsConnected()) {
        categories_ = store_->getKategorien();
        for (const Category &c : categories_)
            categoryBox->addItem(c.katbez);
    }
    // No list item is selected; the edit text goes back to what was there before the reload, even
    // if that text names no category.
    categoryBox->setCurrentIndex(-1);
    categoryBox->setEditText(text);
    loading_ = wasLoading;
}

void ContactEditDialog::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Spontaneous shows come from the window system, such as a restore after minimising. Only a
    // show made by the code reloads the form, so typed input survives.
    if (e->spontaneous())
        return;
    if (!contact()) {
        platform::ShowError(kHeading + QStringLiteral("OnShow") + kCrLf
                            + QStringLiteral("Typ für das vorhalten der Daten ist nicht initialisiert!") + kCrLf
                            + QStringLiteral("Aufgabe kann nicht ausgeführt werden."));
        disableForm();
    } else if (mode == 0) {
        if (!fieldInitialNew())
            disableForm();
        // This runs after fieldInitialNew has blanked the grid, so a preset number becomes the
        // grid's only entry.
        checkNewNumber();
    } else {
        pages->setCurrentIndex(0);
        salutationBox->setFocus();
        if (!fieldInitialEdit())
            disableForm();
    }
    // Loading and the preset number do not count as user changes. Apply stays off until the user
    // edits something.
    modified_ = false;
    updateActions();
}

bool ContactEditDialog::setBlankGrid()
{
    try {
        numberGrid->clearContents();
        // One empty row stays visible; selectedPosition treats it as no selection because its
        // label cell is empty.
        numberGrid->setRowCount(1);
        return true;
    } catch (const std::exception &e) {
        platform::ShowError(kHeading + QStringLiteral("SetBlankGrid") + kCrLf + platform::describeException(e));
        return false;
    }
}

bool ContactEditDialog::fieldInitialNew()
{
    // Set without restoring the old value, and always cleared at the end, even when an exception
    // is caught.
    loading_ = true;
    bool ok = false;
    try {
        ok = setBlankGrid();
        pages->setCurrentIndex(0);
        for (QLineEdit *e : {titleEdit, firstNameEdit, lastNameEdit, companyEdit, displayNameEdit, streetEdit, postcodeEdit, townEdit, addressSupplementEdit})
            e->clear();
        salutationBox->setCurrentIndex(-1);
        salutationBox->setEditText(QString());
        categoryBox->setCurrentIndex(-1);
        categoryBox->setEditText(QString());
        // A new contact starts with its display name following the name fields.
        follower_.setFollows(true);
        salutationBox->setFocus();
    } catch (const std::exception &e) {
        platform::ShowError(kHeading + QStringLiteral("FieldInitialNew") + kCrLf + platform::describeException(e));
        ok = false;
    }
    loading_ = false;
    updateActions();
    return ok;
}

bool ContactEditDialog::fieldInitialEdit()
{
    EditedContact *c = contact();
    // Returns false before setting loading_, so showEvent disables the form.
    if (!c) {
        platform::ShowError(kHeading + QStringLiteral("FieldInitialEdit") + kCrLf
                            + QStringLiteral("Daetntyp ist nicht initialisiert!") + kCrLf
                            + QStringLiteral("Kontakt kann nicht bearbeitet werden."));
        return false;
    }
    loading_ = true;
    bool ok = false;
    try {
        // The grid is filled first. If it fails, the fields are still filled and the false result
        // disables the form.
        ok = setGridLines();
        displayNameEdit->setText(c->contbez());
        salutationBox->setEditText(c->anrede());
        titleEdit->setText(c->titel());
        firstNameEdit->setText(c->vname());
        lastNameEdit->setText(c->name());
        companyEdit->setText(c->firma());
        streetEdit->setText(c->str());
        postcodeEdit->setText(c->plz());
        townEdit->setText(c->ort());
        addressSupplementEdit->setText(c->zusatz());
        // The category is restored as text only; the id is worked out again from the text at save
        // time.
        categoryBox->setEditText(c->katbez());
    } catch (const std::exception &e) {
        platform::ShowError(kHeading + QStringLiteral("FieldInitialEdit") + kCrLf + platform::describeException(e));
        ok = false;
    }
    loading_ = false;
    updateActions();
    return ok;
}

bool ContactEditDialog::setGridLines()
{
    // Repaints are held off while the rows are rebuilt and turned back on along every path,
    // because exceptions are caught inside.
    numberGrid->setUpdatesEnabled(false);
    numberGrid->clearContents();
    numberGrid->setRowCount(1);
    bool ok = true;
    EditedContact *c = contact();
    if (!c) {
        platform::ShowError(kHeading + QStringLiteral("SetGridLines") + kCrLf
                            + QStringLiteral("Datentyp ist nicht initialisiert!") + kCrLf
                            + QStringLiteral("Anzeigedaten konnten nicht aufbereitet werden."));
        ok = false;
    } else {
        try {
            const std::vector<NumberRow> rows = VisibleNumberRows(*c);
            // At least one row remains even with no visible numbers. Example: 3 visible numbers
            // give 3 rows, 0 give 1 empty row.
            numberGrid->setRowCount(std::max<int>(1, int(rows.size())));
            for (int r = 0; r < int(rows.size()); ++r) {
                const EditedNumber &k = *rows[size_t(r)].entry;
                auto *mark = new QTableWidgetItem;
                if (k.autoreject)
                    mark->setData(Qt::DecorationRole, RejectPicture(14));
                numberGrid->setItem(r, 0, mark);
                // These fill columns 1 to 5. Columns 2 to 4 are right-aligned.
                const QString texts[] = {k.kommbez, k.lc, k.vorw, k.number, k.bemerkung};
                for (int col = 1; col <= 5; ++col) {
                    auto *item = new QTableWidgetItem(texts[col - 1]);
                    if (col >= 2 && col <= 4)
                        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                    numberGrid->setItem(r, col, item);
                }
                // Stores the entry's position in the contact's number list. Edit and delete read
                // it back from here, so the grid order can differ from the list order.
                numberGrid->setItem(r, 6, new QTableWidgetItem(QString::number(rows[size_t(r)].position)));
            }
        } catch (const std::exception &e) {
            platform::ShowError(kHeading + QStringLiteral("SetGridLines") + kCrLf + platform::describeException(e) + kCrLf
                                + QStringLiteral("Anzeigedaten konnten nicht aufbereitet werden."));
            ok = false;
        }
    }
    numberGrid->setUpdatesEnabled(true);
    return ok;
}

void ContactEditDialog::checkNewNumber()
{
    EditedContact *c = contact();
    // A preset number is added only to a contact that has no id yet, meaning one not yet stored.
    if (presetNumber.isEmpty() || !c || c->id() != 0)
        return;
    try {
        c->addKD(PresetNumberEntry(presetNumber));
        // The grid is redrawn without marking the form modified; showEvent clears modified_
        // afterwards anyway.
        if (!setGridLines())
            disableForm();
    } catch (const std::exception &e) {
        platform::ShowError(kHeading + QStringLiteral("CheckNewNumber") + kCrLf + platform::describeException(e));
    }
}

int ContactEditDialog::checkKate(const QString &text)
{
    try {
        // Turns the typed category text into an id using the list loaded by getKategorien. On an
        // error the result is 0.
        return CategoryIdOf(text, categories_);
    } catch (const std::exception &e) {
        platform::ShowError(kHeading + QStringLiteral("CheckKate") + kCrLf + platform::describeException(e) + kCrLf
                            + QStringLiteral("Kategorie kann nicht auf integrität geprüft werden."));
        return 0;
    }
}

bool ContactEditDialog::getDataToSave()
{
    EditedContact *c = contact();
    if (!c) {
        platform::ShowError(kHeading + QStringLiteral("GetDataToSave") + kCrLf
                            + QStringLiteral("Datentyp ist nicht initialisiert!") + kCrLf
                            + QStringLiteral("Kontaktdaten können nicht gespeichert werden."));
        return false;
    }
    // The controls are copied in without any checks, and the result is true whenever a contact
    // exists.
    c->setAnrede(salutationBox->currentText());
    c->setVname(firstNameEdit->text());
    c->setName(lastNameEdit->text());
    c->setFirma(companyEdit->text());
    c->setTitel(titleEdit->text());
    c->setStr(streetEdit->text());
    c->setPlz(postcodeEdit->text());
    c->setOrt(townEdit->text());
    c->setZusatz(addressSupplementEdit->text());
    c->setContbez(displayNameEdit->text());
    // The id and the text are both set, so text that matches no category still keeps what was
    // typed.
    c->setKat(checkKate(categoryBox->currentText()));
    c->setKatbez(categoryBox->currentText());
    return true;
}

bool ContactEditDialog::saveContact()
{
    // Reset first, so an owner that never calls setSaveResult during the send counts as a failure
    // rather than an old success.
    saved_ = false;
    // The contact travels by slot, not by pointer; the last argument is 0 for an insert and 1 for
    // an update.
    ownerWindow->send(kMsgSaveContact, contactSlot, mode == 0 ? 0 : 1);
    // A new contact is an existing one once the store has given it an id;
    // a failed first save stays new, so the next try inserts again.
    if (mode == 0 && contact() && contact()->id() != 0)
        mode = 1;
    return saved_;
}

void ContactEditDialog::onOkClicked()
{
    if (!okButton->isEnabled())
        return;
    // After a failed save the window stays open with what was typed.
    if (modified_ && ownerWindow && !(getDataToSave() && saveContact()))
        return;
    close();
}

void ContactEditDialog::onApplyClicked()
{
    if (!applyButton->isEnabled())
        return;
    // If filling the contact fails or there is no owner, no save is attempted, but the contact has
    // still been filled whenever getDataToSave succeeded.
    const bool saved = getDataToSave() && ownerWindow && saveContact();
    // Runs whether or not the save worked, and keeps the typed category text.
    getKategorien();
    if (!saved) {
        // Still to be saved: OK must not close it unsaved.
        updateActions();
        return;
    }
    // This includes a contact that saveContact has just switched from new to existing. Its fields
    // and numbers are reloaded from the contact.
    if (mode == 1)
        fieldInitialEdit();
    modified_ = false;
    updateActions();
}

int ContactEditDialog::selectedPosition() const
{
    const QList<QTableWidgetSelectionRange> ranges = numberGrid->selectedRanges();
    if (ranges.isEmpty())
        return -1;
    // With single-row selection, the first range's top row is the selected row.
    const int row = ranges.first().topRow();
    const QTableWidgetItem *label = numberGrid->item(row, 1);
    const QTableWidgetItem *position = numberGrid->item(row, 6);
    // The blank placeholder row, or any row without a label or position, counts as no selection.
    if (!label || label->text().isEmpty() || !position || position->text().isEmpty())
        return -1;
    bool ok = false;
    const int value = position->text().toInt(&ok);
    if (!ok)
        throw platform::EConvertError(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(position->text()));
    return value;
}

bool ContactEditDialog::editNumber(EditedNumber &values)
{
    NumberDialog dialog(this);
    dialog.kommbez = values.kommbez;
    dialog.lc = values.lc;
    dialog.vorw = values.vorw;
    dialog.number = values.number;
    dialog.bemerkung = values.bemerkung;
    dialog.autoreject = values.autoreject;
    dialog.exec();
    // Only a result of 1 counts as accepted; anything else leaves values untouched.
    if (dialog.result != 1)
        return false;
    // The entry is rebuilt from the dialog fields, but keeps the state it had before, so an edit
    // does not change the state.
    values = NumberEntry(dialog.kommbez, dialog.lc, dialog.vorw, dialog.number, dialog.bemerkung, dialog.autoreject,
                         values.state);
    return true;
}

EditedContact *ContactEditDialog::contactFor(const QString &operation)
{
    EditedContact *c = contact();
    // The error names the calling operation, so the message shows which action could not run.
    if (!c)
        platform::ShowError(kHeading + operation + kCrLf + QStringLiteral("Datentyp ist nicht initialisiert!") + kCrLf
                            + QStringLiteral("Es können keine Kommunikationsdaten bearbeitet werden."));
    return c;
}

void ContactEditDialog::numbersChanged()
{
    // A redraw failure disables the form. Either way the change counts as unsaved.
    if (!setGridLines())
        disableForm();
    markModified();
}

void ContactEditDialog::changeSelectedNumber(const QString &operation,
                                            const std::function<bool(EditedContact &, int)> &change)
{
    EditedContact *c = contactFor(operation);
    if (!c)
        return;
    try {
        const int position = selectedPosition();
        if (position < 0)
            return;
        // A stale or wrong position is checked against the contact's list before change runs, and
        // it goes to the same error message as a parse failure.
        if (size_t(position) >= c->kommData().size())
            throw platform::EConvertError(QStringLiteral("Index %1 außerhalb des gültigen Bereichs").arg(position));
        // change returns false when the number dialog is cancelled; then the grid and modified_
        // stay as they were.
        if (change(*c, position))
            numbersChanged();
    } catch (const std::exception &) {
        platform::ShowError(kHeading + operation + kCrLf
                            + QStringLiteral("Bei der Ermittlung des Datensatzes ist ein Fehler aufgetreten!") + kCrLf
                            + QStringLiteral("Es können keine Kommunikationsdaten bearbeitet werden."));
    }
}

void ContactEditDialog::newComData()
{
    EditedContact *c = contactFor(QStringLiteral("NewComData"));
    if (!c)
        return;
    EditedNumber entry;
    // The entry is marked New for the dialog round, and again before addKD, so the added entry
    // carries New.
    entry.state = EditedNumber::New;
    if (!editNumber(entry))
        return;
    entry.state = EditedNumber::New;
    c->addKD(entry);
    numbersChanged();
}

void ContactEditDialog::editComData()
{
    changeSelectedNumber(QStringLiteral("EditComData"), [this](EditedContact &c, int position) {
        // The copy is edited, so cancelling the dialog leaves the contact's entry unchanged.
        EditedNumber entry = c.kommData()[size_t(position)];
        if (!editNumber(entry))
            return false;
        c.editKD(entry, position);
        return true;
    });
}

void ContactEditDialog::delComData()
{
    changeSelectedNumber(QStringLiteral("DelComData"), [](EditedContact &c, int position) {
        // The position comes from the hidden column, so it refers to the contact's list and not to
        // the grid row.
        c.deleteKD(position);
        return true;
    });
}

void ContactEditDialog::reject()
{
    // Escape drops unsaved changes only when the user says so.
    if (modified_ && !closed_
        && !platform::AskYesNo(QStringLiteral("Die Änderungen wurden nicht gespeichert.\r\nÄnderungen verwerfen?")))
        return;
    QDialog::reject();
    formClosed();
}

void ContactEditDialog::closeEvent(QCloseEvent *e)
{
    // The close is never refused. Unsaved changes are dropped here without the question that
    // reject asks.
    e->accept();
    formClosed();
}

void ContactEditDialog::formClosed()
{
    // reject and closeEvent can both arrive for one closing, and the owner must hear of it only
    // once.
    if (closed_)
        return;
    closed_ = true;
    if (ownerWindow)
        ownerWindow->post(kMsgCloseContactWindow, tag, 0);
    categories_.clear();
}

} // namespace viewer
