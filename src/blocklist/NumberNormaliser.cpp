/*
 * Turns typed phone numbers and block patterns into one digit key. compactForm strips separators.
 * internationalForm removes a "+" or "00", or replaces the home trunk prefix with the home country
 * code. dropTrunkPrefix removes a trunk prefix written after a country code. numberKey gives
 * prefixed numbers to libphonenumber first and falls back to internationalForm. patternKey sends
 * withheld words, a lone "*" and wildcard-free patterns through that same path. The home country
 * is resolved once, at first use, in state that copies of the normaliser share.
 */
#include "blocklist/NumberNormaliser.h"

#include <phonenumbers/phonenumberutil.h>

#include <algorithm>

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

namespace {

// Matched against the whole trimmed, lower-cased text only, so "Anonym" matches but "anonym 123"
// does not.
const char *const kWithheldWords[] = {"unterdrückt", "nummer unterdrückt", "anonym", "withheld"};

bool isSeparator(QChar c)
{
    // Only these are skipped by compactForm; any other character that is not a digit or an allowed
    // sign makes its result empty.
    return c == u' ' || c == u'-' || c == u'/' || c == u'(' || c == u')' || c == u'.' || c == u'\t';
}

// Digits, a leading '+', '?' and a final '*'; separators dropped. Empty on
// anything else.
std::string compactForm(QStringView text, bool wildcards)
{
    // Example: "+49 (0)30-1234" without wildcards gives "+490301234". A '+' after a digit, or a
    // '*' with anything but spaces after it (as in "09*1"), falls to the last branch and empties
    // the result.
    std::string out;
    const QStringView t = text.trimmed();
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c >= u'0' && c <= u'9')
            out += char(c.unicode());
        else if (c == u'+' && out.empty())
            out += '+';
        else if (wildcards && c == u'?')
            out += '?';
        else if (wildcards && c == u'*' && t.mid(i + 1).trimmed().isEmpty())
            out += '*';
        else if (!isSeparator(c))
            return {};
    }
    return out;
}

std::string trunkPrefixOf(int countryCode)
{
    // The national dialling prefix of the code's region, with non-digits stripped; it is empty
    // when the region has none.
    std::string region;
    PhoneNumberUtil::GetInstance()->GetRegionCodeForCountryCode(countryCode, &region);
    std::string prefix;
    PhoneNumberUtil::GetInstance()->GetNddPrefixForRegion(region, true, &prefix);
    return prefix;
}

bool allDigits(const std::string &s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

NumberNormaliser::NumberNormaliser(const QString &countryCode) : country_(std::make_shared<LazyCountry>())
{
    // Only the text is kept here; libphonenumber is not touched until country() is first called.
    country_->asGiven = countryCode;
}

const NumberNormaliser::Country &NumberNormaliser::country() const
{
    // The first caller on any copy resolves the country; callers running at the same time wait in
    // call_once. "0049" and "+49" both reduce to "49". An empty code, a code longer than three
    // digits, or a code that libphonenumber maps to "ZZ" falls back to 49.
    std::call_once(country_->resolved, [c = country_.get()] {
        std::string digits = compactForm(c->asGiven, false);
        if (!digits.empty() && digits[0] == '+')
            digits.erase(0, 1);
        else if (digits.rfind("00", 0) == 0)
            digits.erase(0, 2);
        PhoneNumberUtil *util = PhoneNumberUtil::GetInstance();
        if (digits.empty() || digits.size() > 3 || !allDigits(digits))
            digits = "49";
        util->GetRegionCodeForCountryCode(std::stoi(digits), &c->value.region);
        if (c->value.region == "ZZ") {
            digits = "49";
            util->GetRegionCodeForCountryCode(49, &c->value.region);
        }
        c->value.code = digits;
        // For the home region this is the "0" of "0301234", which internationalForm later
        // replaces.
        util->GetNddPrefixForRegion(c->value.region, true, &c->value.trunkPrefix);
    });
    return country_->value;
}

bool NumberNormaliser::isWithheldWord(QStringView text)
{
    const QString t = text.trimmed().toString().toLower();
    for (const char *word : kWithheldWords)
        if (t == QString::fromUtf8(word))
            return true;
    return false;
}

// The country code is the shortest leading digit group libphonenumber knows
// (codes are prefix-free); its trunk prefix after it is dropped.
std::string NumberNormaliser::dropTrunkPrefix(const std::string &international) const
{
    PhoneNumberUtil *util = PhoneNumberUtil::GetInstance();
    // n stays below the length, so at least one digit follows the code. For "490301234", "4" gives
    // ZZ and is skipped. "49" is known, and its prefix "0" follows it, so the result is
    // "49301234".
    for (size_t n = 1; n <= 3 && n < international.size(); ++n) {
        const std::string code = international.substr(0, n);
        // A wildcard inside the first digits ends the search, and the text is returned unchanged.
        if (!allDigits(code))
            break;
        std::string region;
        util->GetRegionCodeForCountryCode(std::stoi(code), &region);
        if (region == "ZZ")
            continue;
        // The home code uses the cached prefix; any other code looks its prefix up again.
        const std::string prefix = code == countryCode() ? trunkPrefix() : trunkPrefixOf(std::stoi(code));
        // The prefix is dropped only when a digit follows it, so "490" stays "490".
        if (!prefix.empty() && international.compare(n, prefix.size(), prefix) == 0
            && international.size() > n + prefix.size())
            return code + international.substr(n + prefix.size());
        // Country codes are prefix-free, so the first known code decides, whether or not a prefix
        // followed it.
        break;
    }
    return international;
}

// A lone "+" or "00" gives nullopt. "0301234" becomes "49301234" with home code 49. "1234" stays
// as it is. Wildcards pass through, so "0900*" becomes "49900*". "00" is tested before the trunk
// prefix, so "0049…" counts as international.
std::optional<std::string> NumberNormaliser::internationalForm(const std::string &compact) const
{
    if (compact.empty())
        return std::nullopt;
    if (compact[0] == '+')
        return compact.size() > 1 ? std::optional(dropTrunkPrefix(compact.substr(1))) : std::nullopt;
    if (compact.rfind("00", 0) == 0)
        return compact.size() > 2 ? std::optional(dropTrunkPrefix(compact.substr(2))) : std::nullopt;
    const Country &home = country();
    if (!home.trunkPrefix.empty() && compact.rfind(home.trunkPrefix, 0) == 0)
        return home.code + compact.substr(home.trunkPrefix.size());
    return compact; // no prefix: a local number or an extension
}

std::string NumberNormaliser::numberKey(QStringView text) const
{
    const std::string compact = compactForm(text, false);
    // A lone "+" leaves no digits, which is treated like a withheld caller.
    if (compact.empty() || compact == "+")
        return {};
    // A whole number is read by libphonenumber, which knows each country's
    // own ways (an Italian leading zero, a trunk prefix after "+44").
    const Country &home = country();
    // Only numbers with a prefix are parsed; a bare local number or extension would be wrongly
    // completed as a national one.
    if (compact[0] == '+' || compact.rfind("00", 0) == 0
        || (!home.trunkPrefix.empty() && compact.rfind(home.trunkPrefix, 0) == 0)) {
        PhoneNumber number;
        PhoneNumberUtil *util = PhoneNumberUtil::GetInstance();
        // When parsing fails, the number falls through to the same internationalForm path that
        // patterns use.
        if (util->Parse(compact, home.region, &number) == PhoneNumberUtil::NO_PARSING_ERROR) {
            std::string e164;
            util->Format(number, PhoneNumberUtil::E164, &e164);
            // libphonenumber leaves the trunk prefix in a number too short
            // or too long for its country; the patterns never keep it.
            if (e164.size() > 1)
                return dropTrunkPrefix(e164.substr(1));
        }
    }
    return internationalForm(compact).value_or(std::string());
}

std::optional<std::string> NumberNormaliser::patternKey(QStringView text) const
{
    // Tested before compactForm, which would reject the letters.
    if (isWithheldWord(text))
        return std::string(kWithheldKey);
    const std::string compact = compactForm(text, true);
    if (compact == "*")
        return compact; // every caller not in the contacts
    if (compact.empty() || compact == "+")
        return std::nullopt;
    // Without wildcards a pattern gets exactly the key of a number, so a rule for "0900 1234"
    // meets a call from "+49 900 1234".
    if (compact.find_first_of("?*") == std::string::npos) {
        std::string key = numberKey(text);
        return key.empty() ? std::nullopt : std::optional(key);
    }
    // A pattern starts with a digit or "+"; the prefixes themselves are never wild.
    if (compact[0] == '?' || compact[0] == '*')
        return std::nullopt;
    auto key = internationalForm(compact);
    // The key must start with a digit. "+?1" reduces to "?1" and "00*" to "*", so both are
    // rejected.
    if (!key || key->empty() || (*key)[0] < '0' || (*key)[0] > '9')
        return std::nullopt;
    return key;
}
