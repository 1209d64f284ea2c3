#pragma once
// TCAPI: one binding object per manager, line, device and message thread. It
// calls the driver with its application id, holds the message record of the
// coder, and builds and puts every request and response the layer sends.
// All objects share the process-wide driver state of CapiDriver.h; put, get
// and the driver's information calls hold its mutex, register, release,
// wait for signal and the install check do not.
#include "capi/wire/CapiMessage.h"
#include "capi/wire/CapiTypes.h"
#include "capi/ISDNLogHook.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace capi {

// B protocols and configurations of a connection (the nested BProtocol).
struct TBProtocolParams {
    uint8_t B1Protocol = 0;
    uint8_t B2Protocol = 0;
    uint8_t B3Protocol = 0;
    TStruct B1Configuration = nullptr;
    TStruct B2Configuration = nullptr;
    TStruct B3Configuration = nullptr;
};

// Members of the nested AdditionalInfo; structs are length-prefixed.
struct TAdditionalInfoParams {
    TStruct BChannelInformation = nullptr;
    TStruct Keypadfacility = nullptr;
    TStruct Useruserdata = nullptr;
    TStruct FacilityDataArray = nullptr;
};

struct TConnectReqParams {
    uint16_t CIPValue = 0;  // CAPI CIP value
    TStruct CalledPartyNumber = nullptr;
    TStruct CallingPartyNumber = nullptr;
    TStruct CalledPartySubaddress = nullptr;
    TStruct CallingPartySubaddress = nullptr;
    TBProtocolParams BProtocol;
    TStruct BC = nullptr;
    TStruct LLC = nullptr;
    TStruct HLC = nullptr;
    TAdditionalInfoParams AdditionalInfo;
};

struct TConnectRespParams {
    TRejectValue Reject = rvACCEPT;
    TBProtocolParams BProtocol;
    TStruct ConnectedNumber = nullptr;
    TStruct ConnectedSubaddress = nullptr;
    TStruct LLC = nullptr;
    TAdditionalInfoParams AdditionalInfo;
};

class TCAPI {
public:
    TCAPI() = default;
    TCAPI(const TCAPI &) = delete;
    TCAPI &operator=(const TCAPI &) = delete;

    // Used in every driver call and message header.
    uint16_t ApplId = 0;
    // Name under which this object traces (component name; "*" + manager
    // name for the message thread's object).
    QString Name;
    // Trace of every driver call; nullptr = none.
    ISDNLogHook *Log = nullptr;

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
    uint32_t Receive();

    // ---- request operations: fill Msg, encode, put; result = put's info ----

    uint32_t ListenReq(uint16_t messageNumber, uint32_t controller, uint32_t infoMask,
                       uint32_t cipMask);
    uint32_t FacilityReq(uint16_t messageNumber, uint32_t address, uint16_t selector,
                         TStruct requestParameter);
    uint32_t AlertReq(uint16_t messageNumber, uint32_t plci, TStruct keypadfacility,
                      TStruct useruserdata);
    uint32_t ConnectReq(uint16_t messageNumber, uint32_t controller, const TConnectReqParams &p);
    uint32_t ConnectResp(uint16_t messageNumber, uint32_t plci, const TConnectRespParams &p);
    uint32_t DisconnectReq(uint16_t messageNumber, uint32_t plci, TStruct useruserdata);
    uint32_t InfoReq(uint16_t messageNumber, uint32_t plci, TStruct useruserdata,
                     TStruct keypadfacility);
    uint32_t SelectBProtocolReq(uint16_t messageNumber, uint32_t plci, const TBProtocolParams &p);
    uint32_t ConnectB3Req(uint16_t messageNumber, uint32_t plci, TStruct ncpi);
    uint32_t DisconnectB3Req(uint16_t messageNumber, uint32_t ncci, TStruct ncpi);
    uint32_t DataB3Req(uint16_t messageNumber, uint32_t ncci, uint32_t data, uint16_t dataLength,
                       uint16_t dataHandle, uint16_t flags);
    // Responses without parameters: CONNECT_ACTIVE, DISCONNECT, INFO,
    // CONNECT_B3_ACTIVE, DISCONNECT_B3, RESET_B3, CONNECT_B3_T90_ACTIVE.
    uint32_t PlainResp(uint8_t command, uint16_t messageNumber, uint32_t address);
    uint32_t ConnectB3Resp(uint16_t messageNumber, uint32_t ncci, TRejectValue reject, TStruct ncpi);
    uint32_t DataB3Resp(uint16_t messageNumber, uint32_t ncci, uint16_t dataHandle);
    uint32_t FacilityResp(uint16_t messageNumber, uint32_t address, uint16_t selector,
                          TStruct responseParameter);

    // The message record of the last request built or message received.
    TCAPIMessage Msg{};
    // Copy of the last message put (for the trace).
    const QByteArray &LastPut() const { return lastPut_; }

private:
    void begin(uint8_t command, uint8_t subcommand, uint16_t messageNumber, uint32_t address);
    void setBProtocol(const TBProtocolParams &p);
    void setAdditionalInfo(const TAdditionalInfoParams &p);
    uint32_t encodeAndPut();

    uint8_t putBuffer_[kMessageBufferSize] = {};
    uint8_t getBuffer_[kMessageBufferSize] = {};
    QByteArray lastPut_;
};

} // namespace capi
