/*
 * Builds a trie over the normalised keys of the enabled rules and finds the heaviest rule that a
 * calling number's key reaches. Each node is one pattern character, a digit or '?', linked as
 * first child and next sibling by index into nodes_, with node 0 as the root. A rule ends at the
 * node of its last character, in exactRule, or in restRule for a trailing '*'. The withheld rule
 * is kept apart in withheld_, and weights_ holds each rule's weight, computed once.
 */
#include "blocklist/BlockRuleSet.h"

namespace {

// Fixed digits first, then exact length over "any rest", then length.
uint32_t weightOfKey(const std::string &key)
{
    uint32_t fixed = 0;
    for (char c : key)
        fixed += c >= '0' && c <= '9';
    const bool rest = !key.empty() && key.back() == '*';
    // Key "123*" weighs 3 << 16 | 4, while key "12?4" weighs 3 << 16 | 1 << 15 | 4, so at equal
    // fixed digits the exact length wins.
    return (fixed << 16) | (rest ? 0u : 1u << 15) | uint32_t(key.size() & 0x7fff);
}

} // namespace

BlockRuleSet::BlockRuleSet(std::vector<BlockRule> rules, NumberNormaliser normaliser)
    : rules_(std::move(rules)), normaliser_(std::move(normaliser))
{
    weights_.assign(rules_.size(), 0);
    for (size_t i = 0; i < rules_.size(); ++i) {
        const BlockRule &rule = rules_[i];
        if (!rule.enabled)
            continue;
        const auto key = normaliser_.patternKey(rule.pattern);
        if (!key)
            continue; // a rule someone broke in the database acts on nobody
        const int32_t index = int32_t(i);
        if (*key == NumberNormaliser::kWithheldKey) {
            // Only the first withheld rule counts, and it is never put in the trie.
            if (withheld_ < 0)
                withheld_ = index;
            continue;
        }
        weights_[i] = weightOfKey(*key);
        int32_t node = 0;
        const bool rest = key->back() == '*';
        const size_t digits = key->size() - (rest ? 1 : 0);
        for (size_t k = 0; k < digits; ++k) {
            const int32_t child = childOf(node, (*key)[k]);
            node = child >= 0 ? child : addChild(node, (*key)[k]);
        }
        // Rules are walked in index order and place keeps the first one, so among equal keys the
        // lowest index wins.
        place(rest ? nodes_[size_t(node)].restRule : nodes_[size_t(node)].exactRule, index);
    }
}

// The first rule of a pattern stays; a later one with the same pattern is a duplicate.
void BlockRuleSet::place(int32_t &slot, int32_t rule)
{
    if (slot < 0)
        slot = rule;
}

int32_t BlockRuleSet::childOf(int32_t node, char key) const
{
    for (int32_t c = nodes_[size_t(node)].firstChild; c >= 0; c = nodes_[size_t(c)].nextSibling)
        if (nodes_[size_t(c)].key == key)
            return c;
    return -1;
}

int32_t BlockRuleSet::addChild(int32_t node, char key)
{
    Node child;
    child.key = key;
    child.nextSibling = nodes_[size_t(node)].firstChild;
    // The code works with indices, not references, because push_back may reallocate nodes_. The
    // new child goes to the head of the sibling list.
    nodes_.push_back(child);
    const int32_t index = int32_t(nodes_.size() - 1);
    nodes_[size_t(node)].firstChild = index;
    return index;
}

const BlockRule *BlockRuleSet::match(QStringView callingNumber) const
{
    const std::string key = NumberNormaliser::isWithheldWord(callingNumber) ? std::string()
                                                                            : normaliser_.numberKey(callingNumber);
    return matchKey(key);
}

const BlockRule *BlockRuleSet::matchKey(std::string_view numberKey) const
{
    // An empty key, which match gives for the withheld word, checks only the withheld rule.
    if (numberKey.empty())
        return withheld_ >= 0 ? &rules_[size_t(withheld_)] : nullptr;
    int32_t best = -1;
    auto consider = [&](int32_t rule) {
        if (rule >= 0 && (best < 0 || weightOf(rule) > weightOf(best)))
            best = rule;
    };
    // Depth first over the digit and the '?' branch of each level.
    struct Step {
        int32_t node;
        uint32_t depth;
    };
    Step stack[64];
    size_t top = 0;
    stack[top++] = {0, 0};
    while (top > 0) {
        const Step step = stack[--top];
        const Node &node = nodes_[size_t(step.node)];
        // A rest rule matches any number whose key reaches its node; an exact rule matches only
        // when the whole key is used up there. Tracing "1234" against "123*" and "12?4" finds both
        // rules, and the heavier exact one is kept.
        consider(node.restRule);
        if (step.depth == numberKey.size()) {
            consider(node.exactRule);
            continue;
        }
        const char digit = numberKey[step.depth];
        for (int32_t c = node.firstChild; c >= 0; c = nodes_[size_t(c)].nextSibling) {
            const char key = nodes_[size_t(c)].key;
            // Children beyond the 64-entry stack are not pushed, which bounds the work for keys
            // with many '?' branches.
            if ((key == digit || key == '?') && top < std::size(stack))
                stack[top++] = {c, step.depth + 1};
        }
    }
    return best >= 0 ? &rules_[size_t(best)] : nullptr;
}
