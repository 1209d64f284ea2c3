// Controllers and driver identity of the simulated exchange.
//
// VELMORA_CAPISIM_CONFIG names a file of lines (blank lines and # comments
// skipped):
//   installed yes|no
//   manufacturer <text>            serial <text, at most 7 characters>
//   version <capi major> <capi minor> <manufacturer major> <manufacturer minor>
//   controller <bchannels> [options X] [b1 X] [b2 X] [b3 X] [services X]
//   response <ms>                  time an application has to answer an indication
//   noanswer <ms>                  a call left ringing this long ends with "no answer"
//   connectdelay <ms>              delay before CONNECT_ACTIVE_IND after an accepting answer
// Each controller line adds the next controller. Without a file: one
// controller, 2 B channels, supplementary services on.
// VELMORA_CAPISIM_INSTALLED=0 reports "not installed" whatever the file says.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace capisim {

struct ControllerProfile {
    uint16_t bChannels = 2;
    // bit 0 internal controller, bit 4 supplementary services
    uint32_t globalOptions = 0x11;
    uint32_t b1Protocols = 0x03;  // 64k HDLC, 64k transparent
    uint32_t b2Protocols = 0x03;  // X.75, transparent
    uint32_t b3Protocols = 0x01;  // transparent
    // Answer to the supported-services query: hold/retrieve, terminal
    // portability, ECT, 3PTY, call forwarding, call deflection, MCID, CCBS.
    uint32_t supportedServices = 0xFF;
};

struct SimConfig {
    bool installed = true;
    std::string manufacturer = "Velmora simulated exchange";
    std::string serial = "0000001";
    uint32_t capiMajor = 2;
    uint32_t capiMinor = 0;
    uint32_t manufacturerMajor = 1;
    uint32_t manufacturerMinor = 0;
    std::vector<ControllerProfile> controllers{ControllerProfile{}};
    // Network and driver timers.
    uint32_t responseTimeoutMs = 4000;
    uint32_t noAnswerMs = 120000;
    uint32_t connectDelayMs = 0;
    // VELMORA_CAPISIM_STRICT=1: protocol violations fail the host process.
    bool strict = false;
};

// Parses the file format above; on error returns false and names the line.
bool parseSimConfig(std::string_view text, SimConfig &config, std::string &error);

// Reads the environment (and the file it names). Errors keep the defaults
// and are reported through error.
SimConfig loadSimConfig(std::string &error);

}  // namespace capisim
