/*
 * Wraps the loaded CAPI driver's entry points for one application id. Each driver call looks up
 * its entry point in the shared CapiDriver, answers with a not-installed info value when that
 * entry point is missing, and reports the outcome to the optional trace hook. Requests and
 * responses are built by starting the Msg record with begin, filling its fields, encoding it into
 * putBuffer_ and handing that to Put. Receive runs the other way: Get fetches the driver's message
 * under the driver mutex, which is then copied into getBuffer_ and decoded into Msg, so building
 * and receiving reuse the same record.
 */
#include "capi/CapiBinding.h"

#include "capi/CapiDriver.h"
#include "capi/wire/ByteOrder.h"
#include "platform/Cp1252.h"

#include <cstring>
#include <mutex>

#include <fcntl.h>

namespace capi {

namespace {

// An unloaded driver, or one lacking the entry point, answers like a
// missing CAPI instead of being called through a null pointer.
constexpr uint32_t kNotInstalled = capi20abi::kCapiNotInstalled;
// Message calls (put, get, wait for signal) answer with the message-level not-installed value;
// register, release and profile use the general one.
constexpr uint32_t kMessageNotInstalled = capi20abi::kMessageCapiNotInstalled;

// Every binding object reaches the same process-wide driver through this; nothing is cached here,
// so the next call sees a reload or an unload.
CapiDriver &driver() { return CapiDriver::Instance(); }


// Reads at most size bytes and stops at the first zero, so a buffer the driver filled to its end
// without a terminator is never read past; platform::FromCp1252 converts the bytes.
QString textFrom(const char *buffer, size_t size)
{
    return platform::FromCp1252(buffer, static_cast<qsizetype>(strnlen(buffer, size)));
}

// Manufacturer and serial number: a fixed buffer filled by the driver under
// the CAPI mutex, whether or not it ends with a zero.
template <size_t Size>
QString driverText(uint32_t (*fn)(char *))
{
    // Zero-filled so a missing entry point, or a driver that writes nothing, yields an empty
    // string.
    char buffer[Size] = {};
    {
        std::lock_guard lock(driver().Mutex());
        if (fn)
            fn(buffer);
    }
    return textFrom(buffer, sizeof buffer);
}

} // namespace

uint32_t CapiBinding::Register(uint32_t messageBufferSize, uint32_t maxLogicalConnections,
                         uint32_t maxB3BlockLength)
{
    // Register takes no driver mutex, unlike put, get and the information calls.
    auto fn = driver().Entry().Register;
    if (!fn)
        return kNotInstalled;
    uint32_t id = 0;
    // The fixed 7 is the max. B3 blocks argument, and the same 7 goes to the trace.
    const uint32_t result = fn(messageBufferSize, maxLogicalConnections, 7, maxB3BlockLength, &id);
    // ApplId changes only on success; a failed register keeps the previous id, while the trace
    // shows whatever id the driver left, 0 if it wrote none.
    if (result == 0)
        ApplId = static_cast<uint16_t>(id);
    if (Log)
        Log->logRegister(Name, result, static_cast<uint16_t>(id), messageBufferSize,
                         maxLogicalConnections, 7, maxB3BlockLength);
    return result;
}

uint32_t CapiBinding::Release()
{
    auto fn = driver().Entry().Release;
    // Releases the current ApplId; the field keeps that id afterwards.
    const uint32_t result = fn ? fn(ApplId) : kNotInstalled;
    if (Log)
        Log->logRelease(Name, result);
    return result;
}

uint32_t CapiBinding::Put(const uint8_t *message)
{
    // The header's first word gives the length; the copy is taken before the driver sees the
    // message, and the trace reads this copy after the lock is released.
    lastPut_ = QByteArray(reinterpret_cast<const char *>(message), readWord(message));
    uint32_t result;
    {
        std::lock_guard lock(driver().Mutex());
        auto fn = driver().Entry().PutMessage;
        // The entry point is read inside the lock, so an Unload, which takes the same mutex,
        // cannot clear it between the check and the call.
        result = fn ? fn(ApplId, const_cast<uint8_t *>(message)) : kMessageNotInstalled;
    }
    if (Log)
        Log->logPut(Name, result, reinterpret_cast<const uint8_t *>(lastPut_.constData()),
                    static_cast<size_t>(lastPut_.size()));
    return result;
}

uint32_t CapiBinding::Get(const uint8_t **message)
{
    *message = nullptr;
    // Held for the whole function, covering the lookup and the driver call; it is released on
    // return, before Receive copies the message.
    std::lock_guard lock(driver().Mutex());
    auto fn = driver().Entry().GetMessage;
    if (!fn)
        return kMessageNotInstalled;
    void *p = nullptr;
    const uint32_t result = fn(ApplId, &p);
    if (result == 0)
        *message = static_cast<const uint8_t *>(p);
    return result;
}

uint32_t CapiBinding::WaitForSignal()
{
    // Not under the mutex: this call blocks until a message arrives, and holding the lock would
    // stop every put and get meanwhile.
    auto fn = driver().Entry().WaitForSignal;
    const uint32_t result = fn ? fn(ApplId) : kMessageNotInstalled;
    if (Log)
        Log->logWaitForSignal(Name, result);
    return result;
}

int CapiBinding::SignalFd()
{
    auto fn = driver().Entry().SignalFd;
    int32_t fd = -1;
    // A driver that offers the entry point but fails it is treated like one without it.
    if (!fn || fn(ApplId, &fd) != 0)
        return -1;
    // A descriptor that is not open would never wake the loop: then the
    // thread waits instead.
    return fd >= 0 && ::fcntl(fd, F_GETFD) != -1 ? fd : -1;
}

QString CapiBinding::Manufacturer()
{
    const QString text = driverText<capi20abi::kManufacturerSize>(driver().Entry().GetManufacturer);
    if (Log)
        Log->logManufacturer(Name, text);
    return text;
}

QString CapiBinding::SerialNumber()
{
    const QString text = driverText<capi20abi::kSerialNumberSize>(driver().Entry().GetSerialNumber);
    if (Log)
        Log->logSerialNumber(Name, text);
    return text;
}

void CapiBinding::Version(QString &capiVersion, QString &manufacturerVersion)
{
    // Zeroed so a missing GetVersion gives "0.0" and "0.0 (0.00-0)".
    uint32_t capiMajor = 0, capiMinor = 0, manuMajor = 0, manuMinor = 0;
    {
        std::lock_guard lock(driver().Mutex());
        if (auto fn = driver().Entry().GetVersion)
            fn(&capiMajor, &capiMinor, &manuMajor, &manuMinor);
    }
    capiVersion = QStringLiteral("%1.%2").arg(capiMajor).arg(capiMinor);
    // Each manufacturer number is also split into its high and low nibble: major 35 and minor 69
    // give "35.69 (2.34-5)", since 35 = 2*16+3 and 69 = 4*16+5.
    manufacturerVersion = QStringLiteral("%1.%2 (%3.%4%5-%6)")
                              .arg(manuMajor)
                              .arg(manuMinor)
                              .arg(manuMajor / 16)
                              .arg(manuMajor % 16)
                              .arg(manuMinor / 16)
                              .arg(manuMinor % 16);
    if (Log)
        Log->logVersion(Name, capiVersion, manufacturerVersion);
}

uint32_t CapiBinding::Profile(uint32_t controller, uint8_t (&buffer)[64])
{
    // Cleared first so a missing entry point or a failing driver still leaves 64 defined bytes for
    // the caller and the trace.
    std::memset(buffer, 0, sizeof buffer);
    uint32_t result;
    {
        std::lock_guard lock(driver().Mutex());
        auto fn = driver().Entry().GetProfile;
        result = fn ? fn(buffer, controller) : kNotInstalled;
    }
    if (Log)
        Log->logProfile(Name, controller, result, buffer);
    return result;
}

bool CapiBinding::Installed()
{
    auto fn = driver().Entry().Installed;
    // Only a result of 0 counts as installed; a missing entry point counts as not installed.
    const bool installed = fn && fn() == 0;
    if (Log)
        Log->logInstalled(Name, installed);
    return installed;
}

uint32_t CapiBinding::Receive(bool traceEmpty)
{
    const uint8_t *message = nullptr;
    const uint32_t result = Get(&message);
    // A success that yields no message returns 0 without touching Msg.
    if (result != 0 || !message) {
        // With traceEmpty false, only the queue-empty result goes untraced; any other failure is
        // still logged.
        if (Log && (traceEmpty || result != capi20abi::kQueueEmpty))
            Log->logGet(Name, result, nullptr, 0);
        return result;
    }
    // Copy at once: the driver's message is only valid until its next get,
    // which the other thread may make.
    size_t size = readWord(message);
    // A header length larger than getBuffer_ is cut to the buffer size, so neither the copy nor
    // the decode runs past it.
    if (size > sizeof getBuffer_)
        size = sizeof getBuffer_;
    std::memcpy(getBuffer_, message, size);
    DecodeMessage(getBuffer_, size, Msg);
    if (Log)
        Log->logGet(Name, result, getBuffer_, size);
    return 0;
}

// ---- request operations ----

void CapiBinding::begin(uint8_t command, uint8_t subcommand, uint16_t messageNumber, uint32_t address)
{
    // Every request starts here: Msg.Start is given ApplId with the command, subcommand, message
    // number and controller, PLCI or NCCI address.
    Msg.Start(ApplId, command, subcommand, messageNumber, address);
}

void CapiBinding::setBProtocol(const BProtocolParams &p)
{
    // Marks the nested BProtocol for composing so the encoder writes its members; each protocol
    // byte passes through ProtocolWord before it is stored.
    Msg.BProtocol = NestedMode::Compose;
    Msg.B1protocol = ProtocolWord(p.B1Protocol);
    Msg.B2protocol = ProtocolWord(p.B2Protocol);
    Msg.B3protocol = ProtocolWord(p.B3Protocol);
    Msg.B1configuration = p.B1Configuration;
    Msg.B2configuration = p.B2Configuration;
    Msg.B3configuration = p.B3Configuration;
}

void CapiBinding::setAdditionalInfo(const AdditionalInfoParams &p)
{
    // All four members are assigned, nullptr ones included, so values from an earlier message
    // built in Msg do not carry over.
    Msg.AdditionalInfo = NestedMode::Compose;
    Msg.BChannelinformation = p.BChannelInformation;
    Msg.Keypadfacility = p.Keypadfacility;
    Msg.Useruserdata = p.Useruserdata;
    Msg.FacilityDataArray = p.FacilityDataArray;
}

uint32_t CapiBinding::encodeAndPut()
{
    // A message that does not fit is refused here rather than sent cut short.
    if (EncodeMessage(Msg, putBuffer_, sizeof putBuffer_) == 0)
        return capi20abi::kIllegalCommandOrMessageLength;
    return Put(putBuffer_);
}

uint32_t CapiBinding::ListenReq(uint16_t messageNumber, uint32_t controller, uint32_t infoMask,
                          uint32_t cipMask)
{
    begin(cmdLISTEN, subREQ, messageNumber, controller);
    Msg.InfoMask = infoMask;
    Msg.CIPmask = cipMask;
    // CIPmask2 is always sent as 0; no parameter sets it.
    Msg.CIPmask2 = 0;
    return encodeAndPut();
}

uint32_t CapiBinding::facilityReq(uint16_t messageNumber, uint32_t address, uint16_t selector,
                            StructBytes requestParameter)
{
    begin(cmdFACILITY, subREQ, messageNumber, address);
    Msg.FacilitySelector = selector;
    Msg.FacilityRequestParameter = requestParameter;
    return encodeAndPut();
}

uint32_t CapiBinding::alertReq(uint16_t messageNumber, uint32_t plci, StructBytes keypadfacility,
                         StructBytes useruserdata)
{
    begin(cmdALERT, subREQ, messageNumber, plci);
    // The default AdditionalInfoParams leaves B channel information and the facility data array
    // nullptr; only keypad facility and user-user data are set.
    AdditionalInfoParams info;
    info.Keypadfacility = keypadfacility;
    info.Useruserdata = useruserdata;
    setAdditionalInfo(info);
    return encodeAndPut();
}

uint32_t CapiBinding::connectReq(uint16_t messageNumber, uint32_t controller, const ConnectRequestParams &p)
{
    begin(cmdCONNECT, subREQ, messageNumber, controller);
    // The nested structs are filled through the helpers, which also mark them for composing;
    // struct arguments left nullptr in p stay nullptr in Msg.
    Msg.CIPValue = p.CIPValue;
    Msg.CalledPartyNumber = p.CalledPartyNumber;
    Msg.CallingPartyNumber = p.CallingPartyNumber;
    Msg.CalledPartySubaddress = p.CalledPartySubaddress;
    Msg.CallingPartySubaddress = p.CallingPartySubaddress;
    setBProtocol(p.BProtocol);
    Msg.BC = p.BC;
    Msg.LLC = p.LLC;
    Msg.HLC = p.HLC;
    setAdditionalInfo(p.AdditionalInfo);
    return encodeAndPut();
}

uint32_t CapiBinding::ConnectResp(uint16_t messageNumber, uint32_t plci, const ConnectResponseParams &p)
{
    begin(cmdCONNECT, subRESP, messageNumber, plci);
    // Reject is passed as given; ConnectResponseParams defaults it to rvACCEPT.
    Msg.Reject = p.Reject;
    setBProtocol(p.BProtocol);
    Msg.ConnectedNumber = p.ConnectedNumber;
    Msg.ConnectedSubaddress = p.ConnectedSubaddress;
    Msg.LLC = p.LLC;
    setAdditionalInfo(p.AdditionalInfo);
    return encodeAndPut();
}

uint32_t CapiBinding::disconnectReq(uint16_t messageNumber, uint32_t plci, StructBytes useruserdata)
{
    begin(cmdDISCONNECT, subREQ, messageNumber, plci);
    // Only user-user data is carried; the other additional-info members are nullptr.
    AdditionalInfoParams info;
    info.Useruserdata = useruserdata;
    setAdditionalInfo(info);
    return encodeAndPut();
}

uint32_t CapiBinding::infoReq(uint16_t messageNumber, uint32_t plci, StructBytes useruserdata,
                        StructBytes keypadfacility)
{
    begin(cmdINFO, subREQ, messageNumber, plci);
    AdditionalInfoParams info;
    info.Useruserdata = useruserdata;
    info.Keypadfacility = keypadfacility;
    setAdditionalInfo(info);
    return encodeAndPut();
}

uint32_t CapiBinding::selectBProtocolReq(uint16_t messageNumber, uint32_t plci, const BProtocolParams &p)
{
    begin(cmdSELECT_B_PROTOCOL, subREQ, messageNumber, plci);
    setBProtocol(p);
    return encodeAndPut();
}

uint32_t CapiBinding::connectB3Req(uint16_t messageNumber, uint32_t plci, StructBytes ncpi)
{
    begin(cmdCONNECT_B3, subREQ, messageNumber, plci);
    Msg.NCPI = ncpi;
    return encodeAndPut();
}

uint32_t CapiBinding::disconnectB3Req(uint16_t messageNumber, uint32_t ncci, StructBytes ncpi)
{
    begin(cmdDISCONNECT_B3, subREQ, messageNumber, ncci);
    Msg.NCPI = ncpi;
    return encodeAndPut();
}

uint32_t CapiBinding::dataB3Req(uint16_t messageNumber, uint32_t ncci, uint32_t data, uint16_t dataLength,
                          uint16_t dataHandle, uint16_t flags)
{
    begin(cmdDATA_B3, subREQ, messageNumber, ncci);
    // Data, length, handle and flags are stored as given; nothing here checks their ranges.
    Msg.Data = data;
    Msg.DataLength = dataLength;
    Msg.DataHandle = dataHandle;
    Msg.Flags = flags;
    return encodeAndPut();
}

uint32_t CapiBinding::plainResp(uint8_t command, uint16_t messageNumber, uint32_t address)
{
    // Only the header is built; the commands listed in the header take no parameters.
    begin(command, subRESP, messageNumber, address);
    return encodeAndPut();
}

uint32_t CapiBinding::connectB3Resp(uint16_t messageNumber, uint32_t ncci, RejectValue reject, StructBytes ncpi)
{
    begin(cmdCONNECT_B3, subRESP, messageNumber, ncci);
    Msg.Reject = reject;
    Msg.NCPI = ncpi;
    return encodeAndPut();
}

uint32_t CapiBinding::dataB3Resp(uint16_t messageNumber, uint32_t ncci, uint16_t dataHandle)
{
    begin(cmdDATA_B3, subRESP, messageNumber, ncci);
    // Besides the header, only the data handle is carried.
    Msg.DataHandle = dataHandle;
    return encodeAndPut();
}

uint32_t CapiBinding::facilityResp(uint16_t messageNumber, uint32_t address, uint16_t selector,
                             StructBytes responseParameter)
{
    begin(cmdFACILITY, subRESP, messageNumber, address);
    Msg.FacilitySelector = selector;
    Msg.FacilityResponseParameter = responseParameter;
    return encodeAndPut();
}

} // namespace capi
