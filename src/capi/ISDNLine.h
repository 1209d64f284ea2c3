#pragma once
// Lines: one ISDN call (one PLCI) each. A line takes an incoming call or
// places an outgoing one, answers, rejects, alerts and clears it, tracks the
// call state and raises the application's events. Everything here runs in
// the main thread: the message thread hands each indication over to it
// (CAPIThread.h), and the line answers through the message thread's TCAPI
// while that thread is blocked in the hand-over.
//
// Data devices (the B3 level) derive from TCAPIDevice and attach to a line
// with AttachDevice; the line tells them to connect and disconnect and the
// message thread finds them by NCCI.
#include "capi/CapiBinding.h"
#include "capi/ISDNConnection.h"
#include "capi/ISDNLogHook.h"
#include "capi/LineInfoElements.h"
#include "capi/LineServices.h"
#include "capi/wire/CapiNumbers.h"
#include "capi/wire/CapiTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace capi {

class TISDNManager;
class TCustomISDNLine;

// Codes of lines (results of their operations).
inline constexpr int kErrLineNotIdle = 300;
inline constexpr int kErrLineNotConnected = 301;
inline constexpr int kErrNoFreeBChannel = 302;
inline constexpr int kErrNoCallOffered = 303;
inline constexpr int kErrBadDTMFDigit = 304;
inline constexpr int kErrTooManyDTMFDigits = 305;
inline constexpr int kErrNoCalledNumber = 308;
inline constexpr int kErrNoCallBackOffer = 309;
inline constexpr int kErrLineBusyForCallBack = 310;
inline constexpr int kErrSSInProgress = 311;
inline constexpr int kErrNoSuchDevice = 312;
// Codes lines report through the manager's OnError.
inline constexpr uint16_t kErrConnectB3 = 505;
inline constexpr uint16_t kErrDisconnectAfterB3 = 510;
inline constexpr uint16_t kErrSelectBProtocol = 533;
inline constexpr uint16_t kErrAllocBChannel = 537;

// A set of TCAPIInfo.
class TCAPIInfos {
public:
    constexpr TCAPIInfos() = default;
    constexpr TCAPIInfos(std::initializer_list<TCAPIInfo> infos)
    {
        for (TCAPIInfo i : infos)
            Include(i);
    }
    constexpr void Include(TCAPIInfo i) { bits_ |= 1u << i; }
    constexpr void Exclude(TCAPIInfo i) { bits_ &= ~(1u << i); }
    constexpr bool Contains(TCAPIInfo i) const { return bits_ & (1u << i); }
    constexpr bool Empty() const { return bits_ == 0; }
    // The LISTEN_REQ InfoMask bits of the members.
    uint32_t InfoMask() const;

private:
    uint32_t bits_ = 0;
};

// Supplementary-service notifications (LISTEN facility mask bits).
enum TCallControlInfo : uint32_t {
    ctrlHoldRetrieve = 0x1,
    ctrlSuspendResume = 0x2,
    ctrlECT = 0x4,
    ctrl3PTY = 0x8,
    ctrlCF_CD = 0x10,
    ctrlCCBS = 0x80,
    ctrlMWI = 0x100,
    ctrlCCNR = 0x200,
    ctrlCONF = 0x400,
};
using TCallControlInfos = uint32_t;  // or-ed TCallControlInfo bits

// Which incoming calls a line (or, extended, a manager) takes.
struct TResponseParams {
    QStringList MSNs;   // empty = every called number
    TCipMask Services;  // empty = none
};

// What a CONNECT_IND offered; the manager refills its record for every call,
// a line keeps the record of the call it took.
struct TIncomingCallInfo {
    int Controller = 0;
    uint8_t B1Protocol = 0, B2Protocol = 0, B3Protocol = 0;
    QByteArray BC, HLC, LLC;  // raw struct bytes up to the first zero byte
    // TCipValue ordinal, or the CAPI value itself when it has no member.
    uint16_t CIPValue = 0;
    TCallingNumber CallingPartyNumber;
    TCallingNumber SecondCallingPartyNumber;
    TCalledNumber CalledPartyNumber;

    void Fill(const TCAPIMessage &connectInd);
};

enum TCAPIProtocolMakro { bpmTELEPHONY, bpmDATA, bpmFAX_G3, bpmPACKET, bpmFAX_G3_Ext, bpmX31 };

struct TDTMFParams {
    int ToneDuration = 40;
    int GapDuration = 40;
    int Selectivity = 0;  // 0..100
};

enum TChargeKind { ckUnits, ckCurrency };
enum TSSInitiator { ssiSelf, ssiRemote };

// What OnCallBackStatus reports.
enum TCallBackStatus { ccbsActivate, ccbsDeactivate, ccbsRemoteUserFree, ccbsBFree, ccbsErase };

class TCustomISDNLine : public TCAPIConnection {
public:
    using TNotifyInCall = std::function<void(TCustomISDNLine &line, const QByteArray &uusDataReceived,
                                             TRejectValue &action)>;
    using TNotifyAlert =
        std::function<void(TCustomISDNLine &line, QByteArray &uusDataToSend, bool &doAlert)>;
    using TNotifyInCallA = std::function<void(TCustomISDNLine &line, QByteArray &uusDataToSend)>;
    using TNotifyInCallR =
        std::function<void(TCustomISDNLine &line, QByteArray &uusDataToSend, TRejectValue reason)>;
    using TNotifyLine = std::function<void(TCustomISDNLine &line)>;
    using TNotifyLDisconnect = std::function<void(TCustomISDNLine &line, uint16_t reason)>;
    using TNotifyInfo =
        std::function<void(TCustomISDNLine &line, uint16_t infoNumber, const QByteArray &infoElement)>;
    using TNotifyCharge =
        std::function<void(TCustomISDNLine &line, uint32_t units, uint32_t currency, TChargeKind kind)>;
    using TNotifyText = std::function<void(TCustomISDNLine &line, const QString &text)>;
    using TNotifyDateTime = std::function<void(TCustomISDNLine &line, const QDateTime &dateTime)>;
    using TNotifyProgress =
        std::function<void(TCustomISDNLine &line, int codingStandard, int location, int description)>;
    using TNotifyMessage = std::function<void(TCustomISDNLine &line, TQ931Message message)>;
    using TNotifyChannelID = std::function<void(TCustomISDNLine &line, bool primaryRate, bool exclusive,
                                                int channelSelection, int channelType, int channel)>;
    using TNotifySS = std::function<void(TCustomISDNLine &line, uint16_t success, TSSInitiator initiator)>;
    using TNotifyCallBack = std::function<void(TCustomISDNLine &line, bool &accept)>;
    using TNotifyCallBackStatus =
        std::function<void(TCustomISDNLine &line, TCallBackStatus status, uint16_t error)>;
    using TNotifyCallBackQuery = std::function<void(TCustomISDNLine &line, bool &callBack)>;
    // other: the line at the far side of the interconnection (nullptr when
    // no line of this manager holds it).
    using TNotifyInterConnect = std::function<void(TCustomISDNLine &line, TCustomISDNLine *other)>;
    using TNotifyInterDisconnect =
        std::function<void(TCustomISDNLine &line, TCustomISDNLine *other, uint16_t reason)>;

    TCustomISDNLine();
    ~TCustomISDNLine() override;

    // ---- settings ----
    bool Alerting = true;
    uint8_t B1Protocol = b1_64TransByte;
    uint8_t B2Protocol = b2_Transparent;
    uint8_t B3Protocol = b3_Transparent;
    TCipValue OwnService = cipTelephony;
    TCalledNumber CalledMSN;
    TCallingNumber OwnMSN;
    TResponseParams CallResponse;
    TCAPIInfos Infos{infoCharge};
    TCallControlInfos InfosCallCtrl = 0;
    TDTMFParams DTMF;
    int UseController = 0;  // 0 = any

    void SetBProtocolMakro(TCAPIProtocolMakro makro);

    // Moves the line between managers' lists (nullptr detaches).
    void SetManager(TISDNManager *manager);
    TISDNManager *Manager() const { return manager_; }

    // ---- run-time data ----
    int ControllerNumber() const { return controller_; }
    int Index() const { return index_; }
    uint16_t LastReason() const { return lastReason_; }
    const TIncomingCallInfo &IncomingCall() const { return incomingCall_; }
    TIncomingCallInfo &IncomingCall() { return incomingCall_; }
    const TCallingNumber &ConnectedNumber() const { return connectedNumber_; }
    QByteArray UUSDataReceived;
    QByteArray UUSDataToSend;        // at most 128 bytes are sent
    QByteArray KeypadToSend;         // at most 64 bytes are sent
    const QString &CollectedDigits() const { return collectedDigits_; }
    const TCAPIMessage &LastMessage() const { return lastMessage_; }
    // The record of the message last handled for this line. Struct fields
    // are not valid beyond the step that stored it.
    void StoreMessage(const TCAPIMessage &msg) { lastMessage_ = msg; }

    // ---- devices ----
    void AttachDevice(TCAPIDevice *device);
    void DetachDevice(TCAPIDevice *device);
    const std::vector<TCAPIDevice *> &Devices() const { return devices_; }
    int ConnectedDevices() const { return static_cast<int>(connectedDevices_.size()); }

    // ---- operations (codes; 0 = done, or the put's info value) ----
    int Connect();
    int AcceptCall();
    int RejectCall(TRejectValue reason);
    int Alert();
    int Disconnect();
    int SelectBProtocols();
    int SendUUSData(const QByteArray &text);
    int SendKeypadFacility(const QByteArray &text);
    int SendDTMFDigits(const QString &digits);
    int StartDTMFListen();
    int StopDTMFListen();
    // Asks the network to call back when the busy party becomes free
    // (FACILITY_REQ function 15 with the stored call-completion handle).
    int RequestCallBack();

    // ---- supplementary-service state ----
    bool CallBackOffered() const { return ccOffer_; }
    uint32_t CallCompletionHandle() const { return ccHandle_; }
    bool HasCallBackReference() const { return ccHasReference_; }
    uint16_t CallBackReference() const { return ccReference_; }
    bool InConference() const { return conference_; }
    uint32_t HeldPLCI() const { return heldPlci_; }
    bool MatchesCallCompletion(const TCallCompletionKey &key) const;

    // ---- events ----
    TNotifyInCall OnIncomingCall;
    TNotifyAlert OnAlert;
    TNotifyInCallA OnInCallAccept;
    TNotifyInCallR OnInCallReject;
    TNotifyLine OnConnect;
    TNotifyLine OnOutgoingCall;
    TNotifyLine OnProtocolsChanged;
    TNotifyLDisconnect OnDisconnect;
    TNotifyInfo OnInfo;
    TNotifyCharge OnCharge;
    TNotifyText OnDTMFReceived;
    TNotifyDateTime OnInfoDateTime;
    TNotifyText OnInfoDisplay;
    TNotifyProgress OnInfoProgress;
    TNotifyText OnInfoUUS;
    TNotifyMessage OnInfoMessage;
    TNotifyChannelID OnInfoChannelID;
    TNotifyText OnInfoCPN;
    TNotifySS OnHold, OnRetrieve, OnSuspend, OnResume, OnCallTransfer, OnCallDeflect,
        OnConferenceBegin, OnConferenceEnd;
    TNotifyCallBack OnCallBack;
    TNotifyCallBackStatus OnCallBackStatus;
    TNotifyCallBackQuery OnCallBackQuery;
    TNotifyInterConnect OnInterConnect;
    TNotifyInterDisconnect OnInterDisconnect;

    // ---- steps run for the message thread and the manager (main thread) ----
    virtual bool DoQueryMapCall();
    virtual TRejectValue DoIncomingCall(const QByteArray &uusReceived);
    virtual void DoAlert(QByteArray &uusToSend, bool &doAlert);
    // Return AcceptCall's / RejectCall's result (0 when a handler
    // deleted the line).
    virtual int DoInCallAccept();
    virtual int DoInCallReject(TRejectValue reason);
    virtual void DoConnect();
    virtual void DoDisconnect();
    virtual void DoOutgoingCall();
    virtual void DoInfo();
    virtual uint16_t DoFacilityReceived();
    virtual void DoProtocolsChanged();
    // A line interconnection failed or ended (FACILITY_CONF with an error).
    virtual void DoInterDisconnect(uint16_t reason);
    void DoDeviceIncomingCall(TCAPIDevice &device);
    void DoDeviceConnect(TCAPIDevice &device);
    // Returns 0, or 312 for a device not in the list.
    int DoDeviceDisconnect(TCAPIDevice &device);

    // ---- what the message dispatch hands a line (MessageDispatch.cpp) ----
    // CONNECT_IND: the line takes the offered call and its PLCI.
    void TakeIncomingCall(const TCAPIMessage &connectInd);
    // CONNECT_ACTIVE_IND: the connected number, then DoConnect.
    void ConnectActive(const TCAPIMessage &connectActiveInd);
    // DISCONNECT_IND arrived: the message and its reason are kept.
    void DisconnectIndicated(const TCAPIMessage &disconnectInd);
    // The call is gone: no PLCI any more, then DoDisconnect.
    void CallCleared();
    // CONNECT_B3_CONF refused: the call is cleared (DISCONNECT_REQ with the UUS).
    int B3ConnectFailed();
    // The network refused the line's CONNECT_REQ with `info`: the call ends
    // as if cleared with that reason.
    void ConnectRefused(uint16_t info);
    // FACILITY_IND: kept, then DoFacilityReceived; its result.
    uint16_t FacilityIndicated(const TCAPIMessage &facilityInd);
    // SELECT_B_PROTOCOL_CONF: DoProtocolsChanged when the line asked for it.
    void BProtocolSelected();

    // The first device without a B3 connection, or nullptr.
    TCAPIDevice *FirstFreeDevice() const;
    TCAPIDevice *DeviceByConnectionID(uint32_t id) const;

    // The manager's release ended the application: the call is gone
    // without a DISCONNECT_IND.
    void ApplicationReleased();

protected:
    enum class Pending { None, Connect, Disconnect, SelectBProtocols, ActivateCallBack, CallBackConnect };

private:
    friend class TISDNManager; // numbers the lines of its list

    TBProtocolParams bProtocol() const;
    TAdditionalInfoParams additionalInfo(QByteArray &keypad, QByteArray &uus) const;
    int connectResp(TRejectValue reject);
    int sendDisconnectReq();
    void freeBChannel();
    bool allocBChannel(int controller);
    uint16_t supplementaryService(uint16_t function, const QByteArray &ssParameter);
    void lineInterconnect(uint16_t function, const QByteArray &liParameter);
    void startCallBackCall();

    TISDNManager *manager_ = nullptr;
    int index_ = -1;
    int controller_ = 0;
    uint16_t lastReason_ = 0;
    uint16_t connectIndNumber_ = 0;  // CONNECT_RESP answers this message
    TIncomingCallInfo incomingCall_;
    TCallingNumber connectedNumber_;
    QString collectedDigits_;
    TCAPIMessage lastMessage_{};
    uint16_t facilitySelector_ = 0;
    QByteArray facilityParameter_;
    std::vector<TCAPIDevice *> devices_;
    // The devices whose B3 connection came up and has not ended yet.
    std::vector<TCAPIDevice *> connectedDevices_;
    Pending pending_ = Pending::None;
    bool incoming_ = false;
    bool bChannelAllocated_ = false;
    // Call completion: the handle and offer of the last busy call, and the
    // reference of an activated call-back.
    uint32_t ccHandle_ = 0;
    bool ccOffer_ = false;
    uint16_t ccReference_ = 0;
    bool ccHasReference_ = false;
    bool conference_ = false;
    bool retrievePending_ = false;
    uint32_t heldPlci_ = 0;  // the call put on hold when this line dialled again
};

class TISDNLine : public TCustomISDNLine {
public:
    using TCustomISDNLine::TCustomISDNLine;
};

}  // namespace capi
