/*
 * A worker thread waits for CAPI messages and hands each one to the main thread, then waits until
 * it is handled. TMainThreadHandOver carries one step at a time. Run, on the worker, posts
 * RunPending to the target through a queued call and blocks until the step is done or cancelled.
 * WaitForEnd lets an owner blocked in the main thread run the posted steps itself. TLogRelay
 * passes log calls to a hook that can be replaced under a mutex. TCAPIThread loops on
 * WaitForSignal and Receive. dispatch splits each message into an indication or a confirmation,
 * sends the responses the driver needs and calls the manager, line and device handlers. Failures
 * go to the manager's DoError with the codes below.
 */
#include "capi/CAPIThread.h"

#include "capi/CapiDriver.h"
#include "capi/ISDNManager.h"
#include "capi/wire/ByteOrder.h"
#include "capi/wire/CapiAbi.h"
#include "platform/Exceptions.h"
#include "platform/MessageBox.h"

#include <QMetaObject>
#include <QTime>
#include <exception>

namespace capi {

namespace {

// Codes the thread reports through the manager's OnError.
constexpr uint16_t kErrConnectResp = 500;
constexpr uint16_t kErrAlert = 501;
constexpr uint16_t kErrAcceptCall = 502;
constexpr uint16_t kErrRejectCall = 503;
constexpr uint16_t kErrConnectActiveResp = 504;
constexpr uint16_t kErrNoDeviceForB3 = 506;
constexpr uint16_t kErrConnectB3Resp = 507;
constexpr uint16_t kErrConnectB3ActiveResp = 508;
constexpr uint16_t kErrDisconnectB3Resp = 509;
constexpr uint16_t kErrDisconnectResp = 511;
constexpr uint16_t kErrDataB3Resp = 512;
constexpr uint16_t kErrInfoResp = 513;
constexpr uint16_t kErrUnknownIndication = 514;
constexpr uint16_t kErrConfirmation = 520;
constexpr uint16_t kErrNoLineForB3Conf = 521;
constexpr uint16_t kErrDisconnectAfterB3Conf = 522;
constexpr uint16_t kErrNoLineForConnectConf = 530;
constexpr uint16_t kErrNoDeviceForB3Conf = 531;
constexpr uint16_t kErrUnknownConfirmation = 532;
constexpr uint16_t kErrNoLineForSelectB = 534;
constexpr uint16_t kErrFacilityResp = 535;
constexpr uint16_t kErrNoLineForResume = 536;
constexpr uint16_t kErrResetB3Resp = 538;
constexpr uint16_t kErrNoDeviceForData = 539;
constexpr uint16_t kErrNoDeviceForDataConf = 540;
constexpr uint16_t kErrT90ActiveResp = 541;
constexpr uint16_t kErrFacilityConfAddress = 542;

// Receive's result when no message is waiting; execute then simply waits again.
constexpr uint32_t kQueueEmpty = capi20abi::kQueueEmpty;


// A struct's wire bytes (length byte first), cut to 1 + maxContent bytes.
QByteArray structBytes(TStruct s, size_t maxContent)
{
    // A missing struct gives an empty array, which callers turn back into a null parameter.
    if (!s)
        return {};
    // The length byte is rewritten to match the cut. A 200-byte struct with maxContent 128 gives
    // 129 bytes, the first being 128. Callers pass at most 254, so the length fits one byte.
    const size_t n = std::min(StructLength(s), maxContent);
    QByteArray out(1, static_cast<char>(n));
    out.append(reinterpret_cast<const char *>(StructData(s)), static_cast<qsizetype>(n));
    return out;
}

QByteArray structContent(TStruct s, size_t maxContent)
{
    if (!s)
        return {};
    // The same cut as structBytes, without the length byte.
    return QByteArray(reinterpret_cast<const char *>(StructData(s)),
                      static_cast<qsizetype>(std::min(StructLength(s), maxContent)));
}

} // namespace

// ---- TMainThreadHandOver ----

void THandOverTarget::RunPending()
{
    // A queued call that arrives after the hand-over is destroyed finds the weak pointer expired
    // and does nothing.
    if (auto handOver = HandOver.lock())
        handOver->RunPending();
}

TStepResult TMainThreadHandOver::Run(const std::function<void()> &step, QString &error)
{
    std::unique_lock lock(mutex_);
    if (cancelled_)
        return TStepResult::Cancelled;
    // The step lives in the caller's frame. pending_ points at it only while Run is blocked and is
    // cleared before Run returns.
    pending_ = &step;
    taken_ = done_ = failed_ = false;
    error_.clear();
    // A queued call, so the step runs later in the target's thread, from its event loop.
    QMetaObject::invokeMethod(target_, "RunPending", Qt::QueuedConnection);
    changed_.notify_all();  // an owner waiting in WaitForEnd runs it at once
    // Once a step is taken, cancelling no longer ends the wait: the step refers to this frame and
    // must finish first. Only a step nobody has taken yet is abandoned.
    changed_.wait(lock, [this] { return done_ || (cancelled_ && !taken_); });
    pending_ = nullptr;
    if (!done_)
        return TStepResult::Cancelled;
    if (failed_) {
        error = error_;
        return TStepResult::Failed;
    }
    return TStepResult::Done;
}

void TMainThreadHandOver::RunPending()
{
    std::unique_lock lock(mutex_);
    // RunPending can be reached both from the queued call and from WaitForEnd; taken_ lets only
    // the first caller run the step.
    if (!pending_ || taken_ || cancelled_)
        return;
    taken_ = true;
    const std::function<void()> *step = pending_;
    // The lock is released while the step runs, so Cancel, Ended and SetEnded do not block behind
    // a long handler.
    lock.unlock();

    bool failed = false;
    QString error;
    // The previous value is restored rather than false, so a run nested inside a step keeps InStep
    // true for the outer step.
    const bool nested = inStep_.exchange(true);
    // Exceptions are caught so that they reach Run as Failed with their text instead of leaving
    // the event loop or WaitForEnd.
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
    changed_.notify_all();
}

void TMainThreadHandOver::Cancel()
{
    std::lock_guard lock(mutex_);
    // This wakes Run; a step not yet taken is abandoned, and a taken one still runs to its end.
    cancelled_ = true;
    changed_.notify_all();
}

bool TMainThreadHandOver::InStep() const { return inStep_.load(); }

void TMainThreadHandOver::WaitForEnd()
{
    // A queued call cannot be delivered while the main thread blocks here, so this loop runs each
    // posted step itself until the worker calls SetEnded.
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ended_ || (pending_ && !taken_); });
        if (ended_)
            return;
        lock.unlock();
        RunPending();
        lock.lock();
    }
}

void TMainThreadHandOver::SetEnded()
{
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

bool TMainThreadHandOver::Ended() const
{
    std::lock_guard lock(mutex_);
    return ended_;
}

void TMainThreadHandOver::Restart()
{
    // Clears the state of a previous run; Start calls it before creating the new thread.
    std::lock_guard lock(mutex_);
    ended_ = false;
    cancelled_ = false;
}

// ---- TLogRelay ----

void TLogRelay::SetTarget(ISDNLogHook *log)
{
    std::lock_guard lock(mutex_);
    // This takes the same mutex that forward holds during a call, so once SetTarget(nullptr)
    // returns, no call reaches the old hook.
    target_ = log;
}

template <typename F> void TLogRelay::forward(F &&f)
{
    // The lock is held during the call, so calls to the hook from different threads never overlap.
    std::lock_guard lock(mutex_);
    if (target_)
        f(*target_);
}

void TLogRelay::LogInstalled(const QString &c, bool installed)
{
    // Every Log method only passes its arguments on to the hook, and only if one is set.
    forward([&](ISDNLogHook &l) { l.LogInstalled(c, installed); });
}
void TLogRelay::LogRegister(const QString &c, uint32_t result, uint16_t applId, uint32_t messageBufferSize,
                            uint32_t maxLogicalConnections, uint32_t maxB3Blocks, uint32_t maxB3BlockLength)
{
    forward([&](ISDNLogHook &l) {
        l.LogRegister(c, result, applId, messageBufferSize, maxLogicalConnections, maxB3Blocks, maxB3BlockLength);
    });
}
void TLogRelay::LogRelease(const QString &c, uint32_t result)
{
    forward([&](ISDNLogHook &l) { l.LogRelease(c, result); });
}
void TLogRelay::LogPut(const QString &c, uint32_t result, const uint8_t *message, size_t length)
{
    forward([&](ISDNLogHook &l) { l.LogPut(c, result, message, length); });
}
void TLogRelay::LogGet(const QString &c, uint32_t result, const uint8_t *message, size_t length)
{
    forward([&](ISDNLogHook &l) { l.LogGet(c, result, message, length); });
}
void TLogRelay::LogWaitForSignal(const QString &c, uint32_t result)
{
    forward([&](ISDNLogHook &l) { l.LogWaitForSignal(c, result); });
}
void TLogRelay::LogManufacturer(const QString &c, const QString &text)
{
    forward([&](ISDNLogHook &l) { l.LogManufacturer(c, text); });
}
void TLogRelay::LogVersion(const QString &c, const QString &capiVersion, const QString &manufacturerVersion)
{
    forward([&](ISDNLogHook &l) { l.LogVersion(c, capiVersion, manufacturerVersion); });
}
void TLogRelay::LogSerialNumber(const QString &c, const QString &text)
{
    forward([&](ISDNLogHook &l) { l.LogSerialNumber(c, text); });
}
void TLogRelay::LogProfile(const QString &c, uint32_t controller, uint32_t result, const uint8_t *profile64)
{
    forward([&](ISDNLogHook &l) { l.LogProfile(c, controller, result, profile64); });
}
void TLogRelay::LogDebug(const QString &c, const QString &text)
{
    forward([&](ISDNLogHook &l) { l.LogDebug(c, text); });
}
void TLogRelay::LogText(const QString &c, const QString &text)
{
    forward([&](ISDNLogHook &l) { l.LogText(c, text); });
}
void TLogRelay::LogException(const QString &c, const QString &className, const QString &message)
{
    forward([&](ISDNLogHook &l) { l.LogException(c, className, message); });
}
void TLogRelay::LogThreadException(const QString &c, const QString &line)
{
    forward([&](ISDNLogHook &l) { l.LogThreadException(c, line); });
}

// ---- TCAPIThread ----

TCAPIThread::TCAPIThread(TISDNManager &manager, uint16_t applId,
                         std::shared_ptr<TMainThreadHandOver> handOver, TThreadSignals *threadSignals)
    : manager_(manager), handOver_(std::move(handOver)), signals_(threadSignals)
{
    capi_.ApplId = applId;
    capi_.Name = QStringLiteral("*") + manager.Name;
    // capi_ logs through the relay, so Finish can cut logging off while the worker still runs.
    log_.SetTarget(manager.Log());
    capi_.Log = &log_;
    debug(QStringLiteral("MSG-Thread created."));
}

TCAPIThread::~TCAPIThread()
{
    // The last reference can be the worker's own copy, released as its thread function ends on
    // that thread, where joining would fail. A thread that is still joinable is therefore
    // detached.
    if (thread_.joinable())
        thread_.detach();
}

void TCAPIThread::Start()
{
    // Without this, an ended or cancelled flag from a previous run would end the new thread's
    // first step at once.
    handOver_->Restart();
    terminated_ = false;
    // The thread holds its own shared_ptr, so the object outlives every path of execute. Start
    // needs the object to be owned by a shared_ptr. It must not run while a previous thread is
    // still joinable, because assigning over a joinable std::thread terminates the program.
    thread_ = std::thread([self = shared_from_this()] { self->execute(); });
}

void TCAPIThread::Finish()
{
    if (!thread_.joinable())
        return;
    if (handOver_->InStep()) {
        // Called from inside one of this thread's steps: the thread is
        // waiting for that step, so it cannot end now. It ends right after
        // the step (terminated is set) and touches nothing of ours but its
        // own object, which its own reference keeps alive.
        {
            std::lock_guard lock(signalsMutex_);
            // Cleared under signalsMutex_, so later signalsSet calls from the detached thread do
            // nothing.
            signals_ = nullptr;
        }
        log_.SetTarget(nullptr);
        thread_.detach();
        return;
    }
    // Otherwise this waits, running the worker's posted steps meanwhile, until execute calls
    // SetEnded, then joins.
    handOver_->WaitForEnd();
    thread_.join();
}

void TCAPIThread::signalsSet(const std::function<void(TThreadSignals &)> &fn)
{
    // The lock is held during fn, so Finish's clearing of signals_ waits until a running call
    // ends.
    std::lock_guard lock(signalsMutex_);
    if (signals_)
        fn(*signals_);
}

void TCAPIThread::debug(const QString &text)
{
    log_.LogDebug(capi_.Name, text);
}

void TCAPIThread::execute()
{
    debug(QStringLiteral("MSG-Thread started."));
    while (!terminated_) {
        // The in-wait flag is set only around the blocking WaitForSignal.
        signalsSet([](TThreadSignals &s) { s.SetInWait(true); });
        const uint32_t result = capi_.WaitForSignal();
        signalsSet([](TThreadSignals &s) { s.SetInWait(false); });
        if (result != 0) {
            // A release during termination ends the wait on purpose.
            if (!terminated_)
                step([&] { error(kErrWaitForSignal, static_cast<uint16_t>(result), 0); });
            break;
        }
        // This check sits between the wait and Receive, so no message is taken from the queue once
        // termination has begun.
        if (terminated_)
            break;
        const uint32_t got = capi_.Receive();
        if (got == kQueueEmpty)
            continue;
        if (got != 0) {
            // A receive error is reported in the main thread; the loop ends only when that step is
            // cancelled or fails.
            if (!step([&] { error(kErrGetMessage, static_cast<uint16_t>(got), 0); }))
                break;
            continue;
        }
        // A failed or cancelled step ends the loop, which leaves any further queued messages
        // unread.
        if (!step([this] { dispatch(); }))
            break;
    }
    debug(QStringLiteral("MSG-Thread terminated."));
    signalsSet([](TThreadSignals &s) { s.SetEnded(); });
    // Comes last, so Finish's WaitForEnd returns only after the worker has finished touching
    // signals_.
    handOver_->SetEnded();
}

bool TCAPIThread::step(const std::function<void()> &fn)
{
    // The error text is not needed here: the step reports its own exception before rethrowing it.
    QString ignored;
    const TStepResult result = handOver_->Run(
        [&] {
            // Reported here, in the main thread, before the thread ends:
            // the application's handlers are the usual source.
            try {
                fn();
            } catch (const std::exception &e) {
                reportException(QString::fromLocal8Bit(e.what()), platform::describeException(e));
                // Rethrown so that Run returns Failed, step returns false and execute stops.
                throw;
            } catch (...) {
                reportException(QStringLiteral("unknown exception"), QStringLiteral("unknown exception"));
                throw;
            }
        },
        ignored);
    return result == TStepResult::Done;
}

void TCAPIThread::reportException(const QString &message, const QString &shown)
{
    const QString line = QStringLiteral("#### EXCEPTION: %1: %2")
                             .arg(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")), message);
    log_.LogThreadException(capi_.Name, line);
    platform::ShowError(shown);
}

void TCAPIThread::error(uint16_t code1, uint16_t code2, int conId) { manager_.DoError(code1, code2, conId); }

void TCAPIThread::dispatch()
{
    // The worker waits while this runs, so its received record and buffer
    // stay as they are; responses are built in its put buffer.
    const TCAPIMessage in = capi_.Msg;
    // Anything other than a confirmation or an indication is reported as kErrBadSubcommand.
    switch (in.Subcommand) {
    case subCONF:
        confirmation(in);
        break;
    case subIND:
        indication(in);
        break;
    default:
        error(kErrBadSubcommand, in.Subcommand, 0);
        break;
    }
}

void TCAPIThread::connectInd(const TCAPIMessage &received)
{
    TCAPIMessage in = received;
    // The CIP value is mapped before it is stored, so both the manager and the line see the mapped
    // value.
    in.CIPValue = MapCapiCipValue(in.CIPValue);
    // Filled before DoIncomingCall, so the manager's handler can read the call while it picks a
    // line.
    manager_.incomingCall_.Fill(in);

    TCustomISDNLine *line = nullptr;
    TRejectValue action = manager_.DoIncomingCall(line);
    // A line of another manager is moved to this one before it takes the call.
    if (line && line->Manager() != &manager_)
        line->SetManager(&manager_);
    // Without a line the call is ignored, whatever the handler returned.
    if (!line)
        action = rvIGNORE;
    // Every action other than accept or suspend is answered here with that reject value, and the
    // line never sees the call.
    if (action != rvACCEPT && action != rvSUSPEND) {
        TConnectRespParams p;
        p.Reject = action;
        if (const uint32_t r = capi_.ConnectResp(in.MessageNumber, in.Address, p))
            error(kErrConnectResp, static_cast<uint16_t>(r), 0);
        return;
    }

    // Handlers may destroy the line. The weak reference is taken first and checked after each
    // handler, before the line is touched again.
    const auto alive = line->Alive();
    line->incomingCall_.Fill(in);
    line->UUSDataReceived = structContent(in.Useruserdata, 128);
    line->StoreMessage(in);
    // The controller number is the low byte of the PLCI address, which then becomes the line's
    // connection id.
    line->controller_ = static_cast<int>(in.Address & 0xFF);
    line->SetConnectionID(in.Address);
    const TRejectValue lineAction = line->DoIncomingCall(line->UUSDataReceived);
    if (alive.expired())
        return;
    if (line->Alerting) {
        bool doAlert = true;
        QByteArray uus = line->UUSDataToSend;
        // DoAlert may change the user-to-user data and can cancel the alert; the data is kept only
        // if the alert goes out.
        line->DoAlert(uus, doAlert);
        if (alive.expired())
            return;
        if (doAlert) {
            line->UUSDataToSend = uus;
            if (const int r = line->Alert())
                error(kErrAlert, static_cast<uint16_t>(r), static_cast<int>(line->ConnectionID()));
        }
    }
    // The answer's failure is the caller's only sign that the call hangs.
    if (lineAction == rvACCEPT) {
        if (const int r = line->DoInCallAccept())
            error(kErrAcceptCall, static_cast<uint16_t>(r), static_cast<int>(in.Address));
    } else if (lineAction < rvSUSPEND) {
        if (const int r = line->DoInCallReject(lineAction))
            error(kErrRejectCall, static_cast<uint16_t>(r), static_cast<int>(in.Address));
    }
}

void TCAPIThread::indication(const TCAPIMessage &in)
{
    auto conId = [](const TCAPIConnection *c) { return c ? static_cast<int>(c->ConnectionID()) : 0; };
    // Only a PLCI (or NCCI) names a line; controller addresses never do.
    auto lineOf = [this](uint32_t address) -> TCustomISDNLine * {
        return (address & 0xFF00) ? manager_.FindLine(address & 0xFFFF) : nullptr;
    };
    switch (in.Command) {
    case cmdCONNECT:
        connectInd(in);
        return;

    case cmdCONNECT_ACTIVE: {
        TCustomISDNLine *line = lineOf(in.Address);
        // The response goes out even when no line is found.
        if (const uint32_t r = capi_.PlainResp(cmdCONNECT_ACTIVE, in.MessageNumber, in.Address))
            error(kErrConnectActiveResp, static_cast<uint16_t>(r), conId(line));
        if (!line)
            return;
        line->StoreMessage(in);
        line->connectedNumber_.DecodeCallingNumber(in.ConnectedNumber);
        line->connectedNumber_.DecodeSubaddress(in.ConnectedSubaddress);
        line->DoConnect();
        return;
    }

    case cmdDISCONNECT: {
        TCustomISDNLine *line = lineOf(in.Address);
        if (line) {
            line->StoreMessage(in);
            // The reason is stored before the response, so DoDisconnect can read it after the
            // connection id is cleared.
            line->lastReason_ = in.Reason;
        }
        if (const uint32_t r = capi_.PlainResp(cmdDISCONNECT, in.MessageNumber, in.Address))
            error(kErrDisconnectResp, static_cast<uint16_t>(r), conId(line));
        if (!line)
            return;
        line->SetConnectionID(0);
        line->DoDisconnect();
        return;
    }

    case cmdINFO: {
        // An INFO with address 0 is dropped without a response.
        if (in.Address == 0)
            return;
        TCustomISDNLine *line = lineOf(in.Address);
        if (line)
            line->StoreMessage(in);
        const uint32_t r = capi_.PlainResp(cmdINFO, in.MessageNumber, in.Address);
        // Response errors are reported only for a known line.
        if (r && line)
            error(kErrInfoResp, static_cast<uint16_t>(r), conId(line));
        if (line) {
            line->DoInfo();
        } else {
            // An INFO no line claims goes to the manager with its number and element.
            manager_.infoNumber_ = in.InfoNumber;
            manager_.infoElement_ = structContent(in.InfoElement, 255);
            manager_.DoInfo();
        }
        return;
    }

    case cmdFACILITY: {
        // Addresses above 254 carry a PLCI; lower ones name a controller, so the manager matches
        // the line by the indication's parameter.
        TCustomISDNLine *line = in.Address > 254 ? lineOf(in.Address)
                                                 : manager_.FindSupplementaryServiceLine(
                                                       structBytes(in.FacilityIndicationParameter, 254));
        QByteArray response;
        if (line) {
            line->StoreMessage(in);
            line->facilitySelector_ = in.FacilitySelector;
            line->facilityParameter_ = structBytes(in.FacilityIndicationParameter, 254);
            const auto alive = line->Alive();
            const uint16_t result = line->DoFacilityReceived();
            // A destroyed line becomes null here, so conId reports 0 for it below.
            if (alive.expired())
                line = nullptr;
            // For selector 3 a response parameter is built. Handler results 128 and 129 send fixed
            // bytes. Otherwise bytes 1 and 2 of the indication are echoed: 05 aa bb … gives 03 aa
            // bb 00.
            if (in.FacilitySelector == 3) {
                const QByteArray &p = in.FacilityIndicationParameter
                                          ? structBytes(in.FacilityIndicationParameter, 254)
                                          : QByteArray();
                if (result == 128 || result == 129)
                    response = QByteArray::fromHex(result == 129 ? "050e80020100" : "050e80020000");
                else if (p.size() >= 3)
                    response = QByteArray("\x03", 1) + p.mid(1, 2) + QByteArray(1, '\0');
            }
        }
        // response is a local that stays alive until FacilityResp returns. An empty response sends
        // no parameter.
        const TStruct param = response.isEmpty() ? nullptr : reinterpret_cast<const uint8_t *>(response.constData());
        if (const uint32_t r = capi_.FacilityResp(in.MessageNumber, in.Address, in.FacilitySelector, param))
            error(kErrFacilityResp, static_cast<uint16_t>(r), conId(line));
        return;
    }

    case cmdCONNECT_B3: {
        TCustomISDNLine *line = lineOf(in.Address);
        // The first free device of the line takes the new NCCI.
        TCAPIDevice *device = line ? line->FirstFreeDevice() : nullptr;
        if (device) {
            device->SetConnectionID(in.Address);
            device->NCPI = structBytes(in.NCPI, 128);
            const auto alive = device->Alive();
            device->DoIncomingCall();
            // The NCPI goes back only if the device still lives and has one; DoIncomingCall may
            // replace it.
            const TStruct ncpi = alive.expired() || device->NCPI.isEmpty()
                                     ? nullptr
                                     : reinterpret_cast<const uint8_t *>(device->NCPI.constData());
            if (const uint32_t r = capi_.ConnectB3Resp(in.MessageNumber, in.Address, rvACCEPT, ncpi))
                error(kErrConnectB3Resp, static_cast<uint16_t>(r), static_cast<int>(in.Address));
            return;
        }
        // Accept and drop at once: an unanswered B3 connection would hang.
        error(kErrNoDeviceForB3, 0, 0);
        capi_.ConnectB3Resp(in.MessageNumber, in.Address, rvACCEPT, nullptr);
        capi_.DisconnectB3Req(254, in.Address, nullptr);
        return;
    }

    case cmdCONNECT_B3_ACTIVE:
    case cmdDISCONNECT_B3: {
        TCustomISDNLine *line = lineOf(in.Address);
        // B3 events find their device by the full NCCI address.
        TCAPIDevice *device = line ? line->DeviceByConnectionID(in.Address) : nullptr;
        if (!device)
            return;
        device->LastMessage = in;
        device->NCPI = structBytes(in.NCPI, 128);
        if (in.Command == cmdCONNECT_B3_ACTIVE) {
            if (const uint32_t r = capi_.PlainResp(cmdCONNECT_B3_ACTIVE, in.MessageNumber, in.Address))
                error(kErrConnectB3ActiveResp, static_cast<uint16_t>(r), conId(device));
            device->DoConnect();
        } else {
            device->LastReason = in.Reason_B3;
            if (const uint32_t r = capi_.PlainResp(cmdDISCONNECT_B3, in.MessageNumber, in.Address))
                error(kErrDisconnectB3Resp, static_cast<uint16_t>(r), conId(device));
            device->SetConnectionID(0);
            device->DoDisconnect();
        }
        return;
    }

    case cmdDATA_B3:
    case cmdRESET_B3: {
        TCustomISDNLine *line = lineOf(in.Address);
        TCAPIDevice *device = line ? line->DeviceByConnectionID(in.Address) : nullptr;
        // Only DATA_B3 falls back to the line's first device; RESET_B3 needs an exact match.
        if (!device && line && in.Command == cmdDATA_B3 && !line->Devices().empty())
            device = line->Devices().front();
        if (!device) {
            // The error carries the address cut to 16 bits, and the line is disconnected.
            error(kErrNoDeviceForData, static_cast<uint16_t>(in.Address), static_cast<int>(in.Address));
            if (line)
                line->Disconnect();
            return;
        }
        if (in.Command == cmdDATA_B3) {
            // The block stays valid until the response, so the device copies it first.
            device->ReceiveBlock(reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(in.Data)),
                                 in.DataLength, in.DataHandle, in.Flags);
            // The data handle goes back only after ReceiveBlock has taken the block.
            if (const uint32_t r = capi_.DataB3Resp(in.MessageNumber, in.Address, in.DataHandle))
                error(kErrDataB3Resp, static_cast<uint16_t>(r), conId(device));
        } else {
            if (const uint32_t r = capi_.PlainResp(cmdRESET_B3, in.MessageNumber, in.Address))
                error(kErrResetB3Resp, static_cast<uint16_t>(r), conId(device));
            device->DoReset();
        }
        return;
    }

    case cmdCONNECT_B3_T90_ACTIVE:
        // T90 activation is only answered; no line or device is told.
        if (const uint32_t r = capi_.PlainResp(cmdCONNECT_B3_T90_ACTIVE, in.MessageNumber, in.Address))
            error(kErrT90ActiveResp, static_cast<uint16_t>(r), 0);
        return;

    default:
        error(kErrUnknownIndication, in.Command, 0);
        return;
    }
}

void TCAPIThread::confirmation(const TCAPIMessage &received)
{
    TCAPIMessage in = received;
    auto &driver = CapiDriver::Instance();
    // Info values of 0x100 and above are handled as failures. Each failed request is reported, and
    // then only three commands get extra handling.
    if (in.Info >= 0x100) {
        error(kErrConfirmation, in.Info, static_cast<int>(in.Address));
        if (in.Command == cmdCONNECT_B3) {
            if (TCustomISDNLine *line = manager_.FindLine(in.Address & 0xFFFF)) {
                // A failed CONNECT_B3 disconnects the whole line, using a fresh message number.
                if (const uint32_t r = line->Capi().DisconnectReq(driver.MessageNumbers.Next(),
                                                                 line->ConnectionID(), nullptr))
                    error(kErrDisconnectAfterB3Conf, static_cast<uint16_t>(r), static_cast<int>(line->ConnectionID()));
            } else {
                error(kErrNoLineForB3Conf, static_cast<uint16_t>(in.Address), 0);
            }
        } else if (in.Command == cmdDATA_B3) {
            TCustomISDNLine *line = manager_.FindLine(in.Address & 0xFFFF);
            // A failed send is passed to the device with the Info, so it can release the data
            // handle.
            if (TCAPIDevice *device = line ? line->DeviceByConnectionID(in.Address) : nullptr)
                device->DoDataSent(in.DataHandle, 0, in.Info);
        } else if (in.Command == cmdCONNECT) {
            // A refused CONNECT_REQ never gets a PLCI, so no DISCONNECT_IND
            // would ever end the line's call.
            if (TCustomISDNLine *line = manager_.FindLine(in.MessageNumber)) {
                line->lastReason_ = in.Info;
                line->SetConnectionID(0);
                line->DoDisconnect();
            }
        }
        return;
    }

    // These confirmations need no action on success.
    switch (in.Command) {
    case cmdALERT:
    case cmdDISCONNECT:
    case cmdLISTEN:
    case cmdINFO:
    case cmdDISCONNECT_B3:
    case cmdRESET_B3:
        return;

    case cmdCONNECT: {
        // A CONNECT_REQ line is found by its request's message number. The confirmation's address
        // is the new PLCI, which the line takes as its connection id.
        TCustomISDNLine *line = manager_.FindLine(in.MessageNumber);
        if (!line) {
            error(kErrNoLineForConnectConf, 0, static_cast<int>(in.Address));
            return;
        }
        line->SetConnectionID(in.Address);
        line->DoOutgoingCall();
        return;
    }

    case cmdSELECT_B_PROTOCOL: {
        TCustomISDNLine *line = manager_.FindLine(in.Address & 0xFFFF);
        if (!line) {
            error(kErrNoLineForSelectB, in.Command, static_cast<int>(in.Address));
            return;
        }
        // Only a line waiting for its protocol change is told.
        if (line->pending_ == TCustomISDNLine::Pending::SelectBProtocols)
            line->DoProtocolsChanged();
        return;
    }

    case cmdFACILITY: {
        if (in.Address == 0) {
            // An address of 0 is replaced by 1 and reported, so the controller lookup below has a
            // controller number.
            in.Address = 1;
            error(kErrFacilityConfAddress, 1, 0);
        }
        const QByteArray p = structBytes(in.FacilityConfirmationParameter, 254);
        // Parameter: length, function word, then a struct whose first word
        // is the inner Info (its length byte sits in between).
        if (p.size() < 6)
            return;
        const auto *b = reinterpret_cast<const uint8_t *>(p.constData());
        const uint16_t function = readWord(b + 1);
        // The inner Info is read only when the inner struct holds at least a word; otherwise it is
        // 0xFFFF, which counts as no success.
        const uint16_t innerInfo = b[3] >= 2 ? readWord(b + 4) : 0xFFFF;
        if (in.FacilitySelector == 3) {
            if (function == 5 || function == 18) {
                // Functions 5 and 18 find their line by the request's message number and give it
                // the address. Only function 18 with inner Info 0 starts DoOutgoingCall.
                TCustomISDNLine *line = manager_.FindLine(in.MessageNumber);
                if (!line) {
                    error(kErrNoLineForResume, 0, static_cast<int>(in.Address));
                    return;
                }
                line->SetConnectionID(in.Address);
                if (function == 18 && innerInfo == 0)
                    line->DoOutgoingCall();
            } else if (function == 0 && innerInfo == 0 && p.size() >= 10) {
                // The controller number is the low seven bits of the address, and the word at
                // offset 6 is stored as its services.
                if (TController *c = driver.Controllers.Controller(static_cast<int>(in.Address & 0x7F)))
                    c->SetSupplementaryServices(readWord(b + 6));
            }
        }
        if (in.FacilitySelector == 5) {
            // The interconnect capabilities of function 0 have no place in
            // the controller table; they are left to the driver's profile.
            if ((function == 1 || function == 2) && innerInfo != 0) {
                if (TCustomISDNLine *line = manager_.FindLine(in.Address & 0xFFFF))
                    line->DoInterDisconnect(innerInfo);
            }
        }
        return;
    }

    case cmdCONNECT_B3: {
        TCustomISDNLine *line = manager_.FindLine(in.Address & 0xFFFF);
        // The device is looked up with the request's message number as its connection id, then
        // takes the NCCI from the address.
        TCAPIDevice *device = line ? line->DeviceByConnectionID(in.MessageNumber) : nullptr;
        if (!device) {
            error(kErrNoDeviceForB3Conf, 0, static_cast<int>(in.Address));
            return;
        }
        device->SetConnectionID(in.Address);
        return;
    }

    case cmdDATA_B3: {
        TCustomISDNLine *line = manager_.FindLine(in.Address & 0xFFFF);
        TCAPIDevice *device = line ? line->DeviceByConnectionID(in.Address) : nullptr;
        if (!device) {
            error(kErrNoDeviceForDataConf, static_cast<uint16_t>(in.Address), static_cast<int>(in.Address));
            if (line)
                line->Disconnect();
            return;
        }
        // A successful send reports the handle with the Info, which is below 0x100 here.
        device->DoDataSent(in.DataHandle, 0, in.Info);
        return;
    }

    default:
        error(kErrUnknownConfirmation, in.Command, 0);
        return;
    }
}

} // namespace capi
