#pragma once
// A NAT of its own for tests: a UDP relay on 127.0.0.1 between a phone and
// its registrar. The phone sends to phonePort(); the relay sends that on
// from outsidePort(), so the registrar sees the relay's address, not the
// phone's. Whatever reaches outsidePort() goes back to the phone, from
// phonePort(). Each forwarded message is kept, so a test can tell what
// passed the binding. Qt-free, in a thread, as ScratchDns.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testcommon {

class ScratchNatRelay {
public:
    // hideSeenAddress: strips received and rport from the Via of what goes
    // back to the phone, as if the phone ignored them.
    ScratchNatRelay(uint16_t registrarPort, bool hideSeenAddress = false);
    ~ScratchNatRelay();
    ScratchNatRelay(const ScratchNatRelay &) = delete;
    ScratchNatRelay &operator=(const ScratchNatRelay &) = delete;

    uint16_t phonePort() const { return phonePort_; }  // 0 when it could not start
    uint16_t outsidePort() const { return outsidePort_; }

    // Messages forwarded so far, each whole.
    std::vector<std::string> toRegistrar() const;
    std::vector<std::string> toPhone() const;
    // How many messages to the phone start with `startLine`, e.g. "INVITE ".
    int toPhoneCount(const std::string &startLine) const;

private:
    void serve();
    void keep(std::vector<std::string> &messages, const std::string &message);

    int phoneFd_ = -1, outsideFd_ = -1;
    uint16_t phonePort_ = 0, outsidePort_ = 0, registrarPort_ = 0;
    bool hideSeenAddress_ = false;
    mutable std::mutex mutex_;
    std::vector<std::string> toRegistrar_, toPhone_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace testcommon
