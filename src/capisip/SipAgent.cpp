/*
 * Runs the SIP side of the bridge on a thread of its own. SipAgent::start spawns run, which builds
 * a Loop, opens the stack (UDP and TCP transports, TLS when an account needs it, a gate listener,
 * a session socket and a message queue) and then spins re_main. Other threads reach the loop by
 * posting tasks under tasksMutex and waking it through the queue; alert may instead enter the
 * stack directly. An incoming INVITE becomes a Call stored under the exchange's call id, with a
 * server transaction until accept hands it to a session. doAlert, doAnswer, doReject and doHangUp
 * then drive the call, and each path ends in finish, either directly or through finishLater from
 * inside a stack handler. Account status is mirrored to a status file, and an optional trace file
 * logs events and raw packets.
 */
#include "SipAgent.h"

#include "SipLoop.h"
#include "SipOutbound.h"

#include "PartyNumbers.h"
#include "SipMapping.h"

#include <re.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <vector>

namespace capisip {

// An unset pl gives an empty string.
std::string sipText(const struct pl &p) { return p.p ? std::string(p.p, p.l) : std::string(); }

std::string addressText(const struct sa *sa)
{
    char buf[64] = "";
    sa_ntop(sa, buf, sizeof buf);
    return buf;
}

// Only a whole decimal number from 1 to 3599999 is taken. Values such as "", "0", "12ms" or
// "3600000" give the fallback, while "1500" gives 1500.
unsigned envMilliseconds(const char *name, unsigned fallback)
{
    const char *v = std::getenv(name);
    if (!v || !*v)
        return fallback;
    char *end = nullptr;
    const unsigned long n = std::strtoul(v, &end, 10);
    return (end && *end == '\0' && n > 0 && n < 3600000) ? unsigned(n) : fallback;
}

namespace {

std::string text(const struct pl &p) { return sipText(p); }

std::string headerValue(const struct sip_msg *msg, const char *name)
{
    const struct sip_hdr *h = sip_msg_xhdr(msg, name);
    return h ? text(h->val) : std::string();
}

// The local address that reaches `peer` (no packet is sent).
bool localAddressTowards(const struct sa *peer, struct sa *local)
{
    // Connecting a UDP socket only fixes the route. getsockname then reports the source address
    // the kernel picked for it.
    const int fd = ::socket(sa_af(peer), SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    bool ok = ::connect(fd, &peer->u.sa, peer->len) == 0;
    struct sockaddr_storage ss = {};
    socklen_t len = sizeof ss;
    // Once ok is false, getsockname is skipped, but the socket is still closed.
    ok = ok && ::getsockname(fd, reinterpret_cast<struct sockaddr *>(&ss), &len) == 0;
    ::close(fd);
    if (ok)
        ok = sa_set_sa(local, reinterpret_cast<struct sockaddr *>(&ss)) == 0;
    return ok;
}

std::string runtimeFolder()
{
    // Example: without XDG_RUNTIME_DIR and with euid 1000 the folder is /tmp/velmora-1000. It is
    // made with mode 0700, and an existing folder is left as it is.
    const char *base = std::getenv("XDG_RUNTIME_DIR");
    std::string dir = base && *base ? std::string(base) + "/velmora"
                                    : "/tmp/velmora-" + std::to_string(::geteuid());
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

}  // namespace

namespace {
// The stack's packet trace hook takes no argument; one agent runs at a time.
SipAgent::Loop *currentLoop = nullptr;
}  // namespace

// The defaults are 2000, 8000 and 40 ms, and the environment can override each one.
SipAgent::Loop::Loop(CallExchange &ex)
    : exchange(ex),
      retryBaseMs(envMilliseconds("VELMORA_CAPISIP_RETRY_MS", 2000)),
      attemptMs(envMilliseconds("VELMORA_CAPISIP_ATTEMPT_MS", 8000)),
      tryingDelayMs(envMilliseconds("VELMORA_CAPISIP_TRYING_MS", 40))
{
}

void SipAgent::Loop::report(const std::string &line)
{
    // Always printed to stderr; written to the trace as well when a trace file is open.
    std::fprintf(stderr, "capisip: %s\n", line.c_str());
    trace(line);
}

void SipAgent::Loop::trace(const std::string &line)
{
    if (!traceFile.is_open())
        return;
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    // Local time as HH:MM:SS.mmm. The milliseconds are the epoch time modulo 1000, so ...12345 ms
    // gives .345.
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                  int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000));
    traceFile << stamp << ' ' << line << '\n';
    // Flushed after each line, so a reader of the trace sees it at once.
    traceFile.flush();
}

void SipAgent::Loop::writeStatus()
{
    // Written whole and renamed, so a reader never sees half a file.
    const std::string dir = runtimeFolder();
    const std::string path = dir + "/capisip.status";
    // The temporary file sits in the same folder, so std::rename replaces the status file in one
    // step.
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        for (const auto &a : accounts)
            out << "Account" << a->index << ' ' << a->cfg.user << '@'
                << (a->cfg.registrar.empty() ? "-" : a->cfg.registrar) << ' ' << a->status << '\n';
    }
    std::rename(temp.c_str(), path.c_str());
}

void SipAgent::Loop::setStatus(Account &a, const std::string &status)
{
    // An unchanged status neither logs nor rewrites the file.
    if (a.status == status)
        return;
    a.status = status;
    report("Account" + std::to_string(a.index) + " " + status);
    writeStatus();
}

namespace {

bool sentByAccountPeer(const SipAgent::Loop::Account &a, const struct sa *src)
{
    // SA_ADDR compares the address only, so a peer sending from another port still matches.
    auto same = [src](const struct sa &p) { return sa_cmp(&p, src, SA_ADDR); };
    return std::any_of(a.peers.begin(), a.peers.end(), same) || std::any_of(a.trusted.begin(), a.trusted.end(), same);
}

}  // namespace

bool SipAgent::Loop::trustedSource(const struct sa *src) const
{
    return std::any_of(accounts.begin(), accounts.end(), [src](const auto &a) { return sentByAccountPeer(*a, src); });
}

// Among accounts whose peers sent the message, the one whose user equals the request-URI user
// wins; otherwise the first such account is used. Example: accounts "100" and "200" on one
// registrar, and an INVITE to 200 picks the second. If no peer matches, the result is null, and
// incoming answers 404.
SipAgent::Loop::Account *SipAgent::Loop::accountFor(const struct sip_msg *msg)
{
    Account *bySource = nullptr;
    for (const auto &a : accounts) {
        if (!sentByAccountPeer(*a, &msg->src))
            continue;
        if (!pl_strcmp(&msg->uri.user, a->cfg.user.c_str()))
            return a.get();
        if (!bySource)
            bySource = a.get();
    }
    return bySource;
}

SipAgent::Loop::Call *SipAgent::Loop::callByCallId(const struct pl &callId)
{
    // pl_strcmp returns 0 on equality. The search is linear over the live calls.
    for (auto &[id, c] : calls)
        if (!pl_strcmp(&callId, c->callId.c_str()))
            return c.get();
    return nullptr;
}

void SipAgent::Loop::later(std::function<void(Loop &)> task)
{
    {
        // later may be called from any thread. The push wakes the loop, whose queue handler takes
        // and runs every queued task.
        std::lock_guard lock(tasksMutex);
        tasks.push_back(std::move(task));
    }
    mqueue_push(mq, 0, nullptr);
}

// Handlers of the stack must not free the object that called them: the
// call goes once the handler has returned.
void SipAgent::Loop::finishLater(Call &call)
{
    // The flag makes repeated calls harmless and tells the stack's handlers, the channel count and
    // the timers to leave the call alone. The task looks the call up by id, because it may be gone
    // by then.
    if (call.finishing)
        return;
    call.finishing = true;
    const int id = call.id;
    later([id](Loop &loop) {
        auto it = loop.calls.find(id);
        if (it != loop.calls.end())
            loop.finish(*it->second);
    });
}

uint16_t SipAgent::Loop::cancelReason(const std::string &callId)
{
    // A reason noted from a CANCEL is used once. Without one, the reason is normal clearing.
    auto it = cancelReasons.find(callId);
    if (it == cancelReasons.end())
        return kReasonNormalClearing;
    const uint16_t reason = it->second;
    cancelReasons.erase(it);
    return reason;
}

void SipAgent::Loop::finish(Call &call)
{
    // The id is copied, because erasing destroys call itself.
    const int id = call.id;
    cancelReasons.erase(call.callId);
    // Timers are stopped before the Call is freed, since their handlers hold a raw pointer to it.
    tmr_cancel(&call.ringTimer);
    tmr_cancel(&call.tryingTimer);
    mem_deref(call.st);
    // Releasing the session ends it; for an established call this sends the BYE.
    mem_deref(call.sess);
    mem_deref(call.rtp);
    mem_deref(const_cast<struct sip_msg *>(call.invite));
    calls.erase(id);
}

// ---- calls --------------------------------------------------------------------

bool SipAgent::Loop::makeAnswer(Call &call, struct mbuf **answer)
{
    // Port 0 lets the system choose the RTP port. The socket is opened once per call and reused
    // when the caller offers again.
    struct sa rtpAddr = local;
    sa_set_port(&rtpAddr, 0);
    if (!call.rtp && udp_listen(&call.rtp, &rtpAddr, [](const struct sa *, struct mbuf *, void *) {
                                    // Speech is not passed on: read and dropped.
                                }, nullptr))
        return false;
    udp_local_get(call.rtp, &rtpAddr);
    struct sdp_session *sdp = nullptr;
    struct sdp_media *media = nullptr;
    bool ok = sdp_session_alloc(&sdp, &local) == 0 &&
              sdp_media_add(&media, sdp, "audio", sa_port(&rtpAddr), "RTP/AVP") == 0 &&
              sdp_format_add(nullptr, media, false, "8", "PCMA", 8000, 1, nullptr, nullptr, nullptr,
                             false, nullptr) == 0 &&
              sdp_format_add(nullptr, media, false, "0", "PCMU", 8000, 1, nullptr, nullptr, nullptr,
                             false, nullptr) == 0;
    // A body in the INVITE is the caller's offer. The answer fails when no format in it matches
    // PCMA or PCMU, and doAnswer then rejects with 488.
    if (ok && call.invite && mbuf_get_left(call.invite->mb)) {
        // The body is copied into a buffer read from position 0, so the INVITE's own buffer
        // position is left untouched.
        struct mbuf *offer = mbuf_alloc(mbuf_get_left(call.invite->mb));
        mbuf_write_mem(offer, mbuf_buf(call.invite->mb), mbuf_get_left(call.invite->mb));
        offer->pos = 0;
        ok = sdp_decode(sdp, offer, true) == 0 && sdp_media_rformat(media, nullptr) != nullptr;
        mem_deref(offer);
    }
    // The last argument is true when the INVITE had no body: our SDP is then the offer, and the
    // caller answers it in the ACK.
    ok = ok && sdp_encode(answer, sdp, !call.invite || !mbuf_get_left(call.invite->mb)) == 0;
    mem_deref(sdp);
    return ok;
}

bool SipAgent::Loop::accept(Call &call, uint16_t code, const char *reason, struct mbuf *desc)
{
    // Once a session holds the call, further provisional or final answers go through it, not
    // through accept.
    if (call.sess)
        return true;
    // The answer goes out now: no 100 after it, and no wake-up of the loop
    // for a timer with nothing left to do.
    tmr_cancel(&call.tryingTimer);
    // mem_deref returns null, so call.st is cleared. sendTrying and later replies then see no
    // transaction of ours.
    call.st = static_cast<struct sip_strans *>(mem_deref(call.st));
    const int err = sipsess_accept(
        &call.sess, sock, call.invite, code, reason, call.account->cfg.user.c_str(), "application/sdp",
        desc, sipAuthHandler, &call.account->cfg, false,
        // A re-offer during the call gets the same answer.
        [](struct mbuf **descp, const struct sip_msg *, void *arg) {
            auto *c = static_cast<Call *>(arg);
            return c->loop->makeAnswer(*c, descp) ? 0 : EPROTO;
        },
        [](const struct sip_msg *, void *) { return 0; },
        [](const struct sip_msg *, void *arg) {
            auto *c = static_cast<Call *>(arg);
            c->established = true;
            Loop &loop = *c->loop;
            loop.trace("call " + std::to_string(c->id) + " established");
            // The application hung up between our 200 and the caller's ACK. The exchange is told
            // now, and the session is ended.
            if (c->byeWhenEstablished) {
                loop.exchange.ended(c->id, kReasonNormalClearing);
                loop.trace("call " + std::to_string(c->id) + " BYE sent");
                loop.finishLater(*c);  // the session's end sends the BYE
                return;
            }
            loop.exchange.established(c->id);
        },
        nullptr, nullptr,
        [](int err, const struct sip_msg *msg, void *arg) {
            auto *c = static_cast<Call *>(arg);
            Loop &loop = *c->loop;
            // Once we are ending the call ourselves, the exchange has been told already, so it is
            // not told twice.
            if (c->finishing)
                return;
            uint16_t reason = loop.cancelReason(c->callId);
            // A missing ACK overrides any reason noted from a CANCEL.
            if (err == ETIMEDOUT)
                reason = kReasonNoAnswer;
            const bool bye = msg && !pl_strcmp(&msg->met, "BYE");
            const char *how = bye ? " BYE from the caller"
                              : err == ETIMEDOUT ? " ended: no ACK for the 200 OK"
                                                 : " ended by the caller";
            loop.trace("call " + std::to_string(c->id) + how);
            loop.exchange.ended(c->id, reason);
            loop.finishLater(*c);
        },
        &call, nullptr);
    if (err) {
        // Nothing holds the INVITE any more: answer it, and end the call.
        report("call " + std::to_string(call.id) + " could not be accepted");
        // call.st was released above, so the INVITE is answered without our transaction.
        sip_treply(nullptr, sip, call.invite, 500, "Server Internal Error");
        exchange.ended(call.id, kReasonTemporaryFailure);
        finishLater(call);
        return false;
    }
    // Stays false after a 180 and becomes true after a 200.
    call.finalSent = code >= 200;
    return true;
}

void SipAgent::Loop::incoming(const struct sip_msg *msg)
{
    Account *account = accountFor(msg);
    if (!account) {
        sip_treply(nullptr, sip, msg, 404, "Not Found");
        return;
    }
    // Channels is the number of calls at once, as the B channels of a line.
    const auto busy = std::count_if(calls.begin(), calls.end(), [account](const auto &c) {
        return c.second->account == account && !c.second->finishing;
    });
    if (busy >= account->cfg.channels) {
        sip_treply(nullptr, sip, msg, 486, "Busy Here");
        trace("INVITE refused: all " + std::to_string(account->cfg.channels) + " channels in use");
        return;
    }
    const CallingParty calling =
        callingParty(headerValue(msg, "P-Asserted-Identity"), text(msg->from.val),
                     headerValue(msg, "Privacy"), config.countryCode);
    OfferedCall offer;
    offer.controller = uint8_t(account->index);
    // The CIP is derived from the INVITE's body text.
    offer.cip = cipForOffer(std::string_view(reinterpret_cast<const char *>(mbuf_buf(msg->mb)),
                                             mbuf_get_left(msg->mb)));
    offer.callingDigits = calling.digits;
    offer.callingRestricted = calling.restricted;
    offer.callingUnavailable = calling.unavailable;
    offer.callingScreened = calling.asserted;
    // A configured number wins over the user part of To; both go through dialForm.
    offer.calledDigits = account->cfg.number.empty()
                             ? dialForm(userPartOf(text(msg->to.val)), config.countryCode)
                             : dialForm(account->cfg.number, config.countryCode);
    // The application is woken once this INVITE is handled: its 180 then
    // finds the stack free instead of waiting for this thread.
    CallExchange::WakeHold wakeHold(exchange);
    auto call = std::make_unique<Call>();
    call->account = account;
    // The extra reference keeps the INVITE alive after this handler returns. It is released in
    // finish, or below on refusal.
    call->invite = static_cast<const struct sip_msg *>(mem_ref(const_cast<struct sip_msg *>(msg)));
    call->callId = text(msg->callid);
    call->loop = this;
    // Our own server transaction until a session takes over: it repeats the
    // 100 for repeated INVITEs and reports a CANCEL.
    sip_strans_alloc(&call->st, sip, msg, [](void *arg) {
        auto *c = static_cast<Call *>(arg);
        Loop &loop = *c->loop;
        if (c->finishing)
            return;
        // Consumes the Reason the trace handler noted from this CANCEL.
        const uint16_t reason = loop.cancelReason(c->callId);
        loop.trace("call " + std::to_string(c->id) + " cancelled" +
                   (reason == kReasonAnsweredElsewhere ? " (answered elsewhere)" : ""));
        // This 487 ends the INVITE; the CANCEL itself is answered by the transaction layer.
        sip_treply(&c->st, loop.sip, c->invite, 487, "Request Terminated");
        loop.exchange.ended(c->id, reason);
        loop.finishLater(*c);
    }, call.get());
    // An id of 0 means no application took the call.
    const int id = exchange.offer(offer);
    if (traceFile.is_open())
        trace("INVITE from " + (calling.restricted ? std::string("(withheld)") : calling.digits) + " to " +
              offer.calledDigits + " cip " + std::to_string(offer.cip) +
              (id ? " offered as call " + std::to_string(id) : " not offered"));
    if (!id) {
        // The call never enters calls and no timer has started yet, so releasing the transaction
        // and the INVITE is all that is needed; the unique_ptr frees the Call on return.
        sip_treply(&call->st, sip, msg, kNotListening.code, kNotListening.reason);
        mem_deref(call->st);
        mem_deref(const_cast<struct sip_msg *>(call->invite));
        return;
    }
    call->id = id;
    // A UAS that answers within 200 ms need not send 100 Trying: an
    // application that alerts at once makes the 180 the first and only
    // provisional answer; a slow one still stops the INVITE's repetitions.
    tmr_init(&call->tryingTimer);
    // The default of 40 ms can be changed with VELMORA_CAPISIP_TRYING_MS.
    tmr_start(&call->tryingTimer, tryingDelayMs, [](void *arg) {
        auto *c = static_cast<Call *>(arg);
        c->loop->sendTrying(*c);
    }, call.get());
    // A call nobody answers and whose CANCEL never comes must end some time.
    tmr_init(&call->ringTimer);
    // ringLimit is in seconds. Example: 120 gives 120000 ms.
    tmr_start(&call->ringTimer, uint64_t(config.ringLimit) * 1000, [](void *arg) {
        auto *c = static_cast<Call *>(arg);
        c->loop->ringLimitReached(*c);
    }, call.get());
    // The Call lives on the heap, so the pointer handed to the timers and the transaction stays
    // valid until finish.
    calls[id] = std::move(call);
}

void SipAgent::Loop::sendTrying(Call &call)
{
    // Once a session took the INVITE over, or a final answer went out, the
    // transaction has its answer.
    if (call.sess || !call.st || call.finishing)
        return;
    sip_treply(&call.st, sip, call.invite, 100, "Trying");
    if (traceFile.is_open())
        trace("call " + std::to_string(call.id) + " 100 Trying");
}

void SipAgent::Loop::ringLimitReached(Call &call)
{
    // Once a call is answered, the ring limit no longer applies.
    if (call.answered || call.finishing)
        return;
    trace("call " + std::to_string(call.id) + " rang " + std::to_string(config.ringLimit) + " s, ended");
    const int id = call.id;
    // After a 180 the session holds the INVITE, so the rejection goes through it; before that,
    // through our transaction.
    if (call.sess)
        sipsess_reject(call.sess, kNotListening.code, kNotListening.reason, nullptr);
    else
        sip_treply(&call.st, sip, call.invite, kNotListening.code, kNotListening.reason);
    exchange.ended(id, kReasonNoAnswer);
    finish(call);
}

void SipAgent::Loop::doAlert(int id)
{
    auto it = calls.find(id);
    // A call the caller cancelled meanwhile has its final answer already.
    if (it == calls.end() || it->second->sess || it->second->finishing)
        return;
    if (accept(*it->second, 180, "Ringing", nullptr) && traceFile.is_open())
        trace("call " + std::to_string(id) + " 180 Ringing");
}

void SipAgent::Loop::doAnswer(int id)
{
    auto it = calls.find(id);
    if (it == calls.end())
        return;
    Call &call = *it->second;
    struct mbuf *desc = nullptr;
    if (!makeAnswer(call, &desc)) {
        mem_deref(desc);
        trace("call " + std::to_string(id) + " offers no usable codec");
        doReject(id, 488, "Not Acceptable Here");
        exchange.ended(id, 0x34D8);
        return;
    }
    // After a 180 the session already exists and is answered. Otherwise accept sends the 200
    // directly.
    const bool ok = call.sess ? sipsess_answer(call.sess, 200, "OK", desc, nullptr) == 0
                              : accept(call, 200, "OK", desc);
    mem_deref(desc);
    if (ok) {
        // answered turns a later doReject into a hang-up and disarms the ring limit.
        call.answered = call.finalSent = true;
        trace("call " + std::to_string(id) + " 200 OK");
    }
}

void SipAgent::Loop::doReject(int id, uint16_t code, const char *reason)
{
    auto it = calls.find(id);
    if (it == calls.end())
        return;
    Call &call = *it->second;
    if (call.answered)
        return doHangUp(id);
    if (call.sess)
        sipsess_reject(call.sess, code, reason, nullptr);
    else
        sip_treply(&call.st, sip, call.invite, code, reason);
    trace("call " + std::to_string(id) + " " + std::to_string(code) + " " + reason);
    finish(call);
}

void SipAgent::Loop::doHangUp(int id)
{
    auto it = calls.find(id);
    if (it == calls.end())
        return;
    Call &call = *it->second;
    // Hanging up before answering declines the call.
    if (!call.answered)
        return doReject(id, kDeclined.code, kDeclined.reason);
    // Answered but not yet acknowledged: the established handler ends the call once the ACK
    // arrives.
    if (!call.established) {
        call.byeWhenEstablished = true;  // after the caller's ACK
        return;
    }
    trace("call " + std::to_string(id) + " BYE sent");
    finish(call);  // the session's end sends the BYE
}

// ---- set-up -----------------------------------------------------------------------

bool SipAgent::Loop::open()
{
    // The trace is appended to, never truncated.
    if (const char *t = std::getenv("VELMORA_CAPISIP_TRACE"); t && *t)
        traceFile.open(t, std::ios::app);
    resolver = std::make_unique<HostResolver>();
    // The instance id is loaded or created only when some account uses outbound.
    if (std::any_of(config.accounts.begin(), config.accounts.end(), usesOutbound))
        instanceId = loadOrCreateInstanceId(instanceIdPath());
    int index = 0;
    for (const SipAccount &cfg : config.accounts) {
        auto a = std::make_unique<Account>();
        // Indexes start at 1. They serve as the controller number of offered calls and in the
        // "AccountN" status lines.
        a->index = ++index;
        a->cfg = cfg;
        a->loop = this;
        a->expires = cfg.expires;
        // A random Call-ID and From tag are chosen for each account.
        a->callId = std::to_string(rand_u64()) + "@velmora";
        a->fromTag = std::to_string(rand_u32());
        tmr_init(&a->retryTimer);
        tmr_init(&a->attemptTimer);
        tmr_init(&a->refreshTimer);
        tmr_init(&a->probeTimer);
        sip_auth_alloc(&a->auth, sipAuthHandler, &a->cfg, false);
        if (cfg.registrar.empty())
            a->status = "direct calls only";
        // A transport error overrides "direct calls only".
        if (!cfg.transportError.empty())
            a->status = "failed (" + cfg.transportError + ")";
        Account *acc = a.get();
        for (const std::string &host : cfg.trustedHosts) {
            struct sa known;
            // Literal or hosts-file addresses are trusted at once. Other names are resolved in the
            // background and added when the answer comes; until then the gate refuses their
            // requests. The callback holds raw pointers, which is sound because close resets the
            // resolver before the accounts are released.
            if (resolver->addressWithoutLookup(host, &known)) {
                a->trusted.push_back(known);
                continue;
            }
            resolver->resolve(host, 0, SipTransport::Udp, [this, acc, host](std::vector<SipTarget> found) {
                if (found.empty())
                    report("trusted host " + host + " unknown, left out");
                for (const SipTarget &t : found)
                    acc->trusted.push_back(t.address);
            });
        }
        accounts.push_back(std::move(a));
    }
    // Listen on the address that reaches the first registrar known without a
    // lookup; else on the one the default route leaves from.
    sa_init(&local, AF_INET);
    bool found = false;
    for (const auto &a : accounts) {
        // The outbound proxy is used when there is one, otherwise the registrar; the trusted hosts
        // follow it.
        std::vector<std::string> hosts{a->cfg.outboundProxy.empty() ? a->cfg.registrarHost() : a->cfg.proxyHost()};
        hosts.insert(hosts.end(), a->cfg.trustedHosts.begin(), a->cfg.trustedHosts.end());
        for (const std::string &host : hosts) {
            struct sa peer;
            if (!found && resolver->addressWithoutLookup(host, &peer)) {
                // Port 5060 only gives connect a complete address; nothing is sent.
                sa_set_port(&peer, 5060);
                found = localAddressTowards(&peer, &local);
            }
        }
        if (found)
            break;
    }
    // The default route's source address is tried first, then loopback.
    if (!found && net_default_source_addr_get(AF_INET, &local) != 0)
        sa_set_str(&local, "127.0.0.1", 0);
    sa_set_port(&local, config.localPort);

    // UDP and TCP share the local address and port. TLS is added by openTls, and any failure makes
    // open return false.
    if (sip_alloc(&sip, nullptr, 32, 32, 32, "Velmora capisip", nullptr, nullptr) ||
        sip_transp_add(sip, SIP_TRANSP_UDP, &local) || sip_transp_add(sip, SIP_TRANSP_TCP, &local) || !openTls()) {
        report("cannot listen on " + addressText(&local) + " port " + std::to_string(config.localPort));
        return false;
    }
    // The trace hook has no argument, so it finds the loop through this global.
    currentLoop = this;
    sip_set_trace_handler(sip, [](bool tx, enum sip_transp, const struct sa *src, const struct sa *dst,
                                  const uint8_t *pkt, size_t len, void *) {
        Loop *loop = currentLoop;
        if (!loop)
            return;
        if (loop->traceFile.is_open())
            loop->traceFile << (tx ? "send to " + addressText(dst) + ":" + std::to_string(sa_port(dst))
                                   : "recv from " + addressText(src) + ":" + std::to_string(sa_port(src)))
                            << '\n' << std::string(reinterpret_cast<const char *>(pkt), len) << std::endl;
        // The transaction layer answers a CANCEL itself; its Reason is
        // noted here for the DISCONNECT_IND that follows. The stack has
        // decoded the message already: only the two headers are looked up.
        if (tx || len < 7 || std::memcmp(pkt, "CANCEL ", 7) != 0)
            return;
        const std::string_view raw(reinterpret_cast<const char *>(pkt), len);
        const std::string callId = rawHeaderValue(raw, "Call-ID", 'i');
        struct pl id;
        pl_set_str(&id, callId.c_str());
        // Only CANCELs for a known call are noted. The entry is consumed by cancelReason or erased
        // in finish.
        if (!callId.empty() && loop->callByCallId(id))
            loop->cancelReasons[callId] = reasonForCancel(rawHeaderValue(raw, "Reason"));
    });
    // Every request passes this gate first: strangers are refused before
    // anything reaches a session.
    sip_listen(&gate, sip, true, [](const struct sip_msg *msg, void *arg) -> bool {
        auto *loop = static_cast<Loop *>(arg);
        // Within a call (ACK, BYE) the caller may come straight from its own
        // address: a proxy without Record-Route leaves the dialog to the ends.
        // Our Call-ID and tag are what proves it is the call's peer.
        const bool inOurDialog = pl_isset(&msg->to.tag) && loop->callByCallId(msg->callid) != nullptr;
        if (!inOurDialog && !loop->trustedSource(&msg->src)) {
            // An ACK is never answered in SIP, so it is dropped silently.
            if (pl_strcmp(&msg->met, "ACK"))
                sip_reply(loop->sip, msg, 403, "Forbidden");
            loop->report("refused " + text(msg->met) + " from " + addressText(&msg->src));
            // Returning true consumes the request; false passes it on to the session socket.
            return true;
        }
        // Routers ask their phones now and then whether they are still there.
        if (!pl_strcmp(&msg->met, "OPTIONS")) {
            sip_reply(loop->sip, msg, 200, "OK");
            return true;
        }
        return false;
    }, this);
    if (sipsess_listen(&sock, sip, 32, [](const struct sip_msg *msg, void *arg) {
            static_cast<Loop *>(arg)->incoming(msg);
        }, this)) {
        report("cannot take calls");
        return false;
    }
    if (mqueue_alloc(&mq, [](int, void *, void *arg) {
            auto *loop = static_cast<Loop *>(arg);
            // Tasks are swapped out under the lock and run outside it, so a task may queue further
            // tasks without deadlock.
            std::deque<std::function<void(Loop &)>> run;
            {
                std::lock_guard lock(loop->tasksMutex);
                run.swap(loop->tasks);
            }
            for (auto &task : run)
                task(*loop);
        }, this))
        return false;
    struct sa bound;
    // The UDP address actually bound is what gets reported.
    sip_transp_laddr(sip, &bound, SIP_TRANSP_UDP, nullptr);
    report("listening on " + addressText(&bound) + " port " + std::to_string(sa_port(&bound)));
    // Registrations start only after every listener is in place.
    for (auto &a : accounts)
        startRegistration(*a);
    writeStatus();
    return true;
}

bool SipAgent::Loop::openTls()
{
    // Only TLS accounts without a transport error count. The system CA store is loaded if any of
    // them has no CA file of its own.
    bool any = false, systemStore = false;
    for (const auto &a : accounts)
        if (a->cfg.transport == SipTransport::Tls && a->cfg.transportError.empty()) {
            any = true;
            systemStore = systemStore || a->cfg.caFile.empty();
        }
    if (!any)
        return true;
    if (tls_alloc(&tls, TLS_METHOD_SSLV23, nullptr, nullptr))
        return false;
    // No "accept any certificate": the server must show one that a CA we
    // trust signed, for the name we asked for.
    SSL_CTX *ctx = tls_openssl_context(tls);
    // With SSL_VERIFY_PEER and no callback, a certificate that fails verification ends the
    // handshake.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_verify_depth(ctx, 8);
    if (systemStore)
        SSL_CTX_set_default_verify_paths(ctx);
    X509_VERIFY_PARAM *param = SSL_CTX_get0_param(ctx);
    // Rejects partial wildcards such as "f*.example.org".
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    for (const auto &a : accounts) {
        if (a->cfg.transport != SipTransport::Tls || !a->cfg.transportError.empty())
            continue;
        if (!a->cfg.caFile.empty() && tls_add_ca(tls, a->cfg.caFile.c_str()) != 0)
            report("Account" + std::to_string(a->index) + " CA file " + a->cfg.caFile + " not readable");
        const std::string host = a->cfg.outboundProxy.empty() ? a->cfg.registrarHost() : a->cfg.proxyHost();
        struct sa literal;
        // A literal address is checked against the certificate's IP entries; a name is added to
        // the accepted host names.
        if (sa_set_str(&literal, host.c_str(), 0) == 0)
            X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
        else
            X509_VERIFY_PARAM_add1_host(param, host.c_str(), 0);
    }
    // Our own TLS port is any free one: the provider reaches us over the
    // connection the registration opened.
    struct sa tlsLocal = local;
    sa_set_port(&tlsLocal, 0);
    return sip_transp_add(sip, SIP_TRANSP_TLS, &tlsLocal, tls) == 0;
}

void SipAgent::Loop::close()
{
    // finish removes each call from calls, so this loop always ends. An INVITE not yet answered or
    // taken over gets a 480 first.
    while (!calls.empty()) {
        Call &call = *calls.begin()->second;
        if (!call.answered && !call.sess && call.invite)
            sip_treply(nullptr, sip, call.invite, 480, "Temporarily Unavailable");
        finish(call);
    }
    for (auto &a : accounts) {
        stopRegistration(*a);
        a->status = "stopped";
    }
    // The resolver goes before the accounts, so no pending resolve callback runs against them.
    resolver.reset();
    if (!accounts.empty())
        writeStatus();
    // Cleared before sip_close, so the trace hook no longer reaches this loop.
    currentLoop = nullptr;
    sock = static_cast<struct sipsess_sock *>(mem_deref(sock));
    gate = static_cast<struct sip_lsnr *>(mem_deref(gate));
    if (sip)
        sip_close(sip, false);
    mq = static_cast<struct mqueue *>(mem_deref(mq));
    tls = static_cast<struct tls *>(mem_deref(tls));
}

// ---- the agent ---------------------------------------------------------------------

SipAgent::SipAgent(CallExchange &exchange) : exchange_(exchange) {}

SipAgent::~SipAgent() { stop(); }

bool SipAgent::start(const SipConfig &config)
{
    // Any running agent is stopped first. The promise reports whether open succeeded; on failure
    // the thread ends by itself and is joined here.
    stop();
    auto started = std::make_shared<std::promise<bool>>();
    auto result = started->get_future();
    thread_ = std::thread(&SipAgent::run, this, config, started);
    if (result.get())
        return true;
    thread_.join();
    return false;
}

void SipAgent::run(SipConfig config, std::shared_ptr<std::promise<bool>> started)
{
    if (libre_init() != 0) {
        started->set_value(false);
        return;
    }
    // The Loop is created and deleted on this thread only.
    Loop *loop = new Loop(exchange_);
    loop->config = std::move(config);
    const bool ok = loop->open();
    if (ok) {
        // loop_ is published only after open succeeds, so tasks posted earlier are dropped.
        std::lock_guard lock(mutex_);
        loop_ = loop;
    }
    started->set_value(ok);
    if (ok) {
        exchange_.setLink(this);
        {
            std::lock_guard lock(directMutex_);
            directLoop_ = loop;
        }
        // Runs until re_cancel, which stop posts as a task.
        re_main(nullptr);
        {
            std::lock_guard lock(directMutex_);
            directLoop_ = nullptr;
        }
        exchange_.setLink(nullptr);
        {
            std::lock_guard lock(mutex_);
            loop_ = nullptr;
        }
        loop->close();
        // Let the unregistration go out before the stack goes down.
        struct tmr grace;
        tmr_init(&grace);
        // After 300 ms the second re_main is cancelled; until then it sends the unregistrations
        // close started.
        tmr_start(&grace, 300, [](void *) { re_cancel(); }, nullptr);
        re_main(nullptr);
        tmr_cancel(&grace);
    } else {
        loop->close();
    }
    loop->releaseAccounts();
    loop->sip = static_cast<struct sip *>(mem_deref(loop->sip));
    delete loop;
    libre_close();
}

void SipAgent::stop()
{
    if (!thread_.joinable())
        return;
    // re_cancel runs on the loop thread as a task and ends the first re_main.
    post([](Loop &) { re_cancel(); });
    thread_.join();
}

void SipAgent::post(std::function<void(Loop &)> task)
{
    std::lock_guard lock(mutex_);
    // Without a running loop the task is dropped, for example an answer after stop.
    if (!loop_)
        return;
    {
        std::lock_guard tasksLock(loop_->tasksMutex);
        loop_->tasks.push_back(std::move(task));
    }
    mqueue_push(loop_->mq, 0, nullptr);
}

void SipAgent::alert(int call)
{
    // The 180 leaves from the application's thread at once: waiting until the
    // agent thread gets a core is most of the ringing delay on a busy machine.
    if (std::this_thread::get_id() != thread_.get_id()) {
        std::lock_guard lock(directMutex_);
        if (directLoop_) {
            // A 180 starts no timer, so the loop's wait stays right and the
            // loop is not woken: a failed one ends its call through a task,
            // which wakes it.
            re_thread_enter();
            directLoop_->doAlert(call);
            re_thread_leave();
            return;
        }
    }
    post([call](Loop &l) { l.doAlert(call); });
}

void SipAgent::answer(int call)
{
    post([call](Loop &l) { l.doAnswer(call); });
}

void SipAgent::reject(int call, uint16_t code, const char *reason)
{
    post([call, code, reason](Loop &l) { l.doReject(call, code, reason); });
}

void SipAgent::hangUp(int call)
{
    post([call](Loop &l) { l.doHangUp(call); });
}

}  // namespace capisip
