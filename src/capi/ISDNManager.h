#pragma once
// The ISDN manager an application places once: it loads the driver,
// registers, runs the message thread, listens for incoming calls, owns the
// list of lines and decides which line takes an incoming call.
// TISDNManagerEx adds a call filter (CallResponse) and OnIncomingCall, which
// is how the call monitor receives its calls.
//
// Create the manager in the thread that runs the Qt event loop (the main
// thread): its events are raised there, and the message thread's steps
// need that loop running. Typical use:
//
//   TISDNManagerEx mgr;
//   mgr.CallResponse.MSNs = {"4711"};
//   mgr.CallResponse.Services = {cipSpeech, cipAudio_31Khz, cipTelephony};
//   mgr.OnIncomingCall = [](TISDNManager &, TCustomISDNLine *&line, const TController &,
//                           TRejectValue &action) { line = new TISDNLine; ... };
//   mgr.Loaded();   // load, register, listen
#include "capi/CAPIThread.h"
#include "capi/Controllers.h"
#include "capi/CustomISDNManager.h"
#include "capi/ISDNLine.h"

#include <QObject>
#include <memory>
#include <vector>

namespace capi {

class TISDNManager : public TCustomISDNManager {
public:
    using TNotifyInfoManager =
        std::function<void(TISDNManager &manager, uint16_t infoNumber, const QByteArray &infoElement)>;

    TISDNManager();
    ~TISDNManager() override;

    QString Name = QStringLiteral("ISDNManager");
    bool AutoRegister = true;
    bool AutoListen = true;
    // Kept for the interface; ordinary Linux threads cannot be raised
    // without privileges, so the message thread runs at normal priority.
    TThreadPriority ThreadPriority = tpHigher;
    TNotifyInfoManager OnInfo;

    ISDNLogHook *Log() const { return log_; }
    // Detaches the old log and passes the new one to the lines.
    void SetLog(ISDNLogHook *log);

    // End of loading: load the driver, read its texts, register, listen.
    virtual void Loaded();
    // The LISTEN_REQs; the first non-zero info value, or 0.
    uint32_t Listen();

    // Driver texts read by Loaded.
    QString Manufacturer, CAPIVersion, ManufacturerVersion, SerialNumber;
    int TotalBChannels() const { return totalBChannels_; }

    // The record of the last CONNECT_IND, refilled before OnIncomingCall.
    TIncomingCallInfo &IncomingCall() { return incomingCall_; }
    uint16_t InfoNumber() const { return infoNumber_; }
    const QByteArray &InfoElement() const { return infoElement_; }

    // ---- lines ----
    const std::vector<TCustomISDNLine *> &Lines() const { return lines_; }
    // Sorts by Priority (stable) and renumbers.
    void SortLines();
    TCustomISDNLine *FindLine(uint32_t connectionId) const;
    // The first line willing to take the current call, or nullptr.
    TCustomISDNLine *GetRespondingLine();
    // Supplementary-service lookup for FACILITY_IND addressed to a
    // controller: the line holding the call-completion handle or call-back
    // reference the parameter (length byte first) carries, or nullptr.
    TCustomISDNLine *FindSupplementaryServiceLine(const QByteArray &indicationParameter) const;

    // ---- steps run for the message thread (main thread) ----
    // Everything one received message causes (MessageDispatch.cpp);
    // responses go out through `capi`, the message thread's binding.
    void DispatchMessage(TCAPI &capi, const TCAPIMessage &in);
    // An INFO_IND for no line: kept for InfoNumber/InfoElement, then OnInfo.
    void InfoIndicated(uint16_t infoNumber, const QByteArray &infoElement);
    virtual TRejectValue DoIncomingCall(TCustomISDNLine *&line);
    virtual void DoInfo();
    void DoError(uint16_t code1, uint16_t code2, int conId) override;

    // The message thread's object (nullptr when not registered).
    TCAPIThread *Thread() const { return thread_.get(); }
    QObject *EventTarget() { return &eventTarget_; }

protected:
    bool StartMessageThread() override;
    void RequestThreadTerminate() override;
    void WaitForThreadEnd() override;
    void FreeMessageThread() override;
    // The union of the lines' listen wishes (plain manager: from the lines).
    virtual uint32_t ListenCipMask() const;

private:
    friend class TCustomISDNLine; // the line list follows SetManager
    void addLine(TCustomISDNLine *line);
    void removeLine(TCustomISDNLine *line);
    void renumber();

    HandOverTarget eventTarget_;  // lives in the main thread; steps are queued to it
    std::shared_ptr<MainThreadHandOver> handOver_;
    std::shared_ptr<TCAPIThread> thread_;
    ISDNLogHook *log_ = nullptr;
    std::vector<TCustomISDNLine *> lines_;
    TIncomingCallInfo incomingCall_;
    uint16_t infoNumber_ = 0;
    QByteArray infoElement_;
    int totalBChannels_ = 0;
};

struct TResponseParamsEx : TResponseParams {
    bool Enabled = true;
    bool UseControllers = false;
};

class TISDNManagerEx : public TISDNManager {
public:
    using TNotifyMgrInCall = std::function<void(TISDNManager &manager, TCustomISDNLine *&line,
                                                const TController &controller, TRejectValue &action)>;

    TResponseParamsEx CallResponse;
    TNotifyMgrInCall OnIncomingCall;

    TRejectValue DoIncomingCall(TCustomISDNLine *&line) override;
    // Whether the current call passes CallResponse's MSN and service filter.
    bool CallPasses() const;

protected:
    uint32_t ListenCipMask() const override;
};

}  // namespace capi
