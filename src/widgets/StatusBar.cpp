#include "widgets/StatusBar.h"

#include <QLabel>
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

void showLock(QLabel *label, bool on)
{
    // An unlit key keeps its place, greyed.
    label->setEnabled(on);
    label->setProperty("lit", on);
}

} // namespace

VersionStatusBar::VersionStatusBar(const QString &version, QWidget *parent) : QStatusBar(parent)
{
    setSizeGripEnabled(true);
    version_ = pane(this, 110);
    version_->setText(QStringLiteral(" Version: ") + version);
    num_ = pane(this, 40);
    num_->setText(QStringLiteral("NUM"));
    num_->setAlignment(Qt::AlignCenter);
    caps_ = pane(this, 40);
    caps_->setText(QStringLiteral("CAPS"));
    caps_->setAlignment(Qt::AlignCenter);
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
    refresh();
}

void VersionStatusBar::setStatusText(const QString &text) { status_->setText(text); }

QString VersionStatusBar::statusText() const { return status_->text(); }

void VersionStatusBar::setLockReader(LockReader reader)
{
    reader_ = std::move(reader);
    refresh();
}

void VersionStatusBar::refresh()
{
    const std::optional<Locks> locks = reader_ ? reader_() : std::nullopt;
    showLock(num_, locks && locks->numLock);
    showLock(caps_, locks && locks->capsLock);
    clock_->setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
}

} // namespace widgets
