#pragma once
// Numbered messages a program posts to its own main form, so an event handler
// can leave work for later (monitor 1725-1740, viewer 1826-1831). Posted
// messages run in the order they were posted, from the event loop; a send
// is a direct call to the handler.
#include <QHash>
#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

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
    struct Posted {
        int msg;
        int wParam;
        int lParam;
    };
    QHash<int, Handler> handlers_;
    // Messages posted one after another share one Qt event: a call posts
    // several, and each event costs the loop a wake-up.
    // Any thread may post, as with Qt's events.
    std::mutex postedMutex_;
    std::deque<Posted> posted_;
    bool eventPending_ = false;
};

} // namespace platform
