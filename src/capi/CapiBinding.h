#pragma once
// CapiBinding: one binding object per manager, line, device and message thread. It
// calls the driver with its application id, holds the message record of the
// coder, and builds and puts every request and response the layer sends.
// All objects share the process-wide driver state of CapiDriver.h; put, get
// and the driver's information calls hold its mutex, register, release,
// wait for signal and the install check do not.
#include "capi/wire/CapiMessage.h"
#include "capi/wire/CapiTypes.h"
#include "capi/CallTraceHook.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace capi {

// B protocols and configurations of a connection (the nested BProtocol).
struct BProtocolParams {
    uint8_t B1Protocol = 0;
    uint8_t B2Protocol = 0;
    uint8_t B3Protocol = 0;
    StructBytes B1Configuration = nullptr;
    StructBytes B2Configuration = nullptr;
    StructBytes B3Configuration = nullptr;
};

// Members of the nested AdditionalInfo; structs are length-prefixed.
struct AdditionalInfoParams {
    StructBytes BChannelInformation = nullptr;
    StructBytes Keypadfacility = nullptr;
    StructBytes Useruserdata = nullptr;
    StructBytes FacilityDataArray = nullptr;
};

struct ConnectRequestParams {
    uint16_t CIPValue = 0;  // CAPI CIP value
    StructBytes CalledPartyNumber = nullptr;
    StructBytes CallingPartyNumber = nullptr;
    StructBytes CalledPartySubaddress = nullptr;
    StructBytes CallingPartySubaddress = nullptr;
    BProtocolParams BProtocol;
    StructBytes BC = nullptr;
    StructBytes LLC = nullptr;
    StructBytes HLC = nullptr;
    AdditionalInfoParams AdditionalInfo;
};

struct ConnectResponseParams {
    RejectValue Reject = rvACCEPT;
    BProtocolParams BProtocol;
    StructBytes ConnectedNumber = nullptr;
    StructBytes ConnectedSubaddress = nullptr;
    StructBytes LLC = nullptr;
    AdditionalInfoParams AdditionalInfo;
};

class CapiBinding {
public:
    CapiBinding() = default;
    CapiBinding(const CapiBinding &) = delete;
    CapiBinding &operator=(const CapiBinding &) = delete;

    // Used in every driver call and message header.
    uint16_t ApplId = 0;
    // Name under which this object traces (component name; "*" + manager
    // name for the message thread's object).
    QString Name;
    // Trace of every driver call; nullptr = none.
    CallTraceHook *Log = nullptr;

    // ---- driver calls (results: CAPI info values, 0 = success) ----

    // Max. B3 blocks are always 7. Stores the application id on success.
    uint32_t Register(uint32_t messageBufferSize, uint32_t maxLogicalConnections,
                      uint32_t maxB3BlockLength);
    uint32_t Release();
    // message: an encoded message; its header gives the length.
    uint32_t Put(const uint8_t *message);
    // The driver's message, valid until the next get of this application.
    uint32_t Get(const uint8_t **message);
    uint32_t WaitForSignal();
    // The driver's descriptor that polls readable while messages wait, or -1
    // when the driver offers none (then a thread waits for signal).
    int SignalFd();
    QString Manufacturer();
    QString SerialNumber();
    // CAPI version "major.minor"; manufacturer version
    // "major.minor (a.bc-d)" with a, b = major div/mod 16, c, d = minor div/mod 16.
    void Version(QString &capiVersion, QString &manufacturerVersion);
    uint32_t Profile(uint32_t controller, uint8_t (&buffer)[64]);
    bool Installed();

    // Gets a message, copies it into this object's buffer and decodes it into
    // Msg (struct fields point into that copy until the next Receive).
    // Returns the get's info value (0x1104 = queue empty, Msg untouched).
    // traceEmpty false: an empty queue is not traced (a get that only asks
    // whether more is waiting).
    uint32_t Receive(bool traceEmpty = true);

    // ---- request operations: fill Msg, encode, put; result = put's info ----

    uint32_t ListenReq(uint16_t messageNumber, uint32_t controller, uint32_t infoMask,
                       uint32_t cipMask);
    uint32_t facilityReq(uint16_t messageNumber, uint32_t address, uint16_t selector,
                         StructBytes requestParameter);
    uint32_t alertReq(uint16_t messageNumber, uint32_t plci, StructBytes keypadfacility,
                      StructBytes useruserdata);
    uint32_t connectReq(uint16_t messageNumber, uint32_t controller, const ConnectRequestParams &p);
    uint32_t ConnectResp(uint16_t messageNumber, uint32_t plci, const ConnectResponseParams &p);
    uint32_t disconnectReq(uint16_t messageNumber, uint32_t plci, StructBytes useruserdata);
    uint32_t infoReq(uint16_t messageNumber, uint32_t plci, StructBytes useruserdata,
                     StructBytes keypadfacility);
    uint32_t selectBProtocolReq(uint16_t messageNumber, uint32_t plci, const BProtocolParams &p);
    uint32_t connectB3Req(uint16_t messageNumber, uint32_t plci, StructBytes ncpi);
    uint32_t disconnectB3Req(uint16_t messageNumber, uint32_t ncci, StructBytes ncpi);
    uint32_t dataB3Req(uint16_t messageNumber, uint32_t ncci, uint32_t data, uint16_t dataLength,
                       uint16_t dataHandle, uint16_t flags);
    // Responses without parameters: CONNECT_ACTIVE, DISCONNECT, INFO,
    // CONNECT_B3_ACTIVE, DISCONNECT_B3, RESET_B3, CONNECT_B3_T90_ACTIVE.
    uint32_t plainResp(uint8_t command, uint16_t messageNumber, uint32_t address);
    uint32_t connectB3Resp(uint16_t messageNumber, uint32_t ncci, RejectValue reject, StructBytes ncpi);
    uint32_t dataB3Resp(uint16_t messageNumber, uint32_t ncci, uint16_t dataHandle);
    uint32_t facilityResp(uint16_t messageNumber, uint32_t address, uint16_t selector,
                          StructBytes responseParameter);

    // The message record of the last request built or message received.
    CapiMessage Msg{};
    // Copy of the last message put (for the trace).
    const QByteArray &lastPut() const { return lastPut_; }

private:
    void begin(uint8_t command, uint8_t subcommand, uint16_t messageNumber, uint32_t address);
    void setBProtocol(const BProtocolParams &p);
    void setAdditionalInfo(const AdditionalInfoParams &p);
    uint32_t encodeAndPut();

    uint8_t putBuffer_[kMessageBufferSize] = {};
    uint8_t getBuffer_[kMessageBufferSize] = {};
    QByteArray lastPut_;
};

} // namespace capi
