#include "common/WaitFor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace testcommon {

bool waitFor(const std::function<bool()> &pred, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

void processPendingEvents()
{
    // Each round delivers what the previous one posted; handlers that post
    // again (a message leading to the next) settle within a few rounds.
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

} // namespace testcommon
