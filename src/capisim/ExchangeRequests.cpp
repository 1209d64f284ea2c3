/*
 * Handles the CAPI requests and responses that applications send to the simulated exchange.
 * handleRequest switches on the command, checks the address (controller, PLCI or NCCI) and call
 * ownership, updates the call table and queues a CONF carrying the Info code. Some requests also
 * queue follow-up indications at once, such as CONNECT_B3_ACTIVE_IND or RESET_B3_IND.
 * handleResponse matches responses to the calls they answer: CONNECT_RESP accepts, rejects or
 * loses a ringing call, and the B3 responses complete or clear network-initiated B3 connections.
 * Both return kNoError once an answer is queued and another code only for messages they refuse
 * outright.
 */
#include "Exchange.h"
#include "ExchangeParts.h"

#include "capi/wire/ByteOrder.h"
#include "capi/wire/CapiMessage.h"
#include "capi/wire/CapiNumbers.h"
#include "capi/wire/CapiAbi.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace capisim {

using namespace exchange_detail;

// ---- messages from applications ------------------------------------------

uint32_t Exchange::confirmCodingError(App &app, const capi::CapiMessage &in)
{
    // The facility selector and data handle are echoed so the application can match the CONF. The
    // error travels in the CONF, so the function itself reports kNoError.
    auto conf = newMessage(app.id, in.Command, capi::subCONF, in.MessageNumber, in.Address);
    conf.Info = uint16_t(kIllegalMessageParameterCoding);
    conf.FacilitySelector = in.FacilitySelector;
    conf.DataHandle = in.DataHandle;
    queueMessage(app, conf);
    return kNoError;
}

uint32_t Exchange::handleRequest(App &app, const capi::CapiMessage &in)
{
    const uint32_t address = in.Address;
    // The confirmation address can differ from the request's: CONNECT_CONF carries the new PLCI
    // and CONNECT_B3_CONF the new NCCI.
    auto confirm = [&](uint32_t confAddress, uint32_t info) {
        auto conf = newMessage(app.id, in.Command, capi::subCONF, in.MessageNumber, confAddress);
        conf.Info = uint16_t(info);
        queueMessage(app, conf);
        return kNoError;
    };
    // The low seven bits of any address give the controller; for example, 0x00010101 gives
    // controller 1.
    const uint8_t controller = uint8_t(address & 0x7F);
    const bool controllerOk = controller >= 1 && controller <= m_config.controllers.size();

    switch (in.Command) {
    case capi::cmdLISTEN: {
        if (!controllerOk)
            return confirm(address, kIllegalController);
        // A new LISTEN replaces the application's earlier one for this controller.
        app.listens[controller] = App::Listen{in.InfoMask, in.CIPmask, in.CIPmask2};
        return confirm(address, kNoError);
    }
    case capi::cmdALERT: {
        Call *call = nullptr;
        // Finds this application's still-unanswered leg on the PLCI and also returns the call
        // through the last argument.
        Leg *leg = m_calls.unansweredLeg(address, app.id, call);
        if (!leg)
            return confirm(address, kIllegalController);
        if (leg->alerted)
            return confirm(address, kAlertAlreadySent);
        leg->alerted = true;
        // Only the first ALERT moves the call on; other states stay as they are.
        if (call->state == CallState::Ringing)
            call->state = CallState::Alerting;
        return confirm(address, kNoError);
    }
    // Creates an outgoing call owned by the application, with a single accepted leg. It stays
    // Dialing until the control command "answer" connects it.
    case capi::cmdCONNECT: {
        if (!controllerOk)
            return confirm(address, kIllegalController);
        if (uint16_t info = 0; !bProtocolsSupported(controller, in, info))
            return confirm(address, info);
        const uint16_t plci = m_calls.allocatePlci(controller);
        if (!plci)
            return confirm(address, kOutOfPlci);
        Call call;
        call.id = m_calls.newCallId();
        call.controller = controller;
        call.plci = plci;
        call.outgoing = true;
        call.cip = in.CIPValue;
        call.called = keepStruct(in.CalledPartyNumber);
        call.calling = keepStruct(in.CallingPartyNumber);
        call.calledSub = keepStruct(in.CalledPartySubaddress);
        call.callingSub = keepStruct(in.CallingPartySubaddress);
        // The decoded digits are kept only as text for describe and the call listing.
        capi::CalledPartyInfo called;
        called.decodeCalledNumber(in.CalledPartyNumber);
        call.calledText = called.Number;
        capi::CallingPartyInfo calling;
        calling.decodeCallingNumber(in.CallingPartyNumber);
        call.callingText = calling.Number;
        call.state = CallState::Dialing;
        call.owner = app.id;
        call.legs.push_back(Leg{{app.id, Answer::Accept}});
        m_calls.add(std::move(call));
        return confirm(plci, kNoError);
    }
    case capi::cmdDISCONNECT: {
        Call *call = m_calls.byPlci(address);
        Leg *leg = call ? legOf(*call, app.id) : nullptr;
        if (!leg || leg->disconnectSent)
            return confirm(address, kIllegalController);
        // Confirming first makes the CONF arrive before the DISCONNECT_IND queued below.
        confirm(address, kNoError);
        // The owner's disconnect ends the whole call. Any other application only withdraws its own
        // offered leg, and settleCall then brings the call's state up to date.
        if (call->owner == app.id) {
            sendB3Disconnect(*call, app.id);
            if (call->active()) {
                call->state = CallState::Ended;
                call->reason = 0;
            }
            sendDisconnect(*call, *leg, 0);
        } else {
            leg->answer = Answer::Disconnect;
            sendDisconnect(*call, *leg, 0);
            settleCall(*call);
        }
        return kNoError;
    }
    case capi::cmdINFO: {
        // An address with a PLCI part (bits 8 to 15) must name a call the application has a leg
        // in; otherwise it is a bare controller. For example, 0x0101 is checked as a PLCI and
        // 0x0001 as controller 1.
        if (address & 0xFF00) {
            Call *call = m_calls.byPlci(address);
            if (!call || !legOf(*call, app.id))
                return confirm(address, kIllegalController);
        } else if (!controllerOk) {
            return confirm(address, kIllegalController);
        }
        return confirm(address, kNoError);
    }
    case capi::cmdSELECT_B_PROTOCOL: {
        Call *call = m_calls.byPlci(address);
        if (!call || call->owner != app.id)
            return confirm(address, kIllegalController);
        if (uint16_t info = 0; !bProtocolsSupported(call->controller, in, info))
            return confirm(address, info);
        return confirm(address, kNoError);
    }
    case capi::cmdFACILITY: {
        auto facilityConf = [&](uint32_t info, const std::vector<uint8_t> &parameter) {
            auto conf = newMessage(app.id, in.Command, capi::subCONF, in.MessageNumber, address);
            conf.Info = uint16_t(info);
            conf.FacilitySelector = in.FacilitySelector;
            conf.FacilityConfirmationParameter = structOf(parameter);
            queueMessage(app, conf);
            return kNoError;
        };
        // Checked before the profile lookup, because indexing controllers with controller - 1
        // needs a valid controller number.
        if (!controllerOk || ((address & 0xFF00) && !m_calls.byPlci(address)))
            return facilityConf(kIllegalController, {});
        const ControllerProfile &profile = m_config.controllers[controller - 1];
        const uint16_t selector = in.FacilitySelector;
        if (selector == 3 || selector == 5) {
            const bool supported =
                selector == 3 ? (profile.globalOptions & 0x10) : (profile.globalOptions & 0x80);
            if (!supported)
                return facilityConf(kFacilityNotSupported, {});
            // Request parameter: function word, then a struct.
            const size_t length = capi::StructLength(in.FacilityRequestParameter);
            const uint8_t *p = capi::StructData(in.FacilityRequestParameter);
            // The parameter needs a function word plus a struct length byte, and that struct must
            // fit. For example, total length 5 allows p[2] up to 2.
            if (length < 3 || p[2] > length - 3)
                return facilityConf(kIllegalMessageParameterCoding, {});
            const uint16_t function = capi::readWord(p);
            const uint8_t lo = uint8_t(function), hi = uint8_t(function >> 8);
            // Replies with the function word and a six-byte struct: info word 0, then the 32-bit
            // services mask, lowest byte first.
            if (function == 0) {
                // Supplementary service info 0, then the supported services.
                const uint32_t s = selector == 3 ? profile.supportedServices : 0x1;
                return facilityConf(kNoError, shortStruct({lo, hi, 6, 0, 0, uint8_t(s), uint8_t(s >> 8),
                                                           uint8_t(s >> 16), uint8_t(s >> 24)}));
            }
            if (selector == 3 && function == 1)
                return facilityConf(kNoError, shortStruct({lo, hi, 2, 0, 0}));
            // Other functions are confirmed with Info 0, and the refusal is carried inside the
            // confirmation parameter instead.
            return facilityConf(kNoError,
                                shortStruct({lo, hi, 2, uint8_t(kSupplementaryServiceNotSupported),
                                             uint8_t(kSupplementaryServiceNotSupported >> 8)}));
        }
        if (selector == 1 && (profile.globalOptions & 0x08))
            return facilityConf(kNoError, shortStruct({0, 0}));
        return facilityConf(kFacilityNotSupported, {});
    }
    // CONNECT_B3_REQ becomes active immediately: CONNECT_B3_ACTIVE_IND follows the CONF without
    // any far end involved.
    case capi::cmdCONNECT_B3: {
        Call *call = m_calls.byPlci(address);
        if (!call || call->owner != app.id || call->state != CallState::Connected)
            return confirm(address, kIllegalController);
        if (call->b3Connected || call->b3Pending || call->b3Clearing || call->activePending)
            return confirm(address, kMessageNotSupportedInState);
        if (logicalConnections(app.id) >= app.maxLogicalConnections)
            return confirm(address, kOutOfNcci);
        const uint32_t ncci = 0x10000u | call->plci;
        confirm(ncci, kNoError);
        call->b3Connected = true;
        queueMessage(app, newMessage(app.id, capi::cmdCONNECT_B3_ACTIVE, capi::subIND,
                                     m_messageNumbers.next(), ncci));
        return kNoError;
    }
    case capi::cmdDISCONNECT_B3: {
        Call *call = m_calls.byPlci(address);
        // Only NCCI number 1 exists per call, so the upper word must be 1.
        if (!call || call->owner != app.id || (address >> 16) != 1 ||
            !(call->b3Connected || call->b3Pending))
            return confirm(address, kIllegalController);
        confirm(address, kNoError);
        sendB3Disconnect(*call, app.id);
        return kNoError;
    }
    // Only the owner's connected B3 connection accepts data; the bytes are counted and nothing is
    // stored.
    case capi::cmdDATA_B3: {
        // The data pointer is never dereferenced: only the length counts.
        auto dataConf = [&](uint32_t info) {
            auto conf = newMessage(app.id, in.Command, capi::subCONF, in.MessageNumber, address);
            conf.DataHandle = in.DataHandle;
            conf.Info = uint16_t(info);
            queueMessage(app, conf);
            return kNoError;
        };
        Call *call = m_calls.byPlci(address);
        if (!call || call->owner != app.id || !call->b3Connected || (address >> 16) != 1)
            return dataConf(kIllegalController);
        if (in.DataLength > app.maxB3BlockLength)
            return dataConf(kDataLengthNotSupported);
        call->bytesIn += in.DataLength;
        return dataConf(kNoError);
    }
    // RESET_B3_REQ is answered with the CONF and then an immediate RESET_B3_IND on the same
    // address.
    case capi::cmdRESET_B3: {
        Call *call = m_calls.byPlci(address);
        if (!call || call->owner != app.id || !call->b3Connected)
            return confirm(address, kIllegalController);
        confirm(address, kNoError);
        queueMessage(app, newMessage(app.id, capi::cmdRESET_B3, capi::subIND, m_messageNumbers.next(),
                                     address));
        return kNoError;
    }
    default:
        // Manufacturer messages and unknown commands.
        return kIllegalCommandOrMessageLength;
    }
}

// Responses are not confirmed. The return code rejects only malformed or unknown responses.
uint32_t Exchange::handleResponse(App &app, const capi::CapiMessage &in)
{
    const uint32_t address = in.Address;
    switch (in.Command) {
    case capi::cmdCONNECT: {
        const uint16_t reject = in.Reject;
        // Reject values above 8 are refused as badly coded instead of being applied to the call.
        if (reject > 8)
            return kIllegalMessageParameterCoding;
        Call *call = nullptr;
        Leg *leg = m_calls.unansweredLeg(address, app.id, call);
        if (!leg)
            return kNoError;  // a late answer to a call that is already gone
        if (reject == 0) {
            uint16_t info = 0;
            // The first accepting application owns the call. A later acceptance, or one for a call
            // that is already over, gets DISCONNECT_IND with kAnotherApplicationGotCall.
            if (call->owner != 0 || !call->active()) {
                sendDisconnect(*call, *leg, kAnotherApplicationGotCall);
            } else if (!bProtocolsSupported(call->controller, in, info)) {
                // The controller cannot take the call with these protocols.
                leg->answer = Answer::Disconnect;
                sendDisconnect(*call, *leg, info);
                settleCall(*call);
            } else {
                connectCall(*call, *leg, in.ConnectedNumber);
            }
            return kNoError;
        }
        // refuse records the reject on the leg, the leg gets DISCONNECT_IND with the network cause
        // rejectReason maps it to, and settleCall brings the call's state up to date.
        leg->refuse(reject);
        sendDisconnect(*call, *leg, rejectReason(reject));
        settleCall(*call);
        return kNoError;
    }
    case capi::cmdDISCONNECT: {
        m_calls.disconnectAnswered(address, app.id);
        return kNoError;
    }
    // Answers a B3 connection offered by the control command. Acceptance sends
    // CONNECT_B3_ACTIVE_IND; a reject sends DISCONNECT_B3_IND and sets b3Clearing, so that
    // DISCONNECT_B3_RESP later releases the held disconnect.
    case capi::cmdCONNECT_B3: {
        Call *call = m_calls.byPlci(address);
        if (!call || call->owner != app.id || !call->b3Pending)
            return kNoError;
        call->b3Pending = false;
        if (in.Reject == 0) {
            call->b3Connected = true;
            queueMessage(app, newMessage(app.id, capi::cmdCONNECT_B3_ACTIVE, capi::subIND,
                                         m_messageNumbers.next(), address));
        } else {
            queueMessage(app, newMessage(app.id, capi::cmdDISCONNECT_B3, capi::subIND,
                                         m_messageNumbers.next(), address));
            call->b3Clearing = true;
        }
        return kNoError;
    }
    case capi::cmdDISCONNECT_B3: {
        Call *call = m_calls.byPlci(address);
        if (call && call->owner == app.id && call->b3Clearing)
            sendHeldDisconnect(*call);
        return kNoError;
    }
    // Releases the data block with this handle on every call of this application whose PLCI
    // matches the low word of the address.
    case capi::cmdDATA_B3: {
        for (Call &call : m_calls)
            if (call.plci == (address & 0xFFFF) && call.owner == app.id)
                call.dataBlocks.erase(in.DataHandle);
        return kNoError;
    }
    default:
        // Answers that need nothing from the network; the rest are no responses.
        return capi::driverside::hasResponse(in.Command) ? kNoError : kIllegalCommandOrMessageLength;
    }
}

}  // namespace capisim
