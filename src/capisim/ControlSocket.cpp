/*
 * Serves the control socket. start claims the path after checking that its folder belongs to this
 * user alone; a single thread in run then accepts clients, splits their input into lines, passes
 * each line to the handler and queues the returned lines as the reply. stop wakes that thread
 * through a pipe, joins it and removes the socket file. Limits on clients, line length, pending
 * output and idle or stalled time keep any one client from holding the server.
 */
#include "ControlSocket.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace capisim {

namespace {

// The longest unfinished line a client may hold before it gets an error and is closed.
constexpr size_t kMaxLine = 4096;
// Bounds that keep one careless or hostile client from holding the server.
constexpr size_t kMaxClients = 32;
// Pending reply bytes per client; a client whose queued output exceeds this is closed.
constexpr size_t kMaxOutput = 1 << 20;
constexpr int kAcceptPauseMs = 200;
// Poll timeout, so the idle and stall limits are checked at least once a second even with no
// traffic.
constexpr int kClientCheckMs = 1000;
constexpr auto kStallLimit = std::chrono::seconds(10);   // reply not read
constexpr auto kIdleLimit = std::chrono::minutes(10);    // nothing sent or read

// False for an empty path, or for one that leaves no room for the terminating zero in sun_path.
bool fillAddress(const std::string &path, sockaddr_un &addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

// An environment override comes first, then a folder under XDG_RUNTIME_DIR, then a per-user folder
// under /tmp named after the uid.
std::string controlSocketPath()
{
    if (const char *p = std::getenv("VELMORA_CAPISIM_SOCKET"); p && *p)
        return p;
    if (const char *r = std::getenv("XDG_RUNTIME_DIR"); r && *r)
        return std::string(r) + "/velmora/capisim.sock";
    return "/tmp/velmora-" + std::to_string(::getuid()) + "/capisim.sock";
}

// Creates only the last folder of the path, with mode 0700. A path without a slash, or one
// directly under /, needs no check.
bool ensureSocketFolder(const std::string &socketPath, std::string &error)
{
    auto slash = socketPath.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return true;
    std::string folder = socketPath.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + folder + ": " + std::strerror(errno);
        return false;
    }
    // Whoever can write to the folder could put another exchange in our place.
    struct stat st{};
    // lstat rather than stat, so a symbolic link in place of the folder fails the folder test
    // below instead of being followed.
    if (::lstat(folder.c_str(), &st) != 0) {
        error = "cannot use " + folder + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = folder + " is not a folder";
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        error = folder + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
        return false;
    }
    // Any group or other permission bit refuses the folder; mode 0755, for example, is reported as
    // 755.
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%o", unsigned(st.st_mode & 07777));
        error = folder + " is open to other users (mode " + mode + ")";
        return false;
    }
    return true;
}

ControlServer::ControlServer(Handler handler) : m_handler(std::move(handler)) {}

ControlServer::~ControlServer()
{
    stop();
}

bool ControlServer::start(const std::string &path, std::string &error)
{
    sockaddr_un addr;
    if (!fillAddress(path, addr)) {
        error = "control socket path too long: " + path;
        return false;
    }
    if (!ensureSocketFolder(path, error))
        return false;

    // Someone answering on the path keeps it; a dead socket file is replaced.
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // If no probe socket can be made, the probe is skipped and the old file is still unlinked.
    if (probe >= 0) {
        // A successful connect means a live server; a refused or missing socket means the file can
        // be replaced.
        bool alive = ::connect(probe, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        ::close(probe);
        if (alive) {
            error = "another exchange serves " + path;
            return false;
        }
    }
    ::unlink(path.c_str());

    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // chmod comes after bind so the socket file is limited to its owner before listen lets anyone
    // connect.
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(m_listenFd, 8) != 0 ||
        ::pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        error = "cannot serve " + path + ": " + std::strerror(errno);
        // No thread has been started yet, so stop only closes whatever descriptors were opened so
        // far.
        stop();
        return false;
    }
    m_path = path;
    // m_path is set before the thread starts, so stop can unlink the socket file later.
    m_thread = std::thread([this] { run(); });
    return true;
}

void ControlServer::stop()
{
    // The byte on the wake pipe makes run's poll return with the pipe readable, so the thread
    // leaves its loop. Joining before the listening socket is closed keeps run from using a closed
    // descriptor.
    if (m_thread.joinable()) {
        char c = 'q';
        [[maybe_unused]] ssize_t n = ::write(m_wakePipe[1], &c, 1);
        m_thread.join();
    }
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        if (!m_path.empty())
            ::unlink(m_path.c_str());
        m_path.clear();
    }
    for (int &fd : m_wakePipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void ControlServer::run()
{
    using Clock = std::chrono::steady_clock;
    struct Client {
        int fd;
        std::string input;
        std::string output;
        Clock::time_point lastProgress;
        bool closeAfterOutput = false;
    };
    std::vector<Client> clients;
    Clock::time_point acceptPausedUntil{};

    // Sends as much pending output as the socket takes. True means keep the client: either the
    // send would block, or everything has gone out and no close was asked for. False means the
    // peer is gone, or the final reply of a closing client has been sent.
    auto flush = [](Client &c) {
        while (!c.output.empty()) {
            const ssize_t n = ::send(c.fd, c.output.data(), c.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            if (n <= 0)
                return false;
            c.output.erase(0, size_t(n));
            c.lastProgress = Clock::now();
        }
        return !c.closeAfterOutput;
    };

    for (;;) {
        const Clock::time_point now = Clock::now();
        // A full client table or a shortage of descriptors stops accepting
        // (the listening socket would otherwise report readable forever).
        const bool accepting = clients.size() < kMaxClients && now >= acceptPausedUntil;
        std::vector<pollfd> fds;
        fds.push_back({m_wakePipe[0], POLLIN, 0});
        // poll ignores an entry with a negative descriptor, and index 1 stays reserved for the
        // listening socket either way.
        fds.push_back({accepting ? m_listenFd : -1, POLLIN, 0});
        for (const Client &c : clients) {
            // A client gets no new reply before it has read the last one.
            const short events = c.output.empty() ? POLLIN : POLLOUT;
            fds.push_back({c.fd, events, 0});
        }
        int timeout = kClientCheckMs;
        // With the table full, only a client leaving can reopen accepting; a pause for descriptor
        // shortage is rechecked after 200 ms.
        if (!accepting && clients.size() < kMaxClients)
            timeout = kAcceptPauseMs;
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Any event on the wake pipe, including its write end closing, ends the thread.
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN) {
            int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            // A client accepted now has no entry in fds, so the loop below, which is bounded by
            // fds.size(), first polls it in the next round.
            if (fd >= 0)
                clients.push_back({fd, {}, {}, Clock::now()});
            else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                acceptPausedUntil = Clock::now() + std::chrono::milliseconds(kAcceptPauseMs);
        }
        // fds[i] belongs to clients[i - 2]. Closed clients are only marked with fd -1 and erased
        // after the loop, so these indexes stay aligned.
        for (size_t i = 2; i < fds.size(); ++i) {
            Client &client = clients[i - 2];
            if (!fds[i].revents)
                continue;
            if (!client.output.empty()) {
                if (!flush(client)) {
                    ::close(client.fd);
                    client.fd = -1;
                }
                continue;
            }
            char buf[1024];
            // One read per wake-up; a hang-up or error shows as 0 or a negative result and closes
            // the client.
            ssize_t n = ::recv(client.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0) {
                ::close(client.fd);
                client.fd = -1;
                continue;
            }
            client.lastProgress = Clock::now();
            client.input.append(buf, size_t(n));
            size_t nl;
            while ((nl = client.input.find('\n')) != std::string::npos) {
                std::string line = client.input.substr(0, nl);
                client.input.erase(0, nl + 1);
                // Each complete line goes to the handler in order, and its reply lines are queued
                // with newlines added.
                for (const std::string &l : m_handler(line))
                    client.output += l + '\n';
                // Past 1 MiB of queued output, the remaining lines are left unread, and the check
                // after the loop closes the client.
                if (client.output.size() > kMaxOutput)
                    break;
            }
            // Text without a newline beyond 4096 bytes gets an ERR line, and the client is closed
            // once that reply has been sent.
            if (client.input.size() > kMaxLine) {
                client.output += "ERR line longer than 4096 bytes\n";
                client.closeAfterOutput = true;
            }
            if (client.output.size() > kMaxOutput || !flush(client)) {
                ::close(client.fd);
                client.fd = -1;
            }
        }
        // Clients that stop reading their replies, or go quiet, give up their place.
        const Clock::time_point later = Clock::now();
        for (Client &c : clients) {
            if (c.fd < 0)
                continue;
            // A client is dropped after ten seconds without progress while a reply waits, or after
            // ten minutes when nothing is pending.
            const auto limit = c.output.empty() ? kIdleLimit : kStallLimit;
            if (later - c.lastProgress > limit) {
                ::close(c.fd);
                c.fd = -1;
            }
        }
        std::erase_if(clients, [](const Client &c) { return c.fd < 0; });
    }
    // Reached on a wake or on a poll error other than EINTR; the remaining connections are closed
    // here, and stop closes the listening socket.
    for (const Client &c : clients)
        ::close(c.fd);
}

}  // namespace capisim
