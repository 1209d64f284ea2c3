#include "monitor/CallPipeline.h"

#include "capi/IsdnDevice.h"
#include "capi/IsdnManager.h"
#include "monitor/AlertMessageText.h"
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
const QString kAutoRejected = QString::fromUtf8(kAutoRejectedStatus);
const QString kUserRejected = QString::fromUtf8(kUserRejectedStatus);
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

CallPipeline::CallPipeline(capi::FilteringIsdnManager &manager, QObject *parent)
    : QObject(parent), manager_(manager)
{
    auto slotHandler = [this](void (CallPipeline::*fn)(int)) {
        return [this, fn](int w, int) { (this->*fn)(w); };
    };
    messages_.setHandler(kMsgReleaseLine, slotHandler(&CallPipeline::releaseLine));
    messages_.setHandler(kMsgShowAlert, slotHandler(&CallPipeline::showAlert));
    messages_.setHandler(kMsgAppendLogRecord, slotHandler(&CallPipeline::appendLogRecord));
    messages_.setHandler(kMsgTellViewerNewCall, slotHandler(&CallPipeline::tellViewerNewCall));
    messages_.setHandler(kMsgShowAlertOutcome, slotHandler(&CallPipeline::showAlertOutcome));
    messages_.setHandler(kMsgRewriteLogRecord, slotHandler(&CallPipeline::rewriteLogRecord));
    messages_.setHandler(kMsgTellViewerCallEnded, slotHandler(&CallPipeline::tellViewerCallEnded));
    messages_.setHandler(kMsgAutoReject, [this](int w, int l) { autoReject(w, l); });
}

CallPipeline::~CallPipeline()
{
    for (LineEntry &entry : lines_) {
        delete entry.device;
        delete entry.line;
        entry = {};
    }
}

CallerRecord *CallPipeline::callerRecord(int slot) const
{
    if (slot < 0 || slot >= int(callerRecords_.size()))
        return nullptr;
    return callerRecords_[size_t(slot)].get();
}

void CallPipeline::onIncomingCall(capi::IsdnManager &, capi::IsdnLineBase *&line,
                                               const capi::IsdnController &, capi::RejectValue &action)
{
    line = nullptr;
    if (stopped_) {
        action = capi::rvSUSPEND;
        return;
    }
    capi::IncomingCallInfo &call = manager_.IncomingCall();
    if (call.CallingPartyNumber.Number.empty() && call.SecondCallingPartyNumber.Number.empty()) {
        if (settings_ && settings_->callerNumberRequired) {
            action = capi::rvREJECT;
            return;
        }
        call.CallingPartyNumber.Number = kWithheld.toStdString();
    }

    const int n = int(lines_.size());
    auto *newLine = new capi::IsdnLine;
    newLine->Name = QStringLiteral("ISDNLine1_%1").arg(n);
    newLine->SetManager(&manager_);
    newLine->OnIncomingCall = [](capi::IsdnLineBase &, const QByteArray &, capi::RejectValue &a) {
        a = capi::rvSUSPEND;
    };
    newLine->OnDisconnect = [this](capi::IsdnLineBase &l, uint16_t reason) { onLineDisconnected(l, reason); };
    auto *device = new capi::IsdnDevice;
    device->Name = QStringLiteral("ISDNDevice1_%1").arg(n);
    device->SetLine(newLine);
    device->OnConnect = [](capi::IsdnDeviceBase &) {};
    device->OnDisconnect = [](capi::IsdnDeviceBase &, uint16_t) {};
    lines_.push_back({newLine, device});
    line = newLine;
    const int p = n;

    if (settings_) {
        if (settings_->soundEnabled && sound_ && sound_->canPlay() && QFileInfo(settings_->soundFile()).isFile())
            sound_->play(settings_->soundFile(), settings_->soundLoops);
        if (settings_->endScreenSaver && wake_)
            wake_->Wake();
    }

    const bool reject = createCallerRecord(p);
    action = capi::rvSUSPEND;
    if (reject)
        messages_.post(kMsgAutoReject, p, 1);
}

int CallPipeline::firstFreeSlot() const
{
    for (size_t i = 0; i < callerRecords_.size(); ++i)
        if (!callerRecords_[i])
            return int(i);
    return -1;
}

QString CallPipeline::msnNameFor(const QString &calledNumber) const
{
    if (!settings_)
        return {};
    for (const MsnEntry &msn : settings_->msns)
        if (msn.MSN == calledNumber)
            return msn.Name;
    return {};
}

bool CallPipeline::createCallerRecord(int p)
{
    try {
        int s = firstFreeSlot();
        if (s < 0) {
            callerRecords_.push_back(nullptr);
            s = int(callerRecords_.size()) - 1;
        }
        callerRecords_[size_t(s)] = std::make_unique<CallerRecord>();
        CallerRecord *record = callerRecords_[size_t(s)].get();

        const capi::IncomingCallInfo &call = manager_.IncomingCall();
        record->setService(CipToService(call.CIPValue));
        record->setCallerName(QString());
        const QString number = QString::fromStdString(call.CallingPartyNumber.Number);
        CallerMatch found;
        if (directory_)
            found = directory_->lookupCaller(NormalizeNumber(number));
        record->setCaller(found.label.isEmpty() ? number : found.label);
        record->setCallerSubaddress(QString::fromStdString(call.CallingPartyNumber.Subaddress));
        const QString called = QString::fromStdString(call.CalledPartyNumber.Number);
        record->setCalledNumber(called);
        record->setMsnName(msnNameFor(called));
        record->setStatus(found.reject ? kAutoRejected : kCallStatus);
        record->setCallTime(platform::NowDays());
        record->setLine(p >= 0 && p < int(lines_.size()) ? lines_[size_t(p)].line : nullptr);

        messages_.post(kMsgShowAlert, s, 0);
        messages_.post(kMsgAppendLogRecord, s, 0);
        messages_.post(kMsgTellViewerNewCall, s, 0);
        return found.reject;
    } catch (const std::exception &e) {
        showLurvikError("CreateWorkData", e);
        return false;
    }
}

void CallPipeline::onLineDisconnected(capi::IsdnLineBase &line, uint16_t reason)
{
    if (sound_)
        sound_->stop();
    int p = -1;
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].line && lines_[i].line == &line)
            p = int(i);
    if (p < 0)
        return; // not one of ours (or already freed)
    for (size_t s = 0; s < callerRecords_.size(); ++s) {
        CallerRecord *record = callerRecords_[s].get();
        if (!record || record->Line() != &line)
            continue;
        if (record->Status() != kAutoRejected && record->Status() != kUserRejected)
            record->setStatus(ReasonText(reason).left(CallerRecord::kStatusChars));
        messages_.post(kMsgShowAlertOutcome, int(s), 0);
        messages_.post(kMsgRewriteLogRecord, int(s), 0);
        messages_.post(kMsgTellViewerCallEnded, int(s), 0);
    }
    messages_.post(kMsgReleaseLine, p, 0);
}

void CallPipeline::showAlert(int slot)
{
    if (alert_ && callerRecord(slot) && settings_ && settings_->alertWindowEnabled)
        alert_->showCallAlert(slot);
}

void CallPipeline::appendLogRecord(int slot)
{
    CallerRecord *record = callerRecord(slot);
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
        showLurvikError("WM_NEWPROTOKOLLITEM", e);
    }
    emit logWritten(slot);
}

void CallPipeline::tellViewerNewCall(int slot)
{
    if (viewer_)
        viewer_->Post(kMsgViewerNewLogRecord, slot);
}

void CallPipeline::showAlertOutcome(int slot)
{
    if (alert_ && callerRecord(slot))
        alert_->markCallEnded(slot);
}

void CallPipeline::rewriteLogRecord(int slot)
{
    CallerRecord *record = callerRecord(slot);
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

void CallPipeline::tellViewerCallEnded(int slot)
{
    if (viewer_)
        viewer_->Post(kMsgViewerLogRecordChanged, slot);
}

void CallPipeline::autoReject(int p, int flag)
{
    if (flag != 1)
        return;
    rejectLine(p);
}

bool CallPipeline::RejectCallOfSlot(int slot)
{
    CallerRecord *record = callerRecord(slot);
    if (!record || !record->Line())
        return false;
    for (size_t p = 0; p < lines_.size(); ++p)
        if (lines_[p].line && lines_[p].line == record->Line()) {
            if (record->Status() != kAutoRejected)
                record->setStatus(kUserRejected);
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
        if (capi::IsdnLine *line = lines_[size_t(p)].line)
            DisconnectLine(*line);
    });
}

int CallPipeline::AcceptLine(capi::IsdnLine &line) { return line.AcceptCall(); }

int CallPipeline::DisconnectLine(capi::IsdnLine &line) { return line.Disconnect(); }

void CallPipeline::releaseLine(int p)
{
    if (p < 0 || p >= int(lines_.size()))
        return;
    LineEntry &entry = lines_[size_t(p)];
    if (!entry.line)
        return;
    capi::IsdnLine *line = entry.line;
    // Nobody may reach the freed line again: a later line can get the same
    // address, and must not be taken for this one.
    for (const auto &record : callerRecords_)
        if (record && record->Line() == line)
            record->setLine(nullptr);
    capi::IsdnDevice *device = entry.device;
    entry = {};
    delete device;
    delete line;
}

} // namespace monitor
