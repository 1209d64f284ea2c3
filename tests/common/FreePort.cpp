#include "common/FreePort.h"

#include <QMutex>
#include <QRandomGenerator>
#include <QSet>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testcommon {

namespace {

// Binds a socket of that kind to 127.0.0.1:port (0: any); the bound port,
// or 0. The socket is closed again.
quint16 bindLoopback(PortKind kind, quint16 port)
{
    const int fd = ::socket(AF_INET, kind == PortKind::Udp ? SOCK_DGRAM : SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    socklen_t len = sizeof a;
    quint16 bound = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        bound = ntohs(a.sin_port);
    ::close(fd);
    return bound;
}

} // namespace

// Ports below the range the system hands out for outgoing connections and
// bind(0), so a port found free is not taken a moment later by some
// connection of a test running beside this one.
constexpr int kFirstTestPort = 20000;
constexpr int kTestPorts = 12000;

quint16 freeLoopbackPort(PortKind kind)
{
    // A port handed out once is not handed out again by this process: two
    // servers of one test ask one after the other, before either binds.
    static QMutex lock;
    static QSet<quint16> handedOut;
    const QMutexLocker locked(&lock);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = quint16(kFirstTestPort + QRandomGenerator::global()->bounded(kTestPorts));
        if (!handedOut.contains(port) && bindLoopback(kind, port) == port) {
            handedOut.insert(port);
            return port;
        }
    }
    return bindLoopback(kind, 0);
}

quint16 freeLoopbackPortForBoth()
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        const quint16 port = freeLoopbackPort(PortKind::Tcp);
        if (port && bindLoopback(PortKind::Udp, port) == port)
            return port;
    }
    return 0;
}

} // namespace testcommon
