/*
 * Wraps a tray icon with an image list, a double-click signal and a one-second timer that polls
 * for a notification area after show found none. show starts the timer; checkArea stops it when
 * the icon was hidden or the area appears, then re-shows the icon and emits appeared; hide stops
 * it too. Availability goes through a process-wide replaceable probe.
 */
#include "TrayIcon.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace platform {
namespace {

// How often a missing notification area is looked for again.
constexpr int kAreaCheckMs = 1000;

// A function-local static shared by every TrayIcon, empty until a probe is set.
std::function<bool()> &availabilityProbe()
{
    static std::function<bool()> probe;
    return probe;
}

} // namespace

TrayIcon::TrayIcon(QObject *parent) : QObject(parent), icon_(new QSystemTrayIcon(this)), watch_(new QTimer(this))
{
    watch_->setInterval(kAreaCheckMs);
    connect(watch_, &QTimer::timeout, this, &TrayIcon::checkArea);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            emit doubleClicked();
    });
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::isAvailable()
{
    const auto &probe = availabilityProbe();
    return probe ? probe() : QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::setAvailabilityProbe(std::function<bool()> probe) { availabilityProbe() = std::move(probe); }

void TrayIcon::setImages(const QList<QIcon> &images)
{
    images_ = images;
    const int index = index_;
    // Resetting index_ makes setImageIndex re-apply the image even for the same index; an old
    // index beyond the new list leaves index_ at -1 and the previous image shown.
    index_ = -1;
    setImageIndex(index < 0 ? 0 : index);
}

void TrayIcon::setImageIndex(int index)
{
    if (index < 0 || index >= images_.size())
        return;
    index_ = index;
    icon_->setIcon(images_.at(index));
}

void TrayIcon::setHint(const QString &hint) { icon_->setToolTip(hint); }

QString TrayIcon::hint() const { return icon_->toolTip(); }

void TrayIcon::setPopupMenu(QMenu *menu) { icon_->setContextMenu(menu); }

void TrayIcon::showMessage(const QString &title, const QString &text)
{
    lastMessage_ = text;
    // Shown with the warning icon and a 15-second timeout.
    icon_->showMessage(title, text, QSystemTrayIcon::Warning, 15000);
}

bool TrayIcon::show(QString *error)
{
    icon_->show();
    if (isAvailable())
        return true;
    if (error)
        *error = QStringLiteral("Es ist kein Infobereich (System Tray) verfügbar.");
    watch_->start();
    return false;
}

void TrayIcon::checkArea()
{
    if (!icon_->isVisible()) {
        watch_->stop();
        return;
    }
    if (!isAvailable())
        return;
    watch_->stop();
    // Shown again so the icon registers with the area that just appeared.
    icon_->hide();
    icon_->show();
    emit appeared();
}

void TrayIcon::hide()
{
    watch_->stop();
    icon_->hide();
}

bool TrayIcon::isVisible() const { return icon_->isVisible(); }

} // namespace platform
