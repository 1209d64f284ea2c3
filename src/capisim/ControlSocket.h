// Where the control socket lives, and the server thread inside the driver
// library that serves it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace capisim {

// VELMORA_CAPISIM_SOCKET, else $XDG_RUNTIME_DIR/velmora/capisim.sock, else
// /tmp/velmora-<uid>/capisim.sock.
std::string controlSocketPath();

// Creates the socket's folder (mode 0700) when missing; refuses a folder that
// is not private (not a real folder, another user's, open to group or others).
bool ensureSocketFolder(const std::string &socketPath, std::string &error);

class ControlServer {
public:
    using Handler = std::function<std::vector<std::string>(std::string_view line)>;

    explicit ControlServer(Handler handler);
    ~ControlServer();
    ControlServer(const ControlServer &) = delete;
    ControlServer &operator=(const ControlServer &) = delete;

    // Binds and starts serving. A socket that another live exchange answers
    // on is left alone (false); a stale file is replaced.
    bool start(const std::string &path, std::string &error);
    void stop();

private:
    void run();

    Handler m_handler;
    std::string m_path;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    std::thread m_thread;
};

}  // namespace capisim
