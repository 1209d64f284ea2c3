// The driver's settings from the HKEY_CURRENT_USER hive: the local port, the
// country code for number conversion and one account per CAPI controller.
#pragma once

#include "SipTransport.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace capisip {

struct SipAccount {
    std::string registrar;  // host[:port]; empty = no registration
    std::string user;
    std::string authUser;   // defaults to user
    std::string password;
    std::string domain;     // defaults to the registrar's host
    std::string number;     // called number handed to CAPI; empty = To user part
    SipTransport transport = SipTransport::Udp;
    std::string transportError;  // set when Transport names none we speak
    std::string caFile;          // empty = the system's CA store
    std::string outboundProxy;   // host[:port]; empty = straight to the registrar
    uint32_t keepAlive = 25;     // seconds between checks of the registration; 0 = none
    uint32_t expires = 300;
    std::vector<std::string> trustedHosts;
    uint16_t channels = 2;  // calls at once, as B channels of the controller

    std::string registrarHost() const;
    uint16_t registrarPort() const;  // the transport's default when not given
    uint16_t givenRegistrarPort() const;  // 0 when not given (then SRV records are asked)
    std::string proxyHost() const;
    uint16_t givenProxyPort() const;
};

// A host as it goes into a SIP URI: IPv6 literals in brackets.
std::string uriHost(const std::string &host);
// Splits host[:port] and [v6]:port; port 0 when not given.
std::pair<std::string, uint16_t> splitHostPort(const std::string &s);

struct SipConfig {
    uint16_t localPort = 5062;  // 0 = any free port
    std::string countryCode;
    uint32_t ringLimit = 180;  // seconds a call may ring before it is ended
    std::vector<SipAccount> accounts;
};

// $VELMORA_REGISTRY_DIR/HKEY_CURRENT_USER.ini, else
// $XDG_CONFIG_HOME (or ~/.config)/velmora/HKEY_CURRENT_USER.ini.
std::string registryHivePath();

SipConfig parseSipConfig(std::string_view iniText);
// A missing hive gives the defaults and no account.
SipConfig loadSipConfig(const std::string &hivePath);

}  // namespace capisip
