// Number extraction, the CAPI<->SIP tables, the registry settings and the
// instance id of registrations over a flow.
#include "PartyNumbers.h"
#include "SipConfig.h"
#include "SipMapping.h"
#include "SipOutbound.h"

#include <gtest/gtest.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <regex>
#include <unistd.h>

using namespace capisip;

TEST(PartyNumbers, CallingNumberAsAPersonWouldDialIt)
{
    // Each case gives P-Asserted-Identity, From, Privacy and the expected result, with country
    // code 49. For example, +49301234567 becomes 0301234567, +442012345 becomes 00442012345, and
    // separators are dropped. An identity in the first column wins over From. Anonymous callers
    // and Privacy "id" are restricted with no digits, while "none" changes nothing. A user part
    // that is not a number is kept as user@host, and unparsable input is restricted. No case is
    // unavailable.
    struct Case {
        const char *pai, *from, *privacy, *digits;
        bool restricted, unavailable;
    } cases[] = {
        {"", "<sip:+49301234567@router.home>;tag=1", "", "0301234567", false, false},
        {"", "\"Anna\" <sip:+442012345@gw>;tag=1", "", "00442012345", false, false},
        {"", "<sip:0301234567@192.168.178.1>;tag=x", "", "0301234567", false, false},
        {"", "<sip:030-123.45@host>", "", "03012345", false, false},
        {"<tel:+49-30-1234-567>", "<sip:620@host>", "", "0301234567", false, false},
        {"<sip:+49800123456@p;user=phone>", "<sip:anonymous@anonymous.invalid>", "", "0800123456", false, false},
        {"", "\"Anonymous\" <sip:anonymous@anonymous.invalid>;tag=1", "", "", true, false},
        {"", "<sip:host.example>", "", "", true, false},
        {"<sip:+49301234567@p>", "<sip:+49301234567@p>", "id", "", true, false},
        {"", "<sip:+49301234567@p>", "none", "0301234567", false, false},
        {"", "<sip:alice@example.org>", "", "alice@example.org", false, false},
        {"<sip:bob@carrier.example>", "<sip:+49301234567@p>", "", "bob@carrier.example", false, false},
        {"garbage<<", "<<<", "", "", true, false},
    };
    for (const Case &c : cases) {
        const CallingParty p = callingParty(c.pai, c.from, c.privacy, "49");
        EXPECT_EQ(p.digits, c.digits) << c.pai << " | " << c.from;
        EXPECT_EQ(p.restricted, c.restricted) << c.from;
        EXPECT_EQ(p.unavailable, c.unavailable) << c.from;
    }
}

TEST(PartyNumbers, DialFormWithoutCountryCodeAndSeparators)
{
    // Without a country code, a plus becomes 00. With code 49, "+49" alone stays 0049 because
    // nothing follows the code. Brackets, spaces, dashes and ;phone-context are dropped, while *
    // and # are kept.
    EXPECT_EQ(dialForm("+49301234567", ""), "0049301234567");
    EXPECT_EQ(dialForm("+49", "49"), "0049");  // the code alone is no national number
    EXPECT_EQ(dialForm("(030) 123-45;phone-context=x", "49"), "03012345");
    EXPECT_EQ(dialForm("**620#", "49"), "**620#");
}

TEST(SipMapping, RejectValuesAndCancelReasons)
{
    // These are the SIP final responses for CAPI Reject values 1 to 9.
    const std::pair<uint16_t, uint16_t> rejects[] = {{1, 480}, {2, 603}, {3, 486}, {4, 480}, {5, 501},
                                                     {6, 480}, {7, 488}, {8, 502}, {9, 603}};
    for (auto [reject, code] : rejects)
        EXPECT_EQ(responseForReject(reject).code, code) << reject;
    // A Reason gives 0x349A only for a SIP entry with cause exactly 200, even when it sits behind
    // a Q.850 entry. Cause 2000, Q.850 cause 200 and an empty Reason give 0x3490.
    EXPECT_EQ(reasonForCancel(""), 0x3490);
    EXPECT_EQ(reasonForCancel("SIP;cause=200;text=\"Call completed elsewhere\""), 0x349A);
    EXPECT_EQ(reasonForCancel("Q.850;cause=16, SIP ; cause=200"), 0x349A);
    EXPECT_EQ(reasonForCancel("SIP;cause=2000"), 0x3490);
    EXPECT_EQ(reasonForCancel("Q.850;cause=200"), 0x3490);
    // An active audio stream gives CIP 16 and a T.38 image stream gives 17. An audio stream with
    // port 0 does not count, so the image decides. When both are active, audio wins, and an empty
    // offer gives 16.
    EXPECT_EQ(cipForOffer("v=0\r\nm=audio 4000 RTP/AVP 8\r\n"), 16);
    EXPECT_EQ(cipForOffer("v=0\r\nm=image 4002 udptl t38\r\n"), 17);
    EXPECT_EQ(cipForOffer("m=audio 0 RTP/AVP 8\r\nm=image 4002 udptl t38\r\n"), 17);
    EXPECT_EQ(cipForOffer("m=audio 4000 RTP/AVP 8\r\nm=image 4002 udptl t38\r\n"), 16);
    EXPECT_EQ(cipForOffer(""), 16);
}

// A CANCEL's Call-ID and Reason are read from the packet as received.
TEST(SipMapping, CancelHeadersFromTheRawPacket)
{
    const std::string head = "CANCEL sip:620@10.0.0.2 SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.1;branch=z9hG4bK-1\r\n";
    struct Case {
        const char *headers, *callId, *reason;
        uint16_t cause;
    } cases[] = {
        {"Call-ID: abc@host\r\nReason: SIP;cause=200;text=\"Call completed elsewhere\"\r\n", "abc@host",
         "SIP;cause=200;text=\"Call completed elsewhere\"", 0x349A},
        {"i: short@host\r\nREASON : SIP ;cause=200\r\n", "short@host", "SIP ;cause=200", 0x349A},
        {"call-id:\tx1 \r\n", "x1", "", 0x3490},
        // One Reason per protocol: the SIP one may come second.
        {"Call-ID: two\r\nReason: Q.850;cause=16\r\nReason: SIP;cause=200\r\n", "two",
         "Q.850;cause=16, SIP;cause=200", 0x349A},
        {"Call-ID: folded\r\nReason: Q.850;cause=16,\r\n SIP;cause=200\r\n", "folded",
         "Q.850;cause=16, SIP;cause=200", 0x349A},
        // Only headers count: neither a body nor a header merely named alike.
        {"Call-ID: body\r\nX-Reason: SIP;cause=200\r\nContent-Length: 20\r\n\r\nReason: SIP;cause=200",
         "body", "", 0x3490},
        {"Via: i: not-this\r\nCall-ID: lf-only\nReason: SIP;cause=200\n", "lf-only", "SIP;cause=200", 0x349A},
        {"", "", "", 0x3490},
    };
    for (const Case &c : cases) {
        const std::string packet = head + c.headers + (std::strstr(c.headers, "\r\n\r\n") ? "" : "\r\n");
        EXPECT_EQ(rawHeaderValue(packet, "Call-ID", 'i'), c.callId) << c.headers;
        EXPECT_EQ(rawHeaderValue(packet, "Reason"), c.reason) << c.headers;
        EXPECT_EQ(reasonForCancel(rawHeaderValue(packet, "Reason")), c.cause) << c.headers;
    }
    // A packet holding only the request line, with no line end, yields nothing.
    EXPECT_EQ(rawHeaderValue("CANCEL sip:620@h SIP/2.0", "Call-ID", 'i'), "");  // cut after the first line
}

TEST(SipConfig, AccountsInOrderWithDefaults)
{
    // Section names match in any case, and CountryCode "+49" is kept as "49". Account4, coming
    // after a missing Account3, yields no account. AuthUser defaults to User and Domain to the
    // registrar host. Password is trimmed. Expires 10 is raised to 30, and "abc" falls back to
    // 300.
    const SipConfig c = parseSipConfig(
        "[Software\\Capora\\SIP]\nLocalPort=0\nCountryCode=+49\n"
        "[software\\capora\\sip\\account1]\nRegistrar=192.168.178.1:5070\nUser=620\nPassword= s3cret \n"
        "Transport=TCP\nExpires=10\nTrustedHosts=10.0.0.1, 10.0.0.2\n"
        "[Software\\Capora\\SIP\\Account2]\nRegistrar=router.home\nUser=621\nAuthUser=x\nDomain=d\nNumber=4711\n"
        "Expires=abc\n"
        "[Software\\Capora\\SIP\\Account4]\nUser=skipped\n");
    EXPECT_EQ(c.localPort, 0);
    EXPECT_EQ(c.countryCode, "49");
    ASSERT_EQ(c.accounts.size(), 2u);
    const SipAccount &a = c.accounts[0];
    EXPECT_EQ(a.registrarHost(), "192.168.178.1");
    EXPECT_EQ(a.registrarPort(), 5070);
    EXPECT_EQ(a.authUser, "620");
    EXPECT_EQ(a.password, "s3cret");
    EXPECT_EQ(a.domain, "192.168.178.1");
    EXPECT_EQ(a.transport, SipTransport::Tcp);
    EXPECT_EQ(a.expires, 30u);  // raised to a sane minimum
    EXPECT_EQ(a.trustedHosts, (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
    const SipAccount &b = c.accounts[1];
    EXPECT_EQ(b.registrarPort(), 5060);
    EXPECT_EQ(b.authUser, "x");
    EXPECT_EQ(b.domain, "d");
    EXPECT_EQ(b.number, "4711");
    EXPECT_EQ(b.expires, 300u);
    // Empty text keeps the default local port 5062, and bytes without a valid section yield no
    // accounts.
    EXPECT_EQ(parseSipConfig("").localPort, 5062);
    EXPECT_TRUE(parseSipConfig("\xff\xfe[[[").accounts.empty());
}

TEST(SipConfig, TransportsSchemesIpv6AndTheNewValues)
{
    // The cases cover each written registrar form. Default ports are 5060, or 5061 for sips, and
    // givenRegistrarPort stays 0 when no port was written. IPv6 hosts lose their brackets, but
    // uriHost puts them back for the domain. An unknown transport keeps Udp and sets
    // transportError.
    const struct {
        const char *registrar, *transport;
        SipTransport expected;
        const char *error, *host;
        uint16_t port, givenPort;
        const char *domainInUri;
    } cases[] = {
        {"sip.example.net", "", SipTransport::Udp, "", "sip.example.net", 5060, 0, "sip.example.net"},
        {"sip.example.net:5080", "TLS", SipTransport::Tls, "", "sip.example.net", 5080, 5080, "sip.example.net"},
        {"sips:sip.example.net", "", SipTransport::Tls, "", "sip.example.net", 5061, 0, "sip.example.net"},
        {"sip:sip.example.net;transport=tcp", "", SipTransport::Tcp, "", "sip.example.net", 5060, 0, "sip.example.net"},
        {"[::1]:5080", "udp", SipTransport::Udp, "", "::1", 5080, 5080, "[::1]"},
        {"[2001:db8::5]", "tcp", SipTransport::Tcp, "", "2001:db8::5", 5060, 0, "[2001:db8::5]"},
        // Never a silent fallback to UDP.
        {"sip.example.net", "sctp", SipTransport::Udp, "unknown transport: sctp", "sip.example.net", 5060, 0,
         "sip.example.net"},
    };
    for (const auto &c : cases) {
        const SipConfig config = parseSipConfig(std::string("[Software\\Capora\\SIP\\Account1]\nRegistrar=") +
                                                c.registrar + "\nTransport=" + c.transport + "\nUser=620\n");
        ASSERT_EQ(config.accounts.size(), 1u);
        const SipAccount &a = config.accounts[0];
        EXPECT_EQ(a.transport, c.expected) << c.registrar;
        EXPECT_EQ(a.transportError, c.error) << c.registrar;
        EXPECT_EQ(a.registrarHost(), c.host) << c.registrar;
        EXPECT_EQ(a.registrarPort(), c.port) << c.registrar;
        EXPECT_EQ(a.givenRegistrarPort(), c.givenPort) << c.registrar;
        EXPECT_EQ(uriHost(a.domain), c.domainInUri) << c.registrar;
    }
    // Host and port are taken from the OutboundProxy URI despite its ;lr parameter, and
    // KeepAlive=0 is kept rather than replaced by the default.
    const SipConfig c = parseSipConfig(
        "[Software\\Capora\\SIP]\nRingLimit=30\n[Software\\Capora\\SIP\\Account1]\nRegistrar=r\nCAFile=/etc/ca.pem\n"
        "OutboundProxy=sip:proxy.example.net:5070;lr\nKeepAlive=0\n");
    EXPECT_EQ(c.ringLimit, 30u);
    EXPECT_EQ(c.accounts[0].caFile, "/etc/ca.pem");
    EXPECT_EQ(c.accounts[0].proxyHost(), "proxy.example.net");
    EXPECT_EQ(c.accounts[0].givenProxyPort(), 5070);
    EXPECT_EQ(c.accounts[0].keepAlive, 0u);
    // Without these keys, RingLimit is 180, KeepAlive is 25 and there is no CA file.
    const SipConfig d = parseSipConfig("[Software\\Capora\\SIP\\Account1]\nRegistrar=r\n");
    EXPECT_EQ(d.ringLimit, 180u);
    EXPECT_EQ(d.accounts[0].keepAlive, 25u);
    EXPECT_TRUE(d.accounts[0].caFile.empty());
}

// The README's example, copied as it stands, must give the values it explains.
TEST(SipConfig, TheReadmeExampleWorksWhenCopied)
{
    // The build defines VELMORA_SOURCE_DIR as a string literal, which joins the path literal at
    // compile time.
    std::ifstream in(VELMORA_SOURCE_DIR "/README.md");
    ASSERT_TRUE(in);
    std::string line, example;
    bool inside = false;
    while (std::getline(in, line)) {
        // README lines are indented. Stripping leading spaces lets both the start line and the
        // closing fence match exactly.
        const auto first = line.find_first_not_of(' ');
        const std::string text = first == std::string::npos ? "" : line.substr(first);
        // The block under "Using a SIP account".
        if (!inside && text == "CAPI-Path=/path/to/build/app/libcapisip.so")
            inside = true;
        if (inside && text == "```")
            break;
        if (inside)
            example += text + "\n";
    }
    const SipConfig c = parseSipConfig(example);
    EXPECT_EQ(c.localPort, 5062);
    EXPECT_EQ(c.countryCode, "49");
    EXPECT_EQ(c.ringLimit, 180u);
    ASSERT_EQ(c.accounts.size(), 1u);
    const SipAccount &a = c.accounts[0];
    EXPECT_EQ(a.registrar, "192.168.178.1");
    EXPECT_EQ(a.user, "620");
    EXPECT_EQ(a.authUser, "620");
    EXPECT_EQ(a.password, "the-password");
    EXPECT_EQ(a.domain, "192.168.178.1");
    EXPECT_EQ(a.number, "");
    EXPECT_EQ(a.transport, SipTransport::Udp);
    EXPECT_EQ(a.transportError, "");
    EXPECT_EQ(a.expires, 300u);
    EXPECT_EQ(a.keepAlive, 25u);
    EXPECT_EQ(a.channels, 2);
    EXPECT_TRUE(a.trustedHosts.empty());
}

TEST(SipOutbound, TheInstanceIdIsMadeOnceAndKeptAcrossStarts)
{
    // The process id in the name keeps runs in parallel from sharing a file, and removing the file
    // makes the first call create it.
    const std::string dir = ::testing::TempDir() + "capisip-instance-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/capisip.instance";
    std::filesystem::remove(path);
    const std::string id = loadOrCreateInstanceId(path);
    // urn:uuid:, a version 4 (random) UUID in lower case.
    EXPECT_TRUE(std::regex_match(id, std::regex("urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << id;
    // A second load returns the stored id, while another path gets an id of its own.
    EXPECT_EQ(loadOrCreateInstanceId(path), id);
    EXPECT_NE(loadOrCreateInstanceId(dir + "/other"), id);
    // A damaged file is replaced, never passed on to the registrar.
    for (const char *damaged : {"", "urn:uuid:not-a-uuid\n", "\x01\xff garbage"}) {
        std::ofstream(path, std::ios::trunc) << damaged;
        const std::string fresh = loadOrCreateInstanceId(path);
        EXPECT_EQ(fresh.size(), id.size()) << damaged;
        EXPECT_EQ(loadOrCreateInstanceId(path), fresh);
    }
    // No folder to keep it in: an id for this run all the same.
    EXPECT_EQ(loadOrCreateInstanceId(dir + "/missing/capisip.instance").size(), id.size());
    std::filesystem::remove_all(dir);
}

TEST(SipOutbound, RegIdAndInstanceOnlyOnAFlow)
{
    const std::string id = "urn:uuid:00000000-0000-4000-8000-000000000001";
    const std::string params = ";reg-id=1;+sip.instance=\"<" + id + ">\"";
    struct Case {
        SipTransport transport;
        const char *proxy;
        std::string instance;
        std::string expected;
    } cases[] = {
        {SipTransport::Udp, "", id, ""},
        {SipTransport::Udp, "proxy.example.net", id, params},
        {SipTransport::Tcp, "", id, params},
        {SipTransport::Tls, "", id, params},
        {SipTransport::Tcp, "", "", ""},
    };
    for (const Case &c : cases) {
        SipAccount a;
        a.transport = c.transport;
        a.outboundProxy = c.proxy;
        EXPECT_EQ(outboundContactParams(a, c.instance), c.expected) << int(c.transport) << c.proxy;
    }
}
