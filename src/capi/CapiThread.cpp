#include "capi/CapiThread.h"

#include "capi/CapiDriver.h"
#include "capi/IsdnManager.h"
#include "capi/wire/CapiAbi.h"
#include "platform/Exceptions.h"
#include "platform/MessageBox.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QTime>
#include <exception>

namespace capi {

namespace {

constexpr uint32_t kQueueEmpty = capi20abi::kQueueEmpty;

// Calls of a descriptor watch's signal running on this thread: a watch must
// not be deleted inside its own signal.
thread_local int g_watchSignalsRunning = 0;


} // namespace

// ---- MainThreadHandOver ----

void HandOverTarget::runPending()
{
    if (auto handOver = HandOver.lock())
        handOver->runPending();
}

StepResult MainThreadHandOver::Run(const std::function<void()> &step, QString &error)
{
    std::unique_lock lock(mutex_);
    if (cancelled_)
        return StepResult::Cancelled;
    pending_ = &step;
    taken_ = done_ = failed_ = false;
    error_.clear();
    // By member, not by name: no signature lookup for every message.
    QMetaObject::invokeMethod(target_, &HandOverTarget::runPending, Qt::QueuedConnection);
    changed_.notify_all();  // an owner waiting in waitForEnd runs it at once
    changed_.wait(lock, [this] { return done_ || (cancelled_ && !taken_); });
    pending_ = nullptr;
    if (!done_)
        return StepResult::Cancelled;
    if (failed_) {
        error = error_;
        return StepResult::Failed;
    }
    return StepResult::Done;
}

void MainThreadHandOver::runPending()
{
    std::unique_lock lock(mutex_);
    if (!pending_ || taken_ || cancelled_)
        return;
    taken_ = true;
    const std::function<void()> *step = pending_;
    lock.unlock();

    bool failed = false;
    QString error;
    const bool nested = inStep_.exchange(true);
    try {
        (*step)();
    } catch (const std::exception &e) {
        failed = true;
        error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        failed = true;
        error = QStringLiteral("unknown exception");
    }
    inStep_.store(nested);

    lock.lock();
    done_ = true;
    failed_ = failed;
    error_ = error;
    // Woken after the unlock, the worker takes the mutex at once instead of
    // sleeping on it a second time until this thread lets go.
    lock.unlock();
    changed_.notify_all();
}

void MainThreadHandOver::Cancel()
{
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    changed_.notify_all();
}

bool MainThreadHandOver::inStep() const { return inStep_.load(); }

void MainThreadHandOver::waitForEnd()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ended_ || (pending_ && !taken_); });
        if (ended_)
            return;
        lock.unlock();
        runPending();
        lock.lock();
    }
}

void MainThreadHandOver::setEnded()
{
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

bool MainThreadHandOver::Ended() const
{
    std::lock_guard lock(mutex_);
    return ended_;
}

void MainThreadHandOver::Restart()
{
    std::lock_guard lock(mutex_);
    ended_ = false;
    cancelled_ = false;
}

// ---- LogRelay ----

void LogRelay::setTarget(CallTraceHook *log)
{
    std::lock_guard lock(mutex_);
    target_ = log;
}

template <typename F> void LogRelay::forward(F &&f)
{
    std::lock_guard lock(mutex_);
    if (target_)
        f(*target_);
}

void LogRelay::logInstalled(const QString &c, bool installed)
{
    forward([&](CallTraceHook &l) { l.logInstalled(c, installed); });
}
void LogRelay::logRegister(const QString &c, uint32_t result, uint16_t applId, uint32_t messageBufferSize,
                            uint32_t maxLogicalConnections, uint32_t maxB3Blocks, uint32_t maxB3BlockLength)
{
    forward([&](CallTraceHook &l) {
        l.logRegister(c, result, applId, messageBufferSize, maxLogicalConnections, maxB3Blocks, maxB3BlockLength);
    });
}
void LogRelay::logRelease(const QString &c, uint32_t result)
{
    forward([&](CallTraceHook &l) { l.logRelease(c, result); });
}
void LogRelay::logPut(const QString &c, uint32_t result, const uint8_t *message, size_t length)
{
    forward([&](CallTraceHook &l) { l.logPut(c, result, message, length); });
}
void LogRelay::logGet(const QString &c, uint32_t result, const uint8_t *message, size_t length)
{
    forward([&](CallTraceHook &l) { l.logGet(c, result, message, length); });
}
void LogRelay::logWaitForSignal(const QString &c, uint32_t result)
{
    forward([&](CallTraceHook &l) { l.logWaitForSignal(c, result); });
}
void LogRelay::logManufacturer(const QString &c, const QString &text)
{
    forward([&](CallTraceHook &l) { l.logManufacturer(c, text); });
}
void LogRelay::logVersion(const QString &c, const QString &capiVersion, const QString &manufacturerVersion)
{
    forward([&](CallTraceHook &l) { l.logVersion(c, capiVersion, manufacturerVersion); });
}
void LogRelay::logSerialNumber(const QString &c, const QString &text)
{
    forward([&](CallTraceHook &l) { l.logSerialNumber(c, text); });
}
void LogRelay::logProfile(const QString &c, uint32_t controller, uint32_t result, const uint8_t *profile64)
{
    forward([&](CallTraceHook &l) { l.logProfile(c, controller, result, profile64); });
}
void LogRelay::logDebug(const QString &c, const QString &text)
{
    forward([&](CallTraceHook &l) { l.logDebug(c, text); });
}
void LogRelay::logText(const QString &c, const QString &text)
{
    forward([&](CallTraceHook &l) { l.logText(c, text); });
}
void LogRelay::logException(const QString &c, const QString &className, const QString &message)
{
    forward([&](CallTraceHook &l) { l.logException(c, className, message); });
}
void LogRelay::logThreadException(const QString &c, const QString &line)
{
    forward([&](CallTraceHook &l) { l.logThreadException(c, line); });
}

// ---- CapiThread ----

CapiThread::CapiThread(IsdnManager &manager, uint16_t applId, std::shared_ptr<MainThreadHandOver> handOver,
                       ThreadSignals *threadSignals)
    : manager_(manager), handOver_(std::move(handOver)), signals_(threadSignals)
{
    capi_.ApplId = applId;
    capi_.Name = QStringLiteral("*") + manager.Name;
    log_.setTarget(manager.Log());
    capi_.Log = &log_;
    debug(QStringLiteral("MSG-Thread created."));
}

CapiThread::~CapiThread()
{
    if (thread_.joinable())
        thread_.detach();
    if (watch_) {
        watch_->setEnabled(false);
        QObject::disconnect(watch_, nullptr, nullptr, nullptr);
        if (g_watchSignalsRunning)
            watch_->deleteLater();
        else
            delete watch_;
    }
}

void CapiThread::Start()
{
    handOver_->Restart();
    terminated_ = false;
    const int fd = capi_.SignalFd();
    if (fd >= 0) {
        watch_ = new QSocketNotifier(fd, QSocketNotifier::Read);
        QObject::connect(watch_, &QSocketNotifier::activated, watch_, [weak = weak_from_this()] {
            struct Running {
                Running() { ++g_watchSignalsRunning; }
                ~Running() { --g_watchSignalsRunning; }
            } running;
            // A handler may release the application and drop the last
            // reference but this one.
            if (auto self = weak.lock())
                self->takeSignalled();
        });
        debug(QStringLiteral("MSG-Thread started."));
        signalsSet([](ThreadSignals &s) { s.setInWait(true); });
        return;
    }
    thread_ = std::thread([self = shared_from_this()] { self->execute(); });
}

void CapiThread::takeSignalled()
{
    if (terminated_)
        return;
    if (taking_) {
        // A handler's own event loop (a message box) must not take the next
        // message in the middle of this one, nor spin on the descriptor
        // until it returns. Switched off only then: each switch wakes the
        // loop once more.
        watch_->setEnabled(false);
        return;
    }
    taking_ = true;
    dispatchQueued();
    taking_ = false;
    if (!terminated_ && !watch_->isEnabled())
        watch_->setEnabled(true);
}

void CapiThread::Finish()
{
    if (watch_) {
        terminated_ = true;
        watch_->setEnabled(false);
        if (!handOver_->Ended()) {
            debug(QStringLiteral("MSG-Thread terminated."));
            signalsSet([](ThreadSignals &s) { s.setEnded(); });
            handOver_->setEnded();
        }
        return;
    }
    if (!thread_.joinable())
        return;
    if (handOver_->inStep()) {
        // Called from inside one of this thread's steps: the thread is
        // waiting for that step, so it cannot end now. It ends right after
        // the step (terminated is set) and touches nothing of ours but its
        // own object, which its own reference keeps alive.
        {
            std::lock_guard lock(signalsMutex_);
            signals_ = nullptr;
        }
        log_.setTarget(nullptr);
        thread_.detach();
        return;
    }
    handOver_->waitForEnd();
    thread_.join();
}

void CapiThread::signalsSet(const std::function<void(ThreadSignals &)> &fn)
{
    std::lock_guard lock(signalsMutex_);
    if (signals_)
        fn(*signals_);
}

void CapiThread::debug(const QString &text)
{
    log_.logDebug(capi_.Name, text);
}

void CapiThread::execute()
{
    debug(QStringLiteral("MSG-Thread started."));
    while (!terminated_) {
        signalsSet([](ThreadSignals &s) { s.setInWait(true); });
        const uint32_t result = capi_.WaitForSignal();
        signalsSet([](ThreadSignals &s) { s.setInWait(false); });
        if (result != 0) {
            // A release during termination ends the wait on purpose.
            if (!terminated_)
                step([&] { error(kErrWaitForSignal, static_cast<uint16_t>(result), 0); });
            break;
        }
        if (terminated_)
            break;
        // The main thread takes every message queued by now, and those its
        // own answers queue meanwhile (a request's confirmation): one
        // hand-over, not one per message.
        if (!step([this] { dispatchQueued(); }))
            break;
    }
    debug(QStringLiteral("MSG-Thread terminated."));
    signalsSet([](ThreadSignals &s) { s.setEnded(); });
    handOver_->setEnded();
}

bool CapiThread::step(const std::function<void()> &fn)
{
    QString ignored;
    const StepResult result = handOver_->Run([&] { runReported(fn); }, ignored);
    return result == StepResult::Done;
}

void CapiThread::runReported(const std::function<void()> &fn)
{
    // Reported here, in the main thread (the application's handlers are the
    // usual source); the next message is handled all the same, so one
    // failing handler never leaves later calls unanswered.
    try {
        fn();
    } catch (const std::exception &e) {
        reportException(QString::fromLocal8Bit(e.what()), platform::describeException(e));
    } catch (...) {
        reportException(QStringLiteral("unknown exception"), QStringLiteral("unknown exception"));
    }
}

void CapiThread::dispatchQueued()
{
    // A handler may release the application (terminated): nothing is taken
    // after that. The get that finds the queue empty after the batch is not
    // traced: one message at a time never made it.
    for (bool first = true; !terminated_; first = false) {
        const uint32_t got = capi_.Receive(first);
        if (got == kQueueEmpty)
            return;
        if (got != 0) {
            // The thread's wait decides whether to try again.
            runReported([&] { error(kErrGetMessage, static_cast<uint16_t>(got), 0); });
            return;
        }
        runReported([this] { dispatch(); });
    }
}

void CapiThread::reportException(const QString &message, const QString &shown)
{
    const QString line = QStringLiteral("#### EXCEPTION: %1: %2")
                             .arg(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")), message);
    log_.logThreadException(capi_.Name, line);
    platform::ShowError(shown);
}

void CapiThread::error(uint16_t code1, uint16_t code2, int conId) { manager_.doError(code1, code2, conId); }

void CapiThread::dispatch()
{
    // The worker waits while this runs, so its received record and buffer
    // stay as they are; responses are built in its put buffer.
    const CapiMessage in = capi_.Msg;
    manager_.dispatchMessage(capi_, in);
}

} // namespace capi
