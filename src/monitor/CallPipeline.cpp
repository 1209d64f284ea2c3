#include "monitor/CallPipeline.h"

#include "capi/ISDNDevice.h"
#include "capi/ISDNManager.h"
#include "monitor/MonitorMessages.h"
#include "platform/AppWindow.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/MessageBox.h"
#include "platform/SoundPlayer.h"
#include "shared/Settings.h"
#include "shared/CallLog.h"
#include "shared/ServiceTexts.h"
#include "shared/ContactNumbers.h"

#include <QFileInfo>
#include <QTimer>

namespace monitor {

namespace {
const QString kWithheld = QStringLiteral("Nummer unterdrückt");
const QString kCallStatus = QStringLiteral("Anruf");
const QString kAutoRejected = QStringLiteral("Abgelehnt (a)");
const QString kCrLf = QStringLiteral("\r\n");

void showLurvikError(const char *operation, const std::exception &e)
{
    platform::ShowError(QStringLiteral("# Lurvik - ") + QLatin1String(operation) + kCrLf
                        + platform::describeException(e));
}
} // namespace

void ViewerWindowLink::Post(int msg, int wParam)
{
    platform::PostMessage(kViewerTitle, msg, wParam, 0);
}

CallPipeline::CallPipeline(capi::TISDNManagerEx &manager, QObject *parent)
    : QObject(parent), manager_(manager)
{
    auto slotHandler = [this](void (CallPipeline::*fn)(int)) {
        return [this, fn](int w, int) { (this->*fn)(w); };
    };
    messages_.setHandler(WM_RELEASELINE, slotHandler(&CallPipeline::WMRELEASELINE));
    messages_.setHandler(WM_NEWINFOSCREEN, slotHandler(&CallPipeline::WMNEWINFOSCREEN));
    messages_.setHandler(WM_NEWPROTOKOLLITEM, slotHandler(&CallPipeline::WMNEWPROTOKOLLITEM));
    messages_.setHandler(WM_NEWSHOWONGRID, slotHandler(&CallPipeline::WMNEWSHOWONGRID));
    messages_.setHandler(WM_DISCONNECTINFOSCREEN, slotHandler(&CallPipeline::WMDISCONNECTINFOSCREEN));
    messages_.setHandler(WM_DISCONNECTPROTOKOLLITEM, slotHandler(&CallPipeline::WMDISCONNECTPROTOKOLLITEM));
    messages_.setHandler(WM_DISCONNECTSHOWGRID, slotHandler(&CallPipeline::WMDISCONNECTSHOWGRID));
    messages_.setHandler(WM_ONAUTOREJECT, [this](int w, int l) { WMONAUTOREJECT(w, l); });
}

CallPipeline::~CallPipeline()
{
    for (LineEntry &entry : lines_) {
        delete entry.device;
        delete entry.line;
        entry = {};
    }
}

TCallerSetObject *CallPipeline::CallerSet(int slot) const
{
    if (slot < 0 || slot >= int(callerSets_.size()))
        return nullptr;
    return callerSets_[size_t(slot)].get();
}

void CallPipeline::ISDNManagerEx1IncomingCall(capi::TISDNManager &, capi::TCustomISDNLine *&line,
                                               const capi::TController &, capi::TRejectValue &action)
{
    line = nullptr;
    if (stopped_) {
        action = capi::rvSUSPEND;
        return;
    }
    capi::TIncomingCallInfo &call = manager_.IncomingCall();
    if (call.CallingPartyNumber.Number.empty() && call.SecondCallingPartyNumber.Number.empty()) {
        if (settings_ && settings_->INCOMING_MSN_ONLY) {
            action = capi::rvREJECT;
            return;
        }
        call.CallingPartyNumber.Number = kWithheld.toStdString();
    }

    const int n = int(lines_.size());
    auto *newLine = new capi::TISDNLine;
    newLine->Name = QStringLiteral("ISDNLine1_%1").arg(n);
    newLine->SetManager(&manager_);
    newLine->OnIncomingCall = [](capi::TCustomISDNLine &, const QByteArray &, capi::TRejectValue &a) {
        a = capi::rvSUSPEND;
    };
    newLine->OnDisconnect = [this](capi::TCustomISDNLine &l, uint16_t reason) { LineDisconnect(l, reason); };
    auto *device = new capi::TISDNDevice;
    device->Name = QStringLiteral("ISDNDevice1_%1").arg(n);
    device->SetLine(newLine);
    device->OnConnect = [](capi::TCustomISDNDevice &) {};
    device->OnDisconnect = [](capi::TCustomISDNDevice &, uint16_t) {};
    lines_.push_back({newLine, device});
    line = newLine;
    const int p = n;

    if (settings_) {
        if (settings_->PS && sound_ && sound_->canPlay() && QFileInfo(settings_->SOUND()).isFile())
            sound_->play(settings_->SOUND(), settings_->SOUNDLOOP);
        if (settings_->OUT_SCSA && wake_)
            wake_->Wake();
    }

    const bool reject = CreateWorkData(p);
    action = capi::rvSUSPEND;
    if (reject)
        messages_.post(WM_ONAUTOREJECT, p, 1);
}

int CallPipeline::FreeCallerSlot() const
{
    for (size_t i = 0; i < callerSets_.size(); ++i)
        if (!callerSets_[i])
            return int(i);
    return -1;
}

QString CallPipeline::GetMsnName(const QString &calledNumber) const
{
    if (!settings_)
        return {};
    for (const TMSNRecord &msn : settings_->MSNS)
        if (msn.MSN == calledNumber)
            return msn.Name;
    return {};
}

bool CallPipeline::CreateWorkData(int p)
{
    try {
        int s = FreeCallerSlot();
        if (s < 0) {
            callerSets_.push_back(nullptr);
            s = int(callerSets_.size()) - 1;
        }
        callerSets_[size_t(s)] = std::make_unique<TCallerSetObject>();
        TCallerSetObject *record = callerSets_[size_t(s)].get();

        const capi::TIncomingCallInfo &call = manager_.IncomingCall();
        record->setService(CipToService(call.CIPValue));
        record->setCallerName(QString());
        const QString number = QString::fromStdString(call.CallingPartyNumber.Number);
        TCallerLookup found;
        if (directory_)
            found = directory_->LookupCaller(NormalizeNumber(number));
        record->setCaller(found.label.isEmpty() ? number : found.label);
        record->setCallerSubaddress(QString::fromStdString(call.CallingPartyNumber.Subaddress));
        const QString called = QString::fromStdString(call.CalledPartyNumber.Number);
        record->setCalledNumber(called);
        record->setMsnName(GetMsnName(called));
        record->setStatus(found.reject ? kAutoRejected : kCallStatus);
        record->setCallTime(platform::NowDays());
        record->setLine(p >= 0 && p < int(lines_.size()) ? lines_[size_t(p)].line : nullptr);

        messages_.post(WM_NEWINFOSCREEN, s, 0);
        messages_.post(WM_NEWPROTOKOLLITEM, s, 0);
        messages_.post(WM_NEWSHOWONGRID, s, 0);
        return found.reject;
    } catch (const std::exception &e) {
        showLurvikError("CreateWorkData", e);
        return false;
    }
}

void CallPipeline::LineDisconnect(capi::TCustomISDNLine &line, uint16_t reason)
{
    if (sound_)
        sound_->stop();
    int p = -1;
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].line && lines_[i].line == &line)
            p = int(i);
    if (p < 0)
        return; // not one of ours (or already freed)
    for (size_t s = 0; s < callerSets_.size(); ++s) {
        TCallerSetObject *record = callerSets_[s].get();
        if (!record || record->Line() != &line)
            continue;
        if (record->Status() != kAutoRejected)
            record->setStatus(ReasonText(reason).left(TCallerSetObject::kStatusChars));
        messages_.post(WM_DISCONNECTINFOSCREEN, int(s), 0);
        messages_.post(WM_DISCONNECTPROTOKOLLITEM, int(s), 0);
        messages_.post(WM_DISCONNECTSHOWGRID, int(s), 0);
    }
    messages_.post(WM_RELEASELINE, p, 0);
}

void CallPipeline::WMNEWINFOSCREEN(int slot)
{
    if (alert_ && CallerSet(slot) && settings_ && settings_->IWND)
        alert_->NewInfoScreen(slot);
}

void CallPipeline::WMNEWPROTOKOLLITEM(int slot)
{
    TCallerSetObject *record = CallerSet(slot);
    if (!record)
        return;
    try {
        int32_t position = -1;
        QString file;
        if (AddItemToLog(settings_, LogItemOf(*record), position, &file)) {
            record->setLogPosition(position);
            record->setLogFile(file);
        }
    } catch (const std::exception &e) {
        showLurvikError("WMNEWPROTOKOLLITEM", e);
    }
    emit logWritten(slot);
}

void CallPipeline::WMNEWSHOWONGRID(int slot)
{
    if (viewer_)
        viewer_->Post(WM_VIEWER_NEWLOGITEM, slot);
}

void CallPipeline::WMDISCONNECTINFOSCREEN(int slot)
{
    if (alert_ && CallerSet(slot))
        alert_->DisconnectInfoScreen(slot);
}

void CallPipeline::WMDISCONNECTPROTOKOLLITEM(int slot)
{
    TCallerSetObject *record = CallerSet(slot);
    if (!record)
        return;
    // ChangeStatus reports its own failures; one it passes on (the file
    // cannot be opened) gets the general error box, and the monitor goes on.
    try {
        ChangeStatus(settings_, LogItemOf(*record), record->LogPosition(), record->LogFile());
    } catch (const platform::Exception &e) {
        platform::ShowError(e.message());
    } catch (const std::exception &e) {
        platform::ShowError(QString::fromLocal8Bit(e.what()));
    }
    emit logWritten(slot);
}

void CallPipeline::WMDISCONNECTSHOWGRID(int slot)
{
    if (viewer_)
        viewer_->Post(WM_VIEWER_LOGITEMCHANGED, slot);
}

void CallPipeline::WMONAUTOREJECT(int p, int flag)
{
    if (flag != 1)
        return;
    rejectLine(p);
}

bool CallPipeline::RejectCallOfSlot(int slot)
{
    TCallerSetObject *record = CallerSet(slot);
    if (!record || !record->Line())
        return false;
    for (size_t p = 0; p < lines_.size(); ++p)
        if (lines_[p].line && lines_[p].line == record->Line()) {
            rejectLine(int(p));
            return true;
        }
    return false;
}

void CallPipeline::rejectLine(int p)
{
    if (p < 0 || p >= int(lines_.size()) || !lines_[size_t(p)].line)
        return;
    // Errors of taking or clearing the call are of no interest: the call
    // ends either way, or goes on ringing.
    AcceptLine(*lines_[size_t(p)].line);
    // The wait runs in the event loop so other calls are not held up; the
    // line may be gone by then (the caller hung up first).
    QTimer::singleShot(kRejectDelayMs, this, [this, p] {
        if (capi::TISDNLine *line = lines_[size_t(p)].line)
            DisconnectLine(*line);
    });
}

int CallPipeline::AcceptLine(capi::TISDNLine &line) { return line.AcceptCall(); }

int CallPipeline::DisconnectLine(capi::TISDNLine &line) { return line.Disconnect(); }

void CallPipeline::WMRELEASELINE(int p)
{
    if (p < 0 || p >= int(lines_.size()))
        return;
    LineEntry &entry = lines_[size_t(p)];
    if (!entry.line)
        return;
    capi::TISDNLine *line = entry.line;
    // Nobody may reach the freed line again: a later line can get the same
    // address, and must not be taken for this one.
    for (const auto &record : callerSets_)
        if (record && record->Line() == line)
            record->setLine(nullptr);
    capi::TISDNDevice *device = entry.device;
    entry = {};
    delete device;
    delete line;
}

} // namespace monitor
