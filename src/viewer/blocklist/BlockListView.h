#pragma once
// The "Sperrliste" beside the contacts: the block rules with their hits from
// the call logs; add, edit, delete, switch on and off. Every change is told
// to the running monitor (1736), which reads the rules again.
#include "blocklist/BlockRule.h"
#include "blocklist/NumberNormaliser.h"

#include <QDialog>
#include <QWidget>
#include <vector>

class DatabaseConnection;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace viewer {

// One rule's form. OK refuses a pattern that is no pattern, with a message.
class BlockRuleDialog : public QDialog {
    Q_OBJECT
public:
    // proposals: patterns offered in the pattern field, the first one set.
    BlockRuleDialog(const BlockRule &rule, const QStringList &proposals, NumberNormaliser normaliser,
                    QWidget *parent = nullptr);
    BlockRule rule() const;
    void accept() override;

private:
    BlockRule rule_;
    NumberNormaliser normaliser_;
    QComboBox *pattern_;
    QLineEdit *label_;
    QComboBox *action_;
    QCheckBox *enabled_;
};

// Opens the form for a new rule with the proposals and stores it; true when stored.
bool addBlockRule(QWidget *parent, DatabaseConnection *connection, const QStringList &proposals,
                  const NumberNormaliser &normaliser, const QString &label = QString());

class BlockListView : public QWidget {
    Q_OBJECT
public:
    BlockListView(DatabaseConnection *connection, QString logFolder, NumberNormaliser normaliser,
                  QWidget *parent = nullptr);

    // Reads the rules and their hits anew.
    void reload();
    const std::vector<BlockRule> &rules() const { return rules_; }
    QTableWidget *grid() const { return grid_; }

    void addRule();
    void editRule();
    void deleteRule();
    void toggleRule();

private:
    const BlockRule *currentRule() const;
    void store(const BlockRule &rule);

    DatabaseConnection *connection_;
    QString logFolder_;
    NumberNormaliser normaliser_;
    std::vector<BlockRule> rules_;
    QTableWidget *grid_;
    QPushButton *editButton_, *deleteButton_, *toggleButton_;
};

// Tells the running monitor that the rules changed.
void tellMonitorRulesChanged();

} // namespace viewer
