#include "FormMessages.h"

#include <QCoreApplication>
#include <QEvent>

namespace platform {
namespace {

const QEvent::Type kFormMessageEvent = QEvent::Type(QEvent::registerEventType());

class FormMessageEvent : public QEvent {
public:
    FormMessageEvent(int m, int w, int l) : QEvent(kFormMessageEvent), msg(m), wParam(w), lParam(l) {}
    int msg;
    int wParam;
    int lParam;
};

} // namespace

FormMessages::FormMessages(QObject *parent) : QObject(parent) {}

void FormMessages::setHandler(int msg, Handler handler) { handlers_.insert(msg, std::move(handler)); }

void FormMessages::post(int msg, int wParam, int lParam)
{
    // Same object, same priority: Qt delivers these in posting order.
    QCoreApplication::postEvent(this, new FormMessageEvent(msg, wParam, lParam));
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
    const auto *m = static_cast<FormMessageEvent *>(e);
    send(m->msg, m->wParam, m->lParam);
    return true;
}

} // namespace platform
