/*
 * Manages the application's CAPI registration and its list of lines. Loaded loads the driver,
 * reads its texts, and then optionally registers and listens. Listen sends one LISTEN_REQ per
 * controller, built from the union of the lines' wishes or, for TISDNManagerEx with
 * UseControllers, from each controller's own settings. Registration builds a fresh hand-over and
 * TCAPIThread and passes the application id to every line and device; release drops the thread and
 * tells the lines. Each line's index_ mirrors its position in lines_, and an incoming call goes to
 * the first line, in Priority order, whose DoQueryMapCall accepts it.
 */
#include "capi/ISDNManager.h"

#include "capi/CapiDriver.h"

#include <algorithm>

namespace capi {

// The hand-over queues steps to eventTarget_, and the target keeps a reference back to it, so both
// are wired before any thread exists.
TISDNManager::TISDNManager() : handOver_(std::make_shared<MainThreadHandOver>(&eventTarget_))
{
    eventTarget_.HandOver = handOver_;
}

TISDNManager::~TISDNManager()
{
    // Handlers are cleared first so nothing raised while ReleaseApp runs reaches them.
    OnError = nullptr;
    OnInfo = nullptr;
    ReleaseApp();
    // Nothing must reach this object through a step any more.
    handOver_->Cancel();
    // A copy is iterated, and each line is detached (manager_ null, index_ -1) so it no longer
    // points back; the lines themselves are not deleted here.
    for (TCustomISDNLine *line : std::vector<TCustomISDNLine *>(lines_)) {
        line->manager_ = nullptr;
        line->index_ = -1;
    }
    lines_.clear();
    if (log_)
        log_->LogDebug(Name, QStringLiteral("Destructor called."));
}

void TISDNManager::SetLog(ISDNLogHook *log)
{
    log_ = log;
    // The driver binding, the thread, every line and every device of each line all get the same
    // hook.
    Capi().Log = log;
    if (thread_)
        thread_->SetLog(log);
    for (TCustomISDNLine *line : lines_) {
        line->SetLog(log);
        for (TCAPIDevice *device : line->devices_)
            device->SetLog(log);
    }
}

void TISDNManager::Loaded()
{
    Capi().Name = Name;
    Capi().Log = log_;
    if (log_)
        log_->LogDebug(Name, QStringLiteral("LoadCAPI called."));
    // If loading fails, the manager gets no driver texts and does not register.
    if (!LoadCAPI())
        return;
    auto &driver = CapiDriver::Instance();
    totalBChannels_ = driver.Controllers.TotalBChannels();
    if (Installed()) {
        Manufacturer = Capi().Manufacturer();
        Capi().Version(CAPIVersion, ManufacturerVersion);
        SerialNumber = Capi().SerialNumber();
    }
    // With AutoRegister off, AutoListen is not looked at; registering and listening are left to
    // the caller.
    if (!AutoRegister)
        return;
    if (log_)
        log_->LogDebug(Name, QStringLiteral("RegisterApp called."));
    RegisterApp();
    if (AutoListen) {
        // A non-zero LISTEN_REQ info is reported as kErrAutoListen, with its low 16 bits as the
        // second code.
        if (const uint32_t r = Listen())
            DoError(kErrAutoListen, static_cast<uint16_t>(r), 0);
    }
}

uint32_t TISDNManager::ListenCipMask() const
{
    TCipMask services;
    // ORs each line's accepted services into one set; with no lines, the default-constructed set
    // is converted.
    for (const TCustomISDNLine *line : lines_)
        services = services | line->CallResponse.Services;
    return CipMaskBits(services);
}

uint32_t TISDNManager::Listen()
{
    if (log_)
        log_->LogDebug(Name, QStringLiteral("Listen called."));
    uint32_t infoMask = 0;
    TCallControlInfos callControl = 0;
    // Info mask and call-control flags are unions over all lines, so one line's wish applies to
    // every controller.
    for (const TCustomISDNLine *line : lines_) {
        infoMask |= line->Infos.InfoMask();
        callControl |= line->InfosCallCtrl;
    }
    const uint32_t cipMask = ListenCipMask();
    // The cast lets the plain manager honour the Ex filter's UseControllers; for a plain
    // TISDNManager, ex is null and the lines' masks are used.
    const auto *ex = dynamic_cast<const TISDNManagerEx *>(this);
    const bool useControllers = ex && ex->CallResponse.UseControllers;

    auto &driver = CapiDriver::Instance();
    for (const TController &c : driver.Controllers.Items()) {
        uint32_t info = infoMask, cip = cipMask;
        if (useControllers) {
            info = c.ListenInfos;
            cip = CipMaskBits(c.ListenServices);
        }
        // Stops at the first failing controller and returns its info; later controllers get no
        // LISTEN_REQ, and no facility request is sent.
        if (const uint32_t r = Capi().ListenReq(driver.MessageNumbers.Next(), static_cast<uint32_t>(c.Number), info, cip))
            return r;
    }
    if (callControl != 0) {
        uint8_t param[] = {0x07, 0x01, 0x00, 0x04, 0, 0, 0, 0};
        // The last four bytes get callControl low byte first, e.g. 0x00000102 gives 02 01 00 00.
        for (int i = 0; i < 4; ++i)
            param[4 + i] = static_cast<uint8_t>(callControl >> (8 * i));
        // Only controllers reporting supplementary services get the request, and its result is not
        // checked.
        for (const TController &c : driver.Controllers.Items())
            if (c.HasSupplementaryServices())
                Capi().FacilityReq(driver.MessageNumbers.Next(), static_cast<uint32_t>(c.Number),
                                   kSelectorSupplementaryServices, param);
    }
    return 0;
}

// ---- message thread hooks ----

bool TISDNManager::StartMessageThread()
{
    handOver_ = std::make_shared<MainThreadHandOver>(&eventTarget_);
    eventTarget_.HandOver = handOver_;
    // The thread shares the new hand-over, so its steps are queued to eventTarget_ in the main
    // thread.
    thread_ = std::make_shared<TCAPIThread>(*this, ApplId(), handOver_, &threadSignals());
    // The application id is passed down before Start, so lines and devices already hold it when
    // messages begin.
    for (TCustomISDNLine *line : lines_) {
        line->SetApplId(ApplId());
        for (TCAPIDevice *device : line->devices_)
            device->SetApplId(ApplId());
    }
    thread_->Start();
    return true;
}

void TISDNManager::RequestThreadTerminate()
{
    if (thread_)
        thread_->Terminate();
}

void TISDNManager::WaitForThreadEnd()
{
    if (thread_)
        thread_->Finish();
}

void TISDNManager::FreeMessageThread()
{
    // A thread detached inside a step holds its own reference.
    thread_.reset();
    // Calls of the released application are gone at the exchange.
    for (TCustomISDNLine *line : std::vector<TCustomISDNLine *>(lines_))
        line->ApplicationReleased();
}

// ---- lines ----

void TISDNManager::addLine(TCustomISDNLine *line)
{
    lines_.push_back(line);
    line->index_ = static_cast<int>(lines_.size()) - 1;
    line->SetApplId(ApplId());
    line->SetLog(log_);
}

void TISDNManager::removeLine(TCustomISDNLine *line)
{
    // Removes every occurrence; for a line not in the list, only its index_ changes.
    lines_.erase(std::remove(lines_.begin(), lines_.end(), line), lines_.end());
    line->index_ = -1;
    renumber();
}

void TISDNManager::renumber()
{
    for (size_t i = 0; i < lines_.size(); ++i)
        lines_[i]->index_ = static_cast<int>(i);
}

void TISDNManager::SortLines()
{
    // Stable, so equal priorities keep their order: priorities 1,0,1 become 0,1,1 with the two 1s
    // as before.
    std::stable_sort(lines_.begin(), lines_.end(),
                     [](const TCustomISDNLine *a, const TCustomISDNLine *b) { return a->Priority < b->Priority; });
    renumber();
}

TCustomISDNLine *TISDNManager::FindLine(uint32_t connectionId) const
{
    // Lines without a connection carry ID 0, so 0 is never matched.
    if (connectionId == 0)
        return nullptr;
    for (TCustomISDNLine *line : lines_)
        if (line->ConnectionID() == connectionId)
            return line;
    return nullptr;
}

TCustomISDNLine *TISDNManager::GetRespondingLine()
{
    if (log_)
        log_->LogDebug(Name, QStringLiteral("GetRespondingLine called."));
    // Sorting on every call means the lowest Priority value is asked first.
    SortLines();
    for (TCustomISDNLine *line : lines_)
        if (line->DoQueryMapCall())
            return line;
    return nullptr;
}

TCustomISDNLine *TISDNManager::FindSupplementaryServiceLine(const QByteArray &indicationParameter) const
{
    const TCallCompletionKey key = CallCompletionKeyOf(indicationParameter);
    // A parameter carrying neither handle nor reference yields no line.
    if (key.kind == TCallCompletionKey::None)
        return nullptr;
    for (TCustomISDNLine *line : lines_)
        if (line->MatchesCallCompletion(key))
            return line;
    return nullptr;
}

// ---- steps ----

TRejectValue TISDNManager::DoIncomingCall(TCustomISDNLine *&line)
{
    line = GetRespondingLine();
    return line ? rvACCEPT : rvIGNORE;
}

void TISDNManager::InfoIndicated(uint16_t infoNumber, const QByteArray &infoElement)
{
    // Stored before DoInfo, so OnInfo and InfoNumber/InfoElement see the same values.
    infoNumber_ = infoNumber;
    infoElement_ = infoElement;
    DoInfo();
}

void TISDNManager::DoInfo()
{
    if (OnInfo)
        OnInfo(*this, infoNumber_, infoElement_);
}

void TISDNManager::DoError(uint16_t code1, uint16_t code2, int conId)
{
    if (log_)
        log_->LogText(Name, QStringLiteral("Error %1, %2, ConID %3").arg(code1).arg(code2).arg(conId));
    TCustomISDNManager::DoError(code1, code2, conId);
}

// ---- TISDNManagerEx ----

bool TISDNManagerEx::CallPasses() const
{
    // IncomingCall has no const accessor; the record is only read.
    const TIncomingCallInfo &call = const_cast<TISDNManagerEx *>(this)->IncomingCall();
    const QString called = QString::fromStdString(call.CalledPartyNumber.Number);
    // An empty list accepts every called number; otherwise the match is exact, so MSNs {"4711"}
    // pass 4711 but not 47110.
    const bool msnPasses = CallResponse.MSNs.isEmpty() || CallResponse.MSNs.contains(called, Qt::CaseSensitive);
    // Out-of-range CIP values fail before the cast, so Contains never sees an invalid enum.
    const bool servicePasses =
        call.CIPValue < kCipValueCount && CallResponse.Services.Contains(static_cast<TCipValue>(call.CIPValue));
    return msnPasses && servicePasses;
}

TRejectValue TISDNManagerEx::DoIncomingCall(TCustomISDNLine *&line)
{
    if (Log())
        Log()->LogDebug(Name, QStringLiteral("DoIncomingCall called."));
    TRejectValue action = rvACCEPT;
    // With UseControllers the filter is skipped, and every call raises OnIncomingCall.
    const bool raise = CallResponse.UseControllers || CallPasses();
    if (raise && OnIncomingCall) {
        // Used when the call's controller number is unknown, so the handler always gets a
        // reference.
        static const TController none;
        const TController *c = CapiDriver::Instance().Controllers.Controller(IncomingCall().Controller);
        OnIncomingCall(*this, line, c ? *c : none, action);
    }
    // If the handler left line null, or there is no handler, the ordinary query chooses; the
    // action (default accept) is returned either way.
    if (!line)
        line = GetRespondingLine();
    return action;
}

uint32_t TISDNManagerEx::ListenCipMask() const
{
    // An enabled filter listens for exactly its own services instead of the lines' union.
    return CallResponse.Enabled ? CipMaskBits(CallResponse.Services) : TISDNManager::ListenCipMask();
}

} // namespace capi
