// The transports an account may use.
#pragma once

#include <cstdint>

namespace capisip {

enum class SipTransport { Udp, Tcp, Tls };

const char *transportName(SipTransport transport);  // "udp", "tcp", "tls"
uint16_t defaultPort(SipTransport transport);       // 5060, 5061 for TLS

}  // namespace capisip
