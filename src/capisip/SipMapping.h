// How CAPI answers become SIP responses and SIP endings CAPI reasons. The
// README's mapping table lists the same values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace capisip {

struct SipStatus {
    uint16_t code;
    const char *reason;
};

// Final response for a CONNECT_RESP reject value 1-8 (0 is 200 OK); values
// outside the standard range are declined.
SipStatus responseForReject(uint16_t reject);

// Sent when nobody on this controller listens for the call's service.
inline constexpr SipStatus kNotListening{480, "Temporarily Unavailable"};
// DISCONNECT_REQ before the call was answered.
inline constexpr SipStatus kDeclined{603, "Decline"};

// CAPI reasons of the DISCONNECT_IND for the caller's CANCEL or BYE.
inline constexpr uint16_t kReasonNormalClearing = 0x3490;
inline constexpr uint16_t kReasonAnsweredElsewhere = 0x349A;  // non-selected user clearing
inline constexpr uint16_t kReasonNoAnswer = 0x3493;           // transaction timed out
inline constexpr uint16_t kReasonTemporaryFailure = 0x34A9;   // the line could not take the call

// Info values refusing what a SIP line cannot do.
inline constexpr uint16_t kInfoNoOutgoingCalls = 0x2003;   // CONNECT_REQ: out of PLCI
inline constexpr uint16_t kInfoNoB3 = 0x2001;              // B3 messages: not supported in state
inline constexpr uint16_t kInfoFacilityNotSupported = 0x300B;

// The reason for a CANCEL carrying the given Reason header value ("" when
// missing): "SIP;cause=200" means the call was answered on another phone.
uint16_t reasonForCancel(std::string_view reasonHeader);

// The value of header `name` (or its one-letter compact form) in a SIP
// message as received, without decoding the rest: "" when missing; several
// such headers are joined with ", ", folded lines with a space.
std::string rawHeaderValue(std::string_view message, std::string_view name, char compactName = 0);

// CIP value for an SDP offer: 17 (fax group 2/3) when it offers only T.38,
// 16 (telephony) otherwise.
uint16_t cipForOffer(std::string_view sdp);

}  // namespace capisip
