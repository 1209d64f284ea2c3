// isdnsim: drives the simulated exchange inside a running CAPI application
// through its control socket. See "isdnsim help".
#include "ControlClient.h"
#include "ControlCommand.h"
#include "ControlSocket.h"
#include "Scenario.h"

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace capisim;

namespace {

// Process exit codes. kExitNoExchange also ends a run that was given no command at all.
constexpr int kExitOk = 0;
constexpr int kExitError = 1;     // ERR from the exchange, bad command or file
constexpr int kExitNoExchange = 2;
// Scenario files are short text files; anything larger is a mistake.
constexpr size_t kMaxScenarioBytes = 1 << 20;

// Prints the fixed usage text around the command list from controlHelpText.
void usage(std::FILE *to)
{
    std::fprintf(to,
                 "usage: isdnsim [--socket PATH] [--timeout SECONDS] <command>\n"
                 "       isdnsim [--socket PATH] [--timeout SECONDS] play <scenario file>\n"
                 "commands:\n%s\n"
                 "The socket is VELMORA_CAPISIM_SOCKET or $XDG_RUNTIME_DIR/velmora/capisim.sock.\n"
                 "Each exchange reply is waited for at most SECONDS (default 10).\n",
                 controlHelpText().c_str());
}

// Echoes every reply line. Success is judged only from the last line, which must begin with "OK".
int printReply(const std::vector<std::string> &lines)
{
    for (const std::string &l : lines)
        std::printf("%s\n", l.c_str());
    std::fflush(stdout);
    return lines.back().starts_with("OK") ? kExitOk : kExitError;
}

// Plays a scenario file against the exchange at socketPath. The file is read and parsed first, so
// a bad file is reported before any connection is tried. Each event is then sent at its time and
// its reply is checked. The first failing reply, mismatched expect or lost connection ends the
// play.
int play(const std::string &socketPath, const std::string &file, int timeoutMs)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::printf("ERR cannot read %s\n", file.c_str());
        return kExitError;
    }
    // Reads at most one byte more than the limit, so an oversized file shows up as too large
    // without being read whole.
    std::string text(kMaxScenarioBytes + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    if (text.size() > kMaxScenarioBytes) {
        std::printf("ERR %s is larger than %zu bytes\n", file.c_str(), kMaxScenarioBytes);
        return kExitError;
    }
    ScenarioParse scenario = parseScenario(text);
    if (!scenario.error.empty()) {
        std::printf("ERR %s: %s\n", file.c_str(), scenario.error.c_str());
        return kExitError;
    }

    ControlClient conn(timeoutMs);
    std::string error;
    if (!conn.open(socketPath, error)) {
        std::fprintf(stderr, "isdnsim: %s\n", error.c_str());
        return kExitNoExchange;
    }
    std::vector<std::string> callIds;  // exchange call id of the file's call n at n-1
    const auto start = std::chrono::steady_clock::now();
    for (const ScenarioEvent &ev : scenario.events) {
        // Times count from the start of the connection, not from the previous event. If a reply
        // ran late, sleep_until returns at once and the next event follows without waiting.
        std::this_thread::sleep_until(start + std::chrono::duration<double>(ev.at));
        std::vector<std::string> words = ev.words;
        // parseScenario allows only numbers of calls placed by earlier lines, and each such call
        // pushed its id below before play reached this event, so the index is in range. Example:
        // "expect 2 connected" becomes {expect, <id of call 2>, connected}.
        if (ev.callRef > 0)
            words[1] = callIds[size_t(ev.callRef) - 1];
        std::string line;
        if (ev.expect) {
            // An expect line is sent as a state query for that call, and the comparison happens
            // locally below.
            line = "state " + words[1];
        } else {
            for (const std::string &w : words)
                line += (line.empty() ? "" : " ") + w;
        }
        std::printf("at %.3f > %s\n", ev.at, line.c_str());
        auto reply = conn.request(line);
        if (!reply) {
            std::fprintf(stderr, "isdnsim: the exchange stopped answering\n");
            return kExitNoExchange;
        }
        if (printReply(*reply) != kExitOk) {
            std::printf("ERR line %d failed\n", ev.line);
            return kExitError;
        }
        if (ev.kind == ControlCommand::Kind::Call) {
            // The id is the third word of the last reply line. A reply too short to hold it
            // records "0", so that later call numbers still line up.
            auto w = splitWords(reply->back());  // OK call <id> plci ...
            callIds.push_back(w.size() > 2 ? w[2] : "0");
        }
        if (ev.expect) {
            // The state is the word after the last "state" in the first reply line. Without one it
            // stays empty and counts as a mismatch.
            auto w = splitWords(reply->front());
            std::string state;
            for (size_t i = 0; i + 1 < w.size(); ++i)
                if (w[i] == "state")
                    state = w[i + 1];
            if (state != ev.expectedState) {
                std::printf("ERR line %d: call %d is %s, expected %s\n", ev.line, ev.callRef,
                            state.c_str(), ev.expectedState.c_str());
                return kExitError;
            }
        }
    }
    std::printf("OK played %zu events\n", scenario.events.size());
    return kExitOk;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string socketPath = controlSocketPath();
    int timeoutMs = 10000;
    std::vector<std::string> args(argv + 1, argv + argc);
    // Leading option pairs are consumed while at least two words remain. -s is a short form of
    // --socket, and a repeated option keeps its last value.
    while (args.size() >= 2 && (args[0] == "--socket" || args[0] == "-s" || args[0] == "--timeout")) {
        if (args[0] == "--timeout") {
            char *end = nullptr;
            const double seconds = std::strtod(args[1].c_str(), &end);
            // The whole argument must be a number in (0, 86400], so "1.5" gives a timeout of 1500
            // ms.
            if (end == args[1].c_str() || *end || !(seconds > 0 && seconds <= 86400)) {
                std::printf("ERR --timeout needs a number of seconds\n");
                return kExitError;
            }
            timeoutMs = int(seconds * 1000);
        } else {
            socketPath = args[1];
        }
        args.erase(args.begin(), args.begin() + 2);
    }
    // With no command the usage goes to stderr and the exit code is kExitNoExchange. Help that was
    // asked for goes to stdout and exits 0.
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        usage(args.empty() ? stderr : stdout);
        return args.empty() ? kExitNoExchange : kExitOk;
    }
    if (args[0] == "play") {
        if (args.size() != 2) {
            std::printf("ERR usage: isdnsim play <scenario file>\n");
            return kExitError;
        }
        return play(socketPath, args[1], timeoutMs);
    }

    // The remaining words are rejoined with single spaces into one control line, which is both
    // checked locally and sent.
    std::string line;
    for (const std::string &a : args)
        line += (line.empty() ? "" : " ") + a;
    // Refuse a malformed command here, so it fails even without an exchange.
    ParseResult parsed = parseControlCommand(line);
    if (!parsed.command) {
        std::printf("ERR %s\n", parsed.error.c_str());
        return kExitError;
    }
    ControlClient conn(timeoutMs);
    std::string error;
    if (!conn.open(socketPath, error)) {
        std::fprintf(stderr, "isdnsim: %s\n", error.c_str());
        return kExitNoExchange;
    }
    auto reply = conn.request(line);
    if (!reply) {
        std::fprintf(stderr, "isdnsim: no answer from the exchange\n");
        return kExitNoExchange;
    }
    return printReply(*reply);
}
