#pragma once
// The table of installed controllers, built once from the driver's profiles.
// Lines take and give back B channels here; the results are the layer's
// codes 100-102 (0 = done).
#include "capi/wire/CapiNumbers.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace capi {

// Codes of the controller table.
inline constexpr int kErrNoSuchController = 100;
inline constexpr int kErrAllBChannelsInUse = 101;
inline constexpr int kErrNoBChannelInUse = 102;

// Size of a CAPI profile buffer.
inline constexpr int kProfileSize = 64;

struct IsdnController {
    IsdnController() = default;
    IsdnController(const IsdnController &other) { *this = other; }
    IsdnController &operator=(const IsdnController &other);

    // Reads a standard profile: word controllers, word B channels, dword global
    // options, dwords B1, B2, B3 support (little-endian).
    static IsdnController fromProfile(int number, const uint8_t (&profile)[kProfileSize]);

    int Number = 0;
    int BChannels = 0;
    int BChannelsInUse = 0;
    int ChannelsInUse = 0;
    uint8_t GlobalOptions = 0;  // bits 0-7
    uint16_t B1Protocols = 0;   // bits 0-8
    uint16_t B2Protocols = 0;   // bits 0-11
    uint8_t B3Protocols = 0;    // bits 0-6
    bool Fax = false;           // B1 bit 4, T.30 modem
    bool FaxExtended = false;   // B3 bit 5, T.30 with extensions
    bool DTMF = false;          // global option bit 3
    bool Compression = false;   // B2 bit 8, X.75 with V.42bis
    bool Interconnect = false;  // global option bit 7, line interconnect
    // Listen settings, used only when the call response says UseControllers:
    // the services to listen for, and the info kinds as InfoMask bits.
    CipMask ListenServices;
    uint32_t ListenInfos = 0;

    bool hasSupplementaryServices() const { return GlobalOptions & 0x10; }

    // Filled by the message thread from the FACILITY_CONF of the query that
    // registration sends, read by the main thread.
    uint16_t supplementaryServices() const { return supplementaryServices_.load(); }
    void setSupplementaryServices(uint16_t mask) { supplementaryServices_.store(mask); }

private:
    std::atomic<uint16_t> supplementaryServices_{0};
};

class IsdnControllers {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    // 1-based; nullptr outside 1..Count().
    IsdnController *Controller(int number);
    const IsdnController *Controller(int number) const;
    const std::vector<IsdnController> &Items() const { return items_; }

    void Clear() { items_.clear(); }
    void Add(const IsdnController &controller) { items_.push_back(controller); }
    int totalBChannels() const;

    // wanted 0: the first controller with a free B channel; wanted 1..Count():
    // that one if it has a free B channel. -1 when none fits.
    int findFreeController(int wanted) const;
    int allocController(int number);
    int freeController(int number);

private:
    std::vector<IsdnController> items_;
};

} // namespace capi
