/*
 * Keeps the block rules as an immutable set behind a shared_ptr that is replaced on the owning
 * thread. reload() starts at most one worker at a time; the worker opens its own read-only
 * connection, builds a new set and posts the result back through a queued call to finishReading.
 * finishReading swaps in the set, emits reloaded, and starts one more reading if reload was called
 * meanwhile. verdictFor only reads the set held in memory.
 */
#include "monitor/BlockRuleWatch.h"

#include "blocklist/BlockRuleStore.h"
#include "shared/Dataset.h"

#include <QMetaObject>
#include <atomic>
#include <cstdio>

namespace monitor {

BlockRuleWatch::BlockRuleWatch(QObject *parent) : QObject(parent) {}

BlockRuleWatch::~BlockRuleWatch()
{
    if (worker_.joinable())
        worker_.join();
}

void BlockRuleWatch::setRules(std::shared_ptr<const BlockRuleSet> rules)
{
    // A null set becomes an empty one, so verdictFor can always dereference rules_.
    rules_ = rules ? std::move(rules) : std::make_shared<const BlockRuleSet>();
}

void BlockRuleWatch::reload(const QString &connectPath, const QString &countryCode)
{
    connectPath_ = connectPath;
    countryCode_ = countryCode;
    // The newest path and country are stored, and a single follow-up reading uses them; several
    // reloads during one reading collapse into that one.
    if (reading_) {
        readAgain_ = true;
        return;
    }
    startReading();
}

void BlockRuleWatch::startReading()
{
    // Reached only when no reading is running, so the previous worker has already posted its
    // result and is at its end.
    if (worker_.joinable())
        worker_.join(); // finished: its result has been delivered
    reading_ = true;
    readAgain_ = false;
    worker_ = std::thread([this, path = connectPath_, country = countryCode_] {
        static std::atomic<int> serial{0};
        std::shared_ptr<const BlockRuleSet> rules;
        QString error;
        try {
            // Its own connection: Qt's connections belong to one thread.
            DatabaseConnection connection(QStringLiteral("BlockRules%1").arg(++serial));
            connection.ConnectPath = path;
            connection.ReadOnly = true;
            connection.Connect();
            rules = std::make_shared<const BlockRuleSet>(BlockRuleStore(&connection).loadRules(),
                                                         NumberNormaliser(country));
            connection.Disconnect();
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        // The queued call runs finishReading on this object's thread, where rules_, reading_ and
        // readAgain_ are used without locks.
        QMetaObject::invokeMethod(this, [this, rules, error] { finishReading(rules, error); }, Qt::QueuedConnection);
    });
}

void BlockRuleWatch::finishReading(std::shared_ptr<const BlockRuleSet> rules, const QString &error)
{
    reading_ = false;
    if (rules) {
        rules_ = std::move(rules);
        lastError_.clear();
    } else if (error != lastError_) {
        // Said once; the rules read before stay in use.
        std::fprintf(stderr, "lurvik: Die Sperrliste konnte nicht gelesen werden: %s\n", qPrintable(error));
        lastError_ = error;
    }
    // A failed reading reports -1 even though the earlier rules stay in use.
    emit reloaded(rules_ && error.isEmpty() ? int(rules_->rules().size()) : -1);
    if (readAgain_)
        startReading();
}

std::optional<BlockVerdict> BlockRuleWatch::verdictFor(const QString &number, capi::TypeOfNumber type) const
{
    const BlockRuleSet &set = *rules_;
    if (set.isEmpty())
        return std::nullopt;
    // The network gives the number's kind apart from its digits.
    QString dialled = number;
    // The number is completed from its type: an international "4930123" becomes "+4930123", and a
    // national number gets the normaliser's trunk prefix unless it already starts with it.
    if (type == capi::ntInternational && !number.startsWith(QLatin1Char('+')) && !number.startsWith(QLatin1String("00")))
        dialled = QLatin1Char('+') + number;
    else if (type == capi::ntNational && !number.startsWith(QString::fromStdString(set.normaliser().trunkPrefix())))
        dialled = QString::fromStdString(set.normaliser().trunkPrefix()) + number;
    const BlockRule *rule = set.match(dialled);
    if (!rule)
        return std::nullopt;
    // A rule without a label names itself in the log.
    return BlockVerdict{rule->label.isEmpty() ? rule->pattern : rule->label, rule->action == BlockAction::Silent};
}

} // namespace monitor
