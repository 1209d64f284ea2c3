#pragma once
// The "Statistik" frame: a period and an MSN filter, the calls per day, week
// or month as stacked bars by outcome with the totals, the hour-by-weekday
// heat map and the top callers. The figures come from a worker thread (a
// progress bar shows while years of logs are read for the first time).
// A bar opens its day in the log; a caller the contact or the search.
#include "viewer/statistics/Statistics.h"
#include "viewer/statistics/StatisticsRunner.h"

#include <QChartView>
#include <QWidget>

class QBarSet;
class QComboBox;
class QDateEdit;
class QLabel;
class QProgressBar;
class QStackedBarSeries;
class QTableWidget;
class QToolButton;

namespace viewer {

class HeatMapView;

// The bar chart; Left/Right/Home/End choose a bar, Return opens it.
class BarChartView : public QChartView {
    Q_OBJECT
public:
    using QChartView::QChartView;
    int currentBar() const { return current_; }
    void setBarCount(int count);
    void setCurrentBar(int index);

signals:
    void currentBarChanged(int index);
    void barActivated(int index);

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    int count_ = 0;
    int current_ = -1;
};

class StatisticsView : public QWidget {
    Q_OBJECT
public:
    // cacheFile: the summaries' cache (empty: in memory only).
    explicit StatisticsView(const QString &cacheFile, QWidget *parent = nullptr);
    ~StatisticsView() override;

    // Takes effect at the next refresh.
    void setLogFolder(const QString &folder);
    // The call journal's connection to count the office's calls; empty: the day files.
    void setJournal(const QString &connectPath) { journal_ = connectPath; }
    bool countsJournal() const { return !journal_.isEmpty(); }
    // Counts again for the chosen period (also after the monitor logged a
    // call: only the changed day is read).
    void refresh();
    void setPeriod(StatisticsPeriod period);
    void setRange(const QDate &from, const QDate &to);
    void setGrouping(StatisticsGrouping grouping);
    void setMsn(const QString &msn);

    bool exportPng(const QString &path);
    bool exportPdf(const QString &path);
    bool exportCsv(const QString &path);

    const StatisticsResult &result() const { return result_; }
    StatisticsRunner &runner() { return runner_; }
    QComboBox *periodChoice() const { return period_; }
    QComboBox *groupingChoice() const { return grouping_; }
    QComboBox *msnChoice() const { return msn_; }
    QDateEdit *fromEdit() const { return from_; }
    QDateEdit *toEdit() const { return to_; }
    BarChartView *barChart() const { return chartView_; }
    QStackedBarSeries *barSeries() const { return series_; }
    QBarSet *barSet(CallOutcome outcome) const { return sets_[size_t(outcome)]; }
    HeatMapView *heatMap() const { return heatMap_; }
    QTableWidget *topCallers() const { return callers_; }
    QProgressBar *progressBar() const { return progress_; }
    QLabel *totalsLabel() const { return totals_; }
    QLabel *barLabel() const { return barLabel_; }
    QWidget *chartsArea() const { return charts_; }

signals:
    void dayRequested(const QDate &day);
    void callerRequested(const QString &caller);
    // A new result is on screen.
    void resultShown();

protected:
    void changeEvent(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void buildControls(QWidget *bar);
    void showResult(const StatisticsResult &result);
    void fillMsnChoice(const QStringList &msns);
    void openBar(int index);
    void showBar(int index);
    void openCaller(int row);
    void applyTheme();
    void fitAxisLabels();
    QString title() const;
    void exportChosen(int kind);

    StatisticsRunner runner_;
    QString folder_;
    QString journal_;
    StatisticsResult result_;
    bool updating_ = false;

    QComboBox *period_ = nullptr;
    QDateEdit *from_ = nullptr;
    QDateEdit *to_ = nullptr;
    QComboBox *grouping_ = nullptr;
    QComboBox *msn_ = nullptr;
    QToolButton *export_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QLabel *totals_ = nullptr;
    QWidget *charts_ = nullptr;
    BarChartView *chartView_ = nullptr;
    QStackedBarSeries *series_ = nullptr;
    std::array<QBarSet *, kOutcomeCount> sets_{};
    QLabel *barLabel_ = nullptr;
    HeatMapView *heatMap_ = nullptr;
    QTableWidget *callers_ = nullptr;
};

// What the navigation bar shows for the panel.
QWidget *createStatisticsHint();

} // namespace viewer
