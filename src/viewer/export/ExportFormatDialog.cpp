/*
 * Builds the frameless format dialog: a gradient title bar, five radio buttons whose group ids
 * equal the ExportFormat values, an open-afterwards check box, and Weiter and Abbrechen buttons.
 * next() copies the choice into the fields the caller reads after exec(); cancelling leaves result
 * 0 and format -1. The window has no frame, so it paints its own border, centres itself when
 * shown, and can be dragged by pressing on empty space.
 */
#include "viewer/export/ExportFormatDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QWindow>

namespace viewer {
namespace {

constexpr int kBarHeight = 32;
const QColor kBarStart(0x03, 0x38, 0x93);

} // namespace

void paintStepGradient(QPainter &painter, const QRect &rect, const QColor &from, const QColor &to, int steps)
{
    for (int i = 0; i < steps; ++i) {
        // Band edges come from integer arithmetic on the whole width, so rounding leftovers spread
        // over the bands and the last band ends exactly at the right edge.
        const int x0 = rect.left() + rect.width() * i / steps;
        const int x1 = rect.left() + rect.width() * (i + 1) / steps;
        // Band i gets from + (to - from) * i / (steps - 1): with the default 65 steps over the
        // 325-pixel bar, each band is 5 pixels wide, band 0 has `from` and band 64 has `to`.
        auto mix = [&](int a, int b) { return a + (b - a) * i / (steps - 1); };
        painter.fillRect(QRect(x0, rect.top(), x1 - x0, rect.height()),
                         QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue())));
    }
}

void centerOnScreen(QWidget *window)
{
    QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Subtracting half the window's size from the centre of the available area puts the window's
    // middle there; the available area leaves out space the desktop reserves, such as panels.
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

ExportFormatDialog::ExportFormatDialog(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setWindowTitle(QStringLiteral("Export..."));
    setFixedSize(325, 164);

    auto *title = new QLabel(QStringLiteral("Protokoll exportieren als..."), this);
    QFont titleFont(QStringLiteral("Verdana"), 9);
    titleFont.setBold(true);
    title->setFont(titleFont);
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(titlePalette);
    title->setGeometry(10, 0, width() - 20, kBarHeight);

    formats_ = new QButtonGroup(this);
    static const char *const captions[kExportFormatCount] = {"ASCII - Datei", "CSV - Datei", "Excel - Datei",
                                                             "Word - Dokument", "HTML - Datei"};
    for (int i = 0; i < kExportFormatCount; ++i) {
        auto *button = new QRadioButton(QString::fromUtf8(captions[i]), this);
        // The button's id in the group is i, which is how checkedId() later turns into an
        // ExportFormat.
        formats_->addButton(button, i);
        // Two columns: the three files, then the document and the page.
        button->setGeometry(i < 3 ? 24 : 176, kBarHeight + 10 + (i % 3) * 22, 140, 20);
    }
    // One button starts checked, so checkedId() names a format when Weiter is pressed without any
    // choice.
    formats_->button(int(ExportFormat::Ascii))->setChecked(true);

    openCheck_ = new QCheckBox(QStringLiteral("Exportdatei öffnen"), this);
    openCheck_->setGeometry(10, 128, 140, 22);
    nextButton_ = new QPushButton(QStringLiteral("Weiter >"), this);
    QFont bold = nextButton_->font();
    bold.setBold(true);
    nextButton_->setFont(bold);
    nextButton_->setDefault(true);
    nextButton_->setGeometry(150, 126, 80, 26);
    cancelButton_ = new QPushButton(QStringLiteral("Abbrechen"), this);
    cancelButton_->setGeometry(236, 126, 80, 26);

    connect(nextButton_, &QPushButton::clicked, this, &ExportFormatDialog::next);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
}

QAbstractButton *ExportFormatDialog::formatButton(ExportFormat format) const { return formats_->button(int(format)); }

void ExportFormatDialog::next()
{
    result_ = 1;
    format_ = formats_->checkedId();
    openAfterwards_ = openCheck_->isChecked();
    accept();
}

void ExportFormatDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The gradient fills only the title bar's height, behind the white title label.
    paintStepGradient(p, QRect(0, 0, width(), kBarHeight), kBarStart, Qt::white);
    // The bottom strip and a frame, since the window has none of its own.
    p.fillRect(QRect(0, 120, width(), height() - 120), palette().color(QPalette::Button));
    // The line at y 120 separates the strip holding the check box and buttons (placed from y 126)
    // from the format area above.
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(0, 120, width(), 120);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ExportFormatDialog::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Centring runs after the base show event, when the window has its screen and its fixed size.
    centerOnScreen(this);
}

void ExportFormatDialog::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return QDialog::mousePressEvent(e);
    // The window manager moves the window where it can; elsewhere we do.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    // Fallback drag: the offset keeps the pressed point under the cursor. Example: window at
    // (100,100), press at (130,110) gives offset (30,10); when the cursor reaches (200,200), the
    // window moves to (170,190).
    dragging_ = true;
    dragOffset_ = e->globalPosition().toPoint() - pos();
}

void ExportFormatDialog::mouseMoveEvent(QMouseEvent *e)
{
    if (dragging_ && (e->buttons() & Qt::LeftButton))
        move(e->globalPosition().toPoint() - dragOffset_);
    else
        QDialog::mouseMoveEvent(e);
}

void ExportFormatDialog::mouseReleaseEvent(QMouseEvent *e)
{
    // Releasing any button ends a fallback drag, so later moves without a press do not move the
    // window.
    dragging_ = false;
    QDialog::mouseReleaseEvent(e);
}

} // namespace viewer
