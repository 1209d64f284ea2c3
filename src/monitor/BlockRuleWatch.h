#pragma once
// The monitor's block rules: read from the contact database on a worker
// thread at the start and after each settings message, held in memory as an
// immutable set and swapped when a new one is ready, so a call never waits
// for the database.
#include "blocklist/BlockRuleSet.h"
#include "monitor/CallBlocking.h"

#include <QObject>
#include <memory>
#include <thread>

namespace monitor {

class BlockRuleWatch : public QObject, public CallBlocker {
    Q_OBJECT
public:
    explicit BlockRuleWatch(QObject *parent = nullptr);
    // Waits for a reading under way.
    ~BlockRuleWatch() override;

    // Reads the rules of the store at connectPath (a file or a server URI)
    // read-only; the rules in use stay until the new ones are there. A
    // reading asked for while one runs follows it.
    void reload(const QString &connectPath, const QString &countryCode);
    void setRules(std::shared_ptr<const BlockRuleSet> rules);
    std::shared_ptr<const BlockRuleSet> rules() const { return rules_; }

    std::optional<BlockVerdict> verdictFor(const QString &number, capi::TypeOfNumber type) const override;

signals:
    // After a reading, with the number of rules read (-1: it failed).
    void reloaded(int count);

private:
    void startReading();
    void finishReading(std::shared_ptr<const BlockRuleSet> rules, const QString &error);

    std::shared_ptr<const BlockRuleSet> rules_ = std::make_shared<const BlockRuleSet>();
    std::thread worker_;
    bool reading_ = false;
    bool readAgain_ = false;
    QString connectPath_;
    QString countryCode_;
    QString lastError_;
};

} // namespace monitor
