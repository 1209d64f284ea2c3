/*
 * Relays UDP datagrams between a phone and a registrar on loopback through two sockets, one facing
 * the phone and one facing the registrar, on a thread the constructor starts. serve() polls both
 * sockets, treats the last source address seen on the phone socket as the single binding, forwards
 * phone traffic to the registrar port from the outside socket, and returns whatever reaches the
 * outside socket to that binding. Each forwarded message is appended under mutex_ to toRegistrar_
 * or toPhone_, which the accessors copy out. The destructor sets stop_ and joins before closing
 * the sockets, so the thread never polls a closed descriptor.
 */
#include "ScratchNatRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace testcommon {

namespace {

int boundLoopbackSocket(uint16_t *port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

// Drops ";name" or ";name=value" from the first Via header.
void dropViaParam(std::string &message, const std::string &name)
{
    // Each header name is searched only after a CRLF, so the request or status line is never taken
    // for it; the long form "Via:" is preferred over the compact "v:" when both occur.
    size_t via = message.find("\r\nVia:");
    if (via == std::string::npos)
        via = message.find("\r\nv:");
    if (via == std::string::npos)
        return;
    // end bounds the search to that one header line, so a parameter of the same name in a later
    // Via or other header is left alone.
    const size_t end = message.find("\r\n", via + 2);
    for (size_t at = message.find(";" + name, via); at != std::string::npos && at < end;
         at = message.find(";" + name, at + 1)) {
        const char next = message[at + 1 + name.size()];
        if (next != '=' && next != ';' && next != ',' && next != '\r' && next != ' ')
            continue;
        size_t stop = at + 1 + name.size();
        while (stop < end && message[stop] != ';' && message[stop] != ',' && message[stop] != ' ')
            ++stop;
        message.erase(at, stop - at);
        return;
    }
}

} // namespace

// When either socket fails, both ports stay 0 and no thread starts, which is how a test sees
// phonePort() == 0; a socket that did open is still closed by the destructor.
ScratchNatRelay::ScratchNatRelay(uint16_t registrarPort, bool hideSeenAddress)
    : registrarPort_(registrarPort), hideSeenAddress_(hideSeenAddress)
{
    uint16_t phone = 0, outside = 0;
    phoneFd_ = boundLoopbackSocket(&phone);
    outsideFd_ = boundLoopbackSocket(&outside);
    if (phoneFd_ < 0 || outsideFd_ < 0)
        return;
    phonePort_ = phone;
    outsidePort_ = outside;
    // The thread starts last because serve() reads the descriptors and registrarPort_ set above.
    thread_ = std::thread(&ScratchNatRelay::serve, this);
}

ScratchNatRelay::~ScratchNatRelay()
{
    // serve() waits at most 50 ms in each poll, so it sees stop_ within about that time; the
    // descriptors are closed only after the join.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    for (int fd : {phoneFd_, outsideFd_})
        if (fd >= 0)
            ::close(fd);
}

std::vector<std::string> ScratchNatRelay::toRegistrar() const
{
    std::lock_guard lock(mutex_);
    return toRegistrar_;
}

std::vector<std::string> ScratchNatRelay::toPhone() const
{
    std::lock_guard lock(mutex_);
    return toPhone_;
}

// rfind at position 0 is a prefix test, so "INVITE " counts INVITE requests and not responses that
// merely mention INVITE in their CSeq.
int ScratchNatRelay::toPhoneCount(const std::string &startLine) const
{
    std::lock_guard lock(mutex_);
    return int(std::count_if(toPhone_.begin(), toPhone_.end(),
                             [&](const std::string &m) { return m.rfind(startLine, 0) == 0; }));
}

void ScratchNatRelay::keep(std::vector<std::string> &messages, const std::string &message)
{
    std::lock_guard lock(mutex_);
    messages.push_back(message);
}

void ScratchNatRelay::serve()
{
    // The one binding: the phone's address as last seen, as a NAT keeps it.
    sockaddr_in phone{};
    bool phoneKnown = false;
    sockaddr_in registrar{};
    registrar.sin_family = AF_INET;
    registrar.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    registrar.sin_port = htons(registrarPort_);
    while (!stop_) {
        // Rebuilt on every pass because poll writes the revents fields.
        pollfd p[2] = {{phoneFd_, POLLIN, 0}, {outsideFd_, POLLIN, 0}};
        if (::poll(p, 2, 50) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (!(p[i].revents & POLLIN))
                continue;
            char buf[65536];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(p[i].fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
            if (n <= 0)
                continue;
            std::string message(buf, size_t(n));
            // Every datagram from the phone side overwrites the binding, so a phone that changes
            // its source port gets later replies at the new one.
            if (i == 0) {
                phone = from;
                phoneKnown = true;
                // Kept before it is sent, so a test that saw the answer to
                // it also finds it here.
                keep(toRegistrar_, message);
                ::sendto(outsideFd_, message.data(), message.size(), 0, reinterpret_cast<sockaddr *>(&registrar),
                         sizeof registrar);
            } else if (phoneKnown) {
                // Reaching here needs a binding: datagrams arriving at the outside socket before
                // the phone has sent anything are read and dropped, and any sender's datagram is
                // passed back, not only the registrar's. Only responses, whose first line starts
                // with "SIP/2.0 ", are stripped; requests from the registrar pass unchanged.
                if (hideSeenAddress_ && message.rfind("SIP/2.0 ", 0) == 0) {
                    dropViaParam(message, "received");
                    dropViaParam(message, "rport");
                }
                keep(toPhone_, message);
                ::sendto(phoneFd_, message.data(), message.size(), 0, reinterpret_cast<sockaddr *>(&phone),
                         sizeof phone);
            }
        }
    }
}

} // namespace testcommon
