/*
 * Connects CAPI applications to a SIP agent. Applications register, put messages that are decoded
 * and sent to handleRequest or handleResponse, and get replies from their own queues. The SIP side
 * offers calls and reports them established or ended. Every entry point holds a Lock; its
 * destructor releases the mutex, sends any pending 180 alerts to the SipLink, and then wakes
 * applications that were sent messages, unless a WakeHold is alive. A call goes Ringing,
 * Answering, Connected, Ended; the first application to accept owns it, and the others get
 * DISCONNECT_IND.
 */
#include "CallExchange.h"

#include "SipMapping.h"
#include "capi/wire/CapiMessage.h"
#include "capi/wire/CapiNumbers.h"
#include "capi/wire/CapiAbi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace capisip {

using namespace capi20abi;
using capi::driverside::keepStruct;
using capi::driverside::legOf;
using capi::driverside::newMessage;

namespace {

// put refuses any message shorter than 12 bytes or longer than this, before decoding it.
constexpr uint16_t kMaxMessageLength = 0x2000;
// The reason carried in DISCONNECT_IND to legs that lose the call to the accepting application, or
// that accept too late.
constexpr uint16_t kAnotherApplicationGotCall = 0x3304;
// The info of ALERT_CONF when this application's leg has already been alerted.
constexpr uint32_t kAlertAlreadySent = 0x0003;

}  // namespace

bool CallExchange::Call::plciFree() const
{
    // A call's PLCI can be reused only once the call has ended and legsReleased reports its legs
    // done.
    return state == State::Ended && capi::driverside::legsReleased(legs);
}

CallExchange::CallExchange() { m_config = loadSipConfig(registryHivePath()); }

CallExchange::~CallExchange() = default;

void CallExchange::refreshConfigLocked()
{
    // The configuration is reloaded only while no application is registered, so the account list
    // that controller numbers index stays fixed for registered applications.
    if (m_apps.empty())
        m_config = loadSipConfig(registryHivePath());
}

SipConfig CallExchange::config()
{
    Lock lock(*this);
    // Returns a copy, so callers can read it without holding the mutex.
    return m_config;
}

void CallExchange::setLink(SipLink *link)
{
    Lock lock(*this);
    m_link = link;
}

// Must run under the mutex. It returns false, dropping the message, when the application is
// unknown or its queue has no room for the encoded bytes.
bool CallExchange::queueTo(uint16_t appId, const capi::CapiMessage &m)
{
    auto app = m_apps.find(appId);
    if (!app)
        return false;
    std::vector<uint8_t> bytes = capi::driverside::encodeMessage(m);
    if (!app->fits(bytes.size()))
        return false;
    app->pushQuietly(std::move(bytes));
    // Each application is listed once, however many messages it got, so Lock's destructor wakes it
    // once.
    if (std::find(m_wakeDue.begin(), m_wakeDue.end(), app) == m_wakeDue.end())
        m_wakeDue.push_back(app);
    return true;
}

CallExchange::Lock::~Lock()
{
    std::vector<std::shared_ptr<App>> due;
    // While a WakeHold counts, m_wakeDue is left to fill up; the Lock taken in the last WakeHold's
    // destructor flushes it. Alerts are taken either way.
    if (!exchange_.m_wakesHeld)
        due.swap(exchange_.m_wakeDue);
    std::vector<int> alerts;
    alerts.swap(exchange_.m_alertDue);
    SipLink *link = exchange_.m_link;
    // The link is called and applications are notified outside the mutex, so neither the SIP side
    // nor an application that answers at once waits on it.
    lock_.unlock();
    // The 180 first: the woken application is mostly the one that asked for
    // it, and takes its confirmation only afterwards anyway.
    if (link)
        for (int call : alerts)
            link->alert(call);
    if (due.empty())
        return;
    // The mutex is taken again only to raise the signal descriptors; notify runs after it is
    // released once more.
    lock_.lock();
    for (const auto &app : due)
        app->raiseSignalFd();
    lock_.unlock();
    for (const auto &app : due)
        app->notify();
}

CallExchange::WakeHold::WakeHold(CallExchange &exchange) : exchange_(exchange)
{
    // A plain lock_guard, not Lock, so starting a hold flushes nothing.
    std::lock_guard lock(exchange_.m_mutex);
    ++exchange_.m_wakesHeld;
}

CallExchange::WakeHold::~WakeHold()
{
    Lock lock(exchange_);  // wakes what is due once the count is back
    --exchange_.m_wakesHeld;
}

void CallExchange::confirm(App &app, const capi::CapiMessage &in, uint32_t address, uint16_t info)
{
    // The CONF echoes the request's command and message number, and the facility selector and data
    // handle are copied back. A full queue drops it without any error.
    auto conf = newMessage(app.id, in.Command, capi::subCONF, in.MessageNumber, address);
    conf.Info = info;
    conf.FacilitySelector = in.FacilitySelector;
    conf.DataHandle = in.DataHandle;
    queueTo(app.id, conf);
}

// ---- entry points ---------------------------------------------------------

uint32_t CallExchange::registerApp(uint32_t messageBufferSize, uint32_t maxB3BlockLength,
                                   uint32_t *applId, bool *first)
{
    // A null applId is refused before any locking.
    if (!applId)
        return kOsResourceError;
    Lock lock(*this);
    // The reload must come before add, since afterwards the table is no longer empty.
    refreshConfigLocked();
    // Taken before add, so *first is true only for an application registered into an empty table.
    const bool none = m_apps.empty();
    std::shared_ptr<App> app;
    // On failure neither *first nor *applId is written.
    if (const uint32_t info = m_apps.add(messageBufferSize, maxB3BlockLength, app); info != kNoError)
        return info;
    if (first)
        *first = none;
    *applId = app->id;
    return kNoError;
}

uint32_t CallExchange::release(uint32_t applId, bool *last)
{
    Lock lock(*this);
    auto app = m_apps.find(applId);
    if (!app)
        return kIllegalApplId;
    // For each call this application has a leg in: if it owns a live call, the call ends and SIP
    // hangs up. The leg is dropped, and settle may then reject a ringing call whose remaining legs
    // have all answered.
    for (Call &call : m_calls) {
        Leg *leg = legOf(call, app->id);
        if (!leg)
            continue;
        if (call.owner == app->id && call.state != State::Ended) {
            // The connection goes down with its application.
            call.state = State::Ended;
            if (m_link)
                m_link->hangUp(call.id);
        }
        leg->drop();
        settle(call);
    }
    m_apps.remove(*app);
    m_calls.dropFinished();
    // *last is computed after removal: true when this was the final application.
    if (last)
        *last = m_apps.empty();
    return kNoError;
}

uint32_t CallExchange::put(uint32_t applId, const void *message)
{
    if (!message)
        return kIllegalCommandOrMessageLength;
    const auto *bytes = static_cast<const uint8_t *>(message);
    // The length is the first two bytes, little-endian: bytes 0x20 0x00 give 32. It is checked
    // only after the application lookup, so an unknown applId wins.
    const uint16_t length = uint16_t(bytes[0] | (bytes[1] << 8));
    Lock lock(*this);
    auto app = m_apps.find(applId);
    if (!app)
        return kIllegalApplId;
    if (length < 12 || length > kMaxMessageLength)
        return kIllegalCommandOrMessageLength;
    std::vector<uint8_t> copy(bytes, bytes + length);
    capi::CapiMessage in;
    bool codingError = false;
    if (const uint32_t info = capi::driverside::decodePutMessage(*app, copy, in, codingError); info != kNoError)
        return info;
    if (codingError) {
        // A coding error is reported in the CONF, while put itself succeeds.
        confirm(*app, in, in.Address, uint16_t(kIllegalMessageParameterCoding));
        return kNoError;
    }
    // Any subcommand other than REQ is handled as a response.
    return in.Subcommand == capi::subREQ ? handleRequest(*app, in) : handleResponse(*app, in);
}

uint32_t CallExchange::get(uint32_t applId, void **message)
{
    // These three pass the bare mutex instead of a Lock, so they flush no pending wakes or alerts.
    return m_apps.get(m_mutex, applId, message);
}

uint32_t CallExchange::waitForSignal(uint32_t applId)
{
    return m_apps.waitForSignal(m_mutex, applId);
}

uint32_t CallExchange::signalFd(uint32_t applId, int32_t *fd)
{
    return m_apps.signalFd(m_mutex, applId, fd);
}

uint32_t CallExchange::profile(void *buffer64, uint32_t controller)
{
    if (!buffer64)
        return kMessageOsResourceError;
    Lock lock(*this);
    refreshConfigLocked();
    const size_t count = m_config.accounts.size();
    // Controller 0 asks only for the controller count; controller n must be between 1 and the
    // number of accounts.
    if (controller > count)
        return kIllegalController;
    auto *out = static_cast<uint8_t *>(buffer64);
    // The buffer is zeroed to kProfileSize, and fields are written little-endian: with two
    // accounts, controller 2 gets count 2 at offset 0 and accounts[1].channels at offset 2.
    std::memset(out, 0, kProfileSize);
    auto put16 = [&](size_t at, uint16_t v) {
        out[at] = uint8_t(v);
        out[at + 1] = uint8_t(v >> 8);
    };
    put16(0, uint16_t(count));
    if (controller > 0) {
        put16(2, m_config.accounts[controller - 1].channels);
        put16(4, 0x01);   // internal controller, nothing else
        put16(8, 0x02);   // B1: 64 kbit/s transparent (speech)
        put16(12, 0x02);  // B2: transparent
        put16(16, 0x01);  // B3: transparent
    }
    return kNoError;
}

// ---- calls ----------------------------------------------------------------

void CallExchange::sendDisconnect(Call &call, Leg &leg, uint16_t reason)
{
    // Each leg gets at most one DISCONNECT_IND.
    if (leg.disconnectSent)
        return;
    leg.disconnectSent = true;
    auto m = newMessage(leg.app, capi::cmdDISCONNECT, capi::subIND, m_messageNumbers.next(), call.plci);
    m.Reason = reason;
    if (!queueTo(leg.app, m))
        leg.released = true;  // nobody will answer it
}

void CallExchange::settle(Call &call)
{
    // Only a ringing call nobody has accepted can be settled.
    if (call.state != State::Ringing || call.owner != 0)
        return;
    const Leg *rejecting = nullptr;
    // False while some leg is still unanswered.
    if (!capi::driverside::offerAnswered(call.legs, rejecting))
        return;
    // Every application has answered: a rejection ends the call for the
    // caller and every other phone; ignoring leaves it to the other phones.
    SipStatus status = kNotListening;
    // With no rejecting leg the status stays kNotListening; a Reject answer maps its reject code,
    // and any other answer, such as Disconnect, gives kDeclined.
    if (rejecting)
        status = rejecting->answer == Answer::Reject ? responseForReject(rejecting->reject) : kDeclined;
    call.state = State::Ended;
    if (m_link)
        m_link->reject(call.id, status.code, status.reason);
}

int CallExchange::offer(const OfferedCall &offered)
{
    Lock lock(*this);
    // Controllers run from 1 to the number of accounts; 0 is returned when out of range or when no
    // PLCI is free.
    if (offered.controller < 1 || offered.controller > m_config.accounts.size())
        return 0;
    const uint16_t plci = m_calls.allocatePlci(offered.controller);
    if (!plci)
        return 0;
    capi::CallingPartyInfo calling;
    calling.Number = offered.callingDigits;
    calling.NumberType = capi::ntUnknown;
    calling.NumberPlan = capi::npISDN;
    calling.Presentation = offered.callingRestricted    ? capi::piRestricted
                           : offered.callingUnavailable ? capi::piNotAvail
                                                        : capi::piAllowed;
    calling.Screening = offered.callingScreened ? capi::siNetwork : capi::siUserNotScreened;
    capi::CalledPartyInfo called;
    called.Number = offered.calledDigits;
    called.NumberType = capi::ntUnknown;
    called.NumberPlan = capi::npISDN;
    // The structs are built once and outlive the loop, because each message points into them until
    // queueTo has encoded it.
    const std::vector<uint8_t> callingStruct = keepStruct(calling.callingNumberStruct());
    const std::vector<uint8_t> calledStruct = keepStruct(called.calledNumberStruct());

    Call call;
    call.id = m_calls.newCallId();
    call.controller = offered.controller;
    call.plci = plci;
    for (auto &[id, app] : m_apps) {
        auto listen = app->cipMasks.find(offered.controller);
        if (listen == app->cipMasks.end())
            continue;
        const uint32_t mask = listen->second;
        // Bit 0 of the LISTEN mask takes every service; otherwise bit cip must be set, so cip 16
        // needs mask bit 0x10000. A cip of 32 or more matches only through bit 0.
        if (!(mask & 1) && !(offered.cip < 32 && (mask & (1u << offered.cip))))
            continue;
        auto m = newMessage(id, capi::cmdCONNECT, capi::subIND, m_messageNumbers.next(), plci);
        m.CIPValue = offered.cip;
        m.CalledPartyNumber = calledStruct.data();
        m.CallingPartyNumber = callingStruct.data();
        // A leg exists only for applications whose queue took the CONNECT_IND.
        if (queueTo(id, m))
            call.legs.push_back(Leg{id, Answer::None, 0, false, false, false});
    }
    if (call.legs.empty())
        return 0;
    return m_calls.add(std::move(call)).id;
}

void CallExchange::established(int id)
{
    Lock lock(*this);
    Call *call = m_calls.byId(id);
    // Only a call being answered becomes Connected; a repeated or late report is ignored.
    if (!call || call->state != State::Answering)
        return;
    call->state = State::Connected;
    Leg *leg = legOf(*call, call->owner);
    // The state still changes when the owner's leg is gone or already sent a disconnect, but
    // CONNECT_ACTIVE_IND is then not sent.
    if (!leg || leg->disconnectSent)
        return;
    queueTo(call->owner, newMessage(call->owner, capi::cmdCONNECT_ACTIVE, capi::subIND,
                                    m_messageNumbers.next(), call->plci));
}

void CallExchange::ended(int id, uint16_t reason)
{
    Lock lock(*this);
    Call *call = m_calls.byId(id);
    if (!call)
        return;
    call->state = State::Ended;
    // sendDisconnect skips legs already told, so each leg gets one DISCONNECT_IND with SIP's
    // reason, and finished calls are then dropped.
    for (Leg &leg : call->legs)
        sendDisconnect(*call, leg, reason);
    m_calls.dropFinished();
}

// ---- messages from applications --------------------------------------------

uint32_t CallExchange::handleRequest(App &app, const capi::CapiMessage &in)
{
    const uint32_t address = in.Address;
    // The controller is the low seven bits: address 0x0102 gives controller 2.
    const uint8_t controller = uint8_t(address & 0x7F);
    const bool controllerOk = controller >= 1 && controller <= m_config.accounts.size();
    switch (in.Command) {
    case capi::cmdLISTEN:
        if (!controllerOk) {
            confirm(app, in, address, uint16_t(kIllegalController));
            return kNoError;
        }
        // A zero mask removes the entry, so offer then skips this application on that controller.
        if (in.CIPmask)
            app.cipMasks[controller] = in.CIPmask;
        else
            app.cipMasks.erase(controller);
        confirm(app, in, address, 0);
        return kNoError;
    case capi::cmdALERT: {
        Call *call = nullptr;
        // An unknown or already answered call is reported as an illegal controller.
        Leg *leg = m_calls.unansweredLeg(address, app.id, call);
        if (!leg) {
            confirm(app, in, address, uint16_t(kIllegalController));
            return kNoError;
        }
        if (leg->alerted) {
            confirm(app, in, address, uint16_t(kAlertAlreadySent));
            return kNoError;
        }
        leg->alerted = true;
        confirm(app, in, address, 0);
        // Only the first ALERT on a ringing call queues a 180; Lock's destructor sends it after
        // the mutex is released.
        if (!call->alerted && call->state == State::Ringing) {
            call->alerted = true;
            m_alertDue.push_back(call->id);
        }
        return kNoError;
    }
    case capi::cmdCONNECT:
        // A SIP line here only takes calls.
        confirm(app, in, address, controllerOk ? kInfoNoOutgoingCalls : uint16_t(kIllegalController));
        return kNoError;
    case capi::cmdDISCONNECT: {
        Call *call = m_calls.byPlci(address);
        Leg *leg = call ? legOf(*call, app.id) : nullptr;
        if (!leg || leg->disconnectSent) {
            confirm(app, in, address, uint16_t(kIllegalController));
            return kNoError;
        }
        confirm(app, in, address, 0);
        // The owner's disconnect ends the call and hangs up SIP. Any other application only gives
        // up its leg, and settle may then reject the call.
        if (call->owner == app.id) {
            if (call->state != State::Ended && m_link)
                m_link->hangUp(call->id);
            call->state = State::Ended;
            sendDisconnect(*call, *leg, 0);
        } else {
            leg->answer = Answer::Disconnect;
            sendDisconnect(*call, *leg, 0);
            settle(*call);
        }
        return kNoError;
    }
    case capi::cmdINFO:
    case capi::cmdSELECT_B_PROTOCOL: {
        // An address with bits 8 to 15 set names a PLCI and must match a call: 0x0101 does, 0x0001
        // names controller 1.
        const bool known = (address & 0xFF00) ? m_calls.byPlci(address) != nullptr : controllerOk;
        confirm(app, in, address, known ? 0 : uint16_t(kIllegalController));
        return kNoError;
    }
    case capi::cmdFACILITY:
        confirm(app, in, address, controllerOk ? kInfoFacilityNotSupported : uint16_t(kIllegalController));
        return kNoError;
    case capi::cmdCONNECT_B3:
    case capi::cmdDISCONNECT_B3:
    case capi::cmdDATA_B3:
    case capi::cmdRESET_B3:
        // Speech is not carried to applications.
        confirm(app, in, address, kInfoNoB3);
        return kNoError;
    default:
        // An unknown command gets no CONF; the error goes back from put.
        return kIllegalCommandOrMessageLength;
    }
}

uint32_t CallExchange::handleResponse(App &app, const capi::CapiMessage &in)
{
    const uint32_t address = in.Address;
    switch (in.Command) {
    case capi::cmdCONNECT: {
        const uint16_t reject = in.Reject;
        // Reject values above 8 are refused as a coding error, and no leg changes.
        if (reject > 8)
            return kIllegalMessageParameterCoding;
        Call *call = nullptr;
        Leg *leg = m_calls.unansweredLeg(address, app.id, call);
        if (!leg)
            return kNoError;  // a late answer to a call that is already gone
        if (reject == 0) {
            // An accept after another application took the call, or after the call left Ringing,
            // only disconnects this leg.
            if (call->owner != 0 || call->state != State::Ringing) {
                sendDisconnect(*call, *leg, kAnotherApplicationGotCall);
                return kNoError;
            }
            call->owner = app.id;
            call->state = State::Answering;
            leg->answer = Answer::Accept;
            // Legs that already answered are left alone; only unanswered ones are disconnected.
            for (Leg &other : call->legs)
                if (&other != leg && other.answer == Answer::None)
                    sendDisconnect(*call, other, kAnotherApplicationGotCall);
            if (m_link)
                m_link->answer(call->id);
            return kNoError;
        }
        // Any other reject value records the refusal, disconnects this leg and lets settle decide
        // whether the call is rejected toward SIP.
        leg->refuse(reject);
        sendDisconnect(*call, *leg, 0);
        settle(*call);
        return kNoError;
    }
    case capi::cmdDISCONNECT: {
        // The DISCONNECT_RESP marks the leg answered, which may let dropFinished remove the call.
        m_calls.disconnectAnswered(address, app.id);
        m_calls.dropFinished();
        return kNoError;
    }
    default:
        // Other responses are accepted with no effect if hasResponse knows the command.
        return capi::driverside::hasResponse(in.Command) ? kNoError : kIllegalCommandOrMessageLength;
    }
}

}  // namespace capisip
