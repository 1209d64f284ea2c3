#pragma once
// One international digit form for calling numbers and block patterns, so
// that "+49 900 1234", "0049 900 1234" and "0900 1234" meet the same rule.
// National forms are completed with the country code from the settings; the
// trunk prefix of a country ("0" in Germany) is dropped after its code, also
// where people write "+49 (0)30". Numbers without any prefix (an extension,
// a local number) stay as they are.
#include <QString>
#include <QStringView>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class NumberNormaliser {
public:
    // The key of the rule for withheld callers.
    static constexpr const char *kWithheldKey = "-";

    // countryCode as the settings hold it: "49", "+49" or "0049"; anything
    // unusable falls back to Germany.
    explicit NumberNormaliser(const QString &countryCode = QStringLiteral("49"));

    const std::string &countryCode() const { return country().code; }
    const std::string &trunkPrefix() const { return country().trunkPrefix; }

    // The digits of a received or dialled number; empty for no digits
    // (a withheld caller).
    std::string numberKey(QStringView text) const;
    // The key of a pattern: digits, '?' for one digit, a final '*' for any
    // rest, or kWithheldKey; nullopt when the text is no pattern.
    std::optional<std::string> patternKey(QStringView text) const;

    // True for the words that name withheld callers.
    static bool isWithheldWord(QStringView text);

private:
    // '+'-international or prefix-completed digits; wildcards pass through.
    std::optional<std::string> internationalForm(const std::string &compact) const;
    std::string dropTrunkPrefix(const std::string &international) const;

    // Looked up in libphonenumber at the first use: its tables take some
    // megabytes, which a monitor without block rules never needs.
    struct Country {
        std::string code;
        std::string region;
        std::string trunkPrefix;
    };
    struct LazyCountry {
        QString asGiven;
        std::once_flag resolved;
        Country value;
    };
    const Country &country() const;

    std::shared_ptr<LazyCountry> country_;  // shared by copies
};
