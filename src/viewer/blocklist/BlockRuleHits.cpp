/*
 * Counts how often each block rule was hit, using the day call-log files, proposes block patterns
 * for a logged number, and pulls the number out of a log grid's caller cell. countRuleHits matches
 * each record against a BlockRuleSet built from the rules and writes the hits back through the
 * rule ids. blockPatternProposals uses libphonenumber to split off the destination code of the
 * number.
 */
#include "viewer/blocklist/BlockRuleHits.h"

#include "blocklist/BlockRuleSet.h"
#include "shared/CallLog.h"

#include <QDir>
#include <phonenumbers/phonenumberutil.h>
#include <unordered_map>

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

void countRuleHits(std::vector<BlockRule> &rules, const QString &logFolder, const NumberNormaliser &normaliser)
{
    // Counts are zeroed first, so a reload replaces earlier hits instead of adding to them, and a
    // rule that no record names stays at zero.
    for (BlockRule &rule : rules) {
        rule.hits = 0;
        rule.lastHit = 0;
    }
    const BlockRuleSet set(rules, normaliser);
    // The matched rule is mapped back to its index in rules by id. With duplicate ids, emplace
    // keeps the first index.
    std::unordered_map<qint64, size_t> byId;
    for (size_t i = 0; i < rules.size(); ++i)
        byId.emplace(rules[i].id, i);
    const QStringList files = QDir(logFolder).entryList({QStringLiteral("call_*.log")}, QDir::Files);
    for (const QString &name : files) {
        std::vector<CallLogRecord> records;
        try {
            records = ReadProtokollItems(QDir(logFolder).filePath(name));
        } catch (const std::exception &) {
            continue; // an unreadable day counts nothing
        }
        for (const CallLogRecord &record : records) {
            // A record without a caller name cannot carry a rule's label.
            if (record.CallerName.isEmpty())
                continue;
            const BlockRule *rule = set.match(record.Caller);
            // The expected name is the label, or the pattern when the label is empty. A rule with
            // pattern "0900*" and no label counts only records named "0900*", even when other
            // records' numbers match it.
            if (!rule || (rule->label.isEmpty() ? rule->pattern : rule->label) != record.CallerName)
                continue;
            BlockRule &counted = rules[byId[rule->id]];
            ++counted.hits;
            // The largest call time is kept, so the order of the files does not matter.
            counted.lastHit = std::max(counted.lastHit, double(record.CallTime));
        }
    }
}

QStringList blockPatternProposals(const QString &number, const NumberNormaliser &normaliser)
{
    QStringList out;
    const QString trimmed = number.trimmed();
    if (NumberNormaliser::isWithheldWord(trimmed))
        return {QStringLiteral("unterdrückt")};
    if (normaliser.numberKey(trimmed).empty())
        return out;
    out << trimmed;
    PhoneNumberUtil *util = PhoneNumberUtil::GetInstance();
    std::string region;
    util->GetRegionCodeForCountryCode(std::stoi(normaliser.countryCode()), &region);
    PhoneNumber parsed;
    if (util->Parse(trimmed.toStdString(), region, &parsed) != PhoneNumberUtil::NO_PARSING_ERROR)
        return out;
    std::string national;
    util->GetNationalSignificantNumber(parsed, &national);
    const int codeLength = util->GetLengthOfNationalDestinationCode(parsed);
    // No range is offered when there is no destination code or when the code is the whole national
    // number.
    if (codeLength <= 0 || size_t(codeLength) >= national.size())
        return out;
    const std::string code = national.substr(0, size_t(codeLength));
    // With trunk prefix "0", code "30" and the home country, the range is "030*". For a foreign
    // country code 43 with code "1", it is "+431*".
    const QString range = std::to_string(parsed.country_code()) == normaliser.countryCode()
                              ? QString::fromStdString(normaliser.trunkPrefix() + code + "*")
                              : QStringLiteral("+%1%2*").arg(parsed.country_code()).arg(QString::fromStdString(code));
    out << range;
    return out;
}

QString loggedNumberOf(const QString &callerCell)
{
    QString text = callerCell;
    // For "Name\r(0301234)", open is 4 and the size is 14, so mid(6, 7) gives "0301234".
    const qsizetype open = text.lastIndexOf(QStringLiteral("\r("));
    if (open >= 0 && text.endsWith(QLatin1Char(')')))
        text = text.mid(open + 2, text.size() - open - 3);
    if (NumberNormaliser::isWithheldWord(text))
        return text;
    // Any character other than a digit, '+', space, '/' or '-' marks the text as a name.
    for (const QChar c : text)
        if (!c.isDigit() && c != u'+' && c != u' ' && c != u'/' && c != u'-')
            return QString(); // a contact's name
    return text;
}
