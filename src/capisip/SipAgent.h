// The SIP side of the driver: one thread running the SIP stack's event loop,
// registering every account and turning INVITEs into calls of the
// CallExchange. Everything the exchange asks of it is queued and handled on
// that thread.
#pragma once

#include "CallExchange.h"
#include "SipConfig.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace capisip {

class SipAgent : public SipLink {
public:
    explicit SipAgent(CallExchange &exchange);
    ~SipAgent() override;

    // Starts the thread; false when the SIP ports could not be opened.
    bool start(const SipConfig &config);
    void stop();

    void alert(int call) override;
    void answer(int call) override;
    void reject(int call, uint16_t code, const char *reason) override;
    void hangUp(int call) override;

    struct Loop;  // the stack's state, lives on the agent thread

private:
    void post(std::function<void(Loop &)> task);
    void run(SipConfig config, std::shared_ptr<std::promise<bool>> started);

    CallExchange &exchange_;
    std::thread thread_;
    std::mutex mutex_;
    Loop *loop_ = nullptr;  // set while the loop runs, guarded by mutex_
    // The loop other threads may enter under the stack's lock (re_thread_enter):
    // set while re_main runs. Never taken inside the loop's handlers, which
    // hold the stack's lock already.
    std::mutex directMutex_;
    Loop *directLoop_ = nullptr;
};

}  // namespace capisip
