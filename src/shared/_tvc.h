#pragma once
// Types and globals that the units of one program share: the caller record of
// a call in the monitor, the contact being edited in the viewer, the service
// and disconnect texts, and the program's single settings object.
#include "platform/DateTime.h"

#include <QString>
#include <cstdint>
#include <vector>

class QObject;
class TLurvikIni;
namespace capi {
class TISDNLine;
}
class TvmMiniKontakt;
class Tcontacteditform;

// The program's settings object, created by the main form; the log
// operations refuse to work while it is null.
extern TLurvikIni *LurvikIni;

// One incoming call in the monitor. Text setters ignore an unchanged text and
// cut a longer one to the length of its log-file field.
class TCallerSetObject {
public:
    static constexpr int kCallerNameChars = 50;
    static constexpr int kCallerChars = 25;
    static constexpr int kCallerSubaddressChars = 25;
    static constexpr int kCalledNumberChars = 25;
    static constexpr int kMsnNameChars = 30;
    static constexpr int kStatusChars = 15;

    int32_t Service() const { return Service_; }
    void setService(int32_t v) { Service_ = v; }
    const QString &CallerName() const { return CallerName_; }
    void setCallerName(const QString &v);
    const QString &Caller() const { return Caller_; }
    void setCaller(const QString &v);
    const QString &CallerSubaddress() const { return CallerSubaddress_; }
    void setCallerSubaddress(const QString &v);
    const QString &CalledNumber() const { return CalledNumber_; }
    void setCalledNumber(const QString &v);
    const QString &MsnName() const { return MsnName_; }
    void setMsnName(const QString &v);
    const QString &Status() const { return Status_; }
    void setStatus(const QString &v);
    platform::TDateTime CallTime() const { return CallTime_; }
    void setCallTime(platform::TDateTime v) { CallTime_ = v; }
    capi::TISDNLine *Line() const { return Line_; }
    void setLine(capi::TISDNLine *v) { Line_ = v; }
    int32_t LogPosition() const { return LogPosition_; }
    void setLogPosition(int32_t v) { LogPosition_ = v; }

private:
    int32_t Service_ = -1;
    QString CallerName_;
    QString Caller_;
    QString CallerSubaddress_;
    QString CalledNumber_;
    QString MsnName_;
    QString Status_;
    platform::TDateTime CallTime_ = 0;
    capi::TISDNLine *Line_ = nullptr;
    int32_t LogPosition_ = -1;
};

// One phone number of a contact while it is edited.
struct TvmKomm {
    enum State : uint8_t { Stored = 0, New = 1, Changed = 2, Deleted = 3 };

    int32_t id = 0;  // com.id; 0 while not stored
    int32_t cid = 0; // owning contact
    QString kommbez;      // 20
    QString lc;           // 5
    QString vorw;         // 10
    QString number;       // 15
    QString numberof;     // 15, computed
    QString vorwnumber;   // 25, computed
    QString lcvorwnumber; // 29, computed
    QString bemerkung;    // 40
    bool autoreject = false;
    uint8_t state = Stored;
};

using TvmKommArray = std::vector<TvmKomm>;

// One contact while it is edited in the viewer.
class TvmMiniKontakt {
public:
    int32_t id() const { return id_; }
    void setId(int32_t v) { id_ = v; }
    const QString &anrede() const { return anrede_; }
    void setAnrede(const QString &v);
    const QString &vname() const { return vname_; }
    void setVname(const QString &v);
    const QString &name() const { return name_; }
    void setName(const QString &v);
    const QString &firma() const { return firma_; }
    void setFirma(const QString &v);
    const QString &titel() const { return titel_; }
    void setTitel(const QString &v);
    const QString &contbez() const { return contbez_; }
    void setContbez(const QString &v);
    const QString &str() const { return str_; }
    void setStr(const QString &v);
    const QString &plz() const { return plz_; }
    void setPlz(const QString &v);
    const QString &ort() const { return ort_; }
    void setOrt(const QString &v);
    const QString &zusatz() const { return zusatz_; }
    void setZusatz(const QString &v);
    int32_t kat() const { return kat_; }
    void setKat(int32_t v) { kat_ = v; }
    const QString &katbez() const { return katbez_; }
    void setKatbez(const QString &v);

    const TvmKommArray &KommData() const { return komm_; }

    void ClearKD();
    // Returns the new entry's index, or -1.
    int AddKD(const TvmKomm &entry);
    bool EditKD(const TvmKomm &entry, int index);
    bool DeleteKD(int index);

private:
    int32_t id_ = 0;
    QString anrede_;
    QString vname_;
    QString name_;
    QString firma_;
    QString titel_;
    QString contbez_;
    QString str_;
    QString plz_;
    QString ort_;
    QString zusatz_;
    TvmKommArray komm_;
    int32_t kat_ = 0;
    QString katbez_;
};

// Program-wide tables; the objects in them are owned elsewhere.
extern std::vector<TCallerSetObject *> CallerSets;
extern std::vector<TvmMiniKontakt *> MiniContacts;
extern std::vector<Tcontacteditform *> ContactEditForms;
// The viewer's main form; frames and forms post their messages to it.
extern QObject *ViewerWindow;

// Service index 0..22 for a CIP value ordinal, -1 otherwise.
int CipToService(int cipValue);
// Empty for an index outside 0..22.
QString ServiceText(int service);
int ServiceImageIndex(int service);
// Status text for the reason a call ended.
QString ReasonText(uint16_t reason);
// Text for a reason without an own word.
QString CapiReasonText(uint16_t reason);
QString HtmlEscape(const QString &text);
