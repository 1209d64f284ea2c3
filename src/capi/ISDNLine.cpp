/*
 * Implements the ISDN line. It decodes CAPI info elements and facility parameters, builds the
 * request parameters it sends through its CAPI binding, and runs the line's state from the
 * application's calls (Connect, AcceptCall, Disconnect, supplementary services) and from the Do...
 * steps of message dispatch. A line holds at most one B channel from the driver's controller
 * table, tracked by bChannelAllocated_ and controller_. Attached devices carry the B3 connections,
 * and connectedDevices_ counts those that are up, so a pending disconnect or protocol change goes
 * out only after the last one falls. Handlers may delete the line, so steps that raise one hold an
 * Alive() token and stop once it expires.
 */
#include "capi/ISDNLine.h"

#include "capi/CapiDriver.h"
#include "capi/ISDNManager.h"
#include "capi/wire/ByteOrder.h"

#include <QLocale>
#include <algorithm>

namespace capi {

namespace {

// Connect returns 406; the others go to the manager's DoError as the first code, with the failing
// call's result as the second.
constexpr int kErrInstalled = 406;
constexpr uint16_t kErrConnectB3 = 505;
constexpr uint16_t kErrDisconnectAfterB3 = 510;
constexpr uint16_t kErrSelectBProtocol = 533;
constexpr uint16_t kErrAllocBChannel = 537;

// FACILITY_REQ and FACILITY_IND selectors; the selector tells which parameter layout follows.
constexpr uint16_t kSelectorDTMF = 1;
constexpr uint16_t kSelectorSupplementaryServices = 3;
constexpr uint16_t kSelectorLineInterconnect = 5;

// Message numbers come from the driver singleton's one counter, so the requests of all lines draw
// from a single sequence.
CapiDriver &driver() { return CapiDriver::Instance(); }
uint16_t nextNumber() { return driver().MessageNumbers.Next(); }

// Length-prefixed struct of at most maxContent bytes; empty for no text.
QByteArray makeStruct(const QByteArray &content, int maxContent)
{
    // Empty content gives an empty array, not a struct of length 0; startCallBackCall tests
    // isEmpty and writes the zero length byte itself.
    if (content.isEmpty())
        return {};
    const QByteArray cut = content.left(maxContent);
    // E.g. "ABC" becomes a length byte of 3 followed by the three characters. The maxima used in
    // this file are 200 at most, so the length fits its one byte.
    return QByteArray(1, static_cast<char>(cut.size())) + cut;
}

QByteArray content(TStruct s, size_t maxContent = 255)
{
    // Returns the content without its length byte, capped at maxContent; a null struct gives an
    // empty array.
    if (!s)
        return {};
    return QByteArray(reinterpret_cast<const char *>(StructData(s)),
                      static_cast<qsizetype>(std::min(StructLength(s), maxContent)));
}

// The raw bytes of a struct from its length byte up to the first zero byte.
QByteArray zeroTerminated(TStruct s, int max)
{
    QByteArray out;
    if (!s)
        return out;
    // Unlike content, this keeps the length byte itself, so a struct of length 0 yields an empty
    // array. At most max-1 bytes are kept, e.g. 15 for BC.
    const size_t wire = StructWireSize(s);
    for (size_t i = 0; i < wire && out.size() < max - 1; ++i) {
        if (s[i] == 0)
            break;
        out.append(static_cast<char>(s[i]));
    }
    return out;
}

const uint8_t *bytesOf(const QByteArray &b) { return reinterpret_cast<const uint8_t *>(b.constData()); }

void putWord(QByteArray &b, uint16_t v)
{
    uint8_t word[2];
    writeWord(word, v);
    b.append(reinterpret_cast<const char *>(word), 2);
}

// Words and double words inside a parameter; 0 beyond its end.
uint16_t wordAt(const QByteArray &b, int at)
{
    // at+1 < size makes sure both bytes exist. A read past the end gives 0, so short parameters
    // decode to zeros instead of failing.
    return at >= 0 && at + 1 < b.size() ? readWord(bytesOf(b) + at) : 0;
}

uint32_t dwordAt(const QByteArray &b, int at)
{
    return at >= 0 && at + 3 < b.size() ? readDword(bytesOf(b) + at) : 0;
}

uint8_t byteAt(const QByteArray &b, int at) { return at >= 0 && at < b.size() ? static_cast<uint8_t>(b[at]) : 0; }

// The supplementary-service specific struct inside a selector 3 parameter
// (length byte, function word, struct): its content.
QByteArray ssContent(const QByteArray &parameter)
{
    // A struct claiming more than arrived is malformed as a whole.
    if (parameter.size() < 4 || byteAt(parameter, 3) > parameter.size() - 4)
        return {};
    // Byte 3 follows the outer length byte and the two-byte function word; e.g. a parameter of 06
    // 03 00 02 AA BB gives the content AA BB.
    return parameter.mid(4, byteAt(parameter, 3));
}

// First separator of a QLocale date or time format ("dd.MM.yy" -> '.').
QChar separatorOf(const QString &format, QChar fallback)
{
    // Quotes mark literal text in QLocale formats and are skipped; a format made only of letters
    // and quotes gives the fallback.
    for (QChar ch : format)
        if (!ch.isLetter() && ch != QLatin1Char('\''))
            return ch;
    return fallback;
}

// Supplementary-service functions (selector 3).
enum : uint16_t {
    // Low codes are confirmations of this application's own requests and carry a success word;
    // codes with bit 15 set come from the network, and supplementaryService handles them without a
    // success check.
    ssHold = 2,
    ssRetrieve = 3,
    ssSuspend = 4,
    ssResume = 5,
    ssECT = 6,
    ssConferenceBegin = 7,
    ssConferenceEnd = 8,
    ssCallDeflection = 13,
    ssCallBackRequest = 15,
    ssCallBackDeactivate = 16,
    ssCallBackCall = 18,
    ssEraseCallLinkage = 0x800D,
    ssCallBackOffer = 0x800E,
    ssRemoteUserFree = 0x800F,
    ssBFree = 0x8010,
    ssCallBackErase = 0x8011,
    ssInfoRetain = 0x8013,
};

} // namespace

// ---- info element decoders ----

bool Q931MessageOf(uint16_t infoNumber, TQ931Message &message)
{
    static constexpr uint8_t types[] = {0x01, 0x02, 0x07, 0x0F, 0x03, 0x05, 0x0D, 0x26, 0x2E,
                                        0x22, 0x25, 0x2D, 0x21, 0x20, 0x45, 0x4D, 0x5A, 0x46,
                                        0x4E, 0x60, 0x79, 0x7B, 0x62, 0x6E, 0x7D, 0x75};
    // Only info numbers with bit 15 set carry a message type, in the low byte; e.g. 0x8005 yields
    // low byte 0x05, which must then appear in types.
    if (!(infoNumber & 0x8000))
        return false;
    const uint8_t type = static_cast<uint8_t>(infoNumber & 0xFF);
    if (std::find(std::begin(types), std::end(types), type) == std::end(types))
        return false;
    message = static_cast<TQ931Message>(type);
    return true;
}

bool DecodeInfoChannelID(const QByteArray &e, TInfoChannelID &out)
{
    if (e.isEmpty())
        return false;
    // Fields the element does not reach stay zero.
    out = {};
    const uint8_t o3 = byteAt(e, 0);
    out.PrimaryRate = o3 & 0x20;
    out.Exclusive = o3 & 0x08;
    out.ChannelSelection = o3 & 0x03;
    // On a basic-rate interface only the first octet counts; the channel type and channel number
    // follow only on a primary-rate interface.
    if (!out.PrimaryRate)
        return true;
    int at = 1;
    // Bit 0x40 announces an interface identifier. The loop stops on its last byte, which has bit 8
    // set, and the ++at below steps past it.
    if (o3 & 0x40) {
        // Interface identifier (octets 3.1) up to the byte with bit 8 set.
        while (at < e.size() && !(byteAt(e, at) & 0x80))
            ++at;
        ++at;
    }
    if (at < e.size()) {
        // The low nibble of the channel-type octet maps to 1..4; any other value gives 0.
        switch (byteAt(e, at) & 0x0F) {
        case 3: out.ChannelType = 1; break;
        case 6: out.ChannelType = 2; break;
        case 8: out.ChannelType = 3; break;
        case 9: out.ChannelType = 4; break;
        default: out.ChannelType = 0; break;
        }
    }
    // The channel number is the next octet with bit 8 masked off; if the element ends before it,
    // Channel stays 0.
    if (at + 1 < e.size())
        out.Channel = byteAt(e, at + 1) & 0x7F;
    return true;
}

bool DecodeInfoProgress(const QByteArray &e, TInfoProgress &out)
{
    if (e.size() < 2)
        return false;
    // Maps the location nibble 0..8 to a compact index, e.g. 4 gives 3; slots holding -1, and
    // nibbles of 9 or more, give 0.
    static constexpr int locations[] = {0, 1, 2, -1, 3, 4, -1, 5, 6};
    const int loc = byteAt(e, 0) & 0x0F;
    out.CodingStandard = (byteAt(e, 0) >> 5) & 0x03;
    out.Location = loc < 9 && locations[loc] >= 0 ? locations[loc] : 0;
    const int desc = byteAt(e, 1) & 0x7F;
    // Descriptions 1-4 pass through unchanged, 8 folds into 4 and every other value into 5; e.g. 2
    // gives 2, 8 gives 4, 0 gives 5.
    out.Description = desc >= 1 && desc <= 4 ? desc : (desc == 8 ? 4 : 5);
    return true;
}

bool DecodeInfoCharge(const QByteArray &e, uint32_t &value)
{
    if (e.size() < 4)
        return false;
    // A little-endian dword from the first four bytes; any bytes after them are ignored.
    value = dwordAt(e, 0);
    return true;
}

// At most 80 bytes, read as Latin-1.
QString DecodeInfoDisplay(const QByteArray &e) { return QString::fromLatin1(e.left(80)); }

// The first byte of the element is skipped; the rest is taken as Latin-1 digits.
QString DecodeInfoCalledDigits(const QByteArray &e) { return QString::fromLatin1(e.mid(1)); }

QString InfoDateTimeText(const QByteArray &e, const QLocale &locale)
{
    if (e.size() < 5)
        return {};
    const QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    const QChar dateSep = separatorOf(dateFormat, QLatin1Char('/'));
    const QChar timeSep = separatorOf(locale.timeFormat(QLocale::ShortFormat), QLatin1Char(':'));
    auto two = [](int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    const QString year = two(byteAt(e, 0) % 100), month = two(byteAt(e, 1)), day = two(byteAt(e, 2));
    // Month first when the locale's short date format starts with 'M', day first otherwise. E.g.
    // bytes 24 3 7 14 5 in a "dd.MM.yy" locale give "07.03.24 14:05:00"; without a seconds byte
    // the seconds are 00.
    const QString date = dateFormat.startsWith(QLatin1Char('M')) ? month + dateSep + day + dateSep + year
                                                                 : day + dateSep + month + dateSep + year;
    return date + QLatin1Char(' ') + two(byteAt(e, 3)) + timeSep + two(byteAt(e, 4)) + timeSep +
           two(e.size() > 5 ? byteAt(e, 5) : 0);
}

bool DecodeInfoDateTime(const QByteArray &e, const QDate &today, QDateTime &out)
{
    // Two-digit years only; a byte above 99 is refused.
    if (e.size() < 5 || byteAt(e, 0) > 99)
        return false;
    const int first = today.year() - 50;
    // The century of today's year minus 50, plus the byte, raised by 100 when it falls below that
    // start. The result thus always lies between 50 years before and 49 years after today's year.
    int year = first - first % 100 + byteAt(e, 0);
    if (year < first)
        year += 100;
    const QDate date(year, byteAt(e, 1), byteAt(e, 2));
    const QTime time(byteAt(e, 3), byteAt(e, 4), e.size() > 5 ? byteAt(e, 5) : 0);
    // An impossible value, such as month 13, returns false and leaves out unchanged.
    if (!date.isValid() || !time.isValid())
        return false;
    out = QDateTime(date, time);
    return true;
}

TCallCompletionKey CallCompletionKeyOf(const QByteArray &p)
{
    // The handle or reference that a call-completion message refers to, read from the function's
    // own struct. MatchesCallCompletion compares it with a line's stored values. A struct too
    // short for the value leaves the key default-constructed.
    TCallCompletionKey key;
    if (p.size() < 3)
        return key;
    const QByteArray ss = ssContent(p);
    auto handleAt = [&](int at) {
        if (at + 4 <= ss.size())
            key = {TCallCompletionKey::Handle, dwordAt(ss, at)};
    };
    auto referenceAt = [&](int at) {
        if (at + 2 <= ss.size())
            key = {TCallCompletionKey::Reference, wordAt(ss, at)};
    };
    // The function word sits at offset 1, after the outer length byte.
    switch (wordAt(p, 1)) {
    case ssEraseCallLinkage:
    case ssInfoRetain: handleAt(0); break;
    case ssCallBackOffer:
    case ssRemoteUserFree:
    case ssBFree:
    case ssCallBackErase: referenceAt(0); break;
    case ssCallBackRequest: handleAt(2); break;  // after the success word
    case ssCallBackDeactivate: referenceAt(2); break;
    default: break;
    }
    return key;
}

const char *ConnectionStateName(TConnectionState state)
{
    static const char *const names[] = {"Disconnected",      "ConnectPending", "ConnectSuspended", "Connected",
                                        "DisconnectPending", "Held",           "Resetting"};
    // Indexed by the enum value; a value outside the range gives an empty name.
    return state >= csDisconnected && state <= csResetting ? names[state] : "";
}

uint32_t TCAPIInfos::InfoMask() const
{
    uint32_t mask = 0;
    // Walks every value from infoCause to infoSendingComplete and ORs in the bit of each value the
    // set contains.
    for (int i = infoCause; i <= infoSendingComplete; ++i)
        if (Contains(static_cast<TCAPIInfo>(i)))
            mask |= InfoMaskBit(static_cast<TCAPIInfo>(i));
    return mask;
}

void TIncomingCallInfo::Fill(const TCAPIMessage &m)
{
    // The controller is the low byte of the message's address.
    Controller = static_cast<int>(m.Address & 0xFF);
    B1Protocol = static_cast<uint8_t>(m.B1protocol);
    B2Protocol = static_cast<uint8_t>(m.B2protocol);
    B3Protocol = static_cast<uint8_t>(m.B3protocol);
    // BC and LLC keep at most 15 bytes and HLC at most 4, each counting its length byte.
    BC = zeroTerminated(m.BC, 16);
    HLC = zeroTerminated(m.HLC, 5);
    LLC = zeroTerminated(m.LLC, 16);
    CIPValue = m.CIPValue;
    CallingPartyNumber.DecodeCallingNumber(m.CallingPartyNumber);
    CallingPartyNumber.DecodeSubaddress(m.CallingPartySubaddress);
    SecondCallingPartyNumber.DecodeCallingNumber(m.SecondCallingPartyNumber);
    CalledPartyNumber.DecodeCalledNumber(m.CalledPartyNumber);
    CalledPartyNumber.DecodeSubaddress(m.CalledPartySubaddress);
}

// ---- TCAPIConnection ----

void TCAPIConnection::SetState(TConnectionState state)
{
    // Setting the same state again raises no OnStateChange.
    if (state_ == state)
        return;
    state_ = state;
    if (OnStateChange)
        OnStateChange(*this);
}

void TCAPIConnection::Debug(const QString &text)
{
    if (capi_.Log)
        capi_.Log->LogDebug(Name, text);
}

// ---- TCustomISDNLine ----

TCustomISDNLine::TCustomISDNLine()
{
    Name = QStringLiteral("ISDNLine");
    // The binding traces under the same name as the line.
    capi_.Name = Name;
}

TCustomISDNLine::~TCustomISDNLine()
{
    Debug(QStringLiteral("Destructor called."));
    // Gives back the B channel and tells every device that the line is gone. It then leaves the
    // manager, so dispatch can no longer find this line.
    freeBChannel();
    for (TCAPIDevice *device : devices_)
        device->LineDestroyed();
    devices_.clear();
    if (manager_)
        manager_->removeLine(this);
}

void TCustomISDNLine::SetBProtocolMakro(TCAPIProtocolMakro makro)
{
    struct Row {
        uint8_t b1, b2, b3;
        TCipValue service;
    };
    static const Row rows[] = {
        {b1_64TransByte, b2_Transparent, b3_Transparent, cipTelephony},
        {b1_64HDLC, b2_X75SLP, b3_Transparent, cipData},
        {b1_T30Fax, b2_T30Fax, b3_T30Fax, cipAudio_31Khz},
        {b1_64HDLC, b2_X75SLP, b3_ISO8208, cipData},
        {b1_T30Fax, b2_T30Fax, b3_T30FaxExtend, cipAudio_31Khz},
        {b1_64HDLC, b2_LAPD, b3_X25DCE, cipData},
    };
    // The makro's enum value indexes the table directly, so the row order must follow the enum.
    // Each row sets the three B protocols and the offered service together.
    const Row &r = rows[makro];
    B1Protocol = r.b1;
    B2Protocol = r.b2;
    B3Protocol = r.b3;
    OwnService = r.service;
}

void TCustomISDNLine::SetManager(TISDNManager *manager)
{
    if (manager_ == manager)
        return;
    // Moving to another manager re-registers the line there and pushes the line's current ApplId
    // and log to every device; a null manager only unlinks the line.
    if (manager_)
        manager_->removeLine(this);
    manager_ = manager;
    if (manager_) {
        manager_->addLine(this);
        for (TCAPIDevice *device : devices_) {
            device->SetApplId(capi_.ApplId);
            device->SetLog(capi_.Log);
        }
    }
}

// ---- devices ----

void TCustomISDNLine::AttachDevice(TCAPIDevice *device)
{
    // A device belongs to one line at a time; attaching it to the same line again does nothing.
    if (!device || device->line_ == this)
        return;
    // It leaves its old line first, which also drops it from that line's connected count.
    if (device->line_)
        device->line_->DetachDevice(device);
    devices_.push_back(device);
    device->line_ = this;
    // A device's index_ is its position in devices_.
    device->index_ = static_cast<int>(devices_.size()) - 1;
    device->SetApplId(capi_.ApplId);
    device->SetLog(capi_.Log);
}

void TCustomISDNLine::DetachDevice(TCAPIDevice *device)
{
    auto it = std::find(devices_.begin(), devices_.end(), device);
    if (it == devices_.end())
        return;
    devices_.erase(it);
    connectedDevices_.erase(std::remove(connectedDevices_.begin(), connectedDevices_.end(), device),
                            connectedDevices_.end());
    device->line_ = nullptr;
    device->index_ = -1;
    // The remaining devices are renumbered, so index_ keeps matching the position after an erase.
    for (size_t i = 0; i < devices_.size(); ++i)
        devices_[i]->index_ = static_cast<int>(i);
}

TCAPIDevice *TCustomISDNLine::FirstFreeDevice() const
{
    for (TCAPIDevice *d : devices_)
        if (d->State() == csDisconnected)
            return d;
    return nullptr;
}

TCAPIDevice *TCustomISDNLine::DeviceByConnectionID(uint32_t id) const
{
    // Id 0 means no connection, so it never matches a device, not even one whose own id is still
    // 0.
    if (id == 0)
        return nullptr;
    for (TCAPIDevice *d : devices_)
        if (d->ConnectionID() == id)
            return d;
    return nullptr;
}

// ---- helpers ----

TBProtocolParams TCustomISDNLine::bProtocol() const
{
    TBProtocolParams p;
    p.B1Protocol = B1Protocol;
    p.B2Protocol = B2Protocol;
    p.B3Protocol = B3Protocol;
    return p;
}

TAdditionalInfoParams TCustomISDNLine::additionalInfo(QByteArray &keypad, QByteArray &uus) const
{
    // The encoded structs come back through keypad and uus, which each caller declares beside the
    // params it sends.
    keypad = makeStruct(KeypadToSend, 64);
    uus = makeStruct(UUSDataToSend, 128);
    TAdditionalInfoParams a;
    a.Keypadfacility = structOf(keypad);
    a.Useruserdata = structOf(uus);
    return a;
}

bool TCustomISDNLine::allocBChannel(int controller)
{
    // Any channel held is given back first, so a line never holds two; if the new allocation is
    // refused, the line holds none.
    freeBChannel();
    if (driver().Controllers.AllocController(controller) != 0)
        return false;
    bChannelAllocated_ = true;
    controller_ = controller;
    return true;
}

void TCustomISDNLine::freeBChannel()
{
    if (!bChannelAllocated_)
        return;
    // The flag is cleared first, so repeated calls return early and only the first gives the
    // channel back.
    bChannelAllocated_ = false;
    driver().Controllers.FreeController(controller_);
}

int TCustomISDNLine::connectResp(TRejectValue reject)
{
    TConnectRespParams p;
    p.Reject = reject;
    p.BProtocol = bProtocol();
    p.ConnectedNumber = OwnMSN.CallingNumberStruct();
    p.ConnectedSubaddress = OwnMSN.SubaddressStruct();
    QByteArray keypad, uus;
    p.AdditionalInfo = additionalInfo(keypad, uus);
    // Answers the CONNECT_IND under the message number saved in DoIncomingCall.
    const int r = static_cast<int>(capi_.ConnectResp(connectIndNumber_, ConnectionID(), p));
    // Keypad and UUS data are sent once: they are cleared after the response, whatever its result.
    KeypadToSend.clear();
    UUSDataToSend.clear();
    return r;
}

int TCustomISDNLine::sendDisconnectReq()
{
    const QByteArray uus = makeStruct(UUSDataToSend, 128);
    const int r = static_cast<int>(capi_.DisconnectReq(nextNumber(), ConnectionID(), structOf(uus)));
    // The state moves to csDisconnectPending only when the request was accepted.
    if (r == 0)
        SetState(csDisconnectPending);
    return r;
}

// ---- operations ----

int TCustomISDNLine::Connect()
{
    Debug(QStringLiteral("Connect called."));
    // The checks run in order (installed manager, idle or held line, called number, free B
    // channel), and the first failure's code is returned.
    if (!manager_ || !manager_->Installed())
        return kErrInstalled;
    if (State() != csDisconnected && State() != csHeld)
        return kErrLineNotIdle;
    if (CalledMSN.Number.empty())
        return kErrNoCalledNumber;
    auto &controllers = driver().Controllers;
    // UseController 0 lets any controller with a free channel serve the call.
    const int c = controllers.FindFreeController(UseController);
    if (c < 0 || controllers.AllocController(c) != 0)
        return kErrNoFreeBChannel;
    bChannelAllocated_ = true;
    controller_ = c;
    pending_ = Pending::Connect;
    incoming_ = false;
    // The held call stays with the network; the line comes back to it
    // when the new call ends.
    const uint32_t held = State() == csHeld ? ConnectionID() : 0;
    // The request goes out under message number index_+1, and ConnectionID is set to that same
    // value.
    const uint16_t number = static_cast<uint16_t>(index_ + 1);
    SetConnectionID(number);

    TConnectReqParams p;
    p.CIPValue = CipCapiValue(OwnService);
    p.CalledPartyNumber = CalledMSN.CalledNumberStruct();
    p.CalledPartySubaddress = CalledMSN.SubaddressStruct();
    p.CallingPartyNumber = OwnMSN.CallingNumberStruct();
    p.CallingPartySubaddress = OwnMSN.SubaddressStruct();
    p.BProtocol = bProtocol();
    QByteArray keypad, uus;
    p.AdditionalInfo = additionalInfo(keypad, uus);
    const int r = static_cast<int>(capi_.ConnectReq(number, static_cast<uint32_t>(c), p));
    // On failure the channel is given back and a held call's id is restored, so a held line stays
    // on its held call.
    if (r != 0) {
        freeBChannel();
        SetConnectionID(held);
        pending_ = Pending::None;
        return r;
    }
    // Remembered only after success; DoDisconnect switches the line back to this call.
    heldPlci_ = held;
    SetState(csConnectPending);
    return 0;
}

int TCustomISDNLine::AcceptCall()
{
    Debug(QStringLiteral("AcceptCall called."));
    if (State() != csConnectPending && State() != csConnectSuspended)
        return kErrNoCallOffered;
    const int r = connectResp(rvACCEPT);
    // The state becomes csConnectPending even when the response failed; the result is returned to
    // the caller.
    SetState(csConnectPending);
    return r;
}

int TCustomISDNLine::RejectCall(TRejectValue reason)
{
    Debug(QStringLiteral("RejectCall called."));
    if (State() != csConnectPending && State() != csConnectSuspended)
        return kErrNoCallOffered;
    // rvACCEPT and rvSUSPEND are no refusals; anything else goes on the wire.
    if (reason == rvACCEPT || reason >= rvSUSPEND)
        reason = rvREJECT;
    const int r = connectResp(reason);
    SetState(csDisconnectPending);
    return r;
}

int TCustomISDNLine::Alert()
{
    Debug(QStringLiteral("Alert called."));
    QByteArray keypad, uus;
    const TAdditionalInfoParams a = additionalInfo(keypad, uus);
    // Keypad and UUS data are not cleared here, so they also go out with a later connect response.
    return static_cast<int>(capi_.AlertReq(nextNumber(), ConnectionID(), a.Keypadfacility, a.Useruserdata));
}

int TCustomISDNLine::Disconnect()
{
    Debug(QStringLiteral("Disconnect called."));
    // An idle line returns 0 without sending anything.
    if (State() == csDisconnected)
        return 0;
    // A copy of devices_ is iterated, so the loop still holds if a device's disconnect changes the
    // list.
    pending_ = Pending::Disconnect;
    int r = 0;
    if (!connectedDevices_.empty()) {
        // The DISCONNECT_REQ follows when the last B3 connection is gone.
        for (TCAPIDevice *d : std::vector<TCAPIDevice *>(devices_))
            if (d->State() == csConnected || d->State() == csConnectPending)
                d->Disconnect();
    } else {
        r = sendDisconnectReq();
    }
    UUSDataToSend.clear();
    return r;
}

int TCustomISDNLine::SelectBProtocols()
{
    Debug(QStringLiteral("SelectBProtocols called."));
    // It only marks the change and takes down the connected B3 links. The SELECT_B_PROTOCOL_REQ
    // goes out from DoDeviceDisconnect when the last counted device is gone, so this returns 0 at
    // once.
    pending_ = Pending::SelectBProtocols;
    for (TCAPIDevice *d : std::vector<TCAPIDevice *>(devices_))
        if (d->State() == csConnected)
            d->Disconnect();
    return 0;
}

int TCustomISDNLine::SendUUSData(const QByteArray &text)
{
    const QByteArray uus = makeStruct(text, 128);
    // An id up to 0xFF holds no PLCI part, so the INFO_REQ is addressed to the line's controller
    // instead.
    const uint32_t address = ConnectionID() > 0xFF ? ConnectionID() : static_cast<uint32_t>(controller_);
    return static_cast<int>(capi_.InfoReq(nextNumber(), address, structOf(uus), nullptr));
}

int TCustomISDNLine::SendKeypadFacility(const QByteArray &text)
{
    const QByteArray keypad = makeStruct(text, 64);
    const uint32_t address = ConnectionID() > 0xFF ? ConnectionID() : static_cast<uint32_t>(controller_);
    return static_cast<int>(capi_.InfoReq(nextNumber(), address, nullptr, structOf(keypad)));
}

int TCustomISDNLine::SendDTMFDigits(const QString &digits)
{
    if (State() != csConnected)
        return kErrLineNotConnected;
    // 200 digits keep the digits struct within its one length byte.
    if (digits.size() > 200)
        return kErrTooManyDTMFDigits;
    static const QString allowed = QStringLiteral("0123456789ABCD*#");
    for (QChar ch : digits)
        if (!allowed.contains(ch))
            return kErrBadDTMFDigit;
    QByteArray p;
    // The layout is function word 3, tone duration, gap duration and digits struct, all wrapped in
    // one length byte. E.g. "12" gives 6 bytes, then 02 '1' '2', for 9 bytes, then a leading 09.
    putWord(p, 3);
    putWord(p, static_cast<uint16_t>(DTMF.ToneDuration));
    putWord(p, static_cast<uint16_t>(DTMF.GapDuration));
    p += makeStruct(digits.toLatin1(), 200);
    // makeStruct returns nothing for no digits, so a zero length byte is added by hand to keep the
    // layout.
    if (digits.isEmpty())
        p.append('\0');
    const QByteArray param = QByteArray(1, static_cast<char>(p.size())) + p;
    return static_cast<int>(capi_.FacilityReq(nextNumber(), ConnectionID(), kSelectorDTMF, structOf(param)));
}

int TCustomISDNLine::StartDTMFListen()
{
    if (State() != csConnected)
        return kErrLineNotConnected;
    QByteArray p;
    putWord(p, 1);
    putWord(p, static_cast<uint16_t>(DTMF.ToneDuration));
    putWord(p, static_cast<uint16_t>(DTMF.GapDuration));
    p.append('\0');  // no digits
    // With Selectivity 0 the characteristics struct is left out; any other value is clamped to
    // 0..100.
    if (DTMF.Selectivity != 0) {
        // DTMF characteristics: the selectivity as one word.
        QByteArray c;
        putWord(c, static_cast<uint16_t>(std::clamp(DTMF.Selectivity, 0, 100)));
        p += makeStruct(c, 2);
    }
    const QByteArray param = QByteArray(1, static_cast<char>(p.size())) + p;
    return static_cast<int>(capi_.FacilityReq(nextNumber(), ConnectionID(), kSelectorDTMF, structOf(param)));
}

int TCustomISDNLine::StopDTMFListen()
{
    if (State() != csConnected)
        return kErrLineNotConnected;
    QByteArray p;
    // The same layout with function 2, no digits and no characteristics.
    putWord(p, 2);
    putWord(p, static_cast<uint16_t>(DTMF.ToneDuration));
    putWord(p, static_cast<uint16_t>(DTMF.GapDuration));
    p.append('\0');
    const QByteArray param = QByteArray(1, static_cast<char>(p.size())) + p;
    return static_cast<int>(capi_.FacilityReq(nextNumber(), ConnectionID(), kSelectorDTMF, structOf(param)));
}

// ---- steps ----

bool TCustomISDNLine::DoQueryMapCall()
{
    try {
        // The line wants the offered call only when it is idle, the called number is in
        // CallResponse.MSNs (exact and case-sensitive, and only if the list is non-empty), and the
        // CIP value is one of CallResponse.Services.
        if (!manager_ || State() != csDisconnected)
            return false;
        const TIncomingCallInfo &call = manager_->IncomingCall();
        const QString called = QString::fromStdString(call.CalledPartyNumber.Number);
        if (!CallResponse.MSNs.isEmpty() && !CallResponse.MSNs.contains(called, Qt::CaseSensitive))
            return false;
        // CIP values of kCipValueCount or more are never accepted.
        return call.CIPValue < kCipValueCount &&
               CallResponse.Services.Contains(static_cast<TCipValue>(call.CIPValue));
    } catch (const std::exception &e) {
        // An exception is logged and counts as not wanted.
        if (Log())
            Log()->LogException(Name, QStringLiteral("std::exception"), QString::fromLocal8Bit(e.what()));
        return false;
    }
}

TRejectValue TCustomISDNLine::DoIncomingCall(const QByteArray &uusReceived)
{
    Debug(QStringLiteral("DoIncomingCall called."));
    // connectResp answers under this number.
    connectIndNumber_ = lastMessage_.MessageNumber;
    SetState(csConnectPending);
    const int c = incomingCall_.Controller;
    freeBChannel();  // still held from an earlier call of this line
    // A refused channel is reported, but the call is still offered to the application;
    // bChannelAllocated_ stays false, so nothing is given back later.
    const int refused = driver().Controllers.AllocController(c);
    if (refused != 0) {
        if (manager_)
            manager_->DoError(kErrAllocBChannel, static_cast<uint16_t>(refused), c);
    } else {
        bChannelAllocated_ = true;
        controller_ = c;
    }
    // Called digits from INFO_INDs collect afresh for each incoming call.
    collectedDigits_.clear();
    incoming_ = true;
    TRejectValue action = rvACCEPT;
    const auto alive = Alive();
    if (OnIncomingCall)
        OnIncomingCall(*this, uusReceived.left(128), action);
    // Only rvSUSPEND changes the state here; the other actions are returned, not carried out.
    if (!alive.expired() && action == rvSUSPEND)
        SetState(csConnectSuspended);
    return action;
}

void TCustomISDNLine::DoAlert(QByteArray &uusToSend, bool &doAlert)
{
    if (OnAlert)
        OnAlert(*this, uusToSend, doAlert);
}

int TCustomISDNLine::DoInCallAccept()
{
    UUSDataToSend.clear();
    const auto alive = Alive();
    if (OnInCallAccept)
        OnInCallAccept(*this, UUSDataToSend);
    // If the handler deleted the line, nothing is sent and 0 is returned; otherwise AcceptCall
    // sends the UUS data the handler left in UUSDataToSend.
    return alive.expired() ? 0 : AcceptCall();
}

int TCustomISDNLine::DoInCallReject(TRejectValue reason)
{
    UUSDataToSend.clear();
    const auto alive = Alive();
    if (OnInCallReject)
        OnInCallReject(*this, UUSDataToSend, reason);
    return alive.expired() ? 0 : RejectCall(reason);
}

void TCustomISDNLine::DoConnect()
{
    SetState(csConnected);
    // The count of connected devices starts empty for each call.
    connectedDevices_.clear();
    const auto alive = Alive();
    if (OnConnect)
        OnConnect(*this);
    if (alive.expired())
        return;
    // Only calls this line placed, normal or call-back, start a B3 connection on the first free
    // device. With no free device the call is dropped through Disconnect.
    if (pending_ == Pending::Connect || pending_ == Pending::CallBackConnect) {
        if (TCAPIDevice *d = FirstFreeDevice()) {
            if (const int r = d->Connect(); r != 0 && manager_)
                manager_->DoError(kErrConnectB3, static_cast<uint16_t>(r), static_cast<int>(ConnectionID()));
        } else {
            Disconnect();
        }
    }
}

void TCustomISDNLine::DoDisconnect()
{
    Debug(QStringLiteral("DoDisconnect called."));
    // Per-call state is reset before OnDisconnect, but the state turns csDisconnected only after
    // it, so the handler still sees the old state.
    freeBChannel();
    pending_ = Pending::None;
    retrievePending_ = false;
    conference_ = false;
    connectedNumber_ = TCallingNumber();
    incoming_ = false;
    const auto alive = Alive();
    if (OnDisconnect)
        OnDisconnect(*this, lastReason_);
    if (alive.expired())
        return;
    SetState(csDisconnected);
    // Busy with a call-completion offer, or no channel available: the
    // application may ask for a call-back.
    if ((ccOffer_ && lastReason_ == 0x3491) || lastReason_ == 0x34A2) {
        bool callBack = false;
        if (OnCallBackQuery)
            OnCallBackQuery(*this, callBack);
        if (alive.expired())
            return;
        if (callBack)
            RequestCallBack();
    }
    // A call that was held when Connect placed a new one becomes the line's connection again, in
    // csHeld. If the ended call had that same id, nothing is restored.
    if (heldPlci_ != 0) {
        const uint32_t held = heldPlci_;
        heldPlci_ = 0;
        if (held != ConnectionID()) {
            SetConnectionID(held);
            SetState(csHeld);
        }
    }
}

void TCustomISDNLine::DoOutgoingCall()
{
    if (OnOutgoingCall)
        OnOutgoingCall(*this);
}

void TCustomISDNLine::DoProtocolsChanged()
{
    pending_ = Pending::None;
    const auto alive = Alive();
    if (OnProtocolsChanged)
        OnProtocolsChanged(*this);
    // Incoming calls get no B3 connect here. For outgoing ones, every attached device is asked to
    // connect, not only the free ones.
    if (alive.expired() || incoming_)
        return;
    for (TCAPIDevice *d : std::vector<TCAPIDevice *>(devices_))
        d->Connect();
}

void TCustomISDNLine::DoInfo()
{
    const uint16_t number = lastMessage_.InfoNumber;
    const QByteArray element = content(lastMessage_.InfoElement);

    // Bit 15 marks a Q.931 message type, which is reported only while progress infos are enabled.
    if (number & 0x8000) {
        TQ931Message message;
        if (Infos.Contains(infoProgress) && Q931MessageOf(number, message) && OnInfoMessage)
            OnInfoMessage(*this, message);
        return;
    }
    // Bit 14 marks charge info: 0x4000 is units, 0x4001 currency, and any other 0x40xx number is
    // dropped.
    if (number & 0x4000) {
        uint32_t value = 0;
        if (!Infos.Contains(infoCharge) || !OnCharge || !DecodeInfoCharge(element, value))
            return;
        if (number == 0x4000)
            OnCharge(*this, value, 0, ckUnits);
        else if (number == 0x4001)
            OnCharge(*this, 0, value, ckCurrency);
        return;
    }
    switch (number) {
    case 0x18: {
        TInfoChannelID c;
        if (Infos.Contains(infoChannelID) && OnInfoChannelID && DecodeInfoChannelID(element, c))
            OnInfoChannelID(*this, c.PrimaryRate, c.Exclusive, c.ChannelSelection, c.ChannelType, c.Channel);
        return;
    }
    case 0x1E: {
        TInfoProgress pr;
        if (Infos.Contains(infoProgress) && OnInfoProgress && DecodeInfoProgress(element, pr))
            OnInfoProgress(*this, pr.CodingStandard, pr.Location, pr.Description);
        return;
    }
    case 0x28:
        if (Infos.Contains(infoDisplay) && OnInfoDisplay)
            OnInfoDisplay(*this, DecodeInfoDisplay(element));
        return;
    case 0x29:
        if (Infos.Contains(infoDateTime) && OnInfoDateTime) {
            QDateTime when;
            Debug(QStringLiteral("Info date/time: ") + InfoDateTimeText(element, QLocale()));
            // A date the exchange got wrong is dropped, not turned into a failure.
            if (DecodeInfoDateTime(element, QDate::currentDate(), when))
                OnInfoDateTime(*this, when);
        }
        return;
    case 0x70:
        // Digits collect across INFO_INDs even when no event is wanted; DoIncomingCall clears
        // them.
        collectedDigits_ += DecodeInfoCalledDigits(element);
        if (Infos.Contains(infoCPN) && OnInfoCPN)
            OnInfoCPN(*this, collectedDigits_);
        return;
    case 0x7E:
        if (Infos.Contains(infoUUS)) {
            // Kept in UUSDataReceived, at most 128 bytes, even when no OnInfoUUS handler is set.
            UUSDataReceived = element.left(128);
            if (OnInfoUUS)
                OnInfoUUS(*this, QString::fromLatin1(UUSDataReceived));
        }
        return;
    default:
        // Numbers not handled above go to OnInfo whatever Infos contains.
        if (OnInfo)
            OnInfo(*this, number, element);
        return;
    }
}

bool TCustomISDNLine::MatchesCallCompletion(const TCallCompletionKey &key) const
{
    switch (key.kind) {
    // A handle matches only while an offer is stored, and a reference only while one is stored;
    // any other kind never matches.
    case TCallCompletionKey::Handle: return ccOffer_ && ccHandle_ == key.value;
    case TCallCompletionKey::Reference: return ccHasReference_ && ccReference_ == key.value;
    default: return false;
    }
}

uint16_t TCustomISDNLine::DoFacilityReceived()
{
    const QByteArray &p = facilityParameter_;  // length byte first
    if (facilitySelector_ == kSelectorDTMF) {
        // Everything after the length byte is handed over as the digit text.
        if (OnDTMFReceived)
            OnDTMFReceived(*this, QString::fromLatin1(p.mid(1)));
        return 0;
    }
    // The other selectors need the length byte and the function word at least.
    if (p.size() < 3)
        return 0;
    if (facilitySelector_ == kSelectorLineInterconnect) {
        lineInterconnect(wordAt(p, 1), ssContent(p));
        return 0;
    }
    if (facilitySelector_ != kSelectorSupplementaryServices)
        return 0;
    // The result is passed back to the caller of this step.
    return supplementaryService(wordAt(p, 1), ssContent(p));
}

// Function 1 (connect) names the other side's PLCI; function 2
// (disconnect) adds the reason. Both lines hear of it.
void TCustomISDNLine::lineInterconnect(uint16_t function, const QByteArray &li)
{
    if ((function != 1 && function != 2) || li.size() < 4)
        return;
    // Only the low 16 bits of the first dword are taken as the other PLCI.
    const uint32_t otherPlci = dwordAt(li, 0) & 0xFFFF;
    const uint16_t reason = function == 2 && li.size() >= 6 ? wordAt(li, 4) : 0;
    // Ids up to 0xFF name no PLCI, so no lookup is made; a line that finds itself gets no peer.
    TCustomISDNLine *other = manager_ && otherPlci > 0xFF ? manager_->FindLine(otherPlci) : nullptr;
    if (other == this)
        other = nullptr;
    const auto alive = Alive();
    const auto otherAlive = other ? other->Alive() : std::weak_ptr<const char>();
    auto raise = [&](TCustomISDNLine &line, TCustomISDNLine *peer) {
        if (function == 1 && line.OnInterConnect)
            line.OnInterConnect(line, peer);
        else if (function == 2 && line.OnInterDisconnect)
            line.OnInterDisconnect(line, peer, reason);
    };
    // This line's event fires first. The peer's event names this line only if it survived its own
    // handler.
    raise(*this, other);
    // A handler may have deleted either line.
    if (other && !otherAlive.expired())
        raise(*other, alive.expired() ? nullptr : this);
}

void TCustomISDNLine::DoInterDisconnect(uint16_t reason)
{
    // No peer line is named here.
    if (OnInterDisconnect)
        OnInterDisconnect(*this, nullptr, reason);
}

uint16_t TCustomISDNLine::supplementaryService(uint16_t function, const QByteArray &ss)
{
    // Results of our own requests start with the success word; a missing
    // one is no success.
    const uint16_t success = ss.size() >= 2 ? wordAt(ss, 0) : 0xFFFF;
    const auto alive = Alive();
    // Network notifications fire only when their bit is set in InfosCallCtrl; wanted 0 means
    // always.
    auto notify = [&](const TNotifySS &event, uint16_t value, TSSInitiator who, uint32_t wanted) {
        if (event && (wanted == 0 || (InfosCallCtrl & wanted)))
            event(*this, value, who);
    };
    auto status = [&](TCallBackStatus st, uint16_t error) {
        if (OnCallBackStatus)
            OnCallBackStatus(*this, st, error);
    };
    switch (function) {
    case 0x8000: notify(OnHold, 0, ssiRemote, ctrlHoldRetrieve); break;
    case 0x8001: notify(OnRetrieve, 0, ssiRemote, ctrlHoldRetrieve); break;
    case 0x8002: notify(OnSuspend, 0, ssiRemote, ctrlSuspendResume); break;
    case 0x8003: notify(OnResume, 0, ssiRemote, ctrlSuspendResume); break;
    case 0x8009:
    case 0x800A: notify(OnCallTransfer, 0, ssiRemote, ctrlECT); break;
    case 0x800B: notify(OnConferenceBegin, 0, ssiRemote, 0); break;
    case 0x800C: notify(OnConferenceEnd, 0, ssiRemote, 0); break;
    case ssEraseCallLinkage:
        // Forgetting the handle makes RequestCallBack refuse until a new InfoRetain arrives.
        ccHandle_ = 0;
        ccOffer_ = false;
        break;
    case ssCallBackOffer: {
        // A call-back offer is taken only on an idle line. The CallBackConnect mark makes
        // DoConnect start B3 when the call arrives.
        if (State() != csDisconnected)
            return 128;
        bool accept = true;
        if (OnCallBack)
            OnCallBack(*this, accept);
        if (alive.expired() || !accept)
            return 128;
        pending_ = Pending::CallBackConnect;
        return 129;
    }
    case ssRemoteUserFree:
        // The status comes first; then, unless the handler deleted the line, the line places the
        // call-back itself.
        status(ccbsRemoteUserFree, 0);
        if (!alive.expired())
            startCallBackCall();
        break;
    case ssBFree: status(ccbsBFree, 0); break;
    case ssCallBackErase:
        ccHasReference_ = false;
        ccReference_ = 0;
        status(ccbsErase, 0);
        break;
    case ssInfoRetain:
        // The handle needs four bytes; a shorter struct leaves the stored offer unchanged.
        if (ss.size() >= 4) {
            ccHandle_ = dwordAt(ss, 0);
            ccOffer_ = true;
        }
        break;
    case ssHold:
        if (success == 0) {
            // A held line gives back its B channel; a successful retrieve takes one again.
            SetState(csHeld);
            freeBChannel();
        }
        notify(OnHold, success, ssiSelf, 0);
        break;
    case ssRetrieve:
        if (success == 0) {
            // The channel is taken again on the same controller, and a B3 connect is started on
            // the first free device.
            allocBChannel(controller_);
            SetState(csConnected);
            // OnRetrieve follows when the B3 connection is back.
            if (TCAPIDevice *d = FirstFreeDevice()) {
                retrievePending_ = true;
                if (const int r = d->Connect(); r != 0) {
                    retrievePending_ = false;
                    if (manager_)
                        manager_->DoError(kErrConnectB3, static_cast<uint16_t>(r),
                                          static_cast<int>(ConnectionID()));
                } else {
                    // On a started connect, OnRetrieve is deferred to DoDeviceConnect. With no
                    // free device, or a failed connect, it fires below with the success word.
                    break;
                }
            }
        }
        notify(OnRetrieve, success, ssiSelf, 0);
        break;
    case ssSuspend: notify(OnSuspend, success, ssiSelf, 0); break;
    case ssResume: notify(OnResume, success, ssiSelf, 0); break;
    case ssECT: notify(OnCallTransfer, success, ssiSelf, 0); break;
    case ssConferenceBegin:
        if (success == 0)
            conference_ = true;
        notify(OnConferenceBegin, success, ssiSelf, 0);
        break;
    case ssConferenceEnd:
        if (success == 0)
            conference_ = false;
        notify(OnConferenceEnd, success, ssiSelf, 0);
        break;
    case ssCallDeflection: notify(OnCallDeflect, success, ssiSelf, 0); break;
    case ssCallBackRequest:
        if (pending_ == Pending::ActivateCallBack)
            pending_ = Pending::None;
        // The reference sits at offset 6, so the struct needs 8 bytes.
        if (success == 0 && ss.size() >= 8) {
            ccReference_ = wordAt(ss, 6);
            ccHasReference_ = true;
        }
        status(ccbsActivate, success);
        break;
    case ssCallBackDeactivate:
        if (success == 0) {
            ccHasReference_ = false;
            ccReference_ = 0;
        }
        status(ccbsDeactivate, success);
        break;
    default: break;
    }
    // Every function except the call-back offer answers 0.
    return 0;
}

int TCustomISDNLine::RequestCallBack()
{
    Debug(QStringLiteral("RequestCallBack called."));
    // The preconditions run in order: a stored offer, an idle line, and no activation already
    // pending.
    if (!ccOffer_)
        return kErrNoCallBackOffer;
    if (State() != csDisconnected)
        return kErrLineBusyForCallBack;
    if (pending_ == Pending::ActivateCallBack)
        return kErrSSInProgress;
    QByteArray ss;
    // The handle goes out as its low word, then its high word.
    putWord(ss, static_cast<uint16_t>(ccHandle_ & 0xFFFF));
    putWord(ss, static_cast<uint16_t>(ccHandle_ >> 16));
    QByteArray p;
    putWord(p, ssCallBackRequest);
    p += makeStruct(ss, 4);
    const QByteArray param = QByteArray(1, static_cast<char>(p.size())) + p;
    // The request goes to UseController, or to controller 1 when any controller was allowed.
    const int c = UseController > 0 ? UseController : 1;
    // Set before sending so that a second request is refused; it is cleared again when the send
    // fails.
    pending_ = Pending::ActivateCallBack;
    const int r = static_cast<int>(capi_.FacilityReq(static_cast<uint16_t>(index_ + 1), static_cast<uint32_t>(c),
                                                     kSelectorSupplementaryServices, structOf(param)));
    if (r != 0)
        pending_ = Pending::None;
    return r;
}

void TCustomISDNLine::startCallBackCall()
{
    auto &controllers = driver().Controllers;
    const int c = controllers.FindFreeController(UseController);
    // If no controller has a free channel, the error names controller 0.
    if (c < 0 || !allocBChannel(c)) {
        if (manager_)
            manager_->DoError(kErrAllocBChannel, kErrNoFreeBChannel, c < 0 ? 0 : c);
        return;
    }
    // CCBS call: reference, then what a CONNECT_REQ would carry.
    QByteArray ss;
    putWord(ss, ccReference_);
    putWord(ss, CipCapiValue(OwnService));
    putWord(ss, 0);  // reserved
    QByteArray b;
    putWord(b, B1Protocol);
    putWord(b, B2Protocol);
    putWord(b, B3Protocol);
    b.append(3, '\0');  // no B1-B3 configurations
    ss += QByteArray(1, static_cast<char>(b.size())) + b;
    ss.append(3, '\0');  // no BC, LLC, HLC
    QByteArray keypad, uus;
    additionalInfo(keypad, uus);
    QByteArray info;
    info.append('\0');  // no B channel information
    // An empty keypad or UUS struct is written as a zero length byte, which keeps the later fields
    // in their places.
    info += keypad.isEmpty() ? QByteArray(1, '\0') : keypad;
    info += uus.isEmpty() ? QByteArray(1, '\0') : uus;
    info.append('\0');  // no facility data array
    ss += QByteArray(1, static_cast<char>(info.size())) + info;
    QByteArray p;
    putWord(p, ssCallBackCall);
    p += QByteArray(1, static_cast<char>(ss.size())) + ss;
    const QByteArray param = QByteArray(1, static_cast<char>(p.size())) + p;
    const uint16_t number = static_cast<uint16_t>(index_ + 1);
    // The same provisional id and pending mark as Connect, so DoConnect starts B3 once the call
    // comes up.
    pending_ = Pending::CallBackConnect;
    incoming_ = false;
    SetConnectionID(number);
    if (const uint32_t r = capi_.FacilityReq(number, static_cast<uint32_t>(c), kSelectorSupplementaryServices,
                                             structOf(param));
        r != 0) {
        freeBChannel();
        SetConnectionID(0);
        pending_ = Pending::None;
        // The call-back could not be placed: the same status, with the error.
        if (OnCallBackStatus)
            OnCallBackStatus(*this, ccbsRemoteUserFree, static_cast<uint16_t>(r));
        return;
    }
    // Reached only after the FACILITY_REQ was accepted.
    SetState(csConnectPending);
}

void TCustomISDNLine::DoDeviceIncomingCall(TCAPIDevice &) { Debug(QStringLiteral("DoDeviceIncomingCall called.")); }

void TCustomISDNLine::DoDeviceConnect(TCAPIDevice &device)
{
    // A device reported twice is still counted once.
    if (std::find(connectedDevices_.begin(), connectedDevices_.end(), &device) == connectedDevices_.end())
        connectedDevices_.push_back(&device);
    // Completes a retrieve that was waiting for its B3 connection.
    if (retrievePending_) {
        retrievePending_ = false;
        if (OnRetrieve)
            OnRetrieve(*this, 0, ssiSelf);
    }
}

int TCustomISDNLine::DoDeviceDisconnect(TCAPIDevice &device)
{
    if (std::find(devices_.begin(), devices_.end(), &device) == devices_.end()) {
        if (manager_)
            manager_->DoError(kErrNoSuchDevice, 0, static_cast<int>(ConnectionID()));
        return kErrNoSuchDevice;
    }
    // Only a device that counted as connected is uncounted; one whose B3
    // connection never came up must not end the others' wait, nor repeat
    // a DISCONNECT_REQ already sent.
    const auto counted = std::find(connectedDevices_.begin(), connectedDevices_.end(), &device);
    if (counted == connectedDevices_.end())
        return 0;
    connectedDevices_.erase(counted);
    if (!connectedDevices_.empty())
        return 0;
    // The last counted device is gone, so the request deferred by Disconnect or SelectBProtocols
    // is now sent.
    if (pending_ == Pending::Disconnect) {
        if (const int r = sendDisconnectReq(); r != 0 && manager_)
            manager_->DoError(kErrDisconnectAfterB3, static_cast<uint16_t>(r), static_cast<int>(ConnectionID()));
    } else if (pending_ == Pending::SelectBProtocols) {
        if (const uint32_t r = capi_.SelectBProtocolReq(nextNumber(), ConnectionID(), bProtocol()); r != 0 && manager_)
            manager_->DoError(kErrSelectBProtocol, static_cast<uint16_t>(r), static_cast<int>(ConnectionID()));
    }
    return 0;
}

void TCustomISDNLine::ApplicationReleased()
{
    // Resets the line after the application's registration ends: channel given back, no pending
    // operation, no connection id, no counted devices. The state changes last, so OnStateChange
    // sees the line already reset.
    freeBChannel();
    pending_ = Pending::None;
    SetConnectionID(0);
    connectedDevices_.clear();
    SetState(csDisconnected);
}

} // namespace capi
