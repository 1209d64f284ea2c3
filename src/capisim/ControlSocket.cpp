#include "ControlSocket.h"

#include <cerrno>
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

constexpr size_t kMaxLine = 4096;

bool fillAddress(const std::string &path, sockaddr_un &addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

void sendAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

}  // namespace

std::string controlSocketPath()
{
    if (const char *p = std::getenv("VELMORA_CAPISIM_SOCKET"); p && *p)
        return p;
    if (const char *r = std::getenv("XDG_RUNTIME_DIR"); r && *r)
        return std::string(r) + "/velmora/capisim.sock";
    return "/tmp/velmora-" + std::to_string(::getuid()) + "/capisim.sock";
}

bool ensureSocketFolder(const std::string &socketPath, std::string &error)
{
    auto slash = socketPath.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return true;
    std::string folder = socketPath.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    error = "cannot create " + folder + ": " + std::strerror(errno);
    return false;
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
    if (probe >= 0) {
        bool alive = ::connect(probe, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        ::close(probe);
        if (alive) {
            error = "another exchange serves " + path;
            return false;
        }
    }
    ::unlink(path.c_str());

    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(m_listenFd, 8) != 0 || ::pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        error = "cannot serve " + path + ": " + std::strerror(errno);
        stop();
        return false;
    }
    m_path = path;
    m_thread = std::thread([this] { run(); });
    return true;
}

void ControlServer::stop()
{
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
    struct Client {
        int fd;
        std::string input;
    };
    std::vector<Client> clients;
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({m_wakePipe[0], POLLIN, 0});
        fds.push_back({m_listenFd, POLLIN, 0});
        for (const Client &c : clients)
            fds.push_back({c.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN) {
            int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                clients.push_back({fd, {}});
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            Client &client = clients[i - 2];
            char buf[1024];
            ssize_t n = ::recv(client.fd, buf, sizeof buf, 0);
            if (n <= 0) {
                ::close(client.fd);
                client.fd = -1;
                continue;
            }
            client.input.append(buf, size_t(n));
            size_t nl;
            while ((nl = client.input.find('\n')) != std::string::npos) {
                std::string line = client.input.substr(0, nl);
                client.input.erase(0, nl + 1);
                std::string reply;
                for (const std::string &l : m_handler(line))
                    reply += l + '\n';
                sendAll(client.fd, reply);
            }
            if (client.input.size() > kMaxLine) {
                sendAll(client.fd, "ERR line longer than 4096 bytes\n");
                ::close(client.fd);
                client.fd = -1;
            }
        }
        std::erase_if(clients, [](const Client &c) { return c.fd < 0; });
    }
    for (const Client &c : clients)
        ::close(c.fd);
}

}  // namespace capisim
