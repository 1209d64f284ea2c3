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

namespace {

constexpr uint16_t kMaxMessageLength = 0x2000;
constexpr uint16_t kAnotherApplicationGotCall = 0x3304;
constexpr uint32_t kAlertAlreadySent = 0x0003;

capi::TCAPIMessage newMessage(uint16_t appId, uint8_t command, uint8_t subcommand, uint16_t number,
                              uint32_t address)
{
    capi::TCAPIMessage m;
    m.Clear();
    m.ApplID = appId;
    m.Command = command;
    m.Subcommand = subcommand;
    m.MessageNumber = number;
    m.Address = address;
    return m;
}

std::vector<uint8_t> encode(const capi::TCAPIMessage &m)
{
    std::vector<uint8_t> bytes(capi::kMessageBufferSize);
    bytes.resize(capi::EncodeMessage(m, bytes.data(), bytes.size()));
    return bytes;
}

std::vector<uint8_t> keep(capi::TStruct s)
{
    return s ? std::vector<uint8_t>(s, s + capi::StructWireSize(s)) : std::vector<uint8_t>{};
}

}  // namespace

bool CallExchange::Call::finished() const
{
    return state == State::Ended &&
           std::all_of(legs.begin(), legs.end(),
                       [](const Leg &l) { return !l.disconnectSent || l.released; });
}

CallExchange::CallExchange() { m_config = loadSipConfig(registryHivePath()); }

CallExchange::~CallExchange() = default;

void CallExchange::refreshConfigLocked()
{
    if (m_apps.empty())
        m_config = loadSipConfig(registryHivePath());
}

SipConfig CallExchange::config()
{
    Lock lock(m_mutex);
    return m_config;
}

void CallExchange::setLink(SipLink *link)
{
    Lock lock(m_mutex);
    m_link = link;
}

std::shared_ptr<CallExchange::App> CallExchange::findApp(uint32_t applId)
{
    auto it = m_apps.find(uint16_t(applId));
    if (applId > 0xFFFF || it == m_apps.end())
        return nullptr;
    return it->second;
}

uint16_t CallExchange::nextMessageNumber()
{
    m_messageNumber = m_messageNumber >= 0x7FFF ? 1 : uint16_t(m_messageNumber + 1);
    return m_messageNumber;
}

bool CallExchange::queueTo(uint16_t appId, const capi::TCAPIMessage &m)
{
    auto app = findApp(appId);
    if (!app)
        return false;
    std::vector<uint8_t> bytes = encode(m);
    if (app->queuedBytes + bytes.size() > std::max<uint32_t>(app->messageBufferSize, 1024))
        return false;
    app->queuedBytes += bytes.size();
    app->queue.push_back(std::move(bytes));
    app->signal.notify_all();
    return true;
}

void CallExchange::confirm(App &app, const capi::TCAPIMessage &in, uint32_t address, uint16_t info)
{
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
    if (!applId)
        return kOsResourceError;
    Lock lock(m_mutex);
    refreshConfigLocked();
    if (messageBufferSize < 1024)
        return kMessageBufferSizeTooSmall;
    if (maxB3BlockLength < 128)
        return kLogicalBlockSizeTooSmall;
    uint16_t id = 1;
    while (m_apps.count(id))
        ++id;
    if (id > 240)
        return kTooManyApplications;
    auto app = std::make_shared<App>();
    app->id = id;
    app->messageBufferSize = messageBufferSize;
    if (first)
        *first = m_apps.empty();
    m_apps[id] = app;
    *applId = id;
    return kNoError;
}

uint32_t CallExchange::release(uint32_t applId, bool *last)
{
    Lock lock(m_mutex);
    auto app = findApp(applId);
    if (!app)
        return kIllegalApplId;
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
        leg->disconnectSent = leg->released = true;
        if (leg->answer == Answer::None)
            leg->answer = Answer::Ignore;
        settle(call);
    }
    app->released = true;
    app->signal.notify_all();
    m_apps.erase(app->id);
    forget();
    if (last)
        *last = m_apps.empty();
    return kNoError;
}

uint32_t CallExchange::put(uint32_t applId, const void *message)
{
    if (!message)
        return kIllegalCommandOrMessageLength;
    const auto *bytes = static_cast<const uint8_t *>(message);
    const uint16_t length = uint16_t(bytes[0] | (bytes[1] << 8));
    Lock lock(m_mutex);
    auto app = findApp(applId);
    if (!app)
        return kIllegalApplId;
    if (length < 12 || length > kMaxMessageLength)
        return kIllegalCommandOrMessageLength;
    std::vector<uint8_t> copy(bytes, bytes + length);
    if (uint16_t(copy[2] | (copy[3] << 8)) != app->id)
        return kIllegalApplId;
    if (app->queuedBytes >= std::max<uint32_t>(app->messageBufferSize, 1024))
        return kQueueFull;
    capi::TCAPIMessage in;
    switch (capi::DecodeMessage(copy.data(), copy.size(), in)) {
    case capi::TDecodeResult::Ok: break;
    case capi::TDecodeResult::Overrun:
        if (in.Subcommand == capi::subREQ) {
            confirm(*app, in, in.Address, uint16_t(kIllegalMessageParameterCoding));
            return kNoError;
        }
        return kIllegalMessageParameterCoding;
    default: return kIllegalCommandOrMessageLength;
    }
    switch (in.Subcommand) {
    case capi::subREQ: return handleRequest(*app, in);
    case capi::subRESP: return handleResponse(*app, in);
    default: return kIllegalCommandOrMessageLength;
    }
}

uint32_t CallExchange::get(uint32_t applId, void **message)
{
    if (!message)
        return kMessageOsResourceError;
    Lock lock(m_mutex);
    auto app = findApp(applId);
    if (!app)
        return kIllegalApplId;
    if (app->queue.empty())
        return kQueueEmpty;
    app->current = std::move(app->queue.front());
    app->queue.pop_front();
    app->queuedBytes -= app->current.size();
    *message = app->current.data();
    return kNoError;
}

uint32_t CallExchange::waitForSignal(uint32_t applId)
{
    Lock lock(m_mutex);
    auto app = findApp(applId);
    if (!app)
        return kIllegalApplId;
    app->signal.wait(lock, [&] { return app->released || !app->queue.empty(); });
    return app->released ? kIllegalApplId : kNoError;
}

uint32_t CallExchange::profile(void *buffer64, uint32_t controller)
{
    if (!buffer64)
        return kMessageOsResourceError;
    Lock lock(m_mutex);
    refreshConfigLocked();
    const size_t count = m_config.accounts.size();
    if (controller > count)
        return kIllegalController;
    auto *out = static_cast<uint8_t *>(buffer64);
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

CallExchange::Call *CallExchange::callByPlci(uint32_t address)
{
    const uint16_t plci = uint16_t(address & 0xFFFF);
    if ((plci & 0xFF00) == 0)
        return nullptr;
    for (auto it = m_calls.rbegin(); it != m_calls.rend(); ++it)
        if (it->plci == plci && !it->finished())
            return &*it;
    return nullptr;
}

CallExchange::Call *CallExchange::callById(int id)
{
    for (Call &c : m_calls)
        if (c.id == id)
            return &c;
    return nullptr;
}

CallExchange::Leg *CallExchange::legOf(Call &call, uint16_t app)
{
    for (Leg &l : call.legs)
        if (l.app == app)
            return &l;
    return nullptr;
}

uint16_t CallExchange::allocatePlci(uint8_t controller)
{
    uint8_t &last = m_lastPlci[controller];
    for (int step = 1; step <= 255; ++step) {
        const uint8_t n = uint8_t((last + step - 1) % 255 + 1);
        const uint16_t plci = uint16_t((n << 8) | controller);
        const bool used = std::any_of(m_calls.begin(), m_calls.end(),
                                      [&](const Call &c) { return c.plci == plci && !c.finished(); });
        if (!used) {
            last = n;
            return plci;
        }
    }
    return 0;
}

void CallExchange::forget()
{
    // Finished calls are dropped; their PLCIs are free again.
    m_calls.erase(std::remove_if(m_calls.begin(), m_calls.end(),
                                 [](const Call &c) { return c.finished(); }),
                  m_calls.end());
}

void CallExchange::sendDisconnect(Call &call, Leg &leg, uint16_t reason)
{
    if (leg.disconnectSent)
        return;
    leg.disconnectSent = true;
    auto m = newMessage(leg.app, capi::cmdDISCONNECT, capi::subIND, nextMessageNumber(), call.plci);
    m.Reason = reason;
    if (!queueTo(leg.app, m))
        leg.released = true;  // nobody will answer it
}

void CallExchange::settle(Call &call)
{
    if (call.state != State::Ringing || call.owner != 0)
        return;
    const Leg *rejecting = nullptr;
    for (const Leg &l : call.legs) {
        if (l.answer == Answer::None)
            return;
        if (!rejecting && (l.answer == Answer::Reject || l.answer == Answer::Disconnect))
            rejecting = &l;
    }
    // Every application has answered: a rejection ends the call for the
    // caller and every other phone; ignoring leaves it to the other phones.
    SipStatus status = kNotListening;
    if (rejecting)
        status = rejecting->answer == Answer::Reject ? responseForReject(rejecting->reject) : kDeclined;
    call.state = State::Ended;
    if (m_link)
        m_link->reject(call.id, status.code, status.reason);
}

int CallExchange::offer(const OfferedCall &offered)
{
    Lock lock(m_mutex);
    if (offered.controller < 1 || offered.controller > m_config.accounts.size())
        return 0;
    const uint16_t plci = allocatePlci(offered.controller);
    if (!plci)
        return 0;
    capi::TCallingNumber calling;
    calling.Number = offered.callingDigits;
    calling.NumberType = capi::ntUnknown;
    calling.NumberPlan = capi::npISDN;
    calling.Presentation = offered.callingRestricted    ? capi::piRestricted
                           : offered.callingUnavailable ? capi::piNotAvail
                                                        : capi::piAllowed;
    calling.Screening = offered.callingScreened ? capi::siNetwork : capi::siUserNotScreened;
    capi::TCalledNumber called;
    called.Number = offered.calledDigits;
    called.NumberType = capi::ntUnknown;
    called.NumberPlan = capi::npISDN;
    const std::vector<uint8_t> callingStruct = keep(calling.CallingNumberStruct());
    const std::vector<uint8_t> calledStruct = keep(called.CalledNumberStruct());

    Call call;
    call.id = m_nextCallId++;
    call.controller = offered.controller;
    call.plci = plci;
    for (auto &[id, app] : m_apps) {
        auto listen = app->cipMasks.find(offered.controller);
        if (listen == app->cipMasks.end())
            continue;
        const uint32_t mask = listen->second;
        if (!(mask & 1) && !(offered.cip < 32 && (mask & (1u << offered.cip))))
            continue;
        auto m = newMessage(id, capi::cmdCONNECT, capi::subIND, nextMessageNumber(), plci);
        m.CIPValue = offered.cip;
        m.CalledPartyNumber = calledStruct.data();
        m.CallingPartyNumber = callingStruct.data();
        if (queueTo(id, m))
            call.legs.push_back(Leg{id, Answer::None, 0, false, false, false});
    }
    if (call.legs.empty())
        return 0;
    m_calls.push_back(std::move(call));
    return m_calls.back().id;
}

void CallExchange::established(int id)
{
    Lock lock(m_mutex);
    Call *call = callById(id);
    if (!call || call->state != State::Answering)
        return;
    call->state = State::Connected;
    Leg *leg = legOf(*call, call->owner);
    if (!leg || leg->disconnectSent)
        return;
    queueTo(call->owner, newMessage(call->owner, capi::cmdCONNECT_ACTIVE, capi::subIND,
                                    nextMessageNumber(), call->plci));
}

void CallExchange::ended(int id, uint16_t reason)
{
    Lock lock(m_mutex);
    Call *call = callById(id);
    if (!call)
        return;
    call->state = State::Ended;
    for (Leg &leg : call->legs)
        sendDisconnect(*call, leg, reason);
    forget();
}

// ---- messages from applications --------------------------------------------

uint32_t CallExchange::handleRequest(App &app, const capi::TCAPIMessage &in)
{
    const uint32_t address = in.Address;
    const uint8_t controller = uint8_t(address & 0x7F);
    const bool controllerOk = controller >= 1 && controller <= m_config.accounts.size();
    switch (in.Command) {
    case capi::cmdLISTEN:
        if (!controllerOk) {
            confirm(app, in, address, uint16_t(kIllegalController));
            return kNoError;
        }
        if (in.CIPmask)
            app.cipMasks[controller] = in.CIPmask;
        else
            app.cipMasks.erase(controller);
        confirm(app, in, address, 0);
        return kNoError;
    case capi::cmdALERT: {
        Call *call = callByPlci(address);
        Leg *leg = call ? legOf(*call, app.id) : nullptr;
        if (!leg || leg->answer != Answer::None || leg->disconnectSent) {
            confirm(app, in, address, uint16_t(kIllegalController));
            return kNoError;
        }
        if (leg->alerted) {
            confirm(app, in, address, uint16_t(kAlertAlreadySent));
            return kNoError;
        }
        leg->alerted = true;
        confirm(app, in, address, 0);
        if (!call->alerted && call->state == State::Ringing) {
            call->alerted = true;
            if (m_link)
                m_link->alert(call->id);
        }
        return kNoError;
    }
    case capi::cmdCONNECT:
        // A SIP line here only takes calls.
        confirm(app, in, address, controllerOk ? kInfoNoOutgoingCalls : uint16_t(kIllegalController));
        return kNoError;
    case capi::cmdDISCONNECT: {
        Call *call = callByPlci(address);
        Leg *leg = call ? legOf(*call, app.id) : nullptr;
        if (!leg || leg->disconnectSent) {
            confirm(app, in, address, uint16_t(kIllegalController));
            return kNoError;
        }
        confirm(app, in, address, 0);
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
        const bool known = (address & 0xFF00) ? callByPlci(address) != nullptr : controllerOk;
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
        return kIllegalCommandOrMessageLength;
    }
}

uint32_t CallExchange::handleResponse(App &app, const capi::TCAPIMessage &in)
{
    const uint32_t address = in.Address;
    switch (in.Command) {
    case capi::cmdCONNECT: {
        const uint16_t reject = in.Reject;
        if (reject > 8)
            return kIllegalMessageParameterCoding;
        Call *call = callByPlci(address);
        Leg *leg = call ? legOf(*call, app.id) : nullptr;
        if (!leg || leg->answer != Answer::None || leg->disconnectSent)
            return kNoError;  // a late answer to a call that is already gone
        if (reject == 0) {
            if (call->owner != 0 || call->state != State::Ringing) {
                sendDisconnect(*call, *leg, kAnotherApplicationGotCall);
                return kNoError;
            }
            call->owner = app.id;
            call->state = State::Answering;
            leg->answer = Answer::Accept;
            for (Leg &other : call->legs)
                if (&other != leg && other.answer == Answer::None)
                    sendDisconnect(*call, other, kAnotherApplicationGotCall);
            if (m_link)
                m_link->answer(call->id);
            return kNoError;
        }
        leg->reject = reject;
        leg->answer = reject == 1 ? Answer::Ignore : Answer::Reject;
        sendDisconnect(*call, *leg, 0);
        settle(*call);
        return kNoError;
    }
    case capi::cmdDISCONNECT: {
        for (auto it = m_calls.rbegin(); it != m_calls.rend(); ++it) {
            if (it->plci != (address & 0xFFFF))
                continue;
            Leg *leg = legOf(*it, app.id);
            if (leg && leg->disconnectSent && !leg->released) {
                leg->released = true;
                break;
            }
        }
        forget();
        return kNoError;
    }
    case capi::cmdCONNECT_ACTIVE:
    case capi::cmdINFO:
    case capi::cmdFACILITY:
    case capi::cmdCONNECT_B3:
    case capi::cmdCONNECT_B3_ACTIVE:
    case capi::cmdDISCONNECT_B3:
    case capi::cmdRESET_B3:
    case capi::cmdDATA_B3:
    case capi::cmdCONNECT_B3_T90_ACTIVE:
        return kNoError;
    default:
        return kIllegalCommandOrMessageLength;
    }
}

}  // namespace capisip
