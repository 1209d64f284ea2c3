/*
 * Turns one control line into a ControlCommand, or into an error text that names the bad word and,
 * for most mistakes, the usage. parseControlCommand splits the line into blank-separated words and
 * dispatches on the first: call has its own parser for key-value options, commands taking a call
 * number share one number check before a per-verb switch, and the rest are checked for their exact
 * word count. Keyword tables let coding values be given by name or as a decimal or 0x number, and
 * splitWordLines applies the same word splitting to whole files.
 */
#include "ControlCommand.h"

#include <charconv>
#include <cstdio>

namespace capisim {

namespace {

// A name a command line may use in place of a number, and the value it stands for.
struct Keyword {
    const char *name;
    unsigned value;
};

// Q.931 causes as CAPI reasons (0x3480 + cause).
constexpr Keyword kReasons[] = {
    {"normal", 0x3490},   {"caller", 0x3490},    {"busy", 0x3491},
    {"noresponse", 0x3492}, {"noanswer", 0x3493}, {"rejected", 0x3495},
    {"elsewhere", 0x349A}, {"outoforder", 0x349B}, {"unassigned", 0x3481},
    {"congestion", 0x34A2}, {"incompatible", 0x34D8},
};

// Type values sit in bits 4-6 of the octet, which is why parseCall rejects numeric types with any
// other bit set.
constexpr Keyword kNumberTypes[] = {
    {"unknown", 0x00},    {"international", 0x10}, {"national", 0x20},
    {"network", 0x30},    {"subscriber", 0x40},    {"abbreviated", 0x60},
};

constexpr Keyword kNumberPlans[] = {
    {"unknown", 0x0}, {"isdn", 0x1},     {"data", 0x3},
    {"telex", 0x4},   {"national", 0x8}, {"private", 0x9},
};

constexpr Keyword kPresentations[] = {
    {"allowed", 0x00}, {"restricted", 0x20}, {"notavail", 0x40}};

constexpr Keyword kScreenings[] = {
    {"user", 0}, {"passed", 1}, {"failed", 2}, {"network", 3}};

// Accepts decimal, or hex after a 0x or 0X prefix, and only when every character is consumed and
// the value is at most max. For example "0x1F" gives 31, while "31abc" and "-1" give nullopt, and
// "0x" alone is read as decimal and fails on the x.
std::optional<unsigned long> parseNumber(std::string_view s, unsigned long max)
{
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty())
        return std::nullopt;
    unsigned long v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (ec != std::errc() || ptr != s.data() + s.size() || v > max)
        return std::nullopt;
    return v;
}

// Names are tried first, then a plain number up to maxNumeric, so a name and its number give the
// same result: for screening, "passed" and "1" both yield 1.
template <size_t N>
std::optional<unsigned> lookup(const Keyword (&table)[N], std::string_view word,
                               unsigned long maxNumeric)
{
    for (const Keyword &k : table)
        if (word == k.name)
            return k.value;
    if (auto v = parseNumber(word, maxNumeric))
        return unsigned(*v);
    return std::nullopt;
}

// Dial digits are 0-9, * and #. An empty string passes here, so callers that need digits test for
// empty separately.
bool validDigits(std::string_view s)
{
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '*' || c == '#'))
            return false;
    return true;
}

// Words from index from onward are joined without separators before pairing, so "01 02" and "0102"
// give the same two bytes; an odd total of hex digits or any non-hex character refuses the whole
// input. No words at all gives an empty vector, not nullopt.
std::optional<std::vector<uint8_t>> parseHex(const std::vector<std::string> &words, size_t from)
{
    std::string all;
    for (size_t i = from; i < words.size(); ++i)
        all += words[i];
    if (all.size() % 2 != 0)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < all.size(); i += 2) {
        unsigned v = 0;
        auto [ptr, ec] = std::from_chars(all.data() + i, all.data() + i + 2, v, 16);
        if (ec != std::errc() || ptr != all.data() + i + 2)
            return std::nullopt;
        bytes.push_back(uint8_t(v));
    }
    return bytes;
}

// Rebuilds text that splitWords cut apart, using single spaces, so runs of blanks or tabs in a
// display text collapse to one space.
std::string joinFrom(const std::vector<std::string> &words, size_t from)
{
    std::string text;
    for (size_t i = from; i < words.size(); ++i) {
        if (!text.empty())
            text += ' ';
        text += words[i];
    }
    return text;
}

ParseResult fail(std::string message)
{
    return ParseResult{std::nullopt, std::move(message)};
}

// A "user:" prefix marks the subaddress as user specified; "nsap:" or no prefix leaves it
// unmarked, and either prefix is stripped from the text.
Subaddress parseSubaddress(std::string_view word)
{
    Subaddress s;
    if (word.starts_with("user:")) {
        s.userSpecified = true;
        word.remove_prefix(5);
    } else if (word.starts_with("nsap:")) {
        word.remove_prefix(5);
    }
    s.text = std::string(word);
    return s;
}

ParseResult parseCall(const std::vector<std::string> &w)
{
    // call <calling> -> <called> [options]
    // "to" saves quoting the arrow in a shell.
    if (w.size() < 4 || (w[2] != "->" && w[2] != "to"))
        return fail("usage: call <calling|-> -> <called> [cip N] [ctrl N] [options]");
    ControlCommand c;
    c.kind = ControlCommand::Kind::Call;
    // "-" leaves calling.digits empty instead of checking it as a number.
    if (w[1] != "-") {
        if (!validDigits(w[1]))
            return fail("calling number '" + w[1] + "' may hold only 0-9 * #");
        c.calling.digits = w[1];
    }
    if (!validDigits(w[3]) || w[3].empty())
        return fail("called number '" + w[3] + "' may hold only 0-9 * #");
    c.called.digits = w[3];

    // Options come in key/value pairs from the fifth word on; a key without a following value is
    // refused, and a key given twice keeps its last value.
    for (size_t i = 4; i < w.size(); i += 2) {
        const std::string &key = w[i];
        if (i + 1 >= w.size())
            return fail("option '" + key + "' needs a value");
        const std::string &value = w[i + 1];
        std::optional<unsigned> v;
        if (key == "cip") {
            auto n = parseNumber(value, 31);
            if (!n)
                return fail("cip must be a CIP value 0-31, not '" + value + "'");
            c.cip = uint16_t(*n);
        } else if (key == "ctrl") {
            auto n = parseNumber(value, 127);
            if (!n || *n == 0)
                return fail("ctrl must be a controller number 1-127, not '" + value + "'");
            c.controller = uint8_t(*n);
        } else if (key == "type" || key == "dtype") {
            // The mask check refuses numbers with bits outside 0x70: "0x40" passes, "16" (0x10)
            // passes as international, and "0x15" fails because its low bits 0x05 are set.
            if (!(v = lookup(kNumberTypes, value, 0x70)) || (*v & ~0x70u))
                return fail("unknown number type '" + value + "'");
            (key == "type" ? c.calling.type : c.called.type) = uint8_t(*v);
        } else if (key == "plan" || key == "dplan") {
            if (!(v = lookup(kNumberPlans, value, 0x0F)))
                return fail("unknown numbering plan '" + value + "'");
            (key == "plan" ? c.calling.plan : c.called.plan) = uint8_t(*v);
        } else if (key == "pres") {
            // Same check for presentation, allowing only bits 0x60: "0x20" and "0x60" pass, "0x10"
            // fails.
            if (!(v = lookup(kPresentations, value, 0x60)) || (*v & ~0x60u))
                return fail("unknown presentation '" + value + "'");
            c.calling.presentation = uint8_t(*v);
        } else if (key == "screen") {
            if (!(v = lookup(kScreenings, value, 3)))
                return fail("unknown screening '" + value + "'");
            c.calling.screening = uint8_t(*v);
        } else if (key == "csub") {
            c.callingSub = parseSubaddress(value);
        } else if (key == "dsub") {
            c.calledSub = parseSubaddress(value);
        } else if (key == "uus") {
            // The user-user text is a single word, because the line was already split on blanks.
            c.userUserData = value;
        } else if (key == "second") {
            if (!validDigits(value) || value.empty())
                return fail("second calling number '" + value + "' may hold only 0-9 * #");
            c.secondCalling = value;
        } else {
            return fail("unknown call option '" + key + "'");
        }
    }
    return ParseResult{c, {}};
}

ParseResult parseInfo(ControlCommand c, const std::vector<std::string> &w)
{
    const char *usage =
        "usage: info <call> charge N | currency N | display TEXT | message T | element ID HEX";
    if (w.size() < 4)
        return fail(usage);
    const std::string &what = w[2];
    // Charge and currency take exactly one number up to 0xFFFFFFFF, stored under info numbers
    // 0x4000 and 0x4001; any trailing word is refused.
    if (what == "charge" || what == "currency") {
        auto n = parseNumber(w[3], 0xFFFFFFFFul);
        if (!n || w.size() != 4)
            return fail(what + " needs one number");
        c.infoNumber = what == "charge" ? 0x4000 : 0x4001;
        uint32_t v = uint32_t(*n);
        // Least significant byte first: 1000 (0x3E8) becomes E8 03 00 00.
        c.infoElement = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    } else if (what == "display") {
        // Display text may span several words; it is rejoined and limited to 80 characters.
        std::string text = joinFrom(w, 3);
        if (text.size() > 80)
            return fail("display text longer than 80 characters");
        c.infoNumber = 0x28;
        c.infoElement.assign(text.begin(), text.end());
    } else if (what == "message") {
        auto n = parseNumber(w[3], 0x7F);
        if (!n || w.size() != 4)
            return fail("message needs a Q.931 message type 0-0x7F");
        // A message type is carried with bit 15 set: message 0x7B gives info number 0x807B, with
        // no element bytes.
        c.infoNumber = uint16_t(0x8000 | *n);
    } else if (what == "element") {
        auto n = parseNumber(w[3], 0xFF);
        if (!n)
            return fail("element needs an element identifier 0-0xFF");
        // Element contents start at the fifth word and may be absent, giving an empty element;
        // more than 254 bytes are refused.
        auto bytes = parseHex(w, 4);
        if (!bytes)
            return fail("element contents must be hex bytes");
        if (bytes->size() > 254)
            return fail("element contents longer than 254 bytes");
        c.infoNumber = uint16_t(*n);
        c.infoElement = std::move(*bytes);
    } else {
        return fail(usage);
    }
    return ParseResult{c, {}};
}

}  // namespace

// Line numbers count every line, including blank and comment-only ones, so they match an editor's
// numbering. A last line without a newline is still read, and a '#' anywhere cuts the rest of its
// line.
std::vector<WordLine> splitWordLines(std::string_view text)
{
    std::vector<WordLine> lines;
    int lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (auto hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        auto words = splitWords(line);
        if (!words.empty())
            lines.push_back({lineNo, std::move(words)});
    }
    return lines;
}

// Carriage returns count as blanks, so CRLF files split the same as LF ones; empty or all-blank
// input gives no words.
std::vector<std::string> splitWords(std::string_view line)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        if (i > start)
            words.emplace_back(line.substr(start, i - start));
    }
    return words;
}

// These are the seven verbs for which parseControlCommand reads the second word as a call number.
bool takesCallId(ControlCommand::Kind kind)
{
    using K = ControlCommand::Kind;
    return kind == K::Hangup || kind == K::Answer || kind == K::Info || kind == K::B3 ||
           kind == K::Data || kind == K::State || kind == K::Facility;
}

const char *hangupReasonHelp()
{
    return "caller|normal 0x3490, busy 0x3491, noresponse 0x3492, noanswer 0x3493, "
           "rejected 0x3495, elsewhere 0x349A, outoforder 0x349B, unassigned 0x3481, "
           "congestion 0x34A2, incompatible 0x34D8, or any number";
}

std::string controlHelpText()
{
    return "call <calling|-> -> <called> [cip N] [ctrl N] [type T] [plan P] [pres P] "
           "[screen S] [dtype T] [dplan P] [csub S] [dsub S] [uus TEXT] [second NUMBER]\n"
           "hangup <call> [reason]\n"
           "answer <call>\n"
           "info <call> charge N | currency N | display TEXT | message T | element ID HEX\n"
           "b3 <call>\n"
           "data <call> <hex>\n"
           "facility <call> <selector> [hex parameter]\n"
           "set response|noanswer|connectdelay <milliseconds>\n"
           "calls\n"
           "state <call>\n"
           "apps\n"
           "violations\n"
           "trace on <file> | trace off\n"
           "reset\n"
           "ping\n"
           "help";
}

ParseResult parseControlCommand(std::string_view line)
{
    auto w = splitWords(line);
    if (w.empty())
        return fail("empty command");
    using K = ControlCommand::Kind;
    const std::string &verb = w[0];

    if (verb == "call")
        return parseCall(w);

    ControlCommand c;
    // Commands that take nothing are refused when any word follows, so "ping now" is an error.
    auto noArgs = [&](K kind) -> ParseResult {
        if (w.size() != 1)
            return fail(verb + " takes no arguments");
        c.kind = kind;
        return ParseResult{c, {}};
    };
    if (verb == "calls")
        return noArgs(K::Calls);
    if (verb == "apps")
        return noArgs(K::Apps);
    if (verb == "violations")
        return noArgs(K::Violations);
    if (verb == "reset")
        return noArgs(K::Reset);
    if (verb == "ping")
        return noArgs(K::Ping);
    if (verb == "help")
        return noArgs(K::Help);

    if (verb == "set") {
        c.kind = K::Set;
        // The number is parsed only when there are exactly three words, and !v is tested first, so
        // w[1] is never read for a bare "set". The limit is one day in milliseconds, 86,400,000.
        auto v = w.size() == 3 ? parseNumber(w[2], 24u * 3600 * 1000) : std::nullopt;
        if (!v || (w[1] != "response" && w[1] != "noanswer" && w[1] != "connectdelay"))
            return fail("usage: set response|noanswer|connectdelay <milliseconds>");
        c.setting = w[1];
        c.settingValue = uint32_t(*v);
        return ParseResult{c, {}};
    }

    if (verb == "trace") {
        c.kind = K::Trace;
        // Only "trace on FILE" or "trace off" are accepted, and the file name must be a single
        // word.
        if (w.size() == 3 && w[1] == "on") {
            c.traceOn = true;
            c.tracePath = w[2];
            return ParseResult{c, {}};
        }
        if (w.size() == 2 && w[1] == "off")
            return ParseResult{c, {}};
        return fail("usage: trace on <file> | trace off");
    }

    K kind;
    if (verb == "hangup")
        kind = K::Hangup;
    else if (verb == "answer")
        kind = K::Answer;
    else if (verb == "info")
        kind = K::Info;
    else if (verb == "b3")
        kind = K::B3;
    else if (verb == "data")
        kind = K::Data;
    else if (verb == "state")
        kind = K::State;
    else if (verb == "facility")
        kind = K::Facility;
    else
        return fail("unknown command '" + verb + "' (try help)");

    c.kind = kind;
    if (w.size() < 2)
        return fail(verb + " needs a call number");
    // Call numbers run from 1 to 0x7FFFFFFF, so the value always fits the int callId; 0 is
    // refused.
    auto id = parseNumber(w[1], 0x7FFFFFFF);
    if (!id || *id == 0)
        return fail("call number must be a positive number, not '" + w[1] + "'");
    c.callId = int(*id);

    switch (kind) {
    case K::Hangup:
        // The reason is optional and keeps the default 0x3490 when absent; "busy" gives 0x3491,
        // and any number up to 0xFFFF is taken as is.
        if (w.size() > 3)
            return fail("usage: hangup <call> [reason]");
        if (w.size() == 3) {
            auto r = lookup(kReasons, w[2], 0xFFFF);
            if (!r)
                return fail("unknown reason '" + w[2] + "': " + hangupReasonHelp());
            c.reason = uint16_t(*r);
        }
        return ParseResult{c, {}};
    case K::Info:
        return parseInfo(c, w);
    case K::Data: {
        // Hex is parsed before the word count is checked; with no hex words it yields an empty
        // vector, which the empty test also refuses.
        auto bytes = parseHex(w, 2);
        if (w.size() < 3 || !bytes || bytes->empty())
            return fail("usage: data <call> <hex bytes>");
        if (bytes->size() > 2048)
            return fail("data block longer than 2048 bytes");
        c.data = std::move(*bytes);
        return ParseResult{c, {}};
    }
    case K::Facility: {
        // The selector is required; the hex parameter after it may be absent, leaving an empty
        // vector.
        auto selector = w.size() >= 3 ? parseNumber(w[2], 0xFFFF) : std::nullopt;
        auto bytes = parseHex(w, 3);
        if (!selector || !bytes)
            return fail("usage: facility <call> <selector> [hex parameter]");
        if (bytes->size() > 254)
            return fail("facility parameter longer than 254 bytes");
        c.facilitySelector = uint16_t(*selector);
        c.facilityParameter = std::move(*bytes);
        return ParseResult{c, {}};
    }
    // Answer, B3 and State end up here and accept nothing beyond the call number.
    default:
        if (w.size() != 2)
            return fail(verb + " takes only a call number");
        return ParseResult{c, {}};
    }
}

}  // namespace capisim
