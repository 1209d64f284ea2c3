#pragma once
// Lines: one ISDN call (one PLCI) each. A line takes an incoming call or
// places an outgoing one, answers, rejects, alerts and clears it, tracks the
// call state and raises the application's events. Everything here runs in
// the main thread: the message thread hands each indication over to it
// (CAPIThread.h), and the line answers through the message thread's CapiBinding
// while that thread is blocked in the hand-over.
//
// Data devices (the B3 level) derive from CapiDevice and attach to a line
// with attachDevice; the line tells them to connect and disconnect and the
// message thread finds them by NCCI.
#include "capi/CapiBinding.h"
#include "capi/CapiConnection.h"
#include "capi/CallTraceHook.h"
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

class IsdnManager;
class IsdnLineBase;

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

// A set of CapiInfo.
class CapiInfoTexts {
public:
    constexpr CapiInfoTexts() = default;
    constexpr CapiInfoTexts(std::initializer_list<CapiInfo> infos)
    {
        for (CapiInfo i : infos)
            Include(i);
    }
    constexpr void Include(CapiInfo i) { bits_ |= 1u << i; }
    constexpr void Exclude(CapiInfo i) { bits_ &= ~(1u << i); }
    constexpr bool Contains(CapiInfo i) const { return bits_ & (1u << i); }
    constexpr bool Empty() const { return bits_ == 0; }
    // The LISTEN_REQ InfoMask bits of the members.
    uint32_t InfoMask() const;

private:
    uint32_t bits_ = 0;
};

// Supplementary-service notifications (LISTEN facility mask bits).
enum CallControlInfo : uint32_t {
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
using CallControlInfoSet = uint32_t;  // or-ed CallControlInfo bits

// Which incoming calls a line (or, extended, a manager) takes.
struct ResponseParams {
    QStringList MSNs;   // empty = every called number
    CipMask Services;  // empty = none
};

// What a CONNECT_IND offered; the manager refills its record for every call,
// a line keeps the record of the call it took.
struct IncomingCallInfo {
    int Controller = 0;
    uint8_t B1Protocol = 0, B2Protocol = 0, B3Protocol = 0;
    QByteArray BC, HLC, LLC;  // raw struct bytes up to the first zero byte
    // CipValue ordinal, or the CAPI value itself when it has no member.
    uint16_t CIPValue = 0;
    CallingPartyInfo CallingPartyNumber;
    CallingPartyInfo SecondCallingPartyNumber;
    CalledPartyInfo CalledPartyNumber;

    void Fill(const CapiMessage &connectInd);
};

enum ProtocolPreset { bpmTELEPHONY, bpmDATA, bpmFAX_G3, bpmPACKET, bpmFAX_G3_Ext, bpmX31 };

struct DtmfParams {
    int ToneDuration = 40;
    int GapDuration = 40;
    int Selectivity = 0;  // 0..100
};

enum ChargeKind { ckUnits, ckCurrency };
enum ServiceInitiator { ssiSelf, ssiRemote };

// What OnCallBackStatus reports.
enum CallbackStatus { ccbsActivate, ccbsDeactivate, ccbsRemoteUserFree, ccbsBFree, ccbsErase };

class IsdnLineBase : public CapiConnection {
public:
    using IncomingCallHandler = std::function<void(IsdnLineBase &line, const QByteArray &uusDataReceived,
                                             RejectValue &action)>;
    using AlertHandler =
        std::function<void(IsdnLineBase &line, QByteArray &uusDataToSend, bool &doAlert)>;
    using IncomingCallAlertHandler = std::function<void(IsdnLineBase &line, QByteArray &uusDataToSend)>;
    using IncomingCallResultHandler =
        std::function<void(IsdnLineBase &line, QByteArray &uusDataToSend, RejectValue reason)>;
    using LineHandler = std::function<void(IsdnLineBase &line)>;
    using LineDisconnectHandler = std::function<void(IsdnLineBase &line, uint16_t reason)>;
    using InfoHandler =
        std::function<void(IsdnLineBase &line, uint16_t infoNumber, const QByteArray &infoElement)>;
    using ChargeHandler =
        std::function<void(IsdnLineBase &line, uint32_t units, uint32_t currency, ChargeKind kind)>;
    using TextHandler = std::function<void(IsdnLineBase &line, const QString &text)>;
    using DateTimeHandler = std::function<void(IsdnLineBase &line, const QDateTime &dateTime)>;
    using ProgressHandler =
        std::function<void(IsdnLineBase &line, int codingStandard, int location, int description)>;
    using Q931MessageHandler = std::function<void(IsdnLineBase &line, Q931Message message)>;
    using ChannelIdHandler = std::function<void(IsdnLineBase &line, bool primaryRate, bool exclusive,
                                                int channelSelection, int channelType, int channel)>;
    using SupplementaryServiceHandler = std::function<void(IsdnLineBase &line, uint16_t success, ServiceInitiator initiator)>;
    using CallbackHandler = std::function<void(IsdnLineBase &line, bool &accept)>;
    using CallbackStatusHandler =
        std::function<void(IsdnLineBase &line, CallbackStatus status, uint16_t error)>;
    using CallbackQueryHandler = std::function<void(IsdnLineBase &line, bool &callBack)>;
    // other: the line at the far side of the interconnection (nullptr when
    // no line of this manager holds it).
    using InterconnectHandler = std::function<void(IsdnLineBase &line, IsdnLineBase *other)>;
    using InterDisconnectHandler =
        std::function<void(IsdnLineBase &line, IsdnLineBase *other, uint16_t reason)>;

    IsdnLineBase();
    ~IsdnLineBase() override;

    // ---- settings ----
    bool Alerting = true;
    uint8_t B1Protocol = b1_64TransByte;
    uint8_t B2Protocol = b2_Transparent;
    uint8_t B3Protocol = b3_Transparent;
    CipValue OwnService = cipTelephony;
    CalledPartyInfo CalledMSN;
    CallingPartyInfo OwnMSN;
    ResponseParams CallResponse;
    CapiInfoTexts Infos{infoCharge};
    CallControlInfoSet InfosCallCtrl = 0;
    DtmfParams DTMF;
    int UseController = 0;  // 0 = any

    void setBProtocolMakro(ProtocolPreset makro);

    // Moves the line between managers' lists (nullptr detaches).
    void setManager(IsdnManager *manager);
    IsdnManager *Manager() const { return manager_; }

    // ---- run-time data ----
    int controllerNumber() const { return controller_; }
    int Index() const { return index_; }
    uint16_t lastReason() const { return lastReason_; }
    const IncomingCallInfo &incomingCall() const { return incomingCall_; }
    IncomingCallInfo &incomingCall() { return incomingCall_; }
    const CallingPartyInfo &ConnectedNumber() const { return connectedNumber_; }
    QByteArray UUSDataReceived;
    QByteArray UUSDataToSend;        // at most 128 bytes are sent
    QByteArray KeypadToSend;         // at most 64 bytes are sent
    const QString &collectedDigits() const { return collectedDigits_; }
    const CapiMessage &LastMessage() const { return lastMessage_; }
    // The record of the message last handled for this line. Struct fields
    // are not valid beyond the step that stored it.
    void storeMessage(const CapiMessage &msg) { lastMessage_ = msg; }

    // ---- devices ----
    void attachDevice(CapiDevice *device);
    void detachDevice(CapiDevice *device);
    const std::vector<CapiDevice *> &Devices() const { return devices_; }
    int connectedDevices() const { return static_cast<int>(connectedDevices_.size()); }

    // ---- operations (codes; 0 = done, or the put's info value) ----
    int Connect();
    int acceptCall();
    int rejectCall(RejectValue reason);
    int Alert();
    int Disconnect();
    int selectBProtocols();
    int sendUUSData(const QByteArray &text);
    int sendKeypadFacility(const QByteArray &text);
    int sendDTMFDigits(const QString &digits);
    int startDTMFListen();
    int stopDTMFListen();
    // Asks the network to call back when the busy party becomes free
    // (FACILITY_REQ function 15 with the stored call-completion handle).
    int requestCallBack();

    // ---- supplementary-service state ----
    bool callBackOffered() const { return ccOffer_; }
    uint32_t callCompletionHandle() const { return ccHandle_; }
    bool hasCallBackReference() const { return ccHasReference_; }
    uint16_t callBackReference() const { return ccReference_; }
    bool inConference() const { return conference_; }
    uint32_t heldPLCI() const { return heldPlci_; }
    bool matchesCallCompletion(const CallCompletionKey &key) const;

    // ---- events ----
    IncomingCallHandler OnIncomingCall;
    AlertHandler OnAlert;
    IncomingCallAlertHandler OnInCallAccept;
    IncomingCallResultHandler OnInCallReject;
    LineHandler OnConnect;
    LineHandler OnOutgoingCall;
    LineHandler OnProtocolsChanged;
    LineDisconnectHandler OnDisconnect;
    InfoHandler OnInfo;
    ChargeHandler OnCharge;
    TextHandler OnDTMFReceived;
    DateTimeHandler OnInfoDateTime;
    TextHandler OnInfoDisplay;
    ProgressHandler OnInfoProgress;
    TextHandler OnInfoUUS;
    Q931MessageHandler OnInfoMessage;
    ChannelIdHandler OnInfoChannelID;
    TextHandler OnInfoCPN;
    SupplementaryServiceHandler OnHold, OnRetrieve, OnSuspend, OnResume, OnCallTransfer, OnCallDeflect,
        OnConferenceBegin, OnConferenceEnd;
    CallbackHandler OnCallBack;
    CallbackStatusHandler OnCallBackStatus;
    CallbackQueryHandler OnCallBackQuery;
    InterconnectHandler OnInterConnect;
    InterDisconnectHandler OnInterDisconnect;

    // ---- steps run for the message thread and the manager (main thread) ----
    virtual bool doQueryMapCall();
    virtual RejectValue doIncomingCall(const QByteArray &uusReceived);
    virtual void DoAlert(QByteArray &uusToSend, bool &doAlert);
    // Return acceptCall's / rejectCall's result (0 when a handler
    // deleted the line).
    virtual int doInCallAccept();
    virtual int doInCallReject(RejectValue reason);
    virtual void doConnect();
    virtual void doDisconnect();
    virtual void doOutgoingCall();
    virtual void doInfo();
    virtual uint16_t doFacilityReceived();
    virtual void doProtocolsChanged();
    // A line interconnection failed or ended (FACILITY_CONF with an error).
    virtual void doInterDisconnect(uint16_t reason);
    void doDeviceIncomingCall(CapiDevice &device);
    void doDeviceConnect(CapiDevice &device);
    // Returns 0, or 312 for a device not in the list.
    int doDeviceDisconnect(CapiDevice &device);

    // ---- what the message dispatch hands a line (MessageDispatch.cpp) ----
    // CONNECT_IND: the line takes the offered call and its PLCI.
    void takeIncomingCall(const CapiMessage &connectInd);
    // CONNECT_ACTIVE_IND: the connected number, then doConnect.
    void connectActive(const CapiMessage &connectActiveInd);
    // DISCONNECT_IND arrived: the message and its reason are kept.
    void disconnectIndicated(const CapiMessage &disconnectInd);
    // The call is gone: no PLCI any more, then doDisconnect.
    void callCleared();
    // CONNECT_B3_CONF refused: the call is cleared (DISCONNECT_REQ with the UUS).
    int b3ConnectFailed();
    // The network refused the line's CONNECT_REQ with `info`: the call ends
    // as if cleared with that reason.
    void connectRefused(uint16_t info);
    // FACILITY_IND: kept, then doFacilityReceived; its result.
    uint16_t facilityIndicated(const CapiMessage &facilityInd);
    // SELECT_B_PROTOCOL_CONF: doProtocolsChanged when the line asked for it.
    void bprotocolSelected();

    // The first device without a B3 connection, or nullptr.
    CapiDevice *firstFreeDevice() const;
    CapiDevice *deviceByConnectionID(uint32_t id) const;

    // The manager's release ended the application: the call is gone
    // without a DISCONNECT_IND.
    void applicationReleased();

protected:
    enum class Pending { None, Connect, Disconnect, selectBProtocols, ActivateCallBack, CallBackConnect };

private:
    friend class IsdnManager; // numbers the lines of its list

    BProtocolParams bProtocol() const;
    AdditionalInfoParams additionalInfo(QByteArray &keypad, QByteArray &uus) const;
    int connectResp(RejectValue reject);
    int sendDisconnectReq();
    void freeBChannel();
    bool allocBChannel(int controller);
    uint16_t supplementaryService(uint16_t function, const QByteArray &ssParameter);
    void lineInterconnect(uint16_t function, const QByteArray &liParameter);
    void startCallBackCall();

    IsdnManager *manager_ = nullptr;
    int index_ = -1;
    int controller_ = 0;
    uint16_t lastReason_ = 0;
    uint16_t connectIndNumber_ = 0;  // CONNECT_RESP answers this message
    IncomingCallInfo incomingCall_;
    CallingPartyInfo connectedNumber_;
    QString collectedDigits_;
    CapiMessage lastMessage_{};
    uint16_t facilitySelector_ = 0;
    QByteArray facilityParameter_;
    std::vector<CapiDevice *> devices_;
    // The devices whose B3 connection came up and has not ended yet.
    std::vector<CapiDevice *> connectedDevices_;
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

class IsdnLine : public IsdnLineBase {
public:
    using IsdnLineBase::IsdnLineBase;
};

}  // namespace capi
