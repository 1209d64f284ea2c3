/*
 * Builds the number dialog and the hint windows of the contact edit form. NumberDialog works
 * through its public fields. showEvent copies them into the edits, and OK copies them back, sets
 * result to 1 and accepts. Cancel leaves the fields and result as they were. The OK button is
 * enabled only while NumberOkEnabled accepts the label text. Key filters drop typed characters
 * according to the ContactEditRules predicates. The hint windows are fixed-size dialogs that show
 * a formatted text in an HtmlLabel with a close button.
 */
#include "viewer/contacts/NumberDialogs.h"

#include "viewer/contacts/ContactEditRules.h"

#include "widgets/HtmlLabel.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace viewer {

using namespace contactedit;

// The filter is parented to the edit, so it is deleted with it. Each install adds another filter.
void KeyFilter::install(QLineEdit *edit, Drops drops) { edit->installEventFilter(new KeyFilter(std::move(drops), edit)); }

bool KeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses are judged. Other events pass through to the edit.
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    auto *edit = qobject_cast<QLineEdit *>(watched);
    const QString text = key->text();
    // Keys without printable text, such as Backspace, Delete or the arrows, always pass, so
    // editing still works.
    if (!edit || text.isEmpty() || !text[0].isPrint())
        return false;
    // Only the first typed character is judged, together with the cursor position before it is
    // inserted. Returning true swallows the key.
    return drops_(text[0], edit->cursorPosition());
}

QPixmap HintPicture(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2E, 0x62, 0xB4));
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    p.setPen(Qt::white);
    QFont f;
    f.setBold(true);
    // Integer division: size 16 gives a 10-pixel bold "i".
    f.setPixelSize(size * 2 / 3);
    p.setFont(f);
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QStringLiteral("i"));
    return pm;
}

QPixmap RejectPicture(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen width scales with the size. For size 16 the pen is about 2.3 pixels wide, and the
    // circle lies 12% inside each edge.
    p.setPen(QPen(QColor(0xC0, 0x10, 0x10), size / 7.0));
    const QRectF r(size * 0.12, size * 0.12, size * 0.76, size * 0.76);
    p.drawEllipse(r);
    // The stroke runs from lower left to upper right, 15% inside the circle's box.
    p.drawLine(QPointF(r.left() + r.width() * 0.15, r.bottom() - r.height() * 0.15),
               QPointF(r.right() - r.width() * 0.15, r.top() + r.height() * 0.15));
    return pm;
}

// ----------------------------------------------------------------- number dialog

NumberDialog::NumberDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Kommunikationsdaten"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(298, 254);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    // setMaxLength stops typing past each column's length, so the entry fits before addKD cuts it
    // again.
    auto edit = [this](const char *name, int limit, Qt::Alignment align) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setMaxLength(limit);
        e->setAlignment(align);
        return e;
    };
    labelEdit = edit("RzEdit2", NumberLimits::kommbez, Qt::AlignLeft);
    countryCodeEdit = edit("RzEdit1", NumberLimits::lc, Qt::AlignRight);
    areaCodeEdit = edit("RzEdit3", NumberLimits::vorw, Qt::AlignRight);
    numberEdit = edit("RzEdit4", NumberLimits::number, Qt::AlignRight);
    noteEdit = edit("RzEdit5", NumberLimits::bemerkung, Qt::AlignLeft);
    // The country code and area code filters ignore the cursor and drop any key that the Accepts
    // predicate refuses.
    KeyFilter::install(labelEdit, DropsLeadingBlank);
    KeyFilter::install(countryCodeEdit, [](QChar c, int) { return !AcceptsCountryCodeKey(c); });
    KeyFilter::install(areaCodeEdit, [](QChar c, int) { return !AcceptsAreaCodeKey(c); });

    grid->addWidget(new QLabel(QStringLiteral("Bezeichnung (z.B.: \"Tel.Büro\"):"), this), 0, 0, 1, 3);
    grid->addWidget(labelEdit, 1, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Länder-\nkennung:"), this), 2, 0);
    grid->addWidget(new QLabel(QStringLiteral("Vorwahl:"), this), 2, 1, Qt::AlignBottom);
    grid->addWidget(new QLabel(QStringLiteral("Telefonnummer:"), this), 2, 2, Qt::AlignBottom);
    countryCodeEdit->setFixedWidth(50);
    areaCodeEdit->setFixedWidth(80);
    grid->addWidget(countryCodeEdit, 3, 0);
    grid->addWidget(areaCodeEdit, 3, 1);
    grid->addWidget(numberEdit, 3, 2);
    grid->addWidget(new QLabel(QStringLiteral("Bemerkung:"), this), 4, 0, 1, 3);
    grid->addWidget(noteEdit, 5, 0, 1, 3);
    auto *rejectRow = new QHBoxLayout;
    autoRejectBox = new QCheckBox(QStringLiteral("Ablehnen"), this);
    autoRejectBox->setObjectName(QStringLiteral("RzCheckBox1"));
    autoRejectHintButton = new QToolButton(this);
    autoRejectHintButton->setObjectName(QStringLiteral("RzBitBtn1"));
    autoRejectHintButton->setIcon(HintPicture(16));
    autoRejectHintButton->setToolTip(QStringLiteral("Hinweis"));
    autoRejectHintButton->setAutoRaise(true);
    rejectRow->addWidget(autoRejectBox);
    rejectRow->addWidget(autoRejectHintButton);
    rejectRow->addStretch(1);
    grid->addLayout(rejectRow, 6, 0, 1, 3);

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("comeditfo_ok"));
    QFont bold = okButton->font();
    bold.setBold(true);
    okButton->setFont(bold);
    okButton->setDefault(true);
    // OK starts disabled, and showEvent sets it from the label text that was put in.
    okButton->setEnabled(false);
    cancelButton = new QPushButton(QStringLiteral("Abbrechen"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(buttons);

    // Only the label's text decides OK, so the other fields may stay empty.
    connect(labelEdit, &QLineEdit::textChanged, this,
            [this](const QString &t) { okButton->setEnabled(NumberOkEnabled(t)); });
    connect(okButton, &QPushButton::clicked, this, &NumberDialog::onOkClicked);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // The hint runs modally on the stack, parented to this dialog, and is destroyed when exec
    // returns.
    connect(autoRejectHintButton, &QToolButton::clicked, this, [this] {
        AutoRejectHint hint(this);
        hint.exec();
    });
}

// The fields are pushed into the edits on every show, so a reused dialog shows what the caller set
// before the latest exec.
void NumberDialog::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    labelEdit->setText(kommbez);
    countryCodeEdit->setText(lc);
    areaCodeEdit->setText(vorw);
    numberEdit->setText(number);
    noteEdit->setText(bemerkung);
    autoRejectBox->setChecked(autoreject);
    okButton->setEnabled(NumberOkEnabled(labelEdit->text()));
    labelEdit->setFocus();
}

void NumberDialog::onOkClicked()
{
    // Checks the label again, so the fields are copied back only for a label that NumberOkEnabled
    // accepts.
    if (!NumberOkEnabled(labelEdit->text()))
        return;
    kommbez = labelEdit->text();
    lc = countryCodeEdit->text();
    vorw = areaCodeEdit->text();
    number = numberEdit->text();
    bemerkung = noteEdit->text();
    autoreject = autoRejectBox->isChecked();
    // Only this path sets result. Cancel leaves whatever value the caller put there.
    result = 1;
    accept();
}

// ----------------------------------------------------------------- hints

HintWindow::HintWindow(const QSize &clientSize, const QString &miniHtml, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Hinweis"));
    // Stays on top, so the hint is not hidden behind the edit form that opened it.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::WindowStaysOnTopHint);
    setFixedSize(clientSize);
    auto *frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    frame->setAutoFillBackground(true);
    QPalette pal = frame->palette();
    pal.setColor(QPalette::Window, Qt::white);
    frame->setPalette(pal);
    auto *inner = new QVBoxLayout(frame);
    inner->setContentsMargins(3, 3, 3, 3);
    text_ = new HtmlLabel(frame);
    text_->setObjectName(QStringLiteral("HTMLabel1"));
    QFont small = text_->font();
    // The text is set in 7-point type. The window's fixed size is the only room it has.
    small.setPointSizeF(7);
    text_->setFont(small);
    // The markup is passed unchanged to HtmlLabel, and the BR tags in the callers' texts set the
    // line breaks.
    text_->setHtml(miniHtml);
    inner->addWidget(text_, 1);
    close_ = new QPushButton(QStringLiteral("Schließen"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close_);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(frame, 1);
    layout->addLayout(buttons);
    // Close accepts, so exec returns Accepted whether the user closes or clicks the button.
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
}

AutoRejectHint::AutoRejectHint(QWidget *parent)
    : HintWindow(QSize(478, 169),
                 QStringLiteral("<B><U>Hinweis zum automatischen Ablehnen:</U></B><BR><BR>"
                                "Ist der Haken bei &quot;Ablehnen&quot; gesetzt, werden eingehende Anrufe von dieser "
                                "Telefonnummer<BR>"
                                "automatisch abgelehnt!<BR>"
                                "Dabei wird der Anruf kurz angenommen und sofort wieder aufgelegt. Dieses Verfahren "
                                "wird <BR>"
                                "auch &quot;hartes Ablehnen&quot; genannt.<BR>"
                                "<BR>"
                                "Bitte beachten Sie, dass dem Anrufer dadurch Kosten entstehen!"),
                 parent)
{
}

DisplayNameHint::DisplayNameHint(QWidget *parent)
    : HintWindow(QSize(443, 200),
                 QStringLiteral("<B><U>Hinweis zur Kontaktbezeichnung:</U></B><BR><BR>"
                                "Sie können die Vorgabe übernehemen oder eine eigene möglichst treffende und<BR>"
                                "aussagekräftige Kontaktbezeichnung eingeben. Ihre Kontakte werden in der Listen-<BR>"
                                "bzw. Visitenkartenansicht durch diese Kontaktbezeichnung dargestellt.<BR>"
                                "Als Richtlinie  ist folgendes zu empfehlen:<BR>"
                                "<BR>"
                                "<IND x=\"5\"><B>'Name, Vorname'</B><IND x=\"155\">bei Kontakten ohne Firmenangabe oder<BR>"
                                "<IND x=\"5\"><B>'Firma / Name, Vorname'</B><IND x=\"155\">bei Kontakten mit Firmen- "
                                "und Personenangabe bzw.<BR>"
                                "<IND x=\"5\"><B>'Firma'</B><IND x=\"155\">bei Kontakten ohne Personenangabe."),
                 parent)
{
}

} // namespace viewer
