/*
 * Runs the text commands of the control socket against the simulated exchange. control() parses a
 * line and opens any requested trace file before taking m_mutex, then, under the lock, traces the
 * line and hands the command to runCommand. runCommand answers exchange-wide commands (lists,
 * violation log, reset, timer settings, help) itself; for per-call commands it looks the call up
 * by id and refuses calls that are over, except for State. placeCall builds an incoming call and
 * offers it through CONNECT_IND to every application whose LISTEN on that controller accepts the
 * CIP value, and describe renders one call as a status line. Every reply is a vector of lines
 * whose last line starts with OK or ERR.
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

// ---- control socket commands ----------------------------------------------

std::string Exchange::describe(const Call &call) const
{
    // Indexed by the numeric value of call.state, so these seven names must stay in the order of
    // the CallState enumerators.
    static const char *const states[] = {"ringing", "alerting", "dialing", "connected",
                                         "rejected", "ended", "not-offered"};
    // A recorded answer wins, and a reject shows its reject code. A leg with no answer yet reports
    // only whether its application sent ALERT_REQ.
    auto answerText = [](const Leg &l) -> std::string {
        switch (l.answer) {
        case Answer::Accept: return "accept";
        case Answer::Ignore: return "ignore";
        case Answer::Reject: return "reject " + std::to_string(l.reject);
        case Answer::Disconnect: return "disconnect";
        case Answer::None: break;
        }
        return l.alerted ? "alert" : "none";
    };
    // Empty number texts print as "-" so that the line keeps a fixed word order for whoever parses
    // it.
    std::string s = "call " + std::to_string(call.id) + (call.outgoing ? " out" : " in") +
                    " plci " + hex16(call.plci) + " ctrl " + std::to_string(call.controller) +
                    " cip " + std::to_string(call.cip) + " from " +
                    (call.callingText.empty() ? "-" : call.callingText) + " to " +
                    (call.calledText.empty() ? "-" : call.calledText) + " state " +
                    states[int(call.state)];
    // One leg prints "answer accept". Several legs print each application as id=answer, for
    // example " answers 1=accept 2=reject 3".
    if (call.legs.size() == 1) {
        s += " answer " + answerText(call.legs.front());
    } else if (call.legs.empty()) {
        s += " answer none";
    } else {
        s += " answers";
        for (const Leg &l : call.legs)
            s += ' ' + std::to_string(l.app) + '=' + answerText(l);
    }
    // Only offered calls that are over carry a meaningful reason; a NotOffered call never reached
    // an application.
    if (!call.active() && call.state != CallState::NotOffered)
        s += " reason " + hex16(call.reason);
    if (call.b3Connected)
        s += " b3 connected";
    // Traffic totals appear only once some data has moved in either direction.
    if (call.bytesIn || call.bytesOut)
        s += " data in " + std::to_string(call.bytesIn) + " out " + std::to_string(call.bytesOut);
    return s;
}

// Creates a network-side incoming call from a control command and offers it to the listening
// applications. The call is stored even when nobody took it, so it still shows up in the "calls"
// listing.
std::vector<std::string> Exchange::placeCall(const ControlCommand &c)
{
    // Controller numbers above the configured count are refused before a PLCI is taken.
    if (c.controller > m_config.controllers.size())
        return {"ERR no controller " + std::to_string(c.controller) + " (there are " +
                std::to_string(m_config.controllers.size()) + ")"};
    // allocatePlci returns 0 when the controller has no PLCI left.
    const uint16_t plci = m_calls.allocatePlci(c.controller);
    if (!plci)
        return {"ERR no free PLCI on controller " + std::to_string(c.controller)};

    // The command carries raw octets for type, plan, presentation and screening. They are turned
    // into CAPI party info, which then encodes the structs sent in CONNECT_IND.
    capi::CallingPartyInfo calling;
    calling.Number = c.calling.digits;
    calling.NumberType = capi::NumberTypeFromOctet(c.calling.type);
    calling.NumberPlan = capi::NumberPlanFromOctet(c.calling.plan);
    calling.Presentation = capi::PresentationFromOctet(c.calling.presentation);
    calling.Screening = capi::ScreeningFromOctet(c.calling.screening);
    calling.Subaddress = c.callingSub.text;
    calling.SubaddrType = c.callingSub.userSpecified ? capi::stUserEVEN : capi::stNSAP;
    capi::CalledPartyInfo called;
    called.Number = c.called.digits;
    called.NumberType = capi::NumberTypeFromOctet(c.called.type);
    called.NumberPlan = capi::NumberPlanFromOctet(c.called.plan);
    called.Subaddress = c.calledSub.text;
    called.SubaddrType = c.calledSub.userSpecified ? capi::stUserEVEN : capi::stNSAP;

    Call call;
    call.id = m_calls.newCallId();
    call.controller = c.controller;
    call.plci = plci;
    call.cip = c.cip;
    call.callingText = c.calling.digits;
    call.calledText = c.called.digits;
    // The encoded structs are kept in the call so that the CONNECT_IND fields built below can
    // point into them through structOf. The Answer command also decodes the called number again
    // from here.
    call.calling = keepStruct(calling.callingNumberStruct());
    call.called = keepStruct(called.calledNumberStruct());
    call.callingSub = keepStruct(calling.subaddressStruct());
    call.calledSub = keepStruct(called.subaddressStruct());
    // A second calling number is added only when one was given. It is marked as user provided with
    // screening octet 0.
    if (!c.secondCalling.empty()) {
        capi::CallingPartyInfo second;  // user provided, not screened
        second.Number = c.secondCalling;
        second.NumberPlan = capi::npISDN;
        second.Screening = capi::ScreeningFromOctet(0);
        call.secondCalling = keepStruct(second.callingNumberStruct());
    }
    // The no-answer deadline is set only when a timeout is configured; 0 leaves the call ringing
    // without a limit.
    if (m_config.noAnswerMs > 0)
        call.noAnswerAt = Clock::now() + std::chrono::milliseconds(m_config.noAnswerMs);
    // User-user data is stored as a length-prefixed struct capped at 128 bytes. For example, 200
    // bytes of input store the length byte 128 followed by the first 128 bytes.
    if (!c.userUserData.empty()) {
        const size_t n = std::min<size_t>(c.userUserData.size(), 128);
        call.userUserData.push_back(uint8_t(n));
        call.userUserData.insert(call.userUserData.end(), c.userUserData.begin(),
                                 c.userUserData.begin() + long(n));
    }

    // Only applications with a LISTEN on this controller are considered.
    for (auto &[id, app] : m_apps) {
        auto listen = app->listens.find(c.controller);
        if (listen == app->listens.end())
            continue;
        const uint32_t mask = listen->second.cipMask;
        // Bit 0 of the CIP mask accepts any CIP value; otherwise the bit numbered by the CIP must
        // be set. For example, CIP 16 needs mask bit 0x10000, and CIP values of 32 or more match
        // only through bit 0.
        if (!(mask & 1) && !(c.cip < 32 && (mask & (1u << c.cip))))
            continue;
        auto m = newMessage(id, capi::cmdCONNECT, capi::subIND, m_messageNumbers.next(), plci);
        m.CIPValue = c.cip;
        m.CalledPartyNumber = structOf(call.called);
        m.CallingPartyNumber = structOf(call.calling);
        m.CalledPartySubaddress = structOf(call.calledSub);
        m.CallingPartySubaddress = structOf(call.callingSub);
        m.Useruserdata = structOf(call.userUserData);
        m.SecondCallingPartyNumber = structOf(call.secondCalling);
        // A leg is recorded only when the message was queued. An application whose queue is full
        // is left out of the call entirely.
        if (queueMessageTo(id, m))
            call.legs.push_back(Leg{{id, Answer::None}});
    }
    // With no leg the call is never offered, and describe shows it without an answer or a reason.
    if (call.legs.empty())
        call.state = CallState::NotOffered;
    // Wakes whatever waits on m_timerWake, so that a new noAnswerAt deadline is taken into
    // account.
    m_timerWake.notify_all();
    // The reply is built before the call is moved into the table, because call is unusable after
    // the move.
    std::string reply = "OK call " + std::to_string(call.id) + " plci " + hex16(plci) +
                        " offered " + std::to_string(call.legs.size());
    m_calls.add(std::move(call));
    return {reply};
}

// The first switch handles commands that need no call. Every other kind falls through to the call
// lookup below.
std::vector<std::string> Exchange::runCommand(const ControlCommand &c)
{
    using K = ControlCommand::Kind;
    switch (c.kind) {
    case K::Call:
        return placeCall(c);
    case K::Calls: {
        std::vector<std::string> lines;
        for (const Call &call : m_calls)
            lines.push_back(describe(call));
        lines.push_back("OK " + std::to_string(m_calls.size()) + " calls");
        return lines;
    }
    case K::Apps: {
        std::vector<std::string> lines;
        for (const auto &[id, app] : m_apps) {
            std::string s = "app " + std::to_string(id) + " queued " +
                            std::to_string(app->queue.size()) + " lost " + std::to_string(app->lost) +
                            " unanswered " + std::to_string(app->pending.size()) + " violations " +
                            std::to_string(app->violations);
            for (const auto &[ctrl, l] : app->listens)
                s += " listen ctrl " + std::to_string(ctrl) + " info " + hex32(l.infoMask) +
                     " cip " + hex32(l.cipMask);
            lines.push_back(s);
        }
        // m_violations counts across all applications, apart from each application's own counter
        // above.
        lines.push_back("violations " + std::to_string(m_violations));
        lines.push_back("OK " + std::to_string(m_apps.size()) + " apps");
        return lines;
    }
    case K::Violations: {
        // Taken violations were expected by whoever asked: they no longer fail the process.
        std::vector<std::string> lines = std::move(m_violationLog);
        m_violationLog.clear();
        lines.push_back("OK " + std::to_string(m_violations) + " violations");
        m_violations = 0;
        return lines;
    }
    // Only "trace off" reaches this point, because "trace on" returns early from control().
    case K::Trace:
        // "trace on" is handled in control(), which opens the file unlocked.
        if (m_traceFd >= 0)
            ::close(m_traceFd);
        m_traceFd = -1;
        m_tracePath.clear();
        return {"OK trace off"};
    // DATA_B3_IND gave applications the 32-bit address of each block. Freeing the blocks here
    // could leave those addresses pointing at released memory, so they are parked in
    // m_retiredBlocks instead.
    case K::Reset:
        // Blocks already handed out stay readable until the process ends.
        for (Call &call : m_calls)
            for (auto &[handle, block] : call.dataBlocks)
                m_retiredBlocks.push_back(std::move(block));
        m_calls.clear();
        return {"OK reset"};
    case K::Set: {
        // Any setting name other than "response" or "noanswer" writes connectDelayMs.
        uint32_t &value = c.setting == "response"   ? m_config.responseTimeoutMs
                          : c.setting == "noanswer" ? m_config.noAnswerMs
                                                    : m_config.connectDelayMs;
        value = c.settingValue;
        // Flags the change and wakes timer waiters so that a new value takes effect without
        // waiting for the old deadline.
        m_timersSet = true;
        m_timerWake.notify_all();
        return {"OK " + c.setting + " " + std::to_string(c.settingValue) + " ms"};
    }
    case K::Ping:
        return {"OK capisim " + std::to_string(m_apps.size()) + " apps " +
                std::to_string(m_config.controllers.size()) + " controllers"};
    // Splits the help text at newlines. A trailing newline adds no empty line: "a\nb\n" gives "a"
    // and "b", while "a\n\nb" keeps an empty middle line.
    case K::Help: {
        std::vector<std::string> lines;
        const std::string text = controlHelpText();
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos)
                end = text.size();
            lines.push_back(text.substr(pos, end - pos));
            pos = end + 1;
        }
        lines.push_back("OK");
        return lines;
    }
    default:
        break;
    }

    // Everything after this point needs an existing call.
    Call *call = m_calls.byId(c.callId);
    if (!call)
        return {"ERR no call " + std::to_string(c.callId)};
    const std::string name = "call " + std::to_string(call->id);
    // State still works on finished calls; all the commands below need an active call.
    if (c.kind == K::State)
        return {describe(*call), "OK"};
    if (!call->active())
        return {"ERR " + name + " is over"};

    switch (c.kind) {
    // The owner's B3 connection is cleared first, then DISCONNECT_IND goes to every leg not yet
    // disconnected. "notified" counts only those legs.
    case K::Hangup: {
        int notified = 0;
        if (call->owner)
            sendB3Disconnect(*call, call->owner);
        for (Leg &leg : call->legs) {
            if (!leg.disconnectSent) {
                sendDisconnect(*call, leg, c.reason);
                ++notified;
            }
        }
        call->state = CallState::Ended;
        call->reason = c.reason;
        return {"OK " + name + " ended reason " + hex16(c.reason) + " notified " +
                std::to_string(notified)};
    }
    // Only an application's outgoing call, which stays in Dialing until this command, can be
    // answered. Its only leg, at the front, belongs to the calling application.
    case K::Answer: {
        if (call->state != CallState::Dialing)
            return {"ERR " + name + " is not an outgoing call waiting for an answer"};
        // The far end's number as a connected number: allowed, network provided.
        capi::CalledPartyInfo dialled;
        // The connected number reported in CONNECT_ACTIVE_IND is the dialled number, marked as
        // network provided.
        dialled.decodeCalledNumber(structOf(call->called));
        capi::CallingPartyInfo connected;
        connected.Number = dialled.Number;
        connected.NumberType = dialled.NumberType;
        connected.NumberPlan = dialled.NumberPlan;
        connected.Screening = capi::siNetwork;
        connectCall(*call, call->legs.front(), connected.callingNumberStruct());
        return {"OK " + name + " connected"};
    }
    case K::Info: {
        int sent = 0;
        // -1 means every application gets this INFO. Otherwise the application's InfoMask for this
        // controller must have the bit set; an application without a LISTEN there counts as mask
        // 0.
        const int bit = infoMaskBit(c.infoNumber);
        std::vector<uint8_t> element{uint8_t(c.infoElement.size())};
        element.insert(element.end(), c.infoElement.begin(), c.infoElement.end());
        for (Leg &leg : call->legs) {
            // Legs already disconnected, and applications that ignored the call, get no further
            // indications.
            if (leg.disconnectSent || leg.answer == Answer::Ignore)
                continue;
            // The application may have released since it got the call.
            auto app = m_apps.find(leg.app);
            if (!app)
                continue;
            auto listen = app->listens.find(call->controller);
            const uint32_t mask = listen == app->listens.end() ? 0 : listen->second.infoMask;
            if (bit >= 0 && !(mask & (1u << bit)))
                continue;
            auto m = newMessage(leg.app, capi::cmdINFO, capi::subIND, m_messageNumbers.next(), call->plci);
            m.InfoNumber = c.infoNumber;
            m.InfoElement = element.data();
            if (queueMessageTo(leg.app, m))
                ++sent;
        }
        return {"OK info " + hex16(c.infoNumber) + " sent to " + std::to_string(sent) + " apps"};
    }
    // Offers a network-initiated B3 connection with CONNECT_B3_IND. b3Pending stays set until
    // CONNECT_B3_RESP, which handleResponse turns into CONNECT_B3_ACTIVE_IND or a clearing.
    case K::B3: {
        if (call->state != CallState::Connected || call->b3Connected || call->b3Pending ||
            call->b3Clearing || call->activePending)
            return {"ERR " + name + " is not connected without B3"};
        // The application's logical connection limit applies to network-offered B3 connections as
        // well.
        if (auto app = m_apps.find(call->owner);
            app && logicalConnections(call->owner) >= app->maxLogicalConnections)
            return {"ERR " + name + ": the application has no logical connection left"};
        call->b3Pending = true;
        queueMessageTo(call->owner, newMessage(call->owner, capi::cmdCONNECT_B3, capi::subIND,
                                               m_messageNumbers.next(), 0x10000u | call->plci));
        // The NCCI is the PLCI with 1 in the upper word; for example, PLCI 0x0101 gives NCCI
        // 0x00010101.
        return {"OK " + name + " b3 offered ncci " + hex32(0x10000u | call->plci)};
    }
    case K::Data: {
        if (!call->b3Connected)
            return {"ERR " + name + " has no B3 connection"};
        auto owner = m_apps.find(call->owner);
        // The number of blocks waiting for DATA_B3_RESP is capped by the owner's maxB3Blocks.
        if (owner && call->dataBlocks.size() >= owner->maxB3Blocks)
            return {"ERR " + name + ": " + std::to_string(owner->maxB3Blocks) +
                    " data blocks are waiting for DATA_B3_RESP"};
        auto block = std::make_unique<DataBlock>(c.data);
        // The DATA_B3_IND Data field holds only 32 bits, so the block must sit at an address below
        // 4 GiB.
        if (block->address32() == 0)
            return {"ERR no memory below 4 GiB for the data block"};
        const uint16_t handle = call->nextDataHandle++;
        auto m = newMessage(call->owner, capi::cmdDATA_B3, capi::subIND, m_messageNumbers.next(),
                            0x10000u | call->plci);
        m.Data = block->address32();
        m.DataLength = uint16_t(block->size());
        m.DataHandle = handle;
        if (!queueMessageTo(call->owner, m))
            return {"ERR application queue full"};
        // The block is kept only once the indication is queued. DATA_B3_RESP with this handle
        // releases it again in handleResponse.
        call->dataBlocks[handle] = std::move(block);
        call->bytesOut += c.data.size();
        return {"OK " + name + " data " + std::to_string(c.data.size()) + " bytes handle " +
                std::to_string(handle)};
    }
    // Unlike INFO, facility indications are not filtered by any mask: every leg that is still
    // offered gets them.
    case K::Facility: {
        int sent = 0;
        std::vector<uint8_t> parameter{uint8_t(c.facilityParameter.size())};
        parameter.insert(parameter.end(), c.facilityParameter.begin(), c.facilityParameter.end());
        for (Leg &leg : call->legs) {
            if (leg.disconnectSent || leg.answer == Answer::Ignore)
                continue;
            auto m = newMessage(leg.app, capi::cmdFACILITY, capi::subIND, m_messageNumbers.next(),
                                call->plci);
            m.FacilitySelector = c.facilitySelector;
            m.FacilityIndicationParameter = parameter.data();
            if (queueMessageTo(leg.app, m))
                ++sent;
        }
        return {"OK facility " + std::to_string(c.facilitySelector) + " sent to " +
                std::to_string(sent) + " apps"};
    }
    default:
        return {"ERR unhandled command"};
    }
}

// Runs one control line and returns the reply lines.
std::vector<std::string> Exchange::control(std::string_view line)
{
    ParseResult parsed = parseControlCommand(line);
    int traceFd = -1;
    std::string error;
    // The trace file is opened before the lock is taken, so that the open does not hold up the
    // applications waiting on m_mutex.
    if (parsed.command && parsed.command->kind == ControlCommand::Kind::Trace && parsed.command->traceOn) {
        traceFd = openTraceFile(parsed.command->tracePath, error);
        if (traceFd < 0)
            return {"ERR " + error};
    }
    Lock lock(m_mutex);
    // A new trace file replaces the one currently open, which is closed.
    if (traceFd >= 0) {
        if (m_traceFd >= 0)
            ::close(m_traceFd);
        m_traceFd = traceFd;
        m_tracePath = parsed.command->tracePath;
    }
    // The line is traced even when it fails to parse, cut to 200 characters. A "trace on" line
    // lands in the file it just opened.
    traceLine("ctrl " + std::string(line.substr(0, 200)));
    if (!parsed.command)
        return {"ERR " + parsed.error};
    // "trace on" is complete at this point; runCommand handles only "trace off".
    if (traceFd >= 0)
        return {"OK trace on " + m_tracePath};
    return runCommand(*parsed.command);
}

}  // namespace capisim
