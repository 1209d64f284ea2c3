/*
 * Builds the frameless about box with fixed pixel geometry: it paints its own gradient background
 * and border, and it can be moved by dragging. The constructor places the labels, two link labels,
 * a small drawn picture and an OK button. setVersionText and setLegalText fill two of those labels
 * afterwards. Presses and moves on the dialog arrive through the mouse handlers, and those on
 * plain labels and the picture arrive through the event filter. All of them go to drag(), which
 * keeps the grab offset in dragFrom_.
 */
#include "settingshost/AboutDialog.h"

#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace {

const QColor kFrame(0x75, 0x8D, 0xC6);

// The small picture at the top right: a sheet with a gear-like ring.
QPixmap aboutPicture()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x06, 0x3A, 0x95), 2));
    p.setBrush(QColor(0xC4, 0xDA, 0xFA));
    p.drawRoundedRect(QRectF(3, 3, 26, 26), 5, 5);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(10, 10, 12, 12));
    p.setBrush(QColor(0x59, 0x87, 0xD6));
    p.drawEllipse(QRectF(13.5, 13.5, 5, 5));
    return pm;
}

} // namespace

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("AboutForm"));
    setFixedSize(312, 161);
    QFont verdana(QStringLiteral("Verdana"), 8);

    // Rows beside the picture are narrower than those below it.
    auto label = [&](const QString &text, int y, int h = 14) {
        auto *l = new QLabel(text, this);
        l->setFont(verdana);
        // Rows starting above y 44 share the top band with the picture at x 268, so they stop at
        // 12 + 250 = 262, while lower rows may run to 302. For example, the version row at y 30
        // gets 250 and the legal row at y 46 gets 290.
        l->setGeometry(12, y, y < 44 ? 250 : 290, h);
        // Without this filter the label would consume presses, and the dialog could not be dragged
        // by it.
        l->installEventFilter(this);
        return l;
    };
    QLabel *title = label(QStringLiteral("Einstellungen (Kestrin)"), 10, 16);
    QFont bold = verdana;
    bold.setBold(true);
    bold.setUnderline(true);
    title->setFont(bold);
    version_ = label(QStringLiteral("Version 1.01"), 30);
    legal_ = label(QString(), 46, 28);
    legal_->setWordWrap(true);
    legal_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label(QStringLiteral("Velmora Software- und Anwendungsentwicklung"), 76);
    auto link = [&](const QString &html, int y) {
        auto *l = new QLabel(html, this);
        l->setFont(verdana);
        l->setGeometry(12, y, 200, 14);
        // Link labels get no event filter, so a click on them opens the address instead of
        // starting a drag.
        l->setOpenExternalLinks(true);
        l->setTextInteractionFlags(Qt::TextBrowserInteraction);
        return l;
    };
    link(QStringLiteral("<a href=\"https://www.velmora.example/\">www.velmora.example</a>"), 94);
    link(QStringLiteral("<a href=\"mailto:info@velmora.example?subject=Einstellungen%20(Kestrin)\">info@velmora.example</a>"),
         110);
    auto *picture = new QLabel(this);
    picture->setPixmap(aboutPicture());
    picture->setGeometry(268, 10, 32, 32);
    picture->installEventFilter(this);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setGeometry(220, 126, 80, 24);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void AboutDialog::setVersionText(const QString &text) { version_->setText(text); }
void AboutDialog::setLegalText(const QString &text) { legal_->setText(text); }

void AboutDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0xB6, 0xCA, 0xEA));
    g.setColorAt(1, Qt::white);
    p.fillRect(rect(), g);
    p.setPen(kFrame);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool AboutDialog::drag(QMouseEvent *e)
{
    if (e->type() == QEvent::MouseButtonPress && e->button() == Qt::LeftButton) {
        // Keeps the cursor's offset from the window corner: a press at global (500, 300) with the
        // frame at (400, 250) stores (100, 50).
        dragFrom_ = e->globalPosition().toPoint() - frameGeometry().topLeft();
        return true;
    }
    if (e->type() == QEvent::MouseMove && (e->buttons() & Qt::LeftButton)) {
        // A move to (520, 310) then places the frame at (420, 260), so the window follows the
        // cursor without jumping.
        move(e->globalPosition().toPoint() - dragFrom_);
        return true;
    }
    return false;
}

void AboutDialog::mousePressEvent(QMouseEvent *e) { drag(e); }
void AboutDialog::mouseMoveEvent(QMouseEvent *e) { drag(e); }

bool AboutDialog::eventFilter(QObject *watched, QEvent *e)
{
    // Returning true swallows the event, so the watched label does not also handle it.
    if ((e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseMove) && drag(static_cast<QMouseEvent *>(e)))
        return true;
    return QDialog::eventFilter(watched, e);
}
