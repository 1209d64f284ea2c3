#pragma once
// The monitor's incoming-call pipeline: from the manager's OnIncomingCall to
// the log record and back when the call ends.
//
// How the pieces talk: the CAPI layer raises the manager's and the lines'
// events on this (the UI) thread; the handlers here stay short and post
// numbered messages to themselves (FormMessages keeps the posted order), and
// the message handlers do the slow work: the alert window, the log file, the
// viewer notification and freeing the line. Everything with a display or a
// device sits behind the small interfaces below, so the pipeline runs in
// tests without either.
#include "capi/wire/CapiTypes.h"
#include "platform/FormMessages.h"
#include "monitor/CallerRecord.h"
#include "shared/ContactDatabase.h"
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class TLurvikIni;
namespace platform {
class SoundPlayer;
}
namespace capi {
class TISDNManager;
class TISDNManagerEx;
class TCustomISDNLine;
class TISDNLine;
class TISDNDevice;
struct TController;
}

namespace monitor {

// The alert window's side of a call (WMNEWINFOSCREEN, WMDISCONNECTINFOSCREEN).
class AlertView {
public:
    virtual ~AlertView() = default;
    virtual void NewInfoScreen(int slot) = 0;
    virtual void DisconnectInfoScreen(int slot) = 0;
};

// Messages to the viewer (1729, 1733); a viewer that does not run is skipped.
class ViewerLink {
public:
    virtual ~ViewerLink() = default;
    virtual void Post(int msg, int wParam) = 0;
};

// The viewer reached through its application window.
class ViewerWindowLink : public ViewerLink {
public:
    void Post(int msg, int wParam) override;
};

class ScreenWake {
public:
    virtual ~ScreenWake() = default;
    virtual void Wake() = 0;
};

class CallerDirectory {
public:
    virtual ~CallerDirectory() = default;
    virtual TCallerLookup LookupCaller(const QString &key) = 0;
};

// The lines and devices of the run; an entry stays when its line is freed,
// so positions are stable. Freed entries hold null pointers.
struct LineEntry {
    capi::TISDNLine *line = nullptr;
    capi::TISDNDevice *device = nullptr;
};

class CallPipeline : public QObject {
    Q_OBJECT
public:
    static constexpr int kRejectDelayMs = 100;

    explicit CallPipeline(capi::TISDNManagerEx &manager, QObject *parent = nullptr);
    // Frees the lines and devices still alive and the caller records.
    ~CallPipeline() override;

    // The settings the calls are filtered, announced and logged with; none
    // means no filter, no sound and no log.
    void setSettings(const TLurvikIni *settings) { settings_ = settings; }
    void setAlertView(AlertView *view) { alert_ = view; }
    void setViewerLink(ViewerLink *link) { viewer_ = link; }
    void setScreenWake(ScreenWake *wake) { wake_ = wake; }
    void setSoundPlayer(platform::SoundPlayer *sound) { sound_ = sound; }
    void setDirectory(CallerDirectory *directory) { directory_ = directory; }

    bool Stopped() const { return stopped_; }
    void setStopped(bool on) { stopped_ = on; }

    const std::vector<LineEntry> &Lines() const { return lines_; }
    // The caller record of a slot, or nullptr. Slots are never reused while
    // the pipeline lives, so a slot names one call.
    TCallerSetObject *CallerSet(int slot) const;
    int CallerSetCount() const { return int(callerSets_.size()); }

    // The manager ISDNManagerEx1's OnIncomingCall: takes the call on a new
    // line unless paused or filtered.
    void ISDNManagerEx1IncomingCall(capi::TISDNManager &manager, capi::TCustomISDNLine *&line,
                                    const capi::TController &controller, capi::TRejectValue &action);
    // Fills a caller record for the call on Lines()[p]; true when the caller
    // is marked for automatic rejection.
    bool CreateWorkData(int p);
    void LineDisconnect(capi::TCustomISDNLine &line, uint16_t reason);
    QString GetMsnName(const QString &calledNumber) const;
    int FreeCallerSlot() const;

    // Takes the call of a slot and clears it kRejectDelayMs later (the alert
    // window's link). False when the slot has no live call.
    bool RejectCallOfSlot(int slot);

    // Posts one of the numbered messages to this pipeline.
    void post(int msg, int wParam, int lParam) { messages_.post(msg, wParam, lParam); }

signals:
    // After a log record was appended (1727) or rewritten (1731).
    void logWritten(int slot);

protected:
    // The line operations of a rejection; tests replace them.
    virtual int AcceptLine(capi::TISDNLine &line);
    virtual int DisconnectLine(capi::TISDNLine &line);

private:
    void WMNEWINFOSCREEN(int slot);
    void WMNEWPROTOKOLLITEM(int slot);
    void WMNEWSHOWONGRID(int slot);
    void WMDISCONNECTINFOSCREEN(int slot);
    void WMDISCONNECTPROTOKOLLITEM(int slot);
    void WMDISCONNECTSHOWGRID(int slot);
    void WMONAUTOREJECT(int p, int flag);
    void WMRELEASELINE(int p);
    void rejectLine(int p);

    capi::TISDNManagerEx &manager_;
    platform::FormMessages messages_;
    std::vector<LineEntry> lines_;
    std::vector<std::unique_ptr<TCallerSetObject>> callerSets_;
    const TLurvikIni *settings_ = nullptr;
    bool stopped_ = false;
    AlertView *alert_ = nullptr;
    ViewerLink *viewer_ = nullptr;
    ScreenWake *wake_ = nullptr;
    platform::SoundPlayer *sound_ = nullptr;
    CallerDirectory *directory_ = nullptr;
};

} // namespace monitor
