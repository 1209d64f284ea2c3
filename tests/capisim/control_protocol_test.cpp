// Control lines, scenario files and exchange settings are parsed without a
// running exchange.
#include "ControlCommand.h"
#include "ControlSocket.h"
#include "Scenario.h"
#include "SimConfig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace capisim;
using K = ControlCommand::Kind;

TEST(ControlCommand, CallCarriesNumbersAttributesAndOptions)
{
    // A call line gives the calling number, then ->, then the called number, followed by option
    // words that each take one value. The word values map to the codes checked below: national
    // 0x20, isdn 1, restricted 0x20, passed 1, subscriber 0x40 and private 9. A user: prefix on a
    // subaddress sets userSpecified, while a bare subaddress does not.
    auto r = parseControlCommand(
        "call 0301234567 -> 4711 cip 16 ctrl 2 type national plan isdn pres restricted "
        "screen passed dtype subscriber dplan private csub user:12 dsub 34 uus hello");
    ASSERT_TRUE(r.command) << r.error;
    const ControlCommand &c = *r.command;
    EXPECT_EQ(c.kind, K::Call);
    EXPECT_EQ(c.calling.digits, "0301234567");
    EXPECT_EQ(c.called.digits, "4711");
    EXPECT_EQ(c.cip, 16);
    EXPECT_EQ(c.controller, 2);
    EXPECT_EQ(c.calling.type, 0x20);
    EXPECT_EQ(c.calling.plan, 0x1);
    EXPECT_EQ(c.calling.presentation, 0x20);
    EXPECT_EQ(c.calling.screening, 1);
    EXPECT_EQ(c.called.type, 0x40);
    EXPECT_EQ(c.called.plan, 0x9);
    EXPECT_TRUE(c.callingSub.userSpecified);
    EXPECT_EQ(c.callingSub.text, "12");
    EXPECT_FALSE(c.calledSub.userSpecified);
    EXPECT_EQ(c.calledSub.text, "34");
    EXPECT_EQ(c.userUserData, "hello");

    // A lone - gives an empty calling number, and to works like ->. Without options, ctrl defaults
    // to 1 as well.
    auto suppressed = parseControlCommand("call - to 4711");
    ASSERT_TRUE(suppressed.command);
    EXPECT_TRUE(suppressed.command->calling.digits.empty());
    EXPECT_EQ(suppressed.command->cip, 1);  // speech unless told
    EXPECT_EQ(suppressed.command->controller, 1);
}

TEST(ControlCommand, CallIdCommandsAndReasons)
{
    struct Case {
        const char *line;
        K kind;
        int callId;
        uint16_t reason;
        uint16_t infoNumber;
        std::vector<uint8_t> element;
    };
    // Reason stays 0x3490 for every command that does not set one, and hangup accepts a hex code
    // or the words elsewhere, noanswer and busy. Charge and currency become four little-endian
    // bytes (12 gives 0C 00 00 00, 0x0102 gives 02 01 00 00). Display joins its words with single
    // spaces, message carries no element, and element takes its number and hex bytes as given.
    const Case cases[] = {
        {"hangup 3", K::Hangup, 3, 0x3490, 0, {}},
        {"hangup 3 0x349A", K::Hangup, 3, 0x349A, 0, {}},
        {"hangup 4 elsewhere", K::Hangup, 4, 0x349A, 0, {}},
        {"hangup 5 noanswer", K::Hangup, 5, 0x3493, 0, {}},
        {"hangup 5 busy", K::Hangup, 5, 0x3491, 0, {}},
        {"info 2 charge 12", K::Info, 2, 0x3490, 0x4000, {12, 0, 0, 0}},
        {"info 2 currency 0x0102", K::Info, 2, 0x3490, 0x4001, {2, 1, 0, 0}},
        {"info 2 display Hello  you", K::Info, 2, 0x3490, 0x28, {'H', 'e', 'l', 'l', 'o', ' ', 'y', 'o', 'u'}},
        {"info 2 message 0x01", K::Info, 2, 0x3490, 0x8001, {}},
        {"info 2 element 0x1E 8182", K::Info, 2, 0x3490, 0x1E, {0x81, 0x82}},
        {"answer 7", K::Answer, 7, 0x3490, 0, {}},
        {"state 7", K::State, 7, 0x3490, 0, {}},
        {"b3 7", K::B3, 7, 0x3490, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        auto r = parseControlCommand(c.line);
        ASSERT_TRUE(r.command) << r.error;
        EXPECT_EQ(r.command->kind, c.kind);
        EXPECT_EQ(r.command->callId, c.callId);
        EXPECT_EQ(r.command->reason, c.reason);
        EXPECT_EQ(r.command->infoNumber, c.infoNumber);
        EXPECT_EQ(r.command->infoElement, c.element);
        // Every kind in the table takes a call number as its first argument.
        EXPECT_TRUE(takesCallId(c.kind));
    }
    // Hex words are joined into one byte list, so 00ff 10 gives three bytes.
    auto data = parseControlCommand("data 1 00ff 10");
    ASSERT_TRUE(data.command);
    EXPECT_EQ(data.command->data, (std::vector<uint8_t>{0x00, 0xFF, 0x10}));
    auto trace = parseControlCommand("trace on /tmp/x.log");
    ASSERT_TRUE(trace.command);
    EXPECT_TRUE(trace.command->traceOn);
    EXPECT_EQ(trace.command->tracePath, "/tmp/x.log");

    // The first number is the call and the second the selector. The hex words after them are
    // joined, so 0300 0100 gives 03 00 01 00.
    auto facility = parseControlCommand("facility 3 3 0300 0100");
    ASSERT_TRUE(facility.command) << facility.error;
    EXPECT_EQ(facility.command->facilitySelector, 3);
    EXPECT_EQ(facility.command->facilityParameter, (std::vector<uint8_t>{3, 0, 1, 0}));
    auto set = parseControlCommand("set noanswer 2500");
    ASSERT_TRUE(set.command) << set.error;
    EXPECT_EQ(set.command->setting, "noanswer");
    EXPECT_EQ(set.command->settingValue, 2500u);
    // second supplies another calling number, which is checked like the first.
    auto second = parseControlCommand("call 0301 -> 4711 second 0172");
    ASSERT_TRUE(second.command) << second.error;
    EXPECT_EQ(second.command->secondCalling, "0172");
}

TEST(ControlCommand, MalformedLinesNameTheProblem)
{
    struct Case {
        const char *line;
        const char *errorPart;
    };
    // Each line must give no command and an error containing the listed part. A missing -> gives
    // the usage text rather than a number error, a reason past 16 bits counts as unknown, and an
    // odd count of hex digits is rejected.
    const Case cases[] = {
        {"", "empty command"},
        {"   ", "empty command"},
        {"frobnicate 1", "unknown command 'frobnicate'"},
        {"call 0301", "usage: call"},
        {"call 0301 4711 cip 1", "usage: call"},
        {"call 03a1 -> 4711", "calling number '03a1'"},
        {"call 0301 -> 47-11", "called number '47-11'"},
        {"call 0301 -> 4711 cip", "option 'cip' needs a value"},
        {"call 0301 -> 4711 cip 99", "cip must be a CIP value"},
        {"call 0301 -> 4711 cip one", "cip must be a CIP value"},
        {"call 0301 -> 4711 ctrl 0", "ctrl must be"},
        {"call 0301 -> 4711 type weird", "unknown number type 'weird'"},
        {"call 0301 -> 4711 pres 0x10", "unknown presentation"},
        {"call 0301 -> 4711 colour red", "unknown call option 'colour'"},
        {"hangup", "needs a call number"},
        {"hangup x", "call number must be a positive number"},
        {"hangup 0", "call number must be a positive number"},
        {"hangup 1 loudly", "unknown reason 'loudly'"},
        {"hangup 1 0x3490 extra", "usage: hangup"},
        {"hangup 1 0x10000", "unknown reason"},
        {"info 1", "usage: info"},
        {"info 1 charge", "usage: info"},
        {"info 1 charge ten", "charge needs one number"},
        {"info 1 element 0x1E 8", "hex bytes"},
        {"info 1 smell nice", "usage: info"},
        {"data 1", "usage: data"},
        {"data 1 zz", "usage: data"},
        {"trace", "usage: trace"},
        {"trace on", "usage: trace"},
        {"calls now", "takes no arguments"},
        {"answer 1 2", "takes only a call number"},
        {"call 0301 -> 4711 second x1", "second calling number 'x1'"},
        {"facility 1", "usage: facility"},
        {"facility 1 3 0", "usage: facility"},
        {"set noanswer", "usage: set"},
        {"set ringtone 5", "usage: set"},
        {"violations now", "takes no arguments"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        auto r = parseControlCommand(c.line);
        EXPECT_FALSE(r.command);
        // Only find is checked, so the listed text may be just part of a longer message.
        EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << r.error;
    }
}

TEST(Scenario, TimedEventsWithScenarioCallNumbers)
{
    auto s = parseScenario(
        "# a caller who gives up\n"
        "at 0.5 call 0301234567 -> 4711 cip 1   # first call\n"
        "\n"
        "at 1 expect 1 ringing\n"
        "at 3 hangup 1 0x3490\n"
        "at 3 expect 1 ended\n");
    ASSERT_TRUE(s.error.empty()) << s.error;
    ASSERT_EQ(s.events.size(), 4u);
    EXPECT_DOUBLE_EQ(s.events[0].at, 0.5);
    EXPECT_EQ(s.events[0].kind, K::Call);
    EXPECT_EQ(s.events[0].line, 2);
    EXPECT_TRUE(s.events[1].expect);
    // callRef is the scenario's own call number: 1 names the first call placed in the file.
    EXPECT_EQ(s.events[1].callRef, 1);
    EXPECT_EQ(s.events[1].expectedState, "ringing");
    EXPECT_EQ(s.events[2].kind, K::Hangup);
    EXPECT_EQ(s.events[2].callRef, 1);
    // words keeps the command's tokens after the time, without the at prefix.
    EXPECT_EQ(s.events[2].words, (std::vector<std::string>{"hangup", "1", "0x3490"}));
}

TEST(Scenario, BadFilesAreRefusedWithTheLine)
{
    struct Case {
        const char *text;
        const char *error;
    };
    // Times must be non-negative numbers and must not decrease, though equal times are allowed, as
    // the two events at 3 above show. A command that refers to a call must come after the line
    // that places it, and errors from the command parser also gain the line prefix.
    const Case cases[] = {
        {"call 1 -> 2\n", "line 1: expected 'at"},
        {"at\n", "line 1: expected 'at"},
        {"at soon call 1 -> 2\n", "line 1: 'soon' is not a time"},
        {"at -1 call 1 -> 2\n", "line 1: '-1' is not a time"},
        {"at 2 call 1 -> 2\nat 1 hangup 1\n", "line 2: time goes backwards"},
        {"# c\nat 1 hangup 1\n", "line 2: call 1 is not placed before this line"},
        {"at 1 call 1 -> 2\nat 2 expect 1 dancing\n", "line 2: unknown call state 'dancing'"},
        {"at 1 call 1 -> 2\nat 2 expect one ringing\n", "line 2: 'one' is not a call number"},
        {"at 1 call 1 -> 2 cip 99\n", "line 1: cip must be"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        auto s = parseScenario(c.text);
        // A refused file yields no events at all, not even those from lines before the bad one.
        EXPECT_TRUE(s.events.empty());
        EXPECT_NE(s.error.find(c.error), std::string::npos) << s.error;
    }
}

TEST(SimConfig, ControllersAndIdentity)
{
    SimConfig config;
    std::string error;
    // manufacturer loses trailing spaces but keeps inner ones, and the fourth version number
    // becomes manufacturerMinor. Each controller line takes the B-channel count followed by option
    // pairs, and the listed controllers replace the single default one.
    ASSERT_TRUE(parseSimConfig("# two lines\n"
                               "installed yes\n"
                               "manufacturer Test Exchange  \n"
                               "serial 42\n"
                               "version 2 0 3 17\n"
                               "controller 2 options 0x91 services 0x3\n"
                               "controller 30 options 0x01 b1 0x1 b2 0x2 b3 0x4\n",
                               config, error))
        << error;
    EXPECT_TRUE(config.installed);
    EXPECT_EQ(config.manufacturer, "Test Exchange");
    EXPECT_EQ(config.serial, "42");
    EXPECT_EQ(config.manufacturerMinor, 17u);
    ASSERT_EQ(config.controllers.size(), 2u);
    EXPECT_EQ(config.controllers[0].globalOptions, 0x91u);
    EXPECT_EQ(config.controllers[0].supportedServices, 0x3u);
    EXPECT_EQ(config.controllers[1].bChannels, 30);
    EXPECT_EQ(config.controllers[1].b3Protocols, 0x4u);
    // Parsing again into the same config sets the timing keys, in milliseconds.
    ASSERT_TRUE(parseSimConfig("response 500\nnoanswer 9000\nconnectdelay 150\n", config, error)) << error;
    EXPECT_EQ(config.responseTimeoutMs, 500u);
    EXPECT_EQ(config.noAnswerMs, 9000u);
    EXPECT_EQ(config.connectDelayMs, 150u);

    // A default config has one controller with two B channels.
    SimConfig defaults;
    ASSERT_EQ(defaults.controllers.size(), 1u);
    EXPECT_EQ(defaults.controllers[0].bChannels, 2);
    EXPECT_TRUE(defaults.controllers[0].globalOptions & 0x10);  // supplementary services

    // Each error names its line, counting blank lines too.
    const char *bad[][2] = {
        {"installed maybe\n", "line 1: installed"},
        {"\ncontroller\n", "line 2: controller needs"},
        {"controller 2 speed 9\n", "line 1: unknown controller option 'speed'"},
        {"serial 12345678\n", "line 1: serial"},
        {"colour blue\n", "line 1: unknown key 'colour'"},
        {"noanswer soon\n", "line 1: noanswer needs a number of milliseconds"},
    };
    for (auto &b : bad) {
        SimConfig c;
        std::string e;
        EXPECT_FALSE(parseSimConfig(b[0], c, e)) << b[0];
        EXPECT_NE(e.find(b[1]), std::string::npos) << e;
        EXPECT_EQ(c.controllers.size(), 1u);  // untouched on error
    }
}

TEST(ControlSocketFolder, OnlyAPrivateFolderOfOurOwnIsUsed)
{
    // mkdtemp gives a private root, and each case then works on its own subfolder below it, named
    // f0, f1 and so on.
    char tmpl[] = "/tmp/capisim-folder-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    struct Case {
        const char *name;
        std::function<void(const std::string &folder)> prepare;
        bool usable;
        const char *errorPart;
    };
    // A missing folder is created. An existing folder open to other users, a symlink (even one
    // pointing to a real folder) or a plain file are all refused. An empty errorPart always
    // matches, because find of an empty string returns 0.
    const Case cases[] = {
        {"missing, created", [](const std::string &) {}, true, ""},
        {"open to others", [](const std::string &f) { ::mkdir(f.c_str(), 0755); }, false, "open to other users"},
        {"a symlink", [&](const std::string &f) { ::symlink(root.c_str(), f.c_str()); }, false, "is not a folder"},
        {"a file", [](const std::string &f) { std::ofstream(f) << "x"; }, false, "is not a folder"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = root + "/f" + std::to_string(n++);
        c.prepare(folder);
        std::string error;
        EXPECT_EQ(ensureSocketFolder(folder + "/capisim.sock", error), c.usable);
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        if (c.usable) {
            struct stat st{};
            ASSERT_EQ(::stat(folder.c_str(), &st), 0);
            // The created folder must be readable, writable and searchable by its owner only.
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
    }
    // Removes the root together with every subfolder, link and file the cases made.
    std::filesystem::remove_all(root);
}
