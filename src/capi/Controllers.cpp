/*
 * Builds controller records from the driver's 64-byte profiles and keeps, per controller, the
 * B-channel counts that lines take and give back. fromProfile masks each support dword down to the
 * bits the record keeps, and derives the feature flags from single bits of those masked values.
 * allocController and freeController move BChannelsInUse and ChannelsInUse together and report the
 * table's codes instead of throwing. Lookups are 1-based: controller n sits at items_[n-1].
 */
#include "capi/Controllers.h"

#include "capi/wire/ByteOrder.h"

namespace capi {

namespace {

// A controller is free while fewer B channels are in use than it has, so one that reports 0 B
// channels is never free.
bool hasFreeBChannel(const IsdnController &c) { return c.BChannelsInUse < c.BChannels; }

} // namespace

// Written by hand because std::atomic cannot be copied; the copy constructor also delegates here.
IsdnController &IsdnController::operator=(const IsdnController &other)
{
    if (this == &other)
        return *this;
    Number = other.Number;
    BChannels = other.BChannels;
    BChannelsInUse = other.BChannelsInUse;
    ChannelsInUse = other.ChannelsInUse;
    GlobalOptions = other.GlobalOptions;
    B1Protocols = other.B1Protocols;
    B2Protocols = other.B2Protocols;
    B3Protocols = other.B3Protocols;
    Fax = other.Fax;
    FaxExtended = other.FaxExtended;
    DTMF = other.DTMF;
    Compression = other.Compression;
    Interconnect = other.Interconnect;
    ListenServices = other.ListenServices;
    ListenInfos = other.ListenInfos;
    // The atomic mask is copied by value through load and store.
    supplementaryServices_.store(other.supplementaryServices_.load());
    return *this;
}

IsdnController IsdnController::fromProfile(int number, const uint8_t (&profile)[kProfileSize])
{
    IsdnController c;
    c.Number = number;
    // The controller-count word at offset 0 is skipped; e.g. bytes 02 00 at offset 2 give
    // BChannels = 2.
    c.BChannels = readWord(profile + 2);
    c.GlobalOptions = static_cast<uint8_t>(readDword(profile + 4) & 0xFF);
    c.B1Protocols = static_cast<uint16_t>(readDword(profile + 8) & 0x1FF);
    c.B2Protocols = static_cast<uint16_t>(readDword(profile + 12) & 0xFFF);
    c.B3Protocols = static_cast<uint8_t>(readDword(profile + 16) & 0x7F);
    c.Fax = c.B1Protocols & (1u << 4);
    c.FaxExtended = c.B3Protocols & (1u << 5);
    c.DTMF = c.GlobalOptions & (1u << 3);
    c.Compression = c.B2Protocols & (1u << 8);
    c.Interconnect = c.GlobalOptions & (1u << 7);
    return c;
}

IsdnController *IsdnControllers::Controller(int number)
{
    // Number 1 maps to items_[0]; 0, negatives and Count()+1 give nullptr, and so does any number
    // while the table is empty.
    return number >= 1 && number <= Count() ? &items_[static_cast<size_t>(number - 1)] : nullptr;
}

const IsdnController *IsdnControllers::Controller(int number) const
{
    return number >= 1 && number <= Count() ? &items_[static_cast<size_t>(number - 1)] : nullptr;
}

int IsdnControllers::totalBChannels() const
{
    int total = 0;
    for (const auto &c : items_)
        total += c.BChannels;
    return total;
}

int IsdnControllers::findFreeController(int wanted) const
{
    if (wanted == 0) {
        // The scan follows table order, so the lowest-indexed controller with a free channel wins.
        for (const auto &c : items_)
            if (hasFreeBChannel(c))
                return c.Number;
        return -1;
    }
    const IsdnController *c = Controller(wanted);
    // A number outside 1..Count() gives -1, the same as a full controller.
    return c && hasFreeBChannel(*c) ? wanted : -1;
}

// Numbers below 1 are refused like numbers above the count: they name no
// controller either.
int IsdnControllers::allocController(int number)
{
    IsdnController *c = Controller(number);
    if (!c)
        return kErrNoSuchController;
    // Checked before counting up, so BChannelsInUse never exceeds BChannels.
    if (c->BChannelsInUse >= c->BChannels)
        return kErrAllBChannelsInUse;
    ++c->BChannelsInUse;
    ++c->ChannelsInUse;
    return 0;
}

int IsdnControllers::freeController(int number)
{
    IsdnController *c = Controller(number);
    if (!c)
        return kErrNoSuchController;
    // Keeps the count from going below zero: a second free of the same channel reports
    // kErrNoBChannelInUse.
    if (c->BChannelsInUse <= 0)
        return kErrNoBChannelInUse;
    --c->BChannelsInUse;
    --c->ChannelsInUse;
    return 0;
}

} // namespace capi
