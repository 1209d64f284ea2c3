#pragma once
// The block rules in the contact database (table blockrule), on either store.
// Every failure is thrown as EADSDatabaseError with a message.
#include "blocklist/BlockListText.h"
#include "blocklist/BlockRule.h"

#include <vector>

class DatabaseConnection;

struct BlockListImport {
    int added = 0;
    int updated = 0;
};

class BlockRuleStore {
public:
    explicit BlockRuleStore(DatabaseConnection *connection) : connection_(connection) {}

    // Every rule, oldest first.
    std::vector<BlockRule> loadRules() const;
    // Stores a new rule; its id.
    qint64 addRule(const BlockRule &rule);
    void updateRule(const BlockRule &rule);
    void deleteRule(qint64 id);

    // Adds the lines of a list in one transaction; a line whose normalised
    // pattern is there already updates that rule (label and action) instead.
    // Nothing is stored when anything fails.
    BlockListImport importLines(const std::vector<BlockListLine> &lines, const NumberNormaliser &normaliser);

    // Hit counts worked out from the logs, in one transaction.
    void storeHits(const std::vector<BlockRule> &rules);

private:
    template <typename Work> void inTransaction(Work work);
    qint64 insertRule(const BlockRule &rule);

    DatabaseConnection *connection_;
};
