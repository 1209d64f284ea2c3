#pragma once
// The monitor's incoming-call pipeline: from the manager's OnIncomingCall to
// the log record and back when the call ends.
//
// How the pieces talk: the CAPI layer raises the manager's and the lines'
// events on this (the UI) thread; the handlers here stay short and post
// numbered messages to themselves (FormMessages keeps the posted order), and
// the message handlers do the slow work: the alert window, the log file, the
// viewer notification and freeing the line. Everything with a display or a
// device sits behind the small interfaces below, so the pipeline runs in
// tests without either.
#include "capi/wire/CapiTypes.h"
#include "platform/AppWindow.h"
#include "platform/FormMessages.h"
#include "monitor/MonitorMessages.h"
#include "monitor/CallBlocking.h"
#include "monitor/CallerRecord.h"
#include "shared/ContactDatabase.h"
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class Settings;
namespace platform {
class SoundPlayer;
}
namespace capi {
class IsdnManager;
class FilteringIsdnManager;
class IsdnLineBase;
class IsdnLine;
class IsdnDevice;
struct IsdnController;
struct IncomingCallInfo;
}

namespace monitor {

// The alert window's side of a call (showAlert, showAlertOutcome).
class AlertView {
public:
    virtual ~AlertView() = default;
    virtual void showCallAlert(int slot) = 0;
    virtual void markCallEnded(int slot) = 0;
};

// Messages to the viewer (1729, 1733); a viewer that does not run is skipped.
class ViewerLink {
public:
    virtual ~ViewerLink() = default;
    virtual void Post(int msg, int wParam) = 0;
};

// The viewer reached through its application window.
class ViewerWindowLink : public ViewerLink {
public:
    void Post(int msg, int wParam) override;

private:
    platform::WindowPoster viewer_{kViewerTitle};
};

class ScreenWake {
public:
    virtual ~ScreenWake() = default;
    virtual void Wake() = 0;
};

class CallerDirectory {
public:
    virtual ~CallerDirectory() = default;
    virtual CallerMatch lookupCaller(const QString &key) = 0;
};

struct LineEntry {
    capi::IsdnLine *line = nullptr;
    capi::IsdnDevice *device = nullptr;
};

// The calls taken so far, numbered from 0 in the order they came; only the
// calls still on a line are held, an ended call's entry reads empty.
class CallTable {
public:
    // Calls taken so far (the next call's number).
    size_t size() const { return size_t(taken_); }
    LineEntry operator[](size_t number) const;

private:
    friend class CallPipeline;
    struct Call {
        int number = -1;
        LineEntry entry;
        std::unique_ptr<CallerRecord> record;
    };
    Call *find(int number);
    const Call *find(int number) const;

    int taken_ = 0;
    std::vector<Call> live_;
};

class CallPipeline : public QObject {
    Q_OBJECT
public:
    static constexpr int kRejectDelayMs = 100;

    explicit CallPipeline(capi::FilteringIsdnManager &manager, QObject *parent = nullptr);
    // Frees the lines and devices, idle or not, and the caller records.
    ~CallPipeline() override;

    // The settings the calls are filtered, announced and logged with; none
    // means no filter, no sound and no log.
    void setSettings(const Settings *settings) { settings_ = settings; }
    void setAlertView(AlertView *view) { alert_ = view; }
    void setViewerLink(ViewerLink *link) { viewer_ = link; }
    void setScreenWake(ScreenWake *wake) { wake_ = wake; }
    void setSoundPlayer(platform::SoundPlayer *sound) { sound_ = sound; }
    void setDirectory(CallerDirectory *directory) { directory_ = directory; }
    // The block rules, checked after the contact lookup; none: no rules.
    void setBlocker(const CallBlocker *blocker) { blocker_ = blocker; }

    bool Stopped() const { return stopped_; }
    void setStopped(bool on) { stopped_ = on; }

    const CallTable &Lines() const { return calls_; }
    // The caller record of a slot, or nullptr once its call has ended. A
    // slot is the call's number: never reused while the pipeline lives.
    CallerRecord *callerRecord(int slot) const;
    // The records of the calls on a line now.
    int callerRecordCount() const;
    // Lines with their devices kept for the next calls.
    int idleLineCount() const { return int(idleLines_.size()); }

    // The manager isdnManager_'s OnIncomingCall: takes the call on a line
    // unless paused or filtered, alerts at once, then announces the call.
    void onIncomingCall(capi::IsdnManager &manager, capi::IsdnLineBase *&line,
                                    const capi::IsdnController &controller, capi::RejectValue &action);
    // Fills a caller record for call p; true when the caller is marked for
    // automatic rejection.
    bool createCallerRecord(int p);
    void onLineDisconnected(capi::IsdnLineBase &line, uint16_t reason);
    QString msnNameFor(const QString &calledNumber) const;

    // Takes the call of a slot and clears it kRejectDelayMs later, or on a
    // SIP line declines it (the alert window's link). False when the slot
    // has no live call.
    bool rejectCallOfSlot(int slot);

    // Posts one of the numbered messages to this pipeline.
    void post(int msg, int wParam, int lParam) { messages_.post(msg, wParam, lParam); }

signals:
    // After a log record was appended (1727) or rewritten (1731).
    void logWritten(int slot);

protected:
    // The line operations of a rejection; tests replace them.
    virtual int acceptLine(capi::IsdnLine &line);
    virtual int disconnectLine(capi::IsdnLine &line);
    // CONNECT_RESP with Reject 2: how a call on a SIP line is rejected.
    virtual int declineLine(capi::IsdnLine &line);

private:
    void ringAndWake();
    bool silentRuleMatches(const capi::IncomingCallInfo &call) const;
    void showAlert(int slot);
    void appendLogRecord(int slot);
    void tellViewerNewCall(int slot);
    void showAlertOutcome(int slot);
    void rewriteLogRecord(int slot);
    void tellViewerCallEnded(int slot);
    void autoReject(int p, int flag);
    void releaseLine(int p);
    void rejectLine(int p);
    // An idle line (or a new one) named and set up for call `number`.
    LineEntry lineForCall(int number);

    capi::FilteringIsdnManager &manager_;
    platform::FormMessages messages_;
    CallTable calls_;
    // Freed lines wait here for the next call: as many as rang at once.
    std::vector<LineEntry> idleLines_;
    const Settings *settings_ = nullptr;
    bool stopped_ = false;
    AlertView *alert_ = nullptr;
    ViewerLink *viewer_ = nullptr;
    ScreenWake *wake_ = nullptr;
    platform::SoundPlayer *sound_ = nullptr;
    CallerDirectory *directory_ = nullptr;
    const CallBlocker *blocker_ = nullptr;
    bool lastCallSilent_ = false; // set by createCallerRecord
};

} // namespace monitor
