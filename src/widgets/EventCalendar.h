#pragma once
// A month calendar with German short names, weeks from Monday, week numbers,
// a "Heute:" line and day markers with hints. Month buttons only; there are
// no year buttons.
#include <QDate>
#include <QHash>
#include <QWidget>

namespace widgets {

class EventCalendar : public QWidget {
    Q_OBJECT
public:
    explicit EventCalendar(QWidget *parent = nullptr);

    QDate date() const { return selected_; }
    // Shows the month of `date` and selects it, without daySelected.
    void setDate(const QDate &date);
    int shownYear() const { return month_.year(); }
    int shownMonth() const { return month_.month(); }

    void clearMarkers();
    void addMarker(const QDate &date, const QString &hint);
    bool hasMarker(const QDate &date) const { return markers_.contains(date); }
    QString markerHint(const QDate &date) const { return markers_.value(date); }
    int markerCount() const { return int(markers_.size()); }
    QList<QDate> markerDates() const { return markers_.keys(); }

    // Geometry, for painting and for tests.
    QDate dateAt(const QPoint &pos) const;
    QRect dayRect(const QDate &date) const; // empty when not shown
    QRect previousMonthRect() const;
    QRect nextMonthRect() const;
    QRect todayRect() const;
    QString titleText() const;
    static QString todayText();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A day was chosen with the mouse, the keys or the "Heute:" line.
    void daySelected(const QDate &date);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool event(QEvent *e) override;

private:
    QDate firstShownDay() const;
    int cellWidth() const;
    int cellHeight() const;
    int gridTop() const;
    void chooseDay(const QDate &date);
    void showMonth(const QDate &anyDayOfMonth);

    QDate month_;    // first of the shown month
    QDate selected_;
    QHash<QDate, QString> markers_;
};

} // namespace widgets
