/*
 * Runs the manager's life cycle: loading the driver and reading its texts, registering, listening
 * on each controller, starting and ending the message thread, and keeping the line list numbered
 * by position. Listen merges the lines' info masks, call-control bits and services into one
 * LISTEN_REQ per controller, unless FilteringIsdnManager's UseControllers switches to each
 * controller's own wishes. An incoming call goes to a line chosen in doIncomingCall: the plain
 * manager sorts by Priority and takes the first line whose doQueryMapCall agrees.
 * FilteringIsdnManager first raises OnIncomingCall for calls passing its filter and falls back to
 * that search when the handler named no line.
 */
#include "capi/IsdnManager.h"

#include "capi/CapiDriver.h"

#include <algorithm>

namespace capi {

// The hand-over queues steps to eventTarget_, which is declared before handOver_ and so is already
// constructed here; the target then keeps a reference back to its hand-over.
IsdnManager::IsdnManager() : handOver_(std::make_shared<MainThreadHandOver>(&eventTarget_))
{
    eventTarget_.HandOver = handOver_;
}

IsdnManager::~IsdnManager()
{
    // Handlers are cleared before the release so that errors or infos it raises reach no
    // application code while the manager is being destroyed.
    OnError = nullptr;
    OnInfo = nullptr;
    releaseApp();
    // Nothing must reach this object through a step any more.
    handOver_->Cancel();
    // A copy is walked; the lines are not deleted, only left without a manager and with index -1.
    for (IsdnLineBase *line : std::vector<IsdnLineBase *>(lines_)) {
        line->manager_ = nullptr;
        line->index_ = -1;
    }
    lines_.clear();
    if (log_)
        log_->logDebug(Name, QStringLiteral("Destructor called."));
}

void IsdnManager::setLog(CallTraceHook *log)
{
    log_ = log;
    Capi().Log = log;
    if (thread_)
        thread_->setLog(log);
    for (IsdnLineBase *line : lines_) {
        line->setLog(log);
        for (CapiDevice *device : line->devices_)
            device->setLog(log);
    }
}

void IsdnManager::Loaded()
{
    Capi().Name = Name;
    Capi().Log = log_;
    if (log_)
        log_->logDebug(Name, QStringLiteral("LoadCAPI called."));
    // When the driver does not load, no texts are read and nothing is registered.
    if (!loadCAPI())
        return;
    auto &driver = CapiDriver::Instance();
    totalBChannels_ = driver.Controllers.totalBChannels();
    if (Installed()) {
        Manufacturer = Capi().Manufacturer();
        Capi().Version(CAPIVersion, ManufacturerVersion);
        SerialNumber = Capi().SerialNumber();
    }
    // Listening is reached only after registering; a non-zero listen result is reported as
    // kErrAutoListen with the info value cut to 16 bits.
    if (!AutoRegister)
        return;
    if (log_)
        log_->logDebug(Name, QStringLiteral("RegisterApp called."));
    RegisterApp();
    if (AutoListen) {
        if (const uint32_t r = Listen())
            doError(kErrAutoListen, static_cast<uint16_t>(r), 0);
    }
}

// Example: one line taking telephony and another taking data gives a mask with both service bits.
uint32_t IsdnManager::listenCipMask() const
{
    CipMask services;
    for (const IsdnLineBase *line : lines_)
        services = services | line->CallResponse.Services;
    return CipMaskBits(services);
}

uint32_t IsdnManager::Listen()
{
    if (log_)
        log_->logDebug(Name, QStringLiteral("Listen called."));
    uint32_t infoMask = 0;
    CallControlInfoSet callControl = 0;
    for (const IsdnLineBase *line : lines_) {
        infoMask |= line->Infos.InfoMask();
        callControl |= line->InfosCallCtrl;
    }
    const uint32_t cipMask = listenCipMask();
    // With UseControllers set, each controller's ListenInfos and ListenServices replace the merged
    // masks.
    const auto *ex = dynamic_cast<const FilteringIsdnManager *>(this);
    const bool useControllers = ex && ex->CallResponse.UseControllers;

    auto &driver = CapiDriver::Instance();
    for (const IsdnController &c : driver.Controllers.Items()) {
        uint32_t info = infoMask, cip = cipMask;
        if (useControllers) {
            info = c.ListenInfos;
            cip = CipMaskBits(c.ListenServices);
        }
        // The first non-zero info value stops the loop, so later controllers get no LISTEN_REQ.
        if (const uint32_t r = Capi().ListenReq(driver.MessageNumbers.Next(), static_cast<uint32_t>(c.Number), info, cip))
            return r;
    }
    if (callControl != 0) {
        // The last four bytes receive the call-control set lowest byte first: ctrlHoldRetrieve |
        // ctrlCCBS = 0x81 gives 81 00 00 00. Only controllers with supplementary services get the
        // request.
        uint8_t param[] = {0x07, 0x01, 0x00, 0x04, 0, 0, 0, 0};
        for (int i = 0; i < 4; ++i)
            param[4 + i] = static_cast<uint8_t>(callControl >> (8 * i));
        for (const IsdnController &c : driver.Controllers.Items())
            if (c.hasSupplementaryServices())
                Capi().facilityReq(driver.MessageNumbers.Next(), static_cast<uint32_t>(c.Number),
                                   kSelectorSupplementaryServices, param);
    }
    return 0;
}

// ---- message thread hooks ----

bool IsdnManager::startMessageThread()
{
    // Each start gets a fresh hand-over and thread; lines and devices take the new application id
    // before the thread starts.
    handOver_ = std::make_shared<MainThreadHandOver>(&eventTarget_);
    eventTarget_.HandOver = handOver_;
    thread_ = std::make_shared<CapiThread>(*this, ApplId(), handOver_, &threadSignals());
    for (IsdnLineBase *line : lines_) {
        line->setApplId(ApplId());
        for (CapiDevice *device : line->devices_)
            device->setApplId(ApplId());
    }
    thread_->Start();
    return true;
}

void IsdnManager::requestThreadTerminate()
{
    if (thread_)
        thread_->Terminate();
}

void IsdnManager::waitForThreadEnd()
{
    if (thread_)
        thread_->Finish();
}

// The line list is walked as a copy, so a line leaving the list during its own clearing does not
// upset the loop.
void IsdnManager::freeMessageThread()
{
    // A thread detached inside a step holds its own reference.
    thread_.reset();
    // Calls of the released application are gone at the exchange.
    for (IsdnLineBase *line : std::vector<IsdnLineBase *>(lines_))
        line->applicationReleased();
}

// ---- lines ----

void IsdnManager::addLine(IsdnLineBase *line)
{
    // The new line's index is its position at the end of the list.
    lines_.push_back(line);
    line->index_ = static_cast<int>(lines_.size()) - 1;
    line->setApplId(ApplId());
    line->setLog(log_);
}

void IsdnManager::removeLine(IsdnLineBase *line)
{
    // Every occurrence is removed; a line not in the list still gets index -1 and the others are
    // renumbered.
    lines_.erase(std::remove(lines_.begin(), lines_.end(), line), lines_.end());
    line->index_ = -1;
    renumber();
}

void IsdnManager::renumber()
{
    for (size_t i = 0; i < lines_.size(); ++i)
        lines_[i]->index_ = static_cast<int>(i);
}

void IsdnManager::sortLines()
{
    // Stable, so lines of equal Priority keep their order: priorities 2, 1, 2 become 1, 2, 2 with
    // the two 2s unchanged.
    std::stable_sort(lines_.begin(), lines_.end(),
                     [](const IsdnLineBase *a, const IsdnLineBase *b) { return a->Priority < b->Priority; });
    renumber();
}

IsdnLineBase *IsdnManager::findLine(uint32_t connectionId) const
{
    // Zero never matches any line.
    if (connectionId == 0)
        return nullptr;
    for (IsdnLineBase *line : lines_)
        if (line->connectionID() == connectionId)
            return line;
    return nullptr;
}

IsdnLineBase *IsdnManager::getRespondingLine()
{
    if (log_)
        log_->logDebug(Name, QStringLiteral("GetRespondingLine called."));
    // Sorting on each call lets Priority changes take effect; the first line that agrees wins.
    sortLines();
    for (IsdnLineBase *line : lines_)
        if (line->doQueryMapCall())
            return line;
    return nullptr;
}

IsdnLineBase *IsdnManager::findSupplementaryServiceLine(const QByteArray &indicationParameter) const
{
    // A parameter carrying no call-completion key ends the search without scanning the lines.
    const CallCompletionKey key = CallCompletionKeyOf(indicationParameter);
    if (key.kind == CallCompletionKey::None)
        return nullptr;
    for (IsdnLineBase *line : lines_)
        if (line->matchesCallCompletion(key))
            return line;
    return nullptr;
}

// ---- steps ----

RejectValue IsdnManager::doIncomingCall(IsdnLineBase *&line)
{
    // The plain manager accepts when some line agrees and ignores the call otherwise.
    line = getRespondingLine();
    return line ? rvACCEPT : rvIGNORE;
}

void IsdnManager::infoIndicated(uint16_t infoNumber, const QByteArray &infoElement)
{
    infoNumber_ = infoNumber;
    infoElement_ = infoElement;
    doInfo();
}

bool IsdnManager::AlertIncomingCall(IsdnLineBase &line)
{
    // Without an alerter set the call does nothing and reports true.
    return alerter_ ? alerter_(line) : true;
}

void IsdnManager::doInfo()
{
    if (OnInfo)
        OnInfo(*this, infoNumber_, infoElement_);
}

void IsdnManager::doError(uint16_t code1, uint16_t code2, int conId)
{
    if (log_)
        log_->logText(Name, QStringLiteral("Error %1, %2, ConID %3").arg(code1).arg(code2).arg(conId));
    IsdnManagerBase::doError(code1, code2, conId);
}

// ---- FilteringIsdnManager ----

bool FilteringIsdnManager::callPasses() const
{
    // The const_cast is needed because incomingCall has only a non-const accessor.
    const IncomingCallInfo &call = const_cast<FilteringIsdnManager *>(this)->incomingCall();
    const QString called = QString::fromStdString(call.CalledPartyNumber.Number);
    // Example: MSNs {"4711"} and a called number "4711" pass; a CIPValue at or beyond
    // kCipValueCount, a raw CAPI value, always fails the service test.
    const bool msnPasses = CallResponse.MSNs.isEmpty() || CallResponse.MSNs.contains(called, Qt::CaseSensitive);
    const bool servicePasses =
        call.CIPValue < kCipValueCount && CallResponse.Services.Contains(static_cast<CipValue>(call.CIPValue));
    return msnPasses && servicePasses;
}

RejectValue FilteringIsdnManager::doIncomingCall(IsdnLineBase *&line)
{
    if (Log())
        Log()->logDebug(Name, QStringLiteral("DoIncomingCall called."));
    RejectValue action = rvACCEPT;
    // UseControllers bypasses the filter. The handler may set line and action; action stays
    // rvACCEPT unless changed, and an empty line falls back to the priority search.
    const bool raise = CallResponse.UseControllers || callPasses();
    if (raise && OnIncomingCall) {
        static const IsdnController none;
        const IsdnController *c = CapiDriver::Instance().Controllers.Controller(incomingCall().Controller);
        OnIncomingCall(*this, line, c ? *c : none, action);
    }
    if (!line)
        line = getRespondingLine();
    return action;
}

uint32_t FilteringIsdnManager::listenCipMask() const
{
    // An enabled filter listens only for its own Services; a disabled one uses the lines' union.
    return CallResponse.Enabled ? CipMaskBits(CallResponse.Services) : IsdnManager::listenCipMask();
}

} // namespace capi
