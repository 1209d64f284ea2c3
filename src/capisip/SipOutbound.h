// What a registration over a flow (TCP, TLS, or through an outbound proxy)
// adds to its Contact, as RFC 5626 has it: the phone's instance id, the same
// at every start, and the flow's reg-id, so the registrar replaces the flow of
// an earlier start instead of keeping a dead one beside it.
#pragma once

#include "SipConfig.h"

#include <string>

namespace capisip {

// The instance id kept in `path` ("urn:uuid:" and a random UUID); made and
// written on first use, or when the file holds anything else. Empty only when
// no id can be made at all.
std::string loadOrCreateInstanceId(const std::string &path);
// capisip.instance beside the registry hive.
std::string instanceIdPath();

// Whether the account's registration is a flow in RFC 5626's sense.
bool usesOutbound(const SipAccount &account);
// The Contact's parameters for it: ;reg-id=1;+sip.instance="<urn:uuid:...>",
// empty when the account does not use a flow or there is no instance id.
std::string outboundContactParams(const SipAccount &account, const std::string &instanceId);

}  // namespace capisip
