#pragma once
// The day view's choice between this desk's day file ("Dieser Platz") and
// the office's calls of that day from the call journal ("Alle Plätze", with
// the column "Platz"). While the office is shown, every change the server
// announces reads the day again.
#include "viewer/log/JournalGridModel.h"

#include <QDate>
#include <QObject>
#include <QComboBox>
#include <QPointer>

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
    // The day shown; reads it again when the office is shown.
    void setDay(const QDate &day);
    const JournalGridModel &model() const { return model_; }
    // Why the last read failed, or empty.
    const QString &lastError() const { return lastError_; }

signals:
    // After the office's rows were read again.
    void rowsChanged();

private:
    void choose(bool allDesks);
    void reload();

    JournalSource &source_;
    QTableView &grid_;
    QAbstractItemModel &localModel_;
    QPointer<QComboBox> combo_;
    JournalGridModel model_;
    QDate day_;
    QString lastError_;
};

} // namespace viewer
