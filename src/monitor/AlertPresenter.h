#pragma once
// The monitor's side of the alert window alertWindow_: one message per call, tagged
// with the call's slot while it rings and -1 once it has ended.
#include "monitor/CallPipeline.h"
#include <QObject>
#include <QPointer>

class AlertWindow;
class Settings;

namespace monitor {

class AlertPresenter : public QObject, public AlertView {
    Q_OBJECT
public:
    // The tag of a message whose call has ended.
    static constexpr int kEndedTag = -1;

    AlertPresenter(AlertWindow &window, CallPipeline &pipeline, QObject *parent = nullptr);

    // The settings of the window; none makes applyWindowSettings fail.
    void setSettings(const Settings *settings) { settings_ = settings; }
    // Display time, corner and colours from the settings; false without them.
    bool applyWindowSettings();

    void showCallAlert(int slot) override;         // showAlert
    void markCallEnded(int slot) override;  // showAlertOutcome
    // A click on a link of the alert window alertWindow_: rejects the call of the message.
    void onAnchorClicked(int index, const QString &href);

    // With VELMORA_LURVIK_TIMING set, each shown message writes
    // "lurvik: alert shown <epoch ms>" to stderr (for the latency script),
    // and "lurvik: alert painted <epoch ms>" once the window's pixels went to
    // the display.
    void setReportTiming(bool on) { reportTiming_ = on; }

private:
    AlertWindow &window_;
    CallPipeline &pipeline_;
    const Settings *settings_ = nullptr;
    bool reportTiming_ = false;
    QPointer<QObject> paintReporter_; // owned by the window's QWindow
};

} // namespace monitor
