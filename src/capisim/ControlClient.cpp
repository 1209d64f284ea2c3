/*
 * Connects to the exchange's Unix stream socket and runs line-based exchanges over it, with every
 * wait measured against timeoutMs_. open must succeed before request is used. request sends one
 * command and reads until an OK or ERR line, keeping in input_ any bytes that arrived past that
 * line so the next request starts with them. The descriptor is non-blocking, so every wait happens
 * in poll or in a short sleep.
 */
#include "ControlClient.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace capisim {

ControlClient::~ControlClient()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool ControlClient::open(const std::string &path, std::string &error)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path needs room for the terminating zero copied below, so a path of exactly its size is
    // refused too.
    if (path.size() >= sizeof addr.sun_path) {
        error = "socket path too long: " + path;
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // Non-blocking: an exchange that stopped accepting must not hold us.
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // A full backlog refuses with EAGAIN: try again until the time is up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
    int rc;
    // Only EAGAIN is retried, every 20 ms; any other error, or reaching the deadline, leaves the
    // loop with rc still nonzero.
    while ((rc = ::connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr)) != 0 &&
           errno == EAGAIN && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (rc != 0) {
        int err = errno;
        // A non-blocking connect may still be under way: poll for writability, then SO_ERROR gives
        // its outcome, 0 meaning connected.
        if (err == EINPROGRESS) {
            pollfd p{fd_, POLLOUT, 0};
            socklen_t len = sizeof err;
            if (::poll(&p, 1, timeoutMs_) <= 0)
                err = ETIMEDOUT;
            else if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                err = errno;
        }
        if (err != 0) {
            error = "no exchange at " + path + ": " + std::strerror(err) +
                    " (is a CAPI application registered with libcapisim.so?)";
            return false;
        }
    }
    return true;
}

std::optional<std::vector<std::string>> ControlClient::request(const std::string &line)
{
    using Clock = std::chrono::steady_clock;
    // One deadline covers both sending and receiving, so the whole request takes at most
    // timeoutMs_ however the waits split it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_);
    auto wait = [&](short events) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd_, events, 0};
        // Once the deadline has passed, wait fails without polling at all.
        return left.count() > 0 && ::poll(&p, 1, int(left.count())) > 0;
    };
    std::string out = line + '\n';
    size_t sent = 0;
    while (sent < out.size()) {
        const ssize_t n = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && wait(POLLOUT))
            continue;
        return std::nullopt;
    }
    std::vector<std::string> lines;
    for (;;) {
        size_t nl;
        while ((nl = input_.find('\n')) != std::string::npos) {
            lines.push_back(input_.substr(0, nl));
            input_.erase(0, nl + 1);
            const std::string &l = lines.back();
            // Information lines before the final one are kept in order; the OK or ERR line is the
            // last element returned.
            if (l.starts_with("OK") || l.starts_with("ERR"))
                return lines;
        }
        if (!wait(POLLIN))
            return std::nullopt;
        char buf[4096];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        // A spurious wake-up goes back to wait, which still honours the deadline; 0 from recv
        // means the exchange closed the connection.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return std::nullopt;
        input_.append(buf, size_t(n));
    }
}

} // namespace capisim
