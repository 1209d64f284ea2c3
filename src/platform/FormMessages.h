#pragma once
// Numbered messages a program posts to its own main form, so an event handler
// can leave work for later (monitor 1725-1740, viewer 1826-1831). Posted
// messages are Qt events on this object and run in the order they were
// posted; a send is a direct call to the handler.
#include <QHash>
#include <QObject>

#include <functional>

namespace platform {

class FormMessages : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(int wParam, int lParam)>;

    explicit FormMessages(QObject *parent = nullptr);

    // One handler per number; a later one replaces the earlier. Messages
    // without a handler are ignored.
    void setHandler(int msg, Handler handler);

    void post(int msg, int wParam, int lParam);
    // Runs the handler now; false when the number has none.
    bool send(int msg, int wParam, int lParam);

protected:
    bool event(QEvent *e) override;

private:
    QHash<int, Handler> handlers_;
};

} // namespace platform
