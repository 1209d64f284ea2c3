#pragma once
// Data devices: the B3 level of a line, one NCCI inside the line's call.
//
// Three threads meet here. The message thread hands each B3 message to the
// main thread (CAPIThread.h), so connect, disconnect, confirmations and the
// copying of received blocks into recvQ all run in the main thread. Each
// received block also counts up a semaphore; the device's own notify thread
// waits on it and hands the delivery to the main thread synchronously, so
// OnDataReceived, like every other event, runs in the main thread, but
// outside the message thread's step. Sending happens in the main thread:
// sendBlock queues a block and passes it to the driver while the window
// (CapiQueueSize) has room; each DATA_B3_CONF frees a place.
#include "capi/IsdnLine.h"
#include "capi/wire/LowMemory.h"
#include "capi/CapiThread.h"
#include "platform/Exceptions.h"

#include <QByteArray>
#include <QObject>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace capi {

using platform::Exception;
VELMORA_EXCEPTION(ECapora, Exception)

// Codes of devices.
inline constexpr int kErrDeviceConnected = 200;
inline constexpr int kErrDeviceNotConnected = 201;
inline constexpr int kErrSendDuringFileTransfer = 204;
inline constexpr int kErrSendQueueFull = 205;
inline constexpr int kErrIllegalDataLength = 213;

// Blocks handed to the driver and not yet confirmed: ordinal + 1.
enum CapiQueueDepth { qs1, qs2, qs3, qs4, qs5, qs6, qs7 };

// One block of B3 data.
struct B3DataBlock {
    QByteArray Data;
    uint16_t Flags = 0;
    uint16_t Handle = 0;
    bool Sent = false;
    std::chrono::steady_clock::time_point SentAt{};
    int Slot = -1;  // place in the device's driver-visible memory while sent
    uint16_t Length() const { return static_cast<uint16_t>(Data.size()); }
};

// A queue of blocks with its own mutex, data handles 1..0xFFFE and the send
// window's count of outstanding blocks.
class B3DataQueue {
public:
    using TraceSink = std::function<void(const QString &)>;

    B3DataQueue(QString name, TraceSink trace) : name_(std::move(name)), trace_(std::move(trace)) {}

    const QString &Name() const { return name_; }
    // Appends a block; a zero handle takes the next one of the counter.
    uint16_t Add(const QByteArray &data, uint16_t flags, uint16_t handle = 0);
    // Removes the block with that handle; throws ECapora "sendQ: Datablock not found !".
    B3DataBlock Remove(uint16_t handle);
    // Takes the first block; false when empty.
    bool TakeFirst(B3DataBlock &out);
    // Copy of the block with that handle; false when missing.
    bool Find(uint16_t handle, B3DataBlock &out);
    void Clear();
    int Count() const;
    bool Empty() const { return Count() == 0; }

    // Send window.
    void setWindow(int places);
    int freePlaces() const;
    // Marks the first unsent block sent (with its slot) and counts it
    // outstanding; false when none is waiting or the window is full.
    bool nextToSend(B3DataBlock &out, int slot);
    // After a send failed: the block is unsent again.
    void unsend(uint16_t handle);

    // The handle counter (1, 2, ... 0xFFFE, 1, ...).
    uint16_t nextHandle();
    void setHandleCounter(uint16_t last) { handle_ = last; }

private:
    void trace(const QString &text) const
    {
        if (trace_)
            trace_(text);
    }

    QString name_;
    TraceSink trace_;
    mutable std::mutex mutex_;
    std::deque<B3DataBlock> blocks_;
    uint16_t handle_ = 0;
    int outstanding_ = 0;
    int window_ = 7;
};

class IsdnDeviceBase : public CapiDevice {
public:
    using DeviceHandler = std::function<void(IsdnDeviceBase &device)>;
    using DeviceDisconnectHandler = std::function<void(IsdnDeviceBase &device, uint16_t reason)>;
    using DataSentHandler =
        std::function<void(IsdnDeviceBase &device, uint16_t handle, uint16_t length, uint16_t info)>;
    using DataReceivedHandler = std::function<void(IsdnDeviceBase &device, const uint8_t *data, uint16_t length,
                                              uint16_t handle, uint16_t flags)>;
    using DeviceLoadHandler = std::function<void(IsdnDeviceBase &device, int count)>;

    // Starts the notify thread; create in the main thread.
    IsdnDeviceBase();
    ~IsdnDeviceBase() override;

    // ---- properties ----
    int NotifyPriority = 4;  // CapiThreadPriority tpHigher; kept for the settings, Linux runs it normal
    CapiQueueDepth CapiQueueSize = qs7;
    int readAhead() const { return readAhead_; }
    int loadThreshold() const { return loadThreshold_; }
    // Refused with an error box when readAhead would drop below loadThreshold;
    // loading stored properties skips the check.
    void setReadAhead(int value, bool loading = false);
    void setLoadThreshold(int value, bool loading = false);
    // Leaves the old line's device list and joins the new one (nullptr: none).
    void SetLine(IsdnLineBase *line);

    DeviceHandler OnIncomingCall;
    DeviceHandler OnConnect;
    DeviceDisconnectHandler OnDisconnect;
    DataSentHandler OnDataSent;
    DataReceivedHandler OnDataReceived;
    DeviceLoadHandler OnLoadData;

    // ---- run-time data ----
    // Bytes per second.
    double sendRate() const { return sendRate_; }
    double receiveRate() const { return receiveRate_; }
    B3DataQueue &sendQ() { return sendQ_; }
    B3DataQueue &recvQ() { return recvQ_; }
    // Blocks received and not yet delivered (the semaphore's count).
    int pendingDeliveries() const;

    // ---- operations ----
    int Connect() override;
    int Disconnect() override;
    int sendBlock(const uint8_t *data, int length, uint16_t flags = 0);

    // ---- steps (main thread) ----
    void doIncomingCall() override;
    void doConnect() override;
    void doDisconnect() override;
    void doReset() override;
    void doDataSent(uint16_t handle, uint16_t length, uint16_t info) override;
    void receiveBlock(const uint8_t *data, uint16_t length, uint16_t handle, uint16_t flags) override;

protected:
    // Largest block the manager registered for (B3 block length).
    int blockLength() const;

private:
    struct NotifyState;
    void passOn();
    void deliver();
    void trace(const QString &text);
    static void notifyLoop(std::shared_ptr<NotifyState> state);

    int readAhead_ = 16;
    int loadThreshold_ = 6;
    B3DataQueue sendQ_;
    B3DataQueue recvQ_;
    double sendRate_ = 6000;
    double receiveRate_ = 6000;
    std::chrono::steady_clock::time_point lastSent_{};
    std::chrono::steady_clock::time_point lastReceived_{};
    bool destroying_ = false;
    // Driver-visible copies of sent blocks, one slot per window place.
    LowMemoryBlock wire_;
    int slotSize_ = 0;
    uint8_t slotsInUse_ = 0;

    HandOverTarget eventTarget_;  // lives in the creating (main) thread
    std::shared_ptr<NotifyState> notify_;
    std::thread notifyThread_;
};

class IsdnDevice : public IsdnDeviceBase {
public:
    using IsdnDeviceBase::IsdnDeviceBase;
};

}  // namespace capi
