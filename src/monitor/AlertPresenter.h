#pragma once
// The monitor's side of the alert window aaw1: one message per call, tagged
// with the call's slot while it rings and -1 once it has ended.
#include "monitor/CallPipeline.h"
#include <QObject>

class TAdvAlertWindow;
class TLurvikIni;

namespace monitor {

class AlertPresenter : public QObject, public AlertView {
    Q_OBJECT
public:
    // The tag of a message whose call has ended.
    static constexpr int kEndedTag = -1;

    AlertPresenter(TAdvAlertWindow &window, CallPipeline &pipeline, QObject *parent = nullptr);

    // The settings of the window; none makes SetAlertWndDefaults fail.
    void setSettings(const TLurvikIni *settings) { settings_ = settings; }
    // Display time, corner and colours from the settings; false without them.
    bool SetAlertWndDefaults();

    void NewInfoScreen(int slot) override;         // WMNEWINFOSCREEN
    void DisconnectInfoScreen(int slot) override;  // WMDISCONNECTINFOSCREEN
    // A click on a link of the alert window aaw1: rejects the call of the message.
    void aaw1AnchorClick(int index, const QString &href);

    // With VELMORA_LURVIK_TIMING set, each shown message writes
    // "lurvik: alert shown <epoch ms>" to stderr (for the latency script).
    void setReportTiming(bool on) { reportTiming_ = on; }

private:
    TAdvAlertWindow &window_;
    CallPipeline &pipeline_;
    const TLurvikIni *settings_ = nullptr;
    bool reportTiming_ = false;
};

} // namespace monitor
