// sippeer: the far side of a SIP line for tests and the demo, on the same
// stack as the driver. It is a registrar that challenges every REGISTER with
// a digest 401, and a caller driven by lines on standard input:
//   call <tag> <from> <to> [fax] [pai=<uri>] [privacy=id] [src=<ip>]
//   cancel <tag> [elsewhere]      bye <tag>      quit
// Everything it sees is printed as one line: "register challenge",
// "registered <user> <expires>", "register refused", "<tag> <code> <reason>",
// "<tag> bye" (the line hung up), "<tag> refused" ... Loopback use only.
#include <re.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Defaults, each replaced by the matching --listen, --target, --user, --password or --realm pair
// in main.
struct Options {
    std::string listen = "127.0.0.1:5070";
    std::string target = "127.0.0.1:5062";
    std::string user = "620";
    std::string password = "secret";
    std::string realm = "velmora";
};

// A pl with no pointer gives an empty string rather than reading from null.
std::string text(const struct pl &p) { return p.p ? std::string(p.p, p.l) : std::string(); }

void say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Eight hex digits of one rand_u32 and four of the low 16 bits of another: twelve characters, well
// inside buf. Used for tags, Call-IDs, branches and the nonce.
std::string randomToken()
{
    char buf[20];
    std::snprintf(buf, sizeof buf, "%08x%04x", rand_u32(), rand_u32() & 0xFFFF);
    return buf;
}

struct Caller;

// One outgoing call, keyed in Peer::calls by the tag the command named; contactUri stays empty
// until a 2xx brings a Contact, and done is set at the first final response.
struct CallLeg {
    std::string tag, requestUri, from, to, toTag, callId, branch, contactUri;
    Caller *caller = nullptr;
    struct udp_sock *sock = nullptr;  // the address the call comes from
    bool done = false;
};

// The nonce is drawn once when the Peer is built, so every challenge carries the same one and an
// Authorization answering any earlier challenge still matches.
struct Peer {
    Options options;
    struct sip *sip = nullptr;
    struct sip_lsnr *lsnr = nullptr;
    struct sa target;
    // Keyed by the IP text given as src=; each socket is bound to an ephemeral port and reused by
    // every later call from that address.
    std::map<std::string, struct udp_sock *> sockets;  // by source address
    std::map<std::string, CallLeg> calls;
    std::string nonce = randomToken();
    // Bytes read from standard input that do not yet end in a newline.
    std::string input;

    struct udp_sock *socketFor(const std::string &ip);
    void send(CallLeg &leg, const std::string &message);
    void command(const std::string &line);
    void received(struct udp_sock *sock, const struct sa *src, const struct sip_msg *msg);
    bool registerRequest(const struct sip_msg *msg);
};

// The UDP handler is a capture-less lambda whose argument is the socket, so it reaches the Peer
// only through this pointer, set first thing in main.
Peer *thePeer = nullptr;

std::string localOf(struct udp_sock *sock)
{
    struct sa local;
    udp_local_get(sock, &local);
    char buf[80];
    re_snprintf(buf, sizeof buf, "%j:%u", &local, sa_port(&local));
    return buf;
}

// Returns the existing socket for ip, or binds a new one on port 0; nullptr when ip does not parse
// or the bind fails, which command reports.
struct udp_sock *Peer::socketFor(const std::string &ip)
{
    auto it = sockets.find(ip);
    if (it != sockets.end())
        return it->second;
    struct sa local;
    if (sa_set_str(&local, ip.c_str(), 0))
        return nullptr;
    struct udp_sock *sock = nullptr;
    // Each datagram is decoded as one SIP message; while arg is still null, in the moment before
    // udp_handler_set, datagrams are dropped.
    auto handler = [](const struct sa *src, struct mbuf *mb, void *arg) {
        struct sip_msg *msg = nullptr;
        if (arg && sip_msg_decode(&msg, mb) == 0)
            thePeer->received(static_cast<struct udp_sock *>(arg), src, msg);
        mem_deref(msg);
    };
    if (udp_listen(&sock, &local, handler, nullptr))
        return nullptr;
    // The handler needs the socket itself: set it as the argument now.
    udp_handler_set(sock, handler, sock);
    sockets[ip] = sock;
    return sock;
}

void Peer::send(CallLeg &leg, const std::string &message)
{
    struct mbuf *mb = mbuf_alloc(message.size());
    mbuf_write_mem(mb, reinterpret_cast<const uint8_t *>(message.data()), message.size());
    // Rewinds so udp_send sends from the first byte rather than from where the write ended.
    mb->pos = 0;
    // Once answered, the dialog goes to the callee's Contact, as a caller
    // does when no proxy asked to stay in the path (no Record-Route).
    struct sa dst = target;
    struct uri contact;
    struct pl pl;
    pl_set_str(&pl, leg.contactUri.c_str());
    // Before a 2xx no Contact is known and the message goes to --target; a Contact without a port
    // means 5060.
    if (!leg.contactUri.empty() && uri_decode(&contact, &pl) == 0)
        sa_set(&dst, &contact.host, contact.port ? contact.port : 5060);
    udp_send(leg.sock, &dst, mb);
    mem_deref(mb);
}

std::string sdpOffer(const std::string &ip, bool fax)
{
    std::string body = "v=0\r\no=- 1 1 IN IP4 " + ip + "\r\ns=-\r\nc=IN IP4 " + ip + "\r\nt=0 0\r\n";
    if (fax)
        body += "m=image 40002 udptl t38\r\n";
    else
        body += "m=audio 40000 RTP/AVP 8 0\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:0 PCMU/8000\r\n";
    return body;
}

std::string uriFor(const std::string &who, const std::string &host)
{
    if (who.find(':') != std::string::npos)
        return who;
    if (who == "anonymous")
        return "sip:anonymous@anonymous.invalid";
    return "sip:" + who + "@" + host;
}

// The Via names the leg's own socket and asks for rport, so answers come back to that socket's
// port; toTag is false for INVITE and CANCEL, which go out before any To tag is known.
std::string headers(const CallLeg &leg, const std::string &branch, const std::string &cseq, bool toTag)
{
    std::string via = localOf(leg.sock);
    return "Via: SIP/2.0/UDP " + via + ";branch=" + branch + ";rport\r\n" + "Max-Forwards: 70\r\n" +
           "From: " + leg.from + "\r\n" + "To: " + leg.to + (toTag && !leg.toTag.empty() ? ";tag=" + leg.toTag : "") +
           "\r\n" + "Call-ID: " + leg.callId + "\r\n" + "CSeq: " + cseq + "\r\n";
}

// The second word is read as the tag for every verb; quit closes standard input and stops re_main,
// after which main releases everything.
void Peer::command(const std::string &line)
{
    std::istringstream in(line);
    std::string verb, tag;
    in >> verb >> tag;
    if (verb == "quit") {
        fd_close(STDIN_FILENO);
        re_cancel();
        return;
    }
    if (verb == "call") {
        std::string from, to, word, pai, privacy, src = "127.0.0.1";
        bool fax = false;
        in >> from >> to;
        while (in >> word) {
            if (word == "fax")
                fax = true;
            else if (word.rfind("pai=", 0) == 0)
                pai = word.substr(4);
            else if (word.rfind("privacy=", 0) == 0)
                privacy = word.substr(8);
            else if (word.rfind("src=", 0) == 0)
                src = word.substr(4);
        }
        // A repeated tag replaces the earlier leg outright, so responses carrying its old Call-ID
        // find no leg in received and are ignored.
        CallLeg &leg = calls[tag];
        leg = CallLeg{};
        leg.tag = tag;
        leg.sock = socketFor(src);
        if (!leg.sock) {
            say(tag + " error no socket on " + src);
            return;
        }
        char host[80];
        // The target with its port, bracketed for IPv6, becomes the host of the request URI.
        re_snprintf(host, sizeof host, "%J", &target);  // [v6]:port
        leg.requestUri = uriFor(to, host);
        std::string fromHost = src;
        // Brackets an IPv6 source so it can stand as the host of the From URI.
        if (fromHost.find(':') != std::string::npos) {  // IPv6 literal
            fromHost.insert(0, 1, '[');
            fromHost.push_back(']');
        }
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on the chained form.
        leg.from = "<";
        leg.from.append(uriFor(from, fromHost)).append(">;tag=").append(randomToken());
        leg.to = "<" + leg.requestUri + ">";
        leg.callId = randomToken() + "@sippeer";
        leg.branch = "z9hG4bK" + randomToken();
        const std::string body = sdpOffer(src, fax);
        std::string m = "INVITE " + leg.requestUri + " SIP/2.0\r\n" + headers(leg, leg.branch, "1 INVITE", false) +
                        "Contact: <sip:peer@" + localOf(leg.sock) + ">\r\n";
        if (!pai.empty())
            m += "P-Asserted-Identity: <" + pai + ">\r\n";
        if (!privacy.empty())
            m += "Privacy: " + privacy + "\r\n";
        m += "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        send(leg, m);
        return;
    }
    // cancel and bye only act on a tag a call command created.
    auto it = calls.find(tag);
    if (it == calls.end()) {
        say(tag + " error unknown call");
        return;
    }
    CallLeg &leg = it->second;
    if (verb == "cancel") {
        std::string how;
        in >> how;
        // Same branch and CSeq number as the INVITE, so the far side matches the CANCEL to that
        // transaction.
        std::string m = "CANCEL " + leg.requestUri + " SIP/2.0\r\n" + headers(leg, leg.branch, "1 CANCEL", false);
        if (how == "elsewhere")
            m += "Reason: SIP;cause=200;text=\"Call completed elsewhere\"\r\n";
        m += "Content-Length: 0\r\n\r\n";
        send(leg, m);
    } else if (verb == "bye") {
        // A new transaction: fresh branch, CSeq 2, the To tag learned from the answer, sent to the
        // Contact when a 2xx gave one.
        const std::string uri = leg.contactUri.empty() ? leg.requestUri : leg.contactUri;
        send(leg, "BYE " + uri + " SIP/2.0\r\n" + headers(leg, "z9hG4bK" + randomToken(), "2 BYE", true) +
                      "Content-Length: 0\r\n\r\n");
    } else {
        say(tag + " error unknown command");
    }
}

// Finds the leg by Call-ID; messages of calls this peer did not start are dropped.
void Peer::received(struct udp_sock *sock, const struct sa *src, const struct sip_msg *msg)
{
    CallLeg *leg = nullptr;
    for (auto &[tag, l] : calls)
        if (!pl_strcmp(&msg->callid, l.callId.c_str()))
            leg = &l;
    if (!leg)
        return;
    // Any request inside a call gets a 200 built by copying Via, From, To, Call-ID and CSeq; only
    // a BYE is reported.
    if (msg->req) {
        // The line hangs up: confirm and report.
        std::string reply = "SIP/2.0 200 OK\r\n";
        for (const char *name : {"Via", "From", "To", "Call-ID", "CSeq"}) {
            const struct sip_hdr *h = sip_msg_xhdr(msg, name);
            if (h)
                reply += std::string(name) + ": " + text(h->val) + "\r\n";
        }
        reply += "Content-Length: 0\r\n\r\n";
        struct mbuf *mb = mbuf_alloc(reply.size());
        mbuf_write_mem(mb, reinterpret_cast<const uint8_t *>(reply.data()), reply.size());
        mb->pos = 0;
        udp_send(sock, src, mb);  // the decoder knows no addresses
        mem_deref(mb);
        if (!pl_strcmp(&msg->met, "BYE"))
            say(leg->tag + " bye");
        return;
    }
    // Responses are told apart by the CSeq method: the answer to our BYE is reported, anything
    // else but INVITE is dropped.
    const std::string method = text(msg->cseq.met);
    if (method != "INVITE") {
        if (method == "BYE")
            say(leg->tag + " bye-answered " + std::to_string(msg->scode));
        return;
    }
    // The To tag is kept from any response, provisional ones too, so a later CANCEL-less BYE or
    // ACK carries it.
    if (pl_isset(&msg->to.tag))
        leg->toTag = text(msg->to.tag);
    if (msg->scode == 100)
        return;
    if (msg->scode >= 200 && leg->done) {
        return;  // a repeated final response; our ACK is on its way
    }
    say(leg->tag + " " + std::to_string(msg->scode) + " " + text(msg->reason));
    if (msg->scode < 200)
        return;
    leg->done = true;
    // An ACK for a 2xx is its own transaction, with a new branch and sent to the Contact; an ACK
    // for a failure reuses the INVITE's branch and request URI because it belongs to the INVITE
    // transaction.
    if (msg->scode < 300) {
        const struct sip_hdr *contact = sip_msg_hdr(msg, SIP_HDR_CONTACT);
        struct sip_addr addr;
        if (contact && sip_addr_decode(&addr, &contact->val) == 0)
            leg->contactUri = text(addr.auri);
        const std::string uri = leg->contactUri.empty() ? leg->requestUri : leg->contactUri;
        send(*leg, "ACK " + uri + " SIP/2.0\r\n" + headers(*leg, "z9hG4bK" + randomToken(), "1 ACK", true) +
                       "Content-Length: 0\r\n\r\n");
    } else {
        send(*leg, "ACK " + leg->requestUri + " SIP/2.0\r\n" + headers(*leg, leg->branch, "1 ACK", true) +
                       "Content-Length: 0\r\n\r\n");
    }
}

// Handles requests arriving on the --listen transports and always returns true, so the stack sends
// nothing of its own. A missing or undecodable Authorization, or one with another nonce, gets the
// 401.
bool Peer::registerRequest(const struct sip_msg *msg)
{
    if (pl_strcmp(&msg->met, "REGISTER")) {
        sip_reply(sip, msg, 405, "Method Not Allowed");
        return true;
    }
    const struct sip_hdr *auth = sip_msg_hdr(msg, SIP_HDR_AUTHORIZATION);
    struct httpauth_digest_resp resp;
    if (!auth || httpauth_digest_response_decode(&resp, &auth->val) || pl_strcmp(&resp.nonce, nonce.c_str())) {
        say("register challenge");
        sip_replyf(sip, msg, 401, "Unauthorized",
                   "WWW-Authenticate: Digest realm=\"%s\", nonce=\"%s\", algorithm=MD5, qop=\"auth\"\r\n"
                   "Content-Length: 0\r\n\r\n",
                   options.realm.c_str(), nonce.c_str());
        return true;
    }
    // HA1 is the MD5 of username:realm:password with the name as the request gives it; the name
    // must also equal --user, else 403.
    uint8_t ha1[16];
    md5_printf(ha1, "%r:%s:%s", &resp.username, options.realm.c_str(), options.password.c_str());
    if (pl_strcmp(&resp.username, options.user.c_str()) ||
        httpauth_digest_response_auth(&resp, &msg->met, ha1)) {
        say("register refused");
        sip_reply(sip, msg, 403, "Forbidden");
        return true;
    }
    const struct sip_hdr *contact = sip_msg_hdr(msg, SIP_HDR_CONTACT);
    // The Contact's expires parameter wins over the Expires header, and 3600 is used when neither
    // is present; 0 is reported as unregistered, and the 200 echoes the Contact with the granted
    // time.
    unsigned expires = pl_isset(&msg->expires) ? unsigned(std::strtoul(text(msg->expires).c_str(), nullptr, 10)) : 3600;
    struct sip_addr addr;
    struct pl param;
    if (contact && sip_addr_decode(&addr, &contact->val) == 0 && msg_param_decode(&addr.params, "expires", &param) == 0)
        expires = unsigned(std::strtoul(text(param).c_str(), nullptr, 10));
    say(expires ? "registered " + options.user + " " + std::to_string(expires) : "unregistered " + options.user);
    if (contact)
        sip_replyf(sip, msg, 200, "OK", "Contact: %r;expires=%u\r\nExpires: %u\r\nContent-Length: 0\r\n\r\n",
                   &contact->val, expires, expires);
    else
        sip_replyf(sip, msg, 200, "OK", "Content-Length: 0\r\n\r\n");
    return true;
}

}  // namespace

// Options come as key-value pairs; a final key without a value is ignored, an unknown key ends
// with 2.
int main(int argc, char **argv)
{
    Peer peer;
    thePeer = &peer;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--listen") peer.options.listen = value;
        else if (key == "--target") peer.options.target = value;
        else if (key == "--user") peer.options.user = value;
        else if (key == "--password") peer.options.password = value;
        else if (key == "--realm") peer.options.realm = value;
        else {
            std::fprintf(stderr, "sippeer: unknown option %s\n", key.c_str());
            return 2;
        }
    }
    if (libre_init())
        return 1;
    struct sa listen;
    if (sa_decode(&listen, peer.options.listen.c_str(), peer.options.listen.size()) ||
        sa_decode(&peer.target, peer.options.target.c_str(), peer.options.target.size())) {
        std::fprintf(stderr, "sippeer: addresses are ip:port\n");
        return 2;
    }
    // UDP and TCP both listen on the --listen address for REGISTER; calls leave from the separate
    // per-source UDP sockets instead.
    if (sip_alloc(&peer.sip, nullptr, 16, 16, 16, "sippeer", nullptr, nullptr) ||
        sip_transp_add(peer.sip, SIP_TRANSP_UDP, &listen) || sip_transp_add(peer.sip, SIP_TRANSP_TCP, &listen)) {
        std::fprintf(stderr, "sippeer: cannot listen on %s\n", peer.options.listen.c_str());
        return 1;
    }
    sip_listen(&peer.lsnr, peer.sip, true, [](const struct sip_msg *msg, void *arg) {
        return static_cast<Peer *>(arg)->registerRequest(msg);
    }, &peer);
    // Complete lines are cut from the buffer and run in order, empty ones skipped; end of input or
    // a read error stops the loop as quit does.
    fd_listen(STDIN_FILENO, FD_READ, [](int, void *arg) {
        auto *p = static_cast<Peer *>(arg);
        char buf[1024];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            fd_close(STDIN_FILENO);
            re_cancel();
            return;
        }
        p->input.append(buf, size_t(n));
        size_t end;
        while ((end = p->input.find('\n')) != std::string::npos) {
            const std::string line = p->input.substr(0, end);
            p->input.erase(0, end + 1);
            if (!line.empty())
                p->command(line);
        }
    }, &peer);
    // Printed once everything listens, so a test driving the peer can wait for this line before
    // sending commands.
    say("ready " + peer.options.listen);
    re_main(nullptr);
    // Reached after re_cancel; sockets, listener and stack are released before libre_close.
    for (auto &[ip, sock] : peer.sockets)
        mem_deref(sock);
    mem_deref(peer.lsnr);
    sip_close(peer.sip, true);
    mem_deref(peer.sip);
    libre_close();
    return 0;
}
