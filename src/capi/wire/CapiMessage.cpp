/*
 * Translates between CapiMessage's named fields and the CAPI 2.0 little-endian wire form. A table
 * indexed by parameter id gives each parameter's kind and its offset inside CapiMessage.
 * Per-message id lists, chosen by command and subcommand, give the wire order; a nested group is
 * written as its nested id, then its members, then its own end marker. Encoder walks a list
 * writing parameters after the header, and EncodeMessage fills the header last, once the total
 * length is known. Decoder walks the same list within the smaller of the declared total length and
 * the buffer size, and leaves struct fields pointing into the input bytes. The ParamNumber,
 * ParamStruct, ParamNested and SetParam accessors read and set any parameter by its table entry.
 */
#include "capi/wire/CapiMessage.h"

#include "capi/wire/ByteOrder.h"

#include <cstring>

namespace capi {

namespace {

// Each entry's name is the stringized field name, and its offset is where Field() reads and writes
// that parameter.
#define VM_PARAM(id, kind, field) \
    {id, ParameterKind::kind, static_cast<uint16_t>(offsetof(CapiMessage, field)), #field}

// Indexed by identifier; slots 0..2 are unused.
constexpr ParameterInfo kParams[pidLast + 1] = {
    {0, ParameterKind::Byte, 0, nullptr},
    {0, ParameterKind::Byte, 0, nullptr},
    {0, ParameterKind::Byte, 0, nullptr},
    {pidAddress, ParameterKind::Dword, static_cast<uint16_t>(offsetof(CapiMessage, Address)),
     "Controller/PLCI/NCCI"},
    VM_PARAM(pidAdditionalInfo, Nested, AdditionalInfo),
    VM_PARAM(pidB1configuration, Struct, B1configuration),
    VM_PARAM(pidB1protocol, Word, B1protocol),
    VM_PARAM(pidB2configuration, Struct, B2configuration),
    VM_PARAM(pidB2protocol, Word, B2protocol),
    VM_PARAM(pidB3configuration, Struct, B3configuration),
    VM_PARAM(pidB3protocol, Word, B3protocol),
    VM_PARAM(pidBC, Struct, BC),
    VM_PARAM(pidBChannelinformation, Struct, BChannelinformation),
    VM_PARAM(pidBProtocol, Nested, BProtocol),
    VM_PARAM(pidCalledPartyNumber, Struct, CalledPartyNumber),
    VM_PARAM(pidCalledPartySubaddress, Struct, CalledPartySubaddress),
    VM_PARAM(pidCallingPartyNumber, Struct, CallingPartyNumber),
    VM_PARAM(pidCallingPartySubaddress, Struct, CallingPartySubaddress),
    VM_PARAM(pidCIPmask, Dword, CIPmask),
    VM_PARAM(pidCIPmask2, Dword, CIPmask2),
    VM_PARAM(pidCIPValue, Word, CIPValue),
    VM_PARAM(pidClass, Dword, Class),
    VM_PARAM(pidConnectedNumber, Struct, ConnectedNumber),
    VM_PARAM(pidConnectedSubaddress, Struct, ConnectedSubaddress),
    VM_PARAM(pidData, Dword, Data),
    VM_PARAM(pidDataHandle, Word, DataHandle),
    VM_PARAM(pidDataLength, Word, DataLength),
    VM_PARAM(pidFacilityConfirmationParameter, Struct, FacilityConfirmationParameter),
    VM_PARAM(pidFacilityDataArray, Struct, FacilityDataArray),
    VM_PARAM(pidFacilityIndicationParameter, Struct, FacilityIndicationParameter),
    VM_PARAM(pidFacilityRequestParameter, Struct, FacilityRequestParameter),
    VM_PARAM(pidFacilitySelector, Word, FacilitySelector),
    VM_PARAM(pidFlags, Word, Flags),
    VM_PARAM(pidFunction, Dword, Function),
    VM_PARAM(pidHLC, Struct, HLC),
    VM_PARAM(pidInfo, Word, Info),
    VM_PARAM(pidInfoElement, Struct, InfoElement),
    VM_PARAM(pidInfoMask, Dword, InfoMask),
    VM_PARAM(pidInfoNumber, Word, InfoNumber),
    VM_PARAM(pidKeypadfacility, Struct, Keypadfacility),
    VM_PARAM(pidLLC, Struct, LLC),
    VM_PARAM(pidManuData, Struct, ManuData),
    VM_PARAM(pidManuID, Dword, ManuID),
    VM_PARAM(pidNCPI, Struct, NCPI),
    VM_PARAM(pidReason, Word, Reason),
    VM_PARAM(pidReason_B3, Word, Reason_B3),
    VM_PARAM(pidReject, Word, Reject),
    VM_PARAM(pidUseruserdata, Struct, Useruserdata),
    VM_PARAM(pidFacilityResponseParameter, Struct, FacilityResponseParameter),
    VM_PARAM(pidSecondCallingPartyNumber, Struct, SecondCallingPartyNumber),
};
#undef VM_PARAM

// Each slot must describe its own identifier.
constexpr bool KindsMatchFields()
{
    // Every slot is checked, so a table entry added out of order stops the build rather than
    // sending an id to another field.
    for (uint8_t id = pidAddress; id <= pidLast; ++id)
        if (kParams[id].Id != id)
            return false;
    return true;
}
static_assert(KindsMatchFields(), "parameter table out of order");

// Parameter lists. Every list starts with the address.
#define ADDITIONAL_INFO \
    pidAdditionalInfo, pidBChannelinformation, pidKeypadfacility, pidUseruserdata, \
        pidFacilityDataArray, pidEnd
#define B_PROTOCOL \
    pidBProtocol, pidB1protocol, pidB2protocol, pidB3protocol, pidB1configuration, \
        pidB2configuration, pidB3configuration, pidEnd

// Each list ends with pidEnd. ADDITIONAL_INFO and B_PROTOCOL bring their own pidEnd after their
// members, so a list that uses one of them ends in two markers: one closes the group, one closes
// the list.
constexpr uint8_t kAlertReq[] = {pidAddress, ADDITIONAL_INFO, pidEnd};
constexpr uint8_t kConnectReq[] = {
    pidAddress, pidCIPValue, pidCalledPartyNumber, pidCallingPartyNumber,
    pidCalledPartySubaddress, pidCallingPartySubaddress, B_PROTOCOL, pidBC, pidLLC, pidHLC,
    ADDITIONAL_INFO, pidEnd};
constexpr uint8_t kDisconnectReq[] = {pidAddress, ADDITIONAL_INFO, pidEnd};
constexpr uint8_t kListenReq[] = {pidAddress, pidInfoMask, pidCIPmask, pidCIPmask2,
                                  pidCallingPartyNumber, pidCallingPartySubaddress, pidEnd};
constexpr uint8_t kInfoReq[] = {pidAddress, pidCalledPartyNumber, ADDITIONAL_INFO, pidEnd};
constexpr uint8_t kFacilityReq[] = {pidAddress, pidFacilitySelector, pidFacilityRequestParameter,
                                    pidEnd};
constexpr uint8_t kSelectBProtocolReq[] = {pidAddress, B_PROTOCOL, pidEnd};
constexpr uint8_t kNcpiOnly[] = {pidAddress, pidNCPI, pidEnd};
constexpr uint8_t kDataB3[] = {pidAddress, pidData, pidDataLength, pidDataHandle, pidFlags, pidEnd};
constexpr uint8_t kInfoOnly[] = {pidAddress, pidInfo, pidEnd};
constexpr uint8_t kFacilityConf[] = {pidAddress, pidInfo, pidFacilitySelector,
                                     pidFacilityConfirmationParameter, pidEnd};
constexpr uint8_t kDataB3Conf[] = {pidAddress, pidDataHandle, pidInfo, pidEnd};
// An incoming CONNECT_IND has no B protocol group but does carry a second calling party number
// after the additional info.
constexpr uint8_t kConnectInd[] = {
    pidAddress, pidCIPValue, pidCalledPartyNumber, pidCallingPartyNumber,
    pidCalledPartySubaddress, pidCallingPartySubaddress, pidBC, pidLLC, pidHLC, ADDITIONAL_INFO,
    pidSecondCallingPartyNumber, pidEnd};
constexpr uint8_t kConnectActiveInd[] = {pidAddress, pidConnectedNumber, pidConnectedSubaddress,
                                         pidLLC, pidEnd};
constexpr uint8_t kDisconnectInd[] = {pidAddress, pidReason, pidEnd};
constexpr uint8_t kInfoInd[] = {pidAddress, pidInfoNumber, pidInfoElement, pidEnd};
constexpr uint8_t kFacilityInd[] = {pidAddress, pidFacilitySelector,
                                    pidFacilityIndicationParameter, pidEnd};
constexpr uint8_t kDisconnectB3Ind[] = {pidAddress, pidReason_B3, pidNCPI, pidEnd};
// CONNECT_RESP carries its reject value right after the address, ahead of the B protocol group.
constexpr uint8_t kConnectResp[] = {pidAddress, pidReject, B_PROTOCOL, pidConnectedNumber,
                                    pidConnectedSubaddress, pidLLC, ADDITIONAL_INFO, pidEnd};
constexpr uint8_t kFacilityResp[] = {pidAddress, pidFacilitySelector,
                                     pidFacilityResponseParameter, pidEnd};
constexpr uint8_t kConnectB3Resp[] = {pidAddress, pidReject, pidNCPI, pidEnd};
constexpr uint8_t kDataB3Resp[] = {pidAddress, pidDataHandle, pidEnd};
constexpr uint8_t kAddressOnly[] = {pidAddress, pidEnd};
#undef ADDITIONAL_INFO
#undef B_PROTOCOL

// These are the commands that get the generic CONF and RESP layouts in ParameterList; MANUFACTURER
// is not among them.
bool IsStandardCommand(uint8_t command)
{
    switch (command) {
    case cmdALERT: case cmdCONNECT: case cmdCONNECT_ACTIVE: case cmdDISCONNECT: case cmdLISTEN:
    case cmdINFO: case cmdSELECT_B_PROTOCOL: case cmdFACILITY: case cmdCONNECT_B3:
    case cmdCONNECT_B3_ACTIVE: case cmdDISCONNECT_B3: case cmdDATA_B3: case cmdRESET_B3:
    case cmdCONNECT_B3_T90_ACTIVE:
        return true;
    default:
        return false;
    }
}

// T must match the entry's kind (uint8_t, uint16_t, uint32_t, StructBytes or NestedMode), because
// the offset alone says nothing about the field's type.
template <typename T>
inline T &Field(CapiMessage &msg, const ParameterInfo &info)
{
    return *reinterpret_cast<T *>(reinterpret_cast<char *>(&msg) + info.Offset);
}

template <typename T>
inline const T &Field(const CapiMessage &msg, const ParameterInfo &info)
{
    return *reinterpret_cast<const T *>(reinterpret_cast<const char *>(&msg) + info.Offset);
}

// Skips the members of a nested group; ids points just after the nested id
// and is left just after the group's end marker.
void SkipGroup(const uint8_t *&ids)
{
    // Nested ids inside the group open further levels, so markers are counted until the one that
    // matches the group is found. For the list {BProtocol, B1, B2, End}, entered after BProtocol,
    // the count drops to 0 at End.
    int depth = 1;
    while (depth > 0) {
        uint8_t id = *ids++;
        if (id == pidEnd)
            --depth;
        else if (kParams[id].Kind == ParameterKind::Nested)
            ++depth;
    }
}

// Writes parameters into out starting after the header. Every write first checks Room, so a
// message that does not fit fails rather than writing past capacity.
class Encoder {
public:
    Encoder(const CapiMessage &msg, uint8_t *out, size_t capacity)
        : msg_(msg), out_(out), cap_(capacity) {}

    // Encodes up to the end marker of the current level.
    bool EncodeList(const uint8_t *&ids)
    {
        for (uint8_t id = *ids++; id != pidEnd; id = *ids++) {
            const ParameterInfo &info = kParams[id];
            switch (info.Kind) {
            case ParameterKind::Byte:
                if (!Room(1))
                    return false;
                out_[pos_++] = Field<uint8_t>(msg_, info);
                break;
            case ParameterKind::Word:
                if (!Room(2))
                    return false;
                writeWord(out_ + pos_, Field<uint16_t>(msg_, info));
                pos_ += 2;
                break;
            case ParameterKind::Dword:
                if (!Room(4))
                    return false;
                writeDword(out_ + pos_, Field<uint32_t>(msg_, info));
                pos_ += 4;
                break;
            case ParameterKind::Struct: {
                StructBytes s = Field<StructBytes>(msg_, info);
                size_t n = StructLength(s);
                // A null struct and a zero-length struct are both written as the single length
                // byte 0.
                if (n == 0) {
                    if (!Room(1))
                        return false;
                    out_[pos_++] = 0;
                } else {
                    // The stored bytes already carry their length prefix (one byte, or 0xFF and a
                    // word), so they are copied as they are.
                    size_t wire = StructWireSize(s);
                    if (!Room(wire))
                        return false;
                    std::memcpy(out_ + pos_, s, wire);
                    pos_ += wire;
                }
                break;
            }
            case ParameterKind::Nested:
                // A Default group is written as an empty struct, and its member ids are skipped so
                // the walk carries on after the group.
                if (Field<NestedMode>(msg_, info) == NestedMode::Default) {
                    if (!Room(1))
                        return false;
                    out_[pos_++] = 0;
                    SkipGroup(ids);
                } else if (!EncodeGroup(ids)) {
                    return false;
                }
                break;
            }
        }
        return true;
    }

    size_t Position() const { return pos_; }
    void SetPosition(size_t pos) { pos_ = pos; }

private:
    // pos_ never exceeds cap_, so the subtraction cannot wrap.
    bool Room(size_t n) const { return cap_ - pos_ >= n; }

    // The group's members are encoded first and its length byte is filled in afterwards, because
    // the length is only known once they are written.
    bool EncodeGroup(const uint8_t *&ids)
    {
        if (!Room(1))
            return false;
        size_t lenPos = pos_++;
        if (!EncodeList(ids))
            return false;
        // count is the number of member bytes written after the one reserved length byte.
        size_t count = pos_ - lenPos - 1;
        if (count < 255) {
            out_[lenPos] = static_cast<uint8_t>(count);
            return true;
        }
        // A group of 255 bytes or more needs the long form, 0xFF followed by a word. Its members
        // are moved up two bytes to make room: 300 member bytes become FF 2C 01 and then the data.
        if (count > 0xFFFF || !Room(2))
            return false;
        std::memmove(out_ + lenPos + 3, out_ + lenPos + 1, count);
        out_[lenPos] = 0xFF;
        writeWord(out_ + lenPos + 1, static_cast<uint16_t>(count));
        pos_ += 2;
        return true;
    }

    const CapiMessage &msg_;
    uint8_t *out_;
    size_t cap_;
    // Parameters begin after the header; EncodeMessage writes the header once the parameters are
    // done.
    size_t pos_ = kHeaderSize;
};

// Reads parameters from data into msg. Struct fields point into data, so data must stay alive as
// long as msg is used.
class Decoder {
public:
    Decoder(const uint8_t *data, CapiMessage &msg) : data_(data), msg_(msg) {}

    // Decodes the members of the current level up to its end marker (ids is
    // left after it) while bytes remain below limit. Returns false when a
    // parameter crosses limit; the walk stops there.
    bool DecodeList(const uint8_t *&ids, size_t limit)
    {
        for (uint8_t id = *ids++; id != pidEnd; id = *ids++) {
            const ParameterInfo &info = kParams[id];
            // A short message simply lacks its trailing parameters. They keep the zero values set
            // by Clear, and a missing nested group's member ids are skipped.
            if (pos_ >= limit) {
                // Message ends before the list: the rest stays empty.
                if (info.Kind == ParameterKind::Nested)
                    SkipGroup(ids);
                continue;
            }
            size_t avail = limit - pos_;
            const uint8_t *p = data_ + pos_;
            switch (info.Kind) {
            // No size check is needed here: pos_ < limit leaves at least one byte.
            case ParameterKind::Byte:
                Field<uint8_t>(msg_, info) = p[0];
                pos_ += 1;
                break;
            case ParameterKind::Word:
                if (avail < 2)
                    return false;
                Field<uint16_t>(msg_, info) = readWord(p);
                pos_ += 2;
                break;
            case ParameterKind::Dword:
                if (avail < 4)
                    return false;
                Field<uint32_t>(msg_, info) = readDword(p);
                pos_ += 4;
                break;
            case ParameterKind::Struct: {
                size_t wire;
                if (!StructExtent(p, avail, wire))
                    return false;
                // Only the pointer is stored; the struct's bytes are not copied.
                Field<StructBytes>(msg_, info) = p;
                pos_ += wire;
                break;
            }
            case ParameterKind::Nested: {
                // A length byte of 0 means the group is empty, and it is recorded as Default so
                // the encoder writes it back as a single 0.
                if (p[0] == 0) {
                    Field<NestedMode>(msg_, info) = NestedMode::Default;
                    pos_ += 1;
                    SkipGroup(ids);
                    break;
                }
                size_t wire;
                if (!StructExtent(p, avail, wire))
                    return false;
                Field<NestedMode>(msg_, info) = NestedMode::Compose;
                // groupEnd is the first byte after the whole group, prefix included; the members'
                // limit is narrowed to it.
                size_t groupEnd = pos_ + wire;
                // Steps over the group's length prefix: three bytes for the 0xFF form, one byte
                // otherwise.
                pos_ += p[0] == 0xFF ? 3 : 1;
                // Members stay inside their group; whatever the group holds
                // beyond them is skipped.
                if (!DecodeList(ids, groupEnd))
                    return false;
                // Jumps to the end of the group even when its members took fewer bytes, so bytes
                // the list does not name are ignored.
                pos_ = groupEnd;
                break;
            }
            }
        }
        return true;
    }

private:
    // Wire size of the struct at p, if it fits into avail bytes.
    static bool StructExtent(const uint8_t *p, size_t avail, size_t &wire)
    {
        // The long form needs its word to be present before the length can be read; at 0xFF with
        // fewer than 3 bytes the parameter counts as crossing the limit.
        if (p[0] == 0xFF) {
            if (avail < 3)
                return false;
            wire = 3 + size_t(readWord(p + 1));
        } else {
            wire = 1 + size_t(p[0]);
        }
        return wire <= avail;
    }


    const uint8_t *data_;
    CapiMessage &msg_;
    size_t pos_ = kHeaderSize;
};

}  // namespace

// Zeroes every field, so each parameter reads as absent (numbers 0, structs null, groups Compose).
void CapiMessage::Clear()
{
    // NestedMode::Compose and nullptr are all-zero.
    std::memset(static_cast<void *>(this), 0, sizeof(*this));
}

void CapiMessage::Start(uint16_t applId, uint8_t command, uint8_t subcommand, uint16_t messageNumber,
                         uint32_t address)
{
    // Clearing first leaves every parameter not set afterwards empty; TotalLength stays 0, since
    // the encoder works out the length on its own.
    Clear();
    ApplID = applId;
    Command = command;
    Subcommand = subcommand;
    MessageNumber = messageNumber;
    Address = address;
}

const ParameterInfo *ParamInfo(uint8_t id)
{
    // Ids below pidAddress are the unused slots and give null, as do ids past the table.
    if (id < pidAddress || id > pidLast)
        return nullptr;
    return &kParams[id];
}

// Returns the id list for the message, or null when CAPI 2.0 gives it no layout here;
// EncodeMessage and DecodeMessage then use the address-only layout.
const uint8_t *ParameterList(uint8_t command, uint8_t subcommand)
{
    switch (subcommand) {
    case subREQ:
        switch (command) {
        case cmdALERT: return kAlertReq;
        case cmdCONNECT: return kConnectReq;
        case cmdDISCONNECT: return kDisconnectReq;
        case cmdLISTEN: return kListenReq;
        case cmdINFO: return kInfoReq;
        case cmdFACILITY: return kFacilityReq;
        case cmdSELECT_B_PROTOCOL: return kSelectBProtocolReq;
        case cmdCONNECT_B3: case cmdDISCONNECT_B3: case cmdRESET_B3: return kNcpiOnly;
        case cmdDATA_B3: return kDataB3;
        default: return nullptr;
        }
    case subCONF:
        switch (command) {
        case cmdFACILITY: return kFacilityConf;
        case cmdDATA_B3: return kDataB3Conf;
        // A standard command's confirmation without its own layout carries only an Info word after
        // the address.
        default: return IsStandardCommand(command) ? kInfoOnly : nullptr;
        }
    case subIND:
        switch (command) {
        case cmdCONNECT: return kConnectInd;
        case cmdCONNECT_ACTIVE: return kConnectActiveInd;
        case cmdDISCONNECT: return kDisconnectInd;
        case cmdINFO: return kInfoInd;
        case cmdFACILITY: return kFacilityInd;
        case cmdCONNECT_B3: case cmdCONNECT_B3_ACTIVE: case cmdRESET_B3:
        case cmdCONNECT_B3_T90_ACTIVE: return kNcpiOnly;
        case cmdDISCONNECT_B3: return kDisconnectB3Ind;
        case cmdDATA_B3: return kDataB3;
        default: return nullptr;
        }
    case subRESP:
        switch (command) {
        case cmdCONNECT: return kConnectResp;
        case cmdFACILITY: return kFacilityResp;
        case cmdCONNECT_B3: return kConnectB3Resp;
        case cmdDATA_B3: return kDataB3Resp;
        // A standard command's response without its own layout carries only the address.
        default: return IsStandardCommand(command) ? kAddressOnly : nullptr;
        }
    default:
        return nullptr;
    }
}

// Only the three number kinds give a value; a struct or nested entry reads as 0.
uint32_t ParamNumber(const CapiMessage &msg, const ParameterInfo &info)
{
    switch (info.Kind) {
    case ParameterKind::Byte: return Field<uint8_t>(msg, info);
    case ParameterKind::Word: return Field<uint16_t>(msg, info);
    case ParameterKind::Dword: return Field<uint32_t>(msg, info);
    default: return 0;
    }
}

StructBytes ParamStruct(const CapiMessage &msg, const ParameterInfo &info)
{
    return info.Kind == ParameterKind::Struct ? Field<StructBytes>(msg, info) : nullptr;
}

NestedMode ParamNested(const CapiMessage &msg, const ParameterInfo &info)
{
    return info.Kind == ParameterKind::Nested ? Field<NestedMode>(msg, info) : NestedMode::Default;
}

void SetParamNumber(CapiMessage &msg, const ParameterInfo &info, uint32_t value)
{
    switch (info.Kind) {
    case ParameterKind::Byte: Field<uint8_t>(msg, info) = static_cast<uint8_t>(value); break;
    case ParameterKind::Word: Field<uint16_t>(msg, info) = static_cast<uint16_t>(value); break;
    case ParameterKind::Dword: Field<uint32_t>(msg, info) = value; break;
    default: break;
    }
}

// Setting a value through an entry of another kind does nothing, so a mismatched id cannot write
// over a field of a different type.
void SetParamStruct(CapiMessage &msg, const ParameterInfo &info, StructBytes value)
{
    if (info.Kind == ParameterKind::Struct)
        Field<StructBytes>(msg, info) = value;
}

void SetParamNested(CapiMessage &msg, const ParameterInfo &info, NestedMode value)
{
    if (info.Kind == ParameterKind::Nested)
        Field<NestedMode>(msg, info) = value;
}

// Gives the data length without the prefix: FF 00 01 gives 256, and 05 gives 5.
size_t StructLength(StructBytes s)
{
    if (!s)
        return 0;
    return s[0] == 0xFF ? readWord(s + 1) : s[0];
}

const uint8_t *StructData(StructBytes s)
{
    if (!s)
        return nullptr;
    return s + (s[0] == 0xFF ? 3 : 1);
}

size_t StructWireSize(StructBytes s)
{
    // A null struct still takes one byte, because it is written as the empty struct 00; FF 00 01
    // takes 259 bytes.
    if (!s)
        return 1;
    return s[0] == 0xFF ? 3 + size_t(readWord(s + 1)) : 1 + size_t(s[0]);
}

const char *CommandName(uint8_t command)
{
    switch (command) {
    case cmdALERT: return "ALERT";
    case cmdCONNECT: return "CONNECT";
    case cmdCONNECT_ACTIVE: return "CONNECT_ACTIVE";
    case cmdDISCONNECT: return "DISCONNECT";
    case cmdLISTEN: return "LISTEN";
    case cmdINFO: return "INFO";
    case cmdSELECT_B_PROTOCOL: return "SELECT_B_PROTOCOL";
    case cmdFACILITY: return "FACILITY";
    case cmdCONNECT_B3: return "CONNECT_B3";
    case cmdCONNECT_B3_ACTIVE: return "CONNECT_B3_ACTIVE";
    case cmdDISCONNECT_B3: return "DISCONNECT_B3";
    case cmdDATA_B3: return "DATA_B3";
    case cmdRESET_B3: return "RESET_B3";
    case cmdCONNECT_B3_T90_ACTIVE: return "CONNECT_B3_T90_ACTIVE";
    case cmdMANUFACTURER: return "MANUFACTURER";
    default: return nullptr;
    }
}

const char *SubcommandName(uint8_t subcommand)
{
    switch (subcommand) {
    case subREQ: return "REQ";
    case subCONF: return "CONF";
    case subIND: return "IND";
    case subRESP: return "RESP";
    default: return nullptr;
    }
}

const char *MessageName(uint8_t command, uint8_t subcommand)
{
    // The messages CAPI 2.0 defines, REQ CONF IND RESP per command.
    struct Entry {
        uint8_t Command;
        const char *Names[4];
    };
    // Names are indexed REQ, CONF, IND, RESP; a null entry means CAPI 2.0 defines no such message.
    static constexpr Entry kNames[] = {
        {cmdALERT, {"ALERT_REQ", "ALERT_CONF", nullptr, nullptr}},
        {cmdCONNECT, {"CONNECT_REQ", "CONNECT_CONF", "CONNECT_IND", "CONNECT_RESP"}},
        {cmdCONNECT_ACTIVE, {nullptr, nullptr, "CONNECT_ACTIVE_IND", "CONNECT_ACTIVE_RESP"}},
        {cmdDISCONNECT,
         {"DISCONNECT_REQ", "DISCONNECT_CONF", "DISCONNECT_IND", "DISCONNECT_RESP"}},
        {cmdLISTEN, {"LISTEN_REQ", "LISTEN_CONF", nullptr, nullptr}},
        {cmdINFO, {"INFO_REQ", "INFO_CONF", "INFO_IND", "INFO_RESP"}},
        {cmdSELECT_B_PROTOCOL, {"SELECT_B_PROTOCOL_REQ", "SELECT_B_PROTOCOL_CONF", nullptr, nullptr}},
        {cmdFACILITY, {"FACILITY_REQ", "FACILITY_CONF", "FACILITY_IND", "FACILITY_RESP"}},
        {cmdCONNECT_B3,
         {"CONNECT_B3_REQ", "CONNECT_B3_CONF", "CONNECT_B3_IND", "CONNECT_B3_RESP"}},
        {cmdCONNECT_B3_ACTIVE,
         {nullptr, nullptr, "CONNECT_B3_ACTIVE_IND", "CONNECT_B3_ACTIVE_RESP"}},
        {cmdDISCONNECT_B3,
         {"DISCONNECT_B3_REQ", "DISCONNECT_B3_CONF", "DISCONNECT_B3_IND", "DISCONNECT_B3_RESP"}},
        {cmdDATA_B3, {"DATA_B3_REQ", "DATA_B3_CONF", "DATA_B3_IND", "DATA_B3_RESP"}},
        {cmdRESET_B3, {"RESET_B3_REQ", "RESET_B3_CONF", "RESET_B3_IND", "RESET_B3_RESP"}},
        {cmdCONNECT_B3_T90_ACTIVE,
         {nullptr, nullptr, "CONNECT_B3_T90_ACTIVE_IND", "CONNECT_B3_T90_ACTIVE_RESP"}},
        {cmdMANUFACTURER,
         {"MANUFACTURER_REQ", "MANUFACTURER_CONF", "MANUFACTURER_IND", "MANUFACTURER_RESP"}},
    };
    // The index subcommand - subREQ requires subREQ to subRESP to be consecutive and in this
    // order.
    if (subcommand < subREQ || subcommand > subRESP)
        return nullptr;
    for (const Entry &e : kNames)
        if (e.Command == command)
            return e.Names[subcommand - subREQ];
    return nullptr;
}

size_t EncodeMessage(const CapiMessage &msg, uint8_t *out, size_t capacity)
{
    // Capping to 0xFFFF keeps the total, written as a word, from being cut short.
    if (capacity > 0xFFFF)
        capacity = 0xFFFF;  // the total length is a 16-bit word
    if (capacity < kHeaderSize)
        return 0;
    Encoder enc(msg, out, capacity);
    // EncodeList advances ids, so it is given a copy of the list pointer.
    if (const uint8_t *ids = ParameterList(msg.Command, msg.Subcommand)) {
        if (!enc.EncodeList(ids))
            return 0;
    } else {
        // Messages without a list carry the address only.
        const uint8_t *addressOnly = kAddressOnly;
        if (!enc.EncodeList(addressOnly))
            return 0;
    }
    // The header is written last because its first word is the total length, which is only known
    // now.
    size_t total = enc.Position();
    writeWord(out, static_cast<uint16_t>(total));
    writeWord(out + 2, msg.ApplID);
    out[4] = msg.Command;
    out[5] = msg.Subcommand;
    writeWord(out + 6, msg.MessageNumber);
    return total;
}

DecodeResult DecodeMessage(const uint8_t *data, size_t size, CapiMessage &msg)
{
    // Clearing first means a failed or short decode leaves no fields from an earlier message
    // behind.
    msg.Clear();
    if (!data || size < kHeaderSize)
        return DecodeResult::TooShort;
    // The header fields are filled in even when the total length turns out to be too small, so a
    // caller can still see which message was refused.
    msg.TotalLength = readWord(data);
    msg.ApplID = readWord(data + 2);
    msg.Command = data[4];
    msg.Subcommand = data[5];
    msg.MessageNumber = readWord(data + 6);
    if (msg.TotalLength < kHeaderSize)
        return DecodeResult::TooShort;
    // Bytes past the declared total length are never read, nor bytes past the buffer: a total of
    // 30 in a 20-byte buffer sets the limit to 20.
    size_t limit = msg.TotalLength < size ? msg.TotalLength : size;

    const uint8_t *list = ParameterList(msg.Command, msg.Subcommand);
    const uint8_t *ids = list ? list : kAddressOnly;
    Decoder dec(data, msg);
    bool ok = dec.DecodeList(ids, limit);
    // A header claiming more bytes than were handed over only matters when a
    // parameter actually needed them; that shows up as a failed decode.
    if (!ok)
        return DecodeResult::Overrun;
    // A message without a layout is decoded as address only and reported as NoParameterList, not
    // as Ok.
    return list ? DecodeResult::Ok : DecodeResult::NoParameterList;
}

}  // namespace capi
