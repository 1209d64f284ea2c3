#include "FormMessages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

namespace platform {
namespace {

const QEvent::Type kFormMessageEvent = QEvent::Type(QEvent::registerEventType());

} // namespace

FormMessages::FormMessages(QObject *parent) : QObject(parent) {}

void FormMessages::setHandler(int msg, Handler handler) { handlers_.insert(msg, std::move(handler)); }

void FormMessages::post(int msg, int wParam, int lParam)
{
    std::lock_guard lock(postedMutex_);
    posted_.push_back({msg, wParam, lParam});
    if (!eventPending_) {
        eventPending_ = true;
        QCoreApplication::postEvent(this, new QEvent(kFormMessageEvent));
    }
}

bool FormMessages::send(int msg, int wParam, int lParam)
{
    const auto it = handlers_.constFind(msg);
    if (it == handlers_.constEnd() || !*it)
        return false;
    // A copy: the handler may replace itself while it runs.
    const Handler handler = *it;
    handler(wParam, lParam);
    return true;
}

bool FormMessages::event(QEvent *e)
{
    if (e->type() != kFormMessageEvent)
        return QObject::event(e);
    // What a handler posts comes with the next event, behind what was
    // posted before it.
    std::unique_lock lock(postedMutex_);
    eventPending_ = false;
    for (size_t count = posted_.size(); count > 0 && !posted_.empty(); --count) {
        const Posted m = posted_.front();
        posted_.pop_front();
        lock.unlock();
        // A handler may close the form that owns this object.
        const QPointer<FormMessages> alive(this);
        send(m.msg, m.wParam, m.lParam);
        if (!alive)
            return true;
        lock.lock();
    }
    return true;
}

} // namespace platform
