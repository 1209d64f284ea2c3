#pragma once
// The day view's choice between this desk's day file ("Dieser Platz") and
// the office's calls of that day from the call journal ("Alle Plätze", with
// the column "Platz"). While the office is shown, every change the server
// announces reads the day again, on a worker thread: a server that does not
// answer never holds the window; only the latest read's rows are shown.
#include "platform/LatestJob.h"
#include "viewer/log/JournalGridModel.h"

#include <QDate>
#include <QObject>
#include <QComboBox>
#include <QPointer>
#include <optional>
#include <utility>

class QTableView;
class JournalSource;

namespace viewer {

class JournalDayChoice : public QObject {
    Q_OBJECT
public:
    // localModel: the grid's model for this desk's day.
    JournalDayChoice(JournalSource &source, QTableView &grid, QAbstractItemModel &localModel, QWidget *comboParent);
    ~JournalDayChoice() override;

    QComboBox *combo() const { return combo_; }
    bool showsAllDesks() const;
    // Chooses "Alle Plätze", as the user does.
    void showAllDesks();
    // Selects the call of that desk at that time (a row's callTime) once the
    // office's rows that hold it are shown.
    void selectCall(double callTime, const QString &desk);
    // The day shown; reads it again when the office is shown.
    void setDay(const QDate &day);
    const JournalGridModel &model() const { return model_; }
    // Why the last read failed, or empty.
    const QString &lastError() const { return lastError_; }
    // A read is under way.
    bool isReading() const { return reading_; }

signals:
    // After a read of the office's rows ended (rows shown, or lastError()).
    void rowsChanged();

private:
    void choose(bool allDesks);
    void reload();
    void showRead(const QDate &day, std::vector<JournalRow> rows, const QString &error);

    JournalSource &source_;
    QTableView &grid_;
    QAbstractItemModel &localModel_;
    QPointer<QComboBox> combo_;
    JournalGridModel model_;
    QDate day_;
    QString lastError_;
    bool reading_ = false;
    std::optional<std::pair<double, QString>> toSelect_;
    platform::LatestJob job_{this};
};

} // namespace viewer
