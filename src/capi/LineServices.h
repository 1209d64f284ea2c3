#pragma once
// A line's facilities: DTMF, line interconnection and the supplementary
// services (hold, retrieve, transfer, conference, call-back). The codes of
// the FACILITY messages are named here; the line operations that use them
// are in LineServices.cpp.
#include <QByteArray>
#include <cstdint>

namespace capi {

// Facility selectors.
inline constexpr uint16_t kSelectorDTMF = 1;
inline constexpr uint16_t kSelectorSupplementaryServices = 3;
inline constexpr uint16_t kSelectorLineInterconnect = 5;

// Supplementary-service functions (selector 3) and the notifications the
// network sends unasked (0x8000 on).
enum : uint16_t {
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
    ssNotifyHold = 0x8000,
    ssNotifyRetrieve = 0x8001,
    ssNotifySuspend = 0x8002,
    ssNotifyResume = 0x8003,
    ssNotifyCallTransfer = 0x8009,
    ssNotifyCallTransferAlt = 0x800A, // a second form of the transfer notice
    ssNotifyConferenceBegin = 0x800B,
    ssNotifyConferenceEnd = 0x800C,
    ssEraseCallLinkage = 0x800D,
    ssCallBackOffer = 0x800E,
    ssRemoteUserFree = 0x800F,
    ssBFree = 0x8010,
    ssCallBackErase = 0x8011,
    ssInfoRetain = 0x8013,
};

// What a line makes of a call-back offer (doFacilityReceived's result); the
// FACILITY_RESP tells the network.
inline constexpr uint16_t kCallBackOfferRefused = 128;
inline constexpr uint16_t kCallBackOfferAccepted = 129;

// The call-completion key a supplementary-service indication carries (its
// parameter with the length byte first): the handle of a busy call or the
// reference of an activated call-back.
struct CallCompletionKey {
    enum Kind { None, Handle, Reference } kind = None;
    uint32_t value = 0;
};
CallCompletionKey CallCompletionKeyOf(const QByteArray &indicationParameter);

}  // namespace capi
