// Every incoming call is checked against the block rules while it rings:
// the check must stay fast and barely grow with the number of rules. Lists
// people share are long, so a 100,000-line import must take seconds.
#include "blocklist/BlockRuleSet.h"
#include "blocklist/BlockRuleStore.h"
#include "shared/ContactDatabase.h"
#include "shared/DatabaseCreation.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>

namespace {

// A mix as shared lists hold them: ranges with "*", single numbers, blocks with "?".
std::vector<BlockRule> randomRules(int count)
{
    // Fixed seed: a given count yields the same rules each run, and the first rules are the same
    // for every count, since each rule draws area, subscriber and kind in the same order.
    std::mt19937 rng(4711);
    std::uniform_int_distribution<int> area(20, 9999), subscriber(100000, 9999999), kind(0, 9);
    std::vector<BlockRule> rules;
    rules.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        BlockRule r;
        r.id = i + 1;
        const QString number = QStringLiteral("0%1%2").arg(area(rng)).arg(subscriber(rng));
        const int k = kind(rng);
        r.pattern = k < 3 ? number.left(number.size() - 3) + u'*' : k < 5 ? number.left(number.size() - 2) + QStringLiteral("??")
                                                                           : number;
        r.label = QStringLiteral("Regel %1").arg(i);
        rules.push_back(std::move(r));
    }
    return rules;
}

const BlockRuleSet &ruleSet(int count)
{
    // Each count's set is built once and cached for the process, so repetitions reuse it and only
    // match is timed.
    static std::map<int, std::unique_ptr<BlockRuleSet>> sets;
    auto &set = sets[count];
    if (!set)
        set = std::make_unique<BlockRuleSet>(randomRules(count), NumberNormaliser());
    return *set;
}

// Calling numbers as they arrive: half of them in a blocked range or number.
std::vector<QString> callers()
{
    std::vector<QString> out;
    std::mt19937 rng(815);
    std::uniform_int_distribution<int> area(20, 9999), subscriber(100000, 9999999);
    // Same seed as the rule sets, so these 1000 patterns are the first 1000 rules of any set; for
    // the 100-rule set only callers taken from its first 100 patterns can hit.
    const std::vector<BlockRule> some = randomRules(1000);
    for (int i = 0; i < 1000; ++i) {
        if (i % 2 == 0) {
            QString n = some[size_t(i)].pattern;
            n.replace(u'?', u'5').replace(u'*', QStringLiteral("123"));
            // Every fourth caller arrives with "+49" in place of the leading 0, so the check also
            // meets the international form of a blocked number.
            out.push_back(i % 4 == 0 ? QStringLiteral("+49") + n.mid(1) : n);
        } else {
            out.push_back(QStringLiteral("0%1%2").arg(area(rng)).arg(subscriber(rng)));
        }
    }
    return out;
}

void BM_RuleCheck(benchmark::State &state)
{
    const BlockRuleSet &set = ruleSet(int(state.range(0)));
    const std::vector<QString> numbers = callers();
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        const BlockRule *rule = set.match(numbers[i++ % numbers.size()]);
        hits += rule != nullptr;
        benchmark::DoNotOptimize(rule);
    }
    // The share of checked numbers that matched a rule.
    state.counters["hit_share"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_RuleCheck)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ImportList(benchmark::State &state)
{
    const int lines = int(state.range(0));
    QByteArray text;
    for (const BlockRule &r : randomRules(lines))
        text += r.pattern.toUtf8() + ';' + r.label.toUtf8() + '\n';
    for (auto _ : state) {
        // Database creation and opening run with timing paused, so only parsing and importing are
        // measured.
        state.PauseTiming();
        // BENCH_TMPDIR, when set, chooses where the database file lives.
        QTemporaryDir dir(qEnvironmentVariable("BENCH_TMPDIR", QDir::tempPath()) + QStringLiteral("/blocklist-XXXXXX"));
        const QString path = dir.filePath(QStringLiteral("contact.add"));
        CreateDatabaseFromSql(path, {QStringLiteral(VELMORA_SCHEMA_SQL)}, false);
        ContactDatabase dm(ContactDatabaseRole::Viewer, path);
        dm.openDatabase();
        state.ResumeTiming();
        // What kalvio --import-blocklist does: read, normalise, store.
        const NumberNormaliser normaliser;
        const ParsedBlockList list = parseBlockList(text, normaliser);
        const BlockListImport done = BlockRuleStore(&dm.databaseConnection).importLines(list.lines, normaliser);
        benchmark::DoNotOptimize(done);
        state.counters["added"] = done.added;
    }
}
// A single iteration, since one 100,000-line import takes seconds.
BENCHMARK(BM_ImportList)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
