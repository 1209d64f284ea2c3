#include "viewer/log/JournalDayChoice.h"

#include "journal/JournalSource.h"
#include "platform/Exceptions.h"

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
    connect(combo_, &QComboBox::currentIndexChanged, this, [this](int index) { choose(index == 1); });
    connect(&source_, &JournalSource::changed, this, [this] {
        if (showsAllDesks())
            reload();
    });
}

JournalDayChoice::~JournalDayChoice() { delete combo_; }

bool JournalDayChoice::showsAllDesks() const { return combo_->currentIndex() == 1; }

void JournalDayChoice::setDay(const QDate &day)
{
    day_ = day;
    if (showsAllDesks())
        reload();
}

void JournalDayChoice::choose(bool allDesks)
{
    // A new model resets the header; the user's widths stay.
    QList<int> widths;
    for (int c = 0; c < LogColumnCount; ++c)
        widths << grid_.columnWidth(c);
    if (allDesks) {
        // Connected only while someone looks: a server far away never slows this desk's own view.
        QString error;
        if (!source_.start(&error))
            std::fprintf(stderr, "kalvio: %s\n", qPrintable(error));
        reload();
    } else {
        source_.stop();
    }
    grid_.setModel(allDesks ? static_cast<QAbstractItemModel *>(&model_) : &localModel_);
    for (int c = 0; c < LogColumnCount; ++c)
        grid_.setColumnWidth(c, widths[c]);
    if (allDesks)
        grid_.setColumnWidth(JournalGridModel::kDeskColumn, 90);
}

void JournalDayChoice::reload()
{
    try {
        model_.setRows(JournalRowsOf(CollapseSharedCalls(source_.readDay(day_.isValid() ? day_ : QDate::currentDate()))));
        lastError_.clear();
    } catch (const platform::Exception &e) {
        // The rows shown stay; the next announcement or choice reads again.
        lastError_ = e.message();
        std::fprintf(stderr, "kalvio: %s\n", qPrintable(lastError_));
    }
    emit rowsChanged();
}

} // namespace viewer
