#include "monitor/AlertPresenter.h"

#include "platform/MessageBox.h"
#include "shared/Settings.h"
#include "monitor/AlertMessageText.h"
#include "shared/ServiceTexts.h"
#include "widgets/AlertColors.h"
#include "widgets/AlertWindow.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace monitor {

namespace {

// For the paint figure: reports when the window's pixels went to the display
// after an alert, by handling the window's expose or update (sent to the
// widget or to its QWindow) to its end, painting and flushing included,
// before noting the time.
class PaintReporter : public QObject {
public:
    explicit PaintReporter(QWidget *widget) : QObject(widget->windowHandle()), window_(widget->windowHandle())
    {
        widget->installEventFilter(this);
        window_->installEventFilter(this);
    }
    void arm() { armed_ = true; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!armed_ || passing_ || (event->type() != QEvent::Expose && event->type() != QEvent::UpdateRequest))
            return false;
        passing_ = true;
        QCoreApplication::sendEvent(watched, event);
        passing_ = false;
        if (!window_->isExposed())
            return true; // nothing reached the screen yet
        armed_ = false;
        std::fprintf(stderr, "lurvik: alert painted %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
        return true;
    }

private:
    QWindow *window_;
    bool armed_ = false;
    bool passing_ = false;
};

} // namespace

AlertPresenter::AlertPresenter(AlertWindow &window, CallPipeline &pipeline, QObject *parent)
    : QObject(parent), window_(window), pipeline_(pipeline)
{
    connect(&window_, &AlertWindow::anchorClicked, this, &AlertPresenter::onAnchorClicked);
}

bool AlertPresenter::applyWindowSettings()
{
    if (!settings_) {
        platform::ShowError(QStringLiteral("# Lurvik - SetAlertWndDefaults\r\n"
                                           "Objekt mit den Einstellungen ist nicht initialisiert!\r\n"
                                           "Programm wird beendet."));
        return false;
    }
    // Seconds in the settings file; a huge value means "a very long time", not an overflow.
    window_.setDisplayTime(settings_->alertMilliseconds());
    window_.setCorner(AlertCorner(settings_->alertCorner));
    AlertColors colors = window_.colors();
    if (AlertColorScheme(settings_->alertColorScheme, colors))
        window_.setColors(colors);
    return true;
}

void AlertPresenter::showCallAlert(int slot)
{
    const CallerRecord *call = pipeline_.callerRecord(slot);
    if (!call)
        return;
    window_.setAutoHide(false);
    window_.beginUpdate();
    try {
        for (int i = window_.indexOfTag(kEndedTag); i >= 0; i = window_.indexOfTag(kEndedTag))
            window_.removeMessage(i);
        window_.addMessage(AlertMessageLines(*call), ServiceImageIndex(call->Service()), slot);
        window_.show();
        window_.lastMessage();
    } catch (const std::exception &) {
        // The window goes on with what it has; the call is logged anyway.
    }
    if (settings_ && settings_->alertClosesItself)
        window_.setAutoHide(true);
    window_.endUpdate();
    if (reportTiming_ && window_.windowHandle()) {
        if (!paintReporter_ || paintReporter_->parent() != window_.windowHandle())
            paintReporter_ = new PaintReporter(&window_);
        static_cast<PaintReporter *>(paintReporter_.data())->arm();
    }
    if (reportTiming_)
        std::fprintf(stderr, "lurvik: alert shown %lld caption %s\n",
                     static_cast<long long>(QDateTime::currentMSecsSinceEpoch()),
                     qPrintable(window_.colors().captionFrom.name()));
}

void AlertPresenter::markCallEnded(int slot)
{
    const int index = window_.indexOfTag(slot);
    if (index >= 0)
        window_.setMessageTag(index, kEndedTag);
}

void AlertPresenter::onAnchorClicked(int index, const QString &)
{
    if (index < 0 || index >= window_.messageCount())
        return;
    const int slot = window_.message(index).tag;
    if (slot == kEndedTag || !pipeline_.rejectCallOfSlot(slot))
        return;
    window_.beginUpdate();
    window_.setMessageText(index, RejectedAlertText(window_.message(index).text));
    window_.endUpdate();
}

} // namespace monitor
