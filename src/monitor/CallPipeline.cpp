/*
 * Handles each incoming call from the CAPI manager: it gives the call a pooled line, suspends it,
 * rings, looks up the caller and decides whether to reject it. Every later step (alert, log
 * append, viewer notice, outcome, log rewrite, line release) is posted as a form message that
 * carries the call's number. Each step runs later from the event loop and finds the call again in
 * the call table, so a step whose call is already gone does nothing. Released lines and devices
 * wait in an idle list and are reused by the next call; the destructor frees them all.
 */
#include "monitor/CallPipeline.h"

#include "capi/IsdnDevice.h"
#include "capi/IsdnManager.h"
#include "capi/wire/CapiAbi.h"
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

#include <algorithm>

namespace monitor {

namespace {
// Put in as the calling number when both calling numbers are empty; later code compares the number
// against this text to tell withheld callers apart.
const QString kWithheld = QStringLiteral("Nummer unterdrückt");
const QString kCallStatus = QStringLiteral("Anruf");
const QString kAutoRejected = QString::fromUtf8(kAutoRejectedStatus);
const QString kUserRejected = QString::fromUtf8(kUserRejectedStatus);
const QString kCrLf = QStringLiteral("\r\n");

// The box reads "# Lurvik - " and the operation name, then a CRLF and the exception's description.
void showLurvikError(const char *operation, const std::exception &e)
{
    platform::ShowError(QStringLiteral("# Lurvik - ") + QLatin1String(operation) + kCrLf
                        + platform::describeException(e));
}
} // namespace

// The viewer always gets 0 as lParam; only the message and the call's number are passed.
void ViewerWindowLink::Post(int msg, int wParam)
{
    viewer_.post(msg, wParam, 0);
}

CallPipeline::CallPipeline(capi::FilteringIsdnManager &manager, QObject *parent)
    : QObject(parent), manager_(manager)
{
    // Wraps a one-argument member as a (wParam, lParam) handler that drops lParam; only autoReject
    // reads lParam, so it gets its own lambda.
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

// Live calls' entries go to the idle list first, so a single loop deletes every line and device,
// each once; clearing live_ frees the call records.
CallPipeline::~CallPipeline()
{
    for (CallTable::Call &call : calls_.live_)
        idleLines_.push_back(call.entry);
    calls_.live_.clear();
    for (LineEntry &entry : idleLines_) {
        delete entry.device;
        delete entry.line;
    }
}

// A linear search by number. A number is unique among live calls because taken_ only counts up.
CallTable::Call *CallTable::find(int number)
{
    for (Call &call : live_)
        if (call.number == number)
            return &call;
    return nullptr;
}

const CallTable::Call *CallTable::find(int number) const
{
    return const_cast<CallTable *>(this)->find(number);
}

// Numbers at or above taken_ were never handed out and give an empty entry, as do numbers already
// released.
LineEntry CallTable::operator[](size_t number) const
{
    const Call *call = number < size_t(taken_) ? find(int(number)) : nullptr;
    return call ? call->entry : LineEntry();
}

CallerRecord *CallPipeline::callerRecord(int slot) const
{
    const CallTable::Call *call = calls_.find(slot);
    return call ? call->record.get() : nullptr;
}

int CallPipeline::callerRecordCount() const
{
    // A live call whose record creation failed has no record and is not counted.
    return int(std::count_if(calls_.live_.begin(), calls_.live_.end(),
                             [](const CallTable::Call &call) { return call.record != nullptr; }));
}

// Reuses the most recently idled line and device, or builds a new pair. A new line suspends any
// call offered to it directly, and the device's connect and disconnect handlers do nothing.
LineEntry CallPipeline::lineForCall(int number)
{
    LineEntry entry;
    if (!idleLines_.empty()) {
        entry = idleLines_.back();
        idleLines_.pop_back();
    } else {
        entry.line = new capi::IsdnLine;
        entry.line->OnIncomingCall = [](capi::IsdnLineBase &, const QByteArray &, capi::RejectValue &a) {
            a = capi::rvSUSPEND;
        };
        entry.line->OnDisconnect = [this](capi::IsdnLineBase &l, uint16_t reason) { onLineDisconnected(l, reason); };
        entry.device = new capi::IsdnDevice;
        entry.device->SetLine(entry.line);
        entry.device->OnConnect = [](capi::IsdnDeviceBase &) {};
        entry.device->OnDisconnect = [](capi::IsdnDeviceBase &, uint16_t) {};
    }
    // The names follow the call, as the trace shows them.
    entry.line->Name = QStringLiteral("ISDNLine1_%1").arg(number);
    entry.device->Name = QStringLiteral("ISDNDevice1_%1").arg(number);
    // Reattaches the line to the manager; releaseLine detached it when it went idle.
    entry.line->setManager(&manager_);
    return entry;
}

void CallPipeline::onIncomingCall(capi::IsdnManager &, capi::IsdnLineBase *&line,
                                               const capi::IsdnController &, capi::RejectValue &action)
{
    // Cleared first, so the stopped and rejecting paths hand no line back to the manager.
    line = nullptr;
    if (stopped_) {
        action = capi::rvSUSPEND;
        return;
    }
    capi::IncomingCallInfo &call = manager_.incomingCall();
    // Only when both numbers are empty: the call is rejected if a caller number is required,
    // otherwise it is shown as withheld.
    if (call.CallingPartyNumber.Number.empty() && call.SecondCallingPartyNumber.Number.empty()) {
        if (settings_ && settings_->callerNumberRequired) {
            action = capi::rvREJECT;
            return;
        }
        call.CallingPartyNumber.Number = kWithheld.toStdString();
    }

    // The number is taken_ before the increment: the first call gets 0 and the next 1. Numbers are
    // never reused, even after release.
    const int p = calls_.taken_++;
    CallTable::Call taken;
    taken.number = p;
    taken.entry = lineForCall(p);
    calls_.live_.push_back(std::move(taken));
    capi::IsdnLine *newLine = calls_.live_.back().entry.line;
    line = newLine;
    action = capi::rvSUSPEND;
    // The caller hears the ringing first; sound, lookup, log and window follow.
    manager_.AlertIncomingCall(*newLine);

    // The ring starts before the lookup, unless a silent rule may keep the
    // call quiet: then only once the lookup found it is a contact's.
    const bool maybeSilent = silentRuleMatches(call);
    // Example: with no silent rule the ring starts at once. With one, createCallerRecord decides:
    // a known contact leaves lastCallSilent_ false and it rings; a silent rule that is applied
    // sets it true and the call stays quiet.
    if (!maybeSilent)
        ringAndWake();
    const bool reject = createCallerRecord(p);
    if (maybeSilent && !lastCallSilent_)
        ringAndWake();
    // Flag 1 is the only value autoReject acts on; the reject itself runs later from the event
    // loop.
    if (reject)
        messages_.post(kMsgAutoReject, p, 1);
}

void CallPipeline::ringAndWake()
{
    if (!settings_)
        return;
    // Sound needs the setting, a player that can play, and an existing sound file; each can
    // silence the ring on its own.
    if (settings_->soundEnabled && sound_ && sound_->canPlay() && QFileInfo(settings_->soundFile()).isFile())
        sound_->play(settings_->soundFile(), settings_->soundLoops);
    if (settings_->endScreenSaver && wake_)
        wake_->Wake();
}

bool CallPipeline::silentRuleMatches(const capi::IncomingCallInfo &call) const
{
    if (!blocker_)
        return false;
    // Only the first calling number is checked here, the same one createCallerRecord checks.
    const auto verdict = blocker_->verdictFor(QString::fromStdString(call.CallingPartyNumber.Number),
                                              call.CallingPartyNumber.NumberType);
    return verdict && verdict->silent;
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
    CallTable::Call *taken = calls_.find(p);
    if (!taken)
        return false;
    const int s = p;
    try {
        // A record half filled when the lookup fails is not kept.
        auto record = std::make_unique<CallerRecord>();

        const capi::IncomingCallInfo &call = manager_.incomingCall();
        record->setService(CipToService(call.CIPValue));
        record->setCallerName(QString());
        const QString number = QString::fromStdString(call.CallingPartyNumber.Number);
        CallerMatch found;
        if (directory_)
            found = directory_->lookupCaller(NormalizeNumber(number));
        // Without a directory or a match, the raw number (or the withheld text) stands as the
        // caller.
        record->setCaller(found.label.isEmpty() ? number : found.label);
        record->setCallerSubaddress(QString::fromStdString(call.CallingPartyNumber.Subaddress));
        const QString called = QString::fromStdString(call.CalledPartyNumber.Number);
        record->setCalledNumber(called);
        record->setMsnName(msnNameFor(called));
        record->setStatus(found.reject ? kAutoRejected : kCallStatus);
        bool reject = found.reject;
        lastCallSilent_ = false;
        // The user's own contacts win over the rules; a marked one is rejected anyway.
        // Unasked contacts may hold the number: then only rules for withheld
        // callers act, as no contact has that number.
        const bool mayBeContact = !found.answered && number != kWithheld;
        if (!found.known && !mayBeContact && blocker_) {
            if (const auto verdict = blocker_->verdictFor(number, call.CallingPartyNumber.NumberType)) {
                record->setCallerName(verdict->label);
                record->setCaller(number);
                record->setSilent(verdict->silent);
                lastCallSilent_ = verdict->silent;
                // A silent verdict neither rejects nor alerts (showAlert skips silent records).
                // Any other verdict rejects the call and marks it auto-rejected.
                reject = !verdict->silent;
                if (reject)
                    record->setStatus(kAutoRejected);
            }
        }
        record->setCallTime(platform::NowDays());
        record->setLine(taken->entry.line);
        taken->record = std::move(record);

        // Posted only once the record is stored, so each handler finds it through callerRecord.
        messages_.post(kMsgShowAlert, s, 0);
        messages_.post(kMsgAppendLogRecord, s, 0);
        messages_.post(kMsgTellViewerNewCall, s, 0);
        return reject;
    } catch (const std::exception &e) {
        showLurvikError("CreateWorkData", e);
        return false;
    }
}

void CallPipeline::onLineDisconnected(capi::IsdnLineBase &line, uint16_t reason)
{
    // Any disconnect stops the sound, even one of a line not in the table.
    if (sound_)
        sound_->stop();
    const auto call = std::find_if(calls_.live_.begin(), calls_.live_.end(),
                                   [&line](const CallTable::Call &c) { return c.entry.line == &line; });
    if (call == calls_.live_.end())
        return; // not one of ours (or already freed)
    const int p = call->number;
    if (CallerRecord *record = call->record.get()) {
        // A rejection mark is kept; any other status is replaced by the reason text, cut to
        // kStatusChars characters.
        if (record->Status() != kAutoRejected && record->Status() != kUserRejected)
            record->setStatus(ReasonText(reason).left(CallerRecord::kStatusChars));
        messages_.post(kMsgShowAlertOutcome, p, 0);
        messages_.post(kMsgRewriteLogRecord, p, 0);
        messages_.post(kMsgTellViewerCallEnded, p, 0);
    }
    // Release is posted even for a call without a record, after the outcome messages for the same
    // call.
    messages_.post(kMsgReleaseLine, p, 0);
}

void CallPipeline::showAlert(int slot)
{
    // No window for a silent call, for a call without a record, or when the alert window is
    // switched off.
    if (alert_ && callerRecord(slot) && !callerRecord(slot)->Silent() && settings_ && settings_->alertWindowEnabled)
        alert_->showCallAlert(slot);
}

void CallPipeline::appendLogRecord(int slot)
{
    CallerRecord *record = callerRecord(slot);
    if (!record)
        return;
    try {
        // Position and file are stored only when the append succeeds; rewriteLogRecord passes them
        // back to ChangeStatus.
        int32_t position = -1;
        QString file;
        if (AddItemToLog(settings_, LogItemOf(*record), position, &file)) {
            record->setLogPosition(position);
            record->setLogFile(file);
        }
    } catch (const std::exception &e) {
        showLurvikError("WM_NEWPROTOKOLLITEM", e);
    }
    // Emitted whether or not the write succeeded.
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
        ChangeStatus(settings_, LogItemOf(*record), record->logPosition(), record->LogFile());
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
    // Any flag other than 1 is ignored.
    if (flag != 1)
        return;
    rejectLine(p);
}

bool CallPipeline::rejectCallOfSlot(int slot)
{
    CallerRecord *record = callerRecord(slot);
    if (!record || !record->Line())
        return false;
    // An automatic rejection keeps its mark; otherwise the user's rejection is recorded before the
    // line is rejected.
    if (record->Status() != kAutoRejected)
        record->setStatus(kUserRejected);
    rejectLine(slot);
    return true;
}

void CallPipeline::rejectLine(int p)
{
    const CallTable::Call *call = calls_.find(p);
    if (!call)
        return;
    // Taken and cleared, a call on a SIP line would be connected (and charged)
    // first; declined there (603), it also stops ringing at the other phones.
    if (manager_.Manufacturer == QLatin1String(capi20abi::kSipLineManufacturer)) {
        declineLine(*call->entry.line);
        return;
    }
    // Errors of taking or clearing the call are of no interest: the call
    // ends either way, or goes on ringing.
    acceptLine(*call->entry.line);
    // The wait runs in the event loop so other calls are not held up; the
    // line may be gone by then (the caller hung up first).
    QTimer::singleShot(kRejectDelayMs, this, [this, p] {
        // The call is looked up again by its number, so a call released during the delay is left
        // alone.
        if (const CallTable::Call *call = calls_.find(p))
            disconnectLine(*call->entry.line);
    });
}

int CallPipeline::acceptLine(capi::IsdnLine &line) { return line.acceptCall(); }

int CallPipeline::disconnectLine(capi::IsdnLine &line) { return line.Disconnect(); }

int CallPipeline::declineLine(capi::IsdnLine &line) { return line.rejectCall(capi::rvREJECT); }

// Erasing the call frees its record. The line leaves the manager and joins the idle list, where
// lineForCall takes it again.
void CallPipeline::releaseLine(int p)
{
    const auto call = std::find_if(calls_.live_.begin(), calls_.live_.end(),
                                   [p](const CallTable::Call &c) { return c.number == p; });
    if (call == calls_.live_.end())
        return;
    // The record goes with the call; the line waits, out of the manager's
    // list, for the next call (it is then taken under the new call's number,
    // so nothing left of this call reaches it).
    const LineEntry entry = call->entry;
    calls_.live_.erase(call);
    entry.line->setManager(nullptr);
    idleLines_.push_back(entry);
}

} // namespace monitor
