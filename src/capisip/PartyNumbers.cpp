/*
 * Turns SIP header values into the numbers the bridge reports. userPartOf decodes an address with
 * the stack's sip_addr_decode and takes its user part, or a tel: URI's number. dialForm reduces
 * that to dialable characters and rewrites a leading "+". callingParty ties these together: it
 * honours Privacy, prefers a usable P-Asserted-Identity over From, treats anonymous forms as
 * withheld, and gives user@host when the user part is a name. The helpers in the unnamed namespace
 * serve callingParty only.
 */
#include "PartyNumbers.h"

#include <re.h>

#include <algorithm>
#include <cctype>

namespace capisip {

namespace {

bool equalsNoCase(std::string_view a, std::string_view b)
{
    // The size check comes first, so std::equal never reads past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// An unset pl (null pointer) becomes an empty view rather than a view of null with a length.
std::string_view view(const struct pl &p) { return p.p ? std::string_view(p.p, p.l) : std::string_view(); }

// "Privacy: id" (RFC 3325) or a caller asking to hide everything.
bool privacyWithholds(std::string_view privacy)
{
    size_t pos = 0;
    while (pos < privacy.size()) {
        // Empty tokens between adjacent separators match nothing. Example: "none; id" gives
        // "none", "", "id" and returns true at "id".
        size_t end = privacy.find_first_of(";, \t", pos);
        if (end == std::string_view::npos)
            end = privacy.size();
        const std::string_view token = privacy.substr(pos, end - pos);
        if (equalsNoCase(token, "id") || equalsNoCase(token, "user") ||
            equalsNoCase(token, "header"))
            return true;
        pos = end + 1;
    }
    return false;
}

bool anonymous(std::string_view headerValue, std::string_view user)
{
    // An empty user part counts as anonymous, so a From with no user part is reported as withheld.
    if (user.empty() || equalsNoCase(user, "anonymous") || equalsNoCase(user, "unknown") ||
        equalsNoCase(user, "restricted"))
        return true;
    // sip:anonymous@anonymous.invalid and friends.
    std::string lower(headerValue);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // Searched in a lowercased copy, so any letter case matches.
    return lower.find("anonymous.invalid") != std::string::npos;
}

// user@host of an address, as the caller wrote it.
std::string identityOf(std::string_view headerValue)
{
    struct sip_addr addr;
    struct pl value;
    value.p = headerValue.data();
    value.l = headerValue.size();
    // Values over 4096 bytes are not decoded. An address without a user part gives an empty
    // string.
    if (headerValue.size() > 4096 || sip_addr_decode(&addr, &value) != 0 || !pl_isset(&addr.uri.user))
        return {};
    std::string identity(view(addr.uri.user));
    if (pl_isset(&addr.uri.host))
        identity.append("@").append(view(addr.uri.host));
    return identity;
}

}  // namespace

std::string userPartOf(std::string_view headerValue)
{
    if (headerValue.empty() || headerValue.size() > 4096)
        return {};
    struct sip_addr addr;
    struct pl value;
    value.p = headerValue.data();
    value.l = headerValue.size();
    if (sip_addr_decode(&addr, &value) != 0)
        return {};
    if (pl_isset(&addr.uri.user))
        return std::string(view(addr.uri.user));
    // tel:+4930... has no user part; the number stands where the host would.
    if (!pl_strcasecmp(&addr.uri.scheme, "tel"))
        return std::string(view(addr.uri.host));
    return {};
}

// Example: user "+49 30-1234;phone" with country code "49" gives "0301234"; with "33" it gives
// "0049301234". Without a leading "+" the digits come back unchanged. A "+" after any digit, or a
// second "+", is dropped.
std::string dialForm(std::string_view user, std::string_view countryCode)
{
    std::string digits;
    bool plus = false;
    for (char c : user) {
        if (c == ';' || c == '@')
            break;
        if (c == '+' && digits.empty() && !plus)
            plus = true;
        else if ((c >= '0' && c <= '9') || c == '*' || c == '#')
            digits += c;
        // Visual separators ("-", ".", "(", ")", spaces) are dropped.
    }
    if (!plus || digits.empty())
        return digits;
    // The digits must be longer than the code, so "+49" alone becomes "0049", not "0".
    if (!countryCode.empty() && digits.size() > countryCode.size() &&
        digits.compare(0, countryCode.size(), countryCode) == 0)
        return std::string(1, '0').append(digits, countryCode.size());
    // Built by append: GCC 12 at -O3 warns falsely (-Wrestrict) on "00" + digits.
    return std::string(2, '0').append(digits);
}

CallingParty callingParty(std::string_view assertedIdentity, std::string_view from,
                          std::string_view privacy, std::string_view countryCode)
{
    CallingParty party;
    if (privacyWithholds(privacy)) {
        party.restricted = true;
        return party;
    }
    std::string_view source = from;
    std::string user;
    // P-Asserted-Identity is used only when it yields a user part. Otherwise From is both the
    // source and the user.
    if (!assertedIdentity.empty()) {
        user = userPartOf(assertedIdentity);
        if (!user.empty()) {
            source = assertedIdentity;
            party.asserted = true;
        }
    }
    if (!party.asserted)
        user = userPartOf(from);
    if (anonymous(source, user)) {
        party.restricted = true;
        return party;
    }
    // A name rather than a number (sip:alice@example.org) is logged as sent.
    const bool number = user.find_first_not_of("+0123456789*#-.() ") == std::string::npos;
    party.digits = number ? dialForm(user, countryCode) : identityOf(source);
    // Example: a user of just "+" leaves no digits and is marked unavailable.
    if (party.digits.empty())
        party.unavailable = true;
    return party;
}

}  // namespace capisip
