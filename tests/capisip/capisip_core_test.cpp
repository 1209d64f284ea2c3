// Number extraction, the CAPI<->SIP tables and the registry settings.
#include "PartyNumbers.h"
#include "SipConfig.h"
#include "SipMapping.h"

#include <gtest/gtest.h>

using namespace capisip;

TEST(PartyNumbers, CallingNumberAsAPersonWouldDialIt)
{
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
        {"", "<sip:alice@example.org>", "", "", false, true},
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
    EXPECT_EQ(dialForm("+49301234567", ""), "0049301234567");
    EXPECT_EQ(dialForm("+49", "49"), "0049");  // the code alone is no national number
    EXPECT_EQ(dialForm("(030) 123-45;phone-context=x", "49"), "03012345");
    EXPECT_EQ(dialForm("**620#", "49"), "**620#");
}

TEST(SipMapping, RejectValuesAndCancelReasons)
{
    const std::pair<uint16_t, uint16_t> rejects[] = {{1, 480}, {2, 603}, {3, 486}, {4, 503}, {5, 501},
                                                     {6, 503}, {7, 488}, {8, 502}, {9, 603}};
    for (auto [reject, code] : rejects)
        EXPECT_EQ(responseForReject(reject).code, code) << reject;
    EXPECT_EQ(reasonForCancel(""), 0x3490);
    EXPECT_EQ(reasonForCancel("SIP;cause=200;text=\"Call completed elsewhere\""), 0x349A);
    EXPECT_EQ(reasonForCancel("Q.850;cause=16, SIP ; cause=200"), 0x349A);
    EXPECT_EQ(reasonForCancel("SIP;cause=2000"), 0x3490);
    EXPECT_EQ(reasonForCancel("Q.850;cause=200"), 0x3490);
    EXPECT_EQ(cipForOffer("v=0\r\nm=audio 4000 RTP/AVP 8\r\n"), 16);
    EXPECT_EQ(cipForOffer("v=0\r\nm=image 4002 udptl t38\r\n"), 17);
    EXPECT_EQ(cipForOffer("m=audio 0 RTP/AVP 8\r\nm=image 4002 udptl t38\r\n"), 17);
    EXPECT_EQ(cipForOffer("m=audio 4000 RTP/AVP 8\r\nm=image 4002 udptl t38\r\n"), 16);
    EXPECT_EQ(cipForOffer(""), 16);
}

TEST(SipConfig, AccountsInOrderWithDefaults)
{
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
    EXPECT_EQ(parseSipConfig("").localPort, 5062);
    EXPECT_TRUE(parseSipConfig("\xff\xfe[[[").accounts.empty());
}
