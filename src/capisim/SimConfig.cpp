/*
 * Reads the simulated exchange's settings from a keyword-per-line text and from environment
 * variables. parseSimConfig works on a copy of the caller's config and writes it back only when
 * every line is accepted, so a refused file changes nothing. loadSimConfig starts from the
 * defaults and applies the file named by VELMORA_CAPISIM_CONFIG, if there is one. It then lets
 * VELMORA_CAPISIM_INSTALLED and VELMORA_CAPISIM_STRICT override the result, even when the file
 * failed.
 */
#include "SimConfig.h"

#include "ControlCommand.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace capisim {

namespace {

// Parses an unsigned 32-bit number, read as hexadecimal after a 0x or 0X prefix: "0x1F" and "31"
// both give 31. A bare "0x" has only two characters, so it is read as decimal and refused at the
// 'x'. Signs, trailing text and values above 4294967295 are refused too.
bool number(const std::string &s, uint32_t &out)
{
    std::string_view v = s;
    int base = 10;
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        base = 16;
        v.remove_prefix(2);
    }
    if (v.empty())
        return false;
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), out, base);
    return ec == std::errc() && ptr == v.data() + v.size();
}

}  // namespace

bool parseSimConfig(std::string_view text, SimConfig &config, std::string &error)
{
    SimConfig result = config;
    // Set by the first controller line, which drops the default controller so that the file lists
    // every controller itself.
    bool controllersGiven = false;
    for (const auto &[lineNo, w] : splitWordLines(text)) {
        auto bad = [&](const std::string &what) {
            error = "line " + std::to_string(lineNo) + ": " + what;
            return false;
        };
        const std::string &key = w[0];
        if (key == "installed") {
            if (w.size() != 2 || (w[1] != "yes" && w[1] != "no"))
                return bad("installed takes yes or no");
            result.installed = w[1] == "yes";
        } else if (key == "manufacturer") {
            // Rejoins the remaining words with single spaces, so the manufacturer text may contain
            // spaces.
            std::string rest;
            for (size_t i = 1; i < w.size(); ++i)
                rest += (i > 1 ? " " : "") + w[i];
            if (rest.empty() || rest.size() > 63)
                return bad("manufacturer needs a text of 1-63 characters");
            result.manufacturer = rest;
        } else if (key == "serial") {
            if (w.size() != 2 || w[1].size() > 7)
                return bad("serial needs one word of at most 7 characters");
            result.serial = w[1];
        } else if (key == "version") {
            uint32_t v[4];
            if (w.size() != 5)
                return bad("version needs four numbers");
            for (int i = 0; i < 4; ++i)
                if (!number(w[size_t(i) + 1], v[i]))
                    return bad("version needs four numbers");
            result.capiMajor = v[0];
            result.capiMinor = v[1];
            result.manufacturerMajor = v[2];
            result.manufacturerMinor = v[3];
        } else if (key == "response" || key == "noanswer" || key == "connectdelay") {
            // The conditional expression below picks which field receives the value: "noanswer
            // 30000" sets noAnswerMs to 30000.
            uint32_t ms = 0;
            if (w.size() != 2 || !number(w[1], ms))
                return bad(key + " needs a number of milliseconds");
            (key == "response" ? result.responseTimeoutMs
                               : key == "noanswer" ? result.noAnswerMs : result.connectDelayMs) = ms;
        } else if (key == "controller") {
            if (!controllersGiven) {
                result.controllers.clear();
                controllersGiven = true;
            }
            ControllerProfile p;
            uint32_t channels = 0;
            // The first word after the key is the B channel count, and it must fit in 16 bits.
            if (w.size() < 2 || !number(w[1], channels) || channels > 0xFFFF)
                return bad("controller needs its number of B channels");
            p.bChannels = uint16_t(channels);
            // The remaining words are name-value pairs, and options not given keep the
            // ControllerProfile defaults. For example, "controller 30 b1 0x7" yields 30 channels
            // and b1Protocols 7, with default options, b2, b3 and services. A repeated name keeps
            // its last value, and a name with no value after it is refused.
            for (size_t i = 2; i < w.size(); i += 2) {
                uint32_t v = 0;
                if (i + 1 >= w.size() || !number(w[i + 1], v))
                    return bad("controller option '" + w[i] + "' needs a number");
                if (w[i] == "options")
                    p.globalOptions = v;
                else if (w[i] == "b1")
                    p.b1Protocols = v;
                else if (w[i] == "b2")
                    p.b2Protocols = v;
                else if (w[i] == "b3")
                    p.b3Protocols = v;
                else if (w[i] == "services")
                    p.supportedServices = v;
                else
                    return bad("unknown controller option '" + w[i] + "'");
            }
            // Checked after the options are parsed, so a 128th controller line is refused even if
            // it is well formed.
            if (result.controllers.size() >= 127)
                return bad("at most 127 controllers");
            result.controllers.push_back(p);
        } else {
            return bad("unknown key '" + key + "'");
        }
    }
    // The caller's config changes only here, after every line was accepted.
    config = std::move(result);
    return true;
}

SimConfig loadSimConfig(std::string &error)
{
    SimConfig config;
    // An unset or empty variable means there is no file, and the defaults stand.
    if (const char *path = std::getenv("VELMORA_CAPISIM_CONFIG"); path && *path) {
        std::ifstream in(path);
        if (!in) {
            error = std::string("cannot read ") + path;
        } else {
            std::stringstream text;
            text << in.rdbuf();
            // On a parse error config keeps the defaults, since parseSimConfig commits nothing,
            // and the message is prefixed with the file path.
            if (!parseSimConfig(text.str(), config, error))
                error = std::string(path) + ": " + error;
        }
    }
    // Only the exact value "0" forces not installed, and only "1" turns strict mode on. Any other
    // value changes nothing.
    if (const char *inst = std::getenv("VELMORA_CAPISIM_INSTALLED"); inst && std::string(inst) == "0")
        config.installed = false;
    if (const char *strict = std::getenv("VELMORA_CAPISIM_STRICT"); strict && std::string(strict) == "1")
        config.strict = true;
    return config;
}

}  // namespace capisim
