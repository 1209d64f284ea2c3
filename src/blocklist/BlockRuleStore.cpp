/*
 * Keeps block rules in the blockrule table. loadRules reads every row in ascending id order.
 * addRule, importLines and storeHits run their writes through inTransaction, which commits on
 * success, and on any exception rolls back and rethrows. updateRule and deleteRule execute on
 * their own. importLines merges a parsed list into the stored rules by normalised pattern key.
 */
#include "blocklist/BlockRuleStore.h"

#include "shared/Dataset.h"

#include <unordered_map>

namespace {

const QString kSelectRules = QStringLiteral(
    "SELECT id, pattern, action, label, enabled, hits, lasthit FROM blockrule ORDER BY id");
const QString kInsertRule = QStringLiteral(
    "INSERT INTO blockrule (pattern, action, label, enabled, hits, lasthit) VALUES (:p, :a, :l, :e, :h, :t)");
const QString kUpdateRule = QStringLiteral(
    "UPDATE blockrule SET pattern = :p, action = :a, label = :l, enabled = :e, hits = :h, lasthit = :t WHERE id = :id");
const QString kDeleteRule = QStringLiteral("DELETE FROM blockrule WHERE id = :id");
const QString kUpdateHits = QStringLiteral("UPDATE blockrule SET hits = :h, lasthit = :t WHERE id = :id");

void bindRule(DatabaseQuery &q, const BlockRule &rule)
{
    // Parameter indices follow the placeholder order in kInsertRule and kUpdateRule. Pattern and
    // label are cut to the rule limits.
    q.Params(0).setAsString(rule.pattern.left(BlockRule::kPatternChars));
    q.Params(1).setAsInteger(int(rule.action));
    q.Params(2).setAsString(rule.label.left(BlockRule::kLabelChars));
    q.Params(3).setAsBoolean(rule.enabled);
    q.Params(4).setAsInteger(rule.hits);
    // Seventeen significant digits let the day serial read back as the same double.
    q.Params(5).setAsString(QString::number(rule.lastHit, 'g', 17));
}

} // namespace

std::vector<BlockRule> BlockRuleStore::loadRules() const
{
    DatabaseQuery q(connection_);
    q.SQL << kSelectRules;
    q.Open();
    std::vector<BlockRule> rules;
    rules.reserve(size_t(q.RecordCount()));
    const int id = q.fieldIndex(QStringLiteral("id")), pattern = q.fieldIndex(QStringLiteral("pattern")),
              action = q.fieldIndex(QStringLiteral("action")), label = q.fieldIndex(QStringLiteral("label")),
              enabled = q.fieldIndex(QStringLiteral("enabled")), hits = q.fieldIndex(QStringLiteral("hits")),
              lastHit = q.fieldIndex(QStringLiteral("lasthit"));
    for (int row = 0; row < q.RecordCount(); ++row) {
        BlockRule rule;
        rule.id = q.Value(row, id).toLongLong();
        rule.pattern = q.Value(row, pattern).toString();
        // Any stored action other than Silent's value is read as Reject.
        rule.action = q.Value(row, action).toInt() == int(BlockAction::Silent) ? BlockAction::Silent : BlockAction::Reject;
        rule.label = q.Value(row, label).toString();
        rule.enabled = QueryField(q.Value(row, enabled)).asBoolean();
        rule.hits = q.Value(row, hits).toInt();
        rule.lastHit = q.Value(row, lastHit).toDouble();
        rules.push_back(std::move(rule));
    }
    return rules;
}

template <typename Work> void BlockRuleStore::inTransaction(Work work)
{
    // The begin statement comes from the database dialect; COMMIT and ROLLBACK are sent as plain
    // SQL.
    connection_->execDirect(QString::fromLatin1(connection_->Dialect().beginWrite));
    try {
        work();
        connection_->execDirect(QStringLiteral("COMMIT"));
    } catch (...) {
        // If the rollback itself throws a std::exception, it is swallowed, so the rethrow reports
        // the first failure.
        try {
            connection_->execDirect(QStringLiteral("ROLLBACK"));
        } catch (const std::exception &) {
            // the original failure is the one to report
        }
        throw;
    }
}

qint64 BlockRuleStore::insertRule(const BlockRule &rule)
{
    DatabaseQuery q(connection_);
    q.SQL << kInsertRule;
    bindRule(q, rule);
    q.execSQL();
    DatabaseQuery last(connection_);
    // The new id is taken as the table's highest id, or 0 when the query returns no row.
    last.SQL << QStringLiteral("SELECT max(id) AS id FROM blockrule");
    last.Open();
    return last.RecordCount() > 0 ? last.Value(0, 0).toLongLong() : 0;
}

qint64 BlockRuleStore::addRule(const BlockRule &rule)
{
    qint64 id = 0;
    inTransaction([&] { id = insertRule(rule); });
    return id;
}

void BlockRuleStore::updateRule(const BlockRule &rule)
{
    // Runs with no transaction of its own; the id goes into the seventh parameter, :id.
    DatabaseQuery q(connection_);
    q.SQL << kUpdateRule;
    bindRule(q, rule);
    q.Params(6).setAsString(QString::number(rule.id));
    q.execSQL();
}

void BlockRuleStore::deleteRule(qint64 id)
{
    DatabaseQuery q(connection_);
    q.SQL << kDeleteRule;
    q.Params(0).setAsString(QString::number(id));
    q.execSQL();
}

BlockListImport BlockRuleStore::importLines(const std::vector<BlockListLine> &lines, const NumberNormaliser &normaliser)
{
    BlockListImport result;
    inTransaction([&] {
        // Reads the stored rules inside the same transaction. byKey keeps the first rule for each
        // key, and a stored rule whose pattern does not normalise matches no line.
        std::vector<BlockRule> rules = loadRules();
        std::unordered_map<std::string, size_t> byKey;
        for (size_t i = 0; i < rules.size(); ++i)
            if (const auto key = normaliser.patternKey(rules[i].pattern))
                byKey.emplace(*key, i);
        // Both statements are set up once and rebound for each line.
        DatabaseQuery insert(connection_);
        insert.SQL << kInsertRule;
        DatabaseQuery update(connection_);
        update.SQL << kUpdateRule;
        std::unordered_map<std::string, size_t> addedNow;
        for (const BlockListLine &line : lines) {
            auto known = byKey.find(line.key);
            if (known == byKey.end()) {
                // addedNow is not merged into byKey, so a later line with the same new key is
                // skipped and counted nowhere.
                if (addedNow.contains(line.key))
                    continue; // twice in the list: the first line counts
                // On or off as the list says; a rule already here keeps the
                // user's own choice.
                BlockRule rule = line.rule;
                bindRule(insert, rule);
                insert.execSQL();
                addedNow.emplace(line.key, 0);
                ++result.added;
                continue;
            }
            BlockRule &rule = rules[known->second];
            // A rule is counted as updated even when nothing changes. Its enabled flag, hits and
            // last hit always stay as stored.
            ++result.updated;
            // A line without a label keeps the rule's own.
            const QString label = line.rule.label.isEmpty() ? rule.label : line.rule.label;
            // For example, a stored Werbung/Reject rule met by a line with no label and still
            // becomes Werbung/Silent and is written. The same line a second time changes nothing.
            if (rule.label == label && rule.action == line.rule.action)
                continue;
            rule.label = label;
            rule.action = line.rule.action;
            bindRule(update, rule);
            update.Params(6).setAsString(QString::number(rule.id));
            update.execSQL();
        }
    });
    return result;
}

void BlockRuleStore::storeHits(const std::vector<BlockRule> &rules)
{
    // Writes only hits and last hit, for all the given rules in one transaction.
    inTransaction([&] {
        DatabaseQuery q(connection_);
        q.SQL << kUpdateHits;
        for (const BlockRule &rule : rules) {
            q.Params(0).setAsInteger(rule.hits);
            q.Params(1).setAsString(QString::number(rule.lastHit, 'g', 17));
            q.Params(2).setAsString(QString::number(rule.id));
            q.execSQL();
        }
    });
}
