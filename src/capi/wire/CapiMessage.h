#pragma once
// The CAPI 2.0 message coder. A message is held in a flat record with one
// field per parameter; one table per message lists its parameters in wire
// order, and one generic encoder and decoder serve all messages in both
// directions (REQ, CONF, IND, RESP), so the layer, the simulated exchange and
// the trace share a single wire coding.
//
// Struct parameters are referenced, not copied: a struct field points at the
// struct's length byte (wire form, 0xFF escape included). After decoding they
// point into the decoded buffer, so they are valid only as long as that buffer.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace capi {

// Command codes of CAPI 2.0.
enum Command : uint8_t {
    cmdALERT = 0x01,
    cmdCONNECT = 0x02,
    cmdCONNECT_ACTIVE = 0x03,
    cmdDISCONNECT = 0x04,
    cmdLISTEN = 0x05,
    cmdINFO = 0x08,
    cmdSELECT_B_PROTOCOL = 0x41,
    cmdFACILITY = 0x80,
    cmdCONNECT_B3 = 0x82,
    cmdCONNECT_B3_ACTIVE = 0x83,
    cmdDISCONNECT_B3 = 0x84,
    cmdDATA_B3 = 0x86,
    cmdRESET_B3 = 0x87,
    cmdCONNECT_B3_T90_ACTIVE = 0x88,
    cmdMANUFACTURER = 0xFF,
};

enum Subcommand : uint8_t {
    subREQ = 0x80,
    subCONF = 0x81,
    subIND = 0x82,
    subRESP = 0x83,
};

// Parameter identifiers as used in the parameter lists. 0x01 ends a list or
// a nested group.
enum ParamId : uint8_t {
    pidEnd = 0x01,
    pidAddress = 0x03,  // Controller/PLCI/NCCI
    pidAdditionalInfo = 0x04,
    pidB1configuration = 0x05,
    pidB1protocol = 0x06,
    pidB2configuration = 0x07,
    pidB2protocol = 0x08,
    pidB3configuration = 0x09,
    pidB3protocol = 0x0A,
    pidBC = 0x0B,
    pidBChannelinformation = 0x0C,
    pidBProtocol = 0x0D,
    pidCalledPartyNumber = 0x0E,
    pidCalledPartySubaddress = 0x0F,
    pidCallingPartyNumber = 0x10,
    pidCallingPartySubaddress = 0x11,
    pidCIPmask = 0x12,
    pidCIPmask2 = 0x13,
    pidCIPValue = 0x14,
    pidClass = 0x15,
    pidConnectedNumber = 0x16,
    pidConnectedSubaddress = 0x17,
    pidData = 0x18,
    pidDataHandle = 0x19,
    pidDataLength = 0x1A,
    pidFacilityConfirmationParameter = 0x1B,
    pidFacilityDataArray = 0x1C,
    pidFacilityIndicationParameter = 0x1D,
    pidFacilityRequestParameter = 0x1E,
    pidFacilitySelector = 0x1F,
    pidFlags = 0x20,
    pidFunction = 0x21,
    pidHLC = 0x22,
    pidInfo = 0x23,
    pidInfoElement = 0x24,
    pidInfoMask = 0x25,
    pidInfoNumber = 0x26,
    pidKeypadfacility = 0x27,
    pidLLC = 0x28,
    pidManuData = 0x29,
    pidManuID = 0x2A,
    pidNCPI = 0x2B,
    pidReason = 0x2C,
    pidReason_B3 = 0x2D,
    pidReject = 0x2E,
    pidUseruserdata = 0x2F,
    pidFacilityResponseParameter = 0x30,
    pidSecondCallingPartyNumber = 0x31,
    pidLast = 0x31,
};

enum class ParameterKind : uint8_t { Byte, Word, Dword, Struct, Nested };

// A struct parameter: pointer to its length byte, or nullptr for none.
using StructBytes = const uint8_t *;

// Nested groups are either composed from their members or sent as the
// default (the empty struct).
enum class NestedMode : uint8_t { Compose = 0, Default = 1 };

// The message record. Field names are the parameter names the trace prints.
struct CapiMessage {
    uint16_t ApplID;
    uint8_t Command;
    uint8_t Subcommand;
    uint16_t MessageNumber;
    uint16_t TotalLength;  // filled by the decoder; the encoder returns it
    uint32_t Address;      // Controller/PLCI/NCCI

    NestedMode AdditionalInfo;
    StructBytes B1configuration;
    uint16_t B1protocol;
    StructBytes B2configuration;
    uint16_t B2protocol;
    StructBytes B3configuration;
    uint16_t B3protocol;
    StructBytes BC;
    StructBytes BChannelinformation;
    NestedMode BProtocol;
    StructBytes CalledPartyNumber;
    StructBytes CalledPartySubaddress;
    StructBytes CallingPartyNumber;
    StructBytes CallingPartySubaddress;
    uint32_t CIPmask;
    uint32_t CIPmask2;
    uint16_t CIPValue;
    uint32_t Class;
    StructBytes ConnectedNumber;
    StructBytes ConnectedSubaddress;
    uint32_t Data;
    uint16_t DataHandle;
    uint16_t DataLength;
    StructBytes FacilityConfirmationParameter;
    StructBytes FacilityDataArray;
    StructBytes FacilityIndicationParameter;
    StructBytes FacilityRequestParameter;
    uint16_t FacilitySelector;
    uint16_t Flags;
    uint32_t Function;
    StructBytes HLC;
    uint16_t Info;
    StructBytes InfoElement;
    uint32_t InfoMask;
    uint16_t InfoNumber;
    StructBytes Keypadfacility;
    StructBytes LLC;
    StructBytes ManuData;
    uint32_t ManuID;
    StructBytes NCPI;
    uint16_t Reason;
    uint16_t Reason_B3;
    uint16_t Reject;
    StructBytes Useruserdata;
    StructBytes FacilityResponseParameter;
    StructBytes SecondCallingPartyNumber;

    // All numbers 0, all structs none, nested groups set to compose.
    void Clear();
    // Cleared, then the header of a new message.
    void Start(uint16_t applId, uint8_t command, uint8_t subcommand, uint16_t messageNumber, uint32_t address);
};

// Description of one parameter identifier.
struct ParameterInfo {
    uint8_t Id;
    ParameterKind Kind;
    uint16_t Offset;   // of the field in CapiMessage
    const char *Name;  // as the trace prints it
};

// nullptr for identifiers outside the table (0x01 included).
const ParameterInfo *ParamInfo(uint8_t id);

// Parameter list (after the address, which every list starts with) of a
// message: identifiers ending with pidEnd; a nested identifier is followed
// by its members and a pidEnd. nullptr when the message has no list (unknown
// commands, manufacturer messages): such messages carry the address only.
const uint8_t *ParameterList(uint8_t command, uint8_t subcommand);

// Field access by description, for the trace and other generic walkers.
uint32_t ParamNumber(const CapiMessage &msg, const ParameterInfo &info);  // byte/word/dword
StructBytes ParamStruct(const CapiMessage &msg, const ParameterInfo &info);
NestedMode ParamNested(const CapiMessage &msg, const ParameterInfo &info);
// Setters ignore a value of the wrong kind; numbers are cut to the field's width.
void SetParamNumber(CapiMessage &msg, const ParameterInfo &info, uint32_t value);
void SetParamStruct(CapiMessage &msg, const ParameterInfo &info, StructBytes value);
void SetParamNested(CapiMessage &msg, const ParameterInfo &info, NestedMode value);

// Struct helpers; a null struct counts as empty.
size_t StructLength(StructBytes s);            // content bytes
const uint8_t *StructData(StructBytes s);      // first content byte
size_t StructWireSize(StructBytes s);          // bytes on the wire (1 for none)

// Names: "CONNECT_IND" etc.; nullptr for messages without a name.
const char *MessageName(uint8_t command, uint8_t subcommand);
const char *CommandName(uint8_t command);        // "CONNECT"; nullptr if unknown
const char *SubcommandName(uint8_t subcommand);  // "REQ"; nullptr if unknown

inline constexpr size_t kHeaderSize = 8;
// The layer encodes into buffers of this size.
inline constexpr size_t kMessageBufferSize = 2048;

// Encodes msg (its ApplID, Command, Subcommand, MessageNumber, Address and
// the listed parameters) into out. Returns the total length written, or 0
// when the message does not fit into capacity bytes (or 0xFFFF) — then the
// contents of out are unspecified.
size_t EncodeMessage(const CapiMessage &msg, uint8_t *out, size_t capacity);

enum class DecodeResult : uint8_t {
    Ok,               // every parameter present in the message was decoded
    NoParameterList,  // unknown message: header and address only
    TooShort,         // fewer than 8 header bytes, or a total length below 8
    Overrun,          // a parameter crosses the end of the message or buffer;
                      // it and all later fields are left empty
};

// Decodes size bytes at data into msg (cleared first). Never reads outside
// [data, data + min(size, total length)). Struct fields point into data.
DecodeResult DecodeMessage(const uint8_t *data, size_t size, CapiMessage &msg);

// Message numbers run 1 .. 0xFFFE, then 0, and on: 0xFFFF is never used.
constexpr uint16_t NextMessageNumber(uint16_t counter)
{
    return counter >= 0xFFFE ? 0 : static_cast<uint16_t>(counter + 1);
}

// The process-wide message number counter; safe to take from any thread.
class MessageNumberCounter {
public:
    uint16_t Next()
    {
        uint16_t cur = value_.load(std::memory_order_relaxed);
        uint16_t next;
        do {
            next = NextMessageNumber(cur);
        } while (!value_.compare_exchange_weak(cur, next, std::memory_order_relaxed));
        return next;
    }
    uint16_t Current() const { return value_.load(std::memory_order_relaxed); }
    void Reset(uint16_t value = 0) { value_.store(value, std::memory_order_relaxed); }

private:
    std::atomic<uint16_t> value_{0};
};

}  // namespace capi
