// Scenario files for "isdnsim play": timed control commands.
//
//   # comment (also after a command)
//   at <seconds> <control command>
//   at <seconds> expect <call> <state>
//
// Seconds count from the start of the play (decimals allowed) and may not
// go backwards. Call numbers in later lines count the calls this file placed
// (1 = its first "call"), whatever numbers the exchange gave them.
// "expect" compares the call's state (ringing, alerting, dialing, connected,
// rejected, ended, not-offered) and stops the play on a mismatch.
#pragma once

#include "ControlCommand.h"

#include <string>
#include <string_view>
#include <vector>

namespace capisim {

struct ScenarioEvent {
    int line = 0;
    double at = 0;
    bool expect = false;
    int callRef = 0;            // scenario call number, 0 when none
    std::string expectedState;  // for expect
    std::vector<std::string> words;  // the command, for sending
    ControlCommand::Kind kind = ControlCommand::Kind::Ping;
};

struct ScenarioParse {
    std::vector<ScenarioEvent> events;
    std::string error;  // "line N: ..." when the file is refused
};

ScenarioParse parseScenario(std::string_view text);

}  // namespace capisim
