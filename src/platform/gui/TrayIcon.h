#pragma once
// The monitor's notification-area icon: a few images chosen by index
// (0 active, 1 paused), a hint, a popup menu on the right button and a
// signal for the left double click.
#include <QIcon>
#include <QList>
#include <QObject>

#include <functional>

class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace platform {

class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(QObject *parent = nullptr);
    ~TrayIcon() override;

    // False without a notification area (a bare X server, some Wayland desktops).
    static bool isAvailable();
    // Replaces the question "is there a notification area?" (tests; an empty
    // function restores the desktop's answer).
    static void setAvailabilityProbe(std::function<bool()> probe);

    void setImages(const QList<QIcon> &images);
    // Out-of-range indexes are ignored.
    void setImageIndex(int index);
    int imageIndex() const { return index_; }
    void setHint(const QString &hint);
    QString hint() const;
    void setPopupMenu(QMenu *menu);
    // A balloon message from the icon (a notification where the desktop has one).
    void showMessage(const QString &title, const QString &text);
    QString lastMessage() const { return lastMessage_; }

    // False (and *error set) when there is no notification area yet. The icon
    // still counts as shown and appears as soon as a notification area does
    // (a panel started after the program, as at log-in).
    bool show(QString *error = nullptr);
    void hide();
    bool isVisible() const;

signals:
    void doubleClicked();
    // A notification area appeared after show() found none; the icon is in it.
    void appeared();

private:
    void checkArea();

    QSystemTrayIcon *icon_;
    QTimer *watch_;
    QList<QIcon> images_;
    int index_ = -1;
    QString lastMessage_;
};

} // namespace platform
