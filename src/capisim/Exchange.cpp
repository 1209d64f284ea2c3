/*
 * Implements the exchange's entry points that applications call: registering and releasing,
 * putting and getting messages, and the identity and profile queries, plus the helpers that trace
 * and queue outgoing messages. Every entry point runs under the single mutex, either its own lock
 * or one taken by the application table. Those that read settings call refreshConfigLocked first,
 * so the settings are read again whenever no application is registered. put copies and decodes an
 * incoming message, then hands requests to handleRequest and passes responses through takeResponse
 * to handleResponse. Outgoing indications go through queue, which records each one in the
 * application's pending map with a deadline that the timer thread started by registerApp checks.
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

namespace exchange_detail {

// The cause the network passes on when an application rejects a call.
uint16_t rejectReason(uint16_t reject)
{
    // Maps an application's reject value to the cause sent on; any value outside 2..8, including 0
    // and 1, yields 0. For example, reject 3 gives 0x3491.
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
    // The top-bit test comes before the exact cases, so any number with bit 15 set returns 4
    // without reaching the switch. For example, 0x8001 gives 4.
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
    // Two numbers share bit 10, and bit 4 is also reached from 0x1E. Bits 9 and 11 are never
    // returned.
    case 0x74: case 0x76: return 10;
    case 0xA1: return 12;
    default: return -1;
    }
}

// Only the low 16 bits are printed, so 0x12345 gives "0x2345"; the six characters and the
// terminator fit the 8-byte buffer.
std::string hex16(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", v & 0xFFFF);
    return buf;
}

// Always eight digits, so 0x10001 gives "0x00010001".
std::string hex32(uint32_t v)
{
    char buf[12];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// Contents that always stay below 255 bytes (facility parameters, elements).
std::vector<uint8_t> shortStruct(std::initializer_list<uint8_t> contents)
{
    // Builds a length-prefixed struct, so {0x01, 0x02} gives 02 01 02. The length is a single
    // byte, which is why the contents must stay below 255.
    std::vector<uint8_t> wire;
    wire.reserve(contents.size() + 1);
    wire.push_back(uint8_t(contents.size()));
    for (uint8_t b : contents)
        wire.push_back(b);
    return wire;
}

// The command byte sits at offset 4 and the subcommand byte at offset 5. A pair with no known name
// prints both bytes in hex, in the form 0xCC_0xSS.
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
    // O_APPEND puts every write at the current end even when another process appends too; mode
    // 0600 applies only when the file is created here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                          0600);
    if (fd < 0) {
        error = "cannot open trace file " + path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st{};
    // fstat checks the descriptor that was actually opened, so the regular-file test covers the
    // file that will be written rather than whatever the path names later.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "trace file " + path + " is not a regular file";
        return -1;
    }
    return fd;
}

// Produces space-separated upper-case pairs, so {0x0A, 0xFF} gives "0A FF"; an empty span gives an
// empty string.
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

}  // namespace exchange_detail

using namespace exchange_detail;

bool Exchange::Call::active() const
{
    // Rejected, Ended and NotOffered count as inactive.
    return state == CallState::Ringing || state == CallState::Alerting ||
           state == CallState::Dialing || state == CallState::Connected;
}

bool Exchange::Call::plciFree() const
{
    // The PLCI can be given out again only after the call is no longer active and legsReleased
    // agrees for its legs.
    if (active())
        return false;
    return capi::driverside::legsReleased(legs);
}

Exchange::Exchange()
{
    std::string error;
    // A settings error is dropped here; the next re-read in refreshConfigLocked reports any error
    // it meets to stderr.
    m_config = loadSimConfig(error);
}

Exchange::~Exchange()
{
    // Stops and joins the timer thread before the members it uses are destroyed.
    shutdown();
}

void Exchange::refreshConfigLocked()
{
    // settings are read again whenever no application is registered, so a
    // test can change the environment between cases.
    if (!m_apps.empty())
        return;
    std::string error;
    // The previous settings are kept so that timers changed over the control socket can be carried
    // over after the reload.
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
    // The trace file is opened only while none is open, so once an open succeeds, later re-reads
    // keep that file even if the variable changes. A failed open is retried on the next re-read.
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
    // Milliseconds within the current second, 0..999, giving stamps such as 09:05:07.042.
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                  int(ms));
    const std::string line = std::string(stamp) + ' ' + text + '\n';
    // write may take only part of the line, so the loop continues from where it stopped. EINTR
    // retries, while any other error or a zero-byte write drops the rest silently, so tracing
    // never turns into an error result.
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
    // Returning early avoids building the hex dump when tracing is off.
    if (m_traceFd < 0)
        return;
    traceLine(std::string(direction) + " app " + std::to_string(appId) + ' ' + messageName(bytes) +
              ' ' + hexBytes(bytes));
}

void Exchange::queue(App &app, std::vector<uint8_t> message)
{
    traceMessage("send", app.id, message);
    // Only indications of at least 12 bytes are remembered as needing an answer. They are keyed by
    // the message number in bytes 6–7, with the address taken as the little-endian dword in bytes
    // 8–11 and, for FACILITY, the selector from bytes 12–13.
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
        // A second indication with the same message number replaces the earlier entry.
        app.pending[uint16_t(message[6] | message[7] << 8)] = p;
        // Wakes the timer thread so it takes the new deadline into account when it next chooses
        // how long to sleep.
        m_timerWake.notify_all();
    }
    app.push(std::move(message));
}

bool Exchange::queueTo(uint16_t appId, std::vector<uint8_t> message)
{
    auto app = m_apps.find(appId);
    if (!app)
        return false;
    // A message the queue cannot hold is counted in lost and traced, and is not recorded as
    // pending, so no overdue report follows for it.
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
    // Returns true only once: on the first call made while an application is registered. Every
    // later call returns false, even after all applications are released.
    if (m_registeredOnce || m_apps.empty())
        return false;
    m_registeredOnce = true;
    return true;
}

// ---- entry points -------------------------------------------------------

uint32_t Exchange::registerApp(uint32_t messageBufferSize, uint32_t maxLogicalConnections,
                               uint32_t maxB3Blocks, uint32_t maxB3BlockLength, uint32_t *applId)
{
    // A null result pointer is refused before the lock is taken.
    if (!applId)
        return kOsResourceError;
    Lock lock(m_mutex);
    // Because refreshConfigLocked re-reads only while the table is empty, the first registration
    // after a quiet period sees fresh settings.
    refreshConfigLocked();
    if (!m_config.installed)
        return kCapiNotInstalled;
    std::shared_ptr<App> app;
    // The table validates the request and assigns the id; a non-zero info from it is returned
    // unchanged.
    if (const uint32_t info = m_apps.add(messageBufferSize, maxB3BlockLength, app); info != kNoError)
        return info;
    app->maxB3BlockLength = maxB3BlockLength;
    app->maxLogicalConnections = maxLogicalConnections;
    // The data window is clamped to 1..kMaxDataWindow, so a request of 0 becomes 1.
    app->maxB3Blocks = std::clamp<uint32_t>(maxB3Blocks, 1, kMaxDataWindow);
    *applId = app->id;
    // Does nothing when the timer thread already runs or shutdown has stopped it.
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
        // Only the owner's departure ends the connection; for another application's leg only that
        // leg is dropped.
        if (call.owner == app.id && call.active()) {
            // The connection goes down with its application.
            call.state = CallState::Ended;
            call.reason = 0;
        }
        leg->drop();
        // Dropping a leg can change whether every application has answered an incoming offer, so
        // the call is settled again.
        settleCall(call);
    }
}

uint32_t Exchange::release(uint32_t applId)
{
    Lock lock(m_mutex);
    auto app = m_apps.find(applId);
    if (!app)
        return kIllegalApplId;
    // The application's calls are cleaned up while it is still in the table; only then is it
    // removed.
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
    // Lengths below 12 or above kMaxMessageLength are traced and refused, and no confirmation is
    // queued.
    if (length < 12 || length > kMaxMessageLength) {
        traceLine("recv app " + std::to_string(app->id) + " refused: message length " +
                  std::to_string(length));
        return kIllegalCommandOrMessageLength;
    }
    // Exactly the declared length is copied, so decoding never reads beyond the message the
    // application announced.
    std::vector<uint8_t> copy(bytes, bytes + length);
    traceMessage("recv", app->id, copy);
    capi::CapiMessage in;
    bool codingError = false;
    // A decoding failure returns its info directly, whereas a coding error is answered with a
    // confirmation instead.
    if (const uint32_t info = capi::driverside::decodePutMessage(*app, copy, in, codingError); info != kNoError)
        return info;
    if (codingError)
        return confirmCodingError(*app, in);
    // Anything that is not a request is handled as a response: takeResponse first checks it
    // against the pending indications and records any violation, then handleResponse acts on it.
    if (in.Subcommand == capi::subREQ)
        return handleRequest(*app, in);
    takeResponse(*app, in);
    return handleResponse(*app, in);
}

uint32_t Exchange::get(uint32_t applId, void **message)
{
    // The application table takes the mutex itself, and so does it for waitForSignal and signalFd.
    return m_apps.get(m_mutex, applId, message);
}

uint32_t Exchange::waitForSignal(uint32_t applId)
{
    return m_apps.waitForSignal(m_mutex, applId);
}

uint32_t Exchange::signalFd(uint32_t applId, int32_t *fd)
{
    return m_apps.signalFd(m_mutex, applId, fd);
}

uint32_t Exchange::manufacturer(char *buffer64)
{
    if (!buffer64)
        return kMessageOsResourceError;
    Lock lock(m_mutex);
    refreshConfigLocked();
    // The buffer is zeroed and at most kManufacturerSize - 1 bytes are copied, so the name is
    // always terminated and a longer one is cut. serialNumber uses the same scheme with
    // kSerialNumberSize.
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
    // Controller 0 asks only for the controller count; 1..count also fills in that controller's
    // fields. With two controllers, 3 is refused and 2 reads controllers[1].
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
    // Because it refreshes settings first, a test can switch installation on or off between cases
    // while no application is registered.
    return m_config.installed ? kNoError : kMessageCapiNotInstalled;
}

}  // namespace capisim
