/*
 * A dialog that adds or edits one contact. Its data tab holds the name, address and category
 * fields, and its numbers tab holds a table of communication entries. It works on the
 * TvmMiniKontakt found at contactSlot in a shared vector; mode 0 means new, any other value means
 * edit. A show loads the fields. OK and apply copy them back into that object and send
 * WMSAVECONDATA to ownerWindow, and closing posts WMCLOSECONTACTFORM with tag. loading_ mutes the
 * change handlers while the form fills itself, and modified_ and disabled_ decide whether the OK
 * and apply buttons are enabled.
 */
#include "ContactEditForm.h"

#include "ContactStore.h"
#include "ContactViewParts.h"
#include "NumberDialogs.h"
#include "ViewerMessages.h"

#include "platform/Exceptions.h"
#include "platform/FormMessages.h"
#include "platform/MessageBox.h"
#include "viewer/MiniContact.h"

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

// Every error box starts with kHeading, then the method name, then kCrLf and the message lines.
const QString kCrLf = QStringLiteral("\r\n");
const QString kHeading = QStringLiteral("# Tcontacteditform - ");

// A sunken horizontal rule; the callers place it across all three grid columns.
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
    BeforeKey(std::function<void()> before, QObject *parent) : QObject(parent), before_(std::move(before)) {}

protected:
    // Fires only for keys that change the text: printable input, Backspace or Delete. Bare
    // modifiers and cursor keys have empty text and are skipped. It returns false, so the key
    // still reaches the field, which means the callback runs while the field still holds its old
    // text.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (!key->text().isEmpty() || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete)
                before_();
        }
        return false;
    }

private:
    // Called once for each qualifying key press, before the field handles it.
    std::function<void()> before_;
};

} // namespace

// The contacts vector and the store are only pointed to. Both may be null: contact() and
// GetKategorien check for that.
Tcontacteditform::Tcontacteditform(const std::vector<TvmMiniKontakt *> *contacts, ContactStore *store, QWidget *parent)
    : QDialog(parent), contacts_(contacts), store_(store)
{
    setWindowTitle(QStringLiteral("Kontakt hinzufügen/ändern"));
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
    // Each field's maximum length comes from FieldLimits, so the typed text cannot grow past that
    // field's limit.
    auto edit = [dataPage](const char *name, int limit) {
        auto *e = new QLineEdit(dataPage);
        e->setObjectName(QLatin1String(name));
        e->setMaxLength(limit);
        return e;
    };
    RzCoBo1 = new QComboBox(dataPage);
    RzCoBo1->setObjectName(QStringLiteral("RzCoBo1"));
    RzCoBo1->setEditable(true);
    // With NoInsert, typed text stays as edit text and is never added to the list.
    RzCoBo1->setInsertPolicy(QComboBox::NoInsert);
    RzCoBo1->addItems(SalutationItems());
    RzCoBo1->lineEdit()->setMaxLength(FieldLimits::anrede);
    RzEdit1 = edit("RzEdit1", FieldLimits::titel);
    RzEdit2 = edit("RzEdit2", FieldLimits::vname);
    RzEdit3 = edit("RzEdit3", FieldLimits::name);
    RzEdit4 = edit("RzEdit4", FieldLimits::firma);
    RzEdit9 = edit("RzEdit9", FieldLimits::contbez);
    RzEdit5 = edit("RzEdit5", FieldLimits::str);
    RzEdit6 = edit("RzEdit6", FieldLimits::plz);
    RzEdit7 = edit("RzEdit7", FieldLimits::ort);
    RzEdit8 = edit("RzEdit8", FieldLimits::zusatz);
    RzComboBox1 = new QComboBox(dataPage);
    RzComboBox1->setObjectName(QStringLiteral("RzComboBox1"));
    RzComboBox1->setEditable(true);
    RzComboBox1->setInsertPolicy(QComboBox::NoInsert);
    RzComboBox1->lineEdit()->setMaxLength(FieldLimits::katbez);
    hintButton = new QToolButton(dataPage);
    hintButton->setObjectName(QStringLiteral("hintButton"));
    hintButton->setIcon(HintPicture(16));
    hintButton->setToolTip(QStringLiteral("Hinweis"));
    hintButton->setAutoRaise(true);

    int row = 0;
    // Puts the label in column 0, the widget in column 1 and an optional extra in column 2, then
    // moves to the next row. The separators take one row each across all three columns.
    auto add = [&](const QString &label, QWidget *w, QWidget *extra = nullptr) {
        form->addWidget(new QLabel(label, dataPage), row, 0);
        form->addWidget(w, row, 1);
        if (extra)
            form->addWidget(extra, row, 2);
        ++row;
    };
    add(QStringLiteral("Anrede"), RzCoBo1);
    add(QStringLiteral("Titel/Akad.Grad"), RzEdit1);
    add(QStringLiteral("Vorname"), RzEdit2);
    add(QStringLiteral("Name"), RzEdit3);
    add(QStringLiteral("Firma"), RzEdit4);
    form->addWidget(line(dataPage), row++, 0, 1, 3);
    add(QStringLiteral("Kontaktbezeichnung"), RzEdit9, hintButton);
    form->addWidget(line(dataPage), row++, 0, 1, 3);
    add(QStringLiteral("Straße"), RzEdit5);
    add(QStringLiteral("PLZ"), RzEdit6);
    add(QStringLiteral("Ort"), RzEdit7);
    add(QStringLiteral("Zustellzusatz"), RzEdit8);
    form->addWidget(line(dataPage), row++, 0, 1, 3);
    add(QStringLiteral("Kategorie"), RzComboBox1);
    // The stretch row under the last field keeps the fields packed at the top.
    form->setRowStretch(row, 1);
    form->setColumnStretch(1, 1);
    pages->addTab(dataPage, QStringLiteral(" Kontaktdaten"));

    // Tab " Kommunikationsdaten"
    auto *numberPage = new QWidget;
    auto *numberLayout = new QVBoxLayout(numberPage);
    // The grid starts with one empty row. Hidden column 6 holds each row's position in the
    // contact's KommData.
    SG1 = new QTableWidget(1, 7, numberPage);
    SG1->setObjectName(QStringLiteral("SG1"));
    SG1->setHorizontalHeaderLabels({QString(), QStringLiteral("Bezeichnung"), QStringLiteral("Land"),
                                    QStringLiteral("Vorwahl"), QStringLiteral("Nummer"), QStringLiteral("Bemerkung"),
                                    QStringLiteral("id")});
    SG1->verticalHeader()->hide();
    SG1->setSelectionBehavior(QAbstractItemView::SelectRows);
    SG1->setSelectionMode(QAbstractItemView::SingleSelection);
    // No in-place editing: entries change only through the Tcomeditform dialog in editNumber.
    SG1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SG1->setAlternatingRowColors(true);
    QPalette sp = SG1->palette();
    sp.setColor(QPalette::AlternateBase, sp.color(QPalette::ToolTipBase));
    sp.setColor(QPalette::Base, Qt::white);
    sp.setColor(QPalette::Highlight, QColor(0xB6, 0xCA, 0xEA));
    sp.setColor(QPalette::HighlightedText, Qt::black);
    SG1->setPalette(sp);
    // Widths for the six visible columns; the hidden id column needs none.
    const int widths[] = {20, 117, 40, 60, 93, 88};
    for (int c = 0; c < 6; ++c)
        SG1->setColumnWidth(c, widths[c]);
    SG1->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    SG1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    SG1->setColumnHidden(6, true);
    numberLayout->addWidget(SG1, 1);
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
    // With auto-default off, Enter in a field presses none of these buttons.
    okButton->setAutoDefault(false);
    applyButton->setAutoDefault(false);
    cancelButton->setAutoDefault(false);

    // Key filters: no blank at the very beginning of the name fields.
    for (QLineEdit *e : {RzEdit2, RzEdit3, RzEdit4, RzEdit9, RzComboBox1->lineEdit()})
        KeyFilter::install(e, DropsLeadingBlank);
    // Each filter has its field as parent, so it is deleted with the field.
    for (QLineEdit *e : {RzEdit2, RzEdit3, RzEdit4})
        e->installEventFilter(new BeforeKey(
            [this] {
                // Gives follower_ the display name and the proposal as they stand before the key
                // changes a name field.
                if (!loading_)
                    follower_.beforeNameKey(RzEdit9->text(), proposal());
            },
            e));

    for (QLineEdit *e : {RzEdit2, RzEdit3, RzEdit4})
        connect(e, &QLineEdit::textChanged, this, &Tcontacteditform::nameChanged);
    // A change by the user, or by nameChanged's setText, marks the form modified and passes the
    // new text to follower_.
    connect(RzEdit9, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (loading_)
            return;
        markModified();
        follower_.afterDisplayNameChange(text, proposal());
    });
    for (QLineEdit *e : {RzEdit1, RzEdit5, RzEdit6, RzEdit7, RzEdit8})
        connect(e, &QLineEdit::textChanged, this, [this] {
            if (!loading_)
                markModified();
        });
    // currentTextChanged also fires while text is typed into these editable combo boxes.
    for (QComboBox *c : {RzCoBo1, RzComboBox1})
        connect(c, &QComboBox::currentTextChanged, this, [this] {
            if (!loading_)
                markModified();
        });

    connect(okButton, &QPushButton::clicked, this, &Tcontacteditform::conedit_okExecute);
    connect(applyButton, &QPushButton::clicked, this, &Tcontacteditform::conedit_uebernExecute);
    // Cancel goes through closeEvent, which calls formClosed.
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::close);
    connect(addButton, &QPushButton::clicked, this, &Tcontacteditform::NewComData);
    connect(editButton, &QPushButton::clicked, this, &Tcontacteditform::EditComData);
    connect(SG1, &QTableWidget::cellDoubleClicked, this, &Tcontacteditform::EditComData);
    connect(deleteButton, &QPushButton::clicked, this, [this] {
        if (platform::AskYesNo(QStringLiteral("Kommunikationsdaten löschen?")))
            DelComData();
    });
    connect(hintButton, &QToolButton::clicked, this, [this] {
        THinweisForm hint(this);
        hint.exec();
    });

    // Categories are loaded once here, before the first show, and again after each apply.
    GetKategorien();
    updateActions();
}

TvmMiniKontakt *Tcontacteditform::contact() const
{
    // Returns null when the vector is missing or the slot is out of range, for example contactSlot
    // -1 or equal to the vector's size.
    if (!contacts_ || contactSlot < 0 || size_t(contactSlot) >= contacts_->size())
        return nullptr;
    return (*contacts_)[size_t(contactSlot)];
}

QString Tcontacteditform::proposal() const
{
    // The display name proposed from first name, name and company.
    return ProposedDisplayName(RzEdit2->text(), RzEdit3->text(), RzEdit4->text());
}

void Tcontacteditform::nameChanged()
{
    if (!loading_) {
        markModified();
        // If follower_ still follows, RzEdit9 is rewritten. Its textChanged handler then reports
        // the new text back through afterDisplayNameChange.
        if (follower_.follows())
            RzEdit9->setText(follower_.afterNameChange(RzEdit9->text(), proposal()));
    }
    // Runs even while loading, because the name fields decide whether OK is enabled.
    updateActions();
}

void Tcontacteditform::markModified()
{
    modified_ = true;
    updateActions();
}

void Tcontacteditform::updateActions()
{
    // Both results are computed by OkEnabled and ApplyEnabled from the same three name fields;
    // only apply also depends on modified_.
    okButton->setEnabled(OkEnabled(disabled_, RzEdit2->text(), RzEdit3->text(), RzEdit4->text()));
    applyButton->setEnabled(ApplyEnabled(disabled_, modified_, RzEdit2->text(), RzEdit3->text(), RzEdit4->text()));
}

void Tcontacteditform::disableForm()
{
    // Only the tabs are disabled. The buttons react through disabled_ in updateActions.
    pages->setEnabled(false);
    disabled_ = true;
    updateActions();
}

void Tcontacteditform::GetKategorien()
{
    // The earlier flag is restored at the end, so a call made during loading leaves loading_ set.
    const bool wasLoading = loading_;
    loading_ = true;
    const QString text = RzComboBox1->currentText();
    // The edit text is saved before clearing and restored after refilling, so a category being
    // typed survives the reload.
    RzComboBox1->clear();
    categories_.clear();
    // Without a connected store, categories_ stays empty and the list has no items.
    if (store_ && store_->IsConnected()) {
        categories_ = store_->GetKategorien();
        for (const Category &c : categories_)
            RzComboBox1->addItem(c.katbez);
    }
    // No item is selected, so the restored text is not replaced by the first entry.
    RzComboBox1->setCurrentIndex(-1);
    RzComboBox1->setEditText(text);
    loading_ = wasLoading;
}

void Tcontacteditform::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Spontaneous shows, such as restoring a minimised window, do not reload, so unsaved edits
    // survive.
    if (e->spontaneous())
        return;
    if (!contact()) {
        platform::ShowError(kHeading + QStringLiteral("OnShow") + kCrLf
                            + QStringLiteral("Typ für das vorhalten der Daten ist nicht initialisiert!") + kCrLf
                            + QStringLiteral("Aufgabe kann nicht ausgeführt werden."));
        disableForm();
    } else if (mode == 0) {
        if (!FieldInitialNew())
            disableForm();
        // The preset number goes in after the grid was cleared, so it shows up in the emptied
        // table.
        CheckNewNumber();
    } else {
        pages->setCurrentIndex(0);
        RzCoBo1->setFocus();
        if (!FieldInitialEdit())
            disableForm();
    }
    // A fresh load counts as unmodified.
    modified_ = false;
    updateActions();
}

// Leaves a single blank row, the same empty state SetGridLines shows for a contact without
// numbers.
bool Tcontacteditform::SetBlankGrid()
{
    try {
        SG1->clearContents();
        SG1->setRowCount(1);
        return true;
    } catch (const std::exception &e) {
        platform::ShowError(kHeading + QStringLiteral("SetBlankGrid") + kCrLf + platform::describeException(e));
        return false;
    }
}

bool Tcontacteditform::FieldInitialNew()
{
    // loading_ is cleared even when an exception occurs, so the change handlers work again
    // afterwards.
    loading_ = true;
    bool ok = false;
    try {
        ok = SetBlankGrid();
        pages->setCurrentIndex(0);
        for (QLineEdit *e : {RzEdit1, RzEdit2, RzEdit3, RzEdit4, RzEdit9, RzEdit5, RzEdit6, RzEdit7, RzEdit8})
            e->clear();
        RzCoBo1->setCurrentIndex(-1);
        RzCoBo1->setEditText(QString());
        RzComboBox1->setCurrentIndex(-1);
        RzComboBox1->setEditText(QString());
        // For a new contact the display name follows the name fields from the start.
        follower_.setFollows(true);
        RzCoBo1->setFocus();
    } catch (const std::exception &e) {
        platform::ShowError(kHeading + QStringLiteral("FieldInitialNew") + kCrLf + platform::describeException(e));
        ok = false;
    }
    loading_ = false;
    updateActions();
    return ok;
}

bool Tcontacteditform::FieldInitialEdit()
{
    TvmMiniKontakt *c = contact();
    if (!c) {
        platform::ShowError(kHeading + QStringLiteral("FieldInitialEdit") + kCrLf
                            + QStringLiteral("Daetntyp ist nicht initialisiert!") + kCrLf
                            + QStringLiteral("Kontakt kann nicht bearbeitet werden."));
        return false;
    }
    loading_ = true;
    bool ok = false;
    try {
        // While loading_ is set, the order of these setters cannot trigger follower_ or
        // markModified.
        ok = SetGridLines();
        RzEdit9->setText(c->contbez());
        RzCoBo1->setEditText(c->anrede());
        RzEdit1->setText(c->titel());
        RzEdit2->setText(c->vname());
        RzEdit3->setText(c->name());
        RzEdit4->setText(c->firma());
        RzEdit5->setText(c->str());
        RzEdit6->setText(c->plz());
        RzEdit7->setText(c->ort());
        RzEdit8->setText(c->zusatz());
        // The category is set as plain text and is not matched against the list items.
        RzComboBox1->setEditText(c->katbez());
    } catch (const std::exception &e) {
        platform::ShowError(kHeading + QStringLiteral("FieldInitialEdit") + kCrLf + platform::describeException(e));
        ok = false;
    }
    loading_ = false;
    updateActions();
    return ok;
}

bool Tcontacteditform::SetGridLines()
{
    // Repainting is paused while cells are filled and always turned back on at the end, whichever
    // path is taken.
    SG1->setUpdatesEnabled(false);
    SG1->clearContents();
    SG1->setRowCount(1);
    bool ok = true;
    TvmMiniKontakt *c = contact();
    if (!c) {
        platform::ShowError(kHeading + QStringLiteral("SetGridLines") + kCrLf
                            + QStringLiteral("Datentyp ist nicht initialisiert!") + kCrLf
                            + QStringLiteral("Anzeigedaten konnten nicht aufbereitet werden."));
        ok = false;
    } else {
        try {
            const std::vector<NumberRow> rows = VisibleNumberRows(*c);
            // At least one row is kept, so a contact without visible numbers shows one blank row.
            SG1->setRowCount(std::max<int>(1, int(rows.size())));
            for (int r = 0; r < int(rows.size()); ++r) {
                const TvmKomm &k = *rows[size_t(r)].entry;
                auto *mark = new QTableWidgetItem;
                // Column 0 shows the reject icon only for entries marked autoreject.
                if (k.autoreject)
                    mark->setData(Qt::DecorationRole, RejectPicture(14));
                SG1->setItem(r, 0, mark);
                const QString texts[] = {k.kommbez, k.lc, k.vorw, k.number, k.bemerkung};
                for (int col = 1; col <= 5; ++col) {
                    auto *item = new QTableWidgetItem(texts[col - 1]);
                    // Country, area code and number are right-aligned.
                    if (col >= 2 && col <= 4)
                        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                    SG1->setItem(r, col, item);
                }
                // The stored position links the table row back to the KommData index used by edit
                // and delete.
                SG1->setItem(r, 6, new QTableWidgetItem(QString::number(rows[size_t(r)].position)));
            }
        } catch (const std::exception &e) {
            platform::ShowError(kHeading + QStringLiteral("SetGridLines") + kCrLf + platform::describeException(e) + kCrLf
                                + QStringLiteral("Anzeigedaten konnten nicht aufbereitet werden."));
            ok = false;
        }
    }
    SG1->setUpdatesEnabled(true);
    return ok;
}

void Tcontacteditform::CheckNewNumber()
{
    TvmMiniKontakt *c = contact();
    // Applies only to a new contact, meaning id 0, when a preset number was given.
    if (presetNumber.isEmpty() || !c || c->id() != 0)
        return;
    try {
        c->AddKD(PresetNumberEntry(presetNumber));
        if (!SetGridLines())
            disableForm();
    } catch (const std::exception &e) {
        platform::ShowError(kHeading + QStringLiteral("CheckNewNumber") + kCrLf + platform::describeException(e));
    }
}

int Tcontacteditform::CheckKate(const QString &text)
{
    try {
        // If the lookup throws, the error is shown and 0 is used as the category id.
        return CategoryIdOf(text, categories_);
    } catch (const std::exception &e) {
        platform::ShowError(kHeading + QStringLiteral("CheckKate") + kCrLf + platform::describeException(e) + kCrLf
                            + QStringLiteral("Kategorie kann nicht auf integrität geprüft werden."));
        return 0;
    }
}

bool Tcontacteditform::GetDataToSave()
{
    TvmMiniKontakt *c = contact();
    if (!c) {
        platform::ShowError(kHeading + QStringLiteral("GetDataToSave") + kCrLf
                            + QStringLiteral("Datentyp ist nicht initialisiert!") + kCrLf
                            + QStringLiteral("Kontaktdaten können nicht gespeichert werden."));
        return false;
    }
    c->setAnrede(RzCoBo1->currentText());
    c->setVname(RzEdit2->text());
    c->setName(RzEdit3->text());
    c->setFirma(RzEdit4->text());
    c->setTitel(RzEdit1->text());
    c->setStr(RzEdit5->text());
    c->setPlz(RzEdit6->text());
    c->setOrt(RzEdit7->text());
    c->setZusatz(RzEdit8->text());
    c->setContbez(RzEdit9->text());
    // The id and the name both come from the combo text, so a typed name that is not in
    // categories_ still gets saved as katbez.
    c->setKat(CheckKate(RzComboBox1->currentText()));
    c->setKatbez(RzComboBox1->currentText());
    return true;
}

void Tcontacteditform::conedit_okExecute()
{
    if (!okButton->isEnabled())
        return;
    // A save is sent only when something changed. The dialog closes in every case, even if
    // GetDataToSave failed.
    if (GetDataToSave() && modified_ && ownerWindow)
        ownerWindow->send(WMSAVECONDATA, contactSlot, mode == 0 ? 0 : 1);
    close();
}

void Tcontacteditform::conedit_uebernExecute()
{
    if (!applyButton->isEnabled())
        return;
    // Unlike OK, apply sends without checking modified_. The last argument is 0 for a new contact
    // and 1 for an existing one.
    if (GetDataToSave() && ownerWindow) {
        ownerWindow->send(WMSAVECONDATA, contactSlot, mode == 0 ? 0 : 1);
        // A new contact is an existing one once the store has given it an id;
        // a failed first save stays new, so the next try inserts again.
        if (mode == 0 && contact() && contact()->id() != 0)
            mode = 1;
    }
    // Categories are reloaded after the save, and in edit mode the fields are reloaded from the
    // contact object.
    GetKategorien();
    if (mode == 1)
        FieldInitialEdit();
    modified_ = false;
    updateActions();
}

int Tcontacteditform::selectedPosition() const
{
    const QList<QTableWidgetSelectionRange> ranges = SG1->selectedRanges();
    // Returns -1 when nothing is selected, or when the row has no label or position, as in the
    // blank placeholder row.
    if (ranges.isEmpty())
        return -1;
    const int row = ranges.first().topRow();
    const QTableWidgetItem *label = SG1->item(row, 1);
    const QTableWidgetItem *position = SG1->item(row, 6);
    if (!label || label->text().isEmpty() || !position || position->text().isEmpty())
        return -1;
    bool ok = false;
    const int value = position->text().toInt(&ok);
    // A position that is not a number throws EConvertError; changeSelectedNumber catches it.
    if (!ok)
        throw platform::EConvertError(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(position->text()));
    return value;
}

bool Tcontacteditform::editNumber(TvmKomm &values)
{
    Tcomeditform dialog(this);
    dialog.kommbez = values.kommbez;
    dialog.lc = values.lc;
    dialog.vorw = values.vorw;
    dialog.number = values.number;
    dialog.bemerkung = values.bemerkung;
    dialog.autoreject = values.autoreject;
    dialog.exec();
    // Only a dialog result of 1 counts as accepted. Any other result leaves values unchanged.
    if (dialog.result != 1)
        return false;
    // The entry keeps the state it had before editing.
    values = NumberEntry(dialog.kommbez, dialog.lc, dialog.vorw, dialog.number, dialog.bemerkung, dialog.autoreject,
                         values.state);
    return true;
}

TvmMiniKontakt *Tcontacteditform::contactFor(const QString &operation)
{
    TvmMiniKontakt *c = contact();
    // Shows an error naming the operation when there is no contact; callers stop on null.
    if (!c)
        platform::ShowError(kHeading + operation + kCrLf + QStringLiteral("Datentyp ist nicht initialisiert!") + kCrLf
                            + QStringLiteral("Es können keine Kommunikationsdaten bearbeitet werden."));
    return c;
}

void Tcontacteditform::numbersChanged()
{
    // The grid is rebuilt after every change to the numbers, and the form is marked modified even
    // if that rebuild fails.
    if (!SetGridLines())
        disableForm();
    markModified();
}

void Tcontacteditform::changeSelectedNumber(const QString &operation,
                                            const std::function<bool(TvmMiniKontakt &, int)> &change)
{
    TvmMiniKontakt *c = contactFor(operation);
    if (!c)
        return;
    try {
        const int position = selectedPosition();
        if (position < 0)
            return;
        // The position is checked against KommData before change runs, so the lambdas can index
        // directly.
        if (size_t(position) >= c->KommData().size())
            throw platform::EConvertError(QStringLiteral("Index %1 außerhalb des gültigen Bereichs").arg(position));
        // change returns false when nothing was changed, for example when the edit dialog was
        // cancelled; the grid then stays as it is.
        if (change(*c, position))
            numbersChanged();
    } catch (const std::exception &) {
        platform::ShowError(kHeading + operation + kCrLf
                            + QStringLiteral("Bei der Ermittlung des Datensatzes ist ein Fehler aufgetreten!") + kCrLf
                            + QStringLiteral("Es können keine Kommunikationsdaten bearbeitet werden."));
    }
}

void Tcontacteditform::NewComData()
{
    TvmMiniKontakt *c = contactFor(QStringLiteral("NewComData"));
    if (!c)
        return;
    TvmKomm entry;
    entry.state = TvmKomm::New;
    if (!editNumber(entry))
        return;
    // The entry is marked New again after the dialog, so AddKD gets a new entry whatever the
    // dialog returned.
    entry.state = TvmKomm::New;
    c->AddKD(entry);
    numbersChanged();
}

void Tcontacteditform::EditComData()
{
    changeSelectedNumber(QStringLiteral("EditComData"), [this](TvmMiniKontakt &c, int position) {
        TvmKomm entry = c.KommData()[size_t(position)];
        if (!editNumber(entry))
            return false;
        c.EditKD(entry, position);
        return true;
    });
}

void Tcontacteditform::DelComData()
{
    changeSelectedNumber(QStringLiteral("DelComData"), [](TvmMiniKontakt &c, int position) {
        c.DeleteKD(position);
        return true;
    });
}

void Tcontacteditform::reject()
{
    // QDialog::reject, run for example by Escape, hides the dialog without a closeEvent, so
    // formClosed is called here as well.
    QDialog::reject();
    formClosed();
}

void Tcontacteditform::closeEvent(QCloseEvent *e)
{
    e->accept();
    formClosed();
}

void Tcontacteditform::formClosed()
{
    // closed_ ensures the close message is posted only once, even when both reject and closeEvent
    // run. It is not cleared here or in showEvent.
    if (closed_)
        return;
    closed_ = true;
    if (ownerWindow)
        ownerWindow->post(WMCLOSECONTACTFORM, tag, 0);
    // The category list is dropped on close; GetKategorien fills it again.
    categories_.clear();
}

} // namespace viewer
