// What one received CAPI message causes, in the main thread while the
// message thread waits: the response the driver expects, the line or device
// the message is for, and the step of the manager, line or device that
// raises the application's event. The dispatch reaches lines and devices only
// through their named operations.
#include "capi/CapiDriver.h"
#include "capi/IsdnManager.h"
#include "capi/StructBytes.h"

#include <QScopeGuard>

namespace capi {

namespace {

// Codes the dispatch reports through the manager's OnError.
constexpr uint16_t kErrConnectResp = 500;
constexpr uint16_t kErrAlert = 501;
constexpr uint16_t kErrAcceptCall = 502;
constexpr uint16_t kErrRejectCall = 503;
constexpr uint16_t kErrConnectActiveResp = 504;
constexpr uint16_t kErrNoDeviceForB3 = 506;
constexpr uint16_t kErrConnectB3Resp = 507;
constexpr uint16_t kErrConnectB3ActiveResp = 508;
constexpr uint16_t kErrDisconnectB3Resp = 509;
constexpr uint16_t kErrDisconnectResp = 511;
constexpr uint16_t kErrDataB3Resp = 512;
constexpr uint16_t kErrInfoResp = 513;
constexpr uint16_t kErrUnknownIndication = 514;
constexpr uint16_t kErrConfirmation = 520;
constexpr uint16_t kErrNoLineForB3Conf = 521;
constexpr uint16_t kErrDisconnectAfterB3Conf = 522;
constexpr uint16_t kErrNoLineForConnectConf = 530;
constexpr uint16_t kErrNoDeviceForB3Conf = 531;
constexpr uint16_t kErrUnknownConfirmation = 532;
constexpr uint16_t kErrNoLineForSelectB = 534;
constexpr uint16_t kErrFacilityResp = 535;
constexpr uint16_t kErrNoLineForResume = 536;
constexpr uint16_t kErrResetB3Resp = 538;
constexpr uint16_t kErrNoDeviceForData = 539;
constexpr uint16_t kErrNoDeviceForDataConf = 540;
constexpr uint16_t kErrT90ActiveResp = 541;
constexpr uint16_t kErrFacilityConfAddress = 542;

// One message's dispatch for a manager; responses go out through the
// message thread's binding object.
class Dispatch {
public:
    // Holds only references; dispatchMessage makes one Dispatch for each message, so nothing
    // carries over from one message to the next.
    Dispatch(IsdnManager &manager, CapiBinding &capi) : manager_(manager), capi_(capi) {}

    void indication(const CapiMessage &in);
    void confirmation(const CapiMessage &in);

private:
    void connectInd(const CapiMessage &in);
    // Hands the call to the line, raises its event and alerts; false when
    // the line went meanwhile.
    bool takeAndAlert(IsdnLineBase &line, const CapiMessage &in, RejectValue &lineAction);
    void error(uint16_t code1, uint16_t code2, int conId) { manager_.doError(code1, code2, conId); }

    IsdnManager &manager_;
    CapiBinding &capi_;
};

// Works on a copy so the CIP value can be mapped before the manager's incoming-call record is
// filled. The manager's handler picks a line and an action. A refusal, or no line at all, is
// answered here with CONNECT_RESP. Otherwise the line's own doIncomingCall result decides:
// rvACCEPT answers the call, a value below rvSUSPEND rejects it through the line, and any other
// value leaves the call unanswered for now.
void Dispatch::connectInd(const CapiMessage &received)
{
    CapiMessage in = received;
    in.CIPValue = MapCapiCipValue(in.CIPValue);
    manager_.incomingCall().Fill(in);

    // The handler may alert on its line before it goes on (AlertIncomingCall).
    IsdnLineBase *alerted = nullptr;
    RejectValue lineAction = rvACCEPT;
    bool lineAlive = true;
    // Runs if the handler alerts during doIncomingCall. The first call takes the call into that
    // line and alerts it. A later call touches nothing and reports true only for that same line,
    // and only if it survived its handlers.
    manager_.setIncomingCallAlerter([&](IsdnLineBase &l) {
        if (alerted)
            return lineAlive && alerted == &l;
        alerted = &l;
        lineAlive = takeAndAlert(l, in, lineAction);
        return lineAlive;
    });
    IsdnLineBase *line = nullptr;
    RejectValue action = rvACCEPT;
    {
        // The alerter captures this frame's locals by reference, so the guard removes it when the
        // block ends, even on an exception.
        const auto forget = qScopeGuard([this] { manager_.setIncomingCallAlerter(nullptr); });
        action = manager_.doIncomingCall(line);
    }
    // The handler may hand back a line bound to another manager; it is moved to this one before it
    // takes the call.
    if (line && line->Manager() != &manager_)
        line->setManager(&manager_);
    if (!line)
        action = rvIGNORE;
    // A missing line counts as rvIGNORE, so it is answered here too; any error carries connection
    // id 0 because no line holds the call.
    if (action != rvACCEPT && action != rvSUSPEND) {
        ConnectResponseParams p;
        p.Reject = action;
        if (const uint32_t r = capi_.ConnectResp(in.MessageNumber, in.Address, p))
            error(kErrConnectResp, static_cast<uint16_t>(r), 0);
        return;
    }
    // A line the handler already alerted is not taken a second time; if it was destroyed during
    // its handlers, nothing more is done for the call.
    if (alerted == line) {
        if (!lineAlive)
            return;
    } else if (!takeAndAlert(*line, in, lineAction)) {
        return;
    }
    // The answer's failure is the caller's only sign that the call hangs.
    if (lineAction == rvACCEPT) {
        if (const int r = line->doInCallAccept())
            error(kErrAcceptCall, static_cast<uint16_t>(r), static_cast<int>(in.Address));
    } else if (lineAction < rvSUSPEND) {
        if (const int r = line->doInCallReject(lineAction))
            error(kErrRejectCall, static_cast<uint16_t>(r), static_cast<int>(in.Address));
    }
}

// Alive() gives a handle whose expired() reports the line gone. It is checked after each handler
// call, because doIncomingCall or DoAlert may destroy the line, and nothing of the line may be
// touched after that.
bool Dispatch::takeAndAlert(IsdnLineBase &line, const CapiMessage &in, RejectValue &lineAction)
{
    if (line.Manager() != &manager_)
        line.setManager(&manager_);
    const auto alive = line.Alive();
    line.takeIncomingCall(in);
    lineAction = line.doIncomingCall(line.UUSDataReceived);
    if (alive.expired())
        return false;
    if (line.Alerting) {
        bool doAlert = true;
        // DoAlert works on a copy of the UUS data, which is written back only if the alert goes
        // ahead.
        QByteArray uus = line.UUSDataToSend;
        line.DoAlert(uus, doAlert);
        if (alive.expired())
            return false;
        if (doAlert) {
            line.UUSDataToSend = uus;
            if (const int r = line.Alert())
                error(kErrAlert, static_cast<uint16_t>(r), static_cast<int>(line.connectionID()));
        }
    }
    return true;
}

void Dispatch::indication(const CapiMessage &in)
{
    // Connection id for error reports; 0 when there is no line or device.
    auto conId = [](const CapiConnection *c) { return c ? static_cast<int>(c->connectionID()) : 0; };
    // Only a PLCI (or NCCI) names a line; controller addresses never do.
    auto lineOf = [this](uint32_t address) -> IsdnLineBase * {
        // The low 16 bits are controller plus PLCI, so an NCCI finds its line too: 0x00010101
        // looks up 0x0101, while a bare controller address such as 0x01 gives no line.
        return (address & 0xFF00) ? manager_.findLine(address & 0xFFFF) : nullptr;
    };
    switch (in.Command) {
    case cmdCONNECT:
        connectInd(in);
        return;

    case cmdCONNECT_ACTIVE: {
        // The response goes out before the line's handler runs; a missing line still gets its
        // response.
        IsdnLineBase *line = lineOf(in.Address);
        if (const uint32_t r = capi_.plainResp(cmdCONNECT_ACTIVE, in.MessageNumber, in.Address))
            error(kErrConnectActiveResp, static_cast<uint16_t>(r), conId(line));
        if (!line)
            return;
        line->connectActive(in);
        return;
    }

    // The line records the indication before DISCONNECT_RESP goes out, and clears its call only
    // after the response.
    case cmdDISCONNECT: {
        IsdnLineBase *line = lineOf(in.Address);
        if (line)
            line->disconnectIndicated(in);
        if (const uint32_t r = capi_.plainResp(cmdDISCONNECT, in.MessageNumber, in.Address))
            error(kErrDisconnectResp, static_cast<uint16_t>(r), conId(line));
        if (!line)
            return;
        line->callCleared();
        return;
    }

    case cmdINFO: {
        if (in.Address == 0)
            return;
        IsdnLineBase *line = lineOf(in.Address);
        if (line)
            line->storeMessage(in);
        const uint32_t r = capi_.plainResp(cmdINFO, in.MessageNumber, in.Address);
        if (r && line)
            error(kErrInfoResp, static_cast<uint16_t>(r), conId(line));
        // An INFO with no line goes to the manager as controller-wide information, its element cut
        // to 255 bytes.
        if (line) {
            line->doInfo();
        } else {
            manager_.infoIndicated(in.InfoNumber, structContent(in.InfoElement, 255));
        }
        return;
    }

    case cmdFACILITY: {
        // Addresses up to 254 name no PLCI; such indications are matched to a line through their
        // parameter bytes instead.
        IsdnLineBase *line = in.Address > 254 ? lineOf(in.Address)
                                                 : manager_.findSupplementaryServiceLine(
                                                       structBytes(in.FacilityIndicationParameter, 254));
        QByteArray response;
        uint16_t result = 0;
        if (line) {
            // facilityIndicated may destroy the line; the pointer is then dropped so the error
            // report below uses connection id 0.
            const auto alive = line->Alive();
            result = line->facilityIndicated(in);
            if (alive.expired())
                line = nullptr;
        }
        // Only supplementary services get a response parameter; every other selector is answered
        // with an empty one. Example: a hold indication whose parameter starts 08 02 00 is
        // answered with 03 02 00 00.
        if (in.FacilitySelector == kSelectorSupplementaryServices) {
            const QByteArray &p = in.FacilityIndicationParameter
                                      ? structBytes(in.FacilityIndicationParameter, 254)
                                      : QByteArray();
            // The call-back offer's answer: 1 accepts, 0 refuses. Every other
            // answer, with or without a line, names the function and an
            // empty struct, as the driver expects.
            if (result == kCallBackOfferRefused || result == kCallBackOfferAccepted)
                response = QByteArray::fromHex(result == kCallBackOfferAccepted ? "050e80020100" : "050e80020000");
            else if (p.size() >= 3)
                response = QByteArray("\x03", 1) + p.mid(1, 2) + QByteArray(1, '\0');
        }
        const StructBytes param = structOf(response);
        if (const uint32_t r = capi_.facilityResp(in.MessageNumber, in.Address, in.FacilitySelector, param))
            error(kErrFacilityResp, static_cast<uint16_t>(r), conId(line));
        return;
    }

    case cmdCONNECT_B3: {
        IsdnLineBase *line = lineOf(in.Address);
        // The line's first free device takes the NCCI and the indication's NCPI, cut to 128 bytes.
        // Its handler may change the NCPI, which then goes back in CONNECT_B3_RESP; if the handler
        // destroyed the device, no NCPI is sent.
        CapiDevice *device = line ? line->firstFreeDevice() : nullptr;
        if (device) {
            device->setConnectionID(in.Address);
            device->NCPI = structBytes(in.NCPI, 128);
            const auto alive = device->Alive();
            device->doIncomingCall();
            const StructBytes ncpi = alive.expired() ? nullptr : structOf(device->NCPI);
            if (const uint32_t r = capi_.connectB3Resp(in.MessageNumber, in.Address, rvACCEPT, ncpi))
                error(kErrConnectB3Resp, static_cast<uint16_t>(r), static_cast<int>(in.Address));
            return;
        }
        // Accept and drop at once: an unanswered B3 connection would hang.
        error(kErrNoDeviceForB3, 0, 0);
        capi_.connectB3Resp(in.MessageNumber, in.Address, rvACCEPT, nullptr);
        capi_.disconnectB3Req(254, in.Address, nullptr);
        return;
    }

    case cmdCONNECT_B3_ACTIVE:
    case cmdDISCONNECT_B3: {
        IsdnLineBase *line = lineOf(in.Address);
        // The device is found by its NCCI; LastMessage and NCPI are stored before the response so
        // the device's handlers can read them.
        CapiDevice *device = line ? line->deviceByConnectionID(in.Address) : nullptr;
        if (!device) {
            // Answered all the same: the driver keeps an unanswered NCCI for ever.
            const bool active = in.Command == cmdCONNECT_B3_ACTIVE;
            if (const uint32_t r = capi_.plainResp(in.Command, in.MessageNumber, in.Address))
                error(active ? kErrConnectB3ActiveResp : kErrDisconnectB3Resp, static_cast<uint16_t>(r), 0);
            return;
        }
        device->LastMessage = in;
        device->NCPI = structBytes(in.NCPI, 128);
        if (in.Command == cmdCONNECT_B3_ACTIVE) {
            if (const uint32_t r = capi_.plainResp(cmdCONNECT_B3_ACTIVE, in.MessageNumber, in.Address))
                error(kErrConnectB3ActiveResp, static_cast<uint16_t>(r), conId(device));
            device->doConnect();
        } else {
            device->lastReason = in.Reason_B3;
            if (const uint32_t r = capi_.plainResp(cmdDISCONNECT_B3, in.MessageNumber, in.Address))
                error(kErrDisconnectB3Resp, static_cast<uint16_t>(r), conId(device));
            // The NCCI is cleared before doDisconnect, so the handler already sees the device
            // without a connection.
            device->setConnectionID(0);
            device->doDisconnect();
        }
        return;
    }

    case cmdDATA_B3:
    case cmdRESET_B3: {
        IsdnLineBase *line = lineOf(in.Address);
        CapiDevice *device = line ? line->deviceByConnectionID(in.Address) : nullptr;
        // A DATA_B3 whose NCCI matches no device goes to the line's first device; RESET_B3 has no
        // such fallback.
        if (!device && line && in.Command == cmdDATA_B3 && !line->Devices().empty())
            device = line->Devices().front();
        if (!device) {
            // Answered all the same, so the driver frees the block or the reset.
            const uint32_t r = in.Command == cmdDATA_B3
                                   ? capi_.dataB3Resp(in.MessageNumber, in.Address, in.DataHandle)
                                   : capi_.plainResp(cmdRESET_B3, in.MessageNumber, in.Address);
            if (r)
                error(in.Command == cmdDATA_B3 ? kErrDataB3Resp : kErrResetB3Resp, static_cast<uint16_t>(r), 0);
            // With no device the data cannot be delivered: the error carries the address cut to 16
            // bits, and the line is disconnected.
            error(kErrNoDeviceForData, static_cast<uint16_t>(in.Address), static_cast<int>(in.Address));
            if (line)
                line->Disconnect();
            return;
        }
        if (in.Command == cmdDATA_B3) {
            // The block stays valid until the response, so the device copies it first.
            device->receiveBlock(reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(in.Data)),
                                 in.DataLength, in.DataHandle, in.Flags);
            if (const uint32_t r = capi_.dataB3Resp(in.MessageNumber, in.Address, in.DataHandle))
                error(kErrDataB3Resp, static_cast<uint16_t>(r), conId(device));
        } else {
            if (const uint32_t r = capi_.plainResp(cmdRESET_B3, in.MessageNumber, in.Address))
                error(kErrResetB3Resp, static_cast<uint16_t>(r), conId(device));
            device->doReset();
        }
        return;
    }

    case cmdCONNECT_B3_T90_ACTIVE:
        // Only answered; no line or device is told.
        if (const uint32_t r = capi_.plainResp(cmdCONNECT_B3_T90_ACTIVE, in.MessageNumber, in.Address))
            error(kErrT90ActiveResp, static_cast<uint16_t>(r), 0);
        return;

    default:
        // No response is sent for an unknown indication; the command goes out as the second error
        // code.
        error(kErrUnknownIndication, in.Command, 0);
        return;
    }
}

void Dispatch::confirmation(const CapiMessage &received)
{
    CapiMessage in = received;
    auto &driver = CapiDriver::Instance();
    // Info values from 0x100 on report failure; smaller ones succeed, possibly with a notice. Each
    // failure is reported, and only CONNECT_B3, DATA_B3 and CONNECT failures are passed on to a
    // line or device.
    if (in.Info >= 0x100) {
        error(kErrConfirmation, in.Info, static_cast<int>(in.Address));
        if (in.Command == cmdCONNECT_B3) {
            if (IsdnLineBase *line = manager_.findLine(in.Address & 0xFFFF)) {
                if (const int r = line->b3ConnectFailed())
                    error(kErrDisconnectAfterB3Conf, static_cast<uint16_t>(r), static_cast<int>(line->connectionID()));
            } else {
                error(kErrNoLineForB3Conf, static_cast<uint16_t>(in.Address), 0);
            }
        } else if (in.Command == cmdDATA_B3) {
            IsdnLineBase *line = manager_.findLine(in.Address & 0xFFFF);
            // The device learns that its block failed, with the driver's Info.
            if (CapiDevice *device = line ? line->deviceByConnectionID(in.Address) : nullptr)
                device->doDataSent(in.DataHandle, 0, in.Info);
        } else if (in.Command == cmdCONNECT) {
            // A refused CONNECT_REQ never gets a PLCI, so no DISCONNECT_IND
            // would ever end the line's call.
            if (IsdnLineBase *line = manager_.findLine(in.MessageNumber))
                line->connectRefused(in.Info);
        }
        return;
    }

    // These confirmations need nothing beyond their success.
    switch (in.Command) {
    case cmdALERT:
    case cmdDISCONNECT:
    case cmdLISTEN:
    case cmdINFO:
    case cmdDISCONNECT_B3:
    case cmdRESET_B3:
        return;

    case cmdCONNECT: {
        // The confirmation carries the new PLCI; the line is found by its request's message number
        // and gets the PLCI before doOutgoingCall runs.
        IsdnLineBase *line = manager_.findLine(in.MessageNumber);
        if (!line) {
            error(kErrNoLineForConnectConf, 0, static_cast<int>(in.Address));
            return;
        }
        line->setConnectionID(in.Address);
        line->doOutgoingCall();
        return;
    }

    case cmdSELECT_B_PROTOCOL: {
        IsdnLineBase *line = manager_.findLine(in.Address & 0xFFFF);
        if (!line) {
            error(kErrNoLineForSelectB, in.Command, static_cast<int>(in.Address));
            return;
        }
        line->bprotocolSelected();
        return;
    }

    case cmdFACILITY: {
        // An address of 0 is treated as controller 1 and reported.
        if (in.Address == 0) {
            in.Address = 1;
            error(kErrFacilityConfAddress, 1, 0);
        }
        const QByteArray p = structBytes(in.FacilityConfirmationParameter, 254);
        // Parameter: length, function word, then a struct whose first word
        // is the inner Info (its length byte sits in between).
        if (p.size() < 6)
            return;
        const auto *b = reinterpret_cast<const uint8_t *>(p.constData());
        const uint16_t function = readWord(b + 1);
        // Example: p = 05 03 00 02 00 00 gives function 3 (retrieve) and inner Info 0. A struct
        // shorter than 2 bytes gives 0xFFFF, which counts as failure below.
        const uint16_t innerInfo = b[3] >= 2 ? readWord(b + 4) : 0xFFFF;
        if (in.FacilitySelector == kSelectorSupplementaryServices) {
            // Resume and call-back call confirmations bring a PLCI for the line found by message
            // number; only a successful call-back call starts the outgoing call.
            if (function == ssResume || function == ssCallBackCall) {
                IsdnLineBase *line = manager_.findLine(in.MessageNumber);
                if (!line) {
                    error(kErrNoLineForResume, 0, static_cast<int>(in.Address));
                    return;
                }
                line->setConnectionID(in.Address);
                if (function == ssCallBackCall && innerInfo == 0)
                    line->doOutgoingCall();
            } else if (function == 0 && innerInfo == 0 && p.size() >= 10) {
                // The low 7 bits of the address are the controller number: 0x81 names controller
                // 1, which is given the word that follows the inner Info.
                if (IsdnController *c = driver.Controllers.Controller(static_cast<int>(in.Address & 0x7F)))
                    c->setSupplementaryServices(readWord(b + 6));
            }
        }
        if (in.FacilitySelector == kSelectorLineInterconnect) {
            // The interconnect capabilities of function 0 have no place in
            // the controller table; they are left to the driver's profile.
            if ((function == 1 || function == 2) && innerInfo != 0) {
                if (IsdnLineBase *line = manager_.findLine(in.Address & 0xFFFF))
                    line->doInterDisconnect(innerInfo);
            }
        }
        return;
    }

    case cmdCONNECT_B3: {
        IsdnLineBase *line = manager_.findLine(in.Address & 0xFFFF);
        // The device is found by the confirmation's message number held as its connection id, then
        // takes the NCCI from the confirmation.
        CapiDevice *device = line ? line->deviceByConnectionID(in.MessageNumber) : nullptr;
        if (!device) {
            error(kErrNoDeviceForB3Conf, 0, static_cast<int>(in.Address));
            return;
        }
        device->setConnectionID(in.Address);
        return;
    }

    case cmdDATA_B3: {
        IsdnLineBase *line = manager_.findLine(in.Address & 0xFFFF);
        CapiDevice *device = line ? line->deviceByConnectionID(in.Address) : nullptr;
        if (!device) {
            // A confirmation for data no device sent ends the line's call.
            error(kErrNoDeviceForDataConf, static_cast<uint16_t>(in.Address), static_cast<int>(in.Address));
            if (line)
                line->Disconnect();
            return;
        }
        device->doDataSent(in.DataHandle, 0, in.Info);
        return;
    }

    default:
        error(kErrUnknownConfirmation, in.Command, 0);
        return;
    }
}

} // namespace

// Only confirmations and indications are dispatched; any other subcommand is reported with
// kErrBadSubcommand and nothing is answered.
void IsdnManager::dispatchMessage(CapiBinding &capi, const CapiMessage &in)
{
    Dispatch dispatch(*this, capi);
    switch (in.Subcommand) {
    case subCONF:
        dispatch.confirmation(in);
        break;
    case subIND:
        dispatch.indication(in);
        break;
    default:
        doError(kErrBadSubcommand, in.Subcommand, 0);
        break;
    }
}

} // namespace capi
