// Where the driver sends its REGISTERs: address literals, the hosts file and
// NAPTR/SRV/A/AAAA answers of a scratch name server.
#include "HostResolver.h"
#include "SipConfig.h"

#include "common/ScratchDns.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdlib.h>
#include <unistd.h>

using namespace capisip;

namespace {

std::string temporaryFile(const std::string &text)
{
    char name[] = "/tmp/velmora-resolver-XXXXXX";
    // mkstemp creates the file and replaces the trailing XXXXXX in name with the real path. The
    // descriptor is closed at once and the path is reopened as a stream, which writes text into
    // the still-empty file.
    const int fd = ::mkstemp(name);
    ::close(fd);
    std::ofstream(name) << text;
    return name;
}

// One lookup on a stack loop of its own; the targets as "address:port/transport".
std::vector<std::string> lookUp(const std::string &host, uint16_t port, SipTransport transport)
{
    std::vector<std::string> out;
    // Each lookup brackets its own libre lifetime. The inner braces make the resolver's destructor
    // run before libre_close.
    EXPECT_EQ(libre_init(), 0);
    {
        HostResolver resolver;
        bool done = false;
        // The callback formats every target with libre's %J address format plus the transport
        // name, then stops the loop with re_cancel so that re_main returns.
        resolver.resolve(host, port, transport, [&](std::vector<SipTarget> targets) {
            for (const SipTarget &t : targets) {
                char buf[80];
                re_snprintf(buf, sizeof buf, "%J/%s", &t.address, transportName(t.transport));
                out.push_back(buf);
            }
            done = true;
            re_cancel();
        });
        // A 10 s guard timer also cancels the loop. If the resolver never calls back, done stays
        // false and the expectation reports the host.
        struct tmr guard;
        tmr_init(&guard);
        tmr_start(&guard, 10000, [](void *) { re_cancel(); }, nullptr);
        re_main(nullptr);
        tmr_cancel(&guard);
        EXPECT_TRUE(done) << host;
    }
    libre_close();
    return out;
}

}  // namespace

TEST(HostResolver, HostsFileAndResolverConfiguration)
{
    // The expected results show that commented-out entries and unparsable addresses are skipped,
    // that aliases match, and that case and a trailing dot are ignored. Matches come back in file
    // order.
    const char hosts[] = "127.0.0.1 localhost\n# 10.0.0.1 sip.example.net\n192.0.2.1  sip.example.net sip  # box\n"
                         "2001:db8::1 SIP.Example.NET.\nnot-an-address sip.example.net\n";
    EXPECT_EQ(hostsFileAddresses(hosts, "sip.example.net"), (std::vector<std::string>{"192.0.2.1", "2001:db8::1"}));
    EXPECT_EQ(hostsFileAddresses(hosts, "sip"), (std::vector<std::string>{"192.0.2.1"}));
    // A suffix of a listed name is not a match.
    EXPECT_TRUE(hostsFileAddresses(hosts, "example.net").empty());
    // Only nameserver lines with a parsable address are kept, in order. A trailing comment is
    // dropped, and a :port suffix stays as written.
    EXPECT_EQ(nameServers("search home\nnameserver 192.0.2.53\nnameserver ::1 # v6\nnameserver bogus\n"
                          "options ndots:2\nnameserver 127.0.0.1:5353\n"),
              (std::vector<std::string>{"192.0.2.53", "::1", "127.0.0.1:5353"}));
    EXPECT_EQ(srvServiceName(SipTransport::Udp, "example.net"), "_sip._udp.example.net");
    EXPECT_EQ(srvServiceName(SipTransport::Tcp, "example.net"), "_sip._tcp.example.net");
    // TLS maps to the _sips service over _tcp.
    EXPECT_EQ(srvServiceName(SipTransport::Tls, "example.net"), "_sips._tcp.example.net");
}

TEST(HostResolver, LiteralsHostsFileNaptrSrvAndAddressRecordsInOrder)
{
    // The scratch server answers only these records; a port of 0 means it did not start.
    testcommon::ScratchDns dns({
        {"_sip._udp.srv.test", "SRV", "10 0 5070 b.srv.test"},
        {"_sip._udp.srv.test", "SRV", "5 0 5071 a.srv.test"},
        {"a.srv.test", "A", "127.0.0.2"},
        {"b.srv.test", "A", "127.0.0.3"},
        {"b.srv.test", "AAAA", "::1"},
        {"srv.test", "A", "127.0.0.9"},
        {"naptr.test", "NAPTR", "20 10 s SIP+D2U _sip._udp.elsewhere.test"},
        {"naptr.test", "NAPTR", "10 10 s SIPS+D2T _sips._tcp.tls.naptr.test"},
        {"_sips._tcp.tls.naptr.test", "SRV", "0 0 5062 t.naptr.test"},
        {"t.naptr.test", "A", "127.0.0.4"},
        {"plain.test", "A", "127.0.0.6"},
        {"plain.test", "AAAA", "::1"},
        {"filed.test", "A", "127.0.0.99"},
    });
    ASSERT_NE(dns.port(), 0);
    // The resolver reads the hosts file and resolv.conf from the paths in these environment
    // variables. This points it at the scratch server on loopback.
    const std::string hosts = temporaryFile("127.0.0.7 filed.test\n::1 filed.test\n");
    const std::string resolv = temporaryFile("nameserver 127.0.0.1:" + std::to_string(dns.port()) + "\n");
    ::setenv("VELMORA_CAPISIP_HOSTS", hosts.c_str(), 1);
    ::setenv("VELMORA_CAPISIP_RESOLV_CONF", resolv.c_str(), 1);
    // A port of 0 means none was given, so literals fall back to 5060 for UDP and TCP and 5061 for
    // TLS.
    const struct {
        const char *host;
        uint16_t port;
        SipTransport transport;
        std::vector<std::string> targets;
    } cases[] = {
        {"192.0.2.7", 0, SipTransport::Udp, {"192.0.2.7:5060/udp"}},
        {"::1", 5080, SipTransport::Tcp, {"[::1]:5080/tcp"}},
        {"::1", 0, SipTransport::Tls, {"[::1]:5061/tls"}},
        // The hosts file comes before any server.
        {"filed.test", 5080, SipTransport::Udp, {"127.0.0.7:5080/udp", "[::1]:5080/udp"}},
        // SRV: lowest priority first; no port given.
        {"srv.test", 0, SipTransport::Udp, {"127.0.0.2:5071/udp", "127.0.0.3:5070/udp", "[::1]:5070/udp"}},
        // A port given: no SRV, the name's own addresses.
        {"srv.test", 5999, SipTransport::Udp, {"127.0.0.9:5999/udp"}},
        // NAPTR picks the SRV name for the transport.
        {"naptr.test", 0, SipTransport::Tls, {"127.0.0.4:5062/tls"}},
        // Neither NAPTR nor SRV: A and AAAA at the transport's port.
        {"plain.test", 0, SipTransport::Tls, {"127.0.0.6:5061/tls", "[::1]:5061/tls"}},
        {"missing.test", 0, SipTransport::Udp, {}},
    };
    // Each case runs a fresh lookup with its own loop and resolver.
    for (const auto &c : cases)
        EXPECT_EQ(lookUp(c.host, c.port, c.transport), c.targets) << c.host << " port " << c.port;
    ::unsetenv("VELMORA_CAPISIP_HOSTS");
    ::unsetenv("VELMORA_CAPISIP_RESOLV_CONF");
    // The files are removed only after the environment no longer names them.
    std::remove(hosts.c_str());
    std::remove(resolv.c_str());
}
