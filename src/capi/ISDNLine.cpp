#include "capi/ISDNLine.h"

#include "capi/CapiDriver.h"
#include "capi/ISDNManager.h"

#include <QLocale>
#include <algorithm>

namespace capi {

namespace {

constexpr int kErrInstalled = 406;
constexpr uint16_t kErrConnectB3 = 505;
constexpr uint16_t kErrDisconnectAfterB3 = 510;
constexpr uint16_t kErrSelectBProtocol = 533;
constexpr uint16_t kErrAllocBChannel = 537;

constexpr uint16_t kSelectorDTMF = 1;
constexpr uint16_t kSelectorSupplementaryServices = 3;

CapiDriver &driver() { return CapiDriver::Instance(); }
uint16_t nextNumber() { return driver().MessageNumbers.Next(); }

// Length-prefixed struct of at most maxContent bytes; empty for no text.
QByteArray makeStruct(const QByteArray &content, int maxContent)
{
    if (content.isEmpty())
        return {};
    const QByteArray cut = content.left(maxContent);
    return QByteArray(1, static_cast<char>(cut.size())) + cut;
}

TStruct structOf(const QByteArray &s) { return s.isEmpty() ? nullptr : reinterpret_cast<const uint8_t *>(s.constData()); }

QByteArray content(TStruct s, size_t maxContent = 255)
{
    if (!s)
        return {};
    return QByteArray(reinterpret_cast<const char *>(StructData(s)),
                      static_cast<qsizetype>(std::min(StructLength(s), maxContent)));
}

// The raw bytes of a struct from its length byte up to the first zero byte.
QByteArray zeroTerminated(TStruct s, int max)
{
    QByteArray out;
    if (!s)
        return out;
    const size_t wire = StructWireSize(s);
    for (size_t i = 0; i < wire && out.size() < max - 1; ++i) {
        if (s[i] == 0)
            break;
        out.append(static_cast<char>(s[i]));
    }
    return out;
}

void putWord(QByteArray &b, uint16_t v)
{
    b.append(static_cast<char>(v & 0xFF));
    b.append(static_cast<char>(v >> 8));
}

uint16_t wordAt(const QByteArray &b, int at)
{
    if (at + 1 >= b.size())
        return 0;
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

constexpr uint8_t kQ931Types[] = {0x01, 0x02, 0x07, 0x0F, 0x03, 0x05, 0x0D, 0x26, 0x2E, 0x22, 0x25, 0x2D, 0x21,
                                  0x20, 0x45, 0x4D, 0x5A, 0x46, 0x4E, 0x60, 0x79, 0x7B, 0x62, 0x6E, 0x7D, 0x75};

} // namespace

const char *ConnectionStateName(TConnectionState state)
{
    static const char *const names[] = {"Disconnected",      "ConnectPending", "ConnectSuspended", "Connected",
                                        "DisconnectPending", "Held",           "Resetting"};
    return state >= csDisconnected && state <= csResetting ? names[state] : "";
}

uint32_t TCAPIInfos::InfoMask() const
{
    uint32_t mask = 0;
    for (int i = infoCause; i <= infoSendingComplete; ++i)
        if (Contains(static_cast<TCAPIInfo>(i)))
            mask |= InfoMaskBit(static_cast<TCAPIInfo>(i));
    return mask;
}

void TIncomingCallInfo::Fill(const TCAPIMessage &m)
{
    Controller = static_cast<int>(m.Address & 0xFF);
    B1Protocol = static_cast<uint8_t>(m.B1protocol);
    B2Protocol = static_cast<uint8_t>(m.B2protocol);
    B3Protocol = static_cast<uint8_t>(m.B3protocol);
    BC = zeroTerminated(m.BC, 16);
    HLC = zeroTerminated(m.HLC, 5);
    LLC = zeroTerminated(m.LLC, 16);
    CIPValue = m.CIPValue;
    CallingPartyNumber.DecodeCallingNumber(m.CallingPartyNumber);
    CallingPartyNumber.DecodeSubaddress(m.CallingPartySubaddress);
    SecondCallingPartyNumber.DecodeCallingNumber(m.SecondCallingPartyNumber);
    CalledPartyNumber.DecodeCalledNumber(m.CalledPartyNumber);
    CalledPartyNumber.DecodeSubaddress(m.CalledPartySubaddress);
}

// ---- TCAPIConnection ----

void TCAPIConnection::SetState(TConnectionState state)
{
    if (state_ == state)
        return;
    state_ = state;
    if (OnStateChange)
        OnStateChange(*this);
}

void TCAPIConnection::Debug(const QString &text)
{
    if (capi_.Log)
        capi_.Log->LogDebug(Name, text);
}

// ---- TCustomISDNLine ----

TCustomISDNLine::TCustomISDNLine()
{
    Name = QStringLiteral("ISDNLine");
    capi_.Name = Name;
}

TCustomISDNLine::~TCustomISDNLine()
{
    Debug(QStringLiteral("Destructor called."));
    freeBChannel();
    for (TCAPIDevice *device : devices_)
        device->LineDestroyed();
    devices_.clear();
    if (manager_)
        manager_->removeLine(this);
}

void TCustomISDNLine::SetBProtocolMakro(TCAPIProtocolMakro makro)
{
    struct Row {
        uint8_t b1, b2, b3;
        TCipValue service;
    };
    static const Row rows[] = {
        {b1_64TransByte, b2_Transparent, b3_Transparent, cipTelephony},
        {b1_64HDLC, b2_X75SLP, b3_Transparent, cipData},
        {b1_T30Fax, b2_T30Fax, b3_T30Fax, cipAudio_31Khz},
        {b1_64HDLC, b2_X75SLP, b3_ISO8208, cipData},
        {b1_T30Fax, b2_T30Fax, b3_T30FaxExtend, cipAudio_31Khz},
        {b1_64HDLC, b2_LAPD, b3_X25DCE, cipData},
    };
    const Row &r = rows[makro];
    B1Protocol = r.b1;
    B2Protocol = r.b2;
    B3Protocol = r.b3;
    OwnService = r.service;
}

void TCustomISDNLine::SetManager(TISDNManager *manager)
{
    if (manager_ == manager)
        return;
    if (manager_)
        manager_->removeLine(this);
    manager_ = manager;
    if (manager_) {
        manager_->addLine(this);
        for (TCAPIDevice *device : devices_) {
            device->SetApplId(capi_.ApplId);
            device->SetLog(capi_.Log);
        }
    }
}

// ---- devices ----

void TCustomISDNLine::AttachDevice(TCAPIDevice *device)
{
    if (!device || device->line_ == this)
        return;
    if (device->line_)
        device->line_->DetachDevice(device);
    devices_.push_back(device);
    device->line_ = this;
    device->index_ = static_cast<int>(devices_.size()) - 1;
    device->SetApplId(capi_.ApplId);
    device->SetLog(capi_.Log);
}

void TCustomISDNLine::DetachDevice(TCAPIDevice *device)
{
    auto it = std::find(devices_.begin(), devices_.end(), device);
    if (it == devices_.end())
        return;
    devices_.erase(it);
    device->line_ = nullptr;
    device->index_ = -1;
    for (size_t i = 0; i < devices_.size(); ++i)
        devices_[i]->index_ = static_cast<int>(i);
}

TCAPIDevice *TCustomISDNLine::FirstFreeDevice() const
{
    for (TCAPIDevice *d : devices_)
        if (d->State() == csDisconnected)
            return d;
    return nullptr;
}

TCAPIDevice *TCustomISDNLine::DeviceByConnectionID(uint32_t id) const
{
    if (id == 0)
        return nullptr;
    for (TCAPIDevice *d : devices_)
        if (d->ConnectionID() == id)
            return d;
    return nullptr;
}

// ---- helpers ----

TBProtocolParams TCustomISDNLine::bProtocol() const
{
    TBProtocolParams p;
    p.B1Protocol = B1Protocol;
    p.B2Protocol = B2Protocol;
    p.B3Protocol = B3Protocol;
    return p;
}

TAdditionalInfoParams TCustomISDNLine::additionalInfo(QByteArray &keypad, QByteArray &uus) const
{
    keypad = makeStruct(KeypadToSend, 64);
    uus = makeStruct(UUSDataToSend, 128);
    TAdditionalInfoParams a;
    a.Keypadfacility = structOf(keypad);
    a.Useruserdata = structOf(uus);
    return a;
}

void TCustomISDNLine::freeBChannel()
{
    if (!bChannelAllocated_)
        return;
    bChannelAllocated_ = false;
    driver().Controllers.FreeController(controller_);
}

int TCustomISDNLine::connectResp(TRejectValue reject)
{
    TConnectRespParams p;
    p.Reject = reject;
    p.BProtocol = bProtocol();
    p.ConnectedNumber = OwnMSN.CallingNumberStruct();
    p.ConnectedSubaddress = OwnMSN.SubaddressStruct();
    QByteArray keypad, uus;
    p.AdditionalInfo = additionalInfo(keypad, uus);
    const int r = static_cast<int>(capi_.ConnectResp(connectIndNumber_, ConnectionID(), p));
    KeypadToSend.clear();
    UUSDataToSend.clear();
    return r;
}

int TCustomISDNLine::sendDisconnectReq()
{
    const QByteArray uus = makeStruct(UUSDataToSend, 128);
    const int r = static_cast<int>(capi_.DisconnectReq(nextNumber(), ConnectionID(), structOf(uus)));
    if (r == 0)
        SetState(csDisconnectPending);
    return r;
}

// ---- operations ----

int TCustomISDNLine::Connect()
{
    Debug(QStringLiteral("Connect called."));
    if (!manager_ || !manager_->Installed())
        return kErrInstalled;
    if (State() != csDisconnected && State() != csHeld)
        return kErrLineNotIdle;
    if (CalledMSN.Number.empty())
        return kErrNoCalledNumber;
    auto &controllers = driver().Controllers;
    const int c = controllers.FindFreeController(UseController);
    if (c < 0 || controllers.AllocController(c) != 0)
        return kErrNoFreeBChannel;
    bChannelAllocated_ = true;
    controller_ = c;
    pending_ = Pending::Connect;
    incoming_ = false;
    const uint16_t number = static_cast<uint16_t>(index_ + 1);
    SetConnectionID(number);

    TConnectReqParams p;
    p.CIPValue = CipCapiValue(OwnService);
    p.CalledPartyNumber = CalledMSN.CalledNumberStruct();
    p.CalledPartySubaddress = CalledMSN.SubaddressStruct();
    p.CallingPartyNumber = OwnMSN.CallingNumberStruct();
    p.CallingPartySubaddress = OwnMSN.SubaddressStruct();
    p.BProtocol = bProtocol();
    QByteArray keypad, uus;
    p.AdditionalInfo = additionalInfo(keypad, uus);
    const int r = static_cast<int>(capi_.ConnectReq(number, static_cast<uint32_t>(c), p));
    if (r != 0) {
        freeBChannel();
        SetConnectionID(0);
        pending_ = Pending::None;
        return r;
    }
    SetState(csConnectPending);
    return 0;
}

int TCustomISDNLine::AcceptCall()
{
    Debug(QStringLiteral("AcceptCall called."));
    if (State() != csConnectPending && State() != csConnectSuspended)
        return kErrNoCallOffered;
    const int r = connectResp(rvACCEPT);
    SetState(csConnectPending);
    return r;
}

int TCustomISDNLine::RejectCall(TRejectValue reason)
{
    Debug(QStringLiteral("RejectCall called."));
    if (State() != csConnectPending && State() != csConnectSuspended)
        return kErrNoCallOffered;
    // rvACCEPT and rvSUSPEND are no refusals; anything else goes on the wire.
    if (reason == rvACCEPT || reason >= rvSUSPEND)
        reason = rvREJECT;
    const int r = connectResp(reason);
    SetState(csDisconnectPending);
    return r;
}

int TCustomISDNLine::Alert()
{
    Debug(QStringLiteral("Alert called."));
    QByteArray keypad, uus;
    const TAdditionalInfoParams a = additionalInfo(keypad, uus);
    return static_cast<int>(capi_.AlertReq(nextNumber(), ConnectionID(), a.Keypadfacility, a.Useruserdata));
}

int TCustomISDNLine::Disconnect()
{
    Debug(QStringLiteral("Disconnect called."));
    if (State() == csDisconnected)
        return 0;
    pending_ = Pending::Disconnect;
    int r = 0;
    if (connectedDevices_ > 0) {
        // The DISCONNECT_REQ follows when the last B3 connection is gone.
        for (TCAPIDevice *d : std::vector<TCAPIDevice *>(devices_))
            if (d->State() == csConnected || d->State() == csConnectPending)
                d->Disconnect();
    } else {
        r = sendDisconnectReq();
    }
    UUSDataToSend.clear();
    return r;
}

int TCustomISDNLine::SelectBProtocols()
{
    Debug(QStringLiteral("SelectBProtocols called."));
    pending_ = Pending::SelectBProtocols;
    for (TCAPIDevice *d : std::vector<TCAPIDevice *>(devices_))
        if (d->State() == csConnected)
            d->Disconnect();
    return 0;
}

int TCustomISDNLine::SendUUSData(const QByteArray &text)
{
    const QByteArray uus = makeStruct(text, 128);
    const uint32_t address = ConnectionID() > 0xFF ? ConnectionID() : static_cast<uint32_t>(controller_);
    return static_cast<int>(capi_.InfoReq(nextNumber(), address, structOf(uus), nullptr));
}

int TCustomISDNLine::SendKeypadFacility(const QByteArray &text)
{
    const QByteArray keypad = makeStruct(text, 64);
    const uint32_t address = ConnectionID() > 0xFF ? ConnectionID() : static_cast<uint32_t>(controller_);
    return static_cast<int>(capi_.InfoReq(nextNumber(), address, nullptr, structOf(keypad)));
}

int TCustomISDNLine::SendDTMFDigits(const QString &digits)
{
    if (State() != csConnected)
        return kErrLineNotConnected;
    if (digits.size() > 200)
        return kErrTooManyDTMFDigits;
    static const QString allowed = QStringLiteral("0123456789ABCD*#");
    for (QChar ch : digits)
        if (!allowed.contains(ch))
            return kErrBadDTMFDigit;
    QByteArray p;
    putWord(p, 3);
    putWord(p, static_cast<uint16_t>(DTMF.ToneDuration));
    putWord(p, static_cast<uint16_t>(DTMF.GapDuration));
    p += makeStruct(digits.toLatin1(), 200);
    if (digits.isEmpty())
        p.append('\0');
    const QByteArray param = QByteArray(1, static_cast<char>(p.size())) + p;
    return static_cast<int>(capi_.FacilityReq(nextNumber(), ConnectionID(), kSelectorDTMF, structOf(param)));
}

int TCustomISDNLine::StartDTMFListen()
{
    if (State() != csConnected)
        return kErrLineNotConnected;
    QByteArray p;
    putWord(p, 1);
    putWord(p, static_cast<uint16_t>(DTMF.ToneDuration));
    putWord(p, static_cast<uint16_t>(DTMF.GapDuration));
    p.append('\0');  // no digits
    if (DTMF.Selectivity != 0) {
        // DTMF characteristics: the selectivity as one word.
        QByteArray c;
        putWord(c, static_cast<uint16_t>(std::clamp(DTMF.Selectivity, 0, 100)));
        p += makeStruct(c, 2);
    }
    const QByteArray param = QByteArray(1, static_cast<char>(p.size())) + p;
    return static_cast<int>(capi_.FacilityReq(nextNumber(), ConnectionID(), kSelectorDTMF, structOf(param)));
}

int TCustomISDNLine::StopDTMFListen()
{
    if (State() != csConnected)
        return kErrLineNotConnected;
    QByteArray p;
    putWord(p, 2);
    putWord(p, static_cast<uint16_t>(DTMF.ToneDuration));
    putWord(p, static_cast<uint16_t>(DTMF.GapDuration));
    p.append('\0');
    const QByteArray param = QByteArray(1, static_cast<char>(p.size())) + p;
    return static_cast<int>(capi_.FacilityReq(nextNumber(), ConnectionID(), kSelectorDTMF, structOf(param)));
}

// ---- steps ----

bool TCustomISDNLine::DoQueryMapCall()
{
    try {
        if (!manager_ || State() != csDisconnected)
            return false;
        const TIncomingCallInfo &call = manager_->IncomingCall();
        const QString called = QString::fromStdString(call.CalledPartyNumber.Number);
        if (!CallResponse.MSNs.isEmpty() && !CallResponse.MSNs.contains(called, Qt::CaseSensitive))
            return false;
        return call.CIPValue < kCipValueCount &&
               CallResponse.Services.Contains(static_cast<TCipValue>(call.CIPValue));
    } catch (const std::exception &e) {
        if (Log())
            Log()->LogException(Name, QStringLiteral("std::exception"), QString::fromLocal8Bit(e.what()));
        return false;
    }
}

TRejectValue TCustomISDNLine::DoIncomingCall(const QByteArray &uusReceived)
{
    Debug(QStringLiteral("DoIncomingCall called."));
    connectIndNumber_ = lastMessage_.MessageNumber;
    SetState(csConnectPending);
    const int c = incomingCall_.Controller;
    freeBChannel();  // still held from an earlier call of this line
    const int refused = driver().Controllers.AllocController(c);
    if (refused != 0) {
        if (manager_)
            manager_->DoError(kErrAllocBChannel, static_cast<uint16_t>(refused), c);
    } else {
        bChannelAllocated_ = true;
        controller_ = c;
    }
    collectedDigits_.clear();
    incoming_ = true;
    TRejectValue action = rvACCEPT;
    const auto alive = Alive();
    if (OnIncomingCall)
        OnIncomingCall(*this, uusReceived.left(128), action);
    if (!alive.expired() && action == rvSUSPEND)
        SetState(csConnectSuspended);
    return action;
}

void TCustomISDNLine::DoAlert(QByteArray &uusToSend, bool &doAlert)
{
    if (OnAlert)
        OnAlert(*this, uusToSend, doAlert);
}

void TCustomISDNLine::DoInCallAccept()
{
    UUSDataToSend.clear();
    const auto alive = Alive();
    if (OnInCallAccept)
        OnInCallAccept(*this, UUSDataToSend);
    if (!alive.expired())
        AcceptCall();
}

void TCustomISDNLine::DoInCallReject(TRejectValue reason)
{
    UUSDataToSend.clear();
    const auto alive = Alive();
    if (OnInCallReject)
        OnInCallReject(*this, UUSDataToSend, reason);
    if (!alive.expired())
        RejectCall(reason);
}

void TCustomISDNLine::DoConnect()
{
    SetState(csConnected);
    connectedDevices_ = 0;
    const auto alive = Alive();
    if (OnConnect)
        OnConnect(*this);
    if (alive.expired())
        return;
    if (pending_ == Pending::Connect || pending_ == Pending::CallBackConnect) {
        if (TCAPIDevice *d = FirstFreeDevice()) {
            if (const int r = d->Connect(); r != 0 && manager_)
                manager_->DoError(kErrConnectB3, static_cast<uint16_t>(r), static_cast<int>(ConnectionID()));
        } else {
            Disconnect();
        }
    }
}

void TCustomISDNLine::DoDisconnect()
{
    Debug(QStringLiteral("DoDisconnect called."));
    freeBChannel();
    pending_ = Pending::None;
    connectedNumber_ = TCallingNumber();
    incoming_ = false;
    const auto alive = Alive();
    if (OnDisconnect)
        OnDisconnect(*this, lastReason_);
    if (!alive.expired())
        SetState(csDisconnected);
}

void TCustomISDNLine::DoOutgoingCall()
{
    if (OnOutgoingCall)
        OnOutgoingCall(*this);
}

void TCustomISDNLine::DoProtocolsChanged()
{
    pending_ = Pending::None;
    const auto alive = Alive();
    if (OnProtocolsChanged)
        OnProtocolsChanged(*this);
    if (alive.expired() || incoming_)
        return;
    for (TCAPIDevice *d : std::vector<TCAPIDevice *>(devices_))
        d->Connect();
}

void TCustomISDNLine::DoInfo()
{
    const uint16_t number = lastMessage_.InfoNumber;
    const QByteArray element = content(lastMessage_.InfoElement);
    auto byteAt = [&](int i) { return i < element.size() ? static_cast<uint8_t>(element[i]) : uint8_t{0}; };

    if (number & 0x8000) {
        if (!Infos.Contains(infoProgress))
            return;
        const uint8_t type = static_cast<uint8_t>(number & 0xFF);
        if (std::find(std::begin(kQ931Types), std::end(kQ931Types), type) != std::end(kQ931Types) && OnInfoMessage)
            OnInfoMessage(*this, type);
        return;
    }
    if (number & 0x4000) {
        if (!Infos.Contains(infoCharge) || !OnCharge)
            return;
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(byteAt(i)) << (8 * i);
        if (number == 0x4000)
            OnCharge(*this, value, 0, ckUnits);
        else
            OnCharge(*this, 0, value, ckCurrency);
        return;
    }
    switch (number) {
    case 0x18:
        if (Infos.Contains(infoChannelID) && OnInfoChannelID) {
            const uint8_t o3 = byteAt(0);
            const bool primary = o3 & 0x20;
            int type = 0, channel = 0;
            if (primary) {
                switch (byteAt(1) & 0x0F) {
                case 3: type = 1; break;
                case 6: type = 2; break;
                case 8: type = 3; break;
                case 9: type = 4; break;
                default: type = 0; break;
                }
                channel = byteAt(2) & 0x7F;
            }
            OnInfoChannelID(*this, primary, o3 & 0x08, o3 & 0x03, type, channel);
        }
        return;
    case 0x1E:
        if (Infos.Contains(infoProgress) && OnInfoProgress) {
            static const int locations[] = {0, 1, 2, -1, 3, 4, -1, 5, 6};
            const int loc = byteAt(0) & 0x0F;
            const int location = loc < 9 && locations[loc] >= 0 ? locations[loc] : 0;
            const int desc = byteAt(1) & 0x7F;
            const int description = desc >= 1 && desc <= 4 ? desc : (desc == 8 ? 4 : 5);
            OnInfoProgress(*this, (byteAt(0) >> 5) & 0x03, location, description);
        }
        return;
    case 0x28:
        if (Infos.Contains(infoDisplay) && OnInfoDisplay)
            OnInfoDisplay(*this, QString::fromLatin1(element.left(80)));
        return;
    case 0x29:
        if (Infos.Contains(infoDateTime) && OnInfoDateTime && element.size() >= 5) {
            const QDate date(2000 + byteAt(0) % 100, byteAt(1), byteAt(2));
            const QTime time(byteAt(3), byteAt(4), element.size() > 5 ? byteAt(5) : 0);
            OnInfoDateTime(*this, QDateTime(date, time));
        }
        return;
    case 0x70:
        if (element.size() > 1)
            collectedDigits_ += QString::fromLatin1(element.mid(1));
        if (Infos.Contains(infoCPN) && OnInfoCPN)
            OnInfoCPN(*this, collectedDigits_);
        return;
    case 0x7E:
        if (Infos.Contains(infoUUS)) {
            UUSDataReceived = element.left(128);
            if (OnInfoUUS)
                OnInfoUUS(*this, QString::fromLatin1(UUSDataReceived));
        }
        return;
    default:
        if (OnInfo)
            OnInfo(*this, number, element);
        return;
    }
}

uint16_t TCustomISDNLine::DoFacilityReceived()
{
    const QByteArray &p = facilityParameter_;  // length byte first
    if (facilitySelector_ == kSelectorDTMF) {
        if (OnDTMFReceived)
            OnDTMFReceived(*this, QString::fromLatin1(p.mid(1)));
        return 0;
    }
    if (facilitySelector_ != kSelectorSupplementaryServices || p.size() < 3)
        return 0;
    const uint16_t function = wordAt(p, 1);
    // Results carry a struct whose first word is the success value.
    const uint16_t success = wordAt(p, 4);
    auto notify = [&](const TNotifySS &event, uint16_t value, TSSInitiator who, uint32_t wanted) {
        if (event && (wanted == 0 || (InfosCallCtrl & wanted)))
            event(*this, value, who);
    };
    switch (function) {
    case 0x8000: notify(OnHold, 0, ssiRemote, ctrlHoldRetrieve); break;
    case 0x8001: notify(OnRetrieve, 0, ssiRemote, ctrlHoldRetrieve); break;
    case 0x8002: notify(OnSuspend, 0, ssiRemote, ctrlSuspendResume); break;
    case 0x8003: notify(OnResume, 0, ssiRemote, ctrlSuspendResume); break;
    case 0x8009:
    case 0x800A: notify(OnCallTransfer, 0, ssiRemote, ctrlECT); break;
    case 0x800B: notify(OnConferenceBegin, 0, ssiRemote, 0); break;
    case 0x800C: notify(OnConferenceEnd, 0, ssiRemote, 0); break;
    case 0x800E: return 128;  // call-back offers are declined: no call-back support here
    case 2:
        if (success == 0) {
            SetState(csHeld);
            freeBChannel();
        }
        notify(OnHold, success, ssiSelf, 0);
        break;
    case 3: notify(OnRetrieve, success, ssiSelf, 0); break;
    case 4: notify(OnSuspend, success, ssiSelf, 0); break;
    case 5: notify(OnResume, success, ssiSelf, 0); break;
    case 6: notify(OnCallTransfer, success, ssiSelf, 0); break;
    case 7: notify(OnConferenceBegin, success, ssiSelf, 0); break;
    case 8: notify(OnConferenceEnd, success, ssiSelf, 0); break;
    case 13: notify(OnCallDeflect, success, ssiSelf, 0); break;
    default: break;
    }
    return 0;
}

void TCustomISDNLine::DoDeviceIncomingCall(TCAPIDevice &) { Debug(QStringLiteral("DoDeviceIncomingCall called.")); }

void TCustomISDNLine::DoDeviceConnect(TCAPIDevice &) { ++connectedDevices_; }

int TCustomISDNLine::DoDeviceDisconnect(TCAPIDevice &device)
{
    if (std::find(devices_.begin(), devices_.end(), &device) == devices_.end()) {
        if (manager_)
            manager_->DoError(kErrNoSuchDevice, 0, static_cast<int>(ConnectionID()));
        return kErrNoSuchDevice;
    }
    if (connectedDevices_ > 0)
        --connectedDevices_;
    if (connectedDevices_ > 0)
        return 0;
    if (pending_ == Pending::Disconnect) {
        if (const int r = sendDisconnectReq(); r != 0 && manager_)
            manager_->DoError(kErrDisconnectAfterB3, static_cast<uint16_t>(r), static_cast<int>(ConnectionID()));
    } else if (pending_ == Pending::SelectBProtocols) {
        if (const uint32_t r = capi_.SelectBProtocolReq(nextNumber(), ConnectionID(), bProtocol()); r != 0 && manager_)
            manager_->DoError(kErrSelectBProtocol, static_cast<uint16_t>(r), static_cast<int>(ConnectionID()));
    }
    return 0;
}

void TCustomISDNLine::ApplicationReleased()
{
    freeBChannel();
    pending_ = Pending::None;
    SetConnectionID(0);
    connectedDevices_ = 0;
    SetState(csDisconnected);
}

} // namespace capi
