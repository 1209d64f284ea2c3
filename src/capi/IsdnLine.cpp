/*
 * Runs the call level of a line: B protocols, the devices attached to it, and the placing,
 * accepting, rejecting and clearing of calls through capi_ requests, plus INFO and DTMF facility
 * requests. The message dispatch calls takeIncomingCall, connectActive, disconnectIndicated,
 * callCleared and the like, and these drive do* steps that fire the On* handlers. After each
 * handler, a snapshot from Alive() is checked so that a handler which destroys the line stops all
 * further work on it. connectedDevices_ lists the devices whose B3 connection is up. Disconnect
 * and selectBProtocols first clear those connections, and doDeviceDisconnect sends the pending
 * DISCONNECT_REQ or SELECT_B_PROTOCOL_REQ once the last one is gone. The B channel is taken from
 * the driver's Controllers and recorded in bChannelAllocated_ and controller_.
 */
#include "capi/IsdnLine.h"

#include "capi/CapiDriver.h"
#include "capi/IsdnManager.h"
#include "capi/StructBytes.h"

#include <QLocale>
#include <algorithm>

namespace capi {

namespace {

CapiDriver &driver() { return CapiDriver::Instance(); }
// Every request draws a fresh message number from the driver's shared counter.
uint16_t nextNumber() { return driver().MessageNumbers.Next(); }

} // namespace

uint32_t CapiInfoTexts::InfoMask() const
{
    uint32_t mask = 0;
    // Walks every info kind from infoCause to infoSendingComplete and ORs in the bit of each one
    // the set contains, so the range must stay contiguous in the enum; an empty set gives 0.
    for (int i = infoCause; i <= infoSendingComplete; ++i)
        if (Contains(static_cast<CapiInfo>(i)))
            mask |= InfoMaskBit(static_cast<CapiInfo>(i));
    return mask;
}

void IncomingCallInfo::Fill(const CapiMessage &m)
{
    // The low byte of the message's address names the controller; an address of 0x00000201 gives
    // controller 1.
    Controller = static_cast<int>(m.Address & 0xFF);
    B1Protocol = static_cast<uint8_t>(m.B1protocol);
    B2Protocol = static_cast<uint8_t>(m.B2protocol);
    B3Protocol = static_cast<uint8_t>(m.B3protocol);
    // BC, HLC and LLC are limited to 16, 5 and 16 bytes.
    BC = zeroTerminated(m.BC, 16);
    HLC = zeroTerminated(m.HLC, 5);
    LLC = zeroTerminated(m.LLC, 16);
    CIPValue = m.CIPValue;
    // The calling number and its subaddress are decoded into the same object, and the same is done
    // for the called party.
    CallingPartyNumber.decodeCallingNumber(m.CallingPartyNumber);
    CallingPartyNumber.decodeSubaddress(m.CallingPartySubaddress);
    SecondCallingPartyNumber.decodeCallingNumber(m.SecondCallingPartyNumber);
    CalledPartyNumber.decodeCalledNumber(m.CalledPartyNumber);
    CalledPartyNumber.decodeSubaddress(m.CalledPartySubaddress);
}

// ---- IsdnLineBase ----

IsdnLineBase::IsdnLineBase()
{
    Name = QStringLiteral("ISDNLine");
    // Name is set first so that the capi wrapper carries the line's name.
    capi_.Name = Name;
}

IsdnLineBase::~IsdnLineBase()
{
    Debug(QStringLiteral("Destructor called."));
    // The channel is released and every device is told before the list is emptied, so no device
    // keeps a pointer to this line.
    freeBChannel();
    for (CapiDevice *device : devices_)
        device->lineDestroyed();
    devices_.clear();
    if (manager_)
        manager_->removeLine(this);
}

void IsdnLineBase::setBProtocolMakro(ProtocolPreset makro)
{
    struct Row {
        uint8_t b1, b2, b3;
        CipValue service;
    };
    // Rows are indexed by the preset's ordinal, so their order must follow ProtocolPreset; for
    // example, the first preset gives transparent B1 to B3 with telephony as the own service.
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

void IsdnLineBase::setManager(IsdnManager *manager)
{
    // Setting the same manager again does nothing. Otherwise the line leaves the old manager's
    // list before joining the new one, and only after addLine does every device take capi_.ApplId
    // and Log.
    if (manager_ == manager)
        return;
    if (manager_)
        manager_->removeLine(this);
    manager_ = manager;
    if (manager_) {
        manager_->addLine(this);
        for (CapiDevice *device : devices_) {
            device->setApplId(capi_.ApplId);
            device->setLog(capi_.Log);
        }
    }
}

// ---- devices ----

void IsdnLineBase::attachDevice(CapiDevice *device)
{
    // A null device or one already on this line is ignored; a device taken from another line is
    // detached there first, and index_ becomes its position in devices_.
    if (!device || device->line_ == this)
        return;
    if (device->line_)
        device->line_->detachDevice(device);
    devices_.push_back(device);
    device->line_ = this;
    device->index_ = static_cast<int>(devices_.size()) - 1;
    device->setApplId(capi_.ApplId);
    device->setLog(capi_.Log);
}

void IsdnLineBase::detachDevice(CapiDevice *device)
{
    auto it = std::find(devices_.begin(), devices_.end(), device);
    // An unknown device is ignored; a known one also leaves connectedDevices_ so that it no longer
    // counts toward the B3 wait.
    if (it == devices_.end())
        return;
    devices_.erase(it);
    connectedDevices_.erase(std::remove(connectedDevices_.begin(), connectedDevices_.end(), device),
                            connectedDevices_.end());
    device->line_ = nullptr;
    device->index_ = -1;
    // Renumbering keeps index_ equal to the position: removing index 0 of three turns the former 1
    // and 2 into 0 and 1.
    for (size_t i = 0; i < devices_.size(); ++i)
        devices_[i]->index_ = static_cast<int>(i);
}

CapiDevice *IsdnLineBase::firstFreeDevice() const
{
    // Returns the first idle device in attach order, or nullptr when every device is busy.
    for (CapiDevice *d : devices_)
        if (d->State() == csDisconnected)
            return d;
    return nullptr;
}

CapiDevice *IsdnLineBase::deviceByConnectionID(uint32_t id) const
{
    // An ID of 0 means no connection and must not match the idle devices whose ID is also 0.
    if (id == 0)
        return nullptr;
    for (CapiDevice *d : devices_)
        if (d->connectionID() == id)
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
    // keypad and uus are out parameters that hold the bytes structOf refers to, so callers keep
    // them as locals for as long as the parameters are used; their content is capped at 64 and 128
    // bytes.
    keypad = makeStruct(KeypadToSend, 64);
    uus = makeStruct(UUSDataToSend, 128);
    AdditionalInfoParams a;
    a.Keypadfacility = structOf(keypad);
    a.Useruserdata = structOf(uus);
    return a;
}

bool IsdnLineBase::allocBChannel(int controller)
{
    // Any earlier channel is released first, so a line holds at most one; on refusal it returns
    // false and holds none.
    freeBChannel();
    if (driver().Controllers.allocController(controller) != 0)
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
    driver().Controllers.freeController(controller_);
}

int IsdnLineBase::connectResp(RejectValue reject)
{
    ConnectResponseParams p;
    p.Reject = reject;
    p.BProtocol = bProtocol();
    p.ConnectedNumber = OwnMSN.callingNumberStruct();
    p.ConnectedSubaddress = OwnMSN.subaddressStruct();
    QByteArray keypad, uus;
    p.AdditionalInfo = additionalInfo(keypad, uus);
    // The response carries connectIndNumber_, the number of the CONNECT_IND it answers; the keypad
    // and UUS data are then cleared so they are sent only once.
    const int r = static_cast<int>(capi_.ConnectResp(connectIndNumber_, connectionID(), p));
    KeypadToSend.clear();
    UUSDataToSend.clear();
    return r;
}

int IsdnLineBase::sendDisconnectReq()
{
    const QByteArray uus = makeStruct(UUSDataToSend, 128);
    const int r = static_cast<int>(capi_.disconnectReq(nextNumber(), connectionID(), structOf(uus)));
    // The state moves to csDisconnectPending only when the request was accepted.
    if (r == 0)
        setState(csDisconnectPending);
    return r;
}

// ---- operations ----

int IsdnLineBase::Connect()
{
    Debug(QStringLiteral("Connect called."));
    // Checked in order: CAPI installed, line idle or held, called number set, then a free B
    // channel.
    if (!manager_ || !manager_->Installed())
        return kErrCapiNotInstalled;
    if (State() != csDisconnected && State() != csHeld)
        return kErrLineNotIdle;
    if (CalledMSN.Number.empty())
        return kErrNoCalledNumber;
    auto &controllers = driver().Controllers;
    const int c = controllers.findFreeController(UseController);
    // Both a negative result from findFreeController and a refused allocation end in
    // kErrNoFreeBChannel.
    if (c < 0 || controllers.allocController(c) != 0)
        return kErrNoFreeBChannel;
    bChannelAllocated_ = true;
    controller_ = c;
    pending_ = Pending::Connect;
    incoming_ = false;
    // The held call stays with the network; the line comes back to it
    // when the new call ends.
    const uint32_t held = State() == csHeld ? connectionID() : 0;
    // index_ + 1 serves as the message number and as a provisional connection ID, which is never
    // 0: index 0 gives 1.
    const uint16_t number = static_cast<uint16_t>(index_ + 1);
    setConnectionID(number);

    ConnectRequestParams p;
    p.CIPValue = CipCapiValue(OwnService);
    p.CalledPartyNumber = CalledMSN.calledNumberStruct();
    p.CalledPartySubaddress = CalledMSN.subaddressStruct();
    p.CallingPartyNumber = OwnMSN.callingNumberStruct();
    p.CallingPartySubaddress = OwnMSN.subaddressStruct();
    p.BProtocol = bProtocol();
    QByteArray keypad, uus;
    p.AdditionalInfo = additionalInfo(keypad, uus);
    const int r = static_cast<int>(capi_.connectReq(number, static_cast<uint32_t>(c), p));
    if (r != 0) {
        // On failure the line is rolled back: the channel is released, the held PLCI (or 0) is
        // restored and nothing stays pending.
        freeBChannel();
        setConnectionID(held);
        pending_ = Pending::None;
        return r;
    }
    // heldPlci_ is stored only after success, so that doDisconnect returns to the held call.
    heldPlci_ = held;
    setState(csConnectPending);
    return 0;
}

int IsdnLineBase::acceptCall()
{
    Debug(QStringLiteral("AcceptCall called."));
    // A call can be accepted only while it is offered or suspended.
    if (State() != csConnectPending && State() != csConnectSuspended)
        return kErrNoCallOffered;
    const int r = connectResp(rvACCEPT);
    setState(csConnectPending);
    return r;
}

int IsdnLineBase::rejectCall(RejectValue reason)
{
    Debug(QStringLiteral("RejectCall called."));
    if (State() != csConnectPending && State() != csConnectSuspended)
        return kErrNoCallOffered;
    // rvACCEPT and rvSUSPEND are no refusals; anything else goes on the wire.
    if (reason == rvACCEPT || reason >= rvSUSPEND)
        reason = rvREJECT;
    const int r = connectResp(reason);
    // The state becomes csDisconnectPending whatever connectResp returned.
    setState(csDisconnectPending);
    return r;
}

int IsdnLineBase::Alert()
{
    Debug(QStringLiteral("Alert called."));
    QByteArray keypad, uus;
    const AdditionalInfoParams a = additionalInfo(keypad, uus);
    const int r = static_cast<int>(capi_.alertReq(nextNumber(), connectionID(), a.Keypadfacility, a.Useruserdata));
    // Sent once: a later CONNECT_RESP must not repeat them.
    KeypadToSend.clear();
    UUSDataToSend.clear();
    return r;
}

int IsdnLineBase::Disconnect()
{
    Debug(QStringLiteral("Disconnect called."));
    // A line that is already disconnected returns 0 without sending anything.
    if (State() == csDisconnected)
        return 0;
    pending_ = Pending::Disconnect;
    int r = 0;
    bool b3Clearing = false;
    // The loop runs over a copy so it stays valid if Disconnect changes devices_, and Disconnect()
    // is evaluated before "|| b3Clearing", so every device is asked even after one succeeds.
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

int IsdnLineBase::selectBProtocols()
{
    Debug(QStringLiteral("SelectBProtocols called."));
    pending_ = Pending::selectBProtocols;
    // Only connected devices are cleared; doDeviceDisconnect sends the SELECT_B_PROTOCOL_REQ when
    // the last counted one is gone.
    for (CapiDevice *d : std::vector<CapiDevice *>(devices_))
        if (d->State() == csConnected)
            d->Disconnect();
    return 0;
}

int IsdnLineBase::sendUUSData(const QByteArray &text)
{
    const QByteArray uus = makeStruct(text, 128);
    // An ID above 0xFF addresses the call itself; otherwise, as with 0 or the provisional ID 1,
    // the INFO_REQ goes to the controller alone.
    const uint32_t address = connectionID() > 0xFF ? connectionID() : static_cast<uint32_t>(controller_);
    return static_cast<int>(capi_.infoReq(nextNumber(), address, structOf(uus), nullptr));
}

int IsdnLineBase::sendKeypadFacility(const QByteArray &text)
{
    const QByteArray keypad = makeStruct(text, 64);
    const uint32_t address = connectionID() > 0xFF ? connectionID() : static_cast<uint32_t>(controller_);
    return static_cast<int>(capi_.infoReq(nextNumber(), address, nullptr, structOf(keypad)));
}

int IsdnLineBase::sendDTMFDigits(const QString &digits)
{
    // Up to 200 digits are accepted, drawn from 0-9, A-D, * and #.
    if (State() != csConnected)
        return kErrLineNotConnected;
    if (digits.size() > 200)
        return kErrTooManyDTMFDigits;
    static const QString allowed = QStringLiteral("0123456789ABCD*#");
    for (QChar ch : digits)
        if (!allowed.contains(ch))
            return kErrBadDTMFDigit;
    QByteArray p;
    // Function 3 sends digits; the tone and gap durations follow as words, then the digits.
    putWord(p, 3);
    putWord(p, static_cast<uint16_t>(DTMF.ToneDuration));
    putWord(p, static_cast<uint16_t>(DTMF.GapDuration));
    p += makeStruct(digits.toLatin1(), 200);
    if (digits.isEmpty())
        p.append('\0');
    // The parameter is wrapped with a one-byte length; the 200-digit cap keeps it below 256.
    const QByteArray param = QByteArray(1, static_cast<char>(p.size())) + p;
    return static_cast<int>(capi_.facilityReq(nextNumber(), connectionID(), kSelectorDTMF, structOf(param)));
}

int IsdnLineBase::startDTMFListen()
{
    if (State() != csConnected)
        return kErrLineNotConnected;
    QByteArray p;
    // Function 1 starts listening; with no selectivity, the 6 bytes of words plus the zero byte
    // give 7, so the parameter is 8 bytes with its length byte.
    putWord(p, 1);
    putWord(p, static_cast<uint16_t>(DTMF.ToneDuration));
    putWord(p, static_cast<uint16_t>(DTMF.GapDuration));
    p.append('\0');  // no digits
    if (DTMF.Selectivity != 0) {
        // DTMF characteristics: the selectivity as one word.
        QByteArray c;
        // Selectivity is clamped to 0..100 and is added only when nonzero.
        putWord(c, static_cast<uint16_t>(std::clamp(DTMF.Selectivity, 0, 100)));
        p += makeStruct(c, 2);
    }
    const QByteArray param = QByteArray(1, static_cast<char>(p.size())) + p;
    return static_cast<int>(capi_.facilityReq(nextNumber(), connectionID(), kSelectorDTMF, structOf(param)));
}

int IsdnLineBase::stopDTMFListen()
{
    if (State() != csConnected)
        return kErrLineNotConnected;
    QByteArray p;
    // Function 2 stops listening.
    putWord(p, 2);
    putWord(p, static_cast<uint16_t>(DTMF.ToneDuration));
    putWord(p, static_cast<uint16_t>(DTMF.GapDuration));
    p.append('\0');
    const QByteArray param = QByteArray(1, static_cast<char>(p.size())) + p;
    return static_cast<int>(capi_.facilityReq(nextNumber(), connectionID(), kSelectorDTMF, structOf(param)));
}

// ---- steps ----

bool IsdnLineBase::doQueryMapCall()
{
    try {
        // The line wants the offered call only when it is idle, when its MSN list is empty or
        // names the called number exactly, and when the CIP value is in range and in Services; an
        // exception is logged and counts as no.
        if (!manager_ || State() != csDisconnected)
            return false;
        const IncomingCallInfo &call = manager_->incomingCall();
        const QString called = QString::fromStdString(call.CalledPartyNumber.Number);
        if (!CallResponse.MSNs.isEmpty() && !CallResponse.MSNs.contains(called, Qt::CaseSensitive))
            return false;
        return call.CIPValue < kCipValueCount &&
               CallResponse.Services.Contains(static_cast<CipValue>(call.CIPValue));
    } catch (const std::exception &e) {
        if (Log())
            Log()->logException(Name, QStringLiteral("std::exception"), QString::fromLocal8Bit(e.what()));
        return false;
    }
}

RejectValue IsdnLineBase::doIncomingCall(const QByteArray &uusReceived)
{
    Debug(QStringLiteral("DoIncomingCall called."));
    // The CONNECT_IND's number is remembered for the later CONNECT_RESP.
    connectIndNumber_ = lastMessage_.MessageNumber;
    setState(csConnectPending);
    const int c = incomingCall_.Controller;
    freeBChannel();  // still held from an earlier call of this line
    const int refused = driver().Controllers.allocController(c);
    // A refused channel is reported to the manager, but the call still goes to the handler.
    if (refused != 0) {
        if (manager_)
            manager_->doError(kErrAllocBChannel, static_cast<uint16_t>(refused), c);
    } else {
        bChannelAllocated_ = true;
        controller_ = c;
    }
    collectedDigits_.clear();
    incoming_ = true;
    RejectValue action = rvACCEPT;
    // The handler may change action, which defaults to rvACCEPT, and gets the UUS data cut to 128
    // bytes. Only rvSUSPEND changes the state here; the chosen action is returned to the caller.
    const auto alive = Alive();
    if (OnIncomingCall)
        OnIncomingCall(*this, uusReceived.left(128), action);
    if (!alive.expired() && action == rvSUSPEND)
        setState(csConnectSuspended);
    return action;
}

void IsdnLineBase::DoAlert(QByteArray &uusToSend, bool &doAlert)
{
    if (OnAlert)
        OnAlert(*this, uusToSend, doAlert);
}

int IsdnLineBase::doInCallAccept()
{
    // UUS data is cleared so that the handler fills in fresh data to send with the response.
    UUSDataToSend.clear();
    const auto alive = Alive();
    if (OnInCallAccept)
        OnInCallAccept(*this, UUSDataToSend);
    return alive.expired() ? 0 : acceptCall();
}

int IsdnLineBase::doInCallReject(RejectValue reason)
{
    UUSDataToSend.clear();
    const auto alive = Alive();
    if (OnInCallReject)
        OnInCallReject(*this, UUSDataToSend, reason);
    return alive.expired() ? 0 : rejectCall(reason);
}

void IsdnLineBase::doConnect()
{
    setState(csConnected);
    // The B3 count starts afresh with each call.
    connectedDevices_.clear();
    const auto alive = Alive();
    if (OnConnect)
        OnConnect(*this);
    if (alive.expired())
        return;
    // Only calls this line placed open B3 on the first idle device; with no idle device, the call
    // is cleared.
    if (pending_ == Pending::Connect || pending_ == Pending::CallBackConnect) {
        if (CapiDevice *d = firstFreeDevice()) {
            if (const int r = d->Connect(); r != 0 && manager_)
                manager_->doError(kErrConnectB3, static_cast<uint16_t>(r), static_cast<int>(connectionID()));
        } else {
            Disconnect();
        }
    }
}

void IsdnLineBase::doDisconnect()
{
    Debug(QStringLiteral("DoDisconnect called."));
    freeBChannel();
    // B3 connections end with the call, also one whose CONNECT_B3_CONF
    // failed and that would otherwise stay pending for later data calls.
    for (CapiDevice *d : devices_) {
        if (d->State() != csDisconnected) {
            d->setConnectionID(0);
            d->setState(csDisconnected);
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
    // The line's state changes only after OnDisconnect, so the handler still sees the former
    // state.
    setState(csDisconnected);
    // Busy with a call-completion offer, or no channel available: the
    // application may ask for a call-back.
    if ((ccOffer_ && lastReason_ == 0x3491) || lastReason_ == 0x34A2) {
        bool callBack = false;
        if (OnCallBackQuery)
            OnCallBackQuery(*this, callBack);
        if (alive.expired())
            return;
        if (callBack)
            requestCallBack();
    }
    // When a held call exists and differs from the current ID, the line returns to it as csHeld;
    // callCleared has zeroed the ID, so it normally differs.
    if (heldPlci_ != 0) {
        const uint32_t held = heldPlci_;
        heldPlci_ = 0;
        if (held != connectionID()) {
            setConnectionID(held);
            setState(csHeld);
        }
    }
}

void IsdnLineBase::doOutgoingCall()
{
    if (OnOutgoingCall)
        OnOutgoingCall(*this);
}

void IsdnLineBase::doProtocolsChanged()
{
    // Pending is cleared before the handler runs. Outgoing lines then reconnect B3 on every device
    // with the new protocols, while incoming lines do not.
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

void IsdnLineBase::takeIncomingCall(const CapiMessage &in)
{
    incomingCall_.Fill(in);
    UUSDataReceived = structContent(in.Useruserdata, 128);
    storeMessage(in);
    controller_ = static_cast<int>(in.Address & 0xFF);
    // The message's address becomes the connection ID and its low byte the controller.
    setConnectionID(in.Address);
}

void IsdnLineBase::connectActive(const CapiMessage &in)
{
    storeMessage(in);
    connectedNumber_.decodeCallingNumber(in.ConnectedNumber);
    connectedNumber_.decodeSubaddress(in.ConnectedSubaddress);
    doConnect();
}

void IsdnLineBase::disconnectIndicated(const CapiMessage &in)
{
    storeMessage(in);
    // The reason is only stored here; the cleanup waits for callCleared.
    lastReason_ = in.Reason;
}

void IsdnLineBase::callCleared()
{
    // The ID is zeroed before doDisconnect so that the held-call check compares against 0.
    setConnectionID(0);
    doDisconnect();
}

int IsdnLineBase::b3ConnectFailed()
{
    // A failed B3 connection clears the whole call.
    pending_ = Pending::Disconnect;
    return sendDisconnectReq();
}

void IsdnLineBase::connectRefused(uint16_t info)
{
    // The refusal's info code becomes the reason that OnDisconnect receives.
    lastReason_ = info;
    callCleared();
}

uint16_t IsdnLineBase::facilityIndicated(const CapiMessage &in)
{
    storeMessage(in);
    facilitySelector_ = in.FacilitySelector;
    // The parameter is kept up to 254 bytes before doFacilityReceived reads it.
    facilityParameter_ = structBytes(in.FacilityIndicationParameter, 254);
    return doFacilityReceived();
}

void IsdnLineBase::bprotocolSelected()
{
    // Only a change this line asked for through selectBProtocols is reported.
    if (pending_ == Pending::selectBProtocols)
        doProtocolsChanged();
}

void IsdnLineBase::doDeviceIncomingCall(CapiDevice &) { Debug(QStringLiteral("DoDeviceIncomingCall called.")); }

void IsdnLineBase::doDeviceConnect(CapiDevice &device)
{
    // A device is counted once; a pending retrieve is reported as done once B3 is up again.
    if (std::find(connectedDevices_.begin(), connectedDevices_.end(), &device) == connectedDevices_.end())
        connectedDevices_.push_back(&device);
    if (retrievePending_) {
        retrievePending_ = false;
        if (OnRetrieve)
            OnRetrieve(*this, 0, ssiSelf);
    }
}

int IsdnLineBase::doDeviceDisconnect(CapiDevice &device)
{
    // A device not attached to this line is reported and refused.
    if (std::find(devices_.begin(), devices_.end(), &device) == devices_.end()) {
        if (manager_)
            manager_->doError(kErrNoSuchDevice, 0, static_cast<int>(connectionID()));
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
    // The last connection is gone, so the operation that was waiting for it proceeds.
    if (pending_ == Pending::Disconnect) {
        if (const int r = sendDisconnectReq(); r != 0 && manager_)
            manager_->doError(kErrDisconnectAfterB3, static_cast<uint16_t>(r), static_cast<int>(connectionID()));
    } else if (pending_ == Pending::selectBProtocols) {
        if (const uint32_t r = capi_.selectBProtocolReq(nextNumber(), connectionID(), bProtocol()); r != 0 && manager_)
            manager_->doError(kErrSelectBProtocol, static_cast<uint16_t>(r), static_cast<int>(connectionID()));
    }
    return 0;
}

void IsdnLineBase::applicationReleased()
{
    // Everything is reset without calling any handler.
    freeBChannel();
    pending_ = Pending::None;
    setConnectionID(0);
    connectedDevices_.clear();
    setState(csDisconnected);
}

} // namespace capi
