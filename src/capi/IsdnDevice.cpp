/*
 * Implements a B3 data device with two locked queues and a notify thread. Sending goes sendBlock,
 * then sendQ_, then passOn, which copies up to seven blocks into fixed slots of a buffer below 4
 * GiB and issues DATA_B3_REQ. Each send confirmation reaches doDataSent, which removes the block,
 * frees its slot, may ask OnLoadData for more and sends on. Receiving goes receiveBlock into
 * recvQ_ plus a counted signal; notifyLoop then hands deliver to the main thread, which raises
 * OnDataReceived. Wherever a callback may delete the device, an Alive() check follows it.
 */
#include "capi/IsdnDevice.h"

#include "capi/CapiThread.h"
#include "capi/CapiDriver.h"
#include "capi/IsdnManager.h"
#include "capi/wire/ByteOrder.h"
#include "platform/MessageBox.h"

#include <algorithm>
#include <cstring>

namespace capi {

namespace {

QString handleText(const char *format, uint16_t handle) { return QString::asprintf(format, handle); }

// Rate of one block since the previous one, folded into the estimate.
double updatedRate(double estimate, int length, std::chrono::steady_clock::time_point &last)
{
    const auto now = std::chrono::steady_clock::now();
    // At least 1 ms, so two blocks in the same millisecond do not divide by zero.
    const auto ms = std::max<long long>(
        1, std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
    last = now;
    const double rate = double(length) * 1000.0 / double(ms);
    return (rate + 11.0 * estimate) / 12.0;
}

// Caps the pending-delivery count when blocks arrive faster than the main thread takes them.
constexpr int kSemaphoreMax = 32000;

} // namespace

// ---- B3DataQueue --------------------------------------------------------------

uint16_t B3DataQueue::nextHandle()
{
    // Handles run 1..0xFFFE and then wrap to 1, so 0 (which Add treats as "pick one") and 0xFFFF
    // are never produced.
    handle_ = handle_ >= 0xFFFE ? 1 : static_cast<uint16_t>(handle_ + 1);
    return handle_;
}

uint16_t B3DataQueue::Add(const QByteArray &data, uint16_t flags, uint16_t handle)
{
    {
        std::lock_guard lock(mutex_);
        // A given non-zero handle is kept as is, so duplicates are possible; Remove and Find take
        // the first match.
        if (handle == 0)
            handle = nextHandle();
        B3DataBlock block;
        block.Data = data;
        block.Flags = flags;
        block.Handle = handle;
        blocks_.push_back(std::move(block));
    }
    trace(handleText("Added data block to queue: Handle: $%2.2x", handle));
    return handle;
}

B3DataBlock B3DataQueue::Remove(uint16_t handle)
{
    trace(handleText("Searching for data block: Handle: $%2.2x", handle));
    std::unique_lock lock(mutex_);
    auto it = std::find_if(blocks_.begin(), blocks_.end(), [&](const B3DataBlock &b) { return b.Handle == handle; });
    if (it == blocks_.end()) {
        // Unlocked before tracing and throwing, so the trace hook never runs under the queue
        // mutex; callers must be ready for the exception.
        lock.unlock();
        trace(handleText("DATABLOCK NOT FOUND. Handle: $%2.2x", handle));
        throw ECapora(QStringLiteral("%1: Datablock not found !").arg(name_));
    }
    B3DataBlock block = std::move(*it);
    blocks_.erase(it);
    // Only a block that was sent frees a place in the window.
    if (block.Sent && outstanding_ > 0)
        --outstanding_;
    lock.unlock();
    trace(handleText("Found data block: Handle: $%2.2x", handle));
    trace(handleText("Data block deleted. Handle: $%2.2x", handle));
    return block;
}

bool B3DataQueue::TakeFirst(B3DataBlock &out)
{
    {
        std::lock_guard lock(mutex_);
        if (blocks_.empty())
            return false;
        // Takes the oldest block whether or not it is marked Sent; in this file only recvQ_ uses
        // it.
        out = std::move(blocks_.front());
        blocks_.pop_front();
    }
    trace(QStringLiteral("First data block deleted. (item=0)"));
    return true;
}

bool B3DataQueue::Find(uint16_t handle, B3DataBlock &out)
{
    std::lock_guard lock(mutex_);
    auto it = std::find_if(blocks_.begin(), blocks_.end(), [&](const B3DataBlock &b) { return b.Handle == handle; });
    if (it == blocks_.end())
        return false;
    // A copy, so the caller holds nothing inside the deque after the lock is released.
    out = *it;
    return true;
}

void B3DataQueue::Clear()
{
    {
        std::lock_guard lock(mutex_);
        blocks_.clear();
        // All sent blocks are gone, so none are outstanding.
        outstanding_ = 0;
    }
    trace(QStringLiteral("Queue cleared."));
}

int B3DataQueue::Count() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(blocks_.size());
}

void B3DataQueue::setWindow(int places)
{
    std::lock_guard lock(mutex_);
    window_ = places;
}

int B3DataQueue::freePlaces() const
{
    std::lock_guard lock(mutex_);
    // Window 8 with 3 unconfirmed blocks gives 5; the result never goes below 0 if the window
    // shrinks.
    return std::max(0, window_ - outstanding_);
}

bool B3DataQueue::nextToSend(B3DataBlock &out, int slot)
{
    std::lock_guard lock(mutex_);
    if (outstanding_ >= window_)
        return false;
    // Marks the oldest unsent block as sent in the given slot and counts it against the window;
    // false when the window is full or everything is already out.
    for (B3DataBlock &b : blocks_) {
        if (b.Sent)
            continue;
        b.Sent = true;
        b.SentAt = std::chrono::steady_clock::now();
        b.Slot = slot;
        ++outstanding_;
        out = b;
        return true;
    }
    return false;
}

void B3DataQueue::unsend(uint16_t handle)
{
    std::lock_guard lock(mutex_);
    // Undoes nextToSend after a failed request, so the same block is picked again next time.
    for (B3DataBlock &b : blocks_) {
        if (b.Handle == handle && b.Sent) {
            b.Sent = false;
            b.Slot = -1;
            --outstanding_;
        }
    }
}

// ---- notify thread ------------------------------------------------------------

struct IsdnDeviceBase::NotifyState {
    std::mutex mutex;
    std::condition_variable signalled;
    int count = 0;  // the semaphore
    bool terminate = false;
    std::shared_ptr<MainThreadHandOver> handOver;
    std::function<void()> deliver;  // runs in the main thread
    std::function<void(const QString &)> trace;
};

namespace {
// The device swaps the trace out under the mutex before it goes away.
template <typename State>
void traceFromThread(State &state, const QString &text)
{
    // Tracing under the state's mutex makes the destructor's swap to an empty trace wait for a
    // running trace.
    std::lock_guard lock(state.mutex);
    state.trace(text);
}
} // namespace

void IsdnDeviceBase::notifyLoop(std::shared_ptr<NotifyState> state)
{
    for (;;) {
        {
            std::unique_lock lock(state->mutex);
            // Terminate wins over pending counts, which are then dropped.
            state->signalled.wait(lock, [&] { return state->terminate || state->count > 0; });
            if (state->terminate)
                return;
            // One count per received block, so each pass delivers at most one.
            --state->count;
        }
        traceFromThread(*state, QStringLiteral("WaitForSync entered."));
        QString error;
        // The notify thread waits here until the main thread has run deliver, so deliveries happen
        // one at a time and in order.
        const StepResult result = state->handOver->Run(state->deliver, error);
        traceFromThread(*state, QStringLiteral("WaitForSync left."));
        // Cancelled means the device is going away; the error text is not used.
        if (result == StepResult::Cancelled)
            return;
    }
}

// ---- IsdnDeviceBase ----------------------------------------------------------

IsdnDeviceBase::IsdnDeviceBase()
    : sendQ_(QStringLiteral("SendQ"), [this](const QString &t) { trace(t); }),
      recvQ_(QStringLiteral("RecvQ"), [this](const QString &t) { trace(t); }),
      notify_(std::make_shared<NotifyState>())
{
    notify_->handOver = std::make_shared<MainThreadHandOver>(&eventTarget_);
    eventTarget_.HandOver = notify_->handOver;
    notify_->handOver->Restart();
    // The step may outlive the device (a handler deleting it): it checks first.
    notify_->deliver = [this, alive = Alive()] {
        if (!alive.expired())
            deliver();
    };
    notify_->trace = [this](const QString &text) { trace(text); };
    // The thread holds its own shared_ptr to the state, so the state outlives the device if the
    // thread is detached.
    notifyThread_ = std::thread(notifyLoop, notify_);
}

IsdnDeviceBase::~IsdnDeviceBase()
{
    // Set first so doDisconnect skips OnDisconnect during teardown.
    destroying_ = true;
    trace(QStringLiteral("Destructor called."));
    {
        std::lock_guard lock(notify_->mutex);
        notify_->terminate = true;
        // The trace must not reach a device being destroyed.
        notify_->trace = [](const QString &) {};
    }
    // Wakes a thread waiting for a count; Cancel ends one waiting inside Run with Cancelled.
    notify_->signalled.notify_all();
    notify_->handOver->Cancel();
    if (notifyThread_.joinable()) {
        // Destroyed from inside its own delivery: the thread still waits for
        // this step and ends on its own right after it.
        if (notify_->handOver->inStep())
            notifyThread_.detach();
        else
            notifyThread_.join();
    }
    if (line_)
        line_->detachDevice(this);
}

void IsdnDeviceBase::trace(const QString &text)
{
    if (CallTraceHook *log = Log())
        log->logDebug(Name, text);
}

int IsdnDeviceBase::pendingDeliveries() const
{
    std::lock_guard lock(notify_->mutex);
    return notify_->count;
}

void IsdnDeviceBase::setReadAhead(int value, bool loading)
{
    // While loading, the check is skipped so stored values can be set in any order; otherwise,
    // with threshold 4, ReadAhead 3 is rejected with a message and the old value stays.
    if (!loading && value < loadThreshold_) {
        platform::ShowError(QStringLiteral("Property ReadAhead must be greater than property LoadThreshold."));
        return;
    }
    readAhead_ = value;
}

void IsdnDeviceBase::setLoadThreshold(int value, bool loading)
{
    if (!loading && value > readAhead_) {
        platform::ShowError(QStringLiteral("Property LoadThreshold must be smaller than property ReadAhead."));
        return;
    }
    loadThreshold_ = value;
}

void IsdnDeviceBase::SetLine(IsdnLineBase *line)
{
    if (line == line_)
        return;
    if (line_)
        line_->detachDevice(this);
    // line_ is not assigned in this method; attachDevice and detachDevice on the line handle it.
    if (line)
        line->attachDevice(this);  // takes index, application id and log
}

int IsdnDeviceBase::blockLength() const
{
    // Without a line or manager, the bs2048 length is used.
    if (line_ && line_->Manager())
        return static_cast<int>(B3BlockLength(line_->Manager()->MaxB3BlockSize));
    return static_cast<int>(B3BlockLength(bs2048));
}

// ---- operations ----

int IsdnDeviceBase::Connect()
{
    trace(QStringLiteral("Connect called."));
    if (State() != csDisconnected)
        return kErrDeviceConnected;
    if (!line_)
        return kErrNoSuchDevice;
    // The message number is index_+1 and is stored as the connection id while the request is
    // pending; it is reset to 0 if the request fails.
    const auto number = static_cast<uint16_t>(index_ + 1);
    setConnectionID(number);
    const StructBytes ncpi = structOf(NCPI);
    // The low 16 bits of the line's connection id address the call the device belongs to.
    const uint32_t r = capi_.connectB3Req(number, line_->connectionID() & 0xFFFF, ncpi);
    if (r == 0)
        setState(csConnectPending);
    else
        setConnectionID(0);
    return static_cast<int>(r);
}

int IsdnDeviceBase::Disconnect()
{
    trace(QStringLiteral("Disconnect called."));
    if (State() == csDisconnected)
        return kErrDeviceNotConnected;
    const StructBytes ncpi = structOf(NCPI);
    const uint32_t r = capi_.disconnectB3Req(CapiDriver::Instance().MessageNumbers.Next(), connectionID(), ncpi);
    if (r == 0)
        setState(csDisconnectPending);
    return static_cast<int>(r);
}

int IsdnDeviceBase::sendBlock(const uint8_t *data, int length, uint16_t flags)
{
    trace(QStringLiteral("SendBlock called."));
    // Length must be 1..blockLength(); with 2048-byte blocks, 2049 bytes is rejected.
    if (!data || length <= 0 || length > blockLength())
        return kErrIllegalDataLength;
    if (State() != csConnected)
        return kErrDeviceNotConnected;
    // The queue holds at most readAhead blocks; OnLoadData asks for more.
    if (sendQ_.Count() >= std::max(readAhead_, 1))
        return kErrSendQueueFull;
    sendQ_.Add(QByteArray(reinterpret_cast<const char *>(data), length), flags);
    // Sent at once, without waiting for a confirmation, when a slot and window place are free.
    passOn();
    return 0;
}

void IsdnDeviceBase::passOn()
{
    // The window is one more than CapiQueueSize; the seven slots below cap it as well.
    const int places = static_cast<int>(CapiQueueSize) + 1;
    // The buffer is relaid only when no slot is busy; until then passOn sends nothing.
    if (!wire_.Data() || slotSize_ != blockLength()) {
        if (slotsInUse_ != 0)
            return;  // the driver still holds blocks of the old layout
        slotSize_ = blockLength();
        // Seven slots of slotSize_ bytes, e.g. 7 × 2048 = 14336.
        wire_.allocate(size_t(slotSize_) * 7);
    }
    sendQ_.setWindow(places);
    for (;;) {
        int slot = 0;
        // Lowest free bit of slotsInUse_: mask 0b0000101 gives slot 1.
        while (slot < 7 && (slotsInUse_ & (1u << slot)))
            ++slot;
        if (slot >= 7)
            return;
        B3DataBlock block;
        if (!sendQ_.nextToSend(block, slot))
            return;
        // DATA_B3_REQ carries a 32-bit pointer: the block travels in memory
        // below 4 GiB. Without such memory nothing is sent (a 0 pointer
        // would make the driver read from address 0): the blocks wait.
        if (!wire_.Data()) {
            trace(QStringLiteral("No memory below 4 GiB for DATA_B3_REQ: blocks are not sent."));
            return;
        }
        uint8_t *p = wire_.Data() + size_t(slot) * size_t(slotSize_);
        std::memcpy(p, block.Data.constData(), size_t(block.Length()));
        // The cast is lossless only because wire_ lies below 4 GiB.
        const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
        // Marked before the request; doDataSent frees it again through the block's Slot.
        slotsInUse_ |= uint8_t(1u << slot);
        const uint32_t r = capi_.dataB3Req(CapiDriver::Instance().MessageNumbers.Next(), connectionID(), address,
                                           block.Length(), block.Handle, block.Flags);
        if (r != 0) {
            // Stays queued; the next confirmation tries again.
            slotsInUse_ &= uint8_t(~(1u << slot));
            sendQ_.unsend(block.Handle);
            return;
        }
    }
}

// ---- steps ----

void IsdnDeviceBase::doIncomingCall()
{
    trace(QStringLiteral("DoIncomingCall called."));
    if (line_)
        line_->doDeviceIncomingCall(*this);
    if (OnIncomingCall)
        OnIncomingCall(*this);
}

void IsdnDeviceBase::doConnect()
{
    trace(QStringLiteral("DoConnect called."));
    setState(csConnected);
    // Blocks left over from an earlier connection are dropped.
    sendQ_.Clear();
    recvQ_.Clear();
    slotsInUse_ = 0;
    sendRate_ = receiveRate_ = 6000;
    // As if one block had just passed at 64 kbit/s: the first real one
    // then gives a sensible rate instead of a huge one.
    const auto back = std::chrono::milliseconds(blockLength() * 1000 / 8192);
    lastSent_ = lastReceived_ = std::chrono::steady_clock::now() - back;
    // Taken before the line's callback, since that callback may delete the device.
    const auto alive = Alive();
    if (line_)
        line_->doDeviceConnect(*this);
    if (!alive.expired() && OnConnect)
        OnConnect(*this);
}

void IsdnDeviceBase::doDisconnect()
{
    trace(QStringLiteral("DoDisconnect called."));
    // recvQ_ is kept, so received blocks not yet delivered still reach OnDataReceived.
    sendQ_.Clear();
    slotsInUse_ = 0;
    const auto alive = Alive();
    if (line_)
        line_->doDeviceDisconnect(*this);
    if (alive.expired())
        return;
    if (!destroying_ && OnDisconnect)
        OnDisconnect(*this, lastReason);
    // The state changes after the handler, and only if the device still exists.
    if (!alive.expired())
        setState(csDisconnected);
}

void IsdnDeviceBase::doReset()
{
    trace(QStringLiteral("DoReset called."));
    setState(csConnected);
}

void IsdnDeviceBase::doDataSent(uint16_t handle, uint16_t /*length*/, uint16_t info)
{
    trace(handleText("DoDataSent called, Handle: $%2.2x", handle));
    try {
        // Remove throws for an unknown handle; such a confirmation then frees no slot and sends
        // nothing.
        B3DataBlock block = sendQ_.Remove(handle);
        if (block.Slot >= 0)
            slotsInUse_ &= uint8_t(~(1u << block.Slot));
        sendRate_ = updatedRate(sendRate_, block.Length(), lastSent_);
        const auto alive = Alive();
        if (OnDataSent)
            OnDataSent(*this, handle, block.Length(), info);
        if (alive.expired())
            return;
        // Fires only when the queue is at exactly loadThreshold_: with ReadAhead 8 and threshold
        // 2, it asks for 6 when 2 remain.
        if (sendQ_.Count() == loadThreshold_ && OnLoadData) {
            OnLoadData(*this, readAhead_ - loadThreshold_);
            if (alive.expired())
                return;
        }
        // Sends whatever the freed slot and window place now allow.
        if (State() == csConnected)
            passOn();
    } catch (const std::exception &) {
        if (CallTraceHook *log = Log())
            log->logText(Name, QStringLiteral("#### EXCEPTION in DoDataSent!!"));
    }
}

void IsdnDeviceBase::receiveBlock(const uint8_t *data, uint16_t length, uint16_t handle, uint16_t flags)
{
    // A block without data (no pointer the process can use) still arrives,
    // empty, so the application sees the handle.
    QByteArray copy;
    if (data && length > 0)
        copy = QByteArray(reinterpret_cast<const char *>(data), length);
    // The driver's handle is kept, not replaced by the queue's counter.
    recvQ_.Add(copy, flags, handle);
    {
        std::lock_guard lock(notify_->mutex);
        if (notify_->count < kSemaphoreMax)
            ++notify_->count;
    }
    // Notified after the lock is released, so the woken thread can take it at once.
    notify_->signalled.notify_one();
}

void IsdnDeviceBase::deliver()
{
    B3DataBlock block;
    // A count whose block was already cleared by doConnect delivers nothing.
    if (!recvQ_.TakeFirst(block))
        return;
    trace(handleText("DoDataReceived called, Handle: $%2.2x", block.Handle));
    // The rate is measured when the block is delivered, not when it arrived.
    receiveRate_ = updatedRate(receiveRate_, block.Length(), lastReceived_);
    if (OnDataReceived)
        OnDataReceived(*this, reinterpret_cast<const uint8_t *>(block.Data.constData()), block.Length(),
                       block.Handle, block.Flags);
}

}  // namespace capi
