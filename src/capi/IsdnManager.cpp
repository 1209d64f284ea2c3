#include "capi/IsdnManager.h"

#include "capi/CapiDriver.h"

#include <algorithm>

namespace capi {

IsdnManager::IsdnManager() : handOver_(std::make_shared<MainThreadHandOver>(&eventTarget_))
{
    eventTarget_.HandOver = handOver_;
}

IsdnManager::~IsdnManager()
{
    OnError = nullptr;
    OnInfo = nullptr;
    ReleaseApp();
    // Nothing must reach this object through a step any more.
    handOver_->Cancel();
    for (IsdnLineBase *line : std::vector<IsdnLineBase *>(lines_)) {
        line->manager_ = nullptr;
        line->index_ = -1;
    }
    lines_.clear();
    if (log_)
        log_->LogDebug(Name, QStringLiteral("Destructor called."));
}

void IsdnManager::SetLog(CallTraceHook *log)
{
    log_ = log;
    Capi().Log = log;
    if (thread_)
        thread_->SetLog(log);
    for (IsdnLineBase *line : lines_) {
        line->SetLog(log);
        for (CapiDevice *device : line->devices_)
            device->SetLog(log);
    }
}

void IsdnManager::Loaded()
{
    Capi().Name = Name;
    Capi().Log = log_;
    if (log_)
        log_->LogDebug(Name, QStringLiteral("LoadCAPI called."));
    if (!LoadCAPI())
        return;
    auto &driver = CapiDriver::Instance();
    totalBChannels_ = driver.Controllers.TotalBChannels();
    if (Installed()) {
        Manufacturer = Capi().Manufacturer();
        Capi().Version(CAPIVersion, ManufacturerVersion);
        SerialNumber = Capi().SerialNumber();
    }
    if (!AutoRegister)
        return;
    if (log_)
        log_->LogDebug(Name, QStringLiteral("RegisterApp called."));
    RegisterApp();
    if (AutoListen) {
        if (const uint32_t r = Listen())
            DoError(kErrAutoListen, static_cast<uint16_t>(r), 0);
    }
}

uint32_t IsdnManager::ListenCipMask() const
{
    CipMask services;
    for (const IsdnLineBase *line : lines_)
        services = services | line->CallResponse.Services;
    return CipMaskBits(services);
}

uint32_t IsdnManager::Listen()
{
    if (log_)
        log_->LogDebug(Name, QStringLiteral("Listen called."));
    uint32_t infoMask = 0;
    CallControlInfoSet callControl = 0;
    for (const IsdnLineBase *line : lines_) {
        infoMask |= line->Infos.InfoMask();
        callControl |= line->InfosCallCtrl;
    }
    const uint32_t cipMask = ListenCipMask();
    const auto *ex = dynamic_cast<const FilteringIsdnManager *>(this);
    const bool useControllers = ex && ex->CallResponse.UseControllers;

    auto &driver = CapiDriver::Instance();
    for (const IsdnController &c : driver.Controllers.Items()) {
        uint32_t info = infoMask, cip = cipMask;
        if (useControllers) {
            info = c.ListenInfos;
            cip = CipMaskBits(c.ListenServices);
        }
        if (const uint32_t r = Capi().ListenReq(driver.MessageNumbers.Next(), static_cast<uint32_t>(c.Number), info, cip))
            return r;
    }
    if (callControl != 0) {
        uint8_t param[] = {0x07, 0x01, 0x00, 0x04, 0, 0, 0, 0};
        for (int i = 0; i < 4; ++i)
            param[4 + i] = static_cast<uint8_t>(callControl >> (8 * i));
        for (const IsdnController &c : driver.Controllers.Items())
            if (c.HasSupplementaryServices())
                Capi().FacilityReq(driver.MessageNumbers.Next(), static_cast<uint32_t>(c.Number),
                                   kSelectorSupplementaryServices, param);
    }
    return 0;
}

// ---- message thread hooks ----

bool IsdnManager::StartMessageThread()
{
    handOver_ = std::make_shared<MainThreadHandOver>(&eventTarget_);
    eventTarget_.HandOver = handOver_;
    thread_ = std::make_shared<CapiThread>(*this, ApplId(), handOver_, &threadSignals());
    for (IsdnLineBase *line : lines_) {
        line->SetApplId(ApplId());
        for (CapiDevice *device : line->devices_)
            device->SetApplId(ApplId());
    }
    thread_->Start();
    return true;
}

void IsdnManager::RequestThreadTerminate()
{
    if (thread_)
        thread_->Terminate();
}

void IsdnManager::WaitForThreadEnd()
{
    if (thread_)
        thread_->Finish();
}

void IsdnManager::FreeMessageThread()
{
    // A thread detached inside a step holds its own reference.
    thread_.reset();
    // Calls of the released application are gone at the exchange.
    for (IsdnLineBase *line : std::vector<IsdnLineBase *>(lines_))
        line->ApplicationReleased();
}

// ---- lines ----

void IsdnManager::addLine(IsdnLineBase *line)
{
    lines_.push_back(line);
    line->index_ = static_cast<int>(lines_.size()) - 1;
    line->SetApplId(ApplId());
    line->SetLog(log_);
}

void IsdnManager::removeLine(IsdnLineBase *line)
{
    lines_.erase(std::remove(lines_.begin(), lines_.end(), line), lines_.end());
    line->index_ = -1;
    renumber();
}

void IsdnManager::renumber()
{
    for (size_t i = 0; i < lines_.size(); ++i)
        lines_[i]->index_ = static_cast<int>(i);
}

void IsdnManager::SortLines()
{
    std::stable_sort(lines_.begin(), lines_.end(),
                     [](const IsdnLineBase *a, const IsdnLineBase *b) { return a->Priority < b->Priority; });
    renumber();
}

IsdnLineBase *IsdnManager::FindLine(uint32_t connectionId) const
{
    if (connectionId == 0)
        return nullptr;
    for (IsdnLineBase *line : lines_)
        if (line->ConnectionID() == connectionId)
            return line;
    return nullptr;
}

IsdnLineBase *IsdnManager::GetRespondingLine()
{
    if (log_)
        log_->LogDebug(Name, QStringLiteral("GetRespondingLine called."));
    SortLines();
    for (IsdnLineBase *line : lines_)
        if (line->DoQueryMapCall())
            return line;
    return nullptr;
}

IsdnLineBase *IsdnManager::FindSupplementaryServiceLine(const QByteArray &indicationParameter) const
{
    const CallCompletionKey key = CallCompletionKeyOf(indicationParameter);
    if (key.kind == CallCompletionKey::None)
        return nullptr;
    for (IsdnLineBase *line : lines_)
        if (line->MatchesCallCompletion(key))
            return line;
    return nullptr;
}

// ---- steps ----

RejectValue IsdnManager::DoIncomingCall(IsdnLineBase *&line)
{
    line = GetRespondingLine();
    return line ? rvACCEPT : rvIGNORE;
}

void IsdnManager::InfoIndicated(uint16_t infoNumber, const QByteArray &infoElement)
{
    infoNumber_ = infoNumber;
    infoElement_ = infoElement;
    DoInfo();
}

bool IsdnManager::AlertIncomingCall(IsdnLineBase &line)
{
    return alerter_ ? alerter_(line) : true;
}

void IsdnManager::DoInfo()
{
    if (OnInfo)
        OnInfo(*this, infoNumber_, infoElement_);
}

void IsdnManager::DoError(uint16_t code1, uint16_t code2, int conId)
{
    if (log_)
        log_->LogText(Name, QStringLiteral("Error %1, %2, ConID %3").arg(code1).arg(code2).arg(conId));
    IsdnManagerBase::DoError(code1, code2, conId);
}

// ---- FilteringIsdnManager ----

bool FilteringIsdnManager::CallPasses() const
{
    const IncomingCallInfo &call = const_cast<FilteringIsdnManager *>(this)->IncomingCall();
    const QString called = QString::fromStdString(call.CalledPartyNumber.Number);
    const bool msnPasses = CallResponse.MSNs.isEmpty() || CallResponse.MSNs.contains(called, Qt::CaseSensitive);
    const bool servicePasses =
        call.CIPValue < kCipValueCount && CallResponse.Services.Contains(static_cast<CipValue>(call.CIPValue));
    return msnPasses && servicePasses;
}

RejectValue FilteringIsdnManager::DoIncomingCall(IsdnLineBase *&line)
{
    if (Log())
        Log()->LogDebug(Name, QStringLiteral("DoIncomingCall called."));
    RejectValue action = rvACCEPT;
    const bool raise = CallResponse.UseControllers || CallPasses();
    if (raise && OnIncomingCall) {
        static const IsdnController none;
        const IsdnController *c = CapiDriver::Instance().Controllers.Controller(IncomingCall().Controller);
        OnIncomingCall(*this, line, c ? *c : none, action);
    }
    if (!line)
        line = GetRespondingLine();
    return action;
}

uint32_t FilteringIsdnManager::ListenCipMask() const
{
    return CallResponse.Enabled ? CipMaskBits(CallResponse.Services) : IsdnManager::ListenCipMask();
}

} // namespace capi
