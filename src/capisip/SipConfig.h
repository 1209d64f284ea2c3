// The driver's settings from the HKEY_CURRENT_USER hive: the local port, the
// country code for number conversion and one account per CAPI controller.
#pragma once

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
    std::string transport = "udp";
    uint32_t expires = 300;
    std::vector<std::string> trustedHosts;
    uint16_t channels = 2;  // calls at once, as B channels of the controller

    std::string registrarHost() const;
    uint16_t registrarPort() const;  // 5060 when not given
};

struct SipConfig {
    uint16_t localPort = 5062;  // 0 = any free port
    std::string countryCode;
    std::vector<SipAccount> accounts;
};

// $VELMORA_REGISTRY_DIR/HKEY_CURRENT_USER.ini, else
// $XDG_CONFIG_HOME (or ~/.config)/velmora/HKEY_CURRENT_USER.ini.
std::string registryHivePath();

SipConfig parseSipConfig(std::string_view iniText);
// A missing hive gives the defaults and no account.
SipConfig loadSipConfig(const std::string &hivePath);

}  // namespace capisip
