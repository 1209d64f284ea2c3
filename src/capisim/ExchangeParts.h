#pragma once
// What the parts of the simulated exchange share: the CAPI codes it answers
// with and small helpers for messages and the trace.
#include "capi/driverside/DriverMessages.h"
#include "capi/driverside/CallTable.h"
#include "capi/wire/ByteOrder.h"
#include "capi/wire/CapiAbi.h"
#include "capi/wire/CapiMessage.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace capisim::exchange_detail {

using namespace capi20abi;
using capi::structOf;
using capi::driverside::encodeMessage;
using capi::driverside::keepStruct;
using capi::driverside::legOf;
using capi::driverside::newMessage;

// CAPI messages are at most a few kilobytes; a larger length field is a
// corrupt header, not a message.
inline constexpr uint16_t kMaxMessageLength = 0x2000;
inline constexpr uint32_t kAlertAlreadySent = 0x0003;
inline constexpr uint32_t kFacilityNotSupported = 0x300B;
inline constexpr uint32_t kDataLengthNotSupported = 0x300C;
inline constexpr uint32_t kSupplementaryServiceNotSupported = 0x300E;
inline constexpr uint16_t kAnotherApplicationGotCall = 0x3304;
inline constexpr uint16_t kNoUserResponding = 0x3492;
inline constexpr uint16_t kNoAnswerUserAlerted = 0x3493;
inline constexpr uint32_t kB1NotSupported = 0x3001;
inline constexpr uint32_t kB2NotSupported = 0x3002;
inline constexpr uint32_t kB3NotSupported = 0x3003;
// CAPI allows at most seven unanswered data blocks per logical connection.
inline constexpr uint32_t kMaxDataWindow = 7;


// The cause the network passes on when an application rejects a call.
uint16_t rejectReason(uint16_t reject);

// InfoMask bit an INFO_IND needs; -1 when every application gets it.
int infoMaskBit(uint16_t infoNumber);

std::string hex16(unsigned v);

std::string hex32(uint32_t v);

// Contents that always stay below 255 bytes (facility parameters, elements).
std::vector<uint8_t> shortStruct(std::initializer_list<uint8_t> contents);

std::string messageName(std::span<const uint8_t> bytes);

// Trace files are opened without waiting (a FIFO without a reader would
// block) and must be regular files: the trace is written under the
// exchange's lock, where a stalled reader would freeze every application.
int openTraceFile(const std::string &path, std::string &error);

std::string hexBytes(std::span<const uint8_t> bytes);

}  // namespace capisim::exchange_detail
