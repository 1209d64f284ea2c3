// Finds where a SIP host name is served (RFC 3263): an address literal as
// it is; a name from the hosts file; else NAPTR, SRV and A/AAAA records
// from the name servers of the system's resolver configuration. Runs on
// the SIP stack's thread.
#pragma once

#include "SipTransport.h"

#include <re.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace capisip {

struct SipTarget {
    struct sa address;
    SipTransport transport = SipTransport::Udp;
};

// Addresses the hosts file gives `name`, in file order.
std::vector<std::string> hostsFileAddresses(std::string_view hostsText, std::string_view name);
// A name server's address; port 53 unless it is given (a test's server).
bool serverAddress(const std::string &text, struct sa *out);
// The name servers a resolv.conf names.
std::vector<std::string> nameServers(std::string_view resolvConfText);
// The SRV name a NAPTR service leads to for our transport, and the
// name to ask when there is no NAPTR record.
std::string srvServiceName(SipTransport transport, const std::string &domain);

class HostResolver {
public:
    // The files are /etc/hosts and /etc/resolv.conf unless
    // VELMORA_CAPISIP_HOSTS and VELMORA_CAPISIP_RESOLV_CONF name others.
    HostResolver();
    ~HostResolver();
    HostResolver(const HostResolver &) = delete;
    HostResolver &operator=(const HostResolver &) = delete;

    using Done = std::function<void(std::vector<SipTarget>)>;
    // `port` 0 means none given (then SRV records are asked). `done` is
    // called once, later on the loop, with the targets in the order to try
    // them (empty when the name is unknown); never after the resolver is gone.
    void resolve(const std::string &host, uint16_t port, SipTransport transport, Done done);

    // An address literal or a hosts-file name, without asking a server.
    bool addressWithoutLookup(const std::string &host, struct sa *out) const;

    struct Lookup;

private:
    void finished(Lookup *lookup);
    void readServers();

    std::string hostsPath_;
    std::string resolvConfPath_;
    std::vector<std::string> servers_;
    struct dnsc *dnsc_ = nullptr;
    std::vector<std::unique_ptr<Lookup>> lookups_;
};

}  // namespace capisip
