/*
 * Builds the phone-number dialog, the hint windows and small helpers for them. The dialog works on
 * its public fields: showEvent copies them into the edits, OK copies the edits back, sets result
 * to 1 and accepts, and Cancel rejects without touching them. KeyFilter swallows typed printable
 * characters that a predicate rejects, which limits what the short code fields take. The hint
 * button opens the auto-reject hint modally, and the two pictures are drawn in code at any
 * requested size.
 */
#include "NumberDialogs.h"

#include "ContactEditRules.h"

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

// The filter is parented to the edit, so it is deleted together with it; each call adds one more
// filter.
void KeyFilter::install(QLineEdit *edit, Drops drops) { edit->installEventFilter(new KeyFilter(std::move(drops), edit)); }

// Only key presses whose text starts with a printable character reach the predicate, so Backspace,
// arrows and shortcuts pass. Returning true consumes the event, and the character is not inserted.
bool KeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    auto *edit = qobject_cast<QLineEdit *>(watched);
    const QString text = key->text();
    if (!edit || text.isEmpty() || !text[0].isPrint())
        return false;
    // Only the first character is judged, together with the cursor position before insertion.
    return drops_(text[0], edit->cursorPosition());
}

// For size 16 the circle is 14 px across, inset by 1 px, and the letter is 16*2/3 = 10 px high,
// centred on the whole square.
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
    f.setPixelSize(size * 2 / 3);
    p.setFont(f);
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QStringLiteral("i"));
    return pm;
}

// The ring is inset by 12% on each side and stroked at size/7. For size 16 the pen is about 2.3 px
// and the ring about 12.2 px across. The slash runs from lower left to upper right, 15% inside the
// ring's bounds.
QPixmap RejectPicture(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xC0, 0x10, 0x10), size / 7.0));
    const QRectF r(size * 0.12, size * 0.12, size * 0.76, size * 0.76);
    p.drawEllipse(r);
    p.drawLine(QPointF(r.left() + r.width() * 0.15, r.bottom() - r.height() * 0.15),
               QPointF(r.right() - r.width() * 0.15, r.top() + r.height() * 0.15));
    return pm;
}

// ----------------------------------------------------------------- number dialog

Tcomeditform::Tcomeditform(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Kommunikationsdaten"));
    // Fixed 298x254 dialog with a title and only a close button in its frame.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(298, 254);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    // Each edit gets its object name, a maximum length from NumberLimits and an alignment.
    // QLineEdit truncates both typed and programmatically set text to that length.
    auto edit = [this](const char *name, int limit, Qt::Alignment align) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setMaxLength(limit);
        e->setAlignment(align);
        return e;
    };
    RzEdit2 = edit("RzEdit2", NumberLimits::kommbez, Qt::AlignLeft);
    RzEdit1 = edit("RzEdit1", NumberLimits::lc, Qt::AlignRight);
    RzEdit3 = edit("RzEdit3", NumberLimits::vorw, Qt::AlignRight);
    RzEdit4 = edit("RzEdit4", NumberLimits::number, Qt::AlignRight);
    RzEdit5 = edit("RzEdit5", NumberLimits::bemerkung, Qt::AlignLeft);
    // KeyFilter drops a key when the predicate returns true, so the accept checks are negated. The
    // number and remark edits have no filter.
    KeyFilter::install(RzEdit2, DropsLeadingBlank);
    KeyFilter::install(RzEdit1, [](QChar c, int) { return !AcceptsCountryCodeKey(c); });
    KeyFilter::install(RzEdit3, [](QChar c, int) { return !AcceptsAreaCodeKey(c); });

    grid->addWidget(new QLabel(QStringLiteral("Bezeichnung (z.B.: \"Tel.Büro\"):"), this), 0, 0, 1, 3);
    grid->addWidget(RzEdit2, 1, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Länder-\nkennung:"), this), 2, 0);
    grid->addWidget(new QLabel(QStringLiteral("Vorwahl:"), this), 2, 1, Qt::AlignBottom);
    grid->addWidget(new QLabel(QStringLiteral("Telefonnummer:"), this), 2, 2, Qt::AlignBottom);
    RzEdit1->setFixedWidth(50);
    RzEdit3->setFixedWidth(80);
    grid->addWidget(RzEdit1, 3, 0);
    grid->addWidget(RzEdit3, 3, 1);
    grid->addWidget(RzEdit4, 3, 2);
    grid->addWidget(new QLabel(QStringLiteral("Bemerkung:"), this), 4, 0, 1, 3);
    grid->addWidget(RzEdit5, 5, 0, 1, 3);
    auto *rejectRow = new QHBoxLayout;
    RzCheckBox1 = new QCheckBox(QStringLiteral("Ablehnen"), this);
    RzCheckBox1->setObjectName(QStringLiteral("RzCheckBox1"));
    RzBitBtn1 = new QToolButton(this);
    RzBitBtn1->setObjectName(QStringLiteral("RzBitBtn1"));
    RzBitBtn1->setIcon(HintPicture(16));
    RzBitBtn1->setToolTip(QStringLiteral("Hinweis"));
    RzBitBtn1->setAutoRaise(true);
    rejectRow->addWidget(RzCheckBox1);
    rejectRow->addWidget(RzBitBtn1);
    rejectRow->addStretch(1);
    grid->addLayout(rejectRow, 6, 0, 1, 3);

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("comeditfo_ok"));
    QFont bold = okButton->font();
    bold.setBold(true);
    okButton->setFont(bold);
    okButton->setDefault(true);
    // OK starts disabled; showEvent and each change of the name text decide it again through
    // NumberOkEnabled. As the default button it answers Enter only while enabled.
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

    // setText with an unchanged text emits no textChanged, so showEvent sets the enabled state
    // explicitly as well.
    connect(RzEdit2, &QLineEdit::textChanged, this,
            [this](const QString &t) { okButton->setEnabled(NumberOkEnabled(t)); });
    connect(okButton, &QPushButton::clicked, this, &Tcomeditform::comeditfo_okExecute);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // The hint is a modal dialog on the stack, parented to this dialog.
    connect(RzBitBtn1, &QToolButton::clicked, this, [this] {
        THinwAutoAblehnForm hint(this);
        hint.exec();
    });
}

// Fields are loaded on every show, so values the caller sets between runs take effect. The base
// class runs first.
void Tcomeditform::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    RzEdit2->setText(kommbez);
    RzEdit1->setText(lc);
    RzEdit3->setText(vorw);
    RzEdit4->setText(number);
    RzEdit5->setText(bemerkung);
    RzCheckBox1->setChecked(autoreject);
    okButton->setEnabled(NumberOkEnabled(RzEdit2->text()));
    RzEdit2->setFocus();
}

// The name is checked again so the fields are not copied back for a name NumberOkEnabled rejects.
// result becomes 1 only here; Cancel leaves result and the fields as they were.
void Tcomeditform::comeditfo_okExecute()
{
    if (!NumberOkEnabled(RzEdit2->text()))
        return;
    kommbez = RzEdit2->text();
    lc = RzEdit1->text();
    vorw = RzEdit3->text();
    number = RzEdit4->text();
    bemerkung = RzEdit5->text();
    autoreject = RzCheckBox1->isChecked();
    result = 1;
    accept();
}

// ----------------------------------------------------------------- hints

HintWindow::HintWindow(const QSize &clientSize, const QString &miniHtml, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Hinweis"));
    // The window stays on top and cannot be resized; clientSize is its fixed size.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::WindowStaysOnTopHint);
    setFixedSize(clientSize);
    auto *frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    // autoFillBackground is needed for the palette's window colour to paint the frame white.
    frame->setAutoFillBackground(true);
    QPalette pal = frame->palette();
    pal.setColor(QPalette::Window, Qt::white);
    frame->setPalette(pal);
    auto *inner = new QVBoxLayout(frame);
    inner->setContentsMargins(3, 3, 3, 3);
    text_ = new THTMLStaticText(frame);
    text_->setObjectName(QStringLiteral("HTMLabel1"));
    QFont small = text_->font();
    // The text is shown at 7 points.
    small.setPointSizeF(7);
    text_->setFont(small);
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
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
}

// The subclasses only pass a size and the markup; THTMLStaticText renders the markup as given.
THinwAutoAblehnForm::THinwAutoAblehnForm(QWidget *parent)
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

THinweisForm::THinweisForm(QWidget *parent)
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
