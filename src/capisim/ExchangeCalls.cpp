/*
 * Carries out the network side of calls: sending DISCONNECT_IND, which is held back for the owner
 * while a DISCONNECT_B3_IND awaits its response; clearing B3; counting logical connections;
 * checking B-protocols against a controller's profile; and deciding how an offered call ends. It
 * also holds the strict-exchange checks. takeResponse matches each response against the pending
 * indication that queue recorded, and a timer thread running under the shared mutex reports
 * overdue answers, delivers delayed CONNECT_ACTIVE_IND and ends calls nobody took. Apart from the
 * DataBlock constructor and the timer thread's own loop and shutdown, which take the mutex
 * themselves, these functions expect the caller to hold it.
 */
#include "Exchange.h"
#include "ExchangeParts.h"

#include "capi/wire/ByteOrder.h"
#include "capi/wire/CapiMessage.h"
#include "capi/wire/CapiNumbers.h"
#include "capi/wire/CapiAbi.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace capisim {

using namespace exchange_detail;

// ---- data blocks ----------------------------------------------------------

DataBlock::DataBlock(std::span<const uint8_t> bytes) : m_memory(bytes.size()), m_size(bytes.size())
{
    // When no low memory could be had, Data() is null, nothing is copied and address32() stays 0,
    // while m_size still records the requested length.
    if (m_memory.Data() && !bytes.empty())
        std::memcpy(m_memory.Data(), bytes.data(), bytes.size());
}

// ---- calls ----------------------------------------------------------------

void Exchange::queueMessage(App &app, const capi::CapiMessage &m)
{
    queue(app, encodeMessage(m));
}

bool Exchange::queueMessageTo(uint16_t appId, const capi::CapiMessage &m)
{
    return queueTo(appId, encodeMessage(m));
}

void Exchange::sendDisconnect(Call &call, Leg &leg, uint16_t reason)
{
    // disconnectSent makes this a no-op on repeat, so the timer, connectCall and a release can all
    // call it for the same leg.
    if (leg.disconnectSent)
        return;
    leg.disconnectSent = true;
    // A CONNECT_ACTIVE_IND still waiting on the connect delay is cancelled once the owner is being
    // disconnected.
    if (leg.app == call.owner)
        call.activePending = false;
    // The network clears the B channel's logical connections first.
    if (leg.app == call.owner && call.b3Clearing) {
        // The owner's DISCONNECT_IND waits while B3 clearing is under way; sendHeldDisconnect
        // later sends it with this reason.
        leg.disconnectHeld = true;
        leg.heldReason = reason;
        return;
    }
    auto m = newMessage(leg.app, capi::cmdDISCONNECT, capi::subIND, m_messageNumbers.next(), call.plci);
    m.Reason = reason;
    if (!queueMessageTo(leg.app, m))
        leg.released = true;  // nobody will answer it
}

void Exchange::sendB3Disconnect(Call &call, uint16_t app)
{
    // Only a call whose B3 connection is up or being set up gets DISCONNECT_B3_IND. The address
    // adds 0x10000 to the PLCI, so PLCI 0x0101 gives 0x00010101.
    if (!call.b3Connected && !call.b3Pending)
        return;
    call.b3Connected = false;
    call.b3Pending = false;
    auto m = newMessage(app, capi::cmdDISCONNECT_B3, capi::subIND, m_messageNumbers.next(),
                        0x10000u | call.plci);
    // b3Clearing is set only when the indication was queued. If the queue refused it, no response
    // can come, and the owner's DISCONNECT_IND is then sent immediately rather than held.
    if (queueMessageTo(app, m))
        call.b3Clearing = true;
}

void Exchange::sendHeldDisconnect(Call &call)
{
    // Ends B3 clearing and sends every held DISCONNECT_IND with its saved reason. A leg whose
    // queue refuses the message is marked released, because no response will ever come for it.
    call.b3Clearing = false;
    for (Leg &leg : call.legs) {
        if (!leg.disconnectHeld)
            continue;
        leg.disconnectHeld = false;
        auto m = newMessage(leg.app, capi::cmdDISCONNECT, capi::subIND, m_messageNumbers.next(),
                            call.plci);
        m.Reason = leg.heldReason;
        if (!queueMessageTo(leg.app, m))
            leg.released = true;
    }
}

size_t Exchange::logicalConnections(uint16_t app) const
{
    // Counts the calls this application owns that have a B3 connection up or pending; each call
    // counts at most once.
    return size_t(std::count_if(m_calls.begin(), m_calls.end(), [&](const Call &c) {
        return c.owner == app && (c.b3Connected || c.b3Pending);
    }));
}

bool Exchange::bProtocolsSupported(uint8_t controller, const capi::CapiMessage &m,
                                   uint16_t &info) const
{
    // A controller outside 1..count, or the default B protocol, passes without any check.
    if (controller < 1 || controller > m_config.controllers.size() ||
        m.BProtocol == capi::NestedMode::Default)
        return true;  // the default protocols (bit 0 of each) every controller has
    const ControllerProfile &p = m_config.controllers[controller - 1];
    // Each protocol number must be a set bit in its mask, and numbers of 32 or more always fail.
    // For example, protocol 1 passes with mask 0x3 and fails with mask 0x1. Only the first missing
    // one among B1, B2 and B3 sets info.
    auto has = [](uint32_t mask, uint16_t protocol) { return protocol < 32 && (mask >> protocol & 1); };
    if (!has(p.b1Protocols, m.B1protocol))
        info = uint16_t(kB1NotSupported);
    else if (!has(p.b2Protocols, m.B2protocol))
        info = uint16_t(kB2NotSupported);
    else if (!has(p.b3Protocols, m.B3protocol))
        info = uint16_t(kB3NotSupported);
    else
        return true;
    return false;
}

// ---- strict exchange ------------------------------------------------------

void Exchange::violation(App &app, const std::string &text)
{
    // Counts are kept per application and in total. The log keeps only its first 1000 lines, and
    // only strict mode prints each violation to stderr.
    ++app.violations;
    ++m_violations;
    const std::string line = "violation app " + std::to_string(app.id) + ": " + text;
    traceLine(line);
    if (m_violationLog.size() < 1000)
        m_violationLog.push_back(line);
    if (m_config.strict)
        std::fprintf(stderr, "capisim: protocol %s\n", line.c_str());
}

void Exchange::takeResponse(App &app, const capi::CapiMessage &in)
{
    // MessageName is looked up before it is used, so that a null name is never turned into a
    // string.
    const std::string name = capi::MessageName(in.Command, in.Subcommand)
                                 ? capi::MessageName(in.Command, in.Subcommand)
                                 : "response";
    const std::string number = " (message number " + std::to_string(in.MessageNumber) + ")";
    // A response with no pending entry is reported and changes nothing else. Otherwise the entry
    // is erased before checking, so a mismatched answer still clears it, and only the first
    // mismatch found is reported.
    auto it = app.pending.find(in.MessageNumber);
    if (it == app.pending.end()) {
        violation(app, name + number + " answers no indication");
        return;
    }
    const Pending p = it->second;
    app.pending.erase(it);
    const char *indication = capi::MessageName(p.command, capi::subIND);
    if (p.command != in.Command) {
        violation(app, name + number + " answers " + (indication ? indication : "an indication"));
    } else if (p.address != in.Address) {
        violation(app, name + number + " for " + hex32(in.Address) + ", the indication was for " +
                           hex32(p.address));
    } else if (in.Command == capi::cmdFACILITY && in.FacilitySelector != p.selector) {
        violation(app, name + number + " with selector " + std::to_string(in.FacilitySelector) +
                           " answers selector " + std::to_string(p.selector));
    } else if (in.Command == capi::cmdFACILITY && p.selector == 3 &&
               capi::StructLength(in.FacilityResponseParameter) < 3) {
        violation(app, name + number + " for supplementary services lacks its function and parameter");
    }
    if (in.Command == capi::cmdDISCONNECT) {
        // The call is gone: its offer needs no answer any more.
        std::erase_if(app.pending, [&](const auto &entry) {
            // The match uses the low 16 bits of the address. For example, a DISCONNECT_RESP for
            // 0x00010101 also clears a CONNECT_IND pending for 0x00000101.
            return entry.second.command == capi::cmdCONNECT &&
                   (entry.second.address & 0xFFFF) == (in.Address & 0xFFFF);
        });
    }
}

void Exchange::startTimersLocked()
{
    // At most one timer thread is started, and none at all once shutdown has set m_stopTimer.
    if (!m_timer.joinable() && !m_stopTimer)
        m_timer = std::thread([this] { timerLoop(); });
}

void Exchange::timerLoop()
{
    // The thread holds the mutex except while it waits. It sleeps until the earliest time
    // runTimersLocked returns, or with no limit when there is none; queue, connectCall and
    // shutdown notify it.
    Lock lock(m_mutex);
    while (!m_stopTimer) {
        const Clock::time_point next = runTimersLocked(Clock::now());
        if (next == Clock::time_point::max())
            m_timerWake.wait(lock);
        else
            m_timerWake.wait_until(lock, next);
    }
}

Exchange::Clock::time_point Exchange::runTimersLocked(Clock::time_point now)
{
    Clock::time_point next = Clock::time_point::max();
    std::vector<uint16_t> b3Overdue;
    for (auto &[id, app] : m_apps) {
        for (auto &[number, p] : app->pending) {
            // An overdue entry is reported once and then no longer counts toward the next wake-up;
            // a later matching response still clears it silently.
            if (p.overdue)
                continue;
            if (p.deadline > now) {
                next = std::min(next, p.deadline);
                continue;
            }
            p.overdue = true;
            const char *indication = capi::MessageName(p.command, capi::subIND);
            const char *response = capi::MessageName(p.command, capi::subRESP);
            violation(*app, std::string("no ") + (response ? response : "response") + " to " +
                                (indication ? indication : "indication") + " (message number " +
                                std::to_string(number) + ") within " +
                                std::to_string(m_config.responseTimeoutMs) + " ms");
            // The low 16 bits of the B3 address are the PLCI. They are collected here, and
            // sendHeldDisconnect runs after the loop over the pending maps has finished.
            if (p.command == capi::cmdDISCONNECT_B3)
                b3Overdue.push_back(uint16_t(p.address));
        }
    }
    // A connection whose B3 clearing is never answered still ends.
    for (uint16_t plci : b3Overdue)
        if (Call *call = m_calls.byPlci(plci); call && call->b3Clearing)
            sendHeldDisconnect(*call);

    for (Call &call : m_calls) {
        // A CONNECT_ACTIVE_IND that has come due goes to the owner, carrying the connected number
        // that connectCall kept.
        if (call.activePending) {
            if (call.activeAt > now) {
                next = std::min(next, call.activeAt);
            } else {
                call.activePending = false;
                auto m = newMessage(call.owner, capi::cmdCONNECT_ACTIVE, capi::subIND,
                                    m_messageNumbers.next(), call.plci);
                m.ConnectedNumber = structOf(call.connectedNumber);
                queueMessageTo(call.owner, m);
            }
        }
        // Only an incoming call with no owner that is still ringing or alerting, and that has a
        // no-answer time set, can time out here.
        const bool ringing = !call.outgoing && call.owner == 0 &&
                             (call.state == CallState::Ringing || call.state == CallState::Alerting);
        if (!ringing || call.noAnswerAt == Clock::time_point::max())
            continue;
        if (call.noAnswerAt > now) {
            next = std::min(next, call.noAnswerAt);
            continue;
        }
        // Nobody took the call: the network ends it.
        const bool alerted = std::any_of(call.legs.begin(), call.legs.end(),
                                         [](const Leg &l) { return l.alerted; });
        // If any leg had alerted, the cause is kNoAnswerUserAlerted; otherwise it is
        // kNoUserResponding.
        const uint16_t reason = alerted ? kNoAnswerUserAlerted : kNoUserResponding;
        for (Leg &leg : call.legs)
            sendDisconnect(call, leg, reason);
        call.state = CallState::Ended;
        call.reason = reason;
        traceLine("call " + std::to_string(call.id) + " not answered: " + hex16(reason));
    }
    return next;
}

uint64_t Exchange::shutdown()
{
    {
        Lock lock(m_mutex);
        // The flag is set under the lock, so the loop cannot miss it between its check and its
        // wait. The join happens outside the lock because the thread must reacquire the mutex in
        // order to return.
        m_stopTimer = true;
        m_timerWake.notify_all();
    }
    if (m_timer.joinable())
        m_timer.join();
    Lock lock(m_mutex);
    return m_config.strict ? m_violations : 0;
}

void Exchange::connectCall(Call &call, Leg &leg, const uint8_t *connectedNumber)
{
    // The accepting leg's application becomes the owner. With a connect delay, CONNECT_ACTIVE_IND
    // is left to the timer, and the connected number is copied into the call for it to use;
    // without a delay it is queued at once.
    call.owner = leg.app;
    call.state = CallState::Connected;
    leg.answer = Answer::Accept;
    if (m_config.connectDelayMs > 0) {
        call.activePending = true;
        call.activeAt = Clock::now() + std::chrono::milliseconds(m_config.connectDelayMs);
        call.connectedNumber = keepStruct(connectedNumber);
        m_timerWake.notify_all();
    } else {
        auto m = newMessage(leg.app, capi::cmdCONNECT_ACTIVE, capi::subIND, m_messageNumbers.next(),
                            call.plci);
        m.ConnectedNumber = connectedNumber;
        queueMessageTo(leg.app, m);
    }
    // Every other leg that has not answered the offer is disconnected with
    // kAnotherApplicationGotCall.
    for (Leg &other : call.legs)
        if (&other != &leg && other.answer == Answer::None)
            sendDisconnect(call, other, kAnotherApplicationGotCall);
}

void Exchange::settleCall(Call &call)
{
    // Only an incoming, unowned call that is still ringing or alerting can be settled, and only
    // once offerAnswered reports that the offer is answered.
    if (call.outgoing || call.owner != 0 ||
        (call.state != CallState::Ringing && call.state != CallState::Alerting))
        return;
    const Leg *rejecting = nullptr;
    if (!capi::driverside::offerAnswered(call.legs, rejecting))
        return;
    // Every application has answered. Ignoring ones leave the call ringing
    // for other terminals; a rejection is passed on to the caller.
    if (rejecting) {
        call.state = CallState::Rejected;
        // A reject answer maps through rejectReason, so reject 3 gives 0x3491; any other rejecting
        // answer gets 0x3490.
        call.reason = rejecting->answer == Answer::Reject ? rejectReason(rejecting->reject) : 0x3490;
    }
}

}  // namespace capisim
