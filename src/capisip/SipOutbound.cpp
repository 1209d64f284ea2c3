/*
 * Keeps one instance id per installation for registrations over a flow. The id is read from a file
 * next to the registry hive and checked for the urn:uuid form; when it is missing or malformed, a
 * new random version-4 UUID replaces it. outboundContactParams then adds reg-id and +sip.instance
 * to the Contact of accounts that use TCP, TLS or an outbound proxy.
 */
#include "SipOutbound.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace capisip {

namespace {

constexpr char kUrnPrefix[] = "urn:uuid:";

bool isInstanceId(const std::string &id)
{
    // urn:uuid: and 8-4-4-4-12 lower-case hex digits.
    const std::string prefix = kUrnPrefix;
    // The length must be the prefix plus 36; upper-case hex fails the check, so such a file is
    // replaced with a new id.
    if (id.size() != prefix.size() + 36 || id.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = 0; i < 36; ++i) {
        const char c = id[prefix.size() + i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

std::string newInstanceId()
{
    std::random_device random;
    unsigned char b[16];
    for (unsigned char &x : b)
        x = static_cast<unsigned char>(random());
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4: random
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return kUrnPrefix + std::string(text);
}

}  // namespace

std::string loadOrCreateInstanceId(const std::string &path)
{
    {
        std::ifstream in(path, std::ios::binary);
        std::string line;
        if (in && std::getline(in, line)) {
            // A CRLF line ending is accepted as well.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (isInstanceId(line))
                return line;
        }
    }
    const std::string id = newInstanceId();
    // Written whole and renamed; without a writable folder the id lasts
    // this run only.
    const std::string temp = path + ".new";
    {
        // Writing to a separate file and renaming it means the id file never holds a half-written
        // id.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << id << '\n';
        if (!out.flush())
            return id;
    }
    std::rename(temp.c_str(), path.c_str());
    return id;
}

std::string instanceIdPath()
{
    std::string hive = registryHivePath();
    const size_t slash = hive.rfind('/');
    // The id file sits beside the hive; if the path has no slash, the file is a bare name in the
    // working directory.
    return (slash == std::string::npos ? std::string() : hive.substr(0, slash + 1)) + "capisip.instance";
}

bool usesOutbound(const SipAccount &account)
{
    return account.transport != SipTransport::Udp || !account.outboundProxy.empty();
}

std::string outboundContactParams(const SipAccount &account, const std::string &instanceId)
{
    // Empty for a plain UDP account without a proxy, and when no id could be had.
    if (!usesOutbound(account) || instanceId.empty())
        return {};
    // One flow per account: reg-id 1.
    return ";reg-id=1;+sip.instance=\"<" + instanceId + ">\"";
}

}  // namespace capisip
