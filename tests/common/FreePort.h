#pragma once
// A loopback port nobody uses at the moment, for a test's own server.
#include <QtGlobal>

namespace testcommon {

enum class PortKind { Udp, Tcp };

// The port the system gave a socket of that kind bound to 127.0.0.1; 0 when
// it gave none.
quint16 freeLoopbackPort(PortKind kind);

} // namespace testcommon
