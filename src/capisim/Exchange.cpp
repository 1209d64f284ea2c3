#include "Exchange.h"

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

using namespace capi20abi;
using capi::structOf;
using capi::driverside::encodeMessage;
using capi::driverside::keepStruct;
using capi::driverside::legOf;
using capi::driverside::newMessage;

namespace {

// CAPI messages are at most a few kilobytes; a larger length field is a
// corrupt header, not a message.
constexpr uint16_t kMaxMessageLength = 0x2000;
constexpr uint32_t kAlertAlreadySent = 0x0003;
constexpr uint32_t kFacilityNotSupported = 0x300B;
constexpr uint32_t kDataLengthNotSupported = 0x300C;
constexpr uint32_t kSupplementaryServiceNotSupported = 0x300E;
constexpr uint16_t kAnotherApplicationGotCall = 0x3304;
constexpr uint16_t kNoUserResponding = 0x3492;
constexpr uint16_t kNoAnswerUserAlerted = 0x3493;
constexpr uint32_t kB1NotSupported = 0x3001;
constexpr uint32_t kB2NotSupported = 0x3002;
constexpr uint32_t kB3NotSupported = 0x3003;
// CAPI allows at most seven unanswered data blocks per logical connection.
constexpr uint32_t kMaxDataWindow = 7;

// The cause the network passes on when an application rejects a call.
uint16_t rejectReason(uint16_t reject)
{
    switch (reject) {
    case 2: return 0x3490;  // normal call clearing
    case 3: return 0x3491;  // user busy
    case 4: return 0x34AC;  // requested channel not available
    case 5: return 0x349D;  // facility rejected
    case 6: return 0x3486;  // channel unacceptable
    case 7: return 0x34D8;  // incompatible destination
    case 8: return 0x349B;  // destination out of order
    default: return 0;
    }
}

// InfoMask bit an INFO_IND needs; -1 when every application gets it.
int infoMaskBit(uint16_t infoNumber)
{
    if (infoNumber & 0x8000)
        return 4;  // call progression (message types)
    if (infoNumber == 0x4000 || infoNumber == 0x4001)
        return 6;
    switch (infoNumber) {
    case 0x08: return 0;
    case 0x29: return 1;
    case 0x28: return 2;
    case 0x7E: return 3;
    case 0x1E: return 4;
    case 0x1C: return 5;
    case 0x70: return 7;
    case 0x18: return 8;
    case 0x74: case 0x76: return 10;
    case 0xA1: return 12;
    default: return -1;
    }
}

std::string hex16(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", v & 0xFFFF);
    return buf;
}

std::string hex32(uint32_t v)
{
    char buf[12];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// Contents that always stay below 255 bytes (facility parameters, elements).
std::vector<uint8_t> shortStruct(std::initializer_list<uint8_t> contents)
{
    std::vector<uint8_t> wire;
    wire.reserve(contents.size() + 1);
    wire.push_back(uint8_t(contents.size()));
    for (uint8_t b : contents)
        wire.push_back(b);
    return wire;
}

std::string messageName(std::span<const uint8_t> bytes)
{
    if (bytes.size() < 6)
        return "(short)";
    if (const char *name = capi::MessageName(bytes[4], bytes[5]))
        return name;
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02X_0x%02X", bytes[4], bytes[5]);
    return buf;
}

// Trace files are opened without waiting (a FIFO without a reader would
// block) and must be regular files: the trace is written under the
// exchange's lock, where a stalled reader would freeze every application.
int openTraceFile(const std::string &path, std::string &error)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                          0600);
    if (fd < 0) {
        error = "cannot open trace file " + path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "trace file " + path + " is not a regular file";
        return -1;
    }
    return fd;
}

std::string hexBytes(std::span<const uint8_t> bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (uint8_t b : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

}  // namespace

bool Exchange::Call::active() const
{
    return state == CallState::Ringing || state == CallState::Alerting ||
           state == CallState::Dialing || state == CallState::Connected;
}

bool Exchange::Call::plciFree() const
{
    if (active())
        return false;
    return capi::driverside::legsReleased(legs);
}

Exchange::Exchange()
{
    std::string error;
    m_config = loadSimConfig(error);
}

Exchange::~Exchange()
{
    shutdown();
}

void Exchange::refreshConfigLocked()
{
    // Settings are read again whenever no application is registered, so a
    // test can change the environment between cases.
    if (!m_apps.empty())
        return;
    std::string error;
    const SimConfig old = m_config;
    m_config = loadSimConfig(error);
    if (!error.empty())
        std::fprintf(stderr, "capisim: %s\n", error.c_str());
    // Timers changed with "set" outlive the re-read.
    if (m_timersSet) {
        m_config.responseTimeoutMs = old.responseTimeoutMs;
        m_config.noAnswerMs = old.noAnswerMs;
        m_config.connectDelayMs = old.connectDelayMs;
    }
    const char *trace = std::getenv("VELMORA_CAPISIM_TRACE");
    if (trace && *trace && m_traceFd < 0) {
        std::string traceError;
        m_traceFd = openTraceFile(trace, traceError);
        if (m_traceFd >= 0)
            m_tracePath = trace;
        else
            std::fprintf(stderr, "capisim: %s\n", traceError.c_str());
    }
}

void Exchange::traceLine(const std::string &text)
{
    if (m_traceFd < 0)
        return;
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                  int(ms));
    const std::string line = std::string(stamp) + ' ' + text + '\n';
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(m_traceFd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

void Exchange::traceMessage(const char *direction, uint16_t appId, std::span<const uint8_t> bytes)
{
    if (m_traceFd < 0)
        return;
    traceLine(std::string(direction) + " app " + std::to_string(appId) + ' ' + messageName(bytes) +
              ' ' + hexBytes(bytes));
}

void Exchange::queue(App &app, std::vector<uint8_t> message)
{
    traceMessage("send", app.id, message);
    if (message.size() >= 12 && message[5] == capi::subIND) {
        Pending p;
        p.command = message[4];
        p.address = uint32_t(message[8] | message[9] << 8 | message[10] << 16) |
                    uint32_t(message[11]) << 24;
        if (p.command == capi::cmdFACILITY && message.size() >= 14)
            p.selector = uint16_t(message[12] | message[13] << 8);
        // An offered call may stay unanswered until the network gives up on it.
        p.deadline = p.command == capi::cmdCONNECT
                         ? Clock::time_point::max()
                         : Clock::now() + std::chrono::milliseconds(m_config.responseTimeoutMs);
        app.pending[uint16_t(message[6] | message[7] << 8)] = p;
        m_timerWake.notify_all();
    }
    app.push(std::move(message));
}

bool Exchange::queueTo(uint16_t appId, std::vector<uint8_t> message)
{
    auto app = m_apps.find(appId);
    if (!app)
        return false;
    if (!app->fits(message.size())) {
        ++app->lost;
        traceMessage("lost", app->id, message);
        return false;
    }
    queue(*app, std::move(message));
    return true;
}

bool Exchange::takeFirstRegistration()
{
    Lock lock(m_mutex);
    if (m_registeredOnce || m_apps.empty())
        return false;
    m_registeredOnce = true;
    return true;
}

// ---- entry points -------------------------------------------------------

uint32_t Exchange::registerApp(uint32_t messageBufferSize, uint32_t maxLogicalConnections,
                               uint32_t maxB3Blocks, uint32_t maxB3BlockLength, uint32_t *applId)
{
    if (!applId)
        return kOsResourceError;
    Lock lock(m_mutex);
    refreshConfigLocked();
    if (!m_config.installed)
        return kCapiNotInstalled;
    std::shared_ptr<App> app;
    if (const uint32_t info = m_apps.add(messageBufferSize, maxB3BlockLength, app); info != kNoError)
        return info;
    app->maxB3BlockLength = maxB3BlockLength;
    app->maxLogicalConnections = maxLogicalConnections;
    app->maxB3Blocks = std::clamp<uint32_t>(maxB3Blocks, 1, kMaxDataWindow);
    *applId = app->id;
    startTimersLocked();
    traceLine("register app " + std::to_string(app->id));
    return kNoError;
}

void Exchange::releaseAppLocked(App &app)
{
    for (Call &call : m_calls) {
        Leg *leg = legOf(call, app.id);
        if (!leg)
            continue;
        if (call.owner == app.id && call.active()) {
            // The connection goes down with its application.
            call.state = CallState::Ended;
            call.reason = 0;
        }
        leg->drop();
        settleCall(call);
    }
}

uint32_t Exchange::release(uint32_t applId)
{
    Lock lock(m_mutex);
    auto app = m_apps.find(applId);
    if (!app)
        return kIllegalApplId;
    releaseAppLocked(*app);
    m_apps.remove(*app);
    traceLine("release app " + std::to_string(app->id));
    return kNoError;
}

uint32_t Exchange::put(uint32_t applId, const void *message)
{
    if (!message)
        return kIllegalCommandOrMessageLength;
    const auto *bytes = static_cast<const uint8_t *>(message);
    uint16_t length = capi::readWord(bytes);

    Lock lock(m_mutex);
    auto app = m_apps.find(applId);
    if (!app)
        return kIllegalApplId;
    if (length < 12 || length > kMaxMessageLength) {
        traceLine("recv app " + std::to_string(app->id) + " refused: message length " +
                  std::to_string(length));
        return kIllegalCommandOrMessageLength;
    }
    std::vector<uint8_t> copy(bytes, bytes + length);
    traceMessage("recv", app->id, copy);
    capi::TCAPIMessage in;
    bool codingError = false;
    if (const uint32_t info = capi::driverside::decodePutMessage(*app, copy, in, codingError); info != kNoError)
        return info;
    if (codingError)
        return confirmCodingError(*app, in);
    if (in.Subcommand == capi::subREQ)
        return handleRequest(*app, in);
    takeResponse(*app, in);
    return handleResponse(*app, in);
}

uint32_t Exchange::get(uint32_t applId, void **message)
{
    return m_apps.get(m_mutex, applId, message);
}

uint32_t Exchange::waitForSignal(uint32_t applId)
{
    return m_apps.waitForSignal(m_mutex, applId);
}

uint32_t Exchange::manufacturer(char *buffer64)
{
    if (!buffer64)
        return kMessageOsResourceError;
    Lock lock(m_mutex);
    refreshConfigLocked();
    std::memset(buffer64, 0, kManufacturerSize);
    std::strncpy(buffer64, m_config.manufacturer.c_str(), kManufacturerSize - 1);
    return kNoError;
}

uint32_t Exchange::version(uint32_t *capiMajor, uint32_t *capiMinor, uint32_t *manufacturerMajor,
                           uint32_t *manufacturerMinor)
{
    if (!capiMajor || !capiMinor || !manufacturerMajor || !manufacturerMinor)
        return kMessageOsResourceError;
    Lock lock(m_mutex);
    refreshConfigLocked();
    *capiMajor = m_config.capiMajor;
    *capiMinor = m_config.capiMinor;
    *manufacturerMajor = m_config.manufacturerMajor;
    *manufacturerMinor = m_config.manufacturerMinor;
    return kNoError;
}

uint32_t Exchange::serialNumber(char *buffer8)
{
    if (!buffer8)
        return kMessageOsResourceError;
    Lock lock(m_mutex);
    refreshConfigLocked();
    std::memset(buffer8, 0, kSerialNumberSize);
    std::strncpy(buffer8, m_config.serial.c_str(), kSerialNumberSize - 1);
    return kNoError;
}

uint32_t Exchange::profile(void *buffer64, uint32_t controller)
{
    if (!buffer64)
        return kMessageOsResourceError;
    Lock lock(m_mutex);
    refreshConfigLocked();
    if (!m_config.installed)
        return kMessageCapiNotInstalled;
    const auto count = m_config.controllers.size();
    if (controller > count)
        return kIllegalController;
    auto *out = static_cast<uint8_t *>(buffer64);
    std::memset(out, 0, kProfileSize);
    capi::writeWord(out, uint16_t(count));
    if (controller > 0) {
        const ControllerProfile &p = m_config.controllers[controller - 1];
        capi::writeWord(out + 2, p.bChannels);
        capi::writeDword(out + 4, p.globalOptions);
        capi::writeDword(out + 8, p.b1Protocols);
        capi::writeDword(out + 12, p.b2Protocols);
        capi::writeDword(out + 16, p.b3Protocols);
    }
    return kNoError;
}

uint32_t Exchange::installed()
{
    Lock lock(m_mutex);
    refreshConfigLocked();
    return m_config.installed ? kNoError : kMessageCapiNotInstalled;
}


// ---- data blocks ----------------------------------------------------------

DataBlock::DataBlock(std::span<const uint8_t> bytes) : m_memory(bytes.size()), m_size(bytes.size())
{
    if (m_memory.Data() && !bytes.empty())
        std::memcpy(m_memory.Data(), bytes.data(), bytes.size());
}

// ---- calls ----------------------------------------------------------------

void Exchange::queueMessage(App &app, const capi::TCAPIMessage &m)
{
    queue(app, encodeMessage(m));
}

bool Exchange::queueMessageTo(uint16_t appId, const capi::TCAPIMessage &m)
{
    return queueTo(appId, encodeMessage(m));
}

void Exchange::sendDisconnect(Call &call, Leg &leg, uint16_t reason)
{
    if (leg.disconnectSent)
        return;
    leg.disconnectSent = true;
    if (leg.app == call.owner)
        call.activePending = false;
    // The network clears the B channel's logical connections first.
    if (leg.app == call.owner && call.b3Clearing) {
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
    if (!call.b3Connected && !call.b3Pending)
        return;
    call.b3Connected = false;
    call.b3Pending = false;
    auto m = newMessage(app, capi::cmdDISCONNECT_B3, capi::subIND, m_messageNumbers.next(),
                        0x10000u | call.plci);
    if (queueMessageTo(app, m))
        call.b3Clearing = true;
}

void Exchange::sendHeldDisconnect(Call &call)
{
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
    return size_t(std::count_if(m_calls.begin(), m_calls.end(), [&](const Call &c) {
        return c.owner == app && (c.b3Connected || c.b3Pending);
    }));
}

bool Exchange::bProtocolsSupported(uint8_t controller, const capi::TCAPIMessage &m,
                                   uint16_t &info) const
{
    if (controller < 1 || controller > m_config.controllers.size() ||
        m.BProtocol == capi::TNested::Default)
        return true;  // the default protocols (bit 0 of each) every controller has
    const ControllerProfile &p = m_config.controllers[controller - 1];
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
    ++app.violations;
    ++m_violations;
    const std::string line = "violation app " + std::to_string(app.id) + ": " + text;
    traceLine(line);
    if (m_violationLog.size() < 1000)
        m_violationLog.push_back(line);
    if (m_config.strict)
        std::fprintf(stderr, "capisim: protocol %s\n", line.c_str());
}

void Exchange::takeResponse(App &app, const capi::TCAPIMessage &in)
{
    const std::string name = capi::MessageName(in.Command, in.Subcommand)
                                 ? capi::MessageName(in.Command, in.Subcommand)
                                 : "response";
    const std::string number = " (message number " + std::to_string(in.MessageNumber) + ")";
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
            return entry.second.command == capi::cmdCONNECT &&
                   (entry.second.address & 0xFFFF) == (in.Address & 0xFFFF);
        });
    }
}

void Exchange::startTimersLocked()
{
    if (!m_timer.joinable() && !m_stopTimer)
        m_timer = std::thread([this] { timerLoop(); });
}

void Exchange::timerLoop()
{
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
            if (p.command == capi::cmdDISCONNECT_B3)
                b3Overdue.push_back(uint16_t(p.address));
        }
    }
    // A connection whose B3 clearing is never answered still ends.
    for (uint16_t plci : b3Overdue)
        if (Call *call = m_calls.byPlci(plci); call && call->b3Clearing)
            sendHeldDisconnect(*call);

    for (Call &call : m_calls) {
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
    for (Leg &other : call.legs)
        if (&other != &leg && other.answer == Answer::None)
            sendDisconnect(call, other, kAnotherApplicationGotCall);
}

void Exchange::settleCall(Call &call)
{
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
        call.reason = rejecting->answer == Answer::Reject ? rejectReason(rejecting->reject) : 0x3490;
    }
}

// ---- messages from applications ------------------------------------------

uint32_t Exchange::confirmCodingError(App &app, const capi::TCAPIMessage &in)
{
    auto conf = newMessage(app.id, in.Command, capi::subCONF, in.MessageNumber, in.Address);
    conf.Info = uint16_t(kIllegalMessageParameterCoding);
    conf.FacilitySelector = in.FacilitySelector;
    conf.DataHandle = in.DataHandle;
    queueMessage(app, conf);
    return kNoError;
}

uint32_t Exchange::handleRequest(App &app, const capi::TCAPIMessage &in)
{
    const uint32_t address = in.Address;
    auto confirm = [&](uint32_t confAddress, uint32_t info) {
        auto conf = newMessage(app.id, in.Command, capi::subCONF, in.MessageNumber, confAddress);
        conf.Info = uint16_t(info);
        queueMessage(app, conf);
        return kNoError;
    };
    const uint8_t controller = uint8_t(address & 0x7F);
    const bool controllerOk = controller >= 1 && controller <= m_config.controllers.size();

    switch (in.Command) {
    case capi::cmdLISTEN: {
        if (!controllerOk)
            return confirm(address, kIllegalController);
        app.listens[controller] = App::Listen{in.InfoMask, in.CIPmask, in.CIPmask2};
        return confirm(address, kNoError);
    }
    case capi::cmdALERT: {
        Call *call = nullptr;
        Leg *leg = m_calls.unansweredLeg(address, app.id, call);
        if (!leg)
            return confirm(address, kIllegalController);
        if (leg->alerted)
            return confirm(address, kAlertAlreadySent);
        leg->alerted = true;
        if (call->state == CallState::Ringing)
            call->state = CallState::Alerting;
        return confirm(address, kNoError);
    }
    case capi::cmdCONNECT: {
        if (!controllerOk)
            return confirm(address, kIllegalController);
        if (uint16_t info = 0; !bProtocolsSupported(controller, in, info))
            return confirm(address, info);
        const uint16_t plci = m_calls.allocatePlci(controller);
        if (!plci)
            return confirm(address, kOutOfPlci);
        Call call;
        call.id = m_calls.newCallId();
        call.controller = controller;
        call.plci = plci;
        call.outgoing = true;
        call.cip = in.CIPValue;
        call.called = keepStruct(in.CalledPartyNumber);
        call.calling = keepStruct(in.CallingPartyNumber);
        call.calledSub = keepStruct(in.CalledPartySubaddress);
        call.callingSub = keepStruct(in.CallingPartySubaddress);
        capi::TCalledNumber called;
        called.DecodeCalledNumber(in.CalledPartyNumber);
        call.calledText = called.Number;
        capi::TCallingNumber calling;
        calling.DecodeCallingNumber(in.CallingPartyNumber);
        call.callingText = calling.Number;
        call.state = CallState::Dialing;
        call.owner = app.id;
        call.legs.push_back(Leg{{app.id, Answer::Accept}});
        m_calls.add(std::move(call));
        return confirm(plci, kNoError);
    }
    case capi::cmdDISCONNECT: {
        Call *call = m_calls.byPlci(address);
        Leg *leg = call ? legOf(*call, app.id) : nullptr;
        if (!leg || leg->disconnectSent)
            return confirm(address, kIllegalController);
        confirm(address, kNoError);
        if (call->owner == app.id) {
            sendB3Disconnect(*call, app.id);
            if (call->active()) {
                call->state = CallState::Ended;
                call->reason = 0;
            }
            sendDisconnect(*call, *leg, 0);
        } else {
            leg->answer = Answer::Disconnect;
            sendDisconnect(*call, *leg, 0);
            settleCall(*call);
        }
        return kNoError;
    }
    case capi::cmdINFO: {
        if (address & 0xFF00) {
            Call *call = m_calls.byPlci(address);
            if (!call || !legOf(*call, app.id))
                return confirm(address, kIllegalController);
        } else if (!controllerOk) {
            return confirm(address, kIllegalController);
        }
        return confirm(address, kNoError);
    }
    case capi::cmdSELECT_B_PROTOCOL: {
        Call *call = m_calls.byPlci(address);
        if (!call || call->owner != app.id)
            return confirm(address, kIllegalController);
        if (uint16_t info = 0; !bProtocolsSupported(call->controller, in, info))
            return confirm(address, info);
        return confirm(address, kNoError);
    }
    case capi::cmdFACILITY: {
        auto facilityConf = [&](uint32_t info, const std::vector<uint8_t> &parameter) {
            auto conf = newMessage(app.id, in.Command, capi::subCONF, in.MessageNumber, address);
            conf.Info = uint16_t(info);
            conf.FacilitySelector = in.FacilitySelector;
            conf.FacilityConfirmationParameter = structOf(parameter);
            queueMessage(app, conf);
            return kNoError;
        };
        if (!controllerOk || ((address & 0xFF00) && !m_calls.byPlci(address)))
            return facilityConf(kIllegalController, {});
        const ControllerProfile &profile = m_config.controllers[controller - 1];
        const uint16_t selector = in.FacilitySelector;
        if (selector == 3 || selector == 5) {
            const bool supported =
                selector == 3 ? (profile.globalOptions & 0x10) : (profile.globalOptions & 0x80);
            if (!supported)
                return facilityConf(kFacilityNotSupported, {});
            // Request parameter: function word, then a struct.
            const size_t length = capi::StructLength(in.FacilityRequestParameter);
            const uint8_t *p = capi::StructData(in.FacilityRequestParameter);
            if (length < 3 || p[2] > length - 3)
                return facilityConf(kIllegalMessageParameterCoding, {});
            const uint16_t function = capi::readWord(p);
            const uint8_t lo = uint8_t(function), hi = uint8_t(function >> 8);
            if (function == 0) {
                // Supplementary service info 0, then the supported services.
                const uint32_t s = selector == 3 ? profile.supportedServices : 0x1;
                return facilityConf(kNoError, shortStruct({lo, hi, 6, 0, 0, uint8_t(s), uint8_t(s >> 8),
                                                           uint8_t(s >> 16), uint8_t(s >> 24)}));
            }
            if (selector == 3 && function == 1)
                return facilityConf(kNoError, shortStruct({lo, hi, 2, 0, 0}));
            return facilityConf(kNoError,
                                shortStruct({lo, hi, 2, uint8_t(kSupplementaryServiceNotSupported),
                                             uint8_t(kSupplementaryServiceNotSupported >> 8)}));
        }
        if (selector == 1 && (profile.globalOptions & 0x08))
            return facilityConf(kNoError, shortStruct({0, 0}));
        return facilityConf(kFacilityNotSupported, {});
    }
    case capi::cmdCONNECT_B3: {
        Call *call = m_calls.byPlci(address);
        if (!call || call->owner != app.id || call->state != CallState::Connected)
            return confirm(address, kIllegalController);
        if (call->b3Connected || call->b3Pending || call->b3Clearing || call->activePending)
            return confirm(address, kMessageNotSupportedInState);
        if (logicalConnections(app.id) >= app.maxLogicalConnections)
            return confirm(address, kOutOfNcci);
        const uint32_t ncci = 0x10000u | call->plci;
        confirm(ncci, kNoError);
        call->b3Connected = true;
        queueMessage(app, newMessage(app.id, capi::cmdCONNECT_B3_ACTIVE, capi::subIND,
                                     m_messageNumbers.next(), ncci));
        return kNoError;
    }
    case capi::cmdDISCONNECT_B3: {
        Call *call = m_calls.byPlci(address);
        if (!call || call->owner != app.id || (address >> 16) != 1 ||
            !(call->b3Connected || call->b3Pending))
            return confirm(address, kIllegalController);
        confirm(address, kNoError);
        sendB3Disconnect(*call, app.id);
        return kNoError;
    }
    case capi::cmdDATA_B3: {
        // The data pointer is never dereferenced: only the length counts.
        auto dataConf = [&](uint32_t info) {
            auto conf = newMessage(app.id, in.Command, capi::subCONF, in.MessageNumber, address);
            conf.DataHandle = in.DataHandle;
            conf.Info = uint16_t(info);
            queueMessage(app, conf);
            return kNoError;
        };
        Call *call = m_calls.byPlci(address);
        if (!call || call->owner != app.id || !call->b3Connected || (address >> 16) != 1)
            return dataConf(kIllegalController);
        if (in.DataLength > app.maxB3BlockLength)
            return dataConf(kDataLengthNotSupported);
        call->bytesIn += in.DataLength;
        return dataConf(kNoError);
    }
    case capi::cmdRESET_B3: {
        Call *call = m_calls.byPlci(address);
        if (!call || call->owner != app.id || !call->b3Connected)
            return confirm(address, kIllegalController);
        confirm(address, kNoError);
        queueMessage(app, newMessage(app.id, capi::cmdRESET_B3, capi::subIND, m_messageNumbers.next(),
                                     address));
        return kNoError;
    }
    default:
        // Manufacturer messages and unknown commands.
        return kIllegalCommandOrMessageLength;
    }
}

uint32_t Exchange::handleResponse(App &app, const capi::TCAPIMessage &in)
{
    const uint32_t address = in.Address;
    switch (in.Command) {
    case capi::cmdCONNECT: {
        const uint16_t reject = in.Reject;
        if (reject > 8)
            return kIllegalMessageParameterCoding;
        Call *call = nullptr;
        Leg *leg = m_calls.unansweredLeg(address, app.id, call);
        if (!leg)
            return kNoError;  // a late answer to a call that is already gone
        if (reject == 0) {
            uint16_t info = 0;
            if (call->owner != 0 || !call->active()) {
                sendDisconnect(*call, *leg, kAnotherApplicationGotCall);
            } else if (!bProtocolsSupported(call->controller, in, info)) {
                // The controller cannot take the call with these protocols.
                leg->answer = Answer::Disconnect;
                sendDisconnect(*call, *leg, info);
                settleCall(*call);
            } else {
                connectCall(*call, *leg, in.ConnectedNumber);
            }
            return kNoError;
        }
        leg->refuse(reject);
        sendDisconnect(*call, *leg, rejectReason(reject));
        settleCall(*call);
        return kNoError;
    }
    case capi::cmdDISCONNECT: {
        m_calls.disconnectAnswered(address, app.id);
        return kNoError;
    }
    case capi::cmdCONNECT_B3: {
        Call *call = m_calls.byPlci(address);
        if (!call || call->owner != app.id || !call->b3Pending)
            return kNoError;
        call->b3Pending = false;
        if (in.Reject == 0) {
            call->b3Connected = true;
            queueMessage(app, newMessage(app.id, capi::cmdCONNECT_B3_ACTIVE, capi::subIND,
                                         m_messageNumbers.next(), address));
        } else {
            queueMessage(app, newMessage(app.id, capi::cmdDISCONNECT_B3, capi::subIND,
                                         m_messageNumbers.next(), address));
            call->b3Clearing = true;
        }
        return kNoError;
    }
    case capi::cmdDISCONNECT_B3: {
        Call *call = m_calls.byPlci(address);
        if (call && call->owner == app.id && call->b3Clearing)
            sendHeldDisconnect(*call);
        return kNoError;
    }
    case capi::cmdDATA_B3: {
        for (Call &call : m_calls)
            if (call.plci == (address & 0xFFFF) && call.owner == app.id)
                call.dataBlocks.erase(in.DataHandle);
        return kNoError;
    }
    default:
        // Answers that need nothing from the network; the rest are no responses.
        return capi::driverside::hasResponse(in.Command) ? kNoError : kIllegalCommandOrMessageLength;
    }
}

// ---- control socket commands ----------------------------------------------

std::string Exchange::describe(const Call &call) const
{
    static const char *const states[] = {"ringing", "alerting", "dialing", "connected",
                                         "rejected", "ended", "not-offered"};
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
    std::string s = "call " + std::to_string(call.id) + (call.outgoing ? " out" : " in") +
                    " plci " + hex16(call.plci) + " ctrl " + std::to_string(call.controller) +
                    " cip " + std::to_string(call.cip) + " from " +
                    (call.callingText.empty() ? "-" : call.callingText) + " to " +
                    (call.calledText.empty() ? "-" : call.calledText) + " state " +
                    states[int(call.state)];
    if (call.legs.size() == 1) {
        s += " answer " + answerText(call.legs.front());
    } else if (call.legs.empty()) {
        s += " answer none";
    } else {
        s += " answers";
        for (const Leg &l : call.legs)
            s += ' ' + std::to_string(l.app) + '=' + answerText(l);
    }
    if (!call.active() && call.state != CallState::NotOffered)
        s += " reason " + hex16(call.reason);
    if (call.b3Connected)
        s += " b3 connected";
    if (call.bytesIn || call.bytesOut)
        s += " data in " + std::to_string(call.bytesIn) + " out " + std::to_string(call.bytesOut);
    return s;
}

std::vector<std::string> Exchange::placeCall(const ControlCommand &c)
{
    if (c.controller > m_config.controllers.size())
        return {"ERR no controller " + std::to_string(c.controller) + " (there are " +
                std::to_string(m_config.controllers.size()) + ")"};
    const uint16_t plci = m_calls.allocatePlci(c.controller);
    if (!plci)
        return {"ERR no free PLCI on controller " + std::to_string(c.controller)};

    capi::TCallingNumber calling;
    calling.Number = c.calling.digits;
    calling.NumberType = capi::NumberTypeFromOctet(c.calling.type);
    calling.NumberPlan = capi::NumberPlanFromOctet(c.calling.plan);
    calling.Presentation = capi::PresentationFromOctet(c.calling.presentation);
    calling.Screening = capi::ScreeningFromOctet(c.calling.screening);
    calling.Subaddress = c.callingSub.text;
    calling.SubaddrType = c.callingSub.userSpecified ? capi::stUserEVEN : capi::stNSAP;
    capi::TCalledNumber called;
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
    call.calling = keepStruct(calling.CallingNumberStruct());
    call.called = keepStruct(called.CalledNumberStruct());
    call.callingSub = keepStruct(calling.SubaddressStruct());
    call.calledSub = keepStruct(called.SubaddressStruct());
    if (!c.secondCalling.empty()) {
        capi::TCallingNumber second;  // user provided, not screened
        second.Number = c.secondCalling;
        second.NumberPlan = capi::npISDN;
        second.Screening = capi::ScreeningFromOctet(0);
        call.secondCalling = keepStruct(second.CallingNumberStruct());
    }
    if (m_config.noAnswerMs > 0)
        call.noAnswerAt = Clock::now() + std::chrono::milliseconds(m_config.noAnswerMs);
    if (!c.userUserData.empty()) {
        const size_t n = std::min<size_t>(c.userUserData.size(), 128);
        call.userUserData.push_back(uint8_t(n));
        call.userUserData.insert(call.userUserData.end(), c.userUserData.begin(),
                                 c.userUserData.begin() + long(n));
    }

    for (auto &[id, app] : m_apps) {
        auto listen = app->listens.find(c.controller);
        if (listen == app->listens.end())
            continue;
        const uint32_t mask = listen->second.cipMask;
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
        if (queueMessageTo(id, m))
            call.legs.push_back(Leg{{id, Answer::None}});
    }
    if (call.legs.empty())
        call.state = CallState::NotOffered;
    m_timerWake.notify_all();
    std::string reply = "OK call " + std::to_string(call.id) + " plci " + hex16(plci) +
                        " offered " + std::to_string(call.legs.size());
    m_calls.add(std::move(call));
    return {reply};
}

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
    case K::Trace:
        // "trace on" is handled in control(), which opens the file unlocked.
        if (m_traceFd >= 0)
            ::close(m_traceFd);
        m_traceFd = -1;
        m_tracePath.clear();
        return {"OK trace off"};
    case K::Reset:
        // Blocks already handed out stay readable until the process ends.
        for (Call &call : m_calls)
            for (auto &[handle, block] : call.dataBlocks)
                m_retiredBlocks.push_back(std::move(block));
        m_calls.clear();
        return {"OK reset"};
    case K::Set: {
        uint32_t &value = c.setting == "response"   ? m_config.responseTimeoutMs
                          : c.setting == "noanswer" ? m_config.noAnswerMs
                                                    : m_config.connectDelayMs;
        value = c.settingValue;
        m_timersSet = true;
        m_timerWake.notify_all();
        return {"OK " + c.setting + " " + std::to_string(c.settingValue) + " ms"};
    }
    case K::Ping:
        return {"OK capisim " + std::to_string(m_apps.size()) + " apps " +
                std::to_string(m_config.controllers.size()) + " controllers"};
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

    Call *call = m_calls.byId(c.callId);
    if (!call)
        return {"ERR no call " + std::to_string(c.callId)};
    const std::string name = "call " + std::to_string(call->id);
    if (c.kind == K::State)
        return {describe(*call), "OK"};
    if (!call->active())
        return {"ERR " + name + " is over"};

    switch (c.kind) {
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
    case K::Answer: {
        if (call->state != CallState::Dialing)
            return {"ERR " + name + " is not an outgoing call waiting for an answer"};
        // The far end's number as a connected number: allowed, network provided.
        capi::TCalledNumber dialled;
        dialled.DecodeCalledNumber(structOf(call->called));
        capi::TCallingNumber connected;
        connected.Number = dialled.Number;
        connected.NumberType = dialled.NumberType;
        connected.NumberPlan = dialled.NumberPlan;
        connected.Screening = capi::siNetwork;
        connectCall(*call, call->legs.front(), connected.CallingNumberStruct());
        return {"OK " + name + " connected"};
    }
    case K::Info: {
        int sent = 0;
        const int bit = infoMaskBit(c.infoNumber);
        std::vector<uint8_t> element{uint8_t(c.infoElement.size())};
        element.insert(element.end(), c.infoElement.begin(), c.infoElement.end());
        for (Leg &leg : call->legs) {
            if (leg.disconnectSent || leg.answer == Answer::Ignore)
                continue;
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
    case K::B3: {
        if (call->state != CallState::Connected || call->b3Connected || call->b3Pending ||
            call->b3Clearing || call->activePending)
            return {"ERR " + name + " is not connected without B3"};
        if (auto app = m_apps.find(call->owner);
            app && logicalConnections(call->owner) >= app->maxLogicalConnections)
            return {"ERR " + name + ": the application has no logical connection left"};
        call->b3Pending = true;
        queueMessageTo(call->owner, newMessage(call->owner, capi::cmdCONNECT_B3, capi::subIND,
                                               m_messageNumbers.next(), 0x10000u | call->plci));
        return {"OK " + name + " b3 offered ncci " + hex32(0x10000u | call->plci)};
    }
    case K::Data: {
        if (!call->b3Connected)
            return {"ERR " + name + " has no B3 connection"};
        auto owner = m_apps.find(call->owner);
        if (owner && call->dataBlocks.size() >= owner->maxB3Blocks)
            return {"ERR " + name + ": " + std::to_string(owner->maxB3Blocks) +
                    " data blocks are waiting for DATA_B3_RESP"};
        auto block = std::make_unique<DataBlock>(c.data);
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
        call->dataBlocks[handle] = std::move(block);
        call->bytesOut += c.data.size();
        return {"OK " + name + " data " + std::to_string(c.data.size()) + " bytes handle " +
                std::to_string(handle)};
    }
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

std::vector<std::string> Exchange::control(std::string_view line)
{
    ParseResult parsed = parseControlCommand(line);
    int traceFd = -1;
    std::string error;
    if (parsed.command && parsed.command->kind == ControlCommand::Kind::Trace && parsed.command->traceOn) {
        traceFd = openTraceFile(parsed.command->tracePath, error);
        if (traceFd < 0)
            return {"ERR " + error};
    }
    Lock lock(m_mutex);
    if (traceFd >= 0) {
        if (m_traceFd >= 0)
            ::close(m_traceFd);
        m_traceFd = traceFd;
        m_tracePath = parsed.command->tracePath;
    }
    traceLine("ctrl " + std::string(line.substr(0, 200)));
    if (!parsed.command)
        return {"ERR " + parsed.error};
    if (traceFd >= 0)
        return {"OK trace on " + m_tracePath};
    return runCommand(*parsed.command);
}

}  // namespace capisim
