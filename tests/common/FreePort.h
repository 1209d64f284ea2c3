#pragma once
// A loopback port nobody uses at the moment, for a test's own server.
#include <QtGlobal>

namespace testcommon {

enum class PortKind { Udp, Tcp };

// The port the system gave a socket of that kind bound to 127.0.0.1; 0 when
// it gave none.
quint16 freeLoopbackPort(PortKind kind);

// A port free for UDP and TCP alike on 127.0.0.1 (a SIP server listens on
// both); 0 when none was found.
quint16 freeLoopbackPortForBoth();

} // namespace testcommon
