#pragma once
// Calls by weekday and hour as a grid of shaded cells; the darker, the more
// calls. Arrow keys move the current cell, whose figure the tooltip and the
// accessible description tell.
#include <QWidget>
#include <array>

namespace viewer {

class HeatMapView : public QWidget {
    Q_OBJECT
public:
    using Grid = std::array<std::array<int, 24>, 7>;

    explicit HeatMapView(QWidget *parent = nullptr);
    void setCounts(const Grid &counts);
    const Grid &counts() const { return counts_; }
    int currentDay() const { return day_; }
    int currentHour() const { return hour_; }
    // "Mo 08-09 Uhr: 3 Anrufe"
    QString cellText(int day, int hour) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;

private:
    QRect cellRect(int day, int hour) const;
    bool cellAt(const QPoint &pos, int &day, int &hour) const;
    void setCurrent(int day, int hour);
    int labelWidth() const;

    Grid counts_{};
    int max_ = 0;
    int day_ = 0;
    int hour_ = 0;
};

} // namespace viewer
