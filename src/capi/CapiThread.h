#pragma once
// The message thread of a registered manager. It waits until CAPI messages
// are queued and then hands the main thread the getting, decoding and
// dispatch (MessageDispatch.cpp: responses, line and device lookup, the
// lines' and devices' steps and thereby the application's events) of all
// that are queued, while it waits. Lines, devices and the line list are
// therefore only ever touched by the main thread.
//
// A driver that offers a descriptor for its queue (CAPI_SIGNAL_FD) needs no
// thread: the main thread's event loop watches the descriptor and takes the
// messages itself, one wake-up and no hand-over per batch of messages. The
// order of messages, events and trace records is the same.
//
// The hand-over is a queued call into the main thread plus a wait on a
// condition, not a blocking queued connection: a main thread that is itself
// waiting for the worker (release) runs the pending step inline instead of
// deadlocking. Steps report exceptions as a typed result; none crosses the
// thread boundary.
#include "capi/CapiBinding.h"
#include "capi/CallTraceHook.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QSocketNotifier;

namespace capi {

class IsdnManager;
class ThreadSignals;

// Info values of the message thread's errors (OnError Code1).
inline constexpr uint16_t kErrGetMessage = 600;
inline constexpr uint16_t kErrWaitForSignal = 601;
inline constexpr uint16_t kErrBadSubcommand = 602;

enum class StepResult { Done, Cancelled, Failed };

class MainThreadHandOver;

// Lives in the main thread and receives the queued "run the step" calls.
// The call carries no data across the threads: the step itself is taken
// from the hand-over under its mutex.
class HandOverTarget : public QObject {
    Q_OBJECT
public:
    // Set in the main thread before the worker starts.
    std::weak_ptr<MainThreadHandOver> HandOver;
public slots:
    void runPending();
};

// Synchronous hand-over of steps from a worker thread to the thread that
// owns `target`. Shared by the worker and the owner.
class MainThreadHandOver : public std::enable_shared_from_this<MainThreadHandOver> {
public:
    explicit MainThreadHandOver(HandOverTarget *target) : target_(target) {}

    // Owner: runs the step handed over, if any (HandOverTarget).
    void runPending();

    // Worker: runs step in the target's thread and waits for it. Failed
    // carries the exception text in error.
    StepResult Run(const std::function<void()> &step, QString &error);

    // Owner: no further steps; a waiting worker is released with Cancelled
    // unless its step is running already.
    void Cancel();
    // Owner: whether the owner is inside a step right now.
    bool inStep() const;
    // Owner: waits until the worker says it has ended, running the steps
    // it hands over meanwhile.
    void waitForEnd();
    // Worker: the loop is over.
    void setEnded();
    bool Ended() const;
    void Restart();

private:
    HandOverTarget *target_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void()> *pending_ = nullptr;
    bool taken_ = false;
    bool done_ = false;
    bool failed_ = false;
    QString error_;
    bool cancelled_ = false;
    bool ended_ = true;
    std::atomic<bool> inStep_{false};
};

// The thread's trace seam: forwards to the manager's current log. The
// manager may change its log while the thread traces a get; the lock makes
// sure no entry goes to a log after it has been replaced.
class LogRelay : public CallTraceHook {
public:
    void setTarget(CallTraceHook *log);

    void logInstalled(const QString &component, bool installed) override;
    void logRegister(const QString &component, uint32_t result, uint16_t applId, uint32_t messageBufferSize,
                     uint32_t maxLogicalConnections, uint32_t maxB3Blocks, uint32_t maxB3BlockLength) override;
    void logRelease(const QString &component, uint32_t result) override;
    void logPut(const QString &component, uint32_t result, const uint8_t *message, size_t length) override;
    void logGet(const QString &component, uint32_t result, const uint8_t *message, size_t length) override;
    void logWaitForSignal(const QString &component, uint32_t result) override;
    void logManufacturer(const QString &component, const QString &text) override;
    void logVersion(const QString &component, const QString &capiVersion,
                    const QString &manufacturerVersion) override;
    void logSerialNumber(const QString &component, const QString &text) override;
    void logProfile(const QString &component, uint32_t controller, uint32_t result,
                    const uint8_t *profile64) override;
    void logDebug(const QString &component, const QString &text) override;
    void logText(const QString &component, const QString &text) override;
    void logException(const QString &component, const QString &className, const QString &message) override;
    void logThreadException(const QString &component, const QString &line) override;

private:
    template <typename F> void forward(F &&f);
    std::mutex mutex_;
    CallTraceHook *target_ = nullptr;
};

enum CapiThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class CapiThread : public std::enable_shared_from_this<CapiThread> {
public:
    // The thread is created but not started (Start). Create it with
    // std::make_shared: the running thread keeps its own reference, so a
    // thread detached inside a step still has its object.
    CapiThread(IsdnManager &manager, uint16_t applId, std::shared_ptr<MainThreadHandOver> handOver,
                ThreadSignals *threadSignals);
    ~CapiThread();
    CapiThread(const CapiThread &) = delete;
    CapiThread &operator=(const CapiThread &) = delete;

    // Main thread. With the driver's descriptor no thread is started.
    void Start();
    // Whether the main thread's loop waits for the messages itself.
    bool watchesDescriptor() const { return !watch_.isNull(); }
    // Asks the loop to end after the current message.
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    // Waits for the loop to end (running handed-over steps meanwhile) and
    // joins the thread. Inside a step the thread cannot end yet: it is
    // detached and ends on its own after the step.
    void Finish();
    CapiBinding &Capi() { return capi_; }
    // Main thread: the manager's log changed.
    void setLog(CallTraceHook *log) { log_.setTarget(log); }

private:
    void execute();
    // Main thread: the descriptor is readable.
    void takeSignalled();
    // Runs in the main thread: hands the message to the manager's dispatch.
    void dispatch();
    // Main thread: gets and dispatches messages until the queue is empty.
    void dispatchQueued();
    // Main thread: runs fn; an exception is traced and shown, not passed on.
    void runReported(const std::function<void()> &fn);
    // Worker: runs fn as a main-thread step; false when the loop has to
    // end (release cancelled the hand-over, or fn threw).
    bool step(const std::function<void()> &fn);
    // Main thread: the trace line and the error box of an exception that
    // ends the thread.
    void reportException(const QString &message, const QString &shown);
    void error(uint16_t code1, uint16_t code2, int conId);  // main thread
    void debug(const QString &text);
    void signalsSet(const std::function<void(ThreadSignals &)> &fn);

    IsdnManager &manager_;
    LogRelay log_;
    CapiBinding capi_;
    std::shared_ptr<MainThreadHandOver> handOver_;
    std::mutex signalsMutex_;
    ThreadSignals *signals_;
    std::atomic<bool> terminated_{false};
    std::thread thread_;
    QPointer<QSocketNotifier> watch_;
    bool taking_ = false;  // inside takeSignalled
};

}  // namespace capi
