// Caller and called numbers from SIP header values, in the form a person
// would dial them: "+<country code>" becomes a leading 0, any other "+" 00.
#pragma once

#include <string>
#include <string_view>

namespace capisip {

struct CallingParty {
    std::string digits;
    bool restricted = false;   // withheld by the caller
    bool unavailable = false;  // no number in the address (a name, a host)
    bool asserted = false;     // taken from the network's P-Asserted-Identity
};

// The user part of a header value in either address form (a tel: URI gives
// its number); empty when the value does not parse.
std::string userPartOf(std::string_view headerValue);

// Keeps a leading "+", the digits, "*" and "#"; stops at the first ";".
std::string dialForm(std::string_view user, std::string_view countryCode);

// assertedIdentity and privacy may be empty (header missing).
CallingParty callingParty(std::string_view assertedIdentity, std::string_view from,
                          std::string_view privacy, std::string_view countryCode);

}  // namespace capisip
