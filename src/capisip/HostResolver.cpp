/*
 * Turns a SIP host name into a list of targets, each an address with a port and a transport. A
 * literal address is taken as is. An explicit port or a missing DNS client leads straight to the
 * hosts file, then A and AAAA queries. Otherwise NAPTR picks an SRV name, and each SRV target is
 * resolved in turn, falling back to the name itself. Each Lookup is owned by lookups_ and moves on
 * through DNS callbacks and a zero-delay timer; finished removes it and passes its deduplicated
 * targets to done.
 */
#include "HostResolver.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace capisip {

namespace {

// A missing or unreadable file gives an empty string, so it yields no hosts and no name servers.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in)
        text << in.rdbuf();
    return text.str();
}

std::string envOr(const char *name, const char *fallback)
{
    // An unset or empty variable gives the fallback.
    const char *v = std::getenv(name);
    return v && *v ? v : fallback;
}

bool sameName(std::string_view a, std::string_view b)
{
    // A trailing dot names the same host.
    if (!a.empty() && a.back() == '.')
        a.remove_suffix(1);
    if (!b.empty() && b.back() == '.')
        b.remove_suffix(1);
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y)); });
}

// The words of each line, comments left out.
template <typename Visit>
void forEachLine(std::string_view text, Visit visit)
{
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        // '#' or ';' anywhere starts a comment; blank or comment-only lines are never visited.
        if (const auto hash = line.find_first_of("#;"); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (!w.empty())
            visit(w);
    }
}

}  // namespace

bool serverAddress(const std::string &text, struct sa *out)
{
    // An address, or (for tests) an address with a port: 127.0.0.1:5353, [::1]:5353.
    return sa_set_str(out, text.c_str(), 53) == 0 || sa_decode(out, text.c_str(), text.size()) == 0;
}

const char *transportName(SipTransport transport)
{
    switch (transport) {
    case SipTransport::Tcp: return "tcp";
    case SipTransport::Tls: return "tls";
    case SipTransport::Udp: break;
    }
    return "udp";
}

// TLS uses 5061, UDP and TCP 5060.
uint16_t defaultPort(SipTransport transport) { return transport == SipTransport::Tls ? 5061 : 5060; }

std::vector<std::string> hostsFileAddresses(std::string_view hostsText, std::string_view name)
{
    std::vector<std::string> out;
    forEachLine(hostsText, [&](const std::vector<std::string> &w) {
        struct sa probe;
        // The first word must parse as an address, so lines starting otherwise are skipped.
        if (w.size() < 2 || sa_set_str(&probe, w[0].c_str(), 0) != 0)
            return;
        for (size_t i = 1; i < w.size(); ++i)
            if (sameName(w[i], name) && std::find(out.begin(), out.end(), w[0]) == out.end()) {
                out.push_back(w[0]);
                break;
            }
    });
    return out;
}

std::vector<std::string> nameServers(std::string_view resolvConfText)
{
    std::vector<std::string> out;
    forEachLine(resolvConfText, [&](const std::vector<std::string> &w) {
        struct sa probe;
        // Only "nameserver" lines whose second word parses are kept.
        if (w.size() >= 2 && w[0] == "nameserver" && serverAddress(w[1], &probe))
            out.push_back(w[1]);
    });
    return out;
}

std::string srvServiceName(SipTransport transport, const std::string &domain)
{
    switch (transport) {
    // For example TLS and example.org give "_sips._tcp.example.org".
    case SipTransport::Tcp: return "_sip._tcp." + domain;
    case SipTransport::Tls: return "_sips._tcp." + domain;
    case SipTransport::Udp: break;
    }
    return "_sip._udp." + domain;
}

namespace {

const char *naptrService(SipTransport transport)
{
    switch (transport) {
    case SipTransport::Tcp: return "SIP+D2T";
    case SipTransport::Tls: return "SIPS+D2T";
    case SipTransport::Udp: break;
    }
    return "SIP+D2U";
}

}  // namespace

// One name being looked up: NAPTR, then SRV, then the addresses of each
// SRV target (or of the name itself) in turn.
struct HostResolver::Lookup {
    HostResolver *owner = nullptr;
    std::string host;
    uint16_t port = 0;
    SipTransport transport = SipTransport::Udp;
    Done done;
    // The query of the current step; each step stores its new query here.
    struct dns_query *query = nullptr;
    struct tmr step;
    std::vector<std::pair<std::string, uint16_t>> srvTargets;
    // The index of the next SRV target to resolve.
    size_t nextTarget = 0;
    // The name and port of the current address step, kept for the AAAA query and the callbacks.
    std::string addressName;
    uint16_t addressPort = 0;
    std::vector<SipTarget> found;

    void start();
    void askNaptr();
    void askSrv(const std::string &name);
    void askAddresses(const std::string &name, uint16_t port);
    void askAaaa();
    void nextAddresses();
    void later(void (*what)(void *));
    void add(const struct sa &address, uint16_t port);
};

void HostResolver::Lookup::later(void (*what)(void *))
{
    // A zero-delay timer lets the step run from the main loop, so finished, which destroys the
    // Lookup, never runs while a Lookup method is still on the stack.
    tmr_start(&step, 0, what, this);
}

void HostResolver::Lookup::add(const struct sa &address, uint16_t p)
{
    SipTarget t;
    t.address = address;
    // Two results with the same address and port count once, comparing by SA_ALL.
    sa_set_port(&t.address, p);
    t.transport = transport;
    for (const SipTarget &f : found)
        if (sa_cmp(&f.address, &t.address, SA_ALL))
            return;
    found.push_back(t);
}

void HostResolver::Lookup::start()
{
    struct sa literal;
    if (sa_set_str(&literal, host.c_str(), 0) == 0) {
        add(literal, port ? port : defaultPort(transport));
        later([](void *arg) { auto *l = static_cast<Lookup *>(arg); l->owner->finished(l); });
        return;
    }
    // An explicit port or no DNS client skips NAPTR and SRV, which exist to supply targets and
    // ports.
    if (port || !owner->dnsc_)
        return askAddresses(host, port ? port : defaultPort(transport));
    askNaptr();
}

void HostResolver::Lookup::askNaptr()
{
    const int err = dnsc_query(&query, owner->dnsc_, host.c_str(), DNS_TYPE_NAPTR, DNS_CLASS_IN, true,
        [](int err, const struct dnshdr *, struct list *ansl, struct list *, struct list *, void *arg) {
            auto *l = static_cast<Lookup *>(arg);
            const struct dnsrr *best = nullptr;
            for (struct le *le = err ? nullptr : list_head(ansl); le; le = le->next) {
                const auto *rr = static_cast<const struct dnsrr *>(le->data);
                // Only records for this transport's service, flag "s" and a replacement count;
                // among them the lowest order wins, then the lowest preference.
                if (rr->type != DNS_TYPE_NAPTR || !rr->rdata.naptr.services || !rr->rdata.naptr.flags ||
                    str_casecmp(rr->rdata.naptr.services, naptrService(l->transport)) ||
                    str_casecmp(rr->rdata.naptr.flags, "s") || !rr->rdata.naptr.replace)
                    continue;
                if (!best || rr->rdata.naptr.order < best->rdata.naptr.order ||
                    (rr->rdata.naptr.order == best->rdata.naptr.order && rr->rdata.naptr.pref < best->rdata.naptr.pref))
                    best = rr;
            }
            l->askSrv(best ? std::string(best->rdata.naptr.replace) : srvServiceName(l->transport, l->host));
        },
        this);
    // If the NAPTR query cannot be sent, the usual SRV name is tried directly.
    if (err)
        askSrv(srvServiceName(transport, host));
}

void HostResolver::Lookup::askSrv(const std::string &name)
{
    const int err = dnsc_query(&query, owner->dnsc_, name.c_str(), DNS_TYPE_SRV, DNS_CLASS_IN, true,
        [](int err, const struct dnshdr *, struct list *ansl, struct list *, struct list *, void *arg) {
            auto *l = static_cast<Lookup *>(arg);
            if (!err) {
                // Lowest priority first, weights shuffled among equals.
                dns_rrlist_sort(ansl, DNS_TYPE_SRV, size_t(rand_u32()));
                for (struct le *le = list_head(ansl); le; le = le->next) {
                    const auto *rr = static_cast<const struct dnsrr *>(le->data);
                    // Empty or "." targets are skipped.
                    if (rr->type == DNS_TYPE_SRV && rr->rdata.srv.target && *rr->rdata.srv.target &&
                        std::string_view(rr->rdata.srv.target) != ".")
                        l->srvTargets.emplace_back(rr->rdata.srv.target, rr->rdata.srv.port);
                }
            }
            // With no SRV targets, the host itself is resolved on the transport's default port.
            if (l->srvTargets.empty())
                l->askAddresses(l->host, defaultPort(l->transport));
            else
                l->nextAddresses();
        },
        this);
    if (err)
        askAddresses(host, defaultPort(transport));
}

void HostResolver::Lookup::nextAddresses()
{
    if (nextTarget < srvTargets.size()) {
        const auto [name, p] = srvTargets[nextTarget++];
        return askAddresses(name, p);
    }
    // After the last target, or at once when there were none, the lookup finishes.
    later([](void *arg) { auto *l = static_cast<Lookup *>(arg); l->owner->finished(l); });
}

void HostResolver::Lookup::askAddresses(const std::string &name, uint16_t p)
{
    addressName = name;
    addressPort = p;
    struct sa literal;
    if (sa_set_str(&literal, name.c_str(), 0) == 0) {
        add(literal, p);
        return later([](void *arg) { static_cast<Lookup *>(arg)->nextAddresses(); });
    }
    const auto fromFile = hostsFileAddresses(readFile(owner->hostsPath_), name);
    // The hosts file is read before DNS; with no DNS client and no entry, nothing is added and the
    // lookup moves on.
    if (!fromFile.empty() || !owner->dnsc_) {
        for (const std::string &a : fromFile)
            if (sa_set_str(&literal, a.c_str(), 0) == 0)
                add(literal, p);
        return later([](void *arg) { static_cast<Lookup *>(arg)->nextAddresses(); });
    }
    const int err = dnsc_query(&query, owner->dnsc_, name.c_str(), DNS_TYPE_A, DNS_CLASS_IN, true,
        [](int err, const struct dnshdr *, struct list *ansl, struct list *, struct list *, void *arg) {
            auto *l = static_cast<Lookup *>(arg);
            for (struct le *le = err ? nullptr : list_head(ansl); le; le = le->next) {
                const auto *rr = static_cast<const struct dnsrr *>(le->data);
                if (rr->type != DNS_TYPE_A)
                    continue;
                struct sa a;
                sa_set_in(&a, rr->rdata.a.addr, 0);
                l->add(a, l->addressPort);
            }
            // AAAA is always asked next, even when the A query failed.
            l->askAaaa();
        },
        this);
    if (err)
        askAaaa();
}

void HostResolver::Lookup::askAaaa()
{
    const int err = dnsc_query(&query, owner->dnsc_, addressName.c_str(), DNS_TYPE_AAAA, DNS_CLASS_IN, true,
        [](int err, const struct dnshdr *, struct list *ansl, struct list *, struct list *, void *arg) {
            auto *l = static_cast<Lookup *>(arg);
            for (struct le *le = err ? nullptr : list_head(ansl); le; le = le->next) {
                const auto *rr = static_cast<const struct dnsrr *>(le->data);
                if (rr->type != DNS_TYPE_AAAA)
                    continue;
                struct sa a;
                sa_set_in6(&a, rr->rdata.aaaa.addr, 0);
                l->add(a, l->addressPort);
            }
            l->later([](void *arg2) { static_cast<Lookup *>(arg2)->nextAddresses(); });
        },
        this);
    if (err)
        later([](void *arg) { static_cast<Lookup *>(arg)->nextAddresses(); });
}

HostResolver::HostResolver()
    : hostsPath_(envOr("VELMORA_CAPISIP_HOSTS", "/etc/hosts")),
      resolvConfPath_(envOr("VELMORA_CAPISIP_RESOLV_CONF", "/etc/resolv.conf"))
{
    readServers();
}

// Read for every lookup: the configuration changes with the network.
void HostResolver::readServers()
{
    const std::vector<std::string> names = nameServers(readFile(resolvConfPath_));
    // An existing client with an unchanged server list is kept.
    if (dnsc_ && names == servers_)
        return;
    servers_ = names;
    std::vector<struct sa> addresses;
    for (const std::string &s : names) {
        struct sa a;
        if (serverAddress(s, &a))
            addresses.push_back(a);
    }
    // With no usable server, an existing client keeps its old servers; without one, dnsc_ stays
    // null and lookups use only the hosts file.
    if (addresses.empty())
        return;
    if (dnsc_)
        dnsc_srv_set(dnsc_, addresses.data(), uint32_t(addresses.size()));
    else
        dnsc_alloc(&dnsc_, nullptr, addresses.data(), uint32_t(addresses.size()));
}

HostResolver::~HostResolver()
{
    // Timers are cancelled and queries released so no callback reaches a freed Lookup; done is
    // never called for lookups pending here.
    for (auto &l : lookups_) {
        tmr_cancel(&l->step);
        l->query = static_cast<struct dns_query *>(mem_deref(l->query));
    }
    lookups_.clear();
    dnsc_ = static_cast<struct dnsc *>(mem_deref(dnsc_));
}

bool HostResolver::addressWithoutLookup(const std::string &host, struct sa *out) const
{
    // Resolves without any query: a literal address, or the first parsable hosts-file entry.
    if (sa_set_str(out, host.c_str(), 0) == 0)
        return true;
    for (const std::string &a : hostsFileAddresses(readFile(hostsPath_), host))
        if (sa_set_str(out, a.c_str(), 0) == 0)
            return true;
    return false;
}

void HostResolver::resolve(const std::string &host, uint16_t port, SipTransport transport, Done done)
{
    // Name servers are read again before every lookup.
    readServers();
    auto lookup = std::make_unique<Lookup>();
    lookup->owner = this;
    lookup->host = host;
    lookup->port = port;
    lookup->transport = transport;
    lookup->done = std::move(done);
    tmr_init(&lookup->step);
    Lookup *l = lookup.get();
    // The lookup is stored before it starts, so finished can always find it.
    lookups_.push_back(std::move(lookup));
    l->start();
}

void HostResolver::finished(Lookup *lookup)
{
    auto it = std::find_if(lookups_.begin(), lookups_.end(), [&](const auto &l) { return l.get() == lookup; });
    // An unknown lookup is ignored.
    if (it == lookups_.end())
        return;
    std::unique_ptr<Lookup> owned = std::move(*it);
    lookups_.erase(it);
    tmr_cancel(&owned->step);
    owned->query = static_cast<struct dns_query *>(mem_deref(owned->query));
    // The lookup is out of the list before done runs, so done may start a new resolve. It is
    // destroyed on return.
    owned->done(std::move(owned->found));
}

}  // namespace capisip
