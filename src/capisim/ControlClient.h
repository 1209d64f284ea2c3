#pragma once
// The client side of the exchange's control socket: one command line out, the
// reply lines back up to the one starting with "OK" or "ERR". Every wait is
// bounded, so an exchange that stopped reading never holds the caller.
#include <optional>
#include <string>
#include <vector>

namespace capisim {

class ControlClient {
public:
    explicit ControlClient(int timeoutMs) : timeoutMs_(timeoutMs) {}
    ~ControlClient();
    ControlClient(const ControlClient &) = delete;
    ControlClient &operator=(const ControlClient &) = delete;

    bool open(const std::string &path, std::string &error);
    // Sends one line and collects the reply; nullopt when the exchange does
    // not answer in time or closes the connection.
    std::optional<std::vector<std::string>> request(const std::string &line);

private:
    int timeoutMs_;
    int fd_ = -1;
    std::string input_;
};

} // namespace capisim
