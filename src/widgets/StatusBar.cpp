/*
 * Builds the status bar from sunken label panes added left to right, with the status pane taking
 * the spare width. A 500 ms timer calls refresh, which asks the optional reader for the lock
 * states and writes the current time into the clock pane. An unlit lock pane is disabled, and its
 * palette's disabled text colour is replaced by a mix of text and background colours, so it stays
 * readable.
 */
#include "widgets/StatusBar.h"

#include <QLabel>
#include <algorithm>
#include <QPalette>
#include <QTime>
#include <QTimer>

namespace widgets {

namespace {

QLabel *pane(QWidget *parent, int minWidth)
{
    auto *l = new QLabel(parent);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setMinimumWidth(minWidth);
    l->setContentsMargins(3, 0, 3, 0);
    return l;
}

// A lock key's pane: as wide as its text in the user's font, and when unlit
// dimmed, not the faint grey of a disabled control, so it stays readable.
QLabel *lockPane(QWidget *parent, const QString &text)
{
    QLabel *l = pane(parent, 40);
    l->setText(text);
    l->setAlignment(Qt::AlignCenter);
    // Both frame sides plus the 3 + 3 pixel contents margins set in pane().
    const int frame = 2 * l->frameWidth() + 6;
    // Text width plus frame plus one average character, at least 40. For example, "CAPS" at 30 px
    // with a 1 px frame and a 6 px average character gives 30 + 8 + 6 = 44.
    l->setMinimumWidth(std::max(40, l->fontMetrics().horizontalAdvance(text) + frame + l->fontMetrics().averageCharWidth()));
    QPalette palette = l->palette();
    const QColor ink = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor paper = palette.color(QPalette::Active, QPalette::Window);
    // Each channel is 55% text and 45% background; black on white gives 0.45 grey, about (115,
    // 115, 115).
    const QColor dim = QColor::fromRgbF(0.55f * ink.redF() + 0.45f * paper.redF(), 0.55f * ink.greenF() + 0.45f * paper.greenF(),
                                        0.55f * ink.blueF() + 0.45f * paper.blueF());
    palette.setColor(QPalette::Disabled, QPalette::WindowText, dim);
    l->setPalette(palette);
    return l;
}

void showLock(QLabel *label, bool on)
{
    // An unlit key keeps its place, dimmed.
    label->setEnabled(on);
    // A dynamic property mirroring the lit state, set next to the enabled state.
    label->setProperty("lit", on);
}

} // namespace

VersionStatusBar::VersionStatusBar(const QString &version, QWidget *parent) : QStatusBar(parent)
{
    setSizeGripEnabled(true);
    version_ = pane(this, 110);
    version_->setText(QStringLiteral(" Version: ") + version);
    num_ = lockPane(this, QStringLiteral("NUM"));
    caps_ = lockPane(this, QStringLiteral("CAPS"));
    clock_ = pane(this, 70);
    clock_->setAlignment(Qt::AlignCenter);
    status_ = pane(this, 150);
    addWidget(version_);
    addWidget(num_);
    addWidget(caps_);
    addWidget(clock_);
    addWidget(status_, 1);
    timer_ = new QTimer(this);
    timer_->setInterval(500);
    connect(timer_, &QTimer::timeout, this, &VersionStatusBar::refresh);
    timer_->start();
    // Fills the clock and the lock panes at once instead of after the first tick.
    refresh();
}

void VersionStatusBar::setStatusText(const QString &text) { status_->setText(text); }

QString VersionStatusBar::statusText() const { return status_->text(); }

void VersionStatusBar::setLockReader(LockReader reader)
{
    reader_ = std::move(reader);
    // Applies the new reader at once.
    refresh();
}

void VersionStatusBar::refresh()
{
    // Both locks show off when there is no reader or it returns no value.
    const std::optional<Locks> locks = reader_ ? reader_() : std::nullopt;
    showLock(num_, locks && locks->numLock);
    showLock(caps_, locks && locks->capsLock);
    clock_->setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
}

} // namespace widgets
