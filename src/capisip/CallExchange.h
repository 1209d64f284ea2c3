// The CAPI side of the driver: registered applications, their message
// queues, and one record per SIP call offered to them. The SIP agent thread
// reports calls here; what the applications answer goes back to it through
// SipLink. One mutex guards all state; the link is only ever posted to, so
// neither side waits for the other while holding it.
#pragma once

#include "SipConfig.h"
#include "capi/driverside/ApplicationQueues.h"
#include "capi/driverside/CallTable.h"
#include "capi/driverside/DriverMessages.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace capi {
struct CapiMessage;
}

namespace capisip {

// What the exchange asks of the SIP side, by call id. Never blocks, but
// alert: it is called once the exchange's mutex is free, and may send the
// 180 from the calling thread at once.
class SipLink {
public:
    virtual ~SipLink() = default;
    virtual void alert(int call) = 0;                                   // 180
    virtual void answer(int call) = 0;                                  // 200 OK with SDP
    virtual void reject(int call, uint16_t code, const char *reason) = 0;  // final response
    virtual void hangUp(int call) = 0;                                  // BYE once answered
};

struct OfferedCall {
    uint8_t controller = 1;
    uint16_t cip = 16;
    std::string calledDigits;
    std::string callingDigits;
    bool callingRestricted = false;
    bool callingUnavailable = false;
    bool callingScreened = false;
};

class CallExchange {
public:
    CallExchange();
    ~CallExchange();
    CallExchange(const CallExchange &) = delete;
    CallExchange &operator=(const CallExchange &) = delete;

    // Entry points (results are CAPI info values).
    uint32_t registerApp(uint32_t messageBufferSize, uint32_t maxB3BlockLength, uint32_t *applId,
                         bool *first);
    uint32_t release(uint32_t applId, bool *last);
    uint32_t put(uint32_t applId, const void *message);
    uint32_t get(uint32_t applId, void **message);
    uint32_t waitForSignal(uint32_t applId);
    uint32_t signalFd(uint32_t applId, int32_t *fd);
    uint32_t profile(void *buffer64, uint32_t controller);

    // The configuration the agent runs with; read again whenever no
    // application is registered.
    SipConfig config();
    void setLink(SipLink *link);

    // From the SIP agent thread: while one lives, the applications that get
    // messages are woken only at its end. The SIP side holds the wakes
    // until it is done with the request that caused them, so an
    // application answering at once does not wait for the SIP stack.
    class WakeHold {
    public:
        explicit WakeHold(CallExchange &exchange);
        ~WakeHold();
        WakeHold(const WakeHold &) = delete;
        WakeHold &operator=(const WakeHold &) = delete;

    private:
        CallExchange &exchange_;
    };

    // From the SIP agent thread. offer returns the call id, 0 when no
    // application on that controller listens for the service.
    int offer(const OfferedCall &call);
    void established(int call);                 // ACK for our 200 OK
    void ended(int call, uint16_t reason);      // CANCEL, BYE, timeout

private:
    using Answer = capi::driverside::CallAnswer;
    using Leg = capi::driverside::CallLeg;
    enum class State { Ringing, Answering, Connected, Ended };

    struct App : capi::driverside::DriverApplication {
        std::map<uint8_t, uint32_t> cipMasks;  // LISTEN by controller
    };
    struct Call {
        int id = 0;
        uint8_t controller = 1;
        uint16_t plci = 0;
        State state = State::Ringing;
        uint16_t owner = 0;
        bool alerted = false;
        std::vector<Leg> legs;
        bool plciFree() const;
    };
    // Holds the mutex; once it is released, the applications that got
    // messages meanwhile are woken and the calls alerted meanwhile go to
    // the link.
    class Lock {
    public:
        explicit Lock(CallExchange &exchange) : exchange_(exchange), lock_(exchange.m_mutex) {}
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        CallExchange &exchange_;
        std::unique_lock<std::mutex> lock_;
    };

    void refreshConfigLocked();
    bool queueTo(uint16_t appId, const capi::CapiMessage &m);
    void confirm(App &app, const capi::CapiMessage &in, uint32_t address, uint16_t info);
    uint32_t handleRequest(App &app, const capi::CapiMessage &in);
    uint32_t handleResponse(App &app, const capi::CapiMessage &in);
    void sendDisconnect(Call &call, Leg &leg, uint16_t reason);
    void settle(Call &call);

    std::mutex m_mutex;
    SipConfig m_config;
    SipLink *m_link = nullptr;
    capi::driverside::ApplicationTable<App> m_apps;
    capi::driverside::CallTable<Call> m_calls;
    capi::driverside::MessageNumbers m_messageNumbers;
    std::vector<std::shared_ptr<App>> m_wakeDue;
    int m_wakesHeld = 0;
    std::vector<int> m_alertDue;
};

}  // namespace capisip
