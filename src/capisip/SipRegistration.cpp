// Registering each account: the registrar's name is resolved anew for every
// round, its addresses tried in order; one digest challenge is answered per
// REGISTER; the address the registrar saw us at goes into the Contact; an
// OPTIONS to our own address of record now and then tells whether the
// registration still reaches us.
#include "SipLoop.h"
#include "SipOutbound.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace capisip {

namespace {

const char kUserAgent[] = "Velmora capisip";

std::string errorText(int err)
{
    char buf[80];
    return std::string("(") + str_error(err, buf, sizeof buf) + ")";
}

std::string statusLine(const struct sip_msg *msg)
{
    return std::to_string(msg->scode) + " " + sipText(msg->reason);
}

std::string aorOf(const SipAccount &cfg) { return "sip:" + cfg.user + "@" + uriHost(cfg.domain); }

std::string registrarUri(const SipAccount &cfg)
{
    const uint16_t port = cfg.givenRegistrarPort();
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string.
    std::string uri = cfg.transport == SipTransport::Tls ? "sips:" : "sip:";
    uri.append(uriHost(cfg.registrarHost()));
    if (port)
        uri.append(":").append(std::to_string(port));
    if (cfg.transport == SipTransport::Tcp)
        uri += ";transport=tcp";
    return uri;
}

// The next hop as the stack takes it: an address, so it does no lookup of its own.
bool routeTo(const SipTarget &target, std::string *text, struct uri *route)
{
    char buf[128];
    if (re_snprintf(buf, sizeof buf, "sip:%J;transport=%s", &target.address, transportName(target.transport)) < 0)
        return false;
    *text = buf;
    struct pl pl;
    pl_set_str(&pl, text->c_str());
    return uri_decode(route, &pl) == 0;
}

bool challengeIsStale(const struct sip_msg *msg)
{
    for (const char *name : {"WWW-Authenticate", "Proxy-Authenticate"}) {
        std::string v = sipText(sip_msg_xhdr(msg, name) ? sip_msg_xhdr(msg, name)->val : pl{});
        for (char &c : v)
            c = char(std::tolower(uint8_t(c)));
        v.erase(std::remove(v.begin(), v.end(), ' '), v.end());
        if (v.find("stale=true") != std::string::npos || v.find("stale=\"true\"") != std::string::npos)
            return true;
    }
    return false;
}

// The address and port the registrar saw the REGISTER come from.
bool seenAddress(const struct sip_msg *msg, struct sa *out)
{
    struct pl received, rport;
    const bool hasReceived = msg_param_decode(&msg->via.params, "received", &received) == 0;
    const bool hasRport = msg_param_decode(&msg->via.params, "rport", &rport) == 0 && pl_u32(&rport) > 0;
    if (!hasReceived && !hasRport)
        return false;
    *out = msg->via.addr;
    if (hasReceived) {
        const std::string host = sipText(received);
        if (sa_set_str(out, host.c_str(), sa_port(&msg->via.addr)) != 0)
            return false;
    }
    if (hasRport)
        sa_set_port(out, uint16_t(pl_u32(&rport)));
    return true;
}

// How long the registrar keeps our Contact: its expires parameter, else the Expires header.
uint32_t grantedExpires(const struct sip_msg *msg, const struct sa *contact, uint32_t asked)
{
    uint32_t granted = pl_isset(&msg->expires) ? pl_u32(&msg->expires) : asked;
    struct le *le = list_head(&msg->hdrl);
    for (; le; le = le->next) {
        const auto *hdr = static_cast<const struct sip_hdr *>(le->data);
        if (hdr->id != SIP_HDR_CONTACT)
            continue;
        struct sip_addr addr;
        struct pl value;
        if (sip_addr_decode(&addr, &hdr->val) || msg_param_decode(&addr.params, "expires", &value))
            continue;
        struct sa at;
        if (sa_set(&at, &addr.uri.host, addr.uri.port ? addr.uri.port : 5060) == 0 && sa_cmp(&at, contact, SA_ALL))
            return pl_u32(&value);
    }
    return granted;
}

}  // namespace

int sipAuthHandler(char **user, char **password, const char *, void *arg)
{
    auto *account = static_cast<SipAccount *>(arg);
    int err = str_dup(user, account->authUser.c_str());
    err |= str_dup(password, account->password.c_str());
    return err;
}

void SipAgent::Loop::startRegistration(Account &a)
{
    if (a.cfg.registrar.empty() || a.resolving)
        return;
    if (!a.cfg.transportError.empty()) {
        setStatus(a, "failed (" + a.cfg.transportError + ")");
        return;
    }
    tmr_cancel(&a.retryTimer);
    tmr_cancel(&a.refreshTimer);
    if (!a.registered && a.status.rfind("failed", 0) != 0)
        setStatus(a, "registering");
    // The registrar's name is asked again every round: providers move.
    const bool viaProxy = !a.cfg.outboundProxy.empty();
    a.resolving = true;
    resolver->resolve(viaProxy ? a.cfg.proxyHost() : a.cfg.registrarHost(),
                      viaProxy ? a.cfg.givenProxyPort() : a.cfg.givenRegistrarPort(), a.cfg.transport,
                      [this, &a](std::vector<SipTarget> targets) { targetsFound(a, std::move(targets)); });
    tmr_start(&a.attemptTimer, attemptMs + 5000, [](void *arg) {
        auto *acc = static_cast<Account *>(arg);
        if (acc->resolving)
            acc->loop->report("Account" + std::to_string(acc->index) + " still looking up " + acc->cfg.registrar);
    }, &a);
}

void SipAgent::Loop::targetsFound(Account &a, std::vector<SipTarget> targets)
{
    a.resolving = false;
    tmr_cancel(&a.attemptTimer);
    if (targets.empty()) {
        const std::string name = a.cfg.outboundProxy.empty() ? a.cfg.registrar : a.cfg.outboundProxy;
        registrationFailed(a, "(registrar address unknown: " + name + ")", false);
        return;
    }
    for (const SipTarget &t : targets)
        if (std::none_of(a.peers.begin(), a.peers.end(), [&](const struct sa &p) { return sa_cmp(&p, &t.address, SA_ADDR); }))
            a.peers.push_back(t.address);
    // The registrar's own addresses are trusted too when a proxy is in between.
    if (!a.cfg.outboundProxy.empty())
        resolver->resolve(a.cfg.registrarHost(), a.cfg.givenRegistrarPort(), a.cfg.transport, [&a](std::vector<SipTarget> more) {
            for (const SipTarget &t : more)
                if (std::none_of(a.peers.begin(), a.peers.end(), [&](const struct sa &p) { return sa_cmp(&p, &t.address, SA_ADDR); }))
                    a.peers.push_back(t.address);
        });
    a.targets = std::move(targets);
    a.targetIndex = 0;
    a.challenges = 0;
    a.staleAllowed = true;
    sendRegister(a);
}

void SipAgent::Loop::sendRegister(Account &a)
{
    a.request = static_cast<struct sip_request *>(mem_deref(a.request));
    std::string routeText;
    struct uri route;
    if (a.targetIndex >= a.targets.size() || !routeTo(a.targets[a.targetIndex], &routeText, &route)) {
        registrationFailed(a, "(no usable registrar address)", false);
        return;
    }
    const std::string uri = registrarUri(a.cfg);
    const std::string aor = aorOf(a.cfg);
    const int err = sip_requestf(
        &a.request, sip, true, "REGISTER", uri.c_str(), &route, a.auth,
        [](enum sip_transp tp, const struct sa *src, const struct sa *, struct mbuf *mb, void *arg) {
            auto *acc = static_cast<Account *>(arg);
            acc->contactAddress = acc->publicKnown ? acc->publicAddress : *src;
            int err = 0;
            // The inside address goes once the outside one is known.
            if (acc->dropContact)
                err |= mbuf_printf(mb, "Contact: <sip:%s@%J%s>;expires=0\r\n", acc->cfg.user.c_str(),
                                   &acc->droppedContact, sip_transp_param(tp));
            err |= mbuf_printf(mb, "Contact: <sip:%s@%J%s>;expires=%u%s\r\n", acc->cfg.user.c_str(),
                               &acc->contactAddress, sip_transp_param(tp), acc->expires,
                               outboundContactParams(acc->cfg, acc->loop->instanceId).c_str());
            if (usesOutbound(acc->cfg))
                err |= mbuf_printf(mb, "Supported: outbound, path\r\n");
            return err;
        },
        [](int err, const struct sip_msg *msg, void *arg) {
            auto *acc = static_cast<Account *>(arg);
            acc->loop->registerAnswered(*acc, err, msg);
        },
        &a,
        "To: <%s>\r\nFrom: <%s>;tag=%s\r\nCall-ID: %s\r\nCSeq: %u REGISTER\r\n"
        "Expires: %u\r\nUser-Agent: %s\r\nContent-Length: 0\r\n\r\n",
        aor.c_str(), aor.c_str(), a.fromTag.c_str(), a.callId.c_str(), ++a.cseq, a.expires, kUserAgent);
    if (err) {
        registrationFailed(a, errorText(err), false);
        return;
    }
    // A registrar that never answers counts as failed long before the
    // transaction itself would time out.
    tmr_start(&a.attemptTimer, attemptMs, [](void *arg) {
        auto *acc = static_cast<Account *>(arg);
        acc->request = static_cast<struct sip_request *>(mem_deref(acc->request));
        if (!acc->unregistering)
            acc->loop->registerAnswered(*acc, ETIMEDOUT, nullptr);
    }, &a);
}

void SipAgent::Loop::registerAnswered(Account &a, int err, const struct sip_msg *msg)
{
    if (!err && msg && msg->scode < 200)
        return;
    tmr_cancel(&a.attemptTimer);
    if (a.unregistering) {
        // Only a challenge is worth another message on the way out.
        if (!err && msg && (msg->scode == 401 || msg->scode == 407) && a.challenges++ == 0 &&
            sip_auth_authenticate(a.auth, msg) == 0)
            sendRegister(a);
        return;
    }
    const bool nextTarget = a.targetIndex + 1 < a.targets.size();
    if (err || !msg) {
        if (nextTarget) {
            ++a.targetIndex;
            return sendRegister(a);
        }
        std::string why = err == ETIMEDOUT ? std::string("(no answer)") : errorText(err);
        if (a.cfg.transport == SipTransport::Tls && err != ETIMEDOUT)
            why = "(TLS connection failed " + why + ")";
        return registrationFailed(a, why, false);
    }
    if (msg->scode < 300)
        return registered(a, msg);
    switch (msg->scode) {
    case 401:
    case 407:
        // One answer per REGISTER: a second challenge means the
        // credentials are wrong, unless it only says the nonce aged.
        if (a.challenges > 0 && !(a.staleAllowed && challengeIsStale(msg)))
            return registrationFailed(a, statusLine(msg), true);
        if (a.challenges > 0)
            a.staleAllowed = false;
        else
            sip_auth_reset(a.auth);  // a new round starts from this challenge, not an old nonce
        ++a.challenges;
        if (sip_auth_authenticate(a.auth, msg) != 0)
            return registrationFailed(a, statusLine(msg), true);
        return sendRegister(a);
    case 423:
        if (const struct sip_hdr *minimum = sip_msg_hdr(msg, SIP_HDR_MIN_EXPIRES);
            minimum && pl_u32(&minimum->val) > a.expires && pl_u32(&minimum->val) <= 86400) {
            a.expires = pl_u32(&minimum->val);
            return sendRegister(a);
        }
        break;
    case 408:
    case 500:
    case 503:
    case 504:
        if (nextTarget) {
            ++a.targetIndex;
            a.challenges = 0;
            return sendRegister(a);
        }
        return registrationFailed(a, statusLine(msg), false);
    default:
        break;
    }
    registrationFailed(a, statusLine(msg), true);
}

void SipAgent::Loop::registered(Account &a, const struct sip_msg *msg)
{
    // Behind a NAT the registrar saw another address than ours: register
    // that one, so calls reach us through the binding.
    struct sa seen;
    if (seenAddress(msg, &seen) && !sa_cmp(&seen, &a.contactAddress, SA_ALL) &&
        !(a.publicKnown && sa_cmp(&seen, &a.publicAddress, SA_ALL))) {
        report("Account" + std::to_string(a.index) + " seen from outside as " + addressText(&seen) + ":" +
               std::to_string(sa_port(&seen)));
        a.dropContact = true;
        a.droppedContact = a.contactAddress;
        a.publicKnown = true;
        a.publicAddress = seen;
        a.challenges = 0;
        return sendRegister(a);
    }
    a.dropContact = false;
    a.failures = 0;
    a.registered = true;
    setStatus(a, "registered " + statusLine(msg));
    const uint32_t granted = std::max<uint32_t>(grantedExpires(msg, &a.contactAddress, a.expires), 10);
    // Renew well before the registrar forgets us.
    const uint64_t refresh = uint64_t(granted) * 1000 * 9 / 10;
    tmr_start(&a.refreshTimer, refresh, [](void *arg) {
        auto *acc = static_cast<Account *>(arg);
        acc->loop->startRegistration(*acc);
    }, &a);
    if (a.cfg.keepAlive)
        tmr_start(&a.probeTimer, uint64_t(a.cfg.keepAlive) * 1000, [](void *arg) {
            auto *acc = static_cast<Account *>(arg);
            acc->loop->sendProbe(*acc);
        }, &a);
    startFlowPing(a, msg);
}

void SipAgent::Loop::startFlowPing(Account &a, const struct sip_msg *msg)
{
    // On TCP and TLS a CRLF ping every KeepAlive seconds keeps the NAT
    // binding of the connection open; a pong missing for 10 s means the flow
    // is dead and the calls would go nowhere: register again over a new one.
    a.flowPing = static_cast<struct sip_keepalive *>(mem_deref(a.flowPing));
    if (!a.cfg.keepAlive || (msg->tp != SIP_TRANSP_TCP && msg->tp != SIP_TRANSP_TLS))
        return;
    const int err = sip_keepalive_start(&a.flowPing, sip, msg, a.cfg.keepAlive, [](int err, void *arg) {
        auto *acc = static_cast<Account *>(arg);
        acc->flowPing = static_cast<struct sip_keepalive *>(mem_deref(acc->flowPing));
        acc->loop->report("Account" + std::to_string(acc->index) + " flow to the registrar lost " + errorText(err) +
                          ", registering again");
        acc->registered = false;
        acc->failures = 0;
        acc->loop->startRegistration(*acc);
    }, &a);
    if (err)
        report("Account" + std::to_string(a.index) + " no CRLF keep-alive " + errorText(err));
}

void SipAgent::Loop::registrationFailed(Account &a, const std::string &why, bool refused)
{
    if (a.unregistering)
        return;
    a.registered = false;
    a.request = static_cast<struct sip_request *>(mem_deref(a.request));
    a.probe = static_cast<struct sip_request *>(mem_deref(a.probe));
    a.flowPing = static_cast<struct sip_keepalive *>(mem_deref(a.flowPing));
    tmr_cancel(&a.attemptTimer);
    tmr_cancel(&a.refreshTimer);
    tmr_cancel(&a.probeTimer);
    sip_auth_reset(a.auth);
    // Back-off: the base interval doubling, up to five minutes for a
    // refusal, and up to 20 s for a registrar that is away, so the line is
    // back within 30 s of the registrar.
    const unsigned shift = std::min(a.failures, 8u);
    const uint64_t cap = refused ? 300000 : std::max<uint64_t>(20000, retryBaseMs);
    const uint64_t wait = std::min<uint64_t>(uint64_t(retryBaseMs) << shift, cap);
    ++a.failures;
    setStatus(a, "failed " + why);
    tmr_start(&a.retryTimer, wait, [](void *arg) {
        auto *acc = static_cast<Account *>(arg);
        acc->loop->startRegistration(*acc);
    }, &a);
}

void SipAgent::Loop::sendProbe(Account &a)
{
    std::string routeText;
    struct uri route;
    if (!a.registered || a.targetIndex >= a.targets.size() || !routeTo(a.targets[a.targetIndex], &routeText, &route))
        return;
    // To our own address of record: the answer says whether the registrar
    // still knows us, and the request keeps a NAT binding open.
    const std::string aor = aorOf(a.cfg);
    char tag[20], callId[40];
    re_snprintf(tag, sizeof tag, "%x", rand_u32());
    re_snprintf(callId, sizeof callId, "%llx", rand_u64());
    a.probe = static_cast<struct sip_request *>(mem_deref(a.probe));
    const int err = sip_requestf(
        &a.probe, sip, true, "OPTIONS", aor.c_str(), &route, nullptr, nullptr,
        [](int err, const struct sip_msg *msg, void *arg) {
            auto *acc = static_cast<Account *>(arg);
            acc->loop->probeAnswered(*acc, err, msg);
        },
        &a,
        "To: <%s>\r\nFrom: <%s>;tag=%s\r\nCall-ID: %s\r\nCSeq: 1 OPTIONS\r\n"
        "User-Agent: %s\r\nContent-Length: 0\r\n\r\n",
        aor.c_str(), aor.c_str(), tag, callId, kUserAgent);
    if (err)
        return probeAnswered(a, err, nullptr);
    // Keep-alive plus this stays under 30 s with the default 25 s.
    tmr_start(&a.probeTimer, std::min(attemptMs, 3000u), [](void *arg) {
        auto *acc = static_cast<Account *>(arg);
        acc->probe = static_cast<struct sip_request *>(mem_deref(acc->probe));
        acc->loop->probeAnswered(*acc, ETIMEDOUT, nullptr);
    }, &a);
}

void SipAgent::Loop::probeAnswered(Account &a, int err, const struct sip_msg *msg)
{
    if (!err && msg && msg->scode < 200)
        return;
    tmr_cancel(&a.probeTimer);
    if (err || !msg) {
        registrationFailed(a, err == ETIMEDOUT ? "(no answer)" : errorText(err), false);
        return;
    }
    // The registrar forgot us (a restart) or cannot reach us: register again now.
    if (msg->scode == 404 || msg->scode == 408 || msg->scode == 410 || msg->scode == 480 || msg->scode == 503) {
        report("Account" + std::to_string(a.index) + " " + statusLine(msg) + " to our own address, registering again");
        a.registered = false;
        a.failures = 0;
        startRegistration(a);
        return;
    }
    tmr_start(&a.probeTimer, uint64_t(a.cfg.keepAlive) * 1000, [](void *arg) {
        auto *acc = static_cast<Account *>(arg);
        acc->loop->sendProbe(*acc);
    }, &a);
}

void SipAgent::Loop::stopRegistration(Account &a)
{
    tmr_cancel(&a.retryTimer);
    tmr_cancel(&a.attemptTimer);
    tmr_cancel(&a.refreshTimer);
    tmr_cancel(&a.probeTimer);
    a.probe = static_cast<struct sip_request *>(mem_deref(a.probe));
    a.flowPing = static_cast<struct sip_keepalive *>(mem_deref(a.flowPing));
    a.request = static_cast<struct sip_request *>(mem_deref(a.request));
    if (!a.registered)
        return;
    // Expires 0 for our Contact only: other phones of the account stay.
    a.registered = false;
    a.unregistering = true;
    a.expires = 0;
    a.challenges = 0;
    sendRegister(a);
}

void SipAgent::Loop::releaseAccounts()
{
    for (auto &a : accounts) {
        tmr_cancel(&a->attemptTimer);
        a->request = static_cast<struct sip_request *>(mem_deref(a->request));
        a->probe = static_cast<struct sip_request *>(mem_deref(a->probe));
        a->flowPing = static_cast<struct sip_keepalive *>(mem_deref(a->flowPing));
        a->auth = static_cast<struct sip_auth *>(mem_deref(a->auth));
    }
}

}  // namespace capisip
