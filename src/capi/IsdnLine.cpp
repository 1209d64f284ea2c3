#include "capi/IsdnLine.h"

#include "capi/CapiDriver.h"
#include "capi/IsdnManager.h"
#include "capi/StructBytes.h"

#include <QLocale>
#include <algorithm>

namespace capi {

namespace {

CapiDriver &driver() { return CapiDriver::Instance(); }
uint16_t nextNumber() { return driver().MessageNumbers.Next(); }

} // namespace

uint32_t CapiInfoTexts::InfoMask() const
{
    uint32_t mask = 0;
    for (int i = infoCause; i <= infoSendingComplete; ++i)
        if (Contains(static_cast<CapiInfo>(i)))
            mask |= InfoMaskBit(static_cast<CapiInfo>(i));
    return mask;
}

void IncomingCallInfo::Fill(const CapiMessage &m)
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

// ---- IsdnLineBase ----

IsdnLineBase::IsdnLineBase()
{
    Name = QStringLiteral("ISDNLine");
    capi_.Name = Name;
}

IsdnLineBase::~IsdnLineBase()
{
    Debug(QStringLiteral("Destructor called."));
    freeBChannel();
    for (CapiDevice *device : devices_)
        device->LineDestroyed();
    devices_.clear();
    if (manager_)
        manager_->removeLine(this);
}

void IsdnLineBase::SetBProtocolMakro(ProtocolPreset makro)
{
    struct Row {
        uint8_t b1, b2, b3;
        CipValue service;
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

void IsdnLineBase::SetManager(IsdnManager *manager)
{
    if (manager_ == manager)
        return;
    if (manager_)
        manager_->removeLine(this);
    manager_ = manager;
    if (manager_) {
        manager_->addLine(this);
        for (CapiDevice *device : devices_) {
            device->SetApplId(capi_.ApplId);
            device->SetLog(capi_.Log);
        }
    }
}

// ---- devices ----

void IsdnLineBase::AttachDevice(CapiDevice *device)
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

void IsdnLineBase::DetachDevice(CapiDevice *device)
{
    auto it = std::find(devices_.begin(), devices_.end(), device);
    if (it == devices_.end())
        return;
    devices_.erase(it);
    connectedDevices_.erase(std::remove(connectedDevices_.begin(), connectedDevices_.end(), device),
                            connectedDevices_.end());
    device->line_ = nullptr;
    device->index_ = -1;
    for (size_t i = 0; i < devices_.size(); ++i)
        devices_[i]->index_ = static_cast<int>(i);
}

CapiDevice *IsdnLineBase::FirstFreeDevice() const
{
    for (CapiDevice *d : devices_)
        if (d->State() == csDisconnected)
            return d;
    return nullptr;
}

CapiDevice *IsdnLineBase::DeviceByConnectionID(uint32_t id) const
{
    if (id == 0)
        return nullptr;
    for (CapiDevice *d : devices_)
        if (d->ConnectionID() == id)
            return d;
    return nullptr;
}

// ---- helpers ----

BProtocolParams IsdnLineBase::bProtocol() const
{
    BProtocolParams p;
    p.B1Protocol = B1Protocol;
    p.B2Protocol = B2Protocol;
    p.B3Protocol = B3Protocol;
    return p;
}

AdditionalInfoParams IsdnLineBase::additionalInfo(QByteArray &keypad, QByteArray &uus) const
{
    keypad = makeStruct(KeypadToSend, 64);
    uus = makeStruct(UUSDataToSend, 128);
    AdditionalInfoParams a;
    a.Keypadfacility = structOf(keypad);
    a.Useruserdata = structOf(uus);
    return a;
}

bool IsdnLineBase::allocBChannel(int controller)
{
    freeBChannel();
    if (driver().Controllers.AllocController(controller) != 0)
        return false;
    bChannelAllocated_ = true;
    controller_ = controller;
    return true;
}

void IsdnLineBase::freeBChannel()
{
    if (!bChannelAllocated_)
        return;
    bChannelAllocated_ = false;
    driver().Controllers.FreeController(controller_);
}

int IsdnLineBase::connectResp(RejectValue reject)
{
    ConnectResponseParams p;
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

int IsdnLineBase::sendDisconnectReq()
{
    const QByteArray uus = makeStruct(UUSDataToSend, 128);
    const int r = static_cast<int>(capi_.DisconnectReq(nextNumber(), ConnectionID(), structOf(uus)));
    if (r == 0)
        SetState(csDisconnectPending);
    return r;
}

// ---- operations ----

int IsdnLineBase::Connect()
{
    Debug(QStringLiteral("Connect called."));
    if (!manager_ || !manager_->Installed())
        return kErrCapiNotInstalled;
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
    // The held call stays with the network; the line comes back to it
    // when the new call ends.
    const uint32_t held = State() == csHeld ? ConnectionID() : 0;
    const uint16_t number = static_cast<uint16_t>(index_ + 1);
    SetConnectionID(number);

    ConnectRequestParams p;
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
        SetConnectionID(held);
        pending_ = Pending::None;
        return r;
    }
    heldPlci_ = held;
    SetState(csConnectPending);
    return 0;
}

int IsdnLineBase::AcceptCall()
{
    Debug(QStringLiteral("AcceptCall called."));
    if (State() != csConnectPending && State() != csConnectSuspended)
        return kErrNoCallOffered;
    const int r = connectResp(rvACCEPT);
    SetState(csConnectPending);
    return r;
}

int IsdnLineBase::RejectCall(RejectValue reason)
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

int IsdnLineBase::Alert()
{
    Debug(QStringLiteral("Alert called."));
    QByteArray keypad, uus;
    const AdditionalInfoParams a = additionalInfo(keypad, uus);
    const int r = static_cast<int>(capi_.AlertReq(nextNumber(), ConnectionID(), a.Keypadfacility, a.Useruserdata));
    // Sent once: a later CONNECT_RESP must not repeat them.
    KeypadToSend.clear();
    UUSDataToSend.clear();
    return r;
}

int IsdnLineBase::Disconnect()
{
    Debug(QStringLiteral("Disconnect called."));
    if (State() == csDisconnected)
        return 0;
    pending_ = Pending::Disconnect;
    int r = 0;
    bool b3Clearing = false;
    if (!connectedDevices_.empty()) {
        // The DISCONNECT_REQ follows when the last B3 connection is gone.
        for (CapiDevice *d : std::vector<CapiDevice *>(devices_))
            if (d->State() == csConnected || d->State() == csConnectPending)
                b3Clearing = d->Disconnect() == 0 || b3Clearing;
    }
    if (!b3Clearing) {
        // No DISCONNECT_B3_IND will come to prompt it: the call is cleared now.
        connectedDevices_.clear();
        r = sendDisconnectReq();
    }
    UUSDataToSend.clear();
    return r;
}

int IsdnLineBase::SelectBProtocols()
{
    Debug(QStringLiteral("SelectBProtocols called."));
    pending_ = Pending::SelectBProtocols;
    for (CapiDevice *d : std::vector<CapiDevice *>(devices_))
        if (d->State() == csConnected)
            d->Disconnect();
    return 0;
}

int IsdnLineBase::SendUUSData(const QByteArray &text)
{
    const QByteArray uus = makeStruct(text, 128);
    const uint32_t address = ConnectionID() > 0xFF ? ConnectionID() : static_cast<uint32_t>(controller_);
    return static_cast<int>(capi_.InfoReq(nextNumber(), address, structOf(uus), nullptr));
}

int IsdnLineBase::SendKeypadFacility(const QByteArray &text)
{
    const QByteArray keypad = makeStruct(text, 64);
    const uint32_t address = ConnectionID() > 0xFF ? ConnectionID() : static_cast<uint32_t>(controller_);
    return static_cast<int>(capi_.InfoReq(nextNumber(), address, nullptr, structOf(keypad)));
}

int IsdnLineBase::SendDTMFDigits(const QString &digits)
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

int IsdnLineBase::StartDTMFListen()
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

int IsdnLineBase::StopDTMFListen()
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

bool IsdnLineBase::DoQueryMapCall()
{
    try {
        if (!manager_ || State() != csDisconnected)
            return false;
        const IncomingCallInfo &call = manager_->IncomingCall();
        const QString called = QString::fromStdString(call.CalledPartyNumber.Number);
        if (!CallResponse.MSNs.isEmpty() && !CallResponse.MSNs.contains(called, Qt::CaseSensitive))
            return false;
        return call.CIPValue < kCipValueCount &&
               CallResponse.Services.Contains(static_cast<CipValue>(call.CIPValue));
    } catch (const std::exception &e) {
        if (Log())
            Log()->LogException(Name, QStringLiteral("std::exception"), QString::fromLocal8Bit(e.what()));
        return false;
    }
}

RejectValue IsdnLineBase::DoIncomingCall(const QByteArray &uusReceived)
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
    RejectValue action = rvACCEPT;
    const auto alive = Alive();
    if (OnIncomingCall)
        OnIncomingCall(*this, uusReceived.left(128), action);
    if (!alive.expired() && action == rvSUSPEND)
        SetState(csConnectSuspended);
    return action;
}

void IsdnLineBase::DoAlert(QByteArray &uusToSend, bool &doAlert)
{
    if (OnAlert)
        OnAlert(*this, uusToSend, doAlert);
}

int IsdnLineBase::DoInCallAccept()
{
    UUSDataToSend.clear();
    const auto alive = Alive();
    if (OnInCallAccept)
        OnInCallAccept(*this, UUSDataToSend);
    return alive.expired() ? 0 : AcceptCall();
}

int IsdnLineBase::DoInCallReject(RejectValue reason)
{
    UUSDataToSend.clear();
    const auto alive = Alive();
    if (OnInCallReject)
        OnInCallReject(*this, UUSDataToSend, reason);
    return alive.expired() ? 0 : RejectCall(reason);
}

void IsdnLineBase::DoConnect()
{
    SetState(csConnected);
    connectedDevices_.clear();
    const auto alive = Alive();
    if (OnConnect)
        OnConnect(*this);
    if (alive.expired())
        return;
    if (pending_ == Pending::Connect || pending_ == Pending::CallBackConnect) {
        if (CapiDevice *d = FirstFreeDevice()) {
            if (const int r = d->Connect(); r != 0 && manager_)
                manager_->DoError(kErrConnectB3, static_cast<uint16_t>(r), static_cast<int>(ConnectionID()));
        } else {
            Disconnect();
        }
    }
}

void IsdnLineBase::DoDisconnect()
{
    Debug(QStringLiteral("DoDisconnect called."));
    freeBChannel();
    // B3 connections end with the call, also one whose CONNECT_B3_CONF
    // failed and that would otherwise stay pending for later data calls.
    for (CapiDevice *d : devices_) {
        if (d->State() != csDisconnected) {
            d->SetConnectionID(0);
            d->SetState(csDisconnected);
        }
    }
    connectedDevices_.clear();
    pending_ = Pending::None;
    retrievePending_ = false;
    conference_ = false;
    connectedNumber_ = CallingPartyInfo();
    incoming_ = false;
    const auto alive = Alive();
    if (OnDisconnect)
        OnDisconnect(*this, lastReason_);
    if (alive.expired())
        return;
    SetState(csDisconnected);
    // Busy with a call-completion offer, or no channel available: the
    // application may ask for a call-back.
    if ((ccOffer_ && lastReason_ == 0x3491) || lastReason_ == 0x34A2) {
        bool callBack = false;
        if (OnCallBackQuery)
            OnCallBackQuery(*this, callBack);
        if (alive.expired())
            return;
        if (callBack)
            RequestCallBack();
    }
    if (heldPlci_ != 0) {
        const uint32_t held = heldPlci_;
        heldPlci_ = 0;
        if (held != ConnectionID()) {
            SetConnectionID(held);
            SetState(csHeld);
        }
    }
}

void IsdnLineBase::DoOutgoingCall()
{
    if (OnOutgoingCall)
        OnOutgoingCall(*this);
}

void IsdnLineBase::DoProtocolsChanged()
{
    pending_ = Pending::None;
    const auto alive = Alive();
    if (OnProtocolsChanged)
        OnProtocolsChanged(*this);
    if (alive.expired() || incoming_)
        return;
    for (CapiDevice *d : std::vector<CapiDevice *>(devices_))
        d->Connect();
}

// ---- what the message dispatch hands a line ----

void IsdnLineBase::TakeIncomingCall(const CapiMessage &in)
{
    incomingCall_.Fill(in);
    UUSDataReceived = structContent(in.Useruserdata, 128);
    StoreMessage(in);
    controller_ = static_cast<int>(in.Address & 0xFF);
    SetConnectionID(in.Address);
}

void IsdnLineBase::ConnectActive(const CapiMessage &in)
{
    StoreMessage(in);
    connectedNumber_.DecodeCallingNumber(in.ConnectedNumber);
    connectedNumber_.DecodeSubaddress(in.ConnectedSubaddress);
    DoConnect();
}

void IsdnLineBase::DisconnectIndicated(const CapiMessage &in)
{
    StoreMessage(in);
    lastReason_ = in.Reason;
}

void IsdnLineBase::CallCleared()
{
    SetConnectionID(0);
    DoDisconnect();
}

int IsdnLineBase::B3ConnectFailed()
{
    pending_ = Pending::Disconnect;
    return sendDisconnectReq();
}

void IsdnLineBase::ConnectRefused(uint16_t info)
{
    lastReason_ = info;
    CallCleared();
}

uint16_t IsdnLineBase::FacilityIndicated(const CapiMessage &in)
{
    StoreMessage(in);
    facilitySelector_ = in.FacilitySelector;
    facilityParameter_ = structBytes(in.FacilityIndicationParameter, 254);
    return DoFacilityReceived();
}

void IsdnLineBase::BProtocolSelected()
{
    if (pending_ == Pending::SelectBProtocols)
        DoProtocolsChanged();
}

void IsdnLineBase::DoDeviceIncomingCall(CapiDevice &) { Debug(QStringLiteral("DoDeviceIncomingCall called.")); }

void IsdnLineBase::DoDeviceConnect(CapiDevice &device)
{
    if (std::find(connectedDevices_.begin(), connectedDevices_.end(), &device) == connectedDevices_.end())
        connectedDevices_.push_back(&device);
    if (retrievePending_) {
        retrievePending_ = false;
        if (OnRetrieve)
            OnRetrieve(*this, 0, ssiSelf);
    }
}

int IsdnLineBase::DoDeviceDisconnect(CapiDevice &device)
{
    if (std::find(devices_.begin(), devices_.end(), &device) == devices_.end()) {
        if (manager_)
            manager_->DoError(kErrNoSuchDevice, 0, static_cast<int>(ConnectionID()));
        return kErrNoSuchDevice;
    }
    // Only a device that counted as connected is uncounted; one whose B3
    // connection never came up must not end the others' wait, nor repeat
    // a DISCONNECT_REQ already sent.
    const auto counted = std::find(connectedDevices_.begin(), connectedDevices_.end(), &device);
    if (counted == connectedDevices_.end())
        return 0;
    connectedDevices_.erase(counted);
    if (!connectedDevices_.empty())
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

void IsdnLineBase::ApplicationReleased()
{
    freeBChannel();
    pending_ = Pending::None;
    SetConnectionID(0);
    connectedDevices_.clear();
    SetState(csDisconnected);
}

} // namespace capi
