/*
 * Builds the pieces that the contact views share. The caption bar returns its label so the caller
 * can change the caption later. The letter bar is a column of 27 checkable tool buttons in one
 * exclusive QButtonGroup, where each button's group id is its tag. The group's idClicked is passed
 * on as letterClicked, and setDown and downTag write and read the group's checked button. The card
 * picture is drawn on a 24-unit grid scaled to the requested size.
 */
#include "viewer/contacts/ContactViewParts.h"

#include "viewer/contacts/ContactFilter.h"

#include "widgets/CutLabel.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

namespace viewer {

CutLabel *AddCaptionBar(QWidget *frame, QVBoxLayout *layout)
{
    // The bar is parented to frame and only then added to layout, so the caller gets it in place
    // without more calls.
    auto *bar = new QFrame(frame);
    // Without autoFillBackground a QFrame does not paint its palette's Window colour, and the
    // bar's colour would not show.
    bar->setAutoFillBackground(true);
    QPalette cp = bar->palette();
    cp.setColor(QPalette::Window, QColor(0x3A, 0x6E, 0xB8));
    bar->setPalette(cp);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(6, 3, 6, 3);
    auto *label = new CutLabel(bar);
    label->setObjectName(QStringLiteral("CL1"));
    QFont font(QStringLiteral("Verdana"));
    font.setBold(true);
    label->setFont(font);
    QPalette lp = label->palette();
    lp.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(lp);
    // The starting caption until the caller sets its own through the returned label.
    label->setCaption(QStringLiteral("Kontakte (alle)"));
    barLayout->addWidget(label);
    layout->addWidget(bar);
    return label;
}

// Override cursors stack in QApplication, so nested WaitCursors each push one and pop one, and the
// outer hourglass stays until the last one ends.
WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

LetterBar::LetterBar(QWidget *parent) : QWidget(parent), group_(new QButtonGroup(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    group_->setExclusive(true);
    // Tags 0 to 26 give 27 buttons. The object names count from 1 (AdvToolButton1 to
    // AdvToolButton27), but the group ids are the 0-based tags.
    for (int tag = 0; tag <= 26; ++tag) {
        auto *b = new QToolButton(this);
        b->setObjectName(QStringLiteral("AdvToolButton%1").arg(tag + 1));
        b->setText(LetterButtonCaption(tag));
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        b->setMinimumSize(22, 12);
        b->setMaximumWidth(26);
        group_->addButton(b, tag);
        layout->addWidget(b);
    }
    // Checks tag 0 at the start so that one button is down before any click.
    group_->button(0)->setChecked(true);
    // idClicked comes only from user clicks, so setDown never emits letterClicked.
    connect(group_, &QButtonGroup::idClicked, this, &LetterBar::letterClicked);
}

void LetterBar::setDown(int tag)
{
    // An unknown tag finds no button, and nothing changes.
    if (QAbstractButton *b = group_->button(tag))
        b->setChecked(true);
}

int LetterBar::downTag() const { return group_->checkedId(); }

// Every button added to the group is a QToolButton, so the cast holds. An unknown tag gives
// nullptr.
QToolButton *LetterBar::button(int tag) const { return static_cast<QToolButton *>(group_->button(tag)); }

QPixmap ContactCardPicture(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Every coordinate is in 24ths of size. For size 48, s is 2, so the card is a rectangle at (3,
    // 9) that is 42 by 30.
    const qreal s = size / 24.0;
    p.setPen(QPen(QColor(0x1F, 0x3A, 0x70), 1.2 * s));
    p.setBrush(QColor(0xF4, 0xF0, 0xD8));
    p.drawRoundedRect(QRectF(1.5 * s, 4.5 * s, 21 * s, 15 * s), 2 * s, 2 * s);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3A, 0x6E, 0xB8));
    p.drawEllipse(QRectF(4.5 * s, 7.5 * s, 5 * s, 5 * s));
    // Qt angles are in sixteenths of a degree, so 0 to 180*16 is the upper half circle below the
    // head.
    p.drawChord(QRectF(3 * s, 12 * s, 8 * s, 8 * s), 0, 180 * 16);
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1.2 * s));
    p.drawLine(QPointF(13 * s, 9 * s), QPointF(20 * s, 9 * s));
    p.drawLine(QPointF(13 * s, 12.5 * s), QPointF(20 * s, 12.5 * s));
    p.drawLine(QPointF(13 * s, 16 * s), QPointF(18 * s, 16 * s));
    return pm;
}

QString EmptyContactsAdvice(const QString &filterLetter)
{
    // With a letter filter, only the short line naming the letter. Without one, the text on how to
    // add contacts or import them.
    if (!filterLetter.isEmpty())
        return QStringLiteral("Keine Kontakte unter \u201E%1\u201C.").arg(filterLetter);
    return QStringLiteral("Noch keine Kontakte.\n\nNeue Kontakte legen Sie mit \u201EKontakt > Neu...\u201C (Strg+N) an; "
                          "ein Telefonbuch lesen Sie mit \u201EKontakt > vCard importieren...\u201C ein.");
}

} // namespace viewer
