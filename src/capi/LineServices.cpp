/*
 * Handles FACILITY_IND parameters for a line and builds the call-completion requests it sends.
 * doFacilityReceived routes by selector: DTMF digits to OnDTMFReceived, line interconnect
 * functions to lineInterconnect, and supplementary service functions to supplementaryService,
 * whose result, such as kCallBackOfferRefused, it returns. Call-completion state is shared across
 * these paths: ccOffer_ and ccHandle_ come from an info-retain notification and feed
 * requestCallBack, while ccReference_ comes from a successful call-back request and feeds
 * startCallBackCall. CallCompletionKeyOf and matchesCallCompletion compare a message's handle or
 * reference with a line's stored one. Handlers may delete the line, so Alive() tokens are checked
 * after them.
 */
#include "capi/IsdnLine.h"

#include "capi/CapiDriver.h"
#include "capi/IsdnManager.h"
#include "capi/StructBytes.h"

namespace capi {

namespace {

// The supplementary-service specific struct inside a selector 3 parameter
// (length byte, function word, struct): its content.
QByteArray ssContent(const QByteArray &parameter)
{
    // A struct claiming more than arrived is malformed as a whole.
    if (parameter.size() < 4 || byteAt(parameter, 3) > parameter.size() - 4)
        return {};
    // Example: 10 bytes with byte 3 = 6 give bytes 4..9; byte 3 = 7 exceeds the 6 bytes left and
    // gives an empty struct.
    return parameter.mid(4, byteAt(parameter, 3));
}

} // namespace

CallCompletionKey CallCompletionKeyOf(const QByteArray &p)
{
    CallCompletionKey key;
    // Too short for a function word: the key is returned as default-constructed.
    if (p.size() < 3)
        return key;
    const QByteArray ss = ssContent(p);
    auto handleAt = [&](int at) {
        // A field past the struct's end leaves key unchanged, so a short struct gives the default
        // key.
        if (at + 4 <= ss.size())
            key = {CallCompletionKey::Handle, dwordAt(ss, at)};
    };
    auto referenceAt = [&](int at) {
        if (at + 2 <= ss.size())
            key = {CallCompletionKey::Reference, wordAt(ss, at)};
    };
    // The function word follows the length byte; each function keeps its handle or reference at
    // its own offset.
    switch (wordAt(p, 1)) {
    case ssEraseCallLinkage:
    case ssInfoRetain: handleAt(0); break;
    case ssCallBackOffer:
    case ssRemoteUserFree:
    case ssBFree:
    case ssCallBackErase: referenceAt(0); break;
    case ssCallBackRequest: handleAt(2); break;  // after the success word
    case ssCallBackDeactivate: referenceAt(2); break;
    default: break;
    }
    return key;
}

bool IsdnLineBase::matchesCallCompletion(const CallCompletionKey &key) const
{
    switch (key.kind) {
    // A handle matches only while an offer is held and a reference only while one is stored, so a
    // cleared zero value never matches.
    case CallCompletionKey::Handle: return ccOffer_ && ccHandle_ == key.value;
    case CallCompletionKey::Reference: return ccHasReference_ && ccReference_ == key.value;
    default: return false;
    }
}

uint16_t IsdnLineBase::doFacilityReceived()
{
    const QByteArray &p = facilityParameter_;  // length byte first
    if (facilitySelector_ == kSelectorDTMF) {
        if (OnDTMFReceived)
            OnDTMFReceived(*this, QString::fromLatin1(p.mid(1)));
        return 0;
    }
    // The other selectors need at least the length byte and the function word.
    if (p.size() < 3)
        return 0;
    if (facilitySelector_ == kSelectorLineInterconnect) {
        lineInterconnect(wordAt(p, 1), ssContent(p));
        return 0;
    }
    if (facilitySelector_ != kSelectorSupplementaryServices)
        return 0;
    return supplementaryService(wordAt(p, 1), ssContent(p));
}

// Function 1 (connect) names the other side's PLCI; function 2
// (disconnect) adds the reason. Both lines hear of it.
void IsdnLineBase::lineInterconnect(uint16_t function, const QByteArray &li)
{
    if ((function != 1 && function != 2) || li.size() < 4)
        return;
    // Only the low 16 bits are kept. Values up to 0xFF are not looked up, and a lookup that finds
    // this line counts as no peer.
    const uint32_t otherPlci = dwordAt(li, 0) & 0xFFFF;
    // The reason word is read only for a disconnect and only when present; otherwise it is 0.
    const uint16_t reason = function == 2 && li.size() >= 6 ? wordAt(li, 4) : 0;
    IsdnLineBase *other = manager_ && otherPlci > 0xFF ? manager_->findLine(otherPlci) : nullptr;
    if (other == this)
        other = nullptr;
    // Weak tokens taken before any handler runs tell afterwards whether either line was deleted.
    const auto alive = Alive();
    const auto otherAlive = other ? other->Alive() : std::weak_ptr<const char>();
    auto raise = [&](IsdnLineBase &line, IsdnLineBase *peer) {
        if (function == 1 && line.OnInterConnect)
            line.OnInterConnect(line, peer);
        else if (function == 2 && line.OnInterDisconnect)
            line.OnInterDisconnect(line, peer, reason);
    };
    raise(*this, other);
    // A handler may have deleted either line.
    if (other && !otherAlive.expired())
        raise(*other, alive.expired() ? nullptr : this);
}

void IsdnLineBase::doInterDisconnect(uint16_t reason)
{
    if (OnInterDisconnect)
        OnInterDisconnect(*this, nullptr, reason);
}

uint16_t IsdnLineBase::supplementaryService(uint16_t function, const QByteArray &ss)
{
    // Results of our own requests start with the success word; a missing
    // one is no success.
    const uint16_t success = ss.size() >= 2 ? wordAt(ss, 0) : 0xFFFF;
    const auto alive = Alive();
    auto notify = [&](const SupplementaryServiceHandler &event, uint16_t value, ServiceInitiator who, uint32_t wanted) {
        // wanted 0 skips the InfosCallCtrl check; otherwise its bit must be set, e.g. a remote
        // hold needs ctrlHoldRetrieve. Results of our own requests pass 0.
        if (event && (wanted == 0 || (InfosCallCtrl & wanted)))
            event(*this, value, who);
    };
    auto status = [&](CallbackStatus st, uint16_t error) {
        if (OnCallBackStatus)
            OnCallBackStatus(*this, st, error);
    };
    switch (function) {
    case ssNotifyHold: notify(OnHold, 0, ssiRemote, ctrlHoldRetrieve); break;
    case ssNotifyRetrieve: notify(OnRetrieve, 0, ssiRemote, ctrlHoldRetrieve); break;
    case ssNotifySuspend: notify(OnSuspend, 0, ssiRemote, ctrlSuspendResume); break;
    case ssNotifyResume: notify(OnResume, 0, ssiRemote, ctrlSuspendResume); break;
    case ssNotifyCallTransfer:
    case ssNotifyCallTransferAlt: notify(OnCallTransfer, 0, ssiRemote, ctrlECT); break;
    case ssNotifyConferenceBegin: notify(OnConferenceBegin, 0, ssiRemote, 0); break;
    case ssNotifyConferenceEnd: notify(OnConferenceEnd, 0, ssiRemote, 0); break;
    case ssEraseCallLinkage:
        ccHandle_ = 0;
        ccOffer_ = false;
        break;
    case ssCallBackOffer: {
        // An offer is refused unless the line is disconnected, and also when the handler declines
        // or deletes the line; accepting marks the connect as pending.
        if (State() != csDisconnected)
            return kCallBackOfferRefused;
        bool accept = true;
        if (OnCallBack)
            OnCallBack(*this, accept);
        if (alive.expired() || !accept)
            return kCallBackOfferRefused;
        pending_ = Pending::CallBackConnect;
        return kCallBackOfferAccepted;
    }
    case ssRemoteUserFree:
        status(ccbsRemoteUserFree, 0);
        // The call-back call is placed only if OnCallBackStatus left the line alive.
        if (!alive.expired())
            startCallBackCall();
        break;
    case ssBFree: status(ccbsBFree, 0); break;
    case ssCallBackErase:
        ccHasReference_ = false;
        ccReference_ = 0;
        status(ccbsErase, 0);
        break;
    case ssInfoRetain:
        // A handle shorter than 4 bytes leaves any earlier offer as it was; the stored handle is
        // what requestCallBack sends.
        if (ss.size() >= 4) {
            ccHandle_ = dwordAt(ss, 0);
            ccOffer_ = true;
        }
        break;
    case ssHold:
        // A successful hold frees the B channel while the call is held.
        if (success == 0) {
            setState(csHeld);
            freeBChannel();
        }
        notify(OnHold, success, ssiSelf, 0);
        break;
    case ssRetrieve:
        if (success == 0) {
            // Retrieve takes a B channel on the line's controller again before reconnecting.
            allocBChannel(controller_);
            setState(csConnected);
            // OnRetrieve follows when the B3 connection is back.
            if (CapiDevice *d = firstFreeDevice()) {
                retrievePending_ = true;
                // On success the break skips notify. After a Connect failure, or with no free
                // device, OnRetrieve is raised at once with the success word.
                if (const int r = d->Connect(); r != 0) {
                    retrievePending_ = false;
                    if (manager_)
                        manager_->doError(kErrConnectB3, static_cast<uint16_t>(r),
                                          static_cast<int>(connectionID()));
                } else {
                    break;
                }
            }
        }
        notify(OnRetrieve, success, ssiSelf, 0);
        break;
    case ssSuspend: notify(OnSuspend, success, ssiSelf, 0); break;
    case ssResume: notify(OnResume, success, ssiSelf, 0); break;
    case ssECT: notify(OnCallTransfer, success, ssiSelf, 0); break;
    case ssConferenceBegin:
        if (success == 0)
            conference_ = true;
        notify(OnConferenceBegin, success, ssiSelf, 0);
        break;
    case ssConferenceEnd:
        if (success == 0)
            conference_ = false;
        notify(OnConferenceEnd, success, ssiSelf, 0);
        break;
    case ssCallDeflection: notify(OnCallDeflect, success, ssiSelf, 0); break;
    case ssCallBackRequest:
        // A pending activation is cleared whether the request succeeded or not.
        if (pending_ == Pending::ActivateCallBack)
            pending_ = Pending::None;
        // The reference sits after the success word at bytes 6..7, so 8 bytes are needed.
        if (success == 0 && ss.size() >= 8) {
            ccReference_ = wordAt(ss, 6);
            ccHasReference_ = true;
        }
        status(ccbsActivate, success);
        break;
    case ssCallBackDeactivate:
        if (success == 0) {
            ccHasReference_ = false;
            ccReference_ = 0;
        }
        status(ccbsDeactivate, success);
        break;
    default: break;
    }
    return 0;
}

int IsdnLineBase::requestCallBack()
{
    Debug(QStringLiteral("RequestCallBack called."));
    // Checks run in order: an offer held, an idle line, no activation already pending; each has
    // its own error code.
    if (!ccOffer_)
        return kErrNoCallBackOffer;
    if (State() != csDisconnected)
        return kErrLineBusyForCallBack;
    if (pending_ == Pending::ActivateCallBack)
        return kErrSSInProgress;
    QByteArray ss;
    // The handle goes out low word first, as a little-endian dword.
    putWord(ss, static_cast<uint16_t>(ccHandle_ & 0xFFFF));
    putWord(ss, static_cast<uint16_t>(ccHandle_ >> 16));
    QByteArray p;
    putWord(p, ssCallBackRequest);
    p += makeStruct(ss, 4);
    // The parameter gets a leading length byte, the same form doFacilityReceived reads from
    // facilityParameter_.
    const QByteArray param = QByteArray(1, static_cast<char>(p.size())) + p;
    const int c = UseController > 0 ? UseController : 1;
    // pending_ is set before the request, so the confirmation handler in supplementaryService sees
    // it, and is reset when the request fails.
    pending_ = Pending::ActivateCallBack;
    const int r = static_cast<int>(capi_.facilityReq(static_cast<uint16_t>(index_ + 1), static_cast<uint32_t>(c),
                                                     kSelectorSupplementaryServices, structOf(param)));
    if (r != 0)
        pending_ = Pending::None;
    return r;
}

void IsdnLineBase::startCallBackCall()
{
    auto &controllers = CapiDriver::Instance().Controllers;
    const int c = controllers.findFreeController(UseController);
    // With no free controller the error carries controller 0; otherwise it carries the controller
    // whose B channel could not be had.
    if (c < 0 || !allocBChannel(c)) {
        if (manager_)
            manager_->doError(kErrAllocBChannel, kErrNoFreeBChannel, c < 0 ? 0 : c);
        return;
    }
    // CCBS call: reference, then what a CONNECT_REQ would carry.
    QByteArray ss;
    // Layout: reference, CIP value, reserved word, a B protocol struct, three empty structs, then
    // an additional-info struct.
    putWord(ss, ccReference_);
    putWord(ss, CipCapiValue(OwnService));
    putWord(ss, 0);  // reserved
    QByteArray b;
    putWord(b, B1Protocol);
    putWord(b, B2Protocol);
    putWord(b, B3Protocol);
    b.append(3, '\0');  // no B1-B3 configurations
    ss += QByteArray(1, static_cast<char>(b.size())) + b;
    ss.append(3, '\0');  // no BC, LLC, HLC
    QByteArray keypad, uus;
    additionalInfo(keypad, uus);
    QByteArray info;
    info.append('\0');  // no B channel information
    // An empty keypad or user-user part is sent as an empty struct, a single zero length byte.
    info += keypad.isEmpty() ? QByteArray(1, '\0') : keypad;
    info += uus.isEmpty() ? QByteArray(1, '\0') : uus;
    info.append('\0');  // no facility data array
    // Each nested struct is prefixed with a one-byte length of its contents.
    ss += QByteArray(1, static_cast<char>(info.size())) + info;
    QByteArray p;
    putWord(p, ssCallBackCall);
    p += QByteArray(1, static_cast<char>(ss.size())) + ss;
    const QByteArray param = QByteArray(1, static_cast<char>(p.size())) + p;
    const uint16_t number = static_cast<uint16_t>(index_ + 1);
    pending_ = Pending::CallBackConnect;
    incoming_ = false;
    // The connection id is set to the message number before sending; it and the B channel are
    // undone when the request fails.
    setConnectionID(number);
    if (const uint32_t r = capi_.facilityReq(number, static_cast<uint32_t>(c), kSelectorSupplementaryServices,
                                             structOf(param));
        r != 0) {
        freeBChannel();
        setConnectionID(0);
        pending_ = Pending::None;
        // The call-back could not be placed: the same status, with the error.
        if (OnCallBackStatus)
            OnCallBackStatus(*this, ccbsRemoteUserFree, static_cast<uint16_t>(r));
        return;
    }
    // Only a request that was sent moves the line to csConnectPending.
    setState(csConnectPending);
}

} // namespace capi
