/*
 * Manages number block rules: a dialog edits a single rule, addBlockRule creates a new one from
 * suggested patterns, and BlockListView lists all rules with their hit counts. Rules are read and
 * written through BlockRuleStore on the shared database connection. After each change, the view
 * posts a message to the monitor window and reloads. A reload fetches the rules, recounts hits
 * from the log folder, writes back counts that changed and rebuilds the grid, keeping the
 * selection by rule id. Buttons act on the rule at the selected row's index in rules_, so grid
 * rows and rules_ must keep the same order.
 */
#include "viewer/blocklist/BlockListView.h"

#include "blocklist/BlockRuleStore.h"
#include "platform/AppWindow.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/MessageBox.h"
#include "viewer/ViewerMessages.h"
#include "viewer/blocklist/BlockRuleHits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace viewer {

namespace {

const QString kHeading = QStringLiteral("# Sperrliste - ");
const QString kCrLf = QStringLiteral("\r\n");
const QString kReject = QStringLiteral("Ablehnen");
const QString kSilent = QStringLiteral("Still (kein Hinweis, kein Ton)");

// Builds the message as heading plus operation, a line break, then the exception text, e.g. "#
// Sperrliste - Laden" followed by the description.
void showFailure(const char *operation, const std::exception &e)
{
    platform::ShowError(kHeading + QLatin1String(operation) + kCrLf + platform::describeException(e));
}

} // namespace

// Posts kMsgSettingsSaved to the window titled kMonitorTitle.
void tellMonitorRulesChanged() { platform::PostMessage(kMonitorTitle, kMsgSettingsSaved, 0, 0); }

BlockRuleDialog::BlockRuleDialog(const BlockRule &rule, const QStringList &proposals, NumberNormaliser normaliser,
                                 QWidget *parent)
    : QDialog(parent), rule_(rule), normaliser_(std::move(normaliser))
{
    setObjectName(QStringLiteral("BlockRuleDialog"));
    // A non-zero id means an existing rule is being edited; a new rule has id 0 and gets the
    // "Nummer sperren" title.
    setWindowTitle(rule.id ? QStringLiteral("Sperrregel bearbeiten") : QStringLiteral("Nummer sperren"));
    auto *form = new QFormLayout;
    pattern_ = new QComboBox(this);
    pattern_->setObjectName(QStringLiteral("edPattern"));
    pattern_->setEditable(true);
    // Proposals win if there are any; otherwise the rule's own pattern is the only item, and if
    // both are empty the list stays empty. Example: editing "0301234*" with no proposals gives one
    // item, "0301234*", which is also the current text.
    pattern_->addItems(proposals.isEmpty() && !rule.pattern.isEmpty() ? QStringList{rule.pattern} : proposals);
    pattern_->setCurrentText(proposals.isEmpty() ? rule.pattern : proposals.first());
    pattern_->lineEdit()->setMaxLength(BlockRule::kPatternChars);
    pattern_->setToolTip(QStringLiteral("Ziffern, ? für eine Ziffer, * am Ende für den Rest; "
                                        "+ oder 00 vor der Landeskennzahl; \"unterdrückt\" für Anrufe ohne Nummer"));
    form->addRow(QStringLiteral("&Muster:"), pattern_);
    label_ = new QLineEdit(rule.label, this);
    label_->setObjectName(QStringLiteral("edLabel"));
    label_->setMaxLength(BlockRule::kLabelChars);
    form->addRow(QStringLiteral("&Bezeichnung:"), label_);
    action_ = new QComboBox(this);
    action_->setObjectName(QStringLiteral("cbAction"));
    action_->addItems({kReject, kSilent});
    // Index 0 is Reject and 1 is Silent; rule() maps back by the same index, so the order of the
    // items added above must not change.
    action_->setCurrentIndex(rule.action == BlockAction::Silent ? 1 : 0);
    form->addRow(QStringLiteral("&Aktion:"), action_);
    enabled_ = new QCheckBox(QStringLiteral("&aktiv"), this);
    enabled_->setObjectName(QStringLiteral("cbEnabled"));
    enabled_->setChecked(rule.enabled);
    form->addRow(QString(), enabled_);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    connect(buttons, &QDialogButtonBox::accepted, this, &BlockRuleDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &BlockRuleDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

BlockRule BlockRuleDialog::rule() const
{
    // Starting from a copy of the given rule keeps its id and hit counts; only pattern, label,
    // action and enabled are replaced, with text trimmed.
    BlockRule r = rule_;
    r.pattern = pattern_->currentText().trimmed();
    r.label = label_->text().trimmed();
    r.action = action_->currentIndex() == 1 ? BlockAction::Silent : BlockAction::Reject;
    r.enabled = enabled_->isChecked();
    return r;
}

void BlockRuleDialog::accept()
{
    // Checks the same trimmed text that rule() returns. An empty pattern, or one patternKey
    // rejects, shows an error and keeps the dialog open with focus on the pattern.
    const QString pattern = pattern_->currentText().trimmed();
    if (pattern.isEmpty()) {
        platform::ShowError(QStringLiteral("Bitte geben Sie ein Muster ein."));
        pattern_->setFocus();
        return;
    }
    if (!normaliser_.patternKey(pattern)) {
        platform::ShowError(QStringLiteral("\"%1\" ist kein gültiges Muster.%2Erlaubt sind Ziffern, ? für eine Ziffer, "
                                           "* am Ende für den Rest, + oder 00 vor der Landeskennzahl "
                                           "und \"unterdrückt\" für Anrufe ohne Nummer.")
                                .arg(pattern, kCrLf));
        pattern_->setFocus();
        return;
    }
    QDialog::accept();
}

// Returns true only when the dialog was accepted and the rule was stored. If storing fails, the
// error is shown, false is returned and the monitor is not told. label pre-fills the new rule's
// label.
bool addBlockRule(QWidget *parent, DatabaseConnection *connection, const QStringList &proposals,
                  const NumberNormaliser &normaliser, const QString &label)
{
    BlockRule fresh;
    fresh.label = label;
    BlockRuleDialog dialog(fresh, proposals, normaliser, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    try {
        BlockRuleStore(connection).addRule(dialog.rule());
    } catch (const std::exception &e) {
        showFailure("Speichern", e);
        return false;
    }
    tellMonitorRulesChanged();
    return true;
}

BlockListView::BlockListView(DatabaseConnection *connection, QString logFolder, NumberNormaliser normaliser,
                             QWidget *parent)
    : QWidget(parent), connection_(connection), logFolder_(std::move(logFolder)), normaliser_(std::move(normaliser))
{
    setObjectName(QStringLiteral("BlockListView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *caption = new QLabel(QStringLiteral("Sperrliste"), this);
    QFont f = caption->font();
    f.setBold(true);
    caption->setFont(f);
    layout->addWidget(caption);
    grid_ = new QTableWidget(0, 5, this);
    grid_->setObjectName(QStringLiteral("blockGrid"));
    grid_->setHorizontalHeaderLabels({QStringLiteral("Bezeichnung"), QStringLiteral("Muster"), QStringLiteral("Aktion"),
                                      QStringLiteral("Treffer"), QStringLiteral("Letzter Treffer")});
    grid_->verticalHeader()->hide();
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    layout->addWidget(grid_, 1);
    auto *buttons = new QHBoxLayout;
    auto makeButton = [&](const QString &text, const char *name, void (BlockListView::*slot)()) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
        return b;
    };
    makeButton(QStringLiteral("&Neu..."), "btNew", &BlockListView::addRule);
    editButton_ = makeButton(QStringLiteral("&Bearbeiten..."), "btEdit", &BlockListView::editRule);
    deleteButton_ = makeButton(QStringLiteral("&Löschen"), "btDelete", &BlockListView::deleteRule);
    toggleButton_ = makeButton(QStringLiteral("&Ein/Aus"), "btToggle", &BlockListView::toggleRule);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(grid_, &QTableWidget::cellDoubleClicked, this, [this] { editRule(); });
    // Edit, Delete and On/Off are enabled only while a rule is selected.
    connect(grid_, &QTableWidget::itemSelectionChanged, this, [this] {
        const bool any = currentRule() != nullptr;
        for (QPushButton *b : {editButton_, deleteButton_, toggleButton_})
            b->setEnabled(any);
    });
    // Fills the grid and, through the signal emitted at its end, sets the initial button states.
    reload();
}

void BlockListView::reload()
{
    // Keeps the selected rule's id before rules_ is replaced, so that rule can be selected again
    // after the rebuild; 0 when nothing is selected.
    const qint64 selected = currentRule() ? currentRule()->id : 0;
    try {
        rules_ = BlockRuleStore(connection_).loadRules();
    } catch (const std::exception &e) {
        rules_.clear();
        showFailure("Laden", e);
    }
    // Hits are counted on a copy, and the store is written only if a count differs from what was
    // loaded.
    std::vector<BlockRule> counted = rules_;
    countRuleHits(counted, logFolder_, normaliser_);
    if (counted != rules_) {
        try {
            BlockRuleStore(connection_).storeHits(counted);
        } catch (const std::exception &) {
            // Shown all the same; the counts come from the logs each time.
        }
        rules_ = std::move(counted);
    }
    grid_->setRowCount(int(rules_.size()));
    int selectRow = -1;
    for (int row = 0; row < int(rules_.size()); ++row) {
        const BlockRule &rule = rules_[size_t(row)];
        // lastHit holds days that DaysToDateTime turns into a date and time; 0 leaves the cell
        // empty.
        const QString last = rule.lastHit > 0 ? platform::DaysToDateTime(rule.lastHit).toString(QStringLiteral("dd.MM.yyyy hh:mm"))
                                              : QString();
        const QString cells[5] = {rule.label, rule.pattern, rule.action == BlockAction::Silent ? kSilent : kReject,
                                  QString::number(rule.hits), last};
        for (int c = 0; c < 5; ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            // Disabled rules are shown in the palette's disabled text colour in every cell.
            if (!rule.enabled)
                item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
            grid_->setItem(row, c, item);
        }
        if (rule.id == selected)
            selectRow = row;
    }
    if (selectRow >= 0)
        grid_->selectRow(selectRow);
    // Raised by hand so the button states follow the new contents even when the selection did not
    // change, such as at construction or after the selected rule has gone.
    emit grid_->itemSelectionChanged();
}

const BlockRule *BlockListView::currentRule() const
{
    // Returns a pointer into rules_, which reload replaces, so it must not be kept across a
    // reload.
    const QList<QTableWidgetSelectionRange> ranges = grid_->selectedRanges();
    if (ranges.isEmpty())
        return nullptr;
    const int row = ranges.first().topRow();
    return row >= 0 && row < int(rules_.size()) ? &rules_[size_t(row)] : nullptr;
}

void BlockListView::store(const BlockRule &rule)
{
    // A failed update still notifies the monitor and reloads, so the grid shows what the database
    // actually holds.
    try {
        BlockRuleStore(connection_).updateRule(rule);
    } catch (const std::exception &e) {
        showFailure("Speichern", e);
    }
    tellMonitorRulesChanged();
    reload();
}

void BlockListView::addRule()
{
    if (addBlockRule(this, connection_, {}, normaliser_))
        reload();
}

void BlockListView::editRule()
{
    const BlockRule *rule = currentRule();
    if (!rule)
        return;
    BlockRuleDialog dialog(*rule, {}, normaliser_, this);
    if (dialog.exec() == QDialog::Accepted)
        store(dialog.rule());
}

void BlockListView::deleteRule()
{
    const BlockRule *rule = currentRule();
    if (!rule)
        return;
    // The confirmation names the rule by its label, or by its pattern when the label is empty.
    const QString name = rule->label.isEmpty() ? rule->pattern : rule->label;
    if (!platform::AskYesNo(QStringLiteral("Soll die Regel \"%1\" wirklich gelöscht werden?").arg(name)))
        return;
    try {
        BlockRuleStore(connection_).deleteRule(rule->id);
    } catch (const std::exception &e) {
        showFailure("Löschen", e);
    }
    tellMonitorRulesChanged();
    reload();
}

void BlockListView::toggleRule()
{
    const BlockRule *rule = currentRule();
    if (!rule)
        return;
    // Flips enabled on a copy and saves it through store, which notifies the monitor and reloads.
    BlockRule changed = *rule;
    changed.enabled = !changed.enabled;
    store(changed);
}

} // namespace viewer
