#include "SipAgent.h"

#include "PartyNumbers.h"
#include "SipMapping.h"

#include <re.h>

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

namespace {

std::string text(const struct pl &p) { return p.p ? std::string(p.p, p.l) : std::string(); }

std::string headerValue(const struct sip_msg *msg, const char *name)
{
    const struct sip_hdr *h = sip_msg_xhdr(msg, name);
    return h ? text(h->val) : std::string();
}

std::string addressText(const struct sa *sa)
{
    char buf[64] = "";
    sa_ntop(sa, buf, sizeof buf);
    return buf;
}

unsigned envMilliseconds(const char *name, unsigned fallback)
{
    const char *v = std::getenv(name);
    if (!v || !*v)
        return fallback;
    char *end = nullptr;
    const unsigned long n = std::strtoul(v, &end, 10);
    return (end && *end == '\0' && n > 0 && n < 3600000) ? unsigned(n) : fallback;
}

// Resolves a host name or address literal (numeric lookups only when it is one).
bool resolve(const std::string &host, uint16_t port, struct sa *out)
{
    if (host.empty())
        return false;
    if (sa_set_str(out, host.c_str(), port) == 0)
        return true;
    struct addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    struct addrinfo *res = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res)
        return false;
    const bool ok = sa_set_sa(out, res->ai_addr) == 0;
    freeaddrinfo(res);
    if (ok)
        sa_set_port(out, port);
    return ok;
}

// The local address that reaches `peer` (no packet is sent).
bool localAddressTowards(const struct sa *peer, struct sa *local)
{
    const int fd = ::socket(sa_af(peer), SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    bool ok = ::connect(fd, &peer->u.sa, peer->len) == 0;
    struct sockaddr_storage ss = {};
    socklen_t len = sizeof ss;
    ok = ok && ::getsockname(fd, reinterpret_cast<struct sockaddr *>(&ss), &len) == 0;
    ::close(fd);
    if (ok)
        ok = sa_set_sa(local, reinterpret_cast<struct sockaddr *>(&ss)) == 0;
    return ok;
}

std::string runtimeFolder()
{
    const char *base = std::getenv("XDG_RUNTIME_DIR");
    std::string dir = base && *base ? std::string(base) + "/velmora"
                                    : "/tmp/velmora-" + std::to_string(::geteuid());
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

}  // namespace

// ---- the loop ---------------------------------------------------------------

struct SipAgent::Loop {
    struct Account {
        int index = 0;  // 1-based, the CAPI controller
        SipAccount cfg;
        struct sa registrar;
        bool hasRegistrar = false;
        std::vector<struct sa> trusted;
        struct sipreg *reg = nullptr;
        struct tmr retryTimer;
        struct tmr attemptTimer;
        unsigned failures = 0;
        bool registered = false;
        std::string status = "idle";
        Loop *loop = nullptr;
    };
    struct Call {
        int id = 0;
        Account *account = nullptr;
        const struct sip_msg *invite = nullptr;  // referenced until the final response
        std::string callId;
        struct sip_strans *st = nullptr;  // ours until a session takes the INVITE over
        struct sipsess *sess = nullptr;
        struct udp_sock *rtp = nullptr;
        bool finishing = false;
        bool finalSent = false;
        bool answered = false;
        bool established = false;
        bool byeWhenEstablished = false;
        Loop *loop = nullptr;
    };

    CallExchange &exchange;
    SipConfig config;
    struct sip *sip = nullptr;
    struct sipsess_sock *sock = nullptr;
    struct sip_lsnr *gate = nullptr;
    struct mqueue *mq = nullptr;
    struct sa local;
    std::vector<std::unique_ptr<Account>> accounts;
    std::map<int, std::unique_ptr<Call>> calls;
    std::mutex tasksMutex;
    std::deque<std::function<void(Loop &)>> tasks;
    std::ofstream traceFile;
    std::map<std::string, uint16_t> cancelReasons;  // by Call-ID, from the CANCEL's Reason
    unsigned retryBaseMs = envMilliseconds("VELMORA_CAPISIP_RETRY_MS", 2000);
    unsigned attemptMs = envMilliseconds("VELMORA_CAPISIP_ATTEMPT_MS", 8000);

    explicit Loop(CallExchange &ex) : exchange(ex) {}

    void trace(const std::string &line);
    void writeStatus();
    bool open();
    void close();

    void startRegistration(Account &a);
    void registrationFailed(Account &a, const std::string &why);
    void setStatus(Account &a, const std::string &status);

    bool trustedSource(const struct sa *src) const;
    Account *accountFor(const struct sip_msg *msg);
    void incoming(const struct sip_msg *msg);
    Call *callByCallId(const struct pl &callId);
    void finish(Call &call);
    void finishLater(Call &call);
    void later(std::function<void(Loop &)> task);
    uint16_t cancelReason(const std::string &callId);
    bool makeAnswer(Call &call, struct mbuf **answer);
    bool accept(Call &call, uint16_t code, const char *reason, struct mbuf *desc);

    void doAlert(int id);
    void doAnswer(int id);
    void doReject(int id, uint16_t code, const char *reason);
    void doHangUp(int id);
};

namespace {
// The stack's packet trace hook takes no argument; one agent runs at a time.
SipAgent::Loop *currentLoop = nullptr;
}  // namespace

void SipAgent::Loop::trace(const std::string &line)
{
    std::fprintf(stderr, "capisip: %s\n", line.c_str());
    if (!traceFile.is_open())
        return;
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                  int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000));
    traceFile << stamp << ' ' << line << '\n';
    traceFile.flush();
}

void SipAgent::Loop::writeStatus()
{
    // Written whole and renamed, so a reader never sees half a file.
    const std::string dir = runtimeFolder();
    const std::string path = dir + "/capisip.status";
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
    if (a.status == status)
        return;
    a.status = status;
    trace("Account" + std::to_string(a.index) + " " + status);
    writeStatus();
}

bool SipAgent::Loop::trustedSource(const struct sa *src) const
{
    for (const auto &a : accounts) {
        if (a->hasRegistrar && sa_cmp(&a->registrar, src, SA_ADDR))
            return true;
        for (const struct sa &t : a->trusted)
            if (sa_cmp(&t, src, SA_ADDR))
                return true;
    }
    return false;
}

SipAgent::Loop::Account *SipAgent::Loop::accountFor(const struct sip_msg *msg)
{
    Account *bySource = nullptr;
    for (const auto &a : accounts) {
        bool fromHere = a->hasRegistrar && sa_cmp(&a->registrar, &msg->src, SA_ADDR);
        for (const struct sa &t : a->trusted)
            fromHere = fromHere || sa_cmp(&t, &msg->src, SA_ADDR);
        if (!fromHere)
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
    for (auto &[id, c] : calls)
        if (!pl_strcmp(&callId, c->callId.c_str()))
            return c.get();
    return nullptr;
}

void SipAgent::Loop::later(std::function<void(Loop &)> task)
{
    {
        std::lock_guard lock(tasksMutex);
        tasks.push_back(std::move(task));
    }
    mqueue_push(mq, 0, nullptr);
}

// Handlers of the stack must not free the object that called them: the
// call goes once the handler has returned.
void SipAgent::Loop::finishLater(Call &call)
{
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
    auto it = cancelReasons.find(callId);
    if (it == cancelReasons.end())
        return kReasonNormalClearing;
    const uint16_t reason = it->second;
    cancelReasons.erase(it);
    return reason;
}

void SipAgent::Loop::finish(Call &call)
{
    const int id = call.id;
    cancelReasons.erase(call.callId);
    mem_deref(call.st);
    mem_deref(call.sess);
    mem_deref(call.rtp);
    mem_deref(const_cast<struct sip_msg *>(call.invite));
    calls.erase(id);
}

// ---- registration -------------------------------------------------------------

namespace {

int authHandler(char **user, char **password, const char *, void *arg)
{
    auto *account = static_cast<SipAccount *>(arg);
    int err = str_dup(user, account->authUser.c_str());
    err |= str_dup(password, account->password.c_str());
    return err;
}

}  // namespace

void SipAgent::Loop::registrationFailed(Account &a, const std::string &why)
{
    a.registered = false;
    a.reg = static_cast<struct sipreg *>(mem_deref(a.reg));
    tmr_cancel(&a.attemptTimer);
    // Back-off: the base interval doubling up to five minutes.
    const unsigned shift = std::min(a.failures, 8u);
    const uint64_t wait = std::min<uint64_t>(uint64_t(retryBaseMs) << shift, 300000);
    ++a.failures;
    setStatus(a, "failed " + why);
    tmr_start(&a.retryTimer, wait, [](void *arg) {
        auto *acc = static_cast<Account *>(arg);
        acc->loop->startRegistration(*acc);
    }, &a);
}

void SipAgent::Loop::startRegistration(Account &a)
{
    if (!a.hasRegistrar)
        return;
    const bool tcp = a.cfg.transport == "tcp";
    char regUri[300], aor[300];
    std::snprintf(regUri, sizeof regUri, "sip:%s%s", a.cfg.registrar.c_str(), tcp ? ";transport=tcp" : "");
    std::snprintf(aor, sizeof aor, "sip:%s@%s", a.cfg.user.c_str(), a.cfg.domain.c_str());
    mem_deref(a.reg);
    a.reg = nullptr;
    const int err = sipreg_register(
        &a.reg, sip, regUri, aor, nullptr, aor, a.cfg.expires, a.cfg.user.c_str(), nullptr, 0, 0,
        authHandler, &a.cfg, false,
        [](int err, const struct sip_msg *msg, void *arg) {
            auto *acc = static_cast<Account *>(arg);
            Loop &loop = *acc->loop;
            if (err) {
                char buf[64];
                loop.registrationFailed(*acc, std::string("(") + str_error(err, buf, sizeof buf) + ")");
                return;
            }
            if (msg->scode < 200)
                return;
            const std::string line = std::to_string(msg->scode) + " " + text(msg->reason);
            if (msg->scode < 300) {
                tmr_cancel(&acc->attemptTimer);
                acc->failures = 0;
                acc->registered = true;
                loop.setStatus(*acc, "registered " + line);
                return;
            }
            loop.registrationFailed(*acc, line);
        },
        &a, nullptr, nullptr);
    if (err) {
        char buf[64];
        registrationFailed(a, std::string("(") + str_error(err, buf, sizeof buf) + ")");
        return;
    }
    if (a.status.rfind("failed", 0) != 0)
        setStatus(a, "registering");
    // A registrar that never answers counts as failed long before the
    // transaction itself would time out.
    tmr_start(&a.attemptTimer, attemptMs, [](void *arg) {
        auto *acc = static_cast<Account *>(arg);
        if (!acc->registered)
            acc->loop->registrationFailed(*acc, "(no answer)");
    }, &a);
}

// ---- calls --------------------------------------------------------------------

bool SipAgent::Loop::makeAnswer(Call &call, struct mbuf **answer)
{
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
    if (ok && call.invite && mbuf_get_left(call.invite->mb)) {
        struct mbuf *offer = mbuf_alloc(mbuf_get_left(call.invite->mb));
        mbuf_write_mem(offer, mbuf_buf(call.invite->mb), mbuf_get_left(call.invite->mb));
        offer->pos = 0;
        ok = sdp_decode(sdp, offer, true) == 0 && sdp_media_rformat(media, nullptr) != nullptr;
        mem_deref(offer);
    }
    ok = ok && sdp_encode(answer, sdp, !call.invite || !mbuf_get_left(call.invite->mb)) == 0;
    mem_deref(sdp);
    return ok;
}

bool SipAgent::Loop::accept(Call &call, uint16_t code, const char *reason, struct mbuf *desc)
{
    if (call.sess)
        return true;
    call.st = static_cast<struct sip_strans *>(mem_deref(call.st));
    const int err = sipsess_accept(
        &call.sess, sock, call.invite, code, reason, call.account->cfg.user.c_str(), "application/sdp",
        desc, authHandler, &call.account->cfg, false,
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
            if (c->finishing)
                return;
            uint16_t reason = loop.cancelReason(c->callId);
            if (err == ETIMEDOUT)
                reason = kReasonNoAnswer;
            const bool bye = msg && !pl_strcmp(&msg->met, "BYE");
            loop.trace("call " + std::to_string(c->id) + (bye ? " BYE from the caller" : " ended by the caller"));
            loop.exchange.ended(c->id, reason);
            loop.finishLater(*c);
        },
        &call, nullptr);
    if (err) {
        // Nothing holds the INVITE any more: answer it, and end the call.
        trace("call " + std::to_string(call.id) + " could not be accepted");
        sip_treply(nullptr, sip, call.invite, 500, "Server Internal Error");
        exchange.ended(call.id, kReasonTemporaryFailure);
        finishLater(call);
        return false;
    }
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
    const CallingParty calling =
        callingParty(headerValue(msg, "P-Asserted-Identity"), text(msg->from.val),
                     headerValue(msg, "Privacy"), config.countryCode);
    OfferedCall offer;
    offer.controller = uint8_t(account->index);
    offer.cip = cipForOffer(std::string_view(reinterpret_cast<const char *>(mbuf_buf(msg->mb)),
                                             mbuf_get_left(msg->mb)));
    offer.callingDigits = calling.digits;
    offer.callingRestricted = calling.restricted;
    offer.callingUnavailable = calling.unavailable;
    offer.callingScreened = calling.asserted;
    offer.calledDigits = account->cfg.number.empty()
                             ? dialForm(userPartOf(text(msg->to.val)), config.countryCode)
                             : dialForm(account->cfg.number, config.countryCode);
    const int id = exchange.offer(offer);
    trace("INVITE from " + (calling.restricted ? std::string("(withheld)") : calling.digits) + " to " +
          offer.calledDigits + " cip " + std::to_string(offer.cip) +
          (id ? " offered as call " + std::to_string(id) : " not offered"));
    if (!id) {
        sip_treply(nullptr, sip, msg, kNotListening.code, kNotListening.reason);
        return;
    }
    auto call = std::make_unique<Call>();
    call->id = id;
    call->account = account;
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
        const uint16_t reason = loop.cancelReason(c->callId);
        loop.trace("call " + std::to_string(c->id) + " cancelled" +
                   (reason == kReasonAnsweredElsewhere ? " (answered elsewhere)" : ""));
        sip_treply(&c->st, loop.sip, c->invite, 487, "Request Terminated");
        loop.exchange.ended(c->id, reason);
        loop.finishLater(*c);
    }, call.get());
    sip_treply(&call->st, sip, msg, 100, "Trying");
    calls[id] = std::move(call);
}

void SipAgent::Loop::doAlert(int id)
{
    auto it = calls.find(id);
    if (it == calls.end() || it->second->sess)
        return;
    if (accept(*it->second, 180, "Ringing", nullptr))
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
    const bool ok = call.sess ? sipsess_answer(call.sess, 200, "OK", desc, nullptr) == 0
                              : accept(call, 200, "OK", desc);
    mem_deref(desc);
    if (ok) {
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
    if (!call.answered)
        return doReject(id, kDeclined.code, kDeclined.reason);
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
    if (const char *t = std::getenv("VELMORA_CAPISIP_TRACE"); t && *t)
        traceFile.open(t, std::ios::app);
    int index = 0;
    for (const SipAccount &cfg : config.accounts) {
        auto a = std::make_unique<Account>();
        a->index = ++index;
        a->cfg = cfg;
        a->loop = this;
        tmr_init(&a->retryTimer);
        tmr_init(&a->attemptTimer);
        a->hasRegistrar = resolve(cfg.registrarHost(), cfg.registrarPort(), &a->registrar);
        if (cfg.registrar.empty())
            a->status = "direct calls only";
        else if (!a->hasRegistrar)
            a->status = "failed (registrar address unknown: " + cfg.registrar + ")";
        for (const std::string &host : cfg.trustedHosts) {
            struct sa t;
            if (resolve(host, 0, &t))
                a->trusted.push_back(t);
            else
                trace("trusted host " + host + " unknown, left out");
        }
        accounts.push_back(std::move(a));
    }
    // Listen on the address that reaches the first registrar or trusted host.
    sa_init(&local, AF_INET);
    bool found = false;
    for (const auto &a : accounts) {
        if (a->hasRegistrar && localAddressTowards(&a->registrar, &local)) {
            found = true;
            break;
        }
        for (const struct sa &t : a->trusted) {
            struct sa peer = t;
            sa_set_port(&peer, 5060);
            if (localAddressTowards(&peer, &local)) {
                found = true;
                break;
            }
        }
        if (found)
            break;
    }
    if (!found && net_default_source_addr_get(AF_INET, &local) != 0)
        sa_set_str(&local, "127.0.0.1", 0);
    sa_set_port(&local, config.localPort);

    if (sip_alloc(&sip, nullptr, 32, 32, 32, "Velmora capisip", nullptr, nullptr) ||
        sip_transp_add(sip, SIP_TRANSP_UDP, &local) || sip_transp_add(sip, SIP_TRANSP_TCP, &local)) {
        trace("cannot listen on " + addressText(&local) + " port " + std::to_string(config.localPort));
        return false;
    }
    currentLoop = this;
    sip_set_trace_handler(sip, [](bool tx, enum sip_transp, const struct sa *src, const struct sa *dst,
                                  const uint8_t *pkt, size_t len, void *) {
        Loop *loop = currentLoop;
        if (!loop)
            return;
        if (loop->traceFile.is_open())
            loop->traceFile << (tx ? "send to " + addressText(dst) + ":" + std::to_string(sa_port(dst))
                                   : "recv from " + addressText(src) + ":" + std::to_string(sa_port(src)))
                            << '\n' << std::string(reinterpret_cast<const char *>(pkt), len) << '\n';
        // The transaction layer answers a CANCEL itself; its Reason is
        // noted here for the DISCONNECT_IND that follows.
        if (tx || len < 7 || std::memcmp(pkt, "CANCEL ", 7) != 0)
            return;
        struct mbuf *mb = mbuf_alloc(len);
        mbuf_write_mem(mb, pkt, len);
        mb->pos = 0;
        struct sip_msg *msg = nullptr;
        if (sip_msg_decode(&msg, mb) == 0 && loop->callByCallId(msg->callid))
            loop->cancelReasons[text(msg->callid)] = reasonForCancel(headerValue(msg, "Reason"));
        mem_deref(msg);
        mem_deref(mb);
    });
    // Every request passes this gate first: strangers are refused before
    // anything reaches a session.
    sip_listen(&gate, sip, true, [](const struct sip_msg *msg, void *arg) -> bool {
        auto *loop = static_cast<Loop *>(arg);
        if (!loop->trustedSource(&msg->src)) {
            if (pl_strcmp(&msg->met, "ACK"))
                sip_reply(loop->sip, msg, 403, "Forbidden");
            loop->trace("refused " + text(msg->met) + " from " + addressText(&msg->src));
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
        trace("cannot take calls");
        return false;
    }
    if (mqueue_alloc(&mq, [](int, void *, void *arg) {
            auto *loop = static_cast<Loop *>(arg);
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
    sip_transp_laddr(sip, &bound, SIP_TRANSP_UDP, nullptr);
    trace("listening on " + addressText(&bound) + " port " + std::to_string(sa_port(&bound)));
    for (auto &a : accounts)
        startRegistration(*a);
    writeStatus();
    return true;
}

void SipAgent::Loop::close()
{
    while (!calls.empty()) {
        Call &call = *calls.begin()->second;
        if (!call.answered && !call.sess && call.invite)
            sip_treply(nullptr, sip, call.invite, 480, "Temporarily Unavailable");
        finish(call);
    }
    for (auto &a : accounts) {
        tmr_cancel(&a->retryTimer);
        tmr_cancel(&a->attemptTimer);
        a->reg = static_cast<struct sipreg *>(mem_deref(a->reg));  // unregisters
        a->status = "stopped";
    }
    if (!accounts.empty())
        writeStatus();
    currentLoop = nullptr;
    sock = static_cast<struct sipsess_sock *>(mem_deref(sock));
    gate = static_cast<struct sip_lsnr *>(mem_deref(gate));
    if (sip)
        sip_close(sip, false);
    mq = static_cast<struct mqueue *>(mem_deref(mq));
}

// ---- the agent ---------------------------------------------------------------------

SipAgent::SipAgent(CallExchange &exchange) : exchange_(exchange) {}

SipAgent::~SipAgent() { stop(); }

bool SipAgent::start(const SipConfig &config)
{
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
    Loop *loop = new Loop(exchange_);
    loop->config = std::move(config);
    const bool ok = loop->open();
    if (ok) {
        std::lock_guard lock(mutex_);
        loop_ = loop;
    }
    started->set_value(ok);
    if (ok) {
        exchange_.setLink(this);
        re_main(nullptr);
        exchange_.setLink(nullptr);
        {
            std::lock_guard lock(mutex_);
            loop_ = nullptr;
        }
        loop->close();
        // Let the unregistration go out before the stack goes down.
        struct tmr grace;
        tmr_init(&grace);
        tmr_start(&grace, 300, [](void *) { re_cancel(); }, nullptr);
        re_main(nullptr);
        tmr_cancel(&grace);
    } else {
        loop->close();
    }
    loop->sip = static_cast<struct sip *>(mem_deref(loop->sip));
    delete loop;
    libre_close();
}

void SipAgent::stop()
{
    if (!thread_.joinable())
        return;
    post([](Loop &) { re_cancel(); });
    thread_.join();
}

void SipAgent::post(std::function<void(Loop &)> task)
{
    std::lock_guard lock(mutex_);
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
