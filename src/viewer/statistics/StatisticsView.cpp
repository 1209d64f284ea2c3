/*
 * Builds the statistics panel and turns each change of its controls into a new count. The period,
 * date, grouping and number choices call refresh, which packs them into a StatisticsQuery and
 * hands it to runner_. The runner's finished signal brings the figures to showResult, which fills
 * the stacked bars and their axes, the totals line, the heat map and the top-caller table. The
 * updating_ flag is set while the code itself changes the controls, so those changes start no
 * count of their own. The last shown result stays in result_ and backs the tooltips, the chosen
 * bar, the title and every export.
 */
#include "viewer/statistics/StatisticsView.h"

#include "viewer/log/LogPrint.h"
#include "viewer/statistics/HeatMapView.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QComboBox>
#include <QCursor>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <QProgressBar>
#include <QSaveFile>
#include <QStackedBarSeries>
#include <QTableWidget>
#include <QToolButton>
#include <QToolTip>
#include <QValueAxis>
#include <QVBoxLayout>

namespace viewer {
namespace {

// Told apart also by readers who do not see red and green apart.
const QColor kOutcomeColours[kOutcomeCount] = {QColor(0x00, 0x9e, 0x73), QColor(0xe6, 0x9f, 0x00),
                                               QColor(0x00, 0x72, 0xb2), QColor(0xcc, 0x33, 0x11)};
// Beyond this many bars their names would overlap; the tooltip tells them.
constexpr int kMaxAxisLabels = 40;
// The first entry of the number choice; its data is empty, which refresh passes on as the query's
// msn, and title then names no number.
const QString kAllNumbers = QStringLiteral("Alle Rufnummern");

// Only a count of one takes the singular; any other count, zero included, takes the plural, e.g. 0
// gives "0 Anrufe".
QString callsText(int n) { return n == 1 ? QStringLiteral("1 Anruf") : QStringLiteral("%1 Anrufe").arg(n); }

// Gives one "outcome count" part per outcome in enum order, joined by commas; the totals line, the
// chosen bar's line and the caller tooltips use it.
QString countsText(const OutcomeCounts &counts)
{
    QStringList parts;
    for (int o = 0; o < kOutcomeCount; ++o)
        parts << QStringLiteral("%1 %2").arg(OutcomeText(CallOutcome(o))).arg(counts.calls[size_t(o)]);
    return parts.join(QStringLiteral(", "));
}

// Under a bar there is room for a few characters only, the fewer the more
// bars; the tooltip and the line below the chart give the whole name.
QString shortLabel(const StatisticsRow &row, StatisticsGrouping grouping, bool many)
{
    // With many set (more than twelve rows, decided in showResult), a day bar shows only its day
    // of month, e.g. "05", and a week bar only its week number; a month bar keeps "MM/yy" either
    // way, and any other grouping uses the row's own label.
    switch (grouping) {
    case StatisticsGrouping::Day: return row.firstDay.toString(many ? QStringLiteral("dd") : QStringLiteral("dd.MM."));
    case StatisticsGrouping::Week: return many ? QString::number(row.firstDay.weekNumber()) : row.label;
    case StatisticsGrouping::Month: return row.firstDay.toString(QStringLiteral("MM/yy"));
    default: return row.label;
    }
}

} // namespace

// Drops the chosen bar, because the indexes of a new result need not mean the same bars;
// showResult calls this after each result.
void BarChartView::setBarCount(int count)
{
    count_ = count;
    current_ = -1;
}

void BarChartView::setCurrentBar(int index)
{
    // With no bars there is nothing to choose; otherwise the index is clamped, so Right on the
    // last bar stays there and still emits.
    if (count_ == 0)
        return;
    current_ = std::clamp(index, 0, count_ - 1);
    emit currentBarChanged(current_);
}

void BarChartView::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    // Left with no bar chosen (-1) goes to the last bar, and Right goes to the first because -1 +
    // 1 is 0; with 10 bars, Left from bar 0 asks for -1, which is clamped to 0.
    case Qt::Key_Left: setCurrentBar(current_ < 0 ? count_ - 1 : current_ - 1); break;
    case Qt::Key_Right: setCurrentBar(current_ + 1); break;
    case Qt::Key_Home: setCurrentBar(0); break;
    case Qt::Key_End: setCurrentBar(count_ - 1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Opening needs a chosen bar, so before the first arrow key these keys do nothing.
        if (current_ >= 0)
            emit barActivated(current_);
        break;
    // Other keys go to QChartView and are not accepted here, so the view keeps its own handling of
    // them.
    default: QChartView::keyPressEvent(e); return;
    }
    e->accept();
}

StatisticsView::StatisticsView(const QString &cacheFile, QWidget *parent)
    : QWidget(parent), runner_(cacheFile)
{
    setObjectName(QStringLiteral("statisticsFrame"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    auto *controls = new QWidget(this);
    buildControls(controls);
    layout->addWidget(controls);

    // Hidden until the runner reports progress; the lambda below keeps it visible only while done
    // is below total.
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("statisticsProgress"));
    progress_->setFormat(QStringLiteral("Protokolle werden gelesen... %v von %m"));
    progress_->hide();
    layout->addWidget(progress_);

    totals_ = new QLabel(this);
    totals_->setObjectName(QStringLiteral("statisticsTotals"));
    totals_->setWordWrap(true);
    layout->addWidget(totals_);

    charts_ = new QWidget(this);
    auto *grid = new QGridLayout(charts_);
    grid->setContentsMargins(0, 0, 0, 0);

    // One bar set per outcome, in enum order, stacked so that a bar's height is its total; sets_
    // keeps them by outcome index for showResult and barSet.
    auto *chart = new QChart;
    series_ = new QStackedBarSeries(chart);
    for (int o = 0; o < kOutcomeCount; ++o) {
        auto *set = new QBarSet(OutcomeText(CallOutcome(o)), series_);
        set->setColor(kOutcomeColours[o]);
        set->setBorderColor(kOutcomeColours[o].darker(130));
        set->setSelectedColor(kOutcomeColours[o].darker(160));
        series_->append(set);
        sets_[size_t(o)] = set;
        // Hovering shows the whole row label, which the axis may shorten or hide, with this
        // outcome's count and the bar's total; an index outside result_.rows hides the tip
        // instead.
        connect(set, &QBarSet::hovered, this, [this, o](bool on, int index) {
            if (!on || index < 0 || size_t(index) >= result_.rows.size()) {
                QToolTip::hideText();
                return;
            }
            const StatisticsRow &row = result_.rows[size_t(index)];
            QToolTip::showText(QCursor::pos(), QStringLiteral("%1\n%2: %3\ngesamt: %4")
                                                   .arg(row.label, OutcomeText(CallOutcome(o)))
                                                   .arg(row.counts.calls[size_t(o)])
                                                   .arg(row.counts.total()),
                               chartView_);
        });
        // A click passes the bar index to openBar, as the Return key does through barActivated.
        connect(set, &QBarSet::clicked, this, &StatisticsView::openBar);
    }
    chart->addSeries(series_);
    auto *categories = new QBarCategoryAxis(chart);
    auto *values = new QValueAxis(chart);
    // Call counts are whole numbers, so the value axis shows no decimals.
    values->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(categories, Qt::AlignBottom);
    chart->addAxis(values, Qt::AlignLeft);
    series_->attachAxis(categories);
    series_->attachAxis(values);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(2, 2, 2, 2));
    chartView_ = new BarChartView(chart, charts_);
    chartView_->setObjectName(QStringLiteral("statisticsBars"));
    chartView_->setRenderHint(QPainter::Antialiasing);
    chartView_->setFocusPolicy(Qt::StrongFocus);
    chartView_->setAccessibleName(QStringLiteral("Anrufe nach Ausgang"));
    chartView_->setMinimumHeight(220);
    // Arrow keys reach showBar through currentBarChanged, and Return reaches openBar.
    connect(chartView_, &BarChartView::currentBarChanged, this, &StatisticsView::showBar);
    connect(chartView_, &BarChartView::barActivated, this, &StatisticsView::openBar);
    grid->addWidget(chartView_, 0, 0, 1, 2);
    barLabel_ = new QLabel(charts_);
    barLabel_->setObjectName(QStringLiteral("statisticsBar"));
    grid->addWidget(barLabel_, 1, 0, 1, 2);

    auto *heatTitle = new QLabel(QStringLiteral("Anrufe nach Wochentag und Uhrzeit"), charts_);
    grid->addWidget(heatTitle, 2, 0);
    heatMap_ = new HeatMapView(charts_);
    heatMap_->setObjectName(QStringLiteral("statisticsHeatMap"));
    grid->addWidget(heatMap_, 3, 0);

    auto *topTitle = new QLabel(QStringLiteral("Häufigste Anrufer"), charts_);
    grid->addWidget(topTitle, 2, 1);
    callers_ = new QTableWidget(0, 2, charts_);
    callers_->setObjectName(QStringLiteral("statisticsCallers"));
    callers_->setHorizontalHeaderLabels({QStringLiteral("Anrufer"), QStringLiteral("Anrufe")});
    callers_->verticalHeader()->hide();
    callers_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    callers_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    callers_->setSelectionBehavior(QAbstractItemView::SelectRows);
    callers_->setSelectionMode(QAbstractItemView::SingleSelection);
    callers_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    callers_->setShowGrid(false);
    callers_->setAlternatingRowColors(true);
    callers_->setToolTip(QStringLiteral("Klick oder Eingabetaste: Kontakt öffnen oder Anrufe dieses Anrufers suchen"));
    // Both a click and an activation open the caller of that table row.
    connect(callers_, &QTableWidget::cellClicked, this, [this](int row, int) { openCaller(row); });
    connect(callers_, &QTableWidget::activated, this, [this](const QModelIndex &i) { openCaller(i.row()); });
    grid->addWidget(callers_, 3, 1);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    grid->setRowStretch(0, 3);
    grid->setRowStretch(3, 2);
    layout->addWidget(charts_, 1);

    // export_ already exists because buildControls ran above, so focus goes from the controls to
    // the chart, the heat map and the table in that order.
    setTabOrder(export_, chartView_);
    setTabOrder(chartView_, heatMap_);
    setTabOrder(heatMap_, callers_);

    // While done is below total the bar stays up; the report with done equal to total hides it,
    // and showResult hides it as well.
    connect(&runner_, &StatisticsRunner::progress, this, [this](int done, int total) {
        progress_->setRange(0, total);
        progress_->setValue(done);
        progress_->setVisible(done < total);
    });
    connect(&runner_, &StatisticsRunner::finished, this, &StatisticsView::showResult);
    // The axes exist only from here on, so the theme can now set their colours and fonts.
    applyTheme();
    // Starts with this month; while no log folder is set, its refresh returns without counting.
    setPeriod(StatisticsPeriod::ThisMonth);
}

// Cancels a running count before the runner and the child widgets are destroyed.
StatisticsView::~StatisticsView() { runner_.cancel(); }

void StatisticsView::buildControls(QWidget *bar)
{
    auto *row = new QGridLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    auto *periodLabel = new QLabel(QStringLiteral("&Zeitraum:"), bar);
    period_ = new QComboBox(bar);
    period_->setObjectName(QStringLiteral("statisticsPeriod"));
    // An item's index is taken as a StatisticsPeriod value, both in setPeriod and in the handler
    // below, so this order follows that enum.
    period_->addItems({QStringLiteral("diese Woche"), QStringLiteral("dieser Monat"), QStringLiteral("dieses Jahr"),
                       QStringLiteral("letzte 12 Monate"), QStringLiteral("Zeitraum wählen")});
    period_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    periodLabel->setBuddy(period_);
    from_ = new QDateEdit(bar);
    from_->setObjectName(QStringLiteral("statisticsFrom"));
    to_ = new QDateEdit(bar);
    to_->setObjectName(QStringLiteral("statisticsTo"));
    for (QDateEdit *e : {from_, to_}) {
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        e->setCalendarPopup(true);
    }
    auto *groupingLabel = new QLabel(QStringLiteral("&Balken:"), bar);
    grouping_ = new QComboBox(bar);
    grouping_->setObjectName(QStringLiteral("statisticsGrouping"));
    // The index is cast to StatisticsGrouping in refresh and setGrouping, so this order follows
    // that enum.
    grouping_->addItems({QStringLiteral("pro Tag"), QStringLiteral("pro Woche"), QStringLiteral("pro Monat")});
    grouping_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    groupingLabel->setBuddy(grouping_);
    auto *msnLabel = new QLabel(QStringLiteral("Ruf&nummer:"), bar);
    msn_ = new QComboBox(bar);
    msn_->setObjectName(QStringLiteral("statisticsMsn"));
    // The query uses an item's data, not its shown text; for every other entry the text and the
    // data are both the number.
    msn_->addItem(kAllNumbers, QString());
    msn_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    msnLabel->setBuddy(msn_);
    export_ = new QToolButton(bar);
    export_->setObjectName(QStringLiteral("statisticsExport"));
    export_->setText(QStringLiteral("E&xportieren"));
    // The button only opens the menu; each action passes its position to exportChosen, which picks
    // the file type by it.
    export_->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(export_);
    connect(menu->addAction(QStringLiteral("Diagramme als PNG...")), &QAction::triggered, this, [this] { exportChosen(0); });
    connect(menu->addAction(QStringLiteral("Diagramme als PDF...")), &QAction::triggered, this, [this] { exportChosen(1); });
    connect(menu->addAction(QStringLiteral("Zahlen als CSV...")), &QAction::triggered, this, [this] { exportChosen(2); });
    export_->setMenu(menu);

    // Two rows, so the choices keep their whole texts in a narrow window.
    row->addWidget(periodLabel, 0, 0);
    row->addWidget(period_, 0, 1);
    auto *range = new QHBoxLayout;
    range->addWidget(from_);
    range->addWidget(new QLabel(QStringLiteral("bis"), bar));
    range->addWidget(to_);
    range->addStretch(1);
    row->addLayout(range, 0, 2);
    row->addWidget(export_, 0, 3);
    row->addWidget(groupingLabel, 1, 0);
    row->addWidget(grouping_, 1, 1);
    auto *filter = new QHBoxLayout;
    filter->addWidget(msnLabel);
    filter->addWidget(msn_);
    filter->addStretch(1);
    row->addLayout(filter, 1, 2);
    row->setColumnStretch(2, 1);

    // Choosing a period sets the dates and the grouping by itself; changes made by setPeriod,
    // setRange and fillMsnChoice are ignored here because updating_ is set during them.
    connect(period_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!updating_)
            setPeriod(StatisticsPeriod(index));
    });
    // Any date, grouping or number change counts again at once, each as its own run; the runner
    // cancels the run before it.
    for (QDateEdit *e : {from_, to_})
        connect(e, &QDateEdit::dateChanged, this, [this] {
            if (!updating_)
                refresh();
        });
    connect(grouping_, &QComboBox::currentIndexChanged, this, [this] {
        if (!updating_)
            refresh();
    });
    connect(msn_, &QComboBox::currentIndexChanged, this, [this] {
        if (!updating_)
            refresh();
    });
}

void StatisticsView::applyTheme()
{
    // The chart takes the window's colours and font, not a theme of its own.
    QChart *chart = chartView_->chart();
    const QPalette pal = palette();
    chart->setBackgroundBrush(pal.color(QPalette::Base));
    chart->setBackgroundRoundness(0);
    chart->legend()->setLabelColor(pal.color(QPalette::Text));
    chart->legend()->setFont(font());
    // In pixels: the chart measures its labels without a screen, so a point
    // size would be measured for another resolution than it is drawn in.
    QFont labels = font();
    // After this the axis label font has a pixel size, which fitAxisLabels reads and scales.
    labels.setPixelSize(QFontInfo(font()).pixelSize());
    // Only the axes already added are styled; applyTheme runs again on every palette or font
    // change.
    for (QAbstractAxis *axis : chart->axes()) {
        axis->setLabelsColor(pal.color(QPalette::Text));
        axis->setLabelsFont(labels);
        axis->setGridLineColor(pal.color(QPalette::Midlight));
        axis->setLinePenColor(pal.color(QPalette::Mid));
    }
    // The area around the chart gets the window colour, and the plot gets the base colour set
    // above.
    chartView_->setBackgroundBrush(pal.color(QPalette::Window));
}

void StatisticsView::changeEvent(QEvent *e)
{
    // Re-styles the chart so it follows a new palette or font of the window.
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::FontChange)
        applyTheme();
    QWidget::changeEvent(e);
}

void StatisticsView::resizeEvent(QResizeEvent *e)
{
    // The base handling runs first, so the layout has resized the chart before its plot area is
    // measured.
    QWidget::resizeEvent(e);
    fitAxisLabels();
}

void StatisticsView::fitAxisLabels()
{
    // The chart cuts a label wider than its bar less some padding to "...":
    // with many narrow bars the labels get a smaller font instead.
    QChart *chart = chartView_->chart();
    auto *categories = qobject_cast<QBarCategoryAxis *>(chart->axes(Qt::Horizontal).value(0));
    if (!categories)
        return;
    // Starts from the value axis font, which applyTheme set in pixels, so each fit begins from
    // full size rather than from a font shrunk earlier.
    QFont f = chart->axes(Qt::Vertical).value(0)->labelsFont();
    const int count = int(categories->count());
    if (count > 0) {
        constexpr qreal kLabelPadding = 12;
        // E.g. 600 pixels of plot and 30 bars give 600 / 30 - 12 = 8 pixels per label.
        const qreal room = chart->plotArea().width() / count - kLabelPadding;
        qreal widest = 0;
        const QFontMetricsF metrics(f);
        for (const QString &label : categories->categories())
            widest = std::max(widest, metrics.horizontalAdvance(label));
        // Shrinks in proportion: a label 16 pixels wide in a 12-pixel font, with 8 pixels of room,
        // gives 12 * 8 / 16 = 6, and six pixels is the floor; when room is zero or less, the full
        // size is kept.
        if (widest > room && room > 0)
            f.setPixelSize(std::max(6, int(f.pixelSize() * room / widest)));
    }
    // Set even when unchanged, so labels that fit again after a resize or a new result get their
    // full size back.
    categories->setLabelsFont(f);
}

// Does not call refresh; the folder is used from the next refresh on.
void StatisticsView::setLogFolder(const QString &folder) { folder_ = folder; }

QWidget *createStatisticsHint()
{
    // A label with no parent, returned for the caller to place and own.
    auto *hint = new QLabel(QStringLiteral("Anrufe über Wochen und Monate.\n\n"
                                           "Zeitraum, Balken und Rufnummer oben wählen. Ein Balken öffnet "
                                           "seinen Tag im Protokoll, ein Anrufer den Kontakt oder die Suche nach ihm."));
    hint->setObjectName(QStringLiteral("statisticsHint"));
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    hint->setMargin(6);
    return hint;
}

void StatisticsView::setPeriod(StatisticsPeriod period)
{
    // updating_ stops the index, date and grouping changes below from each starting a count; a
    // single refresh runs at the end.
    updating_ = true;
    period_->setCurrentIndex(int(period));
    const bool chosen = period == StatisticsPeriod::ChosenRange;
    from_->setEnabled(chosen);
    to_->setEnabled(chosen);
    // For a chosen range the dates stay as the user left them, and the grouping is not changed.
    if (!chosen) {
        // PeriodRange works from today's date, and DefaultGrouping picks the grouping that suits
        // that range.
        const DateRange range = PeriodRange(period, QDate::currentDate());
        from_->setDate(range.from);
        to_->setDate(range.to);
        grouping_->setCurrentIndex(int(DefaultGrouping(range)));
    }
    updating_ = false;
    refresh();
}

void StatisticsView::setRange(const QDate &from, const QDate &to)
{
    // Switches to the chosen-range item and enables the date edits, as setPeriod does for that
    // period, then counts once.
    updating_ = true;
    period_->setCurrentIndex(int(StatisticsPeriod::ChosenRange));
    from_->setEnabled(true);
    to_->setEnabled(true);
    from_->setDate(from);
    to_->setDate(to);
    updating_ = false;
    refresh();
}

// Not guarded: if the index changes, the combo's handler calls refresh; choosing the same grouping
// again starts no run.
void StatisticsView::setGrouping(StatisticsGrouping grouping) { grouping_->setCurrentIndex(int(grouping)); }

void StatisticsView::setMsn(const QString &msn)
{
    // A number missing from the choice is added with itself as both text and data, so it can be
    // chosen before any result lists it; the index change then calls refresh.
    int index = msn_->findData(msn);
    if (index < 0) {
        msn_->addItem(msn, msn);
        index = msn_->count() - 1;
    }
    msn_->setCurrentIndex(index);
}

void StatisticsView::refresh()
{
    // Nothing is counted until setLogFolder has given a folder, even when a journal is set.
    if (folder_.isEmpty())
        return;
    StatisticsQuery query;
    query.from = from_->date();
    query.to = to_->date();
    // Dates given in reverse are swapped, so 10.03. to 01.03. counts 01.03. to 10.03.
    if (query.from > query.to)
        std::swap(query.from, query.to);
    // max(0, ...) turns an index of -1, where no item is chosen, into the first grouping.
    query.grouping = StatisticsGrouping(std::max(0, grouping_->currentIndex()));
    query.msn = msn_->currentData().toString();
    // An empty journal_ means the day files are read; start drops any run that is still going.
    runner_.start(folder_, query, journal_);
}

void StatisticsView::fillMsnChoice(const QStringList &msns)
{
    // clear and addItem change the index and would each call refresh through the handler;
    // updating_ stops that.
    updating_ = true;
    // The number chosen before is looked up again once the list is rebuilt from this result; it is
    // empty when all numbers were chosen.
    const QString current = msn_->currentData().toString();
    msn_->clear();
    msn_->addItem(kAllNumbers, QString());
    for (const QString &m : msns)
        msn_->addItem(m, m);
    int index = msn_->findData(current);
    if (index < 0) {
        // A number the period did not see stays chosen, with no calls.
        msn_->addItem(current, current);
        index = msn_->count() - 1;
    }
    msn_->setCurrentIndex(index);
    updating_ = false;
}

void StatisticsView::showResult(const StatisticsResult &result)
{
    // Kept whole, because hover, showBar, openBar, openCaller, title and the CSV export all read
    // result_ rather than the widgets.
    result_ = result;
    progress_->hide();
    // Runs before the bars, so the number list matches the period just counted.
    fillMsnChoice(result.msns);

    QStringList labels;
    // More than twelve bars get the shorter labels from shortLabel.
    const bool many = result.rows.size() > 12;
    for (const StatisticsRow &row : result.rows)
        labels << shortLabel(row, result.query.grouping, many);
    for (int o = 0; o < kOutcomeCount; ++o) {
        QBarSet *set = sets_[size_t(o)];
        // Each set is emptied and refilled with one value per row, so every set has as many values
        // as there are categories.
        set->deselectAllBars();
        set->remove(0, set->count());
        QList<qreal> values;
        for (const StatisticsRow &row : result.rows)
            values << row.counts.calls[size_t(o)];
        set->append(values);
    }
    QChart *chart = chartView_->chart();
    auto *categories = qobject_cast<QBarCategoryAxis *>(chart->axes(Qt::Horizontal).value(0));
    categories->setCategories(labels);
    // Beyond forty bars the axis labels are hidden; the tooltip and the bar line still name each
    // bar.
    categories->setLabelsVisible(labels.size() <= kMaxAxisLabels);
    // The new labels may need a smaller font than the labels of the last result.
    fitAxisLabels();
    int highest = 0;
    for (const StatisticsRow &row : result.rows)
        highest = std::max(highest, row.counts.total());
    auto *values = qobject_cast<QValueAxis *>(chart->axes(Qt::Vertical).value(0));
    // The range is at least 0 to 4, so an empty period or very few calls still gives a readable
    // scale; applyNiceNumbers then rounds the range and the ticks.
    values->setRange(0, std::max(4, highest));
    values->applyNiceNumbers();
    chart->setTitle(title());
    // Resets the chosen bar, so an index left over from the last result does not stay chosen.
    chartView_->setBarCount(int(result.rows.size()));
    barLabel_->setText(QStringLiteral("Balken wählen: Pfeiltasten, öffnen: Eingabetaste"));

    // The totals line is rich text, with the call count in bold, e.g. "<b>1 Anruf</b> – ...".
    QString totals = QStringLiteral("<b>%1</b> – %2").arg(callsText(result.totals.total()), countsText(result.totals));
    if (result.damagedRecords > 0)
        totals += QStringLiteral("<br>%1 beschädigte Einträge nicht gezählt").arg(result.damagedRecords);
    if (result.unreadableFiles > 0)
        totals += QStringLiteral("<br>%1 Protokolldateien konnten nicht gelesen werden").arg(result.unreadableFiles);
    // The German locale writes the cap with its digit grouping; on days above the cap, the extra
    // callers were kept only in the sums.
    if (result.cappedDays > 0)
        totals += QStringLiteral("<br>Tage mit mehr als %1 verschiedenen Anrufern: %2 (weitere Anrufer nur in den Summen)")
                      .arg(QLocale(QLocale::German).toString(kMaxDayCallers))
                      .arg(result.cappedDays);
    totals_->setText(totals);

    heatMap_->setCounts(result.heat);

    // The row count is set first so that setItem has its rows; the table takes ownership of each
    // item.
    callers_->setRowCount(int(result.topCallers.size()));
    for (int r = 0; r < int(result.topCallers.size()); ++r) {
        const StatisticsRow &row = result.topCallers[size_t(r)];
        auto *name = new QTableWidgetItem(row.caller);
        // The name's tooltip splits that caller's calls by outcome.
        name->setToolTip(countsText(row.counts));
        auto *count = new QTableWidgetItem(QString::number(row.counts.total()));
        count->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        callers_->setItem(r, 0, name);
        callers_->setItem(r, 1, count);
    }
    // Emitted only after every widget holds the new figures.
    emit resultShown();
}

QString StatisticsView::title() const
{
    // Built from result_'s query, so the title names what is shown, not what the controls hold
    // while a new count runs; refresh has already put the dates in order.
    QString t = QStringLiteral("Anrufe vom %1 bis %2")
                    .arg(result_.query.from.toString(QStringLiteral("dd.MM.yyyy")),
                         result_.query.to.toString(QStringLiteral("dd.MM.yyyy")));
    // An empty msn stands for all numbers and adds nothing to the title.
    if (!result_.query.msn.isEmpty())
        t += QStringLiteral(" an %1").arg(result_.query.msn);
    return t;
}

void StatisticsView::showBar(int index)
{
    // Every outcome set marks the same index, so the whole stacked column shows as chosen;
    // deselecting first leaves only one column marked.
    for (QBarSet *set : sets_) {
        set->deselectAllBars();
        set->selectBar(index);
    }
    // For an index out of range, the line below the chart keeps its text.
    if (index < 0 || size_t(index) >= result_.rows.size())
        return;
    const StatisticsRow &row = result_.rows[size_t(index)];
    barLabel_->setText(QStringLiteral("%1: %2 – %3").arg(row.label, callsText(row.counts.total()), countsText(row.counts)));
}

void StatisticsView::openBar(int index)
{
    if (index < 0 || size_t(index) >= result_.rows.size())
        return;
    // A bar without calls has no log to open.
    const QDate day = result_.rows[size_t(index)].firstDayWithCalls;
    if (day.isValid())
        emit dayRequested(day);
}

void StatisticsView::openCaller(int row)
{
    // A row beyond the result's callers, or -1, emits nothing.
    if (row >= 0 && size_t(row) < result_.topCallers.size())
        emit callerRequested(result_.topCallers[size_t(row)].caller);
}

void StatisticsView::exportChosen(int kind)
{
    // Both tables are indexed by kind as the menu passes it: 0 for PNG, 1 for PDF, 2 for CSV.
    static const char *const kFilters[] = {"PNG-Bild (*.png)", "PDF-Dokument (*.pdf)", "CSV-Datei (*.csv)"};
    static const char *const kNames[] = {"statistik.png", "statistik.pdf", "statistik.csv"};
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Statistik exportieren"),
                                                      QLatin1String(kNames[kind]), QLatin1String(kFilters[kind]));
    // An empty path means the dialog was cancelled, so nothing is written.
    if (path.isEmpty())
        return;
    const bool ok = kind == 0 ? exportPng(path) : kind == 1 ? exportPdf(path) : exportCsv(path);
    // A failed export is shown as a tooltip just below the button, not in a dialog.
    if (!ok)
        QToolTip::showText(export_->mapToGlobal(QPoint(0, export_->height())), QStringLiteral("Fehler beim Export!"),
                           export_);
}

bool StatisticsView::exportPng(const QString &path)
{
    // Twice the screen's pixels, so the picture stays sharp when printed.
    const qreal scale = 2.0;
    // E.g. an 800 by 600 area gives a 1600 by 1200 image; the device pixel ratio of 2 lets render
    // draw in the widget's own coordinates at double detail.
    QImage image(charts_->size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // Filled first, so any part the widgets do not paint has the window colour instead of being
    // transparent.
    image.fill(palette().color(QPalette::Window));
    charts_->render(&image);
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failed save
    // leaves an existing file as it was.
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly) && image.save(&out, "PNG") && out.commit();
}

bool StatisticsView::exportPdf(const QString &path)
{
    // The page as the log prints: A4 portrait, its margins and title font.
    const LogPrintLayout layout;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    {
        // The enclosing braces end the painter's use and destroy the writer before commit, so the
        // whole PDF is in the file when it is committed.
        QPdfWriter pdf(&out);
        pdf.setTitle(title());
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageOrientation(QPageLayout::Portrait);
        // The layout's values divided by ten are passed as millimetres; the top margin takes the
        // header size and the bottom margin the footer size.
        pdf.setPageMargins(QMarginsF(layout.leftMargin / 10.0, layout.headerSize / 10.0, layout.rightMargin / 10.0,
                                     layout.footerSize / 10.0),
                           QPageLayout::Millimeter);
        // At 300 dots per inch, every pixel size below is counted in those dots.
        pdf.setResolution(300);
        QPainter p;
        // Returning here skips commit, so the file is discarded.
        if (!p.begin(&pdf))
            return false;
        const QRect page = p.viewport();
        QFont titleFont(layout.fontFamily);
        // headerFontPixels is treated as points: at 300 dpi a value of 12 gives 300 * 12 / 72 = 50
        // pixels.
        titleFont.setPixelSize(pdf.resolution() * layout.headerFontPixels / 72);
        titleFont.setBold(true);
        p.setFont(titleFont);
        // Two lines high, which leaves a line of space between the title and the charts.
        const int titleHeight = QFontMetrics(titleFont, &pdf).height() * 2;
        p.drawText(QRect(0, 0, page.width(), titleHeight), Qt::AlignHCenter | Qt::AlignTop, title());
        // The charts as drawn on screen, scaled to the page width.
        const qreal scale = qreal(page.width()) / charts_->width();
        p.translate(0, titleHeight);
        p.scale(scale, scale);
        // Only DrawChildren is passed, without the window background, so the page stays white
        // behind the charts.
        charts_->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        p.end();
    }
    return out.commit();
}

bool StatisticsView::exportCsv(const QString &path)
{
    QSaveFile out(path);
    // StatisticsCsv builds the text from result_, the figures on screen, not from the current
    // control values.
    const QByteArray data = StatisticsCsv(result_);
    // A short write fails the export just as a failed open does; only a complete write is
    // committed.
    return out.open(QIODevice::WriteOnly) && out.write(data) == data.size() && out.commit();
}

} // namespace viewer
