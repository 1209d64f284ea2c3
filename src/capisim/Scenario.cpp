/*
 * Turns scenario text into a list of timed events for isdnsim play, checking every line and
 * refusing the whole file at the first bad one. Each line must read "at <seconds> <command>".
 * "expect" lines are checked here against the known states, and other commands go through
 * parseControlCommand. Call numbers are checked against a running count of "call" commands, so a
 * line may only refer to calls placed so far.
 */
#include "Scenario.h"

#include <charconv>

namespace capisim {

namespace {

// Accepts only a whole-string decimal number in [0, 86400): "2.5" gives 2.5, while "2s", "-1" or
// "90000" are refused.
bool parseSeconds(const std::string &s, double &out)
{
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && ptr == s.data() + s.size() && out >= 0 && out < 86400;
}

// An expect line that names any word not in this list is refused.
const char *const kStates[] = {"ringing", "alerting", "dialing", "connected",
                               "rejected", "ended", "not-offered"};

}  // namespace

ScenarioParse parseScenario(std::string_view text)
{
    ScenarioParse result;
    // Counts the "call" commands seen so far, so scenario call n is the n-th of them.
    int callsPlaced = 0;
    // Time of the previous line. Equal times are allowed, so several commands can fire at the same
    // second.
    double last = 0;
    for (const auto &[lineNo, words] : splitWordLines(text)) {
        // Clears any events kept so far, so a refused file yields only the error.
        auto refuse = [&](const std::string &what) {
            result.events.clear();
            result.error = "line " + std::to_string(lineNo) + ": " + what;
            return result;
        };
        ScenarioEvent ev;
        ev.line = lineNo;
        if (words[0] != "at" || words.size() < 3)
            return refuse("expected 'at <seconds> <command>'");
        if (!parseSeconds(words[1], ev.at))
            return refuse("'" + words[1] + "' is not a time in seconds");
        if (ev.at < last)
            return refuse("time goes backwards");
        last = ev.at;
        // Drops "at <seconds>" so that words holds only the command, which play later sends.
        ev.words.assign(words.begin() + 2, words.end());

        if (ev.words[0] == "expect") {
            if (ev.words.size() != 3)
                return refuse("usage: expect <call> <state>");
            int ref = 0;
            const std::string &r = ev.words[1];
            // The call number must be a whole positive integer, so "0" or "1a" are refused.
            auto [ptr, ec] = std::from_chars(r.data(), r.data() + r.size(), ref);
            if (ec != std::errc() || ptr != r.data() + r.size() || ref < 1)
                return refuse("'" + r + "' is not a call number");
            bool known = false;
            for (const char *s : kStates)
                known = known || ev.words[2] == s;
            if (!known)
                return refuse("unknown call state '" + ev.words[2] + "'");
            ev.expect = true;
            ev.kind = ControlCommand::Kind::State;
            ev.callRef = ref;
            ev.expectedState = ev.words[2];
        } else {
            std::string command;
            for (const std::string &w : ev.words)
                command += (command.empty() ? "" : " ") + w;
            ParseResult parsed = parseControlCommand(command);
            if (!parsed.command)
                return refuse(parsed.error);
            ev.kind = parsed.command->kind;
            if (ev.kind == ControlCommand::Kind::Call)
                ++callsPlaced;
            // Only commands that name a call carry a call number. Play replaces their second word
            // with the exchange's id.
            if (takesCallId(ev.kind))
                ev.callRef = parsed.command->callId;
        }
        // Example: "at 1 call ..." followed by "at 2 expect 2 connected" is refused, since only
        // one call has been placed by then.
        if (ev.callRef > callsPlaced)
            return refuse("call " + std::to_string(ev.callRef) + " is not placed before this line");
        result.events.push_back(std::move(ev));
    }
    return result;
}

}  // namespace capisim
