/*
 * Reads the driver's SIP settings from an INI-format copy of the registry hive: global values
 * under one key, and numbered account sections beneath it that each become a SipAccount. Every
 * numeric value goes through parseNumber, so text that is not a number or is out of range falls
 * back to the field's default, and a few fields are then raised further. Registrar and proxy
 * values may be SIP URIs; stripUri reduces them to host[:port] and lets the URI choose the
 * transport. The host and port helpers split those strings again each time an account's address is
 * asked for.
 */
#include "SipConfig.h"

#include <SimpleIni.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace capisip {

namespace {

// Section of the global values; each account's section is this name plus "\AccountN".
const char kSipKey[] = "Software\\Capora\\SIP";

std::string trimmed(std::string_view s)
{
    // Empty or all-whitespace input has no first character and yields an empty string.
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

// Digits only, within range; anything else keeps the default.
template <typename T>
T parseNumber(const char *text, T fallback, unsigned long max)
{
    const std::string t = trimmed(text ? text : "");
    // At most nine digits keeps stoul below overflow, since 999999999 fits any unsigned long;
    // signs, inner spaces and hex are refused. "0" passes, so callers that cannot use zero replace
    // it afterwards.
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos || t.size() > 9)
        return fallback;
    const unsigned long v = std::stoul(t);
    return v > max ? fallback : T(v);
}

std::vector<std::string> splitList(std::string_view s)
{
    std::vector<std::string> out;
    size_t pos = 0;
    // The <= lets the text after the last separator be read; e.g. "a, b;;c" gives a, b and c, with
    // empty pieces between adjacent separators dropped.
    while (pos <= s.size()) {
        size_t end = s.find_first_of(",; ", pos);
        if (end == std::string_view::npos)
            end = s.size();
        std::string item = trimmed(s.substr(pos, end - pos));
        if (!item.empty())
            out.push_back(item);
        pos = end + 1;
    }
    return out;
}

std::pair<std::string, std::string> hostAndPort(const std::string &s)
{
    // "[::1]:5061" gives ::1 and 5061; "[::1]" or "[::1]:" gives an empty port, and a missing ']'
    // keeps the whole text as the host.
    if (!s.empty() && s.front() == '[') {
        const auto close = s.find(']');
        if (close == std::string::npos)
            return {s, {}};
        const std::string rest = s.substr(close + 1);
        return {s.substr(1, close - 1), rest.size() > 1 && rest[0] == ':' ? rest.substr(1) : ""};
    }
    const auto colon = s.find(':');
    // A second colon means a bare IPv6 literal, which is kept whole with no port.
    if (colon == std::string::npos || s.find(':', colon + 1) != std::string::npos)
        return {s, {}};
    return {s.substr(0, colon), s.substr(colon + 1)};
}

}  // namespace

std::pair<std::string, uint16_t> splitHostPort(const std::string &s)
{
    const auto [host, port] = hostAndPort(s);
    // An empty, non-numeric or too large port becomes 0, the "not given" value.
    return {host, parseNumber<uint16_t>(port.c_str(), 0, 65535)};
}

std::string uriHost(const std::string &host)
{
    // Any colon marks an IPv6 literal, e.g. fe80::1 becomes [fe80::1].
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

std::string SipAccount::registrarHost() const { return splitHostPort(registrar).first; }
uint16_t SipAccount::givenRegistrarPort() const { return splitHostPort(registrar).second; }
uint16_t SipAccount::registrarPort() const
{
    const uint16_t port = givenRegistrarPort();
    return port ? port : defaultPort(transport);
}
std::string SipAccount::proxyHost() const { return splitHostPort(outboundProxy).first; }
uint16_t SipAccount::givenProxyPort() const { return splitHostPort(outboundProxy).second; }

namespace {

// "sips:host", "sip:host;transport=tcp" and plain "host[:port]" are all
// taken; the scheme and the parameter name the transport.
std::string stripUri(std::string value, std::string *transport)
{
    std::string lower = value;
    for (char &c : lower)
        c = char(std::tolower(uint8_t(c)));
    // The scheme is matched on a lower-cased copy, so SIPS: and Sip: count too, while the host
    // keeps its case.
    if (lower.rfind("sips:", 0) == 0) {
        *transport = "tls";
        value.erase(0, 5);
    } else if (lower.rfind("sip:", 0) == 0) {
        value.erase(0, 4);
    }
    if (const auto semi = value.find(';'); semi != std::string::npos) {
        std::string params = value.substr(semi);
        for (char &c : params)
            c = char(std::tolower(uint8_t(c)));
        // This is checked after the scheme, so "sips:h;transport=tcp" ends as tcp; the value runs
        // to the next ';' or the end and is already lower case.
        if (const auto t = params.find(";transport="); t != std::string::npos)
            *transport = params.substr(t + 11, params.find(';', t + 1) - t - 11);
        value.erase(semi);
    }
    return trimmed(value);
}

}  // namespace

std::string registryHivePath()
{
    // The environment variable's folder wins over XDG_CONFIG_HOME, which wins over HOME; with none
    // of them set, the path is relative to the working directory.
    if (const char *dir = std::getenv("VELMORA_REGISTRY_DIR"); dir && *dir)
        return std::string(dir) + "/HKEY_CURRENT_USER.ini";
    std::string base;
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char *home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        base = ".config";
    return base + "/velmora/HKEY_CURRENT_USER.ini";
}

SipConfig parseSipConfig(std::string_view iniText)
{
    SipConfig config;
    CSimpleIniA ini(true, false, true);  // case-insensitive, as the registry
    if (ini.LoadData(iniText.data(), iniText.size()) < 0)
        return config;
    config.localPort = parseNumber<uint16_t>(ini.GetValue(kSipKey, "LocalPort", nullptr), 5062, 65535);
    config.ringLimit = parseNumber<uint32_t>(ini.GetValue(kSipKey, "RingLimit", nullptr), 180, 86400);
    // A given 0 is replaced by the 180-second default, so the limit is always positive.
    if (config.ringLimit == 0)
        config.ringLimit = 180;
    std::string cc = trimmed(ini.GetValue(kSipKey, "CountryCode", ""));
    // "+49" and "0049" both become "49"; if any non-digit is left, countryCode stays empty.
    while (!cc.empty() && (cc.front() == '+' || cc.front() == '0'))
        cc.erase(0, 1);
    if (cc.find_first_not_of("0123456789") == std::string::npos)
        config.countryCode = cc;
    for (int n = 1; n <= 64; ++n) {
        const std::string key = std::string(kSipKey) + "\\Account" + std::to_string(n);
        // Sections are read from Account1 upward, and the first missing number ends the list: with
        // Account2 absent, Account3 is never read.
        if (ini.GetSectionSize(key.c_str()) < 0)
            break;
        auto value = [&](const char *name) { return trimmed(ini.GetValue(key.c_str(), name, "")); };
        SipAccount a;
        // Transport is read first so that a scheme or transport parameter in Registrar can
        // override it.
        std::string transport = value("Transport");
        a.registrar = stripUri(value("Registrar"), &transport);
        a.user = value("User");
        a.authUser = value("AuthUser");
        if (a.authUser.empty())
            a.authUser = a.user;
        // Unlike the other values, the password is not trimmed, so surrounding spaces stay part of
        // it.
        a.password = ini.GetValue(key.c_str(), "Password", "");
        a.domain = value("Domain");
        // Taken after stripUri, so the domain is the bare host without scheme or port.
        if (a.domain.empty())
            a.domain = a.registrarHost();
        a.number = value("Number");
        for (char &c : transport)
            c = char(std::tolower(uint8_t(c)));
        if (transport == "tcp")
            a.transport = SipTransport::Tcp;
        else if (transport == "tls")
            a.transport = SipTransport::Tls;
        else if (!transport.empty() && transport != "udp")
            a.transportError = "unknown transport: " + transport;
        a.caFile = value("CAFile");
        std::string proxyTransport;
        a.outboundProxy = stripUri(value("OutboundProxy"), &proxyTransport);
        a.keepAlive = parseNumber<uint32_t>(ini.GetValue(key.c_str(), "KeepAlive", nullptr), 25, 3600);
        a.expires = parseNumber<uint32_t>(ini.GetValue(key.c_str(), "Expires", nullptr), 300, 86400);
        // Values below 30 seconds, 0 included, are raised to 30; e.g. Expires=10 asks for 30.
        if (a.expires < 30)
            a.expires = 30;
        a.channels = parseNumber<uint16_t>(ini.GetValue(key.c_str(), "Channels", nullptr), 2, 120);
        // Channels=0 falls back to 2, like a missing value; anything above 120 also gives 2
        // through parseNumber.
        if (a.channels == 0)
            a.channels = 2;
        // TrustedHosts entries may be separated by commas, semicolons or spaces.
        a.trustedHosts = splitList(ini.GetValue(key.c_str(), "TrustedHosts", ""));
        config.accounts.push_back(std::move(a));
    }
    return config;
}

SipConfig loadSipConfig(const std::string &hivePath)
{
    std::ifstream in(hivePath, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return parseSipConfig(text.str());
}

}  // namespace capisip
