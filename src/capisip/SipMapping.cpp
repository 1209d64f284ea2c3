/*
 * Translates between CAPI and SIP values. Reject values of a CONNECT_RESP become final responses,
 * a CANCEL's Reason header becomes a CAPI disconnect reason, and an SDP offer's media lines choose
 * the CIP value. rawHeaderValue reads one header straight from the received message text, and its
 * result can be handed to reasonForCancel.
 */
#include "SipMapping.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace capisip {

SipStatus responseForReject(uint16_t reject)
{
    switch (reject) {
    case 1: return {480, "Temporarily Unavailable"};  // ignore: others may still answer
    case 2: return {603, "Decline"};
    case 3: return {486, "Busy Here"};
    // A 503 would make a proxy count the phone as down and answer 500 to the caller.
    case 4: return {480, "Temporarily Unavailable"};  // requested channel not available
    case 5: return {501, "Not Implemented"};          // facility rejected
    case 6: return {480, "Temporarily Unavailable"};  // channel unacceptable
    case 7: return {488, "Not Acceptable Here"};      // incompatible destination
    case 8: return {502, "Bad Gateway"};              // destination out of order
    // Any value outside 1-8 that reaches this switch gets 603 Decline.
    default: return {603, "Decline"};
    }
}

uint16_t reasonForCancel(std::string_view reasonHeader)
{
    std::string lower;
    lower.reserve(reasonHeader.size());
    // Blanks are removed and letters lowered before matching, so "SIP ; Cause = 200" matches like
    // "sip;cause=200".
    for (char c : reasonHeader)
        if (c != ' ' && c != '\t')
            lower += char(std::tolower(static_cast<unsigned char>(c)));
    // Several reasons may be listed; only the SIP protocol's one counts.
    size_t pos = 0;
    while ((pos = lower.find("sip;", pos)) != std::string::npos) {
        // Each entry runs to the next comma; e.g. in "q.850;cause=16,sip;cause=200" only the
        // second entry is examined.
        const size_t end = std::min(lower.find(',', pos), lower.size());
        const std::string entry = lower.substr(pos, end - pos);
        const size_t cause = entry.find("cause=");
        // The digit check after 200 keeps a cause such as 2001 from matching.
        if (cause != std::string::npos && entry.compare(cause + 6, 3, "200") == 0 &&
            (cause + 9 == entry.size() || !std::isdigit(static_cast<unsigned char>(entry[cause + 9]))))
            return kReasonAnsweredElsewhere;
        pos = end;
    }
    return kReasonNormalClearing;
}

namespace {

bool sameName(std::string_view a, std::string_view b)
{
    // Header names are compared ASCII case-insensitively, so "CALL-ID" matches "Call-ID".
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

std::string rawHeaderValue(std::string_view message, std::string_view name, char compactName)
{
    const std::string_view compact(&compactName, compactName ? 1 : 0);
    std::string value;
    bool inHeader = false;    // the last line was one of ours: a folded line continues it
    size_t valueStart = 0;    // where its value starts in `value`
    // Starting at the first newline skips the request or status line, which holds no header.
    size_t pos = message.find('\n');  // past the request or status line
    while (pos != std::string_view::npos && pos + 1 < message.size()) {
        const size_t start = pos + 1;
        pos = message.find('\n', start);
        const std::string_view line =
            message.substr(start, (pos == std::string_view::npos ? message.size() : pos) - start);
        if (line.empty() || line == "\r")
            break;  // the body follows
        if (line.front() == ' ' || line.front() == '\t') {
            // A folded line adds only to a header being collected; the joining space is left out
            // while that header's value is still empty.
            if (inHeader && !trimmed(line).empty())
                value.append(value.size() > valueStart ? " " : "").append(trimmed(line));
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            // A line without a colon ends any header that a later folded line might have
            // continued.
            inHeader = false;
            continue;
        }
        const std::string_view header = trimmed(line.substr(0, colon));
        inHeader = sameName(header, name) || (!compact.empty() && sameName(header, compact));
        if (!inHeader)
            continue;
        // A repeated header, e.g. two Reason lines "a" and "b", yields "a, b".
        if (!value.empty())
            value += ", ";
        valueStart = value.size();
        value += trimmed(line.substr(colon + 1));
    }
    return value;
}

uint16_t cipForOffer(std::string_view sdp)
{
    bool audio = false, fax = false;
    size_t pos = 0;
    while (pos < sdp.size()) {
        size_t end = sdp.find('\n', pos);
        if (end == std::string_view::npos)
            end = sdp.size();
        std::string_view line = sdp.substr(pos, end - pos);
        pos = end + 1;
        if (line.size() < 2 || line.compare(0, 2, "m=") != 0)
            continue;
        // m=<media> <port> ...; port 0 is a refused stream.
        const size_t space = line.find(' ');
        if (space == std::string_view::npos)
            continue;
        const std::string_view media = line.substr(2, space - 2);
        const std::string_view rest = line.substr(space + 1);
        // Port 0 marks a refused stream, so "m=image 0 udptl t38" counts as neither fax nor audio.
        if (rest.empty() || (rest[0] == '0' && (rest.size() == 1 || rest[1] == ' ')))
            continue;
        if (media == "audio")
            audio = true;
        else if (media == "image")
            fax = true;
    }
    // Only an accepted image stream with no accepted audio stream gives 17; an SDP with no m=
    // lines at all gives 16.
    return fax && !audio ? 17 : 16;
}

}  // namespace capisip
