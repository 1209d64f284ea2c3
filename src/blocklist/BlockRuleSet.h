#pragma once
// The enabled rules, ready to check a calling number against: a digit trie
// over the normalised patterns, so a check costs the length of the number,
// not the number of rules. Immutable once built; the monitor swaps in a new
// set when the rules change.
#include "blocklist/BlockRule.h"
#include "blocklist/NumberNormaliser.h"

#include <QStringView>
#include <cstdint>
#include <string_view>
#include <vector>

class BlockRuleSet {
public:
    BlockRuleSet() = default;
    BlockRuleSet(std::vector<BlockRule> rules, NumberNormaliser normaliser);

    // The most specific enabled rule for a calling number as received
    // (empty or the withheld word: the withheld rule); nullptr for none.
    // Most specific: more fixed digits, then an exact length before "any rest".
    const BlockRule *match(QStringView callingNumber) const;
    const BlockRule *matchKey(std::string_view numberKey) const;

    const std::vector<BlockRule> &rules() const { return rules_; }
    const NumberNormaliser &normaliser() const { return normaliser_; }
    bool isEmpty() const { return nodes_.size() <= 1 && withheld_ < 0; }

private:
    struct Node {
        int32_t firstChild = -1;
        int32_t nextSibling = -1;
        int32_t exactRule = -1; // the pattern ends here
        int32_t restRule = -1;  // the pattern ends here with '*'
        char key = 0;           // digit or '?'
    };
    int32_t childOf(int32_t node, char key) const;
    int32_t addChild(int32_t node, char key);
    void place(int32_t &slot, int32_t rule);
    uint32_t weightOf(int32_t rule) const { return weights_[size_t(rule)]; }

    std::vector<BlockRule> rules_;
    std::vector<uint32_t> weights_;
    std::vector<Node> nodes_{Node{}};
    int32_t withheld_ = -1;
    NumberNormaliser normaliser_;
};
