#include "TrayIcon.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace platform {

TrayIcon::TrayIcon(QObject *parent) : QObject(parent), icon_(new QSystemTrayIcon(this))
{
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            emit doubleClicked();
    });
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::isAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayIcon::setImages(const QList<QIcon> &images)
{
    images_ = images;
    const int index = index_;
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

bool TrayIcon::show(QString *error)
{
    if (!isAvailable()) {
        if (error)
            *error = QStringLiteral("Es ist kein Infobereich (System Tray) verfügbar.");
        return false;
    }
    icon_->show();
    return true;
}

void TrayIcon::hide() { icon_->hide(); }

bool TrayIcon::isVisible() const { return icon_->isVisible(); }

} // namespace platform
