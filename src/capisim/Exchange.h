// The simulated exchange: the network side of every call, the applications'
// message queues and the driver identity. The ten entry points and the control
// socket both end up here. One mutex guards all state; each application has
// its own condition variable so a wait wakes only for its own messages.
#pragma once

#include "ControlCommand.h"
#include "SimConfig.h"
#include "capi/driverside/ApplicationQueues.h"
#include "capi/driverside/CallTable.h"
#include "capi/driverside/DriverMessages.h"
#include "capi/wire/LowMemory.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace capi {
struct CapiMessage;
}

namespace capisim {

// A block handed out with DATA_B3_IND, in memory its 32-bit data pointer can
// reach; address32() is 0 when no such memory could be had (never sent).
class DataBlock {
public:
    explicit DataBlock(std::span<const uint8_t> bytes);
    uint32_t address32() const { return m_memory.Address32(); }
    size_t size() const { return m_size; }

private:
    capi::LowMemoryBlock m_memory;
    size_t m_size = 0;
};

class Exchange {
public:
    Exchange();
    ~Exchange();
    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;

    // Entry points (results are CAPI info values).
    uint32_t registerApp(uint32_t messageBufferSize, uint32_t maxLogicalConnections,
                         uint32_t maxB3Blocks, uint32_t maxB3BlockLength, uint32_t *applId);
    uint32_t release(uint32_t applId);
    uint32_t put(uint32_t applId, const void *message);
    uint32_t get(uint32_t applId, void **message);
    uint32_t waitForSignal(uint32_t applId);
    uint32_t signalFd(uint32_t applId, int32_t *fd);
    uint32_t manufacturer(char *buffer64);
    uint32_t version(uint32_t *capiMajor, uint32_t *capiMinor, uint32_t *manufacturerMajor,
                     uint32_t *manufacturerMinor);
    uint32_t serialNumber(char *buffer8);
    uint32_t profile(void *buffer64, uint32_t controller);
    uint32_t installed();

    // One control line in, the reply lines out (the last starts with OK or ERR).
    std::vector<std::string> control(std::string_view line);

    // Called by the first registration; hooks for the library to start the
    // control socket outside the lock.
    bool takeFirstRegistration();

    // Stops the timer thread (library unload). Returns the number of protocol
    // violations seen when strict mode is on, else 0.
    uint64_t shutdown();

private:
    using Answer = capi::driverside::CallAnswer;
    enum class CallState { Ringing, Alerting, Dialing, Connected, Rejected, Ended, NotOffered };
    using Clock = std::chrono::steady_clock;

    // An indication the application still has to answer.
    struct Pending {
        uint8_t command = 0;
        uint32_t address = 0;
        uint16_t selector = 0;  // FACILITY_IND
        Clock::time_point deadline;
        bool overdue = false;  // reported; the late answer is then taken silently
    };

    struct App : capi::driverside::DriverApplication {
        uint32_t maxB3BlockLength = 0;
        uint32_t maxLogicalConnections = 0;
        uint32_t maxB3Blocks = 7;
        std::map<uint16_t, Pending> pending;  // by message number
        uint64_t violations = 0;
        uint64_t lost = 0;
        struct Listen {
            uint32_t infoMask = 0;
            uint32_t cipMask = 0;
            uint32_t cipMask2 = 0;
        };
        std::map<uint8_t, Listen> listens;  // by controller
    };

    // One application's view of a call.
    struct Leg : capi::driverside::CallLeg {
        bool disconnectHeld = false;   // DISCONNECT_IND waits for DISCONNECT_B3_RESP
        uint16_t heldReason = 0;
    };

    struct Call {
        int id = 0;
        uint8_t controller = 1;
        uint16_t plci = 0;
        bool outgoing = false;
        uint16_t cip = 0;
        std::string callingText, calledText;
        std::vector<uint8_t> calling, called, callingSub, calledSub, userUserData, secondCalling;
        CallState state = CallState::Ringing;
        std::vector<Leg> legs;
        uint16_t owner = 0;  // application holding the connection
        uint16_t reason = 0;
        bool b3Connected = false;
        bool b3Pending = false;
        bool b3Clearing = false;  // DISCONNECT_B3_IND sent, its response awaited
        Clock::time_point noAnswerAt = Clock::time_point::max();
        // CONNECT_ACTIVE_IND held back by the network's connect delay.
        bool activePending = false;
        Clock::time_point activeAt;
        std::vector<uint8_t> connectedNumber;
        uint64_t bytesIn = 0;   // DATA_B3 from the application
        uint64_t bytesOut = 0;  // DATA_B3 to the application
        // DATA_B3_IND blocks, kept until the application's DATA_B3_RESP.
        std::map<uint16_t, std::unique_ptr<DataBlock>> dataBlocks;
        uint16_t nextDataHandle = 1;
        bool active() const;
        bool plciFree() const;
    };

    using Lock = std::unique_lock<std::mutex>;

    void refreshConfigLocked();
    void queue(App &app, std::vector<uint8_t> message);
    bool queueTo(uint16_t appId, std::vector<uint8_t> message);
    void traceMessage(const char *direction, uint16_t appId, std::span<const uint8_t> bytes);
    void traceLine(const std::string &text);

    uint32_t handleRequest(App &app, const capi::CapiMessage &in);
    uint32_t handleResponse(App &app, const capi::CapiMessage &in);
    uint32_t confirmCodingError(App &app, const capi::CapiMessage &in);
    void queueMessage(App &app, const capi::CapiMessage &m);
    bool queueMessageTo(uint16_t appId, const capi::CapiMessage &m);

    void sendDisconnect(Call &call, Leg &leg, uint16_t reason);
    void sendB3Disconnect(Call &call, uint16_t app);
    void settleCall(Call &call);
    void connectCall(Call &call, Leg &leg, const uint8_t *connectedNumber);
    void releaseAppLocked(App &app);
    void sendHeldDisconnect(Call &call);
    size_t logicalConnections(uint16_t app) const;
    bool bProtocolsSupported(uint8_t controller, const capi::CapiMessage &m, uint16_t &info) const;

    // Strict exchange: every indication answered in time with its response.
    void violation(App &app, const std::string &text);
    void takeResponse(App &app, const capi::CapiMessage &in);
    void startTimersLocked();
    void timerLoop();
    Clock::time_point runTimersLocked(Clock::time_point now);

    std::string describe(const Call &call) const;
    std::vector<std::string> runCommand(const ControlCommand &c);
    std::vector<std::string> placeCall(const ControlCommand &c);

    std::mutex m_mutex;
    SimConfig m_config;
    capi::driverside::ApplicationTable<App> m_apps;
    capi::driverside::CallTable<Call> m_calls;
    // Blocks of calls dropped by "reset" that an application may still read.
    std::vector<std::unique_ptr<DataBlock>> m_retiredBlocks;
    capi::driverside::MessageNumbers m_messageNumbers;
    bool m_registeredOnce = false;
    int m_traceFd = -1;  // a regular file: writing never waits for a reader
    std::string m_tracePath;
    bool m_traceFromEnv = false;
    uint64_t m_violations = 0;
    std::vector<std::string> m_violationLog;  // since the last "violations"
    std::thread m_timer;
    std::condition_variable m_timerWake;
    bool m_stopTimer = false;
    bool m_timersSet = false;  // "set" changed a timer; kept over config re-reads
};

}  // namespace capisim
