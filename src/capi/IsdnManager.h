#pragma once
// The ISDN manager an application places once: it loads the driver,
// registers, runs the message thread, listens for incoming calls, owns the
// list of lines and decides which line takes an incoming call.
// FilteringIsdnManager adds a call filter (CallResponse) and OnIncomingCall, which
// is how the call monitor receives its calls.
//
// Create the manager in the thread that runs the Qt event loop (the main
// thread): its events are raised there, and the message thread's steps
// need that loop running. Typical use:
//
//   FilteringIsdnManager mgr;
//   mgr.CallResponse.MSNs = {"4711"};
//   mgr.CallResponse.Services = {cipSpeech, cipAudio_31Khz, cipTelephony};
//   mgr.OnIncomingCall = [](IsdnManager &, IsdnLineBase *&line, const IsdnController &,
//                           RejectValue &action) { line = new IsdnLine; ... };
//   mgr.Loaded();   // load, register, listen
#include "capi/CapiThread.h"
#include "capi/Controllers.h"
#include "capi/IsdnManagerBase.h"
#include "capi/IsdnLine.h"

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace capi {

class IsdnManager : public IsdnManagerBase {
public:
    using ManagerInfoHandler =
        std::function<void(IsdnManager &manager, uint16_t infoNumber, const QByteArray &infoElement)>;

    IsdnManager();
    ~IsdnManager() override;

    QString Name = QStringLiteral("ISDNManager");
    bool AutoRegister = true;
    bool AutoListen = true;
    // Kept for the interface; ordinary Linux threads cannot be raised
    // without privileges, so the message thread runs at normal priority.
    CapiThreadPriority ThreadPriority = tpHigher;
    ManagerInfoHandler OnInfo;

    CallTraceHook *Log() const { return log_; }
    // Detaches the old log and passes the new one to the lines.
    void setLog(CallTraceHook *log);

    // End of loading: load the driver, read its texts, register, listen.
    virtual void Loaded();
    // The LISTEN_REQs; the first non-zero info value, or 0.
    uint32_t Listen();

    // Driver texts read by Loaded.
    QString Manufacturer, CAPIVersion, ManufacturerVersion, SerialNumber;
    int totalBChannels() const { return totalBChannels_; }

    // The record of the last CONNECT_IND, refilled before OnIncomingCall.
    IncomingCallInfo &incomingCall() { return incomingCall_; }
    uint16_t InfoNumber() const { return infoNumber_; }
    const QByteArray &InfoElement() const { return infoElement_; }

    // ---- lines ----
    const std::vector<IsdnLineBase *> &Lines() const { return lines_; }
    // Sorts by Priority (stable) and renumbers.
    void sortLines();
    IsdnLineBase *findLine(uint32_t connectionId) const;
    // The first line willing to take the current call, or nullptr.
    IsdnLineBase *getRespondingLine();
    // Supplementary-service lookup for FACILITY_IND addressed to a
    // controller: the line holding the call-completion handle or call-back
    // reference the parameter (length byte first) carries, or nullptr.
    IsdnLineBase *findSupplementaryServiceLine(const QByteArray &indicationParameter) const;

    // ---- steps run for the message thread (main thread) ----
    // Everything one received message causes (MessageDispatch.cpp);
    // responses go out through `capi`, the message thread's binding.
    void dispatchMessage(CapiBinding &capi, const CapiMessage &in);
    // An INFO_IND for no line: kept for InfoNumber/InfoElement, then OnInfo.
    void infoIndicated(uint16_t infoNumber, const QByteArray &infoElement);
    virtual RejectValue doIncomingCall(IsdnLineBase *&line);
    // From OnIncomingCall: hands the call to `line` and sends its ALERT_REQ
    // now, so the caller hears the ringing before the handler's slower work.
    // The dispatch then skips those steps. Does nothing outside a CONNECT_IND
    // or a second time. False when the line went in its own event.
    bool AlertIncomingCall(IsdnLineBase &line);
    // The dispatch's side of AlertIncomingCall, set while a CONNECT_IND is
    // handed to the application.
    using IncomingCallAlerter = std::function<bool(IsdnLineBase &line)>;
    void setIncomingCallAlerter(IncomingCallAlerter alerter) { alerter_ = std::move(alerter); }
    virtual void doInfo();
    void doError(uint16_t code1, uint16_t code2, int conId) override;

    // The message thread's object (nullptr when not registered).
    CapiThread *Thread() const { return thread_.get(); }
    QObject *eventTarget() { return &eventTarget_; }

protected:
    bool startMessageThread() override;
    void requestThreadTerminate() override;
    void waitForThreadEnd() override;
    void freeMessageThread() override;
    // The union of the lines' listen wishes (plain manager: from the lines).
    virtual uint32_t listenCipMask() const;

private:
    friend class IsdnLineBase; // the line list follows setManager
    void addLine(IsdnLineBase *line);
    void removeLine(IsdnLineBase *line);
    void renumber();

    HandOverTarget eventTarget_;  // lives in the main thread; steps are queued to it
    std::shared_ptr<MainThreadHandOver> handOver_;
    std::shared_ptr<CapiThread> thread_;
    CallTraceHook *log_ = nullptr;
    std::vector<IsdnLineBase *> lines_;
    IncomingCallAlerter alerter_;
    IncomingCallInfo incomingCall_;
    uint16_t infoNumber_ = 0;
    QByteArray infoElement_;
    int totalBChannels_ = 0;
};

struct CallFilter : ResponseParams {
    bool Enabled = true;
    bool UseControllers = false;
};

class FilteringIsdnManager : public IsdnManager {
public:
    using ManagerIncomingCallHandler = std::function<void(IsdnManager &manager, IsdnLineBase *&line,
                                                const IsdnController &controller, RejectValue &action)>;

    CallFilter CallResponse;
    ManagerIncomingCallHandler OnIncomingCall;

    RejectValue doIncomingCall(IsdnLineBase *&line) override;
    // Whether the current call passes CallResponse's MSN and service filter.
    bool callPasses() const;

protected:
    uint32_t listenCipMask() const override;
};

}  // namespace capi
