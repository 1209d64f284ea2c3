/*
 * Switches a day grid between the local model and a JournalGridModel filled from the journal
 * server, through a two-entry combo box whose index 1 means all desks. Choosing all desks starts
 * the JournalSource and reads the current day on a LatestJob. Each read's result is posted back to
 * showRead, which fills the model, applies a pending selectCall and emits rowsChanged. setDay and
 * the source's changed signal start a new read only while all desks are shown.
 */
#include "viewer/log/JournalDayChoice.h"

#include "journal/JournalSource.h"
#include "platform/Exceptions.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QTableView>
#include <cstdio>

namespace viewer {

JournalDayChoice::JournalDayChoice(JournalSource &source, QTableView &grid, QAbstractItemModel &localModel,
                                   QWidget *comboParent)
    : QObject(comboParent), source_(source), grid_(grid), localModel_(localModel), combo_(new QComboBox(comboParent))
{
    combo_->setObjectName(QStringLiteral("placeChoice"));
    combo_->addItem(QString::fromUtf8(kThisDeskText));
    combo_->addItem(QString::fromUtf8(kAllDesksText));
    // Item order matters: choose, showsAllDesks and showAllDesks all treat index 1 as the
    // all-desks entry.
    connect(combo_, &QComboBox::currentIndexChanged, this, [this](int index) { choose(index == 1); });
    connect(&source_, &JournalSource::changed, this, [this] {
        if (showsAllDesks())
            reload();
    });
    connect(&source_, &JournalSource::failed, this,
            [](const QString &error) { std::fprintf(stderr, "kalvio: %s\n", qPrintable(error)); });
}

// A read still waiting for the server is waited for (its connect timeout at most).
JournalDayChoice::~JournalDayChoice() { delete combo_; }

bool JournalDayChoice::showsAllDesks() const { return combo_->currentIndex() == 1; }

void JournalDayChoice::showAllDesks() { combo_->setCurrentIndex(1); }

void JournalDayChoice::selectCall(double callTime, const QString &desk)
{
    // Only stores the wish; the next successful read consumes it, whether or not a row matched.
    toSelect_ = std::make_pair(callTime, desk);
}

void JournalDayChoice::setDay(const QDate &day)
{
    // Stored even while this desk's view is shown, so a later switch to all desks reads this day.
    day_ = day;
    if (showsAllDesks())
        reload();
}

void JournalDayChoice::choose(bool allDesks)
{
    // A new model resets the header; the user's widths stay.
    QList<int> widths;
    // Widths are taken before the model changes and written back afterwards for the six shared
    // columns.
    for (int c = 0; c < LogColumnCount; ++c)
        widths << grid_.columnWidth(c);
    if (allDesks) {
        // Connected only while someone looks: a server far away never slows this desk's own view.
        source_.start();
        reload();
    } else {
        // Leaving all desks stops the source and cancels a pending read; a result already posted
        // is also dropped by showRead's showsAllDesks check.
        source_.stop();
        job_.cancel();
        reading_ = false;
    }
    grid_.setModel(allDesks ? static_cast<QAbstractItemModel *>(&model_) : &localModel_);
    for (int c = 0; c < LogColumnCount; ++c)
        grid_.setColumnWidth(c, widths[c]);
    if (allDesks)
        grid_.setColumnWidth(JournalGridModel::kDeskColumn, 90);
}

void JournalDayChoice::reload()
{
    // An unset day means today; showRead applies the same rule to match a result to the day shown.
    const QDate day = day_.isValid() ? day_ : QDate::currentDate();
    reading_ = true;
    // The worker gets a copy of the connection path. A thrown error becomes a string, so a failed
    // read still posts and ends the reading state.
    job_.startBeside([this, day, connectPath = source_.connectPath()](const std::atomic<bool> &cancelled, auto post) {
        std::vector<JournalRow> rows;
        QString error;
        try {
            rows = JournalRowsOf(CollapseSharedCalls(ReadJournalDayFromServer(connectPath, day)));
        } catch (const platform::Exception &e) {
            error = e.message();
        }
        // A cancelled read posts nothing, so reading_ is left as the canceller set it.
        if (cancelled)
            return;
        post([this, day, rows = std::move(rows), error]() mutable { showRead(day, std::move(rows), error); });
    });
}

void JournalDayChoice::showRead(const QDate &day, std::vector<JournalRow> rows, const QString &error)
{
    // A read for a day no longer shown is dropped (the job already drops
    // one that a later read replaced).
    if (day != (day_.isValid() ? day_ : QDate::currentDate()) || !showsAllDesks())
        return;
    reading_ = false;
    if (error.isEmpty()) {
        model_.setRows(std::move(rows));
        lastError_.clear();
        if (toSelect_) {
            const std::vector<LogRow> &shown = model_.rows();
            for (size_t i = 0; i < shown.size(); ++i)
                if (shown[i].callTime == toSelect_->first && model_.desks()[qsizetype(i)] == toSelect_->second) {
                    grid_.selectRow(int(i));
                    grid_.scrollTo(model_.index(int(i), ColCaller), QAbstractItemView::PositionAtCenter);
                    break;
                }
            toSelect_.reset();
        }
    } else {
        // The rows shown stay; the next announcement or choice reads again.
        lastError_ = error;
        std::fprintf(stderr, "kalvio: %s\n", qPrintable(lastError_));
    }
    // Emitted after both success and failure, but not for dropped results.
    emit rowsChanged();
}

} // namespace viewer
