#pragma once
// The connection base of lines and data devices: state, connection id (PLCI
// or NCCI), the binding object the connection puts its messages through, and
// the B3 level as a line sees it.
#include "capi/CapiBinding.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace capi {

class IsdnLineBase;

enum ConnectionState {
    csDisconnected,
    csConnectPending,
    csConnectSuspended,
    csConnected,
    csDisconnectPending,
    csHeld,
    csResetting,
};
// "Disconnected", "ConnectPending", ...
const char *ConnectionStateName(ConnectionState state);

// Common base of lines and data devices.
class CapiConnection {
public:
    using ConnectionHandler = std::function<void(CapiConnection &sender)>;

    CapiConnection() = default;
    virtual ~CapiConnection() = default;
    CapiConnection(const CapiConnection &) = delete;
    CapiConnection &operator=(const CapiConnection &) = delete;

    int Priority = 0;  // lower values are asked first
    QString Name;      // component name in the trace
    ConnectionHandler OnTimeout;
    ConnectionHandler OnStateChange;

    ConnectionState State() const { return state_; }
    uint32_t connectionID() const { return connectionId_; }
    CapiBinding &Capi() { return capi_; }
    CallTraceHook *Log() const { return capi_.Log; }

    // Set by the manager (lines) or the line (devices).
    void setApplId(uint16_t applId) { capi_.ApplId = applId; }
    void setLog(CallTraceHook *log) { capi_.Log = log; }
    void setConnectionID(uint32_t id) { connectionId_ = id; }

    // Expires when the object is destroyed: code that raised an event
    // checks it before touching the object again (handlers may delete it).
    std::weak_ptr<const char> Alive() const { return alive_; }

protected:
    // Raises OnStateChange when the state really changes.
    void setState(ConnectionState state);
    void Debug(const QString &text);

    CapiBinding capi_;

private:
    ConnectionState state_ = csDisconnected;
    uint32_t connectionId_ = 0;
    std::shared_ptr<const char> alive_ = std::make_shared<const char>('\0');
};

// The B3 level as a line sees it. IsdnDevice implements it; the line owns
// the list (by pointer; the application owns the devices).
class CapiDevice : public CapiConnection {
public:
    IsdnLineBase *Line() const { return line_; }
    int Index() const { return index_; }
    uint16_t lastReason = 0;
    // NCPI struct (length byte first), at most 128 content bytes.
    QByteArray NCPI;

    // Application operations the line and the message thread use.
    virtual int Connect() = 0;     // CONNECT_B3_REQ
    virtual int Disconnect() = 0;  // DISCONNECT_B3_REQ
    // Message-thread steps (main thread).
    virtual void doIncomingCall() = 0;  // CONNECT_B3_IND
    virtual void doConnect() = 0;       // CONNECT_B3_ACTIVE_IND
    virtual void doDisconnect() = 0;    // DISCONNECT_B3_IND
    virtual void doReset() = 0;         // RESET_B3_IND
    virtual void doDataSent(uint16_t handle, uint16_t length, uint16_t info) = 0;
    // DATA_B3_IND: the block is valid only during the call (the response
    // follows at once), so the device copies it.
    virtual void receiveBlock(const uint8_t *data, uint16_t length, uint16_t handle,
                              uint16_t flags) = 0;
    // The line goes away: forget it without calling back.
    virtual void lineDestroyed() { line_ = nullptr; index_ = -1; }

    // The record of the last message for this device.
    CapiMessage LastMessage{};

protected:
    // Used by IsdnLineBase::attachDevice / detachDevice.
    friend class IsdnLineBase;
    IsdnLineBase *line_ = nullptr;
    int index_ = -1;
};

}  // namespace capi
