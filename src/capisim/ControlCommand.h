// The line protocol of the exchange's control socket. One command per line;
// the exchange answers with zero or more information lines and a last line
// that starts with "OK" or "ERR". isdnsim parses scenario lines with the same
// parser, so a bad file is refused before anything is sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace capisim {

// Coding attributes use the octet values of the number elements
// (type 0x00-0x70, plan 0x0-0xF, presentation 0x00/0x20/0x40, screening 0-3).
struct CallingParty {
    std::string digits;
    uint8_t type = 0x00;
    uint8_t plan = 0x01;
    uint8_t presentation = 0x00;
    uint8_t screening = 0x03;
};

struct CalledParty {
    std::string digits;
    uint8_t type = 0x00;
    uint8_t plan = 0x01;
};

struct Subaddress {
    std::string text;
    bool userSpecified = false;
};

struct ControlCommand {
    enum class Kind {
        Call,    // call <calling|-> -> <called> [cip N] [ctrl N] [type T] [plan P] [pres P]
                 //      [screen S] [dtype T] [dplan P] [csub S] [dsub S] [uus TEXT]
                 //      [second NUMBER]
        Hangup,  // hangup <call> [reason]
        Answer,  // answer <call>                 the far end answers an outgoing call
        Info,    // info <call> charge|currency N | display TEXT | message T | element ID HEX
        B3,      // b3 <call>                     the far end opens the B3 connection
        Data,    // data <call> <hex bytes>
        Facility,  // facility <call> <selector> [hex parameter]   unasked FACILITY_IND
        Set,     // set response|noanswer|connectdelay <milliseconds>
        Calls,   // calls
        State,   // state <call>
        Apps,    // apps
        Violations,  // violations                protocol violations since the last look
        Trace,   // trace on <file> | trace off
        Reset,   // reset                         forget every call, no messages sent
        Ping,    // ping
        Help,    // help
    };

    Kind kind = Kind::Ping;
    int callId = 0;

    // call
    CallingParty calling;
    CalledParty called;
    Subaddress callingSub;
    Subaddress calledSub;
    uint16_t cip = 1;
    uint8_t controller = 1;
    std::string userUserData;
    std::string secondCalling;  // a second calling number (user provided), digits

    // hangup
    uint16_t reason = 0x3490;

    // info
    uint16_t infoNumber = 0;
    std::vector<uint8_t> infoElement;

    // data
    std::vector<uint8_t> data;

    // facility
    uint16_t facilitySelector = 0;
    std::vector<uint8_t> facilityParameter;

    // set
    std::string setting;
    uint32_t settingValue = 0;

    // trace
    bool traceOn = false;
    std::string tracePath;
};

struct ParseResult {
    std::optional<ControlCommand> command;
    std::string error;  // set when command is empty
};

ParseResult parseControlCommand(std::string_view line);

// Splits on blanks; quotes are not special.
std::vector<std::string> splitWords(std::string_view line);

// The lines of a text file that keep words once "#" comments are cut, with
// their 1-based line numbers (scenario and settings files).
struct WordLine {
    int lineNo;
    std::vector<std::string> words;
};
std::vector<WordLine> splitWordLines(std::string_view text);

// Whether the command's second word is a call id (scenario files renumber them).
bool takesCallId(ControlCommand::Kind kind);

// The reason keywords hangup accepts, for help texts.
const char *hangupReasonHelp();
std::string controlHelpText();

}  // namespace capisim
